// sim:zal: the simulated Zal capture card (sim::ZalDevice), found by its
// private interface.
#include "sim/facade/zal_facade.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// The adjacent literals join into one string and each doubled backslash stands for one, so the
// path begins \\?\pci#ven_5a51.
constexpr const char* kZalPath =
    "\\\\?\\pci#ven_5a51&dev_005a&subsys_005a5a51&rev_02#4&3b9d10e&0&0018#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

class SimZal final : public SimDevice {
 public:
  SimZal() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kZalPath; }
  // The handle is opened on device_, which lives inside this object, so it has to be closed before
  // the SimZal is destroyed.
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kZalPath); }

 protected:
  const zqp::sim::facade::Facade& DeviceFacade() const override { return facade_; }

 private:
  zqp::sim::ZalDevice device_;
  zqp::sim::facade::ZalFacade facade_{device_};
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimZal() {
  return std::make_unique<SimZal>();
}

}  // namespace zqpctl
