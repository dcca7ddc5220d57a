/*
 * Answers device enumeration, configuration manager and HID file calls from a list of simulated
 * devices. A caller gets a set from GetClassDevs, has EnumDeviceInterfaces mark an interface
 * record with a device, trades that record for a path in GetDeviceInterfaceDetail and opens the
 * path with OpenFile; the file handle then leads reports and serial number queries to the device's
 * HidFunction. Each service call holds mutex_ throughout, fills in a journal record, asks Faulted
 * once and appends the record before it returns. The record's device must be set before Faulted is
 * asked, since a fault may be tied to one device.
 */
#include "sim/hid_bus.h"

#include <algorithm>
#include <cstring>

#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// The setup class of HID devices, as the enumeration reports it.
constexpr GUID kHidClassGuid = {
    0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
// A device node past the end of the devices, in an endless enumeration.
constexpr DEVINST kStrayNode = 0xFFFF;
// The two values differ because the path directly follows the four-byte size field, while the size
// of the structure on 64-bit Windows includes padding: 4 + 1 is rounded up to 8.
constexpr DWORD kDetailHeadSize = 8;       // the size field a detail record must carry
constexpr DWORD kDetailPathOffset = 4;     // where its path starts
constexpr ULONG kDevNodeStarted = 0x0008;  // a started device node
constexpr ULONG kDevNodeHasDriver = 0x0002;

// Gives back the number a handle was made from, which is its key in openFiles_ and openSets_. Null
// and INVALID_HANDLE_VALUE need no special case: they are simply not found.
std::uintptr_t Key(const void* handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// Folds only the ASCII letters A to Z. `b` must not be null.
bool EqualIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Gives the name of the Windows function behind a call, not the enumerator's own name. A value
// outside the enumeration yields "?".
const char* HidCallName(HidCall call) {
  switch (call) {
    case HidCall::GetHidGuid:
      return "HidD_GetHidGuid";
    case HidCall::GetClassDevs:
      return "SetupDiGetClassDevsA";
    case HidCall::EnumDeviceInfo:
      return "SetupDiEnumDeviceInfo";
    case HidCall::EnumDeviceInterfaces:
      return "SetupDiEnumDeviceInterfaces";
    case HidCall::GetDeviceInterfaceDetail:
      return "SetupDiGetDeviceInterfaceDetailA";
    case HidCall::DestroyDeviceInfoList:
      return "SetupDiDestroyDeviceInfoList";
    case HidCall::GetDevNodeStatus:
      return "CM_Get_DevNode_Status";
    case HidCall::GetParent:
      return "CM_Get_Parent";
    case HidCall::GetDeviceId:
      return "CM_Get_Device_IDA";
    case HidCall::OpenFile:
      return "CreateFileA";
    case HidCall::CloseFile:
      return "CloseHandle";
    case HidCall::GetInputReport:
      return "HidD_GetInputReport";
    case HidCall::GetSerialNumberString:
      return "HidD_GetSerialNumberString";
  }
  return "?";
}

// --- set-up and inspection ----------------------------------------------------

std::size_t HidBus::AddDevice(HidBusDevice device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Devices are only ever appended, so an index, and the node numbers derived from it, stay valid
  // for the life of the bus.
  devices_.push_back(std::move(device));
  return devices_.size() - 1;
}

HidBusDevice& HidBus::Device(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Throws std::out_of_range for an unknown index. The reference outlives the lock: finish with it
  // before the next AddDevice, which may move the devices, and do not change the device while
  // another thread calls the bus.
  return devices_.at(index);
}

std::size_t HidBus::DeviceCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devices_.size();
}

void HidBus::SetEndlessEnumeration(bool endless) {
  std::lock_guard<std::mutex> lock(mutex_);
  endless_ = endless;
}

void HidBus::AddFault(const HidFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both counters start at zero, so a fault added again begins its skips afresh. Faults are tried
  // in the order they were added.
  faults_.push_back(FaultState{fault});
}

void HidBus::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<HidCallRecord> HidBus::Journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can read it without the lock while further calls are recorded.
  return journal_;
}

