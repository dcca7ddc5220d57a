// The facade of the simulated USB capture device (sim::UsbDevice), whose
// signal the library reads from its HID function's reports.
//
// Signals: any picture and rate whose sizes fit the reports' 16 bits. Kept:
// nothing a library call changes (the store keeps its flash).
#pragma once

#include "sim/facade/facade.h"
#include "sim/usb_device.h"

namespace zqp::sim::facade {

class UsbFacade final : public Facade {
 public:
  explicit UsbFacade(UsbDevice& device) : Facade(device, "USB"), device_(device) {}

  Picture Read() const override;
  std::unique_ptr<state::StateBinding> Bind() const override;

 protected:
  std::function<void()> PrepareSignal(const Signal& signal, std::string& why) const override;
  std::function<void()> PrepareNoSignal() const override;

 private:
  UsbDevice& device_;
};

}  // namespace zqp::sim::facade
