// The facade of the simulated Zal card (sim::ZalDevice), whose settings the
// library reaches through the card's own interface.
//
// Signals: any picture and rate whose whole line and frame (timing.h) fit
// the card's 16-bit timing fields. The card reports the active picture as
// the default clip, the whole line as its sampling count (and as the sum of
// its timing detail, active samples and the blanking's parts), the active and
// blanking samples as the count's lower bounds, and the lines of the frame.
// Kept: the input source (one the card lists) and automatic input detection,
// the processing settings record (clip, scale, deinterlace), phase and
// automatic phase, sampling count, EDID, HDCP content, the five colour
// controls.
#pragma once

#include "sim/facade/facade.h"
#include "sim/zal_device.h"

namespace zqp::sim::facade {

class ZalFacade final : public Facade {
 public:
  explicit ZalFacade(ZalDevice& device) : Facade(device, "Zal"), device_(device) {}

  Picture Read() const override;
  // The library's input types 0 to 5 are the card's input kinds 1, 2, 8, 16,
  // 32 and 4; the first source of the type's kind is selected.
  std::string SetInputType(int type) const override;
  std::string SetAutoInput(bool on) const override;
  std::string SetEdid(const Bytes& edid) const override;
  std::unique_ptr<state::StateBinding> Bind() const override;

 protected:
  std::function<void()> PrepareSignal(const Signal& signal, std::string& why) const override;
  std::function<void()> PrepareNoSignal() const override;

 private:
  ZalDevice& device_;
};

}  // namespace zqp::sim::facade
