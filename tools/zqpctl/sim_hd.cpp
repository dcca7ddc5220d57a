// sim:hd: the simulated HD capture card (sim::HdDevice).
#include <cmath>

#include "errors.h"
#include "sim/hd_device.h"
#include "sim/state/device_state.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// Shared by Path() and OpenHandle(), so that both name the same device.
constexpr const char* kHdPath =
    "\\\\?\\pci#ven_5a51&dev_0200&subsys_02005a51&rev_01#4&1f0e6b2&0&0010#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// Owns the simulated card and passes the settings on to it. The steps, the filter reference and
// the state binding all depend on device_, so this object must outlive them.
class SimHd final : public SimDevice {
 public:
  SimHd() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kHdPath; }
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kHdPath); }

  std::function<void()> PrepareSignal(const ScriptedSignal& wanted) override {
    // Starts from the device's own idea of no signal; an absent signal is passed on unchanged.
    // Unlike the CVBS adapter, this one refuses no format.
    zqp::sim::HdSignal signal = zqp::sim::HdNoSignal();
    if (wanted.present) {
      signal.present = true;
      signal.width = wanted.width;
      signal.height = wanted.height;
      // The card reports whole frames per second beside the exact duration.
      signal.frameRate = static_cast<std::int32_t>(std::lround(wanted.frameRate));
      signal.interlaced = wanted.interlaced;
      // The duration keeps the precision that the rounded rate loses: 29.97 is reported as 30
      // frames per second, but with a duration of 333667 instead of the 333333 of a true 30.
      signal.frameDuration = wanted.FrameDuration();
      signal.lineTotal = LineTotal(wanted.width, wanted.height, wanted.frameRate);
    }
    // Captures a copy of the signal, so the caller's ScriptedSignal may be gone when the step
    // runs.
    return [this, signal] { device_.SetSignal(signal); };
  }
  void SetInputType(int type) override { device_.SetInputType(type); }
  // The device takes a number here, so the switch is mapped to 1 or 0.
  void SetAutoInput(bool on) override { device_.SetAutoDetect(on ? 1 : 0); }
  void SetEdid(const std::vector<std::uint8_t>& edid) override { device_.SetEdid(edid); }
  void LoadFlash(const std::vector<std::uint8_t>& image) override { LoadKsFlash(device_, image); }
  zqp::sim::SimFilter& Filter() override { return device_; }
  std::unique_ptr<zqp::sim::state::StateBinding> BindState() override {
    return zqp::sim::state::BindHd(device_);
  }

 protected:
  const char* FamilyName() const override { return "HD"; }

 private:
  zqp::sim::HdDevice device_;
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimHd() {
  return std::make_unique<SimHd>();
}

}  // namespace zqpctl
