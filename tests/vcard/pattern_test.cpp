// The virtual cards' pixel formats and test patterns: the frame layout of
// every format, the bars decoded back to their colours from every format and
// orientation, the colour controls, clip window, scaling and flips, what each
// pattern draws, the moving parts, the "no signal" picture, and frames
// written over what a buffer held (Update).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vcard/frame_pixels.h"
#include "vcard/pattern/pattern.h"

namespace zqp::vcard {
namespace {

using test::Rgb;
using test::Yuv;

// Held in the byte order of an RGB32 pixel in memory, blue first, so the expected tables below
// read in the same order as the bytes.
struct Bgr {
  int b, g, r;
};

constexpr int kW = 640;
constexpr int kH = 360;

// The defaults give the 640 x 360 top-down frame that most tests share. Nothing is checked here,
// so tests can also build layouts that must be refused, such as an odd YUY2 width.
FrameLayout Layout(PixelFormat format, int width = kW, int height = kH, bool bottomUp = false) {
  FrameLayout l;
  l.format = format;
  l.width = width;
  l.height = height;
  l.bottomUp = bottomUp;
  return l;
}

// The clip covers the whole source and the other settings keep their defaults, so a test changes
// only the field it is about.
Picture Source(int width = kW, int height = kH) {
  Picture p;
  p.sourceWidth = width;
  p.sourceHeight = height;
  p.clip = Window{0, 0, width, height};
  p.label = "TEST";
  return p;
}

// A rendered frame and pixel access in picture coordinates (top row first).
struct Frame {
  FrameLayout layout;
  std::vector<std::uint8_t> bytes;

