/*
 * Works out where each plane of a frame lies and how many bytes the frame takes. Valid gates the
 * geometry: for a layout it refuses, PlaneCount returns 0, PlaneAt an empty Plane, and Stride and
 * Size 0. Planes follow each other without gaps, so the end of the last one is the frame's size.
 */
#include "vcard/pattern/frame_layout.h"

namespace zqp::vcard {

const char* PixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::kYuy2:
      return "YUY2";
    case PixelFormat::kUyvy:
      return "UYVY";
    case PixelFormat::kNv12:
      return "NV12";
    case PixelFormat::kI420:
      return "I420";
    case PixelFormat::kRgb24:
      return "RGB24";
    case PixelFormat::kRgb32:
      return "RGB32";
  }
  return "?";
}

bool IsRgb(PixelFormat format) {
  return format == PixelFormat::kRgb24 || format == PixelFormat::kRgb32;
}

int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kYuy2:
    case PixelFormat::kUyvy:
      return 16;
    case PixelFormat::kNv12:
    case PixelFormat::kI420:
      // Four pixels share four Y bytes, one Cb and one Cr: 48 bits over 4 pixels.
      return 12;
    case PixelFormat::kRgb24:
      return 24;
    case PixelFormat::kRgb32:
      return 32;
  }
  return 0;
}

int ChromaShiftX(PixelFormat format) {
  return IsRgb(format) ? 0 : 1;
}

int ChromaShiftY(PixelFormat format) {
  return format == PixelFormat::kNv12 || format == PixelFormat::kI420 ? 1 : 0;
}

bool FrameLayout::Valid() const {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  // A shift of 1 demands an even side, so the halvings in PlaneAt lose nothing; a shift of 0
  // divides by 1 and passes any side.
  if (width % (1 << ChromaShiftX(format)) != 0) return false;
  if (height % (1 << ChromaShiftY(format)) != 0) return false;
  return !bottomUp || IsRgb(format);
}

int FrameLayout::PlaneCount() const {
  if (!Valid()) return 0;
  switch (format) {
    case PixelFormat::kNv12:
      return 2;
    case PixelFormat::kI420:
      return 3;
    default:
      return 1;
  }
}

Plane FrameLayout::PlaneAt(int index) const {
  Plane p;
  if (index < 0 || index >= PlaneCount()) return p;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  switch (format) {
    case PixelFormat::kYuy2:
    case PixelFormat::kUyvy:
      p.rowBytes = p.stride = 2 * w;
      p.rows = height;
      break;
    case PixelFormat::kRgb24:
      p.rowBytes = 3 * w;
      // Rounds up to a multiple of 4: 5 pixels take 15 bytes, and 18 with its two low bits cleared
      // is 16.
      p.stride = (3 * w + 3) & ~static_cast<std::size_t>(3);
      p.rows = height;
      break;
    case PixelFormat::kRgb32:
      p.rowBytes = p.stride = 4 * w;
      p.rows = height;
      break;
    case PixelFormat::kNv12:
      p.rowBytes = p.stride = w;  // Y, then U V pairs: as many bytes a row
      p.rows = index == 0 ? height : height / 2;
      p.offset = index == 0 ? 0 : w * h;
      break;
    case PixelFormat::kI420:
      p.rowBytes = p.stride = index == 0 ? w : w / 2;
      p.rows = index == 0 ? height : height / 2;
      // V starts after Y and U: at 1920 x 1080 that is 2073600 + 960 x 540 = 2592000.
      p.offset = index == 0 ? 0 : w * h + (index == 2 ? (w / 2) * (h / 2) : 0);
      break;
  }
  return p;
}

std::size_t FrameLayout::Stride() const {
  return PlaneAt(0).stride;
}

std::size_t FrameLayout::Size() const {
  const int n = PlaneCount();
  if (n == 0) return 0;
  const Plane last = PlaneAt(n - 1);
  // The last row counts with its full stride, so RGB24 padding is included there too.
  return last.offset + last.stride * static_cast<std::size_t>(last.rows);
}

ColourSpace FrameLayout::Colours() const {
  // Only format and height decide, without asking Valid: 576 lines of YUV give BT.601, 720 give
  // BT.709.
  if (IsRgb(format)) return ColourSpace{ColourMatrix::kNone, true};
  return ColourSpace{height >= kBt709FromLines ? ColourMatrix::kBt709 : ColourMatrix::kBt601,
                     false};
}

}  // namespace zqp::vcard
