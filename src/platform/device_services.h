// The system services that the USB family reaches outside COM: device
// enumeration, the configuration manager, file handles and HID requests.
//
// The library never calls them directly. `ZQP_OpenPropertyHandle` passes the
// system's implementation (SystemDeviceServices); tests and the simulator pass
// their own. Each method mirrors one Win32 call with its arguments and result
// conventions, so the system implementation is a plain pass-through.
#pragma once

#include "platform/unique_any.h"
#include "zqp_os.h"

namespace zqp {

class IDeviceServices {
 public:
  virtual ~IDeviceServices() = default;

  // HidD_GetHidGuid
  virtual void GetHidGuid(GUID* guid) = 0;
  // SetupDiGetClassDevsA; INVALID_HANDLE_VALUE on failure
  virtual HDEVINFO GetClassDevs(const GUID* classGuid, const char* enumerator, HWND parent,
                                DWORD flags) = 0;
  // SetupDiEnumDeviceInfo
  virtual BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* info) = 0;
  // SetupDiEnumDeviceInterfaces
  virtual BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info, const GUID* classGuid,
                                    DWORD index, SP_DEVICE_INTERFACE_DATA* data) = 0;
  // SetupDiGetDeviceInterfaceDetailA
  virtual BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                        DWORD* requiredSize, SP_DEVINFO_DATA* info) = 0;
  // SetupDiDestroyDeviceInfoList
  virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;
  // CM_Get_DevNode_Status
  virtual CONFIGRET GetDevNodeStatus(ULONG* status, ULONG* problem, DEVINST node, ULONG flags) = 0;
  // CM_Get_Parent
  virtual CONFIGRET GetParent(DEVINST* parent, DEVINST node, ULONG flags) = 0;
  // CM_Get_Device_IDA
  virtual CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG bufferLength, ULONG flags) = 0;
  // CreateFileA (no security attributes, no template)
  virtual HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD creation,
                          DWORD flags) = 0;
  // CloseHandle
  virtual BOOL CloseFile(HANDLE handle) = 0;
  // HidD_GetInputReport
  virtual BOOL GetInputReport(HANDLE device, void* report, ULONG length) = 0;
  // HidD_GetSerialNumberString
  virtual BOOL GetSerialNumberString(HANDLE device, void* buffer, ULONG length) = 0;
};

// Handles that the services opened, closed by the same services.
struct ServiceFileTraits {
  IDeviceServices* services = nullptr;
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  void Close(Type handle) const { services->CloseFile(handle); }
};
using UniqueServiceFile = UniqueAny<ServiceFileTraits>;

struct DeviceInfoSetTraits {
  IDeviceServices* services = nullptr;
  using Type = HDEVINFO;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  void Close(Type set) const { services->DestroyDeviceInfoList(set); }
};
using UniqueDeviceInfoSet = UniqueAny<DeviceInfoSetTraits>;

// The operating system's services. Stateless; valid for the life of the process.
// On the host build it finds no device.
IDeviceServices& SystemDeviceServices();

}  // namespace zqp
