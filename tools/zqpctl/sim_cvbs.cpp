// sim:cvbs: the simulated composite capture card (sim::CvbsDevice).
#include "sim/facade/cvbs_facade.h"
#include "sim_devices.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr const char* kCvbsPath =
    "\\\\?\\pci#ven_5a51&dev_0104&subsys_01045a51&rev_03#4&2a61c0d&0&0008#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// Owns one simulated device for its whole life; each handle OpenHandle gives is opened on that
// same device, under the path that Path reports.
class SimCvbs final : public SimDevice {
 public:
  SimCvbs() { device_.SetJournalEnabled(false); }

  std::string Path() const override { return kCvbsPath; }
  void* OpenHandle() override { return ZQP_OpenPropertyHandle(device_.Unknown(), kCvbsPath); }

 protected:
  const zqp::sim::facade::Facade& DeviceFacade() const override { return facade_; }

 private:
  zqp::sim::CvbsDevice device_;
  // Must stay declared after device_: members are built in this order, and the facade is
  // constructed from the device.
  zqp::sim::facade::CvbsFacade facade_{device_};
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimCvbs() {
  return std::make_unique<SimCvbs>();
}

}  // namespace zqpctl