  // A row of an RGB frame.
  const std::uint8_t* Row(int y) const {
    const int row = layout.bottomUp ? layout.height - 1 - y : y;
    return bytes.data() + static_cast<std::size_t>(row) * layout.Stride();
  }
  Yuv YuvAt(int x, int y) const {
    return test::YuvAt(layout.format, layout.width, layout.height, bytes.data(), x, y);
  }
  Bgr BgrAt(int x, int y) const {
    const Rgb c = test::RgbAt(layout.format, layout.width, layout.height, layout.bottomUp,
                              bytes.data(), x, y);
    return Bgr{c.b, c.g, c.r};
  }
  Rgb ColourAt(int x, int y) const {
    return test::ColourAt(layout.format, layout.width, layout.height, layout.bottomUp, bytes.data(),
                          x, y);
  }
  int Luma(int x, int y) const {
    if (!IsRgb(layout.format)) return YuvAt(x, y).y;
    const Bgr c = BgrAt(x, y);
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
  }
};

// Each call uses a fresh renderer, so no state passes from one picture to the next. The buffer
// starts as 0xEE rather than zero, so bytes left unwritten don't pass for black. The checks are
// EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
Frame Draw(const FrameLayout& layout, const Picture& picture, std::uint64_t number = 0) {
  PatternRenderer renderer;
  EXPECT_TRUE(renderer.Prepare(layout, picture));
  Frame f{layout, std::vector<std::uint8_t>(layout.Size(), 0xEE)};
  EXPECT_TRUE(renderer.Render(number, f.bytes.data(), f.bytes.size()));
  return f;
}

void ExpectColour(const Rgb& expected, const Rgb& actual, int tolerance, const std::string& what) {
  EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
  EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
  EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

// The middle of bar `bar` (0 white to 7 black), halfway down the bars.
int BarX(int bar, int width = kW) {
  // Bars are an eighth of the width, so the centres lie at odd sixteenths: in 640 columns, bar 0
  // is sampled at 40 and bar 7 at 600.
  return width * (2 * bar + 1) / 16;
}
int BarY(int height = kH) {
  return height * 45 / 100;
}

// The layouts of every format: RGB and top-down and bottom-up, YUV top-down.
std::vector<FrameLayout> EveryLayout(int width, int height) {
  std::vector<FrameLayout> out;
  for (PixelFormat f : kPixelFormats) {
    out.push_back(Layout(f, width, height));
    if (IsRgb(f)) out.push_back(Layout(f, width, height, true));
  }
  return out;
}

std::string NameOf(const FrameLayout& l) {
  return std::string(PixelFormatName(l.format)) + " " + std::to_string(l.width) + "x" +
         std::to_string(l.height) + (l.bottomUp ? " bottom-up" : "");
}

TEST(FrameLayout, ValidSizesAndStrides) {
  struct Case {
    PixelFormat format;
    int width, height;
    bool valid;
    std::size_t stride;
  };
  // An odd YUY2 width is refused because two pixels share four bytes, while RGB32 takes 721 and
  // gives 721 * 4 = 2884. 8192 is the largest width accepted here and 8193 is refused. An invalid
  // layout must report a stride and a size of 0.
  const Case cases[] = {
      {PixelFormat::kYuy2, 1920, 1080, true, 3840}, {PixelFormat::kRgb32, 1920, 1080, true, 7680},
      {PixelFormat::kYuy2, 721, 576, false, 0},     {PixelFormat::kRgb32, 721, 576, true, 2884},
      {PixelFormat::kYuy2, 0, 576, false, 0},       {PixelFormat::kRgb32, 720, -1, false, 0},
      {PixelFormat::kRgb32, 8193, 2, false, 0},     {PixelFormat::kYuy2, 8192, 8192, true, 16384},
  };
  for (const Case& c : cases) {
    const FrameLayout l = Layout(c.format, c.width, c.height);
    EXPECT_EQ(c.valid, l.Valid()) << c.width << "x" << c.height;
    EXPECT_EQ(c.stride, l.Stride()) << c.width << "x" << c.height;
    EXPECT_EQ(c.valid ? c.stride * static_cast<std::size_t>(c.height) : 0u, l.Size());
  }
}

TEST(FrameLayout, PlanesOfEveryFormat) {
  struct Case {
    PixelFormat format;
    int width, height;
    bool bottomUp;
    std::size_t size;
    std::vector<Plane> planes;  // offset, stride, row bytes, rows
  };
  const Case cases[] = {
      {PixelFormat::kYuy2, 6, 4, false, 48, {{0, 12, 12, 4}}},
      {PixelFormat::kUyvy, 6, 4, false, 48, {{0, 12, 12, 4}}},
      {PixelFormat::kNv12, 6, 4, false, 36, {{0, 6, 6, 4}, {24, 6, 6, 2}}},
      {PixelFormat::kI420, 6, 4, false, 36, {{0, 6, 6, 4}, {24, 3, 3, 2}, {30, 3, 3, 2}}},
      // DIB rows: 15 bytes padded to 16, 12 left as they are, 3 to 4.
      {PixelFormat::kRgb24, 5, 3, false, 48, {{0, 16, 15, 3}}},
      {PixelFormat::kRgb24, 4, 2, true, 24, {{0, 12, 12, 2}}},
      {PixelFormat::kRgb24, 1, 1, false, 4, {{0, 4, 3, 1}}},
      {PixelFormat::kRgb32, 5, 3, true, 60, {{0, 20, 20, 3}}},
      // Chroma subsampled across needs an even width, 4:2:0 an even height;
      // only RGB is stored bottom-up.
      {PixelFormat::kUyvy, 5, 4, false, 0, {}},
      {PixelFormat::kNv12, 6, 3, false, 0, {}},
      {PixelFormat::kI420, 5, 4, false, 0, {}},
      {PixelFormat::kYuy2, 6, 4, true, 0, {}},
      {PixelFormat::kNv12, 6, 4, true, 0, {}},
  };
  for (const Case& c : cases) {
    const FrameLayout l = Layout(c.format, c.width, c.height, c.bottomUp);
    const std::string name = NameOf(l);
    EXPECT_EQ(!c.planes.empty(), l.Valid()) << name;
    EXPECT_EQ(c.size, l.Size()) << name;
    ASSERT_EQ(static_cast<int>(c.planes.size()), l.PlaneCount()) << name;
    for (std::size_t i = 0; i < c.planes.size(); ++i) {
      const Plane p = l.PlaneAt(static_cast<int>(i));
      EXPECT_EQ(c.planes[i].offset, p.offset) << name << " plane " << i;
      EXPECT_EQ(c.planes[i].stride, p.stride) << name << " plane " << i;
      EXPECT_EQ(c.planes[i].rowBytes, p.rowBytes) << name << " plane " << i;
      EXPECT_EQ(c.planes[i].rows, p.rows) << name << " plane " << i;
    }
    if (l.Valid()) {
      EXPECT_EQ(test::FrameBytes(c.format, c.width, c.height), l.Size()) << name;
    }
  }
}

TEST(FrameLayout, ColourSpaceFollowsTheFormatAndTheLines) {
  struct Case {
    PixelFormat format;
    int height;
    ColourMatrix matrix;
    bool fullRange;
  };
  const Case cases[] = {
      {PixelFormat::kYuy2, 576, ColourMatrix::kBt601, false},
      {PixelFormat::kNv12, 718, ColourMatrix::kBt601, false},
      {PixelFormat::kI420, 720, ColourMatrix::kBt709, false},
      {PixelFormat::kUyvy, 1080, ColourMatrix::kBt709, false},
      {PixelFormat::kRgb24, 1080, ColourMatrix::kNone, true},
      {PixelFormat::kRgb32, 480, ColourMatrix::kNone, true},
  };
  for (const Case& c : cases) {
    const ColourSpace s = Layout(c.format, 1280, c.height).Colours();
    EXPECT_EQ(c.matrix, s.matrix) << PixelFormatName(c.format) << " " << c.height;
    EXPECT_EQ(c.fullRange, s.fullRange) << PixelFormatName(c.format) << " " << c.height;
  }
}

TEST(Pattern, BarsInBothFormatsAtNeutralSettings) {
  // BT.601: 75 % bars in studio range for YUY2, full range for RGB32.
  const Yuv yuv[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                      {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  // 75 % of 255 is 191; the white bar's studio luma is 16 + 0.75 * 219, about 180. The checks
  // allow 1 either way for rounding.
  const Bgr bgr[8] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                      {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};
  const Frame y = Draw(Layout(PixelFormat::kYuy2), Source());
  const Frame r = Draw(Layout(PixelFormat::kRgb32), Source());
  for (int bar = 0; bar < 8; ++bar) {
    const Yuv a = y.YuvAt(BarX(bar), BarY());
    EXPECT_NEAR(yuv[bar].y, a.y, 1) << "bar " << bar;
    EXPECT_NEAR(yuv[bar].u, a.u, 1) << "bar " << bar;
    EXPECT_NEAR(yuv[bar].v, a.v, 1) << "bar " << bar;
    const Bgr b = r.BgrAt(BarX(bar), BarY());
    EXPECT_NEAR(bgr[bar].b, b.b, 1) << "bar " << bar;
    EXPECT_NEAR(bgr[bar].g, b.g, 1) << "bar " << bar;
    EXPECT_NEAR(bgr[bar].r, b.r, 1) << "bar " << bar;
  }
  // The border is full white; the ramp runs from black to white.
  EXPECT_EQ(235, y.YuvAt(0, 0).y);
  EXPECT_EQ(255, r.BgrAt(kW - 1, kH - 1).g);
  // Row 280 of 360, within the ramp below the bars. The samples stay 10 columns in from each side
  // to miss the white border.
  const int rampY = kH * 78 / 100;
  EXPECT_LT(r.Luma(10, rampY), 10);
  EXPECT_GT(r.Luma(kW - 10, rampY), 245);
  EXPECT_LT(r.Luma(kW / 3, rampY), r.Luma(2 * kW / 3, rampY));
}

TEST(Pattern, BarsDecodeToTheirColoursInEveryFormatAndOrientation) {
  const Rgb bars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
  // 360 lines are BT.601, 720 BT.709: the matrix a decoder uses must be the
  // one the frame was made with, or the colours come back wrong.
  for (const auto& size : {std::pair<int, int>{kW, kH}, std::pair<int, int>{1280, 720}}) {
    for (const FrameLayout& l : EveryLayout(size.first, size.second)) {
      const Frame f = Draw(l, Source(size.first, size.second));
      for (int bar = 0; bar < 8; ++bar)
        ExpectColour(bars[bar], f.ColourAt(BarX(bar, l.width), BarY(l.height)), 3,
                     NameOf(l) + " bar " + std::to_string(bar));
      // The white border at the top-left corner: the orientation is right.
      ExpectColour(Rgb{255, 255, 255}, f.ColourAt(0, 0), 3, NameOf(l) + " border");
    }
  }
}

TEST(Pattern, BottomUpRgbStoresTheLastRowFirst) {
  for (PixelFormat format : {PixelFormat::kRgb24, PixelFormat::kRgb32}) {
    const Frame down = Draw(Layout(format), Source());
    const Frame up = Draw(Layout(format, kW, kH, true), Source());
    for (int y : {0, BarY(), kH - 1})
      EXPECT_EQ(0, std::memcmp(down.Row(y), up.Row(y), down.layout.Stride())) << "row " << y;
    // In memory the first row of the bottom-up frame is the picture's last.
    EXPECT_EQ(0, std::memcmp(up.bytes.data(), down.Row(kH - 1), down.layout.Stride()));
  }
}

TEST(Pattern, ColourControls) {
  struct Case {
    const char* name;
    double brightness, contrast, saturation, hue;
    int bar;
    Yuv expected;
  };
  // Brightness is added as a share of the studio range: 16 + 0.1 * 219 is about 38. Contrast
  // scales the distance from black, so white's 180 becomes 16 + 164 / 2 = 98. Saturation and hue
  // leave luma at 65; half a turn mirrors chroma about 128, taking U from 100 to 156 and V from
  // 212 to 44.
  const Case cases[] = {
      {"brightness lifts black", 0.1, 1, 1, 0, 7, {38, 128, 128}},
      {"brightness lowers white", -0.2, 1, 1, 0, 0, {136, 128, 128}},
      {"contrast halves white", 0, 0.5, 1, 0, 0, {98, 128, 128}},
      {"no saturation greys red", 0, 1, 0, 0, 5, {65, 128, 128}},
      {"half a turn of hue", 0, 1, 1, 180, 5, {65, 156, 44}},
  };
  for (const Case& c : cases) {
    Picture p = Source();
    p.brightness = c.brightness;
    p.contrast = c.contrast;
    p.saturation = c.saturation;
    p.hue = c.hue;
    const Yuv a = Draw(Layout(PixelFormat::kYuy2), p).YuvAt(BarX(c.bar), BarY());
    EXPECT_NEAR(c.expected.y, a.y, 1) << c.name;
    EXPECT_NEAR(c.expected.u, a.u, 1) << c.name;
    EXPECT_NEAR(c.expected.v, a.v, 1) << c.name;
  }
  // The same controls reach RGB32.
  Picture p = Source();
  p.brightness = 0.1;
  // Here the same brightness is a share of the full range: 0.1 * 255 rounds to 26.
  const Bgr black = Draw(Layout(PixelFormat::kRgb32), p).BgrAt(BarX(7), BarY());
  EXPECT_NEAR(26, black.r, 1);
  EXPECT_NEAR(26, black.b, 1);
}

TEST(Pattern, FlipsMoveTheMarkerAndTheBars) {
  const PatternGeometry g = PatternGeometry::For(kW, kH);
  const int mx = g.marker.left + g.marker.width / 2;
  const int my = g.marker.top + g.marker.height / 2;
  struct Case {
    bool mirror, upsideDown;
    int x, y;  // where the marker's centre lands
  };
  const Case cases[] = {{false, false, mx, my},
                        {true, false, kW - 1 - mx, my},
                        {false, true, mx, kH - 1 - my},
                        {true, true, kW - 1 - mx, kH - 1 - my}};
  for (const Case& c : cases) {
    Picture p = Source();
    p.mirror = c.mirror;
    p.upsideDown = c.upsideDown;
    for (const FrameLayout& l : EveryLayout(kW, kH)) {
      const Frame f = Draw(l, p);
      EXPECT_LT(f.Luma(c.x, c.y), 20) << NameOf(l) << c.mirror << c.upsideDown;  // the marker
      // Beside it: the white bar.
      EXPECT_GT(
          f.Luma(c.mirror ? kW - 1 - BarX(0) : BarX(0), c.upsideDown ? kH - 1 - BarY() : BarY()),
          170)
          << NameOf(l);
    }
  }
  Picture p = Source();
  p.mirror = true;
  EXPECT_EQ(16, Draw(Layout(PixelFormat::kYuy2), p).YuvAt(BarX(0), BarY()).y);  // black first
}

TEST(Pattern, ClipWindowFillsTheFrame) {
  // The right half of the source: bars 4 to 7 across the frame, no left border.
  Picture p = Source();
  p.clip = Window{kW / 2, 0, kW / 2, kH};
  const Frame f = Draw(Layout(PixelFormat::kRgb32), p);
  // Each source column now covers two frame columns. BarX(0, 320) is 20, doubled to frame column
  // 40, which shows source column 340, inside bar 4 (320 to 399).
  const Bgr magenta = f.BgrAt(BarX(0, kW / 2) * 2, BarY());
  EXPECT_NEAR(191, magenta.r, 1);
  EXPECT_NEAR(0, magenta.g, 1);
  EXPECT_NEAR(191, magenta.b, 1);
  EXPECT_EQ(0, f.BgrAt(0, BarY()).g) << "column 0 is the middle of the source, not the border";
  EXPECT_EQ(255, f.BgrAt(kW - 1, BarY()).g) << "the right border stays";

  // Windows beyond the source are clamped; an empty one is the whole source.
  struct Case {
    Window clip;
    int whiteBarX;  // a column of the frame showing the white bar, or -1
  };
  // The first window reaches past every edge and clamps to the whole source, so white is back at
  // column 40. The last starts right of the source; for it the test asks only that the middle of
  // the frame isn't the white bar.
  const Case cases[] = {{Window{-100, -50, kW * 4, kH * 4}, BarX(0)},
                        {Window{0, 0, 0, 0}, BarX(0)},
                        {Window{kW * 2, 0, 10, 10}, -1}};
  for (const Case& c : cases) {
    Picture q = Source();
    q.clip = c.clip;
    const Frame g = Draw(Layout(PixelFormat::kYuy2), q);
    if (c.whiteBarX >= 0) {
      EXPECT_NEAR(180, g.YuvAt(c.whiteBarX, BarY()).y, 1) << c.clip.left;
    } else {
      EXPECT_NE(180, g.YuvAt(kW / 2, BarY()).y) << c.clip.left;
    }
  }
}

TEST(Pattern, ScalesTheSourceToTheFrame) {
  // A 1280 x 720 source into a 320 x 180 frame and a 1920 x 1080 one (in
  // RGB, whose values do not depend on the frame's lines).
  const Picture p = Source(1280, 720);
  const Frame source = Draw(Layout(PixelFormat::kRgb32, 1280, 720), p);
  for (int width : {320, 1920}) {
    const int height = width * 9 / 16;
    const Frame f = Draw(Layout(PixelFormat::kRgb32, width, height), p);
    for (int bar = 0; bar < 8; ++bar) {
      const Bgr a = source.BgrAt(BarX(bar, 1280), BarY(720));
      const Bgr b = f.BgrAt(BarX(bar, width), BarY(height));
      EXPECT_EQ(a.r, b.r) << width << " bar " << bar;
      EXPECT_EQ(a.g, b.g) << width << " bar " << bar;
      EXPECT_EQ(a.b, b.b) << width << " bar " << bar;
    }
  }
}

TEST(Pattern, BoxAndCounterMoveFromFrameToFrame) {
  const FrameLayout layout = Layout(PixelFormat::kYuy2);
  const Picture p = Source();
  const PatternGeometry g = PatternGeometry::For(kW, kH);
  PatternRenderer renderer;
  ASSERT_TRUE(renderer.Prepare(layout, p));
  std::vector<std::uint8_t> a(layout.Size()), b(layout.Size());
  // Both frames come from one Prepare, so any difference can come only from the frame number.
  ASSERT_TRUE(renderer.Render(41, a.data(), a.size()));
  ASSERT_TRUE(renderer.Render(42, b.data(), b.size()));

  // Only the counter and the box differ.
  Frame fa{layout, a}, fb{layout, b};
  int counterDiffs = 0, boxDiffs = 0, otherDiffs = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (fa.YuvAt(x, y).y == fb.YuvAt(x, y).y) continue;
      // The counter is bounded by rows and columns, which puts a change in the label to its left
      // under otherDiffs. The box is bounded by rows alone, since it travels sideways.
      if (y >= g.textTop && y < g.textEnd && x >= g.counterLeft)
        ++counterDiffs;
      else if (y >= g.boxTop && y < g.boxTop + g.boxSide)
        ++boxDiffs;
      else
        ++otherDiffs;
    }
  }
  EXPECT_GT(counterDiffs, 0);
  EXPECT_GT(boxDiffs, 0);
  EXPECT_EQ(0, otherDiffs);

  // The box is where the geometry says, white on grey.
  const int boxY = g.boxTop + g.boxSide / 2;
  EXPECT_EQ(235, fb.YuvAt(g.BoxLeft(42) + g.boxSide / 2, boxY).y);
  EXPECT_EQ(g.BoxLeft(41) + g.boxStep, g.BoxLeft(42));
  // Two columns left of the box must not be white; with the centre check this ties the box's left
  // edge to BoxLeft.
  EXPECT_NE(235, fb.YuvAt(g.BoxLeft(42) - 2, boxY).y);
  // The same number draws the same frame.
  std::vector<std::uint8_t> again(layout.Size());
  ASSERT_TRUE(renderer.Render(42, again.data(), again.size()));
  // Rendering must depend on the number alone, not on how many frames were drawn before; a
  // position advanced on each call would fail here.
  EXPECT_EQ(b, again);
}

TEST(Pattern, EachPatternDrawsWhatItSays) {
  struct Point {
    int x, y;
    Rgb colour;
  };
  struct Case {
    PatternKind kind;
    std::vector<Point> points;
  };
  const int q = kH / 8;  // a ramp band is two of these
  const int s = CheckerboardSquare(kH);
  const Case cases[] = {
      // Grey, red, green and blue from 0 at the left to full at the right.
      {PatternKind::kRamp,
       {{0, q, {0, 0, 0}},
        {kW / 2, q, {127, 127, 127}},
        {kW - 1, q, {255, 255, 255}},
        {kW - 1, 3 * q, {255, 0, 0}},
        {kW / 4, 5 * q, {0, 63, 0}},
        {kW - 1, 5 * q, {0, 255, 0}},
        {kW - 1, 7 * q, {0, 0, 255}},
        {0, 7 * q, {0, 0, 0}}}},
      // White at the top-left square, alternating across and down.
      {PatternKind::kCheckerboard,
       {{s / 2, s / 2, {255, 255, 255}},
        {s + s / 2, s / 2, {0, 0, 0}},
        {s + s / 2, s + s / 2, {255, 255, 255}},
        {s / 2, 7 * s + s / 2, {0, 0, 0}}}},
      {PatternKind::kSolid, {{0, 0, {10, 200, 30}}, {kW / 2, kH / 2, {10, 200, 30}}}},
      // The field round the box is 25 % grey.
      {PatternKind::kMovingBox, {{4, 4, {64, 64, 64}}, {kW - 4, kH - 4, {64, 64, 64}}}},
  };
  for (const Case& c : cases) {
    Picture p = Source();
    p.pattern = c.kind;
    p.solid = Rgb8{10, 200, 30};
    for (PixelFormat format : {PixelFormat::kRgb24, PixelFormat::kNv12}) {
      const Frame f = Draw(Layout(format), p, 5);
      for (const Point& pt : c.points)
        ExpectColour(pt.colour, f.ColourAt(pt.x, pt.y), 3,
                     std::string(PatternName(c.kind)) + " " + PixelFormatName(format) + " at " +
                         std::to_string(pt.x) + "," + std::to_string(pt.y));
    }
  }

  // The moving box: white, its number in black, a step further each frame.
  Picture p = Source();
  p.pattern = PatternKind::kMovingBox;
  const MovingBoxGeometry g = MovingBoxGeometry::For(kW, kH);
  const Frame f5 = Draw(Layout(PixelFormat::kRgb32), p, 5);
  const Frame f6 = Draw(Layout(PixelFormat::kRgb32), p, 6);
  EXPECT_EQ(g.BoxLeft(5) + g.boxStep, g.BoxLeft(6));
  const int top = g.boxTop + 1;
  EXPECT_EQ(255, f5.BgrAt(g.BoxLeft(5), top).g) << "the box's first column";
  EXPECT_EQ(64, f5.BgrAt(g.BoxLeft(5) - 1, top).g) << "left of it: the field";
  EXPECT_EQ(64, f6.BgrAt(g.BoxLeft(5), top).g) << "one frame on, the box has left it";
  int black = 0, differ = 0;
  for (int y = g.numberTop; y < g.numberTop + 7 * g.digitScale; ++y) {
    for (int x = g.NumberLeft(6); x < g.NumberLeft(6) + g.digits * 6 * g.digitScale; ++x) {
      black += f6.BgrAt(x, y).g == 0 ? 1 : 0;
      const int x5 = x - g.boxStep;  // the same place in the box a frame before
      differ += f6.BgrAt(x, y).g != f5.BgrAt(x5, y).g ? 1 : 0;
    }
  }
  EXPECT_GT(black, 0) << "digits drawn";
  EXPECT_GT(differ, 0) << "the last digit changes from 5 to 6";
}

TEST(Pattern, NamesOfThePatterns) {
  const char* names[] = {"bars", "ramp", "checkerboard", "moving-box", "solid"};
  int i = 0;
  for (PatternKind k : kPatternKinds) {
    EXPECT_STREQ(names[i++], PatternName(k));
    PatternKind back = PatternKind::kSolid;
    EXPECT_TRUE(PatternFromName(PatternName(k), &back));
    EXPECT_EQ(k, back);
  }
  PatternKind unchanged = PatternKind::kRamp;
  EXPECT_FALSE(PatternFromName("stripes", &unchanged));
  EXPECT_FALSE(PatternFromName("Bars", &unchanged));
  EXPECT_EQ(PatternKind::kRamp, unchanged);
}

TEST(Pattern, NoSignalPicture) {
  Picture p = Source();
  p.signal = false;
  p.mirror = true;     // not applied to the card's own picture
  p.brightness = 0.5;  // nor are the colour controls
  p.clip = Window{10, 10, 20, 20};
  p.pattern = PatternKind::kCheckerboard;  // nor the pattern
  const Frame f = Draw(Layout(PixelFormat::kRgb32), p, 7);
  const Bgr background = f.BgrAt(5, 5);
  EXPECT_EQ(0, background.r);
  EXPECT_EQ(102, background.b);
  for (int bar = 0; bar < 8; ++bar)
    EXPECT_EQ(102, f.BgrAt(BarX(bar), kH / 8).b) << "no bars";
  // The text and counter are white; the counter changes.
  int white = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      white += f.BgrAt(x, y).g == 255 ? 1 : 0;
  EXPECT_GT(white, 100);
  EXPECT_NE(f.bytes, Draw(Layout(PixelFormat::kRgb32), p, 8).bytes);
}

TEST(Pattern, PreparesOnlyOnChangeAndRefusesWhatItCannotDraw) {
  PatternRenderer renderer;
  std::vector<std::uint8_t> out(Layout(PixelFormat::kYuy2).Size());
  EXPECT_FALSE(renderer.Render(0, out.data(), out.size())) << "nothing prepared";

  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source()));
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source()));
  EXPECT_EQ(1u, renderer.Preparations());
  Picture brighter = Source();
  brighter.brightness = 0.01;
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), brighter));
  EXPECT_EQ(2u, renderer.Preparations());
  Picture ramp = brighter;
  ramp.pattern = PatternKind::kRamp;
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), ramp));
  EXPECT_EQ(3u, renderer.Preparations()) << "another pattern";

  EXPECT_FALSE(renderer.Render(0, out.data(), out.size() - 1));
  EXPECT_FALSE(renderer.Render(0, nullptr, out.size()));
  EXPECT_TRUE(renderer.Render(0, out.data(), out.size()));
  EXPECT_FALSE(renderer.Update(0, out.data(), out.size() - 1));
  EXPECT_FALSE(renderer.Update(0, nullptr, out.size()));

  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2, 641, 360), Source()));
  EXPECT_FALSE(renderer.Prepared());
  EXPECT_FALSE(renderer.Render(0, out.data(), out.size()));
  EXPECT_FALSE(renderer.Update(0, out.data(), out.size()));
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kNv12, 640, 361), Source()));
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source(0, 360)));
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source(640, 9000)));
}

