// What a virtual card's frame shows of its simulated device: the device's
// picture state as its facade reads it (sim/facade/), in the pattern's terms,
// and the frame sizes the card offers for it. One rule for the cards
// (vcard/server) and for zqpctl's snapshot of the same device, so that a
// snapshot on the host shows what a card of the same settings delivers.
#pragma once

#include <vector>

#include "sim/facade/facade.h"
#include "vcard/pattern/pattern.h"

namespace zqp::vcard {

// The signal whose size a card shows before it has had one: its family's
// usual one, 576i50 on the composite card ("CVBS"), 1080p60 on the others.
sim::facade::Signal UsualSignal(const char* family);

// The pattern's picture of a device in `state`: the signal's size (without a
// signal the "no signal" picture, at the size the state's signal still
// gives), the clip window, the flips and the colour controls, labelled with
// the family in capitals, the size and the rate ("HD 1920X1080 60.00"); the
// pattern the card draws and the solid pattern's colour.
Picture PictureOf(const sim::facade::Picture& state, const char* family,
                  PatternKind pattern = PatternKind::kBars, Rgb8 solid = Rgb8{128, 128, 128});

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
};

// The sizes a card offers for `signal`, first choice first: the size the
// scale setting asks for (a divisor of each side) where it asks for one,
// the width made even, when that leaves a picture; then the signal's.
std::vector<FrameSize> FrameSizes(const sim::facade::Signal& signal, int scaleDivisor);

}  // namespace zqp::vcard
