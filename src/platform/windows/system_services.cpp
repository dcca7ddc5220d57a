// The operating system's device enumeration, configuration manager, file and
// HID services, passed through unchanged.
#include "platform/device_services.h"

namespace zqp {
namespace {

// Answers each device service with a single Windows call, so code written against IDeviceServices
// runs on the real system or on another implementation. Return values and out parameters come
// straight from that call, and a caller can read GetLastError right after a failure. The object
// keeps no handle, so whoever obtains a device set or a file must give it back through
// DestroyDeviceInfoList or CloseFile. One shared instance serves the process through
// SystemDeviceServices.
class WindowsDeviceServices final : public IDeviceServices {
 public:
  void GetHidGuid(GUID* guid) override { HidD_GetHidGuid(guid); }
  // Failure is INVALID_HANDLE_VALUE, not null.
  HDEVINFO GetClassDevs(const GUID* classGuid, const char* enumerator, HWND parent,
                        DWORD flags) override {
    return SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
  }
  // The caller sets info->cbSize first and counts index up from 0 until the call answers FALSE.
  BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* info) override {
    return SetupDiEnumDeviceInfo(set, index, info);
  }
  BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info, const GUID* classGuid, DWORD index,
                            SP_DEVICE_INTERFACE_DATA* data) override {
    return SetupDiEnumDeviceInterfaces(set, info, classGuid, index, data);
  }
  // Usually called twice: a null detail with size 0 fails but fills requiredSize, then a buffer of
  // that size takes the path. detail->cbSize holds the size of the fixed head, not of the buffer.
  BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                DWORD* requiredSize, SP_DEVINFO_DATA* info) override {
    return SetupDiGetDeviceInterfaceDetailA(set, data, detail, detailSize, requiredSize, info);
  }
  BOOL DestroyDeviceInfoList(HDEVINFO set) override { return SetupDiDestroyDeviceInfoList(set); }
  CONFIGRET GetDevNodeStatus(ULONG* status, ULONG* problem, DEVINST node, ULONG flags) override {
    return CM_Get_DevNode_Status(status, problem, node, flags);
  }
  CONFIGRET GetParent(DEVINST* parent, DEVINST node, ULONG flags) override {
    return CM_Get_Parent(parent, node, flags);
  }
  CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG bufferLength, ULONG flags) override {
    return CM_Get_Device_IDA(node, buffer, bufferLength, flags);
  }
  HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD creation,
                  DWORD flags) override {
    return CreateFileA(path, access, share, nullptr, creation, flags, nullptr);
  }
  BOOL CloseFile(HANDLE handle) override { return CloseHandle(handle); }
  // The first byte of report must hold the report ID on entry, and length counts that byte.
  BOOL GetInputReport(HANDLE device, void* report, ULONG length) override {
    return HidD_GetInputReport(device, report, length) ? TRUE : FALSE;
  }
  // The text arrives as wide characters, while length is in bytes.
  BOOL GetSerialNumberString(HANDLE device, void* buffer, ULONG length) override {
    return HidD_GetSerialNumberString(device, buffer, length) ? TRUE : FALSE;
  }
};

}  // namespace

// Built on the first call, which C++ makes thread-safe; the reference stays good until static
// objects are destroyed at exit.
IDeviceServices& SystemDeviceServices() {
  // No data members: nothing here is mutable state.
  static WindowsDeviceServices services;
  return services;
}

}  // namespace zqp
