// An uncompressed video format a capture pin offers: its media type
// (MEDIATYPE_Video, FORMAT_VideoInfo), its VIDEO_STREAM_CONFIG_CAPS, and
// whether a media type a caller proposes is this format.
#pragma once

#include <cstdint>

#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"

namespace zqp::dshow {

enum class Subtype { kYuy2, kRgb32 };

struct VideoFormat {
  Subtype subtype = Subtype::kYuy2;
  LONG width = 0;
  LONG height = 0;  // positive: YUY2 top-down, RGB32 bottom-up
  // The nominal frame duration and the durations a caller may ask for
  // (100 ns units); a caller's 1e7 / rate, truncated or rounded, should fall
  // in the range.
  REFERENCE_TIME interval = 0;
  REFERENCE_TIME minInterval = 0;
  REFERENCE_TIME maxInterval = 0;

  // Sides positive (and the width even for YUY2), frame size within 2 GB.
  bool Valid() const;
  DWORD FrameBytes() const;
  bool SameFrame(const VideoFormat& o) const {
    return subtype == o.subtype && width == o.width && height == o.height;
  }
};

// The format's media type, with AvgTimePerFrame = `interval` (0: the nominal one).
MediaType MakeMediaType(const VideoFormat& format, REFERENCE_TIME interval = 0);
VIDEO_STREAM_CONFIG_CAPS MakeCaps(const VideoFormat& format);
// Whether `type` asks for `format`: video, the subtype, FORMAT_VideoInfo, the
// size and bit depth, an image size of 0 or the frame's, an interval of 0 or
// within the range, empty or whole-frame rectangles. On success `interval`
// is the frame duration to deliver at.
bool Accepts(const VideoFormat& format, const AM_MEDIA_TYPE& type,
             REFERENCE_TIME* interval = nullptr);

}  // namespace zqp::dshow
