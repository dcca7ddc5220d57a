// sim:usb: the simulated USB capture device (sim::UsbDevice) with its HID
// function on a simulated HID bus, which the library's USB family reaches
// through the device services the bus implements.
#include "errors.h"
#include "sim/hid_bus.h"
#include "sim/state/device_state.h"
#include "sim/usb_device.h"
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

  std::function<void()> PrepareSignal(const ScriptedSignal& wanted) override {
    zqp::sim::UsbSignal signal = zqp::sim::UsbNoSignal();
    if (wanted.present) {
      if (wanted.width > 0xFFFF || wanted.height > 0xFFFF) {
        throw ToolError(kExitUsage, "the simulated USB device reports sizes of 16 bits");
      }
      signal.state = 3;
      signal.width = static_cast<std::uint16_t>(wanted.width);
      signal.height = static_cast<std::uint16_t>(wanted.height);
      signal.interlaced = wanted.interlaced;
      signal.frameDuration = static_cast<std::uint32_t>(wanted.FrameDuration());
    }
    return [this, signal] { device_.SetSignal(signal); };
  }
  void LoadFlash(const std::vector<std::uint8_t>& image) override { LoadKsFlash(device_, image); }
  zqp::sim::SimFilter& Filter() override { return device_; }
  std::unique_ptr<zqp::sim::state::StateBinding> BindState() override {
    return zqp::sim::state::BindUsb(device_);
  }

 protected:
  const char* FamilyName() const override { return "USB"; }

 private:
  // The bus outlives the device's handle: OpenDevice closes the handle first.
  zqp::sim::HidBus bus_;
  zqp::sim::UsbDevice device_;
};

}  // namespace

std::unique_ptr<SimDevice> MakeSimUsb() {
  return std::make_unique<SimUsb>();
}

}  // namespace zqpctl
