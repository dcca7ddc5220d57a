// A simulated HID bus behind the library's device services: the device
// enumeration, the configuration manager, file handles and HID requests of the
// USB family.
//
// The bus holds HID devices with their own and their parent's identifiers,
// their interface path and the HID function that answers their input reports
// and serial number. It hands out device information sets and file handles and
// expects them back: it counts what is open, so a test can check that every
// handle was closed and every set destroyed, and counts releases of handles it
// never gave or already took back. Every call can be made to fail (HidFault)
// and is written to a journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_services.h"

namespace zqp::sim {

// The HID interface class that the bus's HidD_GetHidGuid answers.
inline constexpr GUID kHidInterfaceGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// Configuration manager answers beside CR_SUCCESS and CR_FAILURE.
inline constexpr CONFIGRET kCrNoSuchDevNode = 0x0D;
inline constexpr CONFIGRET kCrBufferSmall = 0x1A;

enum class HidCall : int {
  GetHidGuid,
  GetClassDevs,
  EnumDeviceInfo,
  EnumDeviceInterfaces,
  GetDeviceInterfaceDetail,
  DestroyDeviceInfoList,
  GetDevNodeStatus,
  GetParent,
  GetDeviceId,
  OpenFile,
  CloseFile,
  GetInputReport,
  GetSerialNumberString,
};
const char* HidCallName(HidCall call);

// The device side of an HID interface.
class HidFunction {
 public:
  virtual ~HidFunction() = default;
  // Fills the input report whose identifier is report[0]; false when the
  // device has no such report or `length` is not the report's length.
  virtual bool InputReport(std::uint8_t* report, ULONG length) = 0;
  // The serial number string, UTF-16.
  virtual std::u16string SerialNumber() const = 0;
};

// One HID device on the bus.
struct HidBusDevice {
  std::string deviceId;             // the HID device's own instance identifier
  std::string parentId;             // its parent's: the USB function it belongs to
  std::string interfacePath;        // its HID interface; empty for a device without one
  HidFunction* function = nullptr;  // answers reports and the serial number; not owned

  // Misbehaviour of a system or device:
  std::optional<DWORD> reportedDetailSize;  // what the detail size query answers instead
  bool terminateDetailPath = true;          // false: the path fills the detail record, without NUL
  bool fillIdBuffer = false;    // an identifier longer than the buffer fills it, no NUL,
                                // and the query succeeds
  bool terminateSerial = true;  // false: the serial number fills the buffer, no NUL
};

// Makes matching calls fail: FALSE, INVALID_HANDLE_VALUE, CR_FAILURE, or a
// zero GUID. A failing CloseFile or DestroyDeviceInfoList still takes the
// handle back.
struct HidFault {
  HidFault(HidCall failing, std::optional<std::size_t> about = std::nullopt, int letThrough = 0,
           int count = -1)
      : call(failing), device(about), skip(letThrough), times(count) {}

  HidCall call;
  std::optional<std::size_t> device;  // only calls about this device (its index)
  int skip;                           // matching calls let through first
  int times;                          // matching calls affected after that; -1 for all
};

// One journal entry.
struct HidCallRecord {
  HidCall call = HidCall::GetHidGuid;
  std::optional<std::size_t> device;  // the device the call was about, if any
  bool ok = false;                    // what the call answered
  DWORD index = 0;                    // enumeration index
  bool withDeviceInfo = false;        // EnumDeviceInterfaces given a device information record
  GUID guid{};                        // class of GetClassDevs and EnumDeviceInterfaces
  DWORD flags = 0;                    // GetClassDevs and OpenFile flags
  DWORD access = 0;                   // OpenFile
  DWORD share = 0;                    // OpenFile
  DWORD creation = 0;                 // OpenFile
  ULONG length = 0;                   // buffer length: identifiers, detail, reports, serial number
  std::uint8_t reportId = 0;          // GetInputReport
  std::string text;                   // OpenFile path; GetDeviceId node's identifier
};

class HidBus final : public IDeviceServices {
 public:
  HidBus() = default;
  HidBus(const HidBus&) = delete;
  HidBus& operator=(const HidBus&) = delete;

  // Adds a device at the end of the enumeration; returns its index.
  std::size_t AddDevice(HidBusDevice device);
  HidBusDevice& Device(std::size_t index);
  std::size_t DeviceCount() const;
  // With `endless`, the enumeration never runs out: every index past the
  // devices names a device node that the configuration manager does not know.
  void SetEndlessEnumeration(bool endless);

  void AddFault(const HidFault& fault);
  void ClearFaults();

  std::vector<HidCallRecord> Journal() const;
  std::vector<HidCallRecord> Calls(HidCall call) const;
  void ClearJournal();

  std::size_t OpenFileCount() const;  // file handles handed out and not closed
  std::size_t OpenSetCount() const;   // device information sets not destroyed
  std::size_t FilesOpened() const;    // file handles handed out in all
  std::size_t SetsCreated() const;    // sets handed out in all
  // Closes and destroys of handles the bus never gave or already took back.
  std::size_t BadReleases() const;

  // IDeviceServices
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

  // Device node numbers: device i and its parent.
  static DEVINST DeviceNode(std::size_t index);
  static DEVINST ParentNode(std::size_t index);

 private:
  // Whether a fault answers the call `record` describes.
  bool Faulted(const HidCallRecord& record);
  // Whether `set` is open and holds the present HID device interfaces.
  bool SetHoldsDevices(HDEVINFO set, bool* open) const;
  std::optional<std::size_t> DeviceOfNode(DEVINST node, bool* isParent) const;
  std::optional<std::size_t> DeviceOfFile(HANDLE handle) const;

  struct FaultState {
    HidFault fault;
    int seen = 0;
    int applied = 0;
  };

  mutable std::mutex mutex_;
  std::vector<HidBusDevice> devices_;
  bool endless_ = false;
  std::vector<FaultState> faults_;
  std::vector<HidCallRecord> journal_;
  std::map<std::uintptr_t, std::size_t> openFiles_;  // handle -> device
  std::map<std::uintptr_t, bool> openSets_;          // set -> holds the HID devices
  std::uintptr_t nextHandle_ = 0x5000;
  std::size_t filesOpened_ = 0;
  std::size_t setsCreated_ = 0;
  std::size_t badReleases_ = 0;
};

}  // namespace zqp::sim
