// The facade of the simulated HD card (sim::HdDevice).
//
// Signals: any picture and rate; the card reports the whole frames per
// second beside the exact duration, and the samples of a whole line
// (timing.h) as its default sampling count. Kept: the input (one of those
// the card offers, by its caps) and automatic input detection, the clip
// record with its sampling count, sampling phase, scale, deinterlace, flip,
// RGB components, EDID, HDCP content, the five colour controls.
#pragma once

#include "sim/facade/facade.h"
#include "sim/hd_device.h"

namespace zqp::sim::facade {

class HdFacade final : public Facade {
 public:
  explicit HdFacade(HdDevice& device) : Facade(device, "HD"), device_(device) {}

  Picture Read() const override;
  std::string SetInputType(int type) const override;
  std::string SetAutoInput(bool on) const override;
  std::string SetEdid(const Bytes& edid) const override;
  std::unique_ptr<state::StateBinding> Bind() const override;

 protected:
  std::function<void()> PrepareSignal(const Signal& signal, std::string& why) const override;
  std::function<void()> PrepareNoSignal() const override;

 private:
  HdDevice& device_;
};

}  // namespace zqp::sim::facade
