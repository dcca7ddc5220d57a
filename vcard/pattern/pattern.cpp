/*
 * Draws test pattern frames into a YUY2 or RGB32 buffer. Prepare maps output pixels back to source
 * points, lets SourceIndex name a palette entry for each and stores the coloured rows in still_.
 * Render copies still_ and lays the counter and the box over it through FillSource, which maps
 * source rectangles forward to output pixels. The two mappings must stay exact inverses, or the
 * overlay drifts against the still picture. Render works only after a successful Prepare and
 * changes nothing in the renderer.
 */
#include "vcard/pattern/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vcard/pattern/font.h"

namespace zqp::vcard {
namespace {

// Palette entries. The ramp's 256 levels follow the named ones.
enum : int {
  kBar0 = 0,  // eight bars: white, yellow, cyan, green, magenta, red, blue, black
  kBorder = 8,
  kTextBand = 9,
  kText = 10,
  kMotionBand = 11,
  kBox = 12,
  kMarker = 13,
  kNoSignalBand = 14,
  kNoSignalText = 15,
  kRamp0 = 16,
  kPaletteSize = kRamp0 + 256,
};

constexpr const char* kNoSignalMessage = "NO SIGNAL";

struct Rgb {
  double r, g, b;  // 0 to 1
};

Rgb SourceColour(int index) {
  constexpr double k75 = 0.75;
  static const Rgb kBars[8] = {{k75, k75, k75}, {k75, k75, 0}, {0, k75, k75}, {0, k75, 0},
                               {k75, 0, k75},   {k75, 0, 0},   {0, 0, k75},   {0, 0, 0}};
  if (index >= kBar0 && index < kBar0 + 8) return kBars[index - kBar0];
  if (index >= kRamp0) {
    // Entry 16 is black and entry 271 full white, with equal steps between them.
    const double level = (index - kRamp0) / 255.0;
    return {level, level, level};
  }
  switch (index) {
    case kBorder:
    case kText:
    case kBox:
    case kNoSignalText:
      return {1, 1, 1};
    case kMotionBand:
      return {0.25, 0.25, 0.25};
    case kNoSignalBand:
      return {0, 0, 0.4};
    default:  // text band, marker
      return {0, 0, 0};
  }
}

// Rounds half up, and clamps before the cast because the colour controls can push a value outside
// 0 to 255.
std::uint8_t Clamp8(double v) {
  const double rounded = std::floor(v + 0.5);
  if (rounded <= 0) return 0;
  if (rounded >= 255) return 255;
  return static_cast<std::uint8_t>(rounded);
}

int Clamp(int v, int low, int high) {
  return std::min(std::max(v, low), high);
}

// ceil(a / b) for b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Integer division truncates towards zero, which is already the ceiling for a negative quotient,
  // so only a positive remainder adds one: 7 / 2 gives 4, -7 / 2 gives -3.
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

}  // namespace

bool FrameLayout::Valid() const {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  return format != PixelFormat::kYuy2 || width % 2 == 0;
}

std::size_t FrameLayout::Stride() const {
  if (!Valid()) return 0;
  return static_cast<std::size_t>(width) * (format == PixelFormat::kYuy2 ? 2 : 4);
}

std::size_t FrameLayout::Size() const {
  return Stride() * static_cast<std::size_t>(Valid() ? height : 0);
}

// Prepare skips its work when this reports equality, so each field that affects the frame has to
// be compared; one left out would keep a stale picture in still_.
bool Picture::operator==(const Picture& o) const {
  return signal == o.signal && sourceWidth == o.sourceWidth && sourceHeight == o.sourceHeight &&
         clip == o.clip && mirror == o.mirror && upsideDown == o.upsideDown &&
         brightness == o.brightness && contrast == o.contrast && saturation == o.saturation &&
         hue == o.hue && label == o.label;
}

PatternGeometry PatternGeometry::For(int width, int height) {
  PatternGeometry g;
  g.border = std::max(2, height / 270);
  g.barsEnd = height * 60 / 100;
  g.textEnd = height * 72 / 100;
  g.rampEnd = height * 84 / 100;
  const int side = std::max(1, height / 10);
  g.marker = Window{width / 32 + g.border, height / 20 + g.border, side, side};
  // 14 is twice the glyph height, so the text takes up to half of its band; a very low band still
  // gets scale 1.
  g.textScale = std::max(1, (g.textEnd - g.barsEnd) / 14);
  g.textTop = g.barsEnd + (g.textEnd - g.barsEnd - kGlyphHeight * g.textScale) / 2;
  g.labelLeft = width / 32 + g.border;
  g.counterLeft = width - width / 32 - g.border - g.counterDigits * kGlyphAdvance * g.textScale;
  const int band = height - g.rampEnd;
  g.boxSide = std::max(1, band * 60 / 100);
  g.boxTop = g.rampEnd + (band - g.boxSide) / 2;
  g.boxStep = std::max(1, width / 240);
  // At least 1 even on a narrow source, because BoxLeft divides by it.
  g.boxTravel = std::max(1, width - 2 * g.border - g.boxSide);
  return g;
}

int PatternGeometry::BoxLeft(std::uint64_t number) const {
  const std::uint64_t travel = static_cast<std::uint64_t>(boxTravel);
  // The frame number is reduced first so that the product cannot overflow for large numbers; the
  // result is the same. With step 8 and travel 1809, frame 226 is at position 1808 and frame 227
  // wraps to 1816 - 1809 = 7.
  const std::uint64_t position = (number % travel) * static_cast<std::uint64_t>(boxStep) % travel;
  return border + static_cast<int>(position);
}

bool PatternRenderer::Prepare(const FrameLayout& layout, const Picture& picture) {
  // Equality counts only while still_ holds a frame: a failed call empties still_ but leaves
  // layout_ and picture_ at their former values.
  if (Prepared() && layout == layout_ && picture == picture_) return true;
  if (!layout.Valid() || picture.sourceWidth < 1 || picture.sourceHeight < 1 ||
      picture.sourceWidth > FrameLayout::kMaxSide || picture.sourceHeight > FrameLayout::kMaxSide) {
    still_.clear();
    return false;
  }
  layout_ = layout;
  picture_ = picture;
  ++preparations_;

  const int sw = picture.sourceWidth;
  const int sh = picture.sourceHeight;
  window_ = Window{0, 0, sw, sh};
  // Without a signal the clip is ignored, so the message stays centred in the full frame.
  if (picture.signal && picture.clip.width > 0 && picture.clip.height > 0) {
    window_.left = Clamp(picture.clip.left, 0, sw - 1);
    window_.top = Clamp(picture.clip.top, 0, sh - 1);
    // Left and top are clamped first, to at most the last sample, so that at least one sample
    // remains here. A clip at 1900 with width 100 on a 1920 source becomes 20 wide.
    window_.width = Clamp(picture.clip.width, 1, sw - window_.left);
    window_.height = Clamp(picture.clip.height, 1, sh - window_.top);
  }
  geometry_ = PatternGeometry::For(sw, sh);
  // One cell is held back to keep the label off the counter. At 1920 x 1080 that is (1478 - 64) /
  // 54 - 1 = 25 characters.
  const int room =
      (geometry_.counterLeft - geometry_.labelLeft) / (kGlyphAdvance * geometry_.textScale) - 1;
  label_ = picture.label.substr(0, static_cast<std::size_t>(std::max(room, 0)));
  // Reads picture_ and fills the palette that WriteRow uses, so it runs after the one is assigned
  // and before the other is called.
  BuildPalette();

  const int w = layout.width;
  const int h = layout.height;
  const bool mirror = picture.signal && picture.mirror;
  sourceColumn_.resize(static_cast<std::size_t>(w));
  for (int ox = 0; ox < w; ++ox) {
    const int u = mirror ? w - 1 - ox : ox;
    // Rounds down to the nearest earlier sample: shrinking 1920 to 640 makes output column 1 show
    // source sample 3. Columns inverts exactly this formula.
    sourceColumn_[static_cast<std::size_t>(ox)] =
        window_.left + static_cast<int>(static_cast<std::int64_t>(u) * window_.width / w);
  }

  still_.assign(layout.Size(), 0);
  std::vector<int> indices(static_cast<std::size_t>(w));
  const std::size_t stride = layout.Stride();
  bool havePrevious = false;
  int previousKey = 0;
  int previousRow = 0;
  const bool upsideDown = picture.signal && picture.upsideDown;
  for (int oy = 0; oy < h; ++oy) {
    const int v = upsideDown ? h - 1 - oy : oy;
    const int sy =
        window_.top + static_cast<int>(static_cast<std::int64_t>(v) * window_.height / h);
    const int key = RowKey(sy);
    const int memoryRow = layout.bottomUp ? h - 1 - oy : oy;
    // Neighbouring output rows often show identical source lines, so the finished row is copied
    // instead of being classified pixel by pixel again. The columns were fixed above for the whole
    // frame, which leaves the source line as the only difference between rows.
    if (havePrevious && key == previousKey) {
      std::memcpy(&still_[static_cast<std::size_t>(memoryRow) * stride],
                  &still_[static_cast<std::size_t>(previousRow) * stride], stride);
    } else {
      for (int ox = 0; ox < w; ++ox)
        indices[static_cast<std::size_t>(ox)] =
            SourceIndex(sourceColumn_[static_cast<std::size_t>(ox)], sy);
      WriteRow(oy, indices.data(), still_.data());
    }
    havePrevious = true;
    previousKey = key;
    // Kept as a position in memory, not as an output row, because the copy above works on the
    // buffer directly.
    previousRow = memoryRow;
  }
  return true;
}

void PatternRenderer::BuildPalette() {
  palette_.assign(kPaletteSize, Pixel{});
  const double pi = std::acos(-1.0);
  const double turn = picture_.hue * pi / 180.0;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb rgb = SourceColour(i);
    double y = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    // 1.772 is 2 * (1 - 0.114) and 1.402 is 2 * (1 - 0.299), which scales both colour differences
    // to -0.5 to 0.5.
    double cb = (rgb.b - y) / 1.772;
    double cr = (rgb.r - y) / 1.402;
    // The two no-signal colours are exempt, and without a signal the controls touch nothing.
    const bool adjusted = picture_.signal && i != kNoSignalBand && i != kNoSignalText;
    if (adjusted) {
      // Contrast scales from black and comes first, so the brightness offset is not multiplied by
      // it.
      y = y * picture_.contrast + picture_.brightness;
      // Turns the (cb, cr) vector by the hue angle and then scales it. Both results go to
      // temporaries since each needs the old pair.
      const double cb2 = (cb * c - cr * s) * picture_.saturation;
      const double cr2 = (cb * s + cr * c) * picture_.saturation;
      cb = cb2;
      cr = cr2;
    }
    Pixel& p = palette_[static_cast<std::size_t>(i)];
    // Luma spans 16 to 235 and chroma 16 to 240, while the RGB values below use the full 0 to 255.
    // The 75 % white bar gets y = 16 + 164.25, stored as 180, and r = 191.
    p.y = Clamp8(16 + 219 * y);
    p.u = Clamp8(128 + 224 * cb);
    p.v = Clamp8(128 + 224 * cr);
    p.r = Clamp8(255 * (y + 1.402 * cr));
    p.g = Clamp8(255 * (y - 0.344136 * cb - 0.714136 * cr));
    p.b = Clamp8(255 * (y + 1.772 * cb));
  }
}

