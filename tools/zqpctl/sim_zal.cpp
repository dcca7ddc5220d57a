// sim:zal: the simulated Zal capture card (sim::ZalDevice), found by its
// private interface.
#include "errors.h"
#include "sim/state/device_state.h"
#include "sim/zal_device.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// Wraps a simulated Zal card as the SimDevice behind the sim:zal name. The card is a member, so an
// opened property handle, the state binding and the closures from PrepareSignal all work on one
// object and must not outlive it. A wanted picture is first worked out as plain values and reaches
// the card only when the returned closure runs.
constexpr const char* kZalPath =
    "\\\\?\\pci#ven_5a51&dev_005a&subsys_005a5a51&rev_02#4&3b9d10e&0&0018#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// The input kind of each input type (type n: bit n of the supported mask).
constexpr ULONG kKindOfType[] = {1, 2, 8, 16, 32, 4};

class SimZal final : public SimDevice {
 public:
  SimZal() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kZalPath; }
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kZalPath); }

  std::function<void()> PrepareSignal(const ScriptedSignal& wanted) override {
    zqp::sim::ZalSignal signal = zqp::sim::ZalNoSignal();
    zqp::sim::ZalTiming timing = zqp::sim::ZalNoTiming();
    // With no picture wanted, both structures keep their no-signal values, so running the closure
    // clears an earlier signal and its timing.
    if (wanted.present) {
      const int lineTotal = LineTotal(wanted.width, wanted.height, wanted.frameRate);
      // Lines of the whole frame, blanking included: about 4 % more.
      const int linesTotal = wanted.height + (wanted.height * 4 + 99) / 100;
      signal.state = 3;
      signal.clipLeft = 0;
      signal.clipTop = 0;
      signal.clipWidth = wanted.width;
      signal.clipHeight = wanted.height;
      signal.samplingCount = lineTotal;
      signal.height = wanted.height;
      signal.interlaced = wanted.interlaced;
      signal.frameDuration = wanted.FrameDuration();
      // The added lines are rounded up: 1080 gives 1080 + 44 = 1124, and 720 gives 720 + 29 = 749.
      signal.value46 = linesTotal;
      timing.valid = true;
      timing.frameDuration = static_cast<std::uint32_t>(wanted.FrameDuration());
      timing.linesPerFrame = static_cast<std::uint16_t>(linesTotal);
      timing.lowerBoundA = static_cast<std::uint16_t>(wanted.width);
      // The blanking part of a line: a total of 2200 samples with 1920 visible leaves 280.
      timing.lowerBoundB = static_cast<std::uint16_t>(lineTotal - wanted.width);
      timing.samplingCount = static_cast<std::uint16_t>(lineTotal);
    }
    // Captures copies, so the caller may run it later. Timing goes in first, so the card already
    // holds the matching timing when SetSignal runs.
    return [this, signal, timing] {
      device_.SetTiming(timing);
      device_.SetSignal(signal);
    };
  }

  void SetInputType(int type) override {
    // The range test must come before the table is indexed. A type in range can still fail, when
    // no source has its kind.
    if (type >= 0 && type < static_cast<int>(sizeof(kKindOfType) / sizeof(kKindOfType[0]))) {
      for (ULONG code : device_.InputSources()) {
        // A source code carries its kind above the low eight bits: type 3 has kind 16 and so
        // matches 0x1000 to 0x10FF. The first match wins.
        if ((code >> 8) == kKindOfType[type]) {
          device_.SetInputSource(code);
          return;
        }
      }
    }
    throw ToolError(kExitUsage,
                    "the simulated Zal device has no input of type " + std::to_string(type));
  }
  void SetAutoInput(bool on) override { device_.SetAutoInputDetection(on ? 1 : 0); }
  void SetEdid(const std::vector<std::uint8_t>& edid) override { device_.SetEdid(edid); }
  void LoadFlash(const std::vector<std::uint8_t>& image) override { LoadKsFlash(device_, image); }
  zqp::sim::SimFilter& Filter() override { return device_; }
  std::unique_ptr<zqp::sim::state::StateBinding> BindState() override {
    return zqp::sim::state::BindZal(device_);
  }

 protected:
  const char* FamilyName() const override { return "Zal"; }

 private:
  zqp::sim::ZalDevice device_;
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimZal() {
  return std::make_unique<SimZal>();
}

}  // namespace zqpctl
