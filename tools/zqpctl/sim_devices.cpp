/*
 * Puts scripted state on a simulated device and finds the built-in devices by name. SimDevice does
 * its work through the facade its derived class supplies; the setters pass the facade's reason to
 * Check, which turns a non-empty one into a usage error. The registry pairs each name with the
 * function that makes the device, and both lookups search it.
 */
#include "sim_devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "errors.h"
#include "sim/facade/facade.h"
#include "sim/ks_device.h"
#include "sim/state/binding.h"

namespace zqpctl {

std::int32_t ScriptedSignal::FrameDuration() const {
  // Written as a negation so that a NaN rate gives 0 as well.
  if (!present || !(frameRate > 0)) return 0;
  // 25 frames per second give 400000, 29.97 give 333667.
  return static_cast<std::int32_t>(std::lround(1e7 / frameRate));
}

std::function<void()> SimDevice::PrepareSignal(const ScriptedSignal& wanted) {
  zqp::sim::facade::Signal signal;
  signal.present = wanted.present;
  signal.width = wanted.width;
  signal.height = wanted.height;
  signal.frameDuration = wanted.FrameDuration();
  signal.interlaced = wanted.interlaced;
  std::string why;
  std::function<void()> step = DeviceFacade().Prepare(signal, why);
  // An empty step is the facade's refusal. The text passed is never empty here, so Check throws
  // and the caller never receives an empty function.
  if (!step) Check(why + ", not " + wanted.text);
  return step;
}

void SimDevice::SetInputType(int type) {
  Check(DeviceFacade().SetInputType(type));
}

void SimDevice::SetAutoInput(bool on) {
  Check(DeviceFacade().SetAutoInput(on));
}

void SimDevice::SetEdid(const std::vector<std::uint8_t>& edid) {
  Check(DeviceFacade().SetEdid(edid));
}

void SimDevice::LoadFlash(const std::vector<std::uint8_t>& image) {
  zqp::sim::SimFlash& flash = DeviceFacade().Device().Flash();
  // Checked before the erase, so a refused image leaves the flash as it was.
  if (image.size() > flash.Size()) {
    throw ToolError(kExitUsage, "the flash image holds " + std::to_string(image.size()) +
                                    " bytes; the simulated flash has " +
                                    std::to_string(flash.Size()));
  }
  // Load covers only the image's own bytes; without the erase, older content would remain behind a
  // shorter image.
  flash.EraseAll();
  flash.Load(0, image);
}

zqp::sim::facade::Picture SimDevice::ReadPicture() const {
  return DeviceFacade().Read();
}

const char* SimDevice::Family() const {
  return DeviceFacade().Family();
}

zqp::sim::SimFilter& SimDevice::Filter() {
  return DeviceFacade().Device();
}

std::unique_ptr<zqp::sim::state::StateBinding> SimDevice::BindState() {
  return DeviceFacade().Bind();
}

void SimDevice::Check(const std::string& why) const {
  if (why.empty()) return;
  throw ToolError(kExitUsage,
                  std::string("the simulated ") + DeviceFacade().Family() + " device " + why);
}

// Built on the first call and never changed, so the entries that FindSim and SimNamed hand out
// stay valid.
const std::vector<SimEntry>& SimRegistry() {
  // In the order the library tests the families.
  static const std::vector<SimEntry> registry = {
      {"sim:cvbs", "simulated composite (CVBS) capture card", &MakeSimCvbs},
      {"sim:hd", "simulated HD capture card with an HDMI input", &MakeSimHd},
      {"sim:zal", "simulated Zal capture card with its private interface", &MakeSimZal},
      {"sim:usb", "simulated USB capture device with an HID status interface", &MakeSimUsb},
  };
  return registry;
}

const SimEntry* FindSim(const std::string& name) {
  for (const SimEntry& entry : SimRegistry()) {
    const std::string known = entry.name;
    // The sizes must match first: std::equal reads as many characters from `name` as `known` has.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for negative values, which a plain char can hold.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &entry;
    }
  }
  return nullptr;
}

const SimEntry& SimNamed(const std::string& name) {
  const SimEntry* entry = FindSim(name);
  if (entry == nullptr) {
    std::string known;
    for (const SimEntry& e : SimRegistry())
      known += std::string(known.empty() ? "" : ", ") + e.name;
    throw ToolError(kExitNoDevice, "no simulated device " + name + " (there are " + known + ")");
  }
  return *entry;
}

}  // namespace zqpctl
