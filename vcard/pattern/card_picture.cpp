/*
 * Turns a simulated device's signal and picture state into the pattern's terms and lists the frame
 * sizes on offer. The functions keep no state, and `family` must be a non-null string.
 */
#include "vcard/pattern/card_picture.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace zqp::vcard {

sim::facade::Signal UsualSignal(const char* family) {
  // The comparison is case-sensitive: "cvbs" would get the 1080-line signal.
  if (std::strcmp(family, "CVBS") == 0) return sim::facade::Signal{true, 720, 576, 400000, true};
  return sim::facade::Signal{true, 1920, 1080, 166667, false};
}

Picture PictureOf(const sim::facade::Picture& state, const char* family, PatternKind pattern,
                  Rgb8 solid) {
  const sim::facade::Signal& s = state.signal;
  Picture p;
  p.signal = s.present;
  p.pattern = pattern;
  p.solid = solid;
  p.sourceWidth = s.width;
  p.sourceHeight = s.height;
  p.clip = Window{state.clip.left, state.clip.top, state.clip.width, state.clip.height};
  p.mirror = state.mirror;
  p.upsideDown = state.upsideDown;
  p.brightness = state.brightness;
  p.contrast = state.contrast;
  p.saturation = state.saturation;
  p.hue = state.hue;
  std::string name(family);
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char label[64];
  const double rate = s.frameDuration > 0 ? 1e7 / static_cast<double>(s.frameDuration) : 0;
  // A duration of 166667 prints as 60.00 and one of 0 as 0.00; a longer text is cut to 63
  // characters.
  std::snprintf(label, sizeof(label), "%s %dX%d %.2f", name.c_str(), s.width, s.height, rate);
  p.label = label;
  return p;
}

std::vector<FrameSize> FrameSizes(const sim::facade::Signal& signal, int scaleDivisor) {
  const int w = signal.width;
  const int h = signal.height;
  std::vector<FrameSize> sizes;
  if (scaleDivisor > 1) {
    // Clearing the lowest bit rounds the width down: 720 x 576 divided by 16 is 45 x 36, offered
    // as 44 x 36. A divisor of 500 leaves width 0, so only the signal's size is listed.
    const FrameSize scaled{(w / scaleDivisor) & ~1, h / scaleDivisor};
    if (scaled.width >= 2 && scaled.height >= 1) sizes.push_back(scaled);
  }
  sizes.push_back(FrameSize{w, h});
  return sizes;
}

}  // namespace zqp::vcard
