/*
 * Turns a picture description into frame bytes in two stages: a still frame is built once per
 * change of settings, then each frame adds its marks, the parts that move. Prepare must succeed
 * first; it fills the clamped window, the scene, the palette and the column map, which the still
 * frame and all later drawing read. Colours travel as palette indices and become bytes in the
 * output format only when a row is written or a mark is filled. Columns and Rows carry mark
 * rectangles from source to output coordinates, and drawing and restoring both go through them, so
 * a mark is put back where it was drawn. Update keeps a small table of buffers it has written, so
 * that it can repair one instead of copying the whole still frame.
 */
#include "vcard/pattern/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vcard/pattern/font.h"
#include "vcard/pattern/scene.h"

namespace zqp::vcard {
namespace {

// Rounds halves up, then saturates, so colours pushed out of range by the controls end at 0 or 255
// instead of wrapping: 147.4 gives 147, 260 gives 255 and -3 gives 0.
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
  // Integer division truncates towards zero, which for a negative a already is the ceiling: -7 / 2
  // gives -3. Only a positive a with a remainder needs one more: 7 / 2 gives 3, so the result is
  // 4.
  const std::int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

// Bytes of one pixel in the first plane (a pair of them shares 4 in 4:2:2).
std::size_t PixelBytes(const FrameLayout& layout) {
  return layout.PlaneAt(0).rowBytes / static_cast<std::size_t>(layout.width);
}

// The added 1 rounds a half up: 100 and 101 give 101. The four-value form adds 2 for the same
// reason.
std::uint8_t Average(int a, int b) {
  return static_cast<std::uint8_t>((a + b + 1) / 2);
}

std::uint8_t Average(int a, int b, int c, int d) {
  return static_cast<std::uint8_t>((a + b + c + d + 2) / 4);
}

}  // namespace

// Constructor and destructor are defined here because the header only declares Scene, and the
// unique_ptr that owns one needs the complete type to delete it.
PatternRenderer::PatternRenderer() = default;
PatternRenderer::~PatternRenderer() = default;

bool PatternRenderer::Prepare(const FrameLayout& layout, const Picture& picture) {
  // An unchanged request must not raise preparations_, or Update would take every buffer it
  // remembers for stale and write it whole.
  if (Prepared() && layout == layout_ && picture == picture_) return true;
  if (!layout.Valid() || picture.sourceWidth < 1 || picture.sourceHeight < 1 ||
      picture.sourceWidth > FrameLayout::kMaxSide || picture.sourceHeight > FrameLayout::kMaxSide) {
    // An empty still_ is what makes Prepared() false. layout_ and picture_ keep their earlier
    // values, but the Prepared() test above stops them from matching a later call.
    still_.clear();
    scene_.reset();
    Forget();
    return false;
  }
  layout_ = layout;
  picture_ = picture;
  // Buffers remembered by Update carry the count they were written under, so raising it makes all
  // of them get a whole frame next time.
  ++preparations_;

  const int sw = picture.sourceWidth;
  const int sh = picture.sourceHeight;
  window_ = Window{0, 0, sw, sh};
  if (picture.signal && picture.clip.width > 0 && picture.clip.height > 0) {
    // The left and top edges are clamped first because the room left for width and height depends
    // on them. With a 1920 wide source, a clip at left 2000 becomes left 1919 and width 1, so the
    // window is never empty and the divisions by its size in Columns and Rows hold.
    window_.left = Clamp(picture.clip.left, 0, sw - 1);
    window_.top = Clamp(picture.clip.top, 0, sh - 1);
    window_.width = Clamp(picture.clip.width, 1, sw - window_.left);
    window_.height = Clamp(picture.clip.height, 1, sh - window_.top);
  }
  // The order from here matters: the palette, the scene and the column map must all be ready
  // before BuildStill, which reads them for every pixel.
  scene_ = scene::MakeScene(picture);
  BuildPalette();

  const int w = layout.width;
  const bool mirror = picture.signal && picture.mirror;
  sourceColumn_.resize(static_cast<std::size_t>(w));
  for (int ox = 0; ox < w; ++ox) {
    const int u = mirror ? w - 1 - ox : ox;
    // Nearest neighbour, rounding down: a 1920 wide window in 1280 columns shows samples 0, 1, 3,
    // 4, 6 and so on. The product is taken in 64 bits so that it cannot overflow an int. Columns
    // is the exact inverse of this formula, so change both together.
    sourceColumn_[static_cast<std::size_t>(ox)] =
        window_.left + static_cast<int>(static_cast<std::int64_t>(u) * window_.width / w);
  }
  BuildStill();
  ChooseSamples();
  return true;
}

void PatternRenderer::BuildPalette() {
  palette_.assign(scene::kPaletteSize, Pixel{});
  // The colour controls work on the frame's luma and chroma; an RGB frame
  // takes the matrix a YUV frame of its size has.
  const bool hd = layout_.height >= kBt709FromLines;
  // Weights of red and blue in luma; green takes the rest, so the three add up to 1 and a grey has
  // no chroma.
  const double kr = hd ? 0.2126 : 0.299;
  const double kb = hd ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  const double pi = std::acos(-1.0);
  const double turn = picture_.hue * pi / 180.0;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  for (int i = 0; i < scene::kPaletteSize; ++i) {
    const scene::Rgb rgb = scene::Colour(i, picture_.solid);
    double y = kr * rgb.r + kg * rgb.g + kb * rgb.b;
    // The divisors scale chroma to -0.5 to 0.5: for pure blue y equals kb, and (1 - kb) / (2 * (1
    // - kb)) is 0.5.
    double cb = (rgb.b - y) / (2 * (1 - kb));
    double cr = (rgb.r - y) / (2 * (1 - kr));
    // The controls skip the no-signal picture and the entries the scene does not mark as adjusted.
    // Contrast acts before brightness: y = 1 with contrast 0.5 and brightness 0.1 gives 0.6.
    if (picture_.signal && scene::Adjusted(i)) {
      y = y * picture_.contrast + picture_.brightness;
      const double cb2 = (cb * c - cr * s) * picture_.saturation;
      const double cr2 = (cb * s + cr * c) * picture_.saturation;
      cb = cb2;
      cr = cr2;
    }
    Pixel& p = palette_[static_cast<std::size_t>(i)];
    // Luma goes to 16 to 235 and chroma to 16 to 240, centred on 128. Values are clamped only
    // here, after all the controls, so no step works on an already clipped colour.
    p.y = Clamp8(16 + 219 * y);
    p.u = Clamp8(128 + 224 * cb);
    p.v = Clamp8(128 + 224 * cr);
    // RGB is recovered from the adjusted y, cb and cr by undoing the equations above, so the
    // controls affect RGB frames as they do YUV ones.
    p.r = Clamp8(255 * (y + 2 * (1 - kr) * cr));
    p.g = Clamp8(255 * (y - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr));
    p.b = Clamp8(255 * (y + 2 * (1 - kb) * cb));
  }
}

void PatternRenderer::BuildStill() {
  const int w = layout_.width;
  const int h = layout_.height;
  // Bytes that no row writer touches, such as padding where the stride exceeds the row's bytes,
  // stay zero.
  still_.assign(layout_.Size(), 0);

  // The source line of every output row, and its key: rows of the same key
  // are drawn once and copied.
  std::vector<int> line(static_cast<std::size_t>(h)), key(static_cast<std::size_t>(h));
  const bool upsideDown = picture_.signal && picture_.upsideDown;
  for (int oy = 0; oy < h; ++oy) {
    const int v = upsideDown ? h - 1 - oy : oy;
    line[static_cast<std::size_t>(oy)] =
        window_.top + static_cast<int>(static_cast<std::int64_t>(v) * window_.height / h);
    // Rows with equal keys must look the same in every column, since only the first of a run is
    // drawn.
    key[static_cast<std::size_t>(oy)] = scene_->RowKey(line[static_cast<std::size_t>(oy)]);
  }
  const auto indicesOf = [&](int oy, std::vector<int>& out) {
    const int sy = line[static_cast<std::size_t>(oy)];
    for (int ox = 0; ox < w; ++ox)
      out[static_cast<std::size_t>(ox)] =
          scene_->Index(sourceColumn_[static_cast<std::size_t>(ox)], sy);
  };
  const auto same = [&](int a, int b) {
    return key[static_cast<std::size_t>(a)] == key[static_cast<std::size_t>(b)];
  };

  std::vector<int> top(static_cast<std::size_t>(w)), bottom(static_cast<std::size_t>(w));
  const Plane first = layout_.PlaneAt(0);
  for (int oy = 0; oy < h; ++oy) {
    std::uint8_t* row =
        &still_[first.offset + static_cast<std::size_t>(layout_.MemoryRow(oy)) * first.stride];
    // Only the row directly above is compared, so a repeated key further up is drawn again. Both
    // addresses go through MemoryRow, because neighbours in the picture need not follow each other
    // in memory in the same direction.
    if (oy > 0 && same(oy, oy - 1)) {
      const std::uint8_t* above =
          &still_[first.offset +
                  static_cast<std::size_t>(layout_.MemoryRow(oy - 1)) * first.stride];
      std::memcpy(row, above, first.rowBytes);
    } else {
      indicesOf(oy, top);
      WriteRow(oy, top.data(), still_.data());
    }
  }
  if (ChromaShiftY(layout_.format) == 0) return;
  // 4:2:0: a chroma row from two picture rows; a pair like the pair above is copied.
  for (int cy = 0; cy < h / 2; ++cy) {
    // Both rows must match their counterparts two rows up, since the chroma sample averages over
    // the pair. The test on cy keeps the first pair from looking above the frame.
    if (cy > 0 && same(2 * cy, 2 * cy - 2) && same(2 * cy + 1, 2 * cy - 1)) {
      for (int p = 1; p < layout_.PlaneCount(); ++p) {
        const Plane plane = layout_.PlaneAt(p);
        std::uint8_t* row = &still_[plane.offset + static_cast<std::size_t>(cy) * plane.stride];
        std::memcpy(row, row - plane.stride, plane.rowBytes);
      }
    } else {
      indicesOf(2 * cy, top);
      indicesOf(2 * cy + 1, bottom);
      WriteChromaRow(cy, top.data(), bottom.data(), still_.data());
    }
  }
}

// Takes one palette index per output column, with clip and mirroring already applied. For the
// 4:2:0 formats it writes luma only; their chroma needs two rows and comes from WriteChromaRow.
void PatternRenderer::WriteRow(int oy, const int* indices, std::uint8_t* frame) const {
  const int w = layout_.width;
  const Plane first = layout_.PlaneAt(0);
  std::uint8_t* row =
      frame + first.offset + static_cast<std::size_t>(layout_.MemoryRow(oy)) * first.stride;
  const auto at = [&](int x) -> const Pixel& {
    return palette_[static_cast<std::size_t>(indices[x])];
  };
  switch (layout_.format) {
    case PixelFormat::kYuy2:
      // Two pixels share four bytes, so x moves by two and the pair starts at byte 2 * x. Each
      // keeps its own luma, and the chroma is their average.
      for (int x = 0; x + 1 < w; x += 2) {
        const Pixel& a = at(x);
        const Pixel& b = at(x + 1);
        std::uint8_t* p = row + 2 * x;
        p[0] = a.y;
        p[1] = Average(a.u, b.u);
        p[2] = b.y;
        p[3] = Average(a.v, b.v);
      }
      break;
    case PixelFormat::kUyvy:
      for (int x = 0; x + 1 < w; x += 2) {
        const Pixel& a = at(x);
        const Pixel& b = at(x + 1);
        std::uint8_t* p = row + 2 * x;
        p[0] = Average(a.u, b.u);
        p[1] = a.y;
        p[2] = Average(a.v, b.v);
        p[3] = b.y;
      }
      break;
    case PixelFormat::kNv12:
    case PixelFormat::kI420:
      for (int x = 0; x < w; ++x)
        row[x] = at(x).y;
      break;
    case PixelFormat::kRgb24:
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = row + 3 * x;
        p[0] = at(x).b;
        p[1] = at(x).g;
        p[2] = at(x).r;
      }
      break;
    case PixelFormat::kRgb32:
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = row + 4 * x;
        p[0] = at(x).b;
        p[1] = at(x).g;
        p[2] = at(x).r;
        p[3] = 0xFF;
      }
      break;
  }
}