std::vector<HidCallRecord> HidBus::Calls(HidCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HidCallRecord> out;
  for (const HidCallRecord& r : journal_) {
    if (r.call == call) out.push_back(r);
  }
  return out;
}

void HidBus::ClearJournal() {
  std::lock_guard<std::mutex> lock(mutex_);
  journal_.clear();
}

std::size_t HidBus::OpenFileCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openFiles_.size();
}

std::size_t HidBus::OpenSetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openSets_.size();
}

std::size_t HidBus::FilesOpened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filesOpened_;
}

std::size_t HidBus::SetsCreated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return setsCreated_;
}

std::size_t HidBus::BadReleases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badReleases_;
}

// Device 2 has node 0x102 and its parent 0x1002. The two ranges stay apart for up to 0xF00
// devices, which DeviceOfNode relies on to tell them apart.
DEVINST HidBus::DeviceNode(std::size_t index) {
  return static_cast<DEVINST>(0x100 + index);
}

DEVINST HidBus::ParentNode(std::size_t index) {
  return static_cast<DEVINST>(0x1000 + index);
}

// --- internals ----------------------------------------------------------------

bool HidBus::Faulted(const HidCallRecord& record) {
  // Changes the counters, so a service may ask only once per call. The first fault that applies
  // ends the search, and later ones do not count that call.
  for (FaultState& f : faults_) {
    if (f.fault.call != record.call) continue;
    // A fault tied to a device never matches a record without one, as in GetHidGuid, GetClassDevs
    // and DestroyDeviceInfoList.
    if (f.fault.device && f.fault.device != record.device) continue;
    // With skip 2 and times 1, the first two matching calls pass, the third fails and the fourth
    // passes again.
    if (f.seen++ < f.fault.skip) continue;
    if (f.fault.times >= 0 && f.applied >= f.fault.times) continue;
    ++f.applied;
    return true;
  }
  return false;
}

// Two separate answers: a set made for another request is open, and must be destroyed, but lists
// no devices.
bool HidBus::SetHoldsDevices(HDEVINFO set, bool* open) const {
  const auto it = openSets_.find(Key(set));
  *open = it != openSets_.end();
  return *open && it->second;
}

// Accepts a device's node and its parent's, and reports which it was. kStrayNode lies in neither
// range, so it comes back as no device.
std::optional<std::size_t> HidBus::DeviceOfNode(DEVINST node, bool* isParent) const {
  *isParent = false;
  if (node >= DeviceNode(0) && node < DeviceNode(devices_.size())) return node - DeviceNode(0);
  if (node >= ParentNode(0) && node < ParentNode(devices_.size())) {
    *isParent = true;
    return node - ParentNode(0);
  }
  return std::nullopt;
}

std::optional<std::size_t> HidBus::DeviceOfFile(HANDLE handle) const {
  const auto it = openFiles_.find(Key(handle));
  if (it == openFiles_.end()) return std::nullopt;
  return it->second;
}

// --- the services -------------------------------------------------------------

void HidBus::GetHidGuid(GUID* guid) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetHidGuid;
  r.ok = !Faulted(r);
  // The service has no return value, so a fault shows only in the GUID. Passed on to GetClassDevs,
  // the zero GUID yields an empty set.
  if (guid != nullptr) *guid = r.ok ? kHidInterfaceGuid : GUID{};
  journal_.push_back(r);
}

