// What a simulated device's picture shows, read from the device: the signal's
// size (or that there is none), the clip window, the scale, the flips and the
// colour controls, as the virtual cards read the same devices, and the size
// of the frame the card delivers first (the scaled size where the scale asks
// for one).
#pragma once

#include <string>

#include "vcard/pattern/pattern.h"

namespace zqpctl {
class SimDevice;
}

namespace zqpctl::snapshot {

struct SimPicture {
  zqp::vcard::Picture picture;
  int width = 0;  // the frame
  int height = 0;
  double frameDuration = 0;  // 100 ns units, for the moving box
};

// False, with the reason, for a device that shows no picture (the USB one).
bool ReadSimPicture(SimDevice& device, SimPicture& picture, std::string& why);

}  // namespace zqpctl::snapshot