void PatternRenderer::WriteChromaRow(int cy, const int* top, const int* bottom,
                                     std::uint8_t* frame) const {
  const auto at = [&](const int* indices, int x) -> const Pixel& {
    return palette_[static_cast<std::size_t>(indices[x])];
  };
  const Plane first = layout_.PlaneAt(1);
  std::uint8_t* row = frame + first.offset + static_cast<std::size_t>(cy) * first.stride;
  // A null vRow stands for NV12, where U and V alternate in one plane; I420 sets it and writes
  // them to separate planes.
  std::uint8_t* vRow = nullptr;
  if (layout_.format == PixelFormat::kI420) {
    const Plane v = layout_.PlaneAt(2);
    vRow = frame + v.offset + static_cast<std::size_t>(cy) * v.stride;
  }
  for (int cx = 0; cx < layout_.width / 2; ++cx) {
    const Pixel& a = at(top, 2 * cx);
    const Pixel& b = at(top, 2 * cx + 1);
    const Pixel& c = at(bottom, 2 * cx);
    const Pixel& d = at(bottom, 2 * cx + 1);
    const std::uint8_t u = Average(a.u, b.u, c.u, d.u);
    const std::uint8_t v = Average(a.v, b.v, c.v, d.v);
    if (vRow != nullptr) {
      row[cx] = u;
      vRow[cx] = v;
    } else {
      row[2 * cx] = u;
      row[2 * cx + 1] = v;
    }
  }
}

