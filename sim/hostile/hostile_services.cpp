/*
 * Every call goes to the inner service first, so the bus's own state moves on as usual; only the
 * answer is then tampered with. Decide draws what becomes of the call, the outputs are overwritten
 * if that fate asks for it, and Bool or Config turns the fate into the returned code. The methods
 * share the one fuzz source, so a given input replays the same run only while the order of draws
 * stays as it is.
 */
#include "sim/hostile/hostile_services.h"

namespace zqp::sim {

// One byte picks the fate by its remainder: 7 % 4 = 3 gives ReplaceAndSucceed. A used-up source
// gives Fail without a draw.
HostileServices::Fate HostileServices::Decide() {
  if (source_.Exhausted()) return Fate::Fail;
  switch (source_.Byte() % 4) {
    case 0:
      return Fate::Keep;
    case 1:
      return Fate::Fail;
    case 2:
      return Fate::Replace;
    default:
      return Fate::ReplaceAndSucceed;
  }
}

// Replace falls to the default, so changed outputs can go out with the inner call's FALSE as well
// as with its TRUE.
BOOL HostileServices::Bool(BOOL result, Fate fate) const {
  switch (fate) {
    case Fate::Fail:
      return FALSE;
    case Fate::ReplaceAndSucceed:
      return TRUE;
    default:
      return result;
  }
}

CONFIGRET HostileServices::Config(CONFIGRET result, Fate fate) {
  switch (fate) {
    case Fate::Fail:
      // Failing takes a further draw, which is why this method, unlike Bool, cannot be const. An
      // odd byte yields an arbitrary code, so callers also meet values that the configuration
      // manager does not define.
      return source_.Byte() % 2 == 0 ? CR_FAILURE : source_.U32();
    case Fate::ReplaceAndSucceed:
      return CR_SUCCESS;
    default:
      return result;
  }
}

void HostileServices::GetHidGuid(GUID* guid) {
  inner_.GetHidGuid(guid);
  const Fate fate = Decide();
  // There is no result code to spoil, so Fail leaves the GUID as Keep does.
  if (guid != nullptr && Replaces(fate)) source_.Fill(guid, sizeof(GUID));
}

HDEVINFO HostileServices::GetClassDevs(const GUID* classGuid, const char* enumerator, HWND parent,
                                       DWORD flags) {
  const HDEVINFO set = inner_.GetClassDevs(classGuid, enumerator, parent, flags);
  // Decide stands first so that its byte is drawn even when the inner call failed; swapping the
  // operands would shift the rest of the input. The caller sees no handle and could not destroy
  // the set itself.
  if (Decide() == Fate::Fail && set != INVALID_HANDLE_VALUE) {
    inner_.DestroyDeviceInfoList(set);
    return INVALID_HANDLE_VALUE;
  }
  return set;
}

BOOL HostileServices::EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* info) {
  const BOOL ok = inner_.EnumDeviceInfo(set, index, info);
  // A loop that counts the index up until FALSE ends once the input is used up, as Decide then
  // answers Fail.
  return Decide() == Fate::Fail ? FALSE : ok;
}

BOOL HostileServices::EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info,
                                           const GUID* classGuid, DWORD index,
                                           SP_DEVICE_INTERFACE_DATA* data) {
  const BOOL ok = inner_.EnumDeviceInterfaces(set, info, classGuid, index, data);
  return Decide() == Fate::Fail ? FALSE : ok;
}

BOOL HostileServices::GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                               SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                               DWORD detailSize, DWORD* requiredSize,
                                               SP_DEVINFO_DATA* info) {
  const BOOL ok =
      inner_.GetDeviceInterfaceDetail(set, data, detail, detailSize, requiredSize, info);
  const Fate fate = Decide();
  if (Replaces(fate)) {
    // The fill covers the structure's size field too, and the path need not end in a NUL.
    if (detail != nullptr) source_.Fill(detail, detailSize);
    // The remainder keeps the size below 128 KiB, so a caller that allocates what it is told stays
    // within bounds: 0x00123456 becomes 0x3456.
    if (requiredSize != nullptr) *requiredSize = source_.U32() % 0x20000;
  }
  return Bool(ok, fate);
}

BOOL HostileServices::DestroyDeviceInfoList(HDEVINFO set) {
  const BOOL ok = inner_.DestroyDeviceInfoList(set);
  // The set is gone from the bus even when the caller is told FALSE.
  return Decide() == Fate::Fail ? FALSE : ok;
}

CONFIGRET HostileServices::GetDevNodeStatus(ULONG* status, ULONG* problem, DEVINST node,
                                            ULONG flags) {
  const CONFIGRET result = inner_.GetDevNodeStatus(status, problem, node, flags);
  const Fate fate = Decide();
  if (Replaces(fate)) {
    if (status != nullptr) *status = source_.U32();
    if (problem != nullptr) *problem = source_.U32();
  }
  return Config(result, fate);
}

CONFIGRET HostileServices::GetParent(DEVINST* parent, DEVINST node, ULONG flags) {
  const CONFIGRET result = inner_.GetParent(parent, node, flags);
  // The parent is never overwritten, so both replacing fates count as Keep; passing
  // ReplaceAndSucceed on would report success for a parent that the bus did not find.
  return Config(result, Decide() == Fate::Fail ? Fate::Fail : Fate::Keep);
}

CONFIGRET HostileServices::GetDeviceId(DEVINST node, char* buffer, ULONG bufferLength,
                                       ULONG flags) {
  const CONFIGRET result = inner_.GetDeviceId(node, buffer, bufferLength, flags);
  const Fate fate = Decide();
  if (buffer != nullptr && Replaces(fate)) source_.Fill(buffer, bufferLength);
  return Config(result, fate);
}

HANDLE HostileServices::OpenFile(const char* path, DWORD access, DWORD share, DWORD creation,
                                 DWORD flags) {
  const HANDLE file = inner_.OpenFile(path, access, share, creation, flags);
  // As in GetClassDevs, the draw comes before the handle test.
  if (Decide() == Fate::Fail && file != INVALID_HANDLE_VALUE) {
    inner_.CloseFile(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

BOOL HostileServices::CloseFile(HANDLE handle) {
  const BOOL ok = inner_.CloseFile(handle);
  return Decide() == Fate::Fail ? FALSE : ok;
}

BOOL HostileServices::GetInputReport(HANDLE device, void* report, ULONG length) {
  const BOOL ok = inner_.GetInputReport(device, report, length);
  const Fate fate = Decide();
  // With ReplaceAndSucceed a read that failed on the bus still comes back as TRUE, with a made-up
  // report.
  if (report != nullptr && Replaces(fate)) source_.Fill(report, length);
  return Bool(ok, fate);
}

BOOL HostileServices::GetSerialNumberString(HANDLE device, void* buffer, ULONG length) {
  const BOOL ok = inner_.GetSerialNumberString(device, buffer, length);
  const Fate fate = Decide();
  if (buffer != nullptr && Replaces(fate)) source_.Fill(buffer, length);
  return Bool(ok, fate);
}

}  // namespace zqp::sim
