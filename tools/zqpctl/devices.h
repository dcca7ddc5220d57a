// The devices zqpctl reaches: the system's video capture devices (Windows)
// first, then the built-in simulated ones; and opening one of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/capture_devices.h"
#include "sim/state/keeper.h"
#include "sim_devices.h"
#include "sim_script.h"

namespace zqpctl {

// "CVBS", "HD", "USB", "Zal", or "none" for a device no family answers.
const char* FamilyName(int deviceType);

struct DeviceInfo {
  std::string id;    // what -d takes: "sim:hd", or the system device's number "0", "1", ...
  std::string name;  // friendly name or description (UTF-8)
  std::string path;  // device interface path (UTF-8 for display)
  bool simulated = false;
  int family = 0;    // DEVICE_TYPE_*; 0 when the library does not open it
  std::string note;  // why it does not open
};

// How the catalog reports what it has to say beside a command's result: the
// state store's warnings (`failed`: a change was not kept).
using StateWarning = std::function<void(const std::string& message, bool failed)>;

// An open handle on a device and everything that must outlive it. Closing
// stops the timed changes of a simulated device first, then the handle, then
// writes what changed on a simulated device to the state store.
class OpenDevice {
 public:
  ~OpenDevice();
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  void* handle() const { return handle_; }
  int family() const { return family_; }
  const DeviceInfo& info() const { return info_; }
  // Writes what the command changed on a simulated device to the state
  // store now, so that the command's report can still say it was not kept
  // (closing writes what changes after). False, with the message the catalog
  // warned with, when it could not be kept; closing then tries no more.
  bool Keep(std::string& why);

 private:
  friend class DeviceCatalog;
  OpenDevice() = default;
  void PlayChanges(std::vector<std::function<void()>> steps, std::vector<int> afterMs);

  DeviceInfo info_;
  std::unique_ptr<SimDevice> sim_;
  std::unique_ptr<zqp::sim::state::DeviceKeeper> keeper_;
  StateWarning warn_;
  bool keepFailed_ = false;
  void* handle_ = nullptr;
  int family_ = 0;
  std::thread player_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

class DeviceCatalog {
 public:
  explicit DeviceCatalog(StateWarning warn = StateWarning());
  DeviceCatalog(const DeviceCatalog&) = delete;
  DeviceCatalog& operator=(const DeviceCatalog&) = delete;

  // Every device, system ones first, each opened once to learn its family.
  std::vector<DeviceInfo> List();
  // The failure of enumerating the system's devices, or S_OK.
  long SystemEnumerationResult();

  // Opens the device `wanted` names (a sim: name, a number from `list`, a
  // device path or a friendly name as `list` shows them, names and paths
  // compared ignoring case), or when it is empty the first device that
  // opens. A simulated device starts from its stored state (sim/state/); a
  // script (--sim-state) replaces that for the run, which then stores
  // nothing. A script applies to simulated devices only; with one and no
  // name, its "device" or the first simulated device is opened. Throws a ToolError
  // (kExitNoDevice) when there is no such device or it does not open.
  std::unique_ptr<OpenDevice> Open(const std::string& wanted, const SimScript* script);

 private:
  void EnumerateSystem();
  std::unique_ptr<OpenDevice> OpenSystem(std::size_t index, bool quiet);
  std::unique_ptr<OpenDevice> OpenSim(const SimEntry& entry, const SimScript* script);

  StateWarning warn_;
  ComApartment apartment_;
  bool enumerated_ = false;
  long enumerationResult_ = 0;
  std::vector<CaptureDevice> system_;
};

}  // namespace zqpctl