// Column u shows a sample at or after `from` exactly when u is at least the ceiling computed here,
// so adjoining source ranges give adjoining spans without gap or overlap. With 1920 samples in
// 1280 columns, samples 3 to 5 give columns 2 and 3. Sample 2 gives the empty span 2 to 2, as no
// column shows it.
PatternRenderer::Span PatternRenderer::Columns(int from, int to) const {
  const int w = layout_.width;
  const std::int64_t u0 =
      CeilDiv(static_cast<std::int64_t>(from - window_.left) * w, window_.width);
  const std::int64_t u1 = CeilDiv(static_cast<std::int64_t>(to - window_.left) * w, window_.width);
  // Parts of a mark outside the clip window are cut off here, which keeps the fills and copies
  // inside the frame.
  Span s{static_cast<int>(std::clamp<std::int64_t>(u0, 0, w)),
         static_cast<int>(std::clamp<std::int64_t>(u1, 0, w))};
  // Mirroring swaps the ends of the half-open span: in 1280 columns, 2 to 4 becomes 1276 to 1278.
  if (picture_.signal && picture_.mirror) s = Span{w - s.end, w - s.first};
  return s;
}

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

// Rounds the start down and the end up to a multiple of 1 << shift: with shift 1, 3 to 5 becomes 2
// to 6, and with shift 0 nothing changes.
PatternRenderer::Span PatternRenderer::Whole(Span s, int shift, int limit) const {
  const int mask = (1 << shift) - 1;
  return Span{s.first & ~mask, std::min(limit, (s.end + mask) & ~mask)};
}

