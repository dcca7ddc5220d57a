#include "sim_devices.h"

#include <cmath>

#include "errors.h"

namespace zqpctl {

std::int32_t SignalSpec::FrameDuration() const {
  if (!present || !(frameRate > 0)) return 0;
  return static_cast<std::int32_t>(std::lround(1e7 / frameRate));
}

std::function<void()> SimDevice::PrepareSignal(const SignalSpec&) {
  Lacks("a signal that can be set");
}
void SimDevice::SetInputType(int) {
  Lacks("input selection");
}
void SimDevice::SetAutoInput(bool) {
  Lacks("automatic input detection");
}
void SimDevice::SetEdid(const std::vector<std::uint8_t>&) {
  Lacks("an EDID");
}
void SimDevice::LoadFlash(const std::vector<std::uint8_t>&) {
  Lacks("a flash that can be loaded");
}

void SimDevice::Lacks(const char* what) const {
  throw ToolError(kExitUsage,
                  std::string("the simulated ") + FamilyName() + " device has no " + what);
}

const std::vector<SimEntry>& SimRegistry() {
  // In the order the library tests the families.
  static const std::vector<SimEntry> registry = {
      // sim:cvbs: wire the CVBS adapter (sim_cvbs.cpp, on sim::CvbsDevice) here.
      {"sim:hd", "simulated HD capture card with an HDMI input", &MakeSimHd},
      // sim:zal: wire the Zal adapter (sim_zal.cpp, on sim::ZalDevice) here.
      // sim:usb: wire the USB adapter (sim_usb.cpp, on sim::UsbDevice and sim::HidBus) here.
  };
  return registry;
}

const SimEntry* FindSim(const std::string& name) {
  for (const SimEntry& entry : SimRegistry()) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace zqpctl
