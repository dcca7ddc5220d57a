// A simulated HD capture card with an HDMI input.
#pragma once

#include <cstdint>

#include "sim/ks_device.h"

namespace zqp::sim {

// The input signal as the card sees it.
struct HdSignal {
  bool present = true;
  std::int32_t width = 1920;  // active samples per line
  std::int32_t height = 1080;
  std::int32_t frameRate = 60;
  bool interlaced = false;
  std::int32_t frameDuration = 166667;  // 100 ns units

  bool operator==(const HdSignal& o) const {
    return present == o.present && width == o.width && height == o.height &&
           frameRate == o.frameRate && interlaced == o.interlaced &&
           frameDuration == o.frameDuration;
  }
  bool operator!=(const HdSignal& o) const { return !(*this == o); }
};

// Common signal formats.
HdSignal Hd1080p60();
HdSignal Hd720p50();
HdSignal Hd1080i30();
HdSignal HdNoSignal();

class HdDevice : public KsDevice {
 public:
  HdDevice();

  // Changes the signal. The signal identifier changes whenever the signal
  // does, and the clip settings follow the new format.
  void SetSignal(const HdSignal& signal);
  HdSignal Signal() const;
  std::int32_t SignalId() const;
  // Sets the identifier without changing the signal (for change detection).
  void SetSignalId(std::int32_t id);

  // Inputs: bit n of the mask for input type n.
  void SetInputCaps(std::uint32_t mask);
  void SetInputType(std::int32_t type);
  std::int32_t InputType() const;
  void SetAutoDetect(std::int32_t value);
  std::int32_t AutoDetect() const;

 private:
  void WriteStatus();
  void ResetClipSettings();

  HdSignal signal_;
  std::int32_t signalId_ = 1;
};

}  // namespace zqp::sim