// Widening first gives each chroma sample under the mark the mark's own colour, not a mix with its
// neighbour. CopyStill widens in the same way and must go on doing so, or the extra pixels would
// stay behind when the mark moves.
void PatternRenderer::Fill(Span cols, Span rows, int index, std::uint8_t* frame) const {
  cols = Whole(cols, ChromaShiftX(layout_.format), layout_.width);
  rows = Whole(rows, ChromaShiftY(layout_.format), layout_.height);
  if (cols.first >= cols.end || rows.first >= rows.end) return;
  const Pixel& p = palette_[static_cast<std::size_t>(index)];
  const Plane first = layout_.PlaneAt(0);
  for (int oy = rows.first; oy < rows.end; ++oy) {
    std::uint8_t* row =
        frame + first.offset + static_cast<std::size_t>(layout_.MemoryRow(oy)) * first.stride;
    switch (layout_.format) {
      case PixelFormat::kYuy2:
      case PixelFormat::kUyvy: {
        const bool yuy2 = layout_.format == PixelFormat::kYuy2;
        // Both pixels of the pair have the same colour, so one four-byte group is prepared and
        // repeated from an even column.
        const std::uint8_t pair[4] = {yuy2 ? p.y : p.u, yuy2 ? p.u : p.y, yuy2 ? p.y : p.v,
                                      yuy2 ? p.v : p.y};
        for (int x = cols.first; x < cols.end; x += 2)
          std::memcpy(row + 2 * x, pair, 4);
        break;
      }
      case PixelFormat::kNv12:
      case PixelFormat::kI420:
        std::memset(row + cols.first, p.y, static_cast<std::size_t>(cols.end - cols.first));
        break;
      case PixelFormat::kRgb24:
        for (int x = cols.first; x < cols.end; ++x) {
          row[3 * x] = p.b;
          row[3 * x + 1] = p.g;
          row[3 * x + 2] = p.r;
        }
        break;
      case PixelFormat::kRgb32:
        for (int x = cols.first; x < cols.end; ++x) {
          row[4 * x] = p.b;
          row[4 * x + 1] = p.g;
          row[4 * x + 2] = p.r;
          row[4 * x + 3] = 0xFF;
        }
        break;
    }
  }
  if (ChromaShiftY(layout_.format) == 0) return;
  const Plane chroma = layout_.PlaneAt(1);
  // Halving is exact, because Whole has made the ends even for 4:2:0.
  const int c0 = cols.first / 2;
  const int c1 = cols.end / 2;
  for (int cy = rows.first / 2; cy < rows.end / 2; ++cy) {
    std::uint8_t* row = frame + chroma.offset + static_cast<std::size_t>(cy) * chroma.stride;
    if (layout_.format == PixelFormat::kNv12) {
      for (int cx = c0; cx < c1; ++cx) {
        row[2 * cx] = p.u;
        row[2 * cx + 1] = p.v;
      }
    } else {
      const Plane v = layout_.PlaneAt(2);
      std::memset(row + c0, p.u, static_cast<std::size_t>(c1 - c0));
      std::memset(frame + v.offset + static_cast<std::size_t>(cy) * v.stride + c0, p.v,
                  static_cast<std::size_t>(c1 - c0));
    }
  }
}

