// The virtual cards' test pattern: layouts, colours in both formats, the
// colour controls, clip window, scaling and flips, the moving parts and the
// "no signal" picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vcard/pattern/pattern.h"

namespace zqp::vcard {
namespace {

struct Yuv {
  int y, u, v;
};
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

  // Takes y from the top of the picture whichever way the rows are stored: in a bottom-up frame of
  // 360 rows, y 0 is stored row 359. The cast makes the offset a size_t product, so it isn't
  // computed in int.
  const std::uint8_t* Row(int y) const {
    const int row = layout.bottomUp ? layout.height - 1 - y : y;
    return bytes.data() + static_cast<std::size_t>(row) * layout.Stride();
  }
  // YUY2 packs two pixels into four bytes, Y0 U Y1 V. Pixel 5 is the odd one of the pair starting
  // at byte 8, so its luma is byte 10, and it shares U and V with pixel 4.
  Yuv YuvAt(int x, int y) const {
    const std::uint8_t* p = Row(y) + 4 * (x / 2);
    return Yuv{x % 2 == 0 ? p[0] : p[2], p[1], p[3]};
  }
  // Four bytes a pixel; the fourth carries no colour and is ignored.
  Bgr BgrAt(int x, int y) const {
    const std::uint8_t* p = Row(y) + 4 * x;
    return Bgr{p[0], p[1], p[2]};
  }
  // Gives one brightness for either format, but on different scales: YUY2 returns the stored
  // studio value, 16 for black and 235 for white, while RGB32 gives 0 to 255. Limits used for both
  // formats must hold on both scales.
  int Luma(int x, int y) const {
    if (layout.format == PixelFormat::kYuy2) return YuvAt(x, y).y;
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

// The middle of bar `bar` (0 white to 7 black), halfway down the bars.
int BarX(int bar, int width = kW) {
  // Bars are an eighth of the width, so the centres lie at odd sixteenths: in 640 columns, bar 0
  // is sampled at 40 and bar 7 at 600.
  return width * (2 * bar + 1) / 16;
}
int BarY(int height = kH) {
  return height * 45 / 100;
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

TEST(Pattern, BottomUpRgbStoresTheLastRowFirst) {
  const Frame down = Draw(Layout(PixelFormat::kRgb32), Source());
  const Frame up = Draw(Layout(PixelFormat::kRgb32, kW, kH, true), Source());
  // Row() undoes the storage order, so equal rows mean the same picture. The whole stride is
  // compared, including the fourth byte of each pixel.
  for (int y : {0, BarY(), kH - 1})
    EXPECT_EQ(0, std::memcmp(down.Row(y), up.Row(y), down.layout.Stride())) << "row " << y;
  // In memory the first row of the bottom-up frame is the picture's last.
  EXPECT_EQ(0, std::memcmp(up.bytes.data(), down.Row(kH - 1), down.layout.Stride()));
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
    // The limits suit both scales: black is 16 or 0, under 20, and the white bar is 180 or 191,
    // over 170.
    for (PixelFormat format : {PixelFormat::kYuy2, PixelFormat::kRgb32}) {
      const Frame f = Draw(Layout(format), p);
      EXPECT_LT(f.Luma(c.x, c.y), 20) << c.mirror << c.upsideDown;  // the black marker
      // Beside it: the white bar.
      EXPECT_GT(
          f.Luma(c.mirror ? kW - 1 - BarX(0) : BarX(0), c.upsideDown ? kH - 1 - BarY() : BarY()),
          170);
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
  // A 1280 x 720 source into a 320 x 180 frame and a 1920 x 1080 one.
  const Picture p = Source(1280, 720);
  const Frame source = Draw(Layout(PixelFormat::kYuy2, 1280, 720), p);
  // One shrink by 4 and one enlargement by 1.5. The sample points scale exactly, for example row
  // 324 of 720 against 81 of 180 and 486 of 1080, so luma is compared without a tolerance.
  for (int width : {320, 1920}) {
    const int height = width * 9 / 16;
    const Frame f = Draw(Layout(PixelFormat::kYuy2, width, height), p);
    for (int bar = 0; bar < 8; ++bar) {
      EXPECT_EQ(source.YuvAt(BarX(bar, 1280), BarY(720)).y,
                f.YuvAt(BarX(bar, width), BarY(height)).y)
          << width << " bar " << bar;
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

TEST(Pattern, NoSignalPicture) {
  Picture p = Source();
  p.signal = false;
  p.mirror = true;     // not applied to the card's own picture
  p.brightness = 0.5;  // nor are the colour controls
  p.clip = Window{10, 10, 20, 20};
  const Frame f = Draw(Layout(PixelFormat::kRgb32), p, 7);
  const Bgr background = f.BgrAt(5, 5);
  // Had the brightness of 0.5 been applied, red would have risen by about 127.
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
  // Both frames use the same picture and differ only in the number, 7 against 8.
  EXPECT_NE(f.bytes, Draw(Layout(PixelFormat::kRgb32), p, 8).bytes);
}

TEST(Pattern, PreparesOnlyOnChangeAndRefusesWhatItCannotDraw) {
  PatternRenderer renderer;
  std::vector<std::uint8_t> out(Layout(PixelFormat::kYuy2).Size());
  EXPECT_FALSE(renderer.Render(0, out.data(), out.size())) << "nothing prepared";

  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source()));
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source()));
  // The second call had an equal layout and picture, so it succeeds without preparing again. The
  // change of 0.01 below is enough to count as a new picture.
  EXPECT_EQ(1u, renderer.Preparations());
  Picture brighter = Source();
  brighter.brightness = 0.01;
  ASSERT_TRUE(renderer.Prepare(Layout(PixelFormat::kYuy2), brighter));
  EXPECT_EQ(2u, renderer.Preparations());

  // A buffer one byte short or null is refused, and the refusal leaves the renderer prepared: the
  // full buffer works straight after.
  EXPECT_FALSE(renderer.Render(0, out.data(), out.size() - 1));
  EXPECT_FALSE(renderer.Render(0, nullptr, out.size()));
  EXPECT_TRUE(renderer.Render(0, out.data(), out.size()));

  // A failed Prepare also drops the earlier good state, so Render must fail afterwards even with a
  // buffer that fitted before. Callers can't go on drawing the old picture after a refusal.
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2, 641, 360), Source()));
  EXPECT_FALSE(renderer.Prepared());
  EXPECT_FALSE(renderer.Render(0, out.data(), out.size()));
  // The source size has limits of its own: a zero width or a height of 9000 is refused though the
  // frame layout is valid.
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source(0, 360)));
  EXPECT_FALSE(renderer.Prepare(Layout(PixelFormat::kYuy2), Source(640, 9000)));
}

TEST(Pattern, SmallFramesAndLongLabels) {
  // Tiny sizes and a label longer than its room draw inside the frame.
  Picture p = Source(16, 8);
  p.label = std::string(500, 'W');
  for (PixelFormat format : {PixelFormat::kYuy2, PixelFormat::kRgb32}) {
    // Frames of 2 x 1, 16 x 8 and 64 x 32, with a nine-digit number to make the counter long as
    // well. Draw checks that Prepare and Render accept each one.
    for (int side : {2, 16, 64}) {
      const Frame f = Draw(Layout(format, side, side / 2), p, 123456789);
      EXPECT_EQ(f.layout.Size(), f.bytes.size());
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
  // Every row of the text band is checked, so an overrun by any part of a letter shows up with its
  // row.
  for (int y = g.textTop; y < g.textEnd; ++y)
    EXPECT_EQ(16, f.YuvAt(g.counterLeft - 2, y).y) << y;
}

}  // namespace
}  // namespace zqp::vcard
