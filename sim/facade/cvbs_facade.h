// The facade of the simulated composite card (sim::CvbsDevice).
//
// Signals: interlaced, 25 frames per second (PAL, 576i50) or 29.97 (NTSC,
// 480i60; 30 is taken as NTSC too), each within 0.01 frames per second, of
// any picture size; the card reports the rate as its 25 fps flag. Kept:
// clip margins, square-pixel mode, scale and deinterlace codes, the four
// colour controls.
#pragma once

#include "sim/cvbs_device.h"
#include "sim/facade/facade.h"

namespace zqp::sim::facade {

class CvbsFacade final : public Facade {
 public:
  explicit CvbsFacade(CvbsDevice& device) : Facade(device, "CVBS"), device_(device) {}

  bool NativelyInterlaced() const override { return true; }
  Picture Read() const override;
  std::unique_ptr<state::StateBinding> Bind() const override;

 protected:
  std::function<void()> PrepareSignal(const Signal& signal, std::string& why) const override;
  std::function<void()> PrepareNoSignal() const override;

 private:
  CvbsDevice& device_;
};

}  // namespace zqp::sim::facade
