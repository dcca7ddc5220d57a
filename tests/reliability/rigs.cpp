/*
 * Builds a simulated device of each family behind the Rig interface. Each call of a family's make
 * gives a new rig with a device of its own, so what one test case does to a device does not reach
 * the next. The Zal and USB rigs add a check of what the family holds besides interface
 * references.
 */
#include "rigs.h"

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/hid_bus.h"
#include "sim/usb_device.h"
#include "sim/zal_device.h"

namespace zqp::test {
namespace {

template <class Device>
class DeviceRig : public Rig {
 public:
  sim::SimFilter& Filter() override { return device_; }
  Device& device() { return device_; }

 protected:
  Device device_;
};

std::unique_ptr<Rig> MakeHd() {
  auto rig = std::make_unique<DeviceRig<sim::HdDevice>>();
  rig->device().SetInputType(1);
  return rig;
}

class ZalRig : public DeviceRig<sim::ZalDevice> {
 public:
  ZalRig() { device_.SetInputSource(0x200); }  // input type 1
  void ExpectNothingHeld() const override {
    EXPECT_TRUE(device_.Registrations().empty()) << "a notification registration is left";
  }
};

class UsbRig : public DeviceRig<sim::UsbDevice> {
 public:
  // bus_ is constructed before this body runs, and it is the same bus that Services() gives to the
  // library, so the library finds the device there.
  UsbRig() { device_.AttachTo(bus_); }
  const char* Path() const override { return device_.Path().c_str(); }
  IDeviceServices& Services() override { return bus_; }
  sim::HidBus* Bus() override { return &bus_; }
  void ExpectNothingHeld() const override {
    EXPECT_EQ(0u, bus_.OpenFileCount()) << "an HID handle is left open";
    EXPECT_EQ(0u, bus_.OpenSetCount()) << "a device information set is left";
    EXPECT_EQ(0u, bus_.BadReleases());
  }

 private:
  sim::HidBus bus_;
};

}  // namespace

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"Cvbs", DEVICE_TYPE_CVBS, [] { return std::make_unique<DeviceRig<sim::CvbsDevice>>(); }},
      {"Hd", DEVICE_TYPE_HD, MakeHd},
      {"Zal", DEVICE_TYPE_ZAL, [] { return std::make_unique<ZalRig>(); }},
      {"Usb", DEVICE_TYPE_HID, [] { return std::make_unique<UsbRig>(); }},
  };
  return families;
}

}  // namespace zqp::test
