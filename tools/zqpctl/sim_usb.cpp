// sim:usb: the simulated USB capture device (sim::UsbDevice) with its HID
// function on a simulated HID bus, which the library's USB family reaches
// through the device services the bus implements.
#include "sim/facade/usb_facade.h"
#include "sim/hid_bus.h"
#include "sim_devices.h"
#include "tooling/open_with_services.h"

namespace zqpctl {
namespace {

class SimUsb final : public SimDevice {
 public:
  SimUsb() {
    device_.SetJournalEnabled(false);
    device_.AttachTo(bus_);
  }

  std::string Path() const override { return device_.Path(); }
  void* OpenHandle() override {
    return zqp::OpenPropertyHandleWith(device_.Unknown(), device_.Path().c_str(), bus_);
  }

 protected:
  const zqp::sim::facade::Facade& DeviceFacade() const override { return facade_; }

 private:
  // The bus outlives the device's handle: OpenDevice closes the handle first.
  zqp::sim::HidBus bus_;
  zqp::sim::UsbDevice device_;
  zqp::sim::facade::UsbFacade facade_{device_};
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimUsb() {
  return std::make_unique<SimUsb>();
}

}  // namespace zqpctl
