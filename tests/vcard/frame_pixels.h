// Pixels of a frame read back from its bytes by each pixel format's own
// definition (written out here again, not taken from the code under test),
// and turned back into full-range RGB: YUV in studio range, BT.601 below 720
// lines and BT.709 from 720 lines on. For the host and the Windows tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vcard/pattern/frame_layout.h"

namespace zqp::vcard::test {

struct Rgb {
  int r, g, b;
};
struct Yuv {
  int y, u, v;
};

// The bytes of a frame: RGB24 rows padded to 4 bytes, 4:2:0 chroma at half
// the width and height.
inline std::size_t FrameBytes(PixelFormat f, int w, int h) {
  const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
  switch (f) {
    case PixelFormat::kYuy2:
    case PixelFormat::kUyvy:
      return 2 * W * H;
    case PixelFormat::kNv12:
    case PixelFormat::kI420:
      return W * H + 2 * (W / 2) * (H / 2);
    case PixelFormat::kRgb24:
      return ((3 * W + 3) / 4 * 4) * H;
    case PixelFormat::kRgb32:
      return 4 * W * H;
  }
  return 0;
}

// Pixel (x, y), top row 0, of a YUV frame.
inline Yuv YuvAt(PixelFormat f, int w, int h, const std::uint8_t* b, int x, int y) {
  const auto W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
  const auto X = static_cast<std::size_t>(x), Y = static_cast<std::size_t>(y);
  switch (f) {
    case PixelFormat::kYuy2: {  // Y0 U Y1 V
      const std::uint8_t* p = b + Y * 2 * W + X / 2 * 4;
      return Yuv{p[x % 2 == 0 ? 0 : 2], p[1], p[3]};
    }
    case PixelFormat::kUyvy: {  // U Y0 V Y1
      const std::uint8_t* p = b + Y * 2 * W + X / 2 * 4;
      return Yuv{p[x % 2 == 0 ? 1 : 3], p[0], p[2]};
    }
    case PixelFormat::kNv12: {  // Y plane, then U V pairs
      const std::uint8_t* uv = b + W * H + Y / 2 * W + X / 2 * 2;
      return Yuv{b[Y * W + X], uv[0], uv[1]};
    }
    case PixelFormat::kI420: {  // Y plane, U plane, V plane
      const std::size_t c = Y / 2 * (W / 2) + X / 2;
      return Yuv{b[Y * W + X], b[W * H + c], b[W * H + (W / 2) * (H / 2) + c]};
    }
    default:
      return Yuv{-1, -1, -1};
  }
}

// Pixel (x, y), top row 0, of an RGB frame stored last row first when `bottomUp`.
inline Rgb RgbAt(PixelFormat f, int w, int h, bool bottomUp, const std::uint8_t* b, int x, int y) {
  const std::size_t row = static_cast<std::size_t>(bottomUp ? h - 1 - y : y);
  const std::size_t pixel = f == PixelFormat::kRgb24 ? 3 : 4;
  const std::size_t stride = (pixel * static_cast<std::size_t>(w) + 3) / 4 * 4;
  const std::uint8_t* p = b + row * stride + static_cast<std::size_t>(x) * pixel;
  return Rgb{p[2], p[1], p[0]};
}

inline int Round8(double v) {
  const double r = std::floor(v * 255 + 0.5);
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}

// The full-range RGB colour of pixel (x, y) in any format.
inline Rgb ColourAt(PixelFormat f, int w, int h, bool bottomUp, const std::uint8_t* b, int x,
                    int y) {
  if (f == PixelFormat::kRgb24 || f == PixelFormat::kRgb32)
    return RgbAt(f, w, h, bottomUp, b, x, y);
  const Yuv p = YuvAt(f, w, h, b, x, y);
  const bool hd = h >= 720;
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const double Y = (p.y - 16) / 219.0, cb = (p.u - 128) / 224.0, cr = (p.v - 128) / 224.0;
  const double r = Y + 2 * (1 - kr) * cr;
  const double bl = Y + 2 * (1 - kb) * cb;
  const double g = (Y - kr * r - kb * bl) / kg;
  return Rgb{Round8(r), Round8(g), Round8(bl)};
}

}  // namespace zqp::vcard::test