HDEVINFO HidBus::GetClassDevs(const GUID* classGuid, const char* enumerator, HWND, DWORD flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetClassDevs;
  r.flags = flags;
  if (classGuid != nullptr) r.guid = *classGuid;
  if (enumerator != nullptr) r.text = enumerator;
  HDEVINFO set = INVALID_HANDLE_VALUE;
  if (!Faulted(r)) {
    // Only the present HID interfaces, enumerated by interface class, hold the
    // bus's devices; any other request gets an empty set.
    const bool holds = classGuid != nullptr && IsEqualGUID(*classGuid, kHidInterfaceGuid) &&
                       enumerator == nullptr && (flags & DIGCF_PRESENT) != 0 &&
                       (flags & DIGCF_DEVICEINTERFACE) != 0;
    // Sets and files draw from one counter, so their handles never coincide, and a set passed to
    // CloseFile counts as a bad release. The first handle is 0x5004.
    nextHandle_ += 4;
    set = reinterpret_cast<HDEVINFO>(nextHandle_);
    openSets_[nextHandle_] = holds;
    ++setsCreated_;
    r.ok = true;
  }
  journal_.push_back(r);
  return set;
}

BOOL HidBus::EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* info) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::EnumDeviceInfo;
  r.index = index;
  // Noted even if the set turns out to be closed or empty, so that a fault for this device still
  // matches.
  if (index < devices_.size()) r.device = index;
  bool open = false;
  const bool holds = SetHoldsDevices(set, &open);
  // As on Windows, the caller must fill in cbSize first; a record with another size is refused and
  // left untouched.
  if (!Faulted(r) && open && info != nullptr && info->cbSize == sizeof(SP_DEVINFO_DATA)) {
    if (holds && index < devices_.size()) {
      info->ClassGuid = kHidClassGuid;
      info->DevInst = DeviceNode(index);
      r.ok = true;
    } else if (holds && endless_) {
      // With two devices, index 2 and above all yield this node. A caller that waits for FALSE
      // would never stop; status and parent queries on the node answer kCrNoSuchDevNode.
      info->ClassGuid = kHidClassGuid;
      info->DevInst = kStrayNode;
      r.ok = true;
    }
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

BOOL HidBus::EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* info, const GUID* classGuid,
                                  DWORD index, SP_DEVICE_INTERFACE_DATA* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::EnumDeviceInterfaces;
  r.index = index;
  r.withDeviceInfo = info != nullptr;
  if (classGuid != nullptr) r.guid = *classGuid;

  // Which device's interface the request names: the index-th interface of the
  // set, or the index-th of the given device (each device has at most one).
  std::optional<std::size_t> device;
  // With a device given, only index 0 can succeed, and only if its node is a device's own rather
  // than a parent's.
  if (info != nullptr) {
    bool isParent = false;
    const auto owner = DeviceOfNode(info->DevInst, &isParent);
    if (owner && !isParent && index == 0 && !devices_[*owner].interfacePath.empty()) {
      device = owner;
    }
  } else {
    // Counts only devices that have an interface. If device 1 of three has none, index 1 names
    // device 2.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].interfacePath.empty()) continue;
      if (seen++ == index) {
        device = i;
        break;
      }
    }
  }
  r.device = device;
  bool open = false;
  const bool holds = SetHoldsDevices(set, &open);
  if (!Faulted(r) && holds && device && classGuid != nullptr &&
      IsEqualGUID(*classGuid, kHidInterfaceGuid) && data != nullptr &&
      data->cbSize == sizeof(SP_DEVICE_INTERFACE_DATA)) {
    data->InterfaceClassGuid = kHidInterfaceGuid;
    data->Flags = 1;  // active
    // Carries the device to GetDeviceInterfaceDetail. The added 1 keeps a zero-filled record from
    // passing for device 0.
    data->Reserved = static_cast<ULONG_PTR>(*device + 1);
    r.ok = true;
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

BOOL HidBus::GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* info) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetDeviceInterfaceDetail;
  r.length = detailSize;
  if (data != nullptr && data->Reserved >= 1 && data->Reserved <= devices_.size()) {
    r.device = static_cast<std::size_t>(data->Reserved - 1);
  }
  bool open = false;
  SetHoldsDevices(set, &open);
  if (!Faulted(r) && open && r.device) {
    const HidBusDevice& d = devices_[*r.device];
    const DWORD pathBytes = static_cast<DWORD>(d.interfacePath.size());
    // A path of 40 characters needs 4 + 40 + 1 = 45 bytes, or 44 when the device leaves out the
    // NUL.
    const DWORD needed = kDetailPathOffset + pathBytes + (d.terminateDetailPath ? 1 : 0);
    // Written before the buffer is examined, so a first call without one learns the size although
    // it returns FALSE. A substituted size changes only this answer; the copy below still goes by
    // `needed`.
    if (requiredSize != nullptr) *requiredSize = d.reportedDetailSize.value_or(needed);
    if (detail != nullptr && detail->cbSize == kDetailHeadSize && detailSize >= needed) {
      auto* bytes = reinterpret_cast<std::uint8_t*>(detail);
      std::memcpy(bytes + kDetailPathOffset, d.interfacePath.data(), pathBytes);
      if (d.terminateDetailPath) bytes[kDetailPathOffset + pathBytes] = 0;
      // Optional output: a missing or wrongly sized record is skipped and does not fail the call.
      if (info != nullptr && info->cbSize == sizeof(SP_DEVINFO_DATA)) {
        info->ClassGuid = kHidClassGuid;
        info->DevInst = DeviceNode(*r.device);
      }
      r.ok = true;
    }
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

BOOL HidBus::DestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::DestroyDeviceInfoList;
  // Asked before the handle is looked up, so a fault counts this call even when the handle is bad.
  // The set is erased either way, so an injected failure does not show up in OpenSetCount.
  const bool faulted = Faulted(r);
  if (openSets_.erase(Key(set)) == 0) {
    ++badReleases_;
  } else {
    r.ok = !faulted;
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

CONFIGRET HidBus::GetDevNodeStatus(ULONG* status, ULONG* problem, DEVINST node, ULONG) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetDevNodeStatus;
  bool isParent = false;
  r.device = DeviceOfNode(node, &isParent);
  CONFIGRET result = kCrNoSuchDevNode;
  // A fault answers CR_FAILURE, which differs from the kCrNoSuchDevNode given for an unknown node
  // or a null pointer. Parent nodes have a status too.
  if (Faulted(r)) {
    result = CR_FAILURE;
  } else if (r.device && status != nullptr && problem != nullptr) {
    *status = kDevNodeStarted | kDevNodeHasDriver;
    *problem = 0;
    result = CR_SUCCESS;
  }
  r.ok = result == CR_SUCCESS;
  journal_.push_back(r);
  return result;
}

CONFIGRET HidBus::GetParent(DEVINST* parent, DEVINST node, ULONG) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetParent;
  bool isParent = false;
  r.device = DeviceOfNode(node, &isParent);
  CONFIGRET result = kCrNoSuchDevNode;
  // The tree is one level deep: asking for the parent of a parent node ends in kCrNoSuchDevNode.
  if (Faulted(r)) {
    result = CR_FAILURE;
  } else if (r.device && !isParent && parent != nullptr) {
    *parent = ParentNode(*r.device);
    result = CR_SUCCESS;
  }
  r.ok = result == CR_SUCCESS;
  journal_.push_back(r);
  return result;
}