TEST(Pattern, SmallFramesAndLongLabels) {
  // Tiny sizes and a label longer than its room draw inside the frame.
  Picture p = Source(16, 8);
  p.label = std::string(500, 'W');
  for (PixelFormat format : kPixelFormats) {
    for (int side : {2, 16, 64}) {
      for (int height : {side / 2, side}) {
        if (!Layout(format, side, height).Valid()) continue;  // 4:2:0 at an odd height
        for (PatternKind kind : kPatternKinds) {
          p.pattern = kind;
          const Frame f = Draw(Layout(format, side, height), p, 123456789);
          EXPECT_EQ(f.layout.Size(), f.bytes.size());
        }
      }
    }
  }
  Picture big = Source(kW, kH);
  big.label = std::string(500, 'W');
  PatternRenderer renderer;
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), big));
  const PatternGeometry g = PatternGeometry::For(kW, kH);
  std::vector<std::uint8_t> out(Layout(PixelFormat::kYuy2).Size());
  ASSERT_TRUE(renderer.Render(0, out.data(), out.size()));
  // The label stops before the counter: the column just left of it is black.
  const Frame f{Layout(PixelFormat::kYuy2), out};
  for (int y = g.textTop; y < g.textEnd; ++y)
    EXPECT_EQ(16, f.YuvAt(g.counterLeft - 2, y).y) << y;
}

