// The pixel formats a virtual card delivers and how a frame of each lies in
// memory: its planes, their strides and rows, the frame's size, and the
// colour space its values are in. The one place these are written: the
// media types (vcard/dshow/video_format.*) take their sizes from here and
// the renderer its addresses.
//
//   YUY2  4:2:2 packed, Y0 U Y1 V for each pair of pixels; stride 2 x width
//   UYVY  4:2:2 packed, U Y0 V Y1; stride 2 x width
//   NV12  4:2:0: the Y plane (stride width), then one plane of U V pairs
//         (stride width, height / 2 rows)
//   I420  4:2:0: the Y plane (stride width), then U, then V (each stride
//         width / 2, height / 2 rows)
//   RGB24 B G R per pixel, each row padded to a multiple of 4 bytes (a DIB)
//   RGB32 B G R X per pixel (X = 255)
//
// The 4:2:2 formats take an even width, the 4:2:0 ones an even width and
// height. YUV frames are stored top row first; RGB frames top row first, or
// last row first (bottomUp) as an RGB bitmap with a positive height is.
//
// Colour: YUV in studio range (Y 16 to 235, Cb and Cr 16 to 240) with the
// BT.601 matrix for frames below 720 lines and BT.709 from 720 lines on (the
// convention renderers apply to a type that says nothing); RGB in full range
// (0 to 255). Plain C++: no platform types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqp::vcard {

enum class PixelFormat { kYuy2, kUyvy, kNv12, kI420, kRgb24, kRgb32 };

inline constexpr PixelFormat kPixelFormats[] = {PixelFormat::kYuy2,  PixelFormat::kUyvy,
                                                PixelFormat::kNv12,  PixelFormat::kI420,
                                                PixelFormat::kRgb24, PixelFormat::kRgb32};

const char* PixelFormatName(PixelFormat format);  // "YUY2", "RGB24", ...
bool IsRgb(PixelFormat format);
// Bits per pixel, averaged over the frame's planes (12 for the 4:2:0 formats).
int BitsPerPixel(PixelFormat format);
// log2 of the chroma subsampling: 1 across for 4:2:2 and 4:2:0, 1 down for 4:2:0.
int ChromaShiftX(PixelFormat format);
int ChromaShiftY(PixelFormat format);

enum class ColourMatrix { kNone, kBt601, kBt709 };

struct ColourSpace {
  ColourMatrix matrix = ColourMatrix::kNone;  // kNone for RGB
  bool fullRange = true;                      // false: studio range
};

// The lines from which a YUV frame is BT.709.
inline constexpr int kBt709FromLines = 720;

// One plane of a frame.
struct Plane {
  std::size_t offset = 0;    // of its first row in memory, from the frame's first byte
  std::size_t stride = 0;    // bytes from one row to the next
  std::size_t rowBytes = 0;  // bytes of a row that carry pixels
  int rows = 0;
};

struct FrameLayout {
  static constexpr int kMaxSide = 8192;
  static constexpr int kMaxPlanes = 3;

  PixelFormat format = PixelFormat::kYuy2;
  int width = 0;
  int height = 0;
  // The last row first, as an RGB bitmap with a positive height is stored
  // (RGB formats only).
  bool bottomUp = false;

  // Sides from 1 to kMaxSide, even where the format subsamples chroma,
  // bottomUp only for RGB.
  bool Valid() const;
  std::size_t Stride() const;  // of the first plane; 0 when not valid
  std::size_t Size() const;    // bytes per frame; 0 when not valid
  int PlaneCount() const;      // 0 when not valid
  Plane PlaneAt(int index) const;
  // The memory row of picture row `y` (top 0) in the first plane.
  int MemoryRow(int y) const { return bottomUp ? height - 1 - y : y; }
  ColourSpace Colours() const;

  bool operator==(const FrameLayout& o) const {
    return format == o.format && width == o.width && height == o.height && bottomUp == o.bottomUp;
  }
  bool operator!=(const FrameLayout& o) const { return !(*this == o); }
};

}  // namespace zqp::vcard