CONFIGRET HidBus::GetDeviceId(DEVINST node, char* buffer, ULONG bufferLength, ULONG) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetDeviceId;
  r.length = bufferLength;
  bool isParent = false;
  r.device = DeviceOfNode(node, &isParent);
  CONFIGRET result = kCrNoSuchDevNode;
  if (Faulted(r)) {
    result = CR_FAILURE;
  } else if (r.device && buffer != nullptr) {
    const HidBusDevice& d = devices_[*r.device];
    const std::string& id = isParent ? d.parentId : d.deviceId;
    // Recorded before the length check, so the journal shows the identifier even when the buffer
    // is too small.
    r.text = id;
    // Strictly less, to leave room for the NUL: an identifier of 20 characters needs a buffer of
    // 21.
    if (id.size() < bufferLength) {
      std::memcpy(buffer, id.c_str(), id.size() + 1);
      result = CR_SUCCESS;
    } else if (d.fillIdBuffer) {
      std::memcpy(buffer, id.data(), bufferLength);
      result = CR_SUCCESS;
    } else {
      result = kCrBufferSmall;
    }
  }
  r.ok = result == CR_SUCCESS;
  journal_.push_back(r);
  return result;
}

HANDLE HidBus::OpenFile(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::OpenFile;
  r.access = access;
  r.share = share;
  r.creation = creation;
  r.flags = flags;
  if (path != nullptr) {
    r.text = path;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      // Devices without an interface are passed over, otherwise an empty path would match them.
      // The first device with the path wins.
      if (!devices_[i].interfacePath.empty() &&
          EqualIgnoringCase(devices_[i].interfacePath, path)) {
        r.device = i;
        break;
      }
    }
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Access and share modes are recorded but not checked, so one device can be open through several
  // handles at once.
  if (!Faulted(r) && r.device && creation == OPEN_EXISTING) {
    nextHandle_ += 4;
    handle = reinterpret_cast<HANDLE>(nextHandle_);
    openFiles_[nextHandle_] = *r.device;
    ++filesOpened_;
    r.ok = true;
  }
  journal_.push_back(r);
  return handle;
}

