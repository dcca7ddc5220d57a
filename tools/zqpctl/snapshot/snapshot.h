// A still picture of what a device delivers, as `zqpctl snapshot` writes it
// and the panel's preview shows it: a simulated device's picture drawn by the
// virtual cards' pattern from the device's state by the cards' own rule
// (vcard/pattern/card_picture.h), a system device's frame taken from its
// capture filter through a DirectShow graph (Windows; capture.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqpctl {
class OpenDevice;
}

namespace zqpctl::snapshot {

// Rows top to bottom, three bytes (red, green, blue) a pixel.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture `device` delivers now. False, with the reason, when it has
// none to give.
bool TakeFrame(const OpenDevice& device, Frame& frame, std::string& why);
// The frame as a PNG file's bytes.
bool EncodePng(const Frame& frame, std::string& png, std::string& why);
// Both.
bool TakePng(const OpenDevice& device, std::string& png, std::string& why);

}  // namespace zqpctl::snapshot