void PatternRenderer::CopyStill(Span cols, Span rows, std::uint8_t* frame) const {
  cols = Whole(cols, ChromaShiftX(layout_.format), layout_.width);
  rows = Whole(rows, ChromaShiftY(layout_.format), layout_.height);
  if (cols.first >= cols.end || rows.first >= rows.end) return;
  // One offset serves both buffers, since the frame and still_ share a layout.
  const auto copy = [&](std::size_t offset, std::size_t bytes) {
    std::memcpy(frame + offset, &still_[offset], bytes);
  };
  const Plane first = layout_.PlaneAt(0);
  const std::size_t pixel = PixelBytes(layout_);
  for (int oy = rows.first; oy < rows.end; ++oy)
    copy(first.offset + static_cast<std::size_t>(layout_.MemoryRow(oy)) * first.stride +
             static_cast<std::size_t>(cols.first) * pixel,
         static_cast<std::size_t>(cols.end - cols.first) * pixel);
  // 4:2:0 chroma: two bytes a sample in NV12's one plane, one in each of I420's two.
  const auto c0 = static_cast<std::size_t>(cols.first / 2);
  const auto c1 = static_cast<std::size_t>(cols.end / 2);
  const std::size_t sample = layout_.format == PixelFormat::kNv12 ? 2 : 1;
  for (int p = 1; p < layout_.PlaneCount(); ++p) {
    const Plane plane = layout_.PlaneAt(p);
    for (int cy = rows.first / 2; cy < rows.end / 2; ++cy)
      copy(plane.offset + static_cast<std::size_t>(cy) * plane.stride + c0 * sample,
           (c1 - c0) * sample);
  }
}