BOOL HidBus::CloseFile(HANDLE handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::CloseFile;
  // Looked up before the erase below, which removes the link from handle to device that the
  // journal and faults need.
  r.device = DeviceOfFile(handle);
  const bool faulted = Faulted(r);
  if (openFiles_.erase(Key(handle)) == 0) {
    ++badReleases_;
  } else {
    r.ok = !faulted;
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

BOOL HidBus::GetInputReport(HANDLE device, void* report, ULONG length) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetInputReport;
  r.length = length;
  r.device = DeviceOfFile(device);
  auto* bytes = static_cast<std::uint8_t*>(report);
  // Read now because InputReport may overwrite the buffer, whose first byte is the identifier
  // asked for.
  if (bytes != nullptr && length > 0) r.reportId = bytes[0];
  if (!Faulted(r) && r.device && bytes != nullptr && length > 0) {
    HidFunction* function = devices_[*r.device].function;
    // Runs with mutex_ held, so the function must not call back into the bus: the mutex is not
    // recursive. The same goes for SerialNumber below.
    r.ok = function != nullptr && function->InputReport(bytes, length);
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

BOOL HidBus::GetSerialNumberString(HANDLE device, void* buffer, ULONG length) {
  std::lock_guard<std::mutex> lock(mutex_);
  HidCallRecord r;
  r.call = HidCall::GetSerialNumberString;
  r.length = length;
  r.device = DeviceOfFile(device);
  if (!Faulted(r) && r.device && buffer != nullptr) {
    const HidBusDevice& d = devices_[*r.device];
    if (d.function != nullptr) {
      const std::u16string serial = d.function->SerialNumber();
      auto* bytes = static_cast<std::uint8_t*>(buffer);
      // The length is in bytes and a UTF-16 unit takes two; an odd last byte stays untouched.
      const std::size_t units = length / 2;
      const auto put = [bytes](std::size_t i, char16_t c) { StoreU16(bytes + 2 * i, c); };
      // Repeats the serial number until the buffer is full: "123" in 16 bytes becomes "12312312".
      // An empty one takes the other branch, which also avoids a modulo by zero.
      if (!d.terminateSerial && !serial.empty()) {
        for (std::size_t i = 0; i < units; ++i)
          put(i, serial[i % serial.size()]);
        r.ok = true;
      } else if (serial.size() < units) {
        // Reached only if the NUL fits as well: 8 characters need 18 bytes. With less room the
        // call returns FALSE and writes nothing.
        for (std::size_t i = 0; i < serial.size(); ++i)
          put(i, serial[i]);
        put(serial.size(), 0);
        r.ok = true;
      }
    }
  }
  journal_.push_back(r);
  return r.ok ? TRUE : FALSE;
}

}  // namespace zqp::sim
