/*
 * Builds the list of formats by crossing the offered sizes with header kinds and pixel formats,
 * where the nesting of the loops sets the order.
 */
#include "vcard/server/card_formats.h"

#include "vcard/pattern/card_picture.h"

namespace zqp::vcard {
namespace {

void AddSize(std::vector<dshow::VideoFormat>& formats, CardKind kind, const CardSignal& signal,
             int width, int height) {
  for (bool videoInfo2 : {false, true}) {
    // A progressive signal stops after the first pass, with at most six formats per size; an
    // interlaced one gets up to twelve.
    if (videoInfo2 && !signal.interlaced) break;
    for (PixelFormat p : kCardPixelFormats) {
      dshow::VideoFormat f;
      f.subtype = p;
      f.width = width;
      f.height = height;
      f.interlaced = signal.interlaced;
      f.videoInfo2 = videoInfo2;
      if (kind == CardKind::kCvbs) {
        f.aspectX = 4;
        f.aspectY = 3;
      }
      f.interval = signal.frameDuration;
      // A duration of 400000 accepts 399999 to 400001.
      f.minInterval = signal.frameDuration - 1;
      f.maxInterval = signal.frameDuration + 1;
      if (f.Valid()) formats.push_back(f);
    }
  }
}

}  // namespace

std::vector<dshow::VideoFormat> CardFormats(CardKind kind, const CardSignal& signal,
                                            int scaleDivisor) {
  std::vector<dshow::VideoFormat> formats;
  for (const FrameSize& size : FrameSizes(signal, scaleDivisor))
    AddSize(formats, kind, signal, size.width, size.height);
  return formats;
}

}  // namespace zqp::vcard