void PatternRenderer::Draw(const scene::Mark& mark, std::uint8_t* frame) const {
  const Window& a = mark.area;
  // A mark without text is a filled rectangle. For text only the lit pixels are drawn and the
  // background shows through, and they must lie within the mark's area, because RestoreMarks puts
  // back that area alone.
  if (mark.length == 0) {
    Fill(Columns(a.left, a.left + a.width), Rows(a.top, a.top + a.height), mark.index, frame);
    return;
  }
  const int scale = mark.scale;
  for (int i = 0; i < mark.length; ++i) {
    const Glyph& glyph = GlyphOf(mark.text[i]);
    const int cellLeft = a.left + i * kGlyphAdvance * scale;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      const Span rows = Rows(a.top + gy * scale, a.top + (gy + 1) * scale);
      // Runs of lit pixels in a glyph row are filled at once.
      int gx = 0;
      while (gx < kGlyphWidth) {
        if (!GlyphPixel(glyph, gx, gy)) {
          ++gx;
          continue;
        }
        // A row with pixels 1, 2 and 4 lit makes two fills, 1 to 3 and 4 to 5, each multiplied by
        // the scale.
        int end = gx;
        while (end < kGlyphWidth && GlyphPixel(glyph, end, gy))
          ++end;
        Fill(Columns(cellLeft + gx * scale, cellLeft + end * scale), rows, mark.index, frame);
        gx = end;
      }
    }
  }
}

void PatternRenderer::DrawMarks(std::uint64_t number, std::uint8_t* frame) const {
  scene::Marks marks;
  scene_->MarksOf(number, marks);
  // Later marks cover earlier ones, so the order the scene gives them in counts.
  for (int i = 0; i < marks.count; ++i)
    Draw(marks.items[i], frame);
}

void PatternRenderer::RestoreMarks(std::uint64_t number, std::uint8_t* frame) const {
  scene::Marks marks;
  scene_->MarksOf(number, marks);
  for (int i = 0; i < marks.count; ++i) {
    const Window& a = marks.items[i].area;
    CopyStill(Columns(a.left, a.left + a.width), Rows(a.top, a.top + a.height), frame);
  }
}

// Leaves the table of remembered buffers alone, so Update knows nothing of what is written here. A
// larger buffer is accepted and its tail is not touched.
bool PatternRenderer::Render(std::uint64_t number, std::uint8_t* out, std::size_t size) const {
  if (!Prepared() || out == nullptr || size < still_.size()) return false;
  std::memcpy(out, still_.data(), still_.size());
  DrawMarks(number, out);
  return true;
}

// --- frames written over what a buffer held ------------------------------------------

