// The built-in simulated devices: the library's sim/ devices, one per family,
// with plausible content, opened through the library like real devices.
//
// Each family's file (sim_<family>.cpp) holds its device and the device's
// facade (sim/facade/), which puts the tool's script (sim_script.h) on
// the device by the rules every user of the simulator shares. What the
// family's device cannot take is refused with the facade's reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zqp::sim {
class KsDevice;
class SimFilter;
namespace facade {
class Facade;
}
namespace state {
class StateBinding;
}
}  // namespace zqp::sim

namespace zqpctl {

// A signal as a state file describes it; each family shows it its own way.
struct ScriptedSignal {
  bool present = true;
  int width = 0;
  int height = 0;
  double frameRate = 0;  // frames per second
  bool interlaced = false;
  std::string text;  // how the file wrote it, for messages

  // The frame duration in units of 100 ns, rounded.
  std::int32_t FrameDuration() const;
};

class SimDevice {
 public:
  virtual ~SimDevice() = default;

  // The device interface path handed to the library with the filter.
  virtual std::string Path() const = 0;
  // Opens a handle on the device through the library; null when it does not
  // open. The caller closes it with ZQP_ClosePropertyHandle.
  virtual void* OpenHandle() = 0;

  // Scripted state. What the family's device does not have or take throws a
  // ToolError (kExitUsage) with the facade's reason: "the simulated CVBS
  // device has no EDID".
  //
  // PrepareSignal checks the signal against what the family can report and
  // returns the step that puts it on the device. Timed changes call such
  // steps from their own thread while the handle is in use; the sim devices
  // are thread-safe.
  std::function<void()> PrepareSignal(const ScriptedSignal& signal);
  void SetInputType(int type);
  void SetAutoInput(bool on);
  void SetEdid(const std::vector<std::uint8_t>& edid);
  // The flash content from address 0; the rest of the flash is erased.
  void LoadFlash(const std::vector<std::uint8_t>& image);

  // The simulated capture filter (for the call delay of a slow device).
  zqp::sim::SimFilter& Filter();
  // What the state store keeps of the device (sim/state/); the device must
  // outlive it.
  std::unique_ptr<zqp::sim::state::StateBinding> BindState();

 protected:
  // The facade over the family's device.
  virtual const zqp::sim::facade::Facade& DeviceFacade() const = 0;

 private:
  // Throws `why` of the facade, said of the device.
  void Check(const std::string& why) const;
};

struct SimEntry {
  const char* name;         // "sim:hd"
  const char* description;  // shown by list
  std::unique_ptr<SimDevice> (*make)();
};

// The simulated devices in the order `list` shows them.
const std::vector<SimEntry>& SimRegistry();
// The entry of `name` (compared ignoring case), or null.
const SimEntry* FindSim(const std::string& name);
// The entry of `name`; throws a ToolError (no device) naming the known ones.
const SimEntry& SimNamed(const std::string& name);

// The makers of the families' adapters (sim_<family>.cpp).
std::unique_ptr<SimDevice> MakeSimCvbs();
std::unique_ptr<SimDevice> MakeSimHd();
std::unique_ptr<SimDevice> MakeSimZal();
std::unique_ptr<SimDevice> MakeSimUsb();

}  // namespace zqpctl
