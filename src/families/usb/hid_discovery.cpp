#include "families/usb/hid_discovery.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "families/usb/device_path.h"

namespace zqp {
namespace {

// The configuration manager's identifiers fit 200 characters with their NUL.
constexpr ULONG kDeviceIdSize = 200;
// The head of an interface detail record, as its size field must give it.
constexpr DWORD kDetailHeadSize = 8;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kDetailHeadSize, "detail head");

// The identifier of a device node; false when the query fails or answers a
// text that is not terminated within the buffer.
bool ReadDeviceId(IDeviceServices& services, DEVINST node, char (&id)[kDeviceIdSize]) {
  std::memset(id, 0, sizeof(id));
  if (services.GetDeviceId(node, id, kDeviceIdSize, 0) != CR_SUCCESS) return false;
  return std::memchr(id, '\0', sizeof(id)) != nullptr;
}

// Whether the device's parent is the capture device of `instance`. Every
// configuration manager query must succeed; only the parent's identifier is
// compared.
bool ParentMatches(IDeviceServices& services, DEVINST node, const char* instance) {
  ULONG status = 0;
  ULONG problem = 0;
  if (services.GetDevNodeStatus(&status, &problem, node, 0) != CR_SUCCESS) return false;
  DEVINST parent = 0;
  if (services.GetParent(&parent, node, 0) != CR_SUCCESS) return false;
  char parentId[kDeviceIdSize];
  char ownId[kDeviceIdSize];
  if (!ReadDeviceId(services, parent, parentId)) return false;
  if (!ReadDeviceId(services, node, ownId)) return false;
  return InstanceMatches(parentId, instance);
}

// The interface detail record, sized as the system asks, with one zero byte
// beyond what the system may write so that the path is always terminated.
// Null when it cannot be sized, allocated or fetched.
std::unique_ptr<std::uint8_t[]> FetchDetail(IDeviceServices& services, HDEVINFO set,
                                            SP_DEVICE_INTERFACE_DATA* interfaceData) {
  DWORD required = 0;
  services.GetDeviceInterfaceDetail(set, interfaceData, nullptr, 0, &required, nullptr);
  if (required == 0 || required > kMaxInterfaceDetailSize) return nullptr;
  const DWORD size = std::max(required, kDetailHeadSize);
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size + 1]());
  if (!block) return nullptr;
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.get());
  detail->cbSize = kDetailHeadSize;
  if (!services.GetDeviceInterfaceDetail(set, interfaceData, detail, size, nullptr, nullptr)) {
    return nullptr;
  }
  return block;
}

}  // namespace

HANDLE OpenHidInterface(IDeviceServices& services, const char* devicePath) {
  DEVICE_PATH_INFO capture;
  ParseDevicePath(&capture, devicePath);
  if (capture.instance[0] == '\0') return INVALID_HANDLE_VALUE;  // nothing could match

  GUID hidGuid{};
  services.GetHidGuid(&hidGuid);
  // Released however the probe ends.
  const UniqueDeviceInfoSet owned(
      services.GetClassDevs(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
      DeviceInfoSetTraits{&services});
  if (!owned) return INVALID_HANDLE_VALUE;
  const HDEVINFO set = owned.get();

  for (DWORD index = 0; index < kMaxHidDevices; ++index) {
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    if (!services.EnumDeviceInfo(set, index, &info)) return INVALID_HANDLE_VALUE;
    if (!ParentMatches(services, info.DevInst, capture.instance)) continue;

    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!services.EnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData)) continue;
    const std::unique_ptr<std::uint8_t[]> detail = FetchDetail(services, set, &interfaceData);
    if (!detail) continue;

    const auto* record = reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail.get());
    return services.OpenFile(record->DevicePath, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace zqp
