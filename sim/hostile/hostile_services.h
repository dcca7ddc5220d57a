// Hostile device services: stand in for the services of a simulated HID bus
// (or any IDeviceServices), pass every call on, then may make it fail or
// replace what it wrote with bytes of a fuzz input: interface detail sizes and
// paths, device identifiers, device node status, input reports and serial
// numbers, always within the buffers the library gave. Handles and device
// information sets stay the bus's own: a call made to fail after the bus
// handed one out gives it back to the bus first, so the bus's count of open
// handles still tells what the library holds.
#pragma once

#include "platform/device_services.h"
#include "sim/hostile/fuzz_source.h"

namespace zqp::sim {

class HostileServices final : public IDeviceServices {
 public:
  HostileServices(IDeviceServices& inner, FuzzSource& source) : inner_(inner), source_(source) {}

  void GetHidGuid(GUID* guid) override;
  HDEVINFO GetClassDevs(const GUID* classGuid, const char* enumerator, HWND parent,
                        DWORD flags) override;
  BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* info) override;
  BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info, const GUID* classGuid, DWORD index,
                            SP_DEVICE_INTERFACE_DATA* data) override;
  BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                DWORD* requiredSize, SP_DEVINFO_DATA* info) override;
  BOOL DestroyDeviceInfoList(HDEVINFO set) override;
  CONFIGRET GetDevNodeStatus(ULONG* status, ULONG* problem, DEVINST node, ULONG flags) override;
  CONFIGRET GetParent(DEVINST* parent, DEVINST node, ULONG flags) override;
  CONFIGRET GetDeviceId(DEVINST node, char* buffer, ULONG bufferLength, ULONG flags) override;
  HANDLE OpenFile(const char* path, DWORD access, DWORD share, DWORD creation,
                  DWORD flags) override;
  BOOL CloseFile(HANDLE handle) override;
  BOOL GetInputReport(HANDLE device, void* report, ULONG length) override;
  BOOL GetSerialNumberString(HANDLE device, void* buffer, ULONG length) override;

 private:
  // What becomes of one call: kept, failed, or its outputs replaced.
  enum class Fate { Keep, Fail, Replace, ReplaceAndSucceed };
  Fate Decide();
  static bool Replaces(Fate fate) {
    return fate == Fate::Replace || fate == Fate::ReplaceAndSucceed;
  }
  BOOL Bool(BOOL result, Fate fate) const;
  CONFIGRET Config(CONFIGRET result, Fate fate);

  IDeviceServices& inner_;
  FuzzSource& source_;
};

}  // namespace zqp::sim