// Classifies one source point. The border is tested before the bands and so wins over all of them.
// The box and the counter are left out because they change with the frame number.
int PatternRenderer::SourceIndex(int sx, int sy) const {
  const PatternGeometry& g = geometry_;
  const int sw = picture_.sourceWidth;
  const int sh = picture_.sourceHeight;
  const int scale = g.textScale;
  if (!picture_.signal) {
    const int textScale = std::max(1, sh / 60);
    const int textWidth =
        static_cast<int>(std::strlen(kNoSignalMessage)) * kGlyphAdvance * textScale;
    const int left = (sw - textWidth) / 2;
    const int top = (sh - kGlyphHeight * textScale) / 2;
    // No lower edge is tested, as GlyphPixel reports rows past the glyph as unlit. On a narrow
    // source left can be negative, which cuts the message at both sides.
    if (sx >= left && sy >= top && sx < left + textWidth) {
      const int cell = (sx - left) / (kGlyphAdvance * textScale);
      // Column within the character cell, 0 to 5; column 5 is the blank gap, which GlyphPixel
      // reports as unlit.
      const int gx = (sx - left) / textScale - cell * kGlyphAdvance;
      const int gy = (sy - top) / textScale;
      if (GlyphPixel(GlyphOf(kNoSignalMessage[cell]), gx, gy)) return kNoSignalText;
    }
    return kNoSignalBand;
  }
  if (sx < g.border || sy < g.border || sx >= sw - g.border || sy >= sh - g.border) return kBorder;
  if (sy < g.barsEnd) {
    if (sx >= g.marker.left && sx < g.marker.left + g.marker.width && sy >= g.marker.top &&
        sy < g.marker.top + g.marker.height)
      return kMarker;
    // Eight equal bars: on a 1920 source each is 240 samples wide, so sample 240 is the first of
    // bar 1.
    return kBar0 + static_cast<int>(static_cast<std::int64_t>(sx) * 8 / sw);
  }
  if (sy < g.textEnd) {
    const int width = static_cast<int>(label_.size()) * kGlyphAdvance * scale;
    if (sx >= g.labelLeft && sx < g.labelLeft + width && sy >= g.textTop) {
      const int cell = (sx - g.labelLeft) / (kGlyphAdvance * scale);
      const int gx = (sx - g.labelLeft) / scale - cell * kGlyphAdvance;
      const int gy = (sy - g.textTop) / scale;
      if (GlyphPixel(GlyphOf(label_[static_cast<std::size_t>(cell)]), gx, gy)) return kText;
    }
    return kTextBand;
  }
  if (sy < g.rampEnd) {
    const int span = std::max(1, sw - 1);
    // Dividing by the last sample's position makes the ramp end at level 255; on a 1920 source,
    // sample 960 gets 960 * 255 / 1919 = 127.
    return kRamp0 + static_cast<int>(static_cast<std::int64_t>(sx) * 255 / span);
  }
  return kMotionBand;
}

