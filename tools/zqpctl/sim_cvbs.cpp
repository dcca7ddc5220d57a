// sim:cvbs: the simulated composite capture card (sim::CvbsDevice).
#include <cmath>

#include "errors.h"
#include "sim/cvbs_device.h"
#include "sim/state/device_state.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// Path() and OpenHandle() both use this one constant, so the path reported and the path opened
// cannot differ.
constexpr const char* kCvbsPath =
    "\\\\?\\pci#ven_5a51&dev_0104&subsys_01045a51&rev_03#4&2a61c0d&0&0008#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// Owns the simulated card. The filter reference and the steps from PrepareSignal point into this
// object, so it must outlive them. Input selection, automatic input and EDID are not overridden
// and so are refused by the base class.
class SimCvbs final : public SimDevice {
 public:
  SimCvbs() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kCvbsPath; }
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kCvbsPath); }

  // The card reports 25 or 29.97 frames per second, interlaced.
  std::function<void()> PrepareSignal(const ScriptedSignal& wanted) override {
    zqp::sim::CvbsSignal signal = zqp::sim::CvbsNoSignal();
    if (wanted.present) {
      // Rates are frames, not fields: "576i50" arrives as 25, "480i59.94" as 29.97 and "480i60" as
      // exactly 30, which is accepted as NTSC too.
      const bool pal = std::fabs(wanted.frameRate - 25) < 0.01;
      const bool ntsc = std::fabs(wanted.frameRate - 29.97) < 0.01 || wanted.frameRate == 30;
      // A progressive signal is refused even at a matching rate. The throw comes before a step
      // exists, so the device keeps its current signal.
      if (!wanted.interlaced || (!pal && !ntsc)) {
        throw ToolError(kExitUsage,
                        "the simulated CVBS device takes interlaced signals of 25 or 29.97 "
                        "frames per second (576i50, 480i60), not " +
                            wanted.text);
      }
      // Only the 25-frame case has a flag of its own; its absence stands for the other rate, so 30
      // and 29.97 give the same flags.
      signal.flags = zqp::sim::kCvbsFlagLocked | zqp::sim::kCvbsFlagColour |
                     (pal ? zqp::sim::kCvbsFlag25Fps : 0);
      signal.width = wanted.width;
      signal.height = wanted.height;
    }
    // The signal is captured by value, so the step can run later, but the device is reached
    // through this object.
    return [this, signal] { device_.SetSignal(signal); };
  }
  void LoadFlash(const std::vector<std::uint8_t>& image) override { LoadKsFlash(device_, image); }
  zqp::sim::SimFilter& Filter() override { return device_; }
  std::unique_ptr<zqp::sim::state::StateBinding> BindState() override {
    return zqp::sim::state::BindCvbs(device_);
  }

 protected:
  const char* FamilyName() const override { return "CVBS"; }

 private:
  zqp::sim::CvbsDevice device_;
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimCvbs() {
  return std::make_unique<SimCvbs>();
}

}  // namespace zqpctl
