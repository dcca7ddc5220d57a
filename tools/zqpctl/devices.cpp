#include "devices.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "errors.h"
#include "os/console.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// The sizes are compared first because std::equal takes no end for b and would otherwise read past
// it. The casts matter since tolower is undefined for negative char values, which bytes of UTF-8
// names can be. Comparison goes byte by byte.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// At most five digits, so the largest value is 99999 and std::stoul in Open cannot overflow. A
// longer run of digits is looked up as a path or friendly name instead.
bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 6 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Leaves family at 0 and note empty; List and OpenSim fill in the family once a handle is open.
DeviceInfo SimInfo(const SimEntry& entry, const SimDevice& device) {
  DeviceInfo info;
  info.id = entry.name;
  info.name = entry.description;
  info.path = device.Path();
  info.simulated = true;
  return info;
}

}  // namespace

const char* FamilyName(int deviceType) {
  switch (deviceType) {
    case DEVICE_TYPE_CVBS:
      return "CVBS";
    case DEVICE_TYPE_HD:
      return "HD";
    case DEVICE_TYPE_HID:
      return "USB";
    case DEVICE_TYPE_ZAL:
      return "Zal";
    default:
      return "none";
  }
}

OpenDevice::~OpenDevice() {
  if (player_.joinable()) {
    {
      // Setting the flag under the mutex keeps the player from missing the wake-up between testing
      // stop_ and going to sleep. If a step is running at that moment, join waits for it to
      // finish, so no step touches the device after the handle is closed.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    player_.join();
  }
  if (handle_ != nullptr) ZQP_ClosePropertyHandle(handle_);
  std::string why;
  Keep(why);
}

bool OpenDevice::Keep(std::string& why) {
  // Without a keeper (a system device, or a simulated one with a scripted state) there is nothing
  // to store and the answer is true. After an earlier failure it returns false at once and leaves
  // why untouched, so the same failure is not warned about twice.
  if (!keeper_ || keepFailed_) return !keepFailed_;
  try {
    const zqp::sim::state::Outcome outcome = keeper_->Commit();
    if (warn_) {
      for (const std::string& w : outcome.warnings)
        warn_(info_.id + ": " + w, false);
    }
    if (!outcome.ok) why = info_.id + ": what this command changed is not kept: " + outcome.error;
  } catch (const std::exception& e) {
    why = info_.id + ": what this command changed is not kept: " + e.what();
  }
  // An empty why is what counts as success, so callers must pass in an empty string.
  if (why.empty()) return true;
  keepFailed_ = true;
  if (warn_) warn_(why, true);
  return false;
}

// The times count from the start of the script, not from the previous step: with 100 and 250 the
// second step runs 150 ms after the first. A step whose time has already passed runs at once, so
// with 300 and 100 both run at about 300 ms, in the order given. Both vectors must have the same
// length.
void OpenDevice::PlayChanges(std::vector<std::function<void()>> steps, std::vector<int> afterMs) {
  const auto start = std::chrono::steady_clock::now();
  player_ = std::thread([this, steps = std::move(steps), afterMs = std::move(afterMs), start] {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, start + std::chrono::milliseconds(afterMs[i]),
                           [this] { return stop_; })) {
        return;
      }
      // The lock is released before the step runs, so that the destructor can set stop_ while a
      // slow step is under way.
      lock.unlock();
      try {
        steps[i]();
      } catch (...) {
        return;  // a sim device that cannot take the change ends the script
      }
    }
  });
}

DeviceCatalog::DeviceCatalog(StateWarning warn) : warn_(std::move(warn)) {}

void DeviceCatalog::EnumerateSystem() {
  if (enumerated_) return;
  // Set before the work, so a failed enumeration is not repeated either; its result is kept and
  // system_ stays as it is. The numbers that List shows therefore stay valid for Open on the same
  // catalog.
  enumerated_ = true;
  enumerationResult_ = static_cast<long>(apartment_.Result());
  if (!Failed(enumerationResult_)) {
    enumerationResult_ = static_cast<long>(EnumerateCaptureDevices(system_));
  }
}

long DeviceCatalog::SystemEnumerationResult() {
  EnumerateSystem();
  return enumerationResult_;
}

std::vector<DeviceInfo> DeviceCatalog::List() {
  EnumerateSystem();
  std::vector<DeviceInfo> devices;
  for (std::size_t i = 0; i < system_.size(); ++i) {
    const CaptureDevice& device = system_[i];
    DeviceInfo info;
    info.id = std::to_string(i);
    info.name = device.friendlyName;
    info.path = AnsiToUtf8(device.devicePath);
    // A device that cannot be bound is still listed with a note. Leaving it out would break the
    // match between what is shown and the index in system_.
    if (!device.filter) {
      info.note = "the filter cannot be bound: " + HresultHex(device.bindResult);
    } else if (void* handle =
                   ZQP_OpenPropertyHandle(device.filter.get(), device.devicePath.c_str())) {
      info.family = ZQP_GetDeviceType(handle);
      ZQP_ClosePropertyHandle(handle);
    } else {
      info.note = "no device family answers";
    }
    devices.push_back(std::move(info));
  }
  for (const SimEntry& entry : SimRegistry()) {
    const std::unique_ptr<SimDevice> sim = entry.make();
    DeviceInfo info = SimInfo(entry, *sim);
    if (void* handle = sim->OpenHandle()) {
      info.family = ZQP_GetDeviceType(handle);
      ZQP_ClosePropertyHandle(handle);
    } else {
      info.note = "the library does not open it";
    }
    devices.push_back(std::move(info));
  }
  return devices;
}