// Lines with the same key are the same line.
int PatternRenderer::RowKey(int sy) const {
  // The limits mirror those in SourceIndex. A band moved in one place only would make Prepare copy
  // a row that differs. Keys 1 to 7 name uniform zones; 100 and 200 upwards number the glyph rows
  // of the message and the label, so the groups never collide.
  const PatternGeometry& g = geometry_;
  const int sh = picture_.sourceHeight;
  if (!picture_.signal) {
    const int textScale = std::max(1, sh / 60);
    const int top = (sh - kGlyphHeight * textScale) / 2;
    if (sy >= top && sy < top + kGlyphHeight * textScale) return 100 + (sy - top) / textScale;
    return 1;
  }
  if (sy < g.border || sy >= sh - g.border) return 2;
  if (sy < g.barsEnd) {
    return sy >= g.marker.top && sy < g.marker.top + g.marker.height ? 3 : 4;
  }
  if (sy < g.textEnd) {
    if (sy >= g.textTop && sy < g.textTop + kGlyphHeight * g.textScale)
      return 200 + (sy - g.textTop) / g.textScale;
    return 5;
  }
  return sy < g.rampEnd ? 6 : 7;
}

// Takes one palette index per output column, already mirrored, and the start of the whole frame;
// the row's place in memory follows from bottomUp.
void PatternRenderer::WriteRow(int oy, const int* indices, std::uint8_t* frame) const {
  const int w = layout_.width;
  const int memoryRow = layout_.bottomUp ? layout_.height - 1 - oy : oy;
  std::uint8_t* row = frame + static_cast<std::size_t>(memoryRow) * layout_.Stride();
  if (layout_.format == PixelFormat::kYuy2) {
    for (int x = 0; x + 1 < w; x += 2) {
      const Pixel& a = palette_[static_cast<std::size_t>(indices[x])];
      const Pixel& b = palette_[static_cast<std::size_t>(indices[x + 1])];
      std::uint8_t* p = row + 2 * x;
      p[0] = a.y;
      // A pair has one chroma value, so two different colours share their mean, rounded up: 128
      // beside 44 gives 86.
      p[1] = static_cast<std::uint8_t>((a.u + b.u + 1) / 2);
      p[2] = b.y;
      p[3] = static_cast<std::uint8_t>((a.v + b.v + 1) / 2);
    }
  } else {
    for (int x = 0; x < w; ++x) {
      const Pixel& a = palette_[static_cast<std::size_t>(indices[x])];
      std::uint8_t* p = row + 4 * x;
      p[0] = a.b;
      p[1] = a.g;
      p[2] = a.r;
      p[3] = 0xFF;
    }
  }
}

