#include "rigs.h"

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"

namespace zqp::test {
namespace {

template <class Device>
class DeviceRig : public Rig {
 public:
  sim::SimFilter& Filter() override { return device_; }
  Device& device() { return device_; }

 private:
  Device device_;
};

std::unique_ptr<Rig> MakeHd() {
  auto rig = std::make_unique<DeviceRig<sim::HdDevice>>();
  rig->device().SetInputType(1);
  return rig;
}

}  // namespace

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"Cvbs", DEVICE_TYPE_CVBS, [] { return std::make_unique<DeviceRig<sim::CvbsDevice>>(); }},
      {"Hd", DEVICE_TYPE_HD, MakeHd},
  };
  return families;
}

}  // namespace zqp::test
