// An uncompressed video format a capture pin offers: its media type
// (MEDIATYPE_Video, FORMAT_VideoInfo or FORMAT_VideoInfo2), its
// VIDEO_STREAM_CONFIG_CAPS, and whether a media type a caller proposes is
// this format. The frame's planes, strides and size are the pixel format's
// (vcard/pattern/frame_layout.h).
//
// A format is offered with a positive biHeight: RGB bottom-up, YUV top-down
// (as YUV always is). A caller may ask for RGB top-down with a negative
// biHeight, and for YUV with either sign. FORMAT_VideoInfo2 carries what
// FORMAT_VideoInfo cannot: an interlaced signal's flags (both fields in
// each sample, field 1 first: the top field at 576 lines, the bottom field
// at 480), the picture aspect ratio, and the colour space (matrix and
// nominal range in dwControlFlags).
#pragma once

#include <cstdint>

#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"
#include "vcard/pattern/frame_layout.h"

namespace zqp::dshow {

using Subtype = vcard::PixelFormat;

const GUID& SubtypeGuid(Subtype subtype);
DWORD Compression(Subtype subtype);  // biCompression: the FOURCC, BI_RGB for RGB

struct VideoFormat {
  Subtype subtype = Subtype::kYuy2;
  LONG width = 0;
  LONG height = 0;  // positive
  // RGB rows top first, as a negative biHeight asks (YUV rows always are).
  bool topDown = false;
  bool interlaced = false;  // the signal's: two fields a frame, field 1 first
  bool videoInfo2 = false;  // offered with FORMAT_VideoInfo2
  // The picture's aspect ratio (VIDEOINFOHEADER2); 0: width to height.
  DWORD aspectX = 0;
  DWORD aspectY = 0;
  // The nominal frame duration and the durations a caller may ask for
  // (100 ns units); a caller's 1e7 / rate, truncated or rounded, should fall
  // in the range.
  REFERENCE_TIME interval = 0;
  REFERENCE_TIME minInterval = 0;
  REFERENCE_TIME maxInterval = 0;

  // A valid frame layout, and an interval range holding the interval.
  bool Valid() const;
  vcard::FrameLayout Layout() const;
  DWORD FrameBytes() const;
  bool SameFrame(const VideoFormat& o) const { return Layout() == o.Layout(); }
};

// The format's media type, with AvgTimePerFrame = `interval` (0: the nominal one).
MediaType MakeMediaType(const VideoFormat& format, REFERENCE_TIME interval = 0);
VIDEO_STREAM_CONFIG_CAPS MakeCaps(const VideoFormat& format);
// Whether `type` asks for `format`: video, the subtype, the format type and
// a block of its size, the width and height (the height of either sign, see
// above), bit depth and compression, an image size of 0 or the frame's, an
// interval of 0 or within the range, empty or whole-frame rectangles, and
// for FORMAT_VideoInfo2 the interlace flags offered and an aspect ratio of
// 0:0 or the one offered. On success `interval` is the frame duration to
// deliver at and `asked` the format as the type asks for it (its
// orientation).
bool Accepts(const VideoFormat& format, const AM_MEDIA_TYPE& type,
             REFERENCE_TIME* interval = nullptr, VideoFormat* asked = nullptr);

}  // namespace zqp::dshow
