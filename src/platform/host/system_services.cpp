// The host has no device enumeration of the kind the USB family needs: the
// system services find no device, so a USB path opens to null here.
#include "platform/device_services.h"

namespace zqp {
namespace {

class HostDeviceServices final : public IDeviceServices {
 public:
  void GetHidGuid(GUID* guid) override {
    if (guid != nullptr) *guid = GUID{};
  }
  HDEVINFO GetClassDevs(const GUID*, const char*, HWND, DWORD) override {
    return INVALID_HANDLE_VALUE;
  }
  BOOL EnumDeviceInfo(HDEVINFO, DWORD, SP_DEVINFO_DATA*) override { return FALSE; }
  BOOL EnumDeviceInterfaces(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD,
                            SP_DEVICE_INTERFACE_DATA*) override {
    return FALSE;
  }
  BOOL GetDeviceInterfaceDetail(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD, DWORD*,
                                SP_DEVINFO_DATA*) override {
    return FALSE;
  }
  BOOL DestroyDeviceInfoList(HDEVINFO) override { return FALSE; }
  CONFIGRET GetDevNodeStatus(ULONG*, ULONG*, DEVINST, ULONG) override { return CR_FAILURE; }
  CONFIGRET GetParent(DEVINST*, DEVINST, ULONG) override { return CR_FAILURE; }
  CONFIGRET GetDeviceId(DEVINST, char*, ULONG, ULONG) override { return CR_FAILURE; }
  HANDLE OpenFile(const char*, DWORD, DWORD, DWORD, DWORD) override { return INVALID_HANDLE_VALUE; }
  BOOL CloseFile(HANDLE) override { return FALSE; }
  BOOL GetInputReport(HANDLE, void*, ULONG) override { return FALSE; }
  BOOL GetSerialNumberString(HANDLE, void*, ULONG) override { return FALSE; }
};

}  // namespace

IDeviceServices& SystemDeviceServices() {
  // No data members: nothing here is mutable state.
  static HostDeviceServices services;
  return services;
}

}  // namespace zqp
