/*
 * Holds what the simulated device adapters share: the base class's refusals, the registry and a
 * few helpers. A setting that an adapter does not override ends in Lacks, which throws with the
 * family's name. Lookups by name go through FindSim, and SimNamed turns a miss into an error. The
 * registry is one static list, so the entries handed out stay valid.
 */
#include "sim_devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "errors.h"
#include "sim/ks_device.h"

namespace zqpctl {

std::int32_t ScriptedSignal::FrameDuration() const {
  // Gives 0 for an absent signal or a rate that is not positive, which also avoids the division.
  // 25 frames per second give 400000, 29.97 give 333667.
  if (!present || !(frameRate > 0)) return 0;
  return static_cast<std::int32_t>(std::lround(1e7 / frameRate));
}

std::function<void()> SimDevice::PrepareSignal(const ScriptedSignal&) {
  Lacks("signal that can be set");
}
void SimDevice::SetInputType(int) {
  Lacks("input selection");
}
void SimDevice::SetAutoInput(bool) {
  Lacks("automatic input detection");
}
void SimDevice::SetEdid(const std::vector<std::uint8_t>&) {
  Lacks("EDID");
}
void SimDevice::LoadFlash(const std::vector<std::uint8_t>&) {
  Lacks("flash that can be loaded");
}

void SimDevice::Lacks(const char* what) const {
  throw ToolError(kExitUsage,
                  std::string("the simulated ") + FamilyName() + " device has no " + what);
}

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

void LoadKsFlash(zqp::sim::KsDevice& device, const std::vector<std::uint8_t>& image) {
  zqp::sim::SimFlash& flash = device.Flash();
  // Checked before erasing, so that an image that is too large leaves the old content in place.
  if (image.size() > flash.Size()) {
    throw ToolError(kExitUsage, "the flash image holds " + std::to_string(image.size()) +
                                    " bytes; the simulated flash has " +
                                    std::to_string(flash.Size()));
  }
  flash.EraseAll();
  flash.Load(0, image);
}

// Frame rates within 0.5 of 25 or 50 use the longer 50 Hz lines: 1920x1080 at 25 gives 2640, at
// 59.94 it gives 2200. Other sizes are estimated from the width alone, 2560 giving 2944.
int LineTotal(int width, int height, double frameRate) {
  const bool fifty = std::fabs(frameRate - 25) < 0.5 || std::fabs(frameRate - 50) < 0.5;
  if (width == 1920 && height == 1080) return fifty ? 2640 : 2200;
  if (width == 1280 && height == 720) return fifty ? 1980 : 1650;
  if (width == 720 && height == 576) return 864;
  if (width == 720 && height == 480) return 858;
  if (width == 3840 && height == 2160) return fifty ? 5280 : 4400;
  // About 15 % blanking, rounded to an even count.
  return static_cast<int>(std::lround(width * 1.15 / 2)) * 2;
}

const SimEntry* FindSim(const std::string& name) {
  for (const SimEntry& entry : SimRegistry()) {
    const std::string known = entry.name;
    // The lengths must match first, since std::equal reads as many characters from name as known
    // has.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          // tolower is undefined for negative values, which a plain char may hold.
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