// The index must be below the size of system_; Open checks it. With quiet, a device that does not
// open gives null, so that Open can try the next one; otherwise it throws.
std::unique_ptr<OpenDevice> DeviceCatalog::OpenSystem(std::size_t index, bool quiet) {
  const CaptureDevice& device = system_[index];
  // The constructor is private and open to the catalog as a friend, which std::make_unique is not.
  std::unique_ptr<OpenDevice> open(new OpenDevice());
  open->info_.id = std::to_string(index);
  open->info_.name = device.friendlyName;
  open->info_.path = AnsiToUtf8(device.devicePath);
  if (!device.filter) {
    if (quiet) return nullptr;
    throw ToolError(kExitNoDevice,
                    "device " + open->info_.id + " (" + open->info_.name +
                        "): the capture filter cannot be bound: " + HresultHex(device.bindResult));
  }
  open->handle_ = ZQP_OpenPropertyHandle(device.filter.get(), device.devicePath.c_str());
  if (open->handle_ == nullptr) {
    if (quiet) return nullptr;
    throw ToolError(kExitNoDevice, "ZQP_OpenPropertyHandle answered null for device " +
                                       open->info_.id + " (" + open->info_.name +
                                       "): no device family answers");
  }
  open->family_ = ZQP_GetDeviceType(open->handle_);
  open->info_.family = open->family_;
  return open;
}

std::unique_ptr<OpenDevice> DeviceCatalog::OpenSim(const SimEntry& entry, const SimScript* script) {
  std::unique_ptr<OpenDevice> open(new OpenDevice());
  open->sim_ = entry.make();
  open->info_ = SimInfo(entry, *open->sim_);
  std::vector<std::function<void()>> steps;
  std::vector<int> afterMs;
  if (script == nullptr) {
    // The stored state, and what the command changes kept for the next.
    open->keeper_ = std::make_unique<zqp::sim::state::DeviceKeeper>(
        zqp::sim::state::StateStore::FromEnvironment(), entry.name, open->sim_->BindState());
    open->warn_ = warn_;
    const zqp::sim::state::Outcome outcome = open->keeper_->Load();
    if (warn_) {
      for (const std::string& w : outcome.warnings)
        warn_(std::string(entry.name) + ": " + w, false);
      if (!outcome.ok) {
        warn_(std::string(entry.name) + ": the stored state cannot be read (" + outcome.error +
                  "); the device starts from its defaults",
              false);
      }
    }
  } else {
    ApplySimScript(*script, *open->sim_);
    for (const SignalChange& change : script->changes) {
      steps.push_back(open->sim_->PrepareSignal(change.signal));
      afterMs.push_back(change.afterMs);
    }
  }
  open->handle_ = open->sim_->OpenHandle();
  if (open->handle_ == nullptr) {
    throw ToolError(kExitNoDevice,
                    std::string("ZQP_OpenPropertyHandle answered null for ") + entry.name);
  }
  open->family_ = ZQP_GetDeviceType(open->handle_);
  open->info_.family = open->family_;
  if (!steps.empty()) open->PlayChanges(std::move(steps), std::move(afterMs));
  return open;
}

std::unique_ptr<OpenDevice> DeviceCatalog::Open(const std::string& wanted,
                                                const SimScript* script) {
  std::string name = wanted;
  if (name.empty() && script != nullptr) {
    name = !script->device.empty() ? script->device : SimRegistry().front().name;
  }
  if (EqualIgnoringCase(name.substr(0, 4), "sim:")) {
    return OpenSim(SimNamed(name), script);
  }
  // The simulated devices by what list shows of them too.
  for (const SimEntry& entry : SimRegistry()) {
    if (!name.empty() && (EqualIgnoringCase(entry.description, name) ||
                          EqualIgnoringCase(entry.make()->Path(), name))) {
      return OpenSim(entry, script);
    }
  }
  if (script != nullptr) {
    throw ToolError(kExitUsage, "--sim-state applies to the simulated devices (sim:...) only");
  }

  EnumerateSystem();
  if (name.empty()) {
    for (std::size_t i = 0; i < system_.size(); ++i) {
      if (std::unique_ptr<OpenDevice> open = OpenSystem(i, true)) return open;
    }
    for (const SimEntry& entry : SimRegistry()) {
      try {
        return OpenSim(entry, nullptr);
      } catch (const ToolError&) {
        // the next one
      }
    }
    throw ToolError(kExitNoDevice, "no device opens");
  }
  if (IsNumber(name)) {
    const std::size_t index = static_cast<std::size_t>(std::stoul(name));
    if (index >= system_.size()) {
      throw ToolError(kExitNoDevice, "no system device " + name + " (list shows " +
                                         std::to_string(system_.size()) + ")");
    }
    return OpenSystem(index, false);
  }
  for (std::size_t i = 0; i < system_.size(); ++i) {
    if (EqualIgnoringCase(AnsiToUtf8(system_[i].devicePath), name) ||
        EqualIgnoringCase(system_[i].friendlyName, name)) {
      return OpenSystem(i, false);
    }
  }
  throw ToolError(kExitNoDevice, "no device " + name + " (zqpctl list shows the devices)");
}

}  // namespace zqpctl