// Output column u shows sample left + floor(u * window width / w), so the first column at or past
// a sample is a ceiling. Shrinking 1920 to 640, samples [4, 107) give columns [2, 36): column 2
// shows sample 6 and column 35 shows sample 105.
PatternRenderer::Span PatternRenderer::Columns(int from, int to) const {
  const int w = layout_.width;
  const std::int64_t u0 =
      CeilDiv(static_cast<std::int64_t>(from - window_.left) * w, window_.width);
  const std::int64_t u1 = CeilDiv(static_cast<std::int64_t>(to - window_.left) * w, window_.width);
  // Clamping cuts off what lies outside the window; a range wholly outside it comes out empty.
  Span s{static_cast<int>(std::clamp<std::int64_t>(u0, 0, w)),
         static_cast<int>(std::clamp<std::int64_t>(u1, 0, w))};
  // Reflecting a half-open range swaps its ends, so the old end gives the new first column.
  if (picture_.signal && picture_.mirror) s = Span{w - s.end, w - s.first};
  return s;
}

// The vertical counterpart of Columns. The result counts rows as seen on screen; FillSource
// applies bottomUp afterwards.
PatternRenderer::Span PatternRenderer::Rows(int from, int to) const {
  const int h = layout_.height;
  const std::int64_t v0 =
      CeilDiv(static_cast<std::int64_t>(from - window_.top) * h, window_.height);
  const std::int64_t v1 = CeilDiv(static_cast<std::int64_t>(to - window_.top) * h, window_.height);
  Span s{static_cast<int>(std::clamp<std::int64_t>(v0, 0, h)),
         static_cast<int>(std::clamp<std::int64_t>(v1, 0, h))};
  if (picture_.signal && picture_.upsideDown) s = Span{h - s.end, h - s.first};
  return s;
}

