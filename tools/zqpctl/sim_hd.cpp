// sim:hd: the simulated HD capture card (sim::HdDevice).
#include "sim/facade/hd_facade.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// Path() reports the same string that OpenHandle() passes to the library, so the name shown and
// the name opened cannot drift apart.
constexpr const char* kHdPath =
    "\\\\?\\pci#ven_5a51&dev_0200&subsys_02005a51&rev_01#4&1f0e6b2&0&0010#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

class SimHd final : public SimDevice {
 public:
  SimHd() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kHdPath; }
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kHdPath); }

 protected:
  const zqp::sim::facade::Facade& DeviceFacade() const override { return facade_; }

 private:
  zqp::sim::HdDevice device_;
  // Holds on to device_, so it must stay declared after it: members are built in declaration order
  // and destroyed in reverse.
  zqp::sim::facade::HdFacade facade_{device_};
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimHd() {
  return std::make_unique<SimHd>();
}

}  // namespace zqpctl