void PatternRenderer::ChooseSamples() {
  // Points on an 8 x 8 grid of the frame, away from everywhere a mark can
  // be (and from the chroma it shares), and their bytes in every plane.
  samples_.clear();
  const int w = layout_.width;
  const int h = layout_.height;
  struct Box {
    Span cols, rows;
  };
  std::vector<Box> away;
  scene::Marks area;
  scene_->MovingArea(area);
  for (int i = 0; i < area.count; ++i) {
    const Window& a = area.items[i].area;
    const Span c = Columns(a.left, a.left + a.width);
    const Span r = Rows(a.top, a.top + a.height);
    // Whole can widen a mark by one column or row on each side; a margin of two keeps samples
    // clear of that.
    away.push_back(Box{Span{c.first - 2, c.end + 2}, Span{r.first - 2, r.end + 2}});
  }
  const Plane first = layout_.PlaneAt(0);
  const std::size_t pixel = PixelBytes(layout_);
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      // Centres of eight equal parts: at width 1920 they are 120, 360 and so on up to 1800.
      const int x = (2 * i + 1) * w / 16;
      const int y = (2 * j + 1) * h / 16;
      const bool moving = std::any_of(away.begin(), away.end(), [&](const Box& b) {
        return x >= b.cols.first && x < b.cols.end && y >= b.rows.first && y < b.rows.end;
      });
      if (moving) continue;
      const std::size_t at = first.offset +
                             static_cast<std::size_t>(layout_.MemoryRow(y)) * first.stride +
                             static_cast<std::size_t>(x) * pixel;
      for (std::size_t k = 0; k < pixel; ++k)
        samples_.push_back(at + k);
      for (int p = 1; p < layout_.PlaneCount(); ++p) {
        const Plane plane = layout_.PlaneAt(p);
        const std::size_t sample = layout_.format == PixelFormat::kNv12 ? 2 : 1;
        const std::size_t c = plane.offset + static_cast<std::size_t>(y / 2) * plane.stride +
                              static_cast<std::size_t>(x / 2) * sample;
        for (std::size_t k = 0; k < sample; ++k)
          samples_.push_back(c + k);
      }
    }
  }
}

// A difference proves that the buffer was changed, but a match proves little, as at most 64 points
// are looked at. That is why Update also writes the whole frame at intervals.
bool PatternRenderer::SamplesHold(const std::uint8_t* frame) const {
  for (std::size_t offset : samples_)
    if (frame[offset] != still_[offset]) return false;
  return true;
}

bool PatternRenderer::Update(std::uint64_t number, std::uint8_t* out, std::size_t size) {
  if (!Prepared() || out == nullptr || size < still_.size()) return false;
  // Serves as a clock for finding the least recently used record. It starts from 1, so unused
  // records, with 0, are older than any used one.
  ++uses_;
  Held* held = nullptr;
  for (Held& h : held_)
    if (h.address == out && h.size == size) held = &h;
  // reuses is 0 after a whole write, so 31 partial writes can follow before the 32nd is whole
  // again. SamplesHold comes last, so the buffer is read only when its record is current.
  if (held != nullptr && held->preparation == preparations_ && held->reuses + 1 < kFullEvery &&
      SamplesHold(out)) {
    RestoreMarks(held->number, out);
    // The samples avoid the area of the marks, so a change there goes unnoticed. Restoring under
    // the new marks as well gives text the right background, and it must come before drawing.
    RestoreMarks(number, out);
    DrawMarks(number, out);
    // The next call needs this number to find the marks it has to remove.
    held->number = number;
    ++held->reuses;
    held->lastUse = uses_;
    ++counts_.partial;
    return true;
  }
  Render(number, out, size);
  // A buffer without a record takes the one used longest ago; a known buffer keeps its own and
  // only has it refreshed.
  if (held == nullptr) {
    held = &held_[0];
    for (Held& h : held_)
      if (h.lastUse < held->lastUse) held = &h;
  }
  *held = Held{out, size, preparations_, number, 0, uses_};
  ++counts_.whole;
  return true;
}

// A cleared record has a null address, which Update never looks for, and a lastUse of 0, so it is
// taken first. The counters run on.
void PatternRenderer::Forget() {
  for (Held& h : held_)
    h = Held{};
}

}  // namespace zqp::vcard