void PatternRenderer::FillSource(int x0, int y0, int x1, int y1, int index,
                                 std::uint8_t* frame) const {
  const Span cols = Columns(x0, x1);
  const Span rows = Rows(y0, y1);
  // Empty when the clip window hides the rectangle, or when shrinking skips all of its samples.
  if (cols.first >= cols.end || rows.first >= rows.end) return;
  const Pixel& p = palette_[static_cast<std::size_t>(index)];
  const std::size_t stride = layout_.Stride();
  for (int oy = rows.first; oy < rows.end; ++oy) {
    const int memoryRow = layout_.bottomUp ? layout_.height - 1 - oy : oy;
    std::uint8_t* row = frame + static_cast<std::size_t>(memoryRow) * stride;
    if (layout_.format == PixelFormat::kYuy2) {
      // Whole pairs: the chroma of a pair is shared.
      const int first = cols.first & ~1;
      // An odd edge is widened to its pair, so the columns [3, 7) are filled as [2, 8).
      const int end = std::min(layout_.width, (cols.end + 1) & ~1);
      for (int x = first; x < end; x += 2) {
        std::uint8_t* q = row + 2 * x;
        q[0] = p.y;
        q[1] = p.u;
        q[2] = p.y;
        q[3] = p.v;
      }
    } else {
      for (int x = cols.first; x < cols.end; ++x) {
        std::uint8_t* q = row + 4 * x;
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
        q[3] = 0xFF;
      }
    }
  }
}

// Positions and scale are in source pixels, so the text is clipped, stretched and mirrored
// together with the rest of the picture.
void PatternRenderer::DrawText(const std::string& text, int left, int top, int scale, int index,
                               std::uint8_t* frame) const {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphOf(text[i]);
    const int cellLeft = left + static_cast<int>(i) * kGlyphAdvance * scale;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      // Runs of lit pixels in a glyph row are filled at once.
      int gx = 0;
      while (gx < kGlyphWidth) {
        if (!GlyphPixel(glyph, gx, gy)) {
          ++gx;
          continue;
        }
        int end = gx;
        while (end < kGlyphWidth && GlyphPixel(glyph, end, gy))
          ++end;
        FillSource(cellLeft + gx * scale, top + gy * scale, cellLeft + end * scale,
                   top + (gy + 1) * scale, index, frame);
        gx = end;
      }
    }
  }
}

bool PatternRenderer::Render(std::uint64_t number, std::uint8_t* out, std::size_t size) const {
  if (!Prepared() || out == nullptr || size < still_.size()) return false;
  // This copy also wipes the box and counter of an earlier frame from a reused buffer, so it has
  // to come before the drawing.
  std::memcpy(out, still_.data(), still_.size());
  const PatternGeometry& g = geometry_;

  // The counter: the frame number's last digits.
  std::string digits(static_cast<std::size_t>(g.counterDigits), '0');
  std::uint64_t n = number;
  for (int i = g.counterDigits - 1; i >= 0; --i) {
    // Filled from the right with leading zeros kept: with seven digits, 42 shows as 0000042 and
    // 12345678 as 2345678.
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (!picture_.signal) {
    const int sh = picture_.sourceHeight;
    const int sw = picture_.sourceWidth;
    const int scale = std::max(1, sh / 60);
    const int width = g.counterDigits * kGlyphAdvance * scale;
    // Two glyph heights below the top of the message, which leaves one glyph height free between
    // the two lines.
    const int top = (sh - kGlyphHeight * scale) / 2 + 2 * kGlyphHeight * scale;
    DrawText(digits, (sw - width) / 2, top, scale, kNoSignalText, out);
    return true;
  }
  DrawText(digits, g.counterLeft, g.textTop, g.textScale, kText, out);
  const int left = g.BoxLeft(number);
  FillSource(left, g.boxTop, left + g.boxSide, g.boxTop + g.boxSide, kBox, out);
  return true;
}

}  // namespace zqp::vcard