// --- frames written over what a buffer held ---------------------------------------------

// A small deterministic sequence of choices.
struct Choices {
  std::uint32_t state = 12345;
  int Next(int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(n));
  }
};

TEST(Update, WritesTheSameBytesAsRender) {
  // Buffers coming back in any order, frames skipped, settings changed
  // between frames: every frame is byte for byte the one Render writes.
  struct Variant {
    const char* name;
    PatternKind kind;
    bool signal, mirror, upsideDown;
    Window clip;
  };
  const int w = 96, h = 54;
  const Variant variants[] = {
      {"bars", PatternKind::kBars, true, false, false, Window{0, 0, w, h}},
      {"bars flipped and clipped", PatternKind::kBars, true, true, true, Window{10, 4, 70, 40}},
      {"moving box", PatternKind::kMovingBox, true, false, true, Window{0, 0, w, h}},
      {"no signal", PatternKind::kBars, false, false, false, Window{0, 0, w, h}},
      {"solid", PatternKind::kSolid, true, false, false, Window{0, 0, w, h}},
  };
  for (PixelFormat format : kPixelFormats) {
    for (const Variant& v : variants) {
      const FrameLayout layout = Layout(format, w, h, IsRgb(format) && v.upsideDown);
      const std::string name = NameOf(layout) + " " + v.name;
      Picture p = Source(w, h);
      p.pattern = v.kind;
      p.signal = v.signal;
      p.mirror = v.mirror;
      p.upsideDown = v.upsideDown;
      p.clip = v.clip;
      PatternRenderer renderer;
      ASSERT_TRUE(renderer.Prepare(layout, p)) << name;
      std::vector<std::vector<std::uint8_t>> buffers(3,
                                                     std::vector<std::uint8_t>(layout.Size(), 0));
      std::vector<std::uint8_t> expected(layout.Size());
      Choices choose;
      std::uint64_t number = 0;
      for (int step = 0; step < 120; ++step) {
        if (step == 60) {
          p.brightness = 0.05;
          ASSERT_TRUE(renderer.Prepare(layout, p)) << name;
        }
        number += 1 + (choose.Next(5) == 0 ? static_cast<std::uint64_t>(choose.Next(40)) : 0);
        std::vector<std::uint8_t>& out = buffers[static_cast<std::size_t>(choose.Next(3))];
        ASSERT_TRUE(renderer.Update(number, out.data(), out.size())) << name;
        ASSERT_TRUE(renderer.Render(number, expected.data(), expected.size()));
        ASSERT_EQ(expected, out) << name << ", frame " << number << ", step " << step;
      }
      const PatternRenderer::UpdateCounts counts = renderer.Counts();
      EXPECT_EQ(120u, counts.whole + counts.partial) << name;
      EXPECT_GT(counts.partial, 90u) << name << ": buffers that come back are rewritten in part";
    }
  }
}

