// The formats a virtual card offers for its signal, in the order it offers
// them.
//
// The order matters: a client graph that lets the capture graph builder put
// a tee after the pin (and Wine's builder always does) gets the first type
// the pin offers unless the client chose one with IAMStreamConfig::SetFormat
// before. So the first is YUY2, which every renderer and converter takes;
// a client that wants another format (RGB24 for a snapshot program, NV12 for
// an encoder) finds it in the stream capabilities and sets it.
#pragma once

#include <vector>

#include "vcard/dshow/video_format.h"
#include "vcard/pattern/frame_layout.h"
#include "vcard/server/cards.h"

namespace zqp::vcard {

// The pixel formats in the order a card offers them at each size.
inline constexpr PixelFormat kCardPixelFormats[] = {PixelFormat::kYuy2,  PixelFormat::kUyvy,
                                                    PixelFormat::kNv12,  PixelFormat::kI420,
                                                    PixelFormat::kRgb24, PixelFormat::kRgb32};

// At the scaler's size first when the scale setting asks for one (a half or
// a quarter of each side, the width made even), then at the signal's size;
// at each size every pixel format with VIDEOINFOHEADER, then, for an
// interlaced signal, every one again with VIDEOINFOHEADER2 and its
// interlace flags (the composite card's picture 4:3, the others' square
// pixels). A 4:2:0 format only at an even height. Each at the signal's
// frame duration, with a range of one either side, so that a client's
// 1e7 / rate, truncated or rounded, is taken.
std::vector<dshow::VideoFormat> CardFormats(CardKind kind, const CardSignal& signal,
                                            int scaleDivisor);

}  // namespace zqp::vcard