TEST(Update, ABufferChangedBehindItsBackIsWrittenWhole) {
  for (PixelFormat format : {PixelFormat::kYuy2, PixelFormat::kI420, PixelFormat::kRgb24}) {
    SCOPED_TRACE(PixelFormatName(format));
    const FrameLayout layout = Layout(format);
    PatternRenderer renderer;
    ASSERT_TRUE(renderer.Prepare(layout, Source()));
    std::vector<std::uint8_t> buffer(layout.Size()), expected(layout.Size());
    std::uint64_t number = 0;
    const auto update = [&] {
      ++number;
      ASSERT_TRUE(renderer.Update(number, buffer.data(), buffer.size()));
      ASSERT_TRUE(renderer.Render(number, expected.data(), expected.size()));
    };
    update();
    update();
    EXPECT_EQ(1u, renderer.Counts().whole);
    EXPECT_EQ(1u, renderer.Counts().partial);

    // Another picture in the buffer (memory reused, a surface flipped): the
    // samples of the still part see it.
    std::fill(buffer.begin(), buffer.end(), 0x11);
    update();
    EXPECT_EQ(expected, buffer);
    EXPECT_EQ(2u, renderer.Counts().whole);

    // A change the samples miss is gone after at most kFullEvery frames.
    buffer[1] ^= 0xFF;
    bool whole = false;
    for (unsigned i = 0; i < PatternRenderer::kFullEvery && !whole; ++i) {
      update();
      whole = expected == buffer;
    }
    EXPECT_TRUE(whole);

    // Forgotten buffers, and buffers written before the last preparation,
    // are written whole.
    const std::uint64_t before = renderer.Counts().whole;
    renderer.Forget();
    update();
    Picture other = Source();
    other.hue = 10;
    ASSERT_TRUE(renderer.Prepare(layout, other));
    update();
    EXPECT_EQ(expected, buffer);
    EXPECT_EQ(before + 2, renderer.Counts().whole);
  }
}

}  // namespace
}  // namespace zqp::vcard
