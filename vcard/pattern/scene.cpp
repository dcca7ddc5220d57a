/*
 * Turns a Picture into a Scene: a still part answered sample by sample as palette entries, and
 * marks laid over it for a given frame number. MakeScene picks the scene, and its constructor
 * fixes the layout from the source size; nothing in a scene changes afterwards, so the frame
 * number alone decides where its marks are. Index and RowKey must agree, since lines with one key
 * have to give the same entries at every sx, and MovingArea must cover whatever MarksOf can place.
 * Colour turns the entries into RGB.
 */
#include "vcard/pattern/scene.h"

#include <algorithm>
#include <cstring>

#include "vcard/pattern/font.h"

namespace zqp::vcard {

const char* PatternName(PatternKind kind) {
  switch (kind) {
    case PatternKind::kBars:
      return "bars";
    case PatternKind::kRamp:
      return "ramp";
    case PatternKind::kCheckerboard:
      return "checkerboard";
    case PatternKind::kMovingBox:
      return "moving-box";
    case PatternKind::kSolid:
      return "solid";
  }
  return "?";
}

// Compares exactly, case included, with PatternName over kPatternKinds, so a new kind must be in
// both to be found. On false, *kind keeps its value.
bool PatternFromName(const std::string& name, PatternKind* kind) {
  for (PatternKind k : kPatternKinds) {
    if (name == PatternName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool Picture::operator==(const Picture& o) const {
  return signal == o.signal && pattern == o.pattern && solid == o.solid &&
         sourceWidth == o.sourceWidth && sourceHeight == o.sourceHeight && clip == o.clip &&
         mirror == o.mirror && upsideDown == o.upsideDown && brightness == o.brightness &&
         contrast == o.contrast && saturation == o.saturation && hue == o.hue && label == o.label;
}

// Stacks the bands by whole percentages of the height: at 1920x1080 the border is 4, the bars end
// at 648, the text at 777 and the ramp at 907, and the box band takes the rest. The lower limits
// keep scales and travel above zero in tiny pictures.
PatternGeometry PatternGeometry::For(int width, int height) {
  PatternGeometry g;
  g.border = std::max(2, height / 270);
  g.barsEnd = height * 60 / 100;
  g.textEnd = height * 72 / 100;
  g.rampEnd = height * 84 / 100;
  const int side = std::max(1, height / 10);
  g.marker = Window{width / 32 + g.border, height / 20 + g.border, side, side};
  g.textScale = std::max(1, (g.textEnd - g.barsEnd) / 14);
  g.textTop = g.barsEnd + (g.textEnd - g.barsEnd - kGlyphHeight * g.textScale) / 2;
  g.labelLeft = width / 32 + g.border;
  g.counterLeft = width - width / 32 - g.border - g.counterDigits * kGlyphAdvance * g.textScale;
  const int band = height - g.rampEnd;
  g.boxSide = std::max(1, band * 60 / 100);
  g.boxTop = g.rampEnd + (band - g.boxSide) / 2;
  g.boxStep = std::max(1, width / 240);
  // At 1920x1080 this is 1920 - 2 * 4 - 103 = 1809 positions, so the box's left runs from 4 to
  // 1812 and the box stays clear of the right border at 1916.
  g.boxTravel = std::max(1, width - 2 * g.border - g.boxSide);
  return g;
}

namespace {

// The position in [0, travel) after `number` steps of `step`.
int Travelled(std::uint64_t number, int step, int travel) {
  // The travel must be above zero. Reducing the number first leaves the result unchanged and keeps
  // the product within 64 bits for any frame number: with step 8 and travel 1809, frame 300 gives
  // 2400 % 1809 = 591.
  const auto t = static_cast<std::uint64_t>(travel);
  return static_cast<int>((number % t) * static_cast<std::uint64_t>(step) % t);
}

}  // namespace

int PatternGeometry::BoxLeft(std::uint64_t number) const {
  return border + Travelled(number, boxStep, boxTravel);
}

MovingBoxGeometry MovingBoxGeometry::For(int width, int height) {
  MovingBoxGeometry g;
  g.boxSide = std::max(1, std::min(width, height) / 4);
  g.boxTop = (height - g.boxSide) / 2;
  g.boxStep = std::max(1, width / 120);
  // The extra one counts the position where the box touches the right edge: at 1920x1080 the side
  // is 270, and the left runs from 0 to 1650.
  g.boxTravel = std::max(1, width - g.boxSide + 1);
  g.digitScale = std::max(1, g.boxSide * 8 / 10 / (g.digits * kGlyphAdvance));
  g.numberTop = g.boxTop + (g.boxSide - kGlyphHeight * g.digitScale) / 2;
  return g;
}

int MovingBoxGeometry::BoxLeft(std::uint64_t number) const {
  return Travelled(number, boxStep, boxTravel);
}

int MovingBoxGeometry::NumberLeft(std::uint64_t number) const {
  return BoxLeft(number) + (boxSide - digits * kGlyphAdvance * digitScale) / 2;
}

int CheckerboardSquare(int height) {
  return std::max(1, height / 8);
}

namespace scene {

Rgb Colour(int index, const Rgb8& solid) {
  constexpr double k75 = 0.75;
  static const Rgb kBars[8] = {{k75, k75, k75}, {k75, k75, 0}, {0, k75, k75}, {0, k75, 0},
                               {k75, 0, k75},   {k75, 0, 0},   {0, 0, k75},   {0, 0, 0}};
  if (index >= kBar0 && index < kBar0 + 8) return kBars[index - kBar0];
  // The ramps lie one after another, so the quotient picks the colour and the remainder the level:
  // entry 400 is 384 past kGreyRamp0, which is band 1 at 128 / 255, a red.
  if (index >= kGreyRamp0 && index < kPaletteSize) {
    const int band = (index - kGreyRamp0) / 256;
    const double level = ((index - kGreyRamp0) % 256) / 255.0;
    switch (band) {
      case 0:
        return {level, level, level};
      case 1:
        return {level, 0, 0};
      case 2:
        return {0, level, 0};
      default:
        return {0, 0, level};
    }
  }
  switch (index) {
    case kWhite:
    case kNoSignalText:
      return {1, 1, 1};
    case kGrey:
      return {0.25, 0.25, 0.25};
    case kSolid:
      return {solid.r / 255.0, solid.g / 255.0, solid.b / 255.0};
    case kNoSignalBand:
      return {0, 0, 0.4};
    default:  // black
      return {0, 0, 0};
  }
}

bool Adjusted(int index) {
  return index != kNoSignalBand && index != kNoSignalText;
}

void Marks::Rectangle(const Window& area, int index) {
  // A mark beyond kMax is dropped without any sign to the caller, here and in Number.
  if (count == kMax) return;
  Mark& m = items[count++];
  m = Mark{};
  m.area = area;
  m.index = index;
}

void Marks::Number(std::uint64_t number, int digits, int left, int top, int scale, int index) {
  if (count == kMax) return;
  Mark& m = items[count++];
  m = Mark{};
  m.length = std::clamp(digits, 1, static_cast<int>(sizeof(m.text)));
  // Fills from the right, so short numbers get leading zeros and long ones lose their high digits:
  // in four digits, 42 becomes 0042 and 12345 becomes 2345.
  for (int i = m.length - 1; i >= 0; --i) {
    m.text[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  m.area = Window{left, top, m.length * kGlyphAdvance * scale, kGlyphHeight * scale};
  m.index = index;
  m.scale = scale;
}

namespace {

// Whether a text of `text` drawn at (left, top) with `scale` lights (sx, sy).
bool TextPixel(const std::string& text, int left, int top, int scale, int sx, int sy) {
  const int width = static_cast<int>(text.size()) * kGlyphAdvance * scale;
  // An empty text has width 0 and returns here, before text[cell] is read. The lower edge is not
  // tested, so GlyphPixel is also asked for rows below the glyph.
  if (sx < left || sy < top || sx >= left + width) return false;
  const int cell = (sx - left) / (kGlyphAdvance * scale);
  const int gx = (sx - left) / scale - cell * kGlyphAdvance;
  const int gy = (sy - top) / scale;
  return GlyphPixel(GlyphOf(text[static_cast<std::size_t>(cell)]), gx, gy);
}

class Bars final : public Scene {
 public:
  Bars(int width, int height, const std::string& label)
      : w_(width), h_(height), g_(PatternGeometry::For(width, height)) {
    // The last - 1 keeps one character cell free before the counter. In a narrow picture the room
    // can be zero or negative, and the label is then empty.
    const int room = (g_.counterLeft - g_.labelLeft) / (kGlyphAdvance * g_.textScale) - 1;
    label_ = label.substr(0, static_cast<std::size_t>(std::max(room, 0)));
  }

  int Index(int sx, int sy) const override {
    if (sx < g_.border || sy < g_.border || sx >= w_ - g_.border || sy >= h_ - g_.border)
      return kWhite;
    if (sy < g_.barsEnd) {
      const Window& m = g_.marker;
      if (sx >= m.left && sx < m.left + m.width && sy >= m.top && sy < m.top + m.height)
        return kBlack;
      // The bars divide the full width, so the border hides the outer edge of the first and last.
      // At width 1920, sx 500 gives 4000 / 1920 = 2, the cyan bar.
      return kBar0 + static_cast<int>(static_cast<std::int64_t>(sx) * 8 / w_);
    }
    if (sy < g_.textEnd)
      return TextPixel(label_, g_.labelLeft, g_.textTop, g_.textScale, sx, sy) ? kWhite : kBlack;
    if (sy < g_.rampEnd) {
      const int span = std::max(1, w_ - 1);
      return kGreyRamp0 + static_cast<int>(static_cast<std::int64_t>(sx) * 255 / span);
    }
    return kGrey;
  }

  // Uses the same limits as Index, and a change to one needs the same change in the other. Lines
  // crossing the marker have their own key, and each font row has one, shared by its textScale
  // lines; starting at 200 keeps those apart from the small keys.
  int RowKey(int sy) const override {
    if (sy < g_.border || sy >= h_ - g_.border) return 2;
    if (sy < g_.barsEnd)
      return sy >= g_.marker.top && sy < g_.marker.top + g_.marker.height ? 3 : 4;
    if (sy < g_.textEnd) {
      if (sy >= g_.textTop && sy < g_.textTop + kGlyphHeight * g_.textScale)
        return 200 + (sy - g_.textTop) / g_.textScale;
      return 5;
    }
    return sy < g_.rampEnd ? 6 : 7;
  }

  void MarksOf(std::uint64_t number, Marks& marks) const override {
    marks.Number(number, g_.counterDigits, g_.counterLeft, g_.textTop, g_.textScale, kWhite);
    marks.Rectangle(Window{g_.BoxLeft(number), g_.boxTop, g_.boxSide, g_.boxSide}, kWhite);
  }

  void MovingArea(Marks& area) const override {
    // The counter's place and size do not depend on the number, so 0 stands for every frame.
    area.Number(0, g_.counterDigits, g_.counterLeft, g_.textTop, g_.textScale, kWhite);
    area.Rectangle(Window{g_.border, g_.boxTop, g_.boxTravel + g_.boxSide, g_.boxSide}, kWhite);
  }

 private:
  int w_, h_;
  PatternGeometry g_;
  std::string label_;
};

class Ramp final : public Scene {
 public:
  Ramp(int width, int height) : w_(width), h_(height) {}
  int Index(int sx, int sy) const override {
    const int span = std::max(1, w_ - 1);
    return kGreyRamp0 + 256 * RowKey(sy) +
           static_cast<int>(static_cast<std::int64_t>(sx) * 255 / span);
  }
  int RowKey(int sy) const override {
    return std::min(3, static_cast<int>(static_cast<std::int64_t>(sy) * 4 / h_));
  }
  void MarksOf(std::uint64_t, Marks&) const override {}
  void MovingArea(Marks&) const override {}

 private:
  int w_, h_;
};

class Checkerboard final : public Scene {
 public:
  explicit Checkerboard(int height) : side_(CheckerboardSquare(height)) {}
  int Index(int sx, int sy) const override {
    return (sx / side_ + sy / side_) % 2 == 0 ? kWhite : kBlack;
  }
  int RowKey(int sy) const override { return (sy / side_) % 2; }
  void MarksOf(std::uint64_t, Marks&) const override {}
  void MovingArea(Marks&) const override {}

 private:
  int side_;
};

class MovingBox final : public Scene {
 public:
  MovingBox(int width, int height) : w_(width), g_(MovingBoxGeometry::For(width, height)) {}
  int Index(int, int) const override { return kGrey; }
  int RowKey(int) const override { return 0; }
  void MarksOf(std::uint64_t number, Marks& marks) const override {
    const int left = g_.BoxLeft(number);
    // The box is listed before its number, so drawing in list order leaves the black digits on top
    // of the white.
    marks.Rectangle(Window{left, g_.boxTop, g_.boxSide, g_.boxSide}, kWhite);
    marks.Number(number, g_.digits, g_.NumberLeft(number), g_.numberTop, g_.digitScale, kBlack);
  }
  void MovingArea(Marks& area) const override {
    // The box can reach both edges, hence the full width. The number is centred on the box and
    // needs no area of its own while it fits inside.
    area.Rectangle(Window{0, g_.boxTop, w_, g_.boxSide}, kWhite);
  }

 private:
  int w_;
  MovingBoxGeometry g_;
};

class Solid final : public Scene {
 public:
  int Index(int, int) const override { return kSolid; }
  int RowKey(int) const override { return 0; }
  void MarksOf(std::uint64_t, Marks&) const override {}
  void MovingArea(Marks&) const override {}
};

class NoSignal final : public Scene {
 public:
  // top_ is computed from scale_, so scale_ must stay declared before it: members are initialised
  // in declaration order.
  NoSignal(int width, int height)
      : w_(width),
        h_(height),
        scale_(std::max(1, height / 60)),
        top_((height - kGlyphHeight * scale_) / 2) {}

  int Index(int sx, int sy) const override {
    const int textWidth = static_cast<int>(std::strlen(kMessage)) * kGlyphAdvance * scale_;
    return TextPixel(kMessage, (w_ - textWidth) / 2, top_, scale_, sx, sy) ? kNoSignalText
                                                                           : kNoSignalBand;
  }
  int RowKey(int sy) const override {
    if (sy >= top_ && sy < top_ + kGlyphHeight * scale_) return 100 + (sy - top_) / scale_;
    return 1;
  }
  void MarksOf(std::uint64_t number, Marks& marks) const override {
    const int width = kDigits * kGlyphAdvance * scale_;
    // Two glyph heights below the message's top leaves one empty glyph height between them. The
    // place is the same in every frame, which lets MovingArea ask for frame 0.
    marks.Number(number, kDigits, (w_ - width) / 2, top_ + 2 * kGlyphHeight * scale_, scale_,
                 kNoSignalText);
  }
  void MovingArea(Marks& area) const override { MarksOf(0, area); }

 private:
  static constexpr const char* kMessage = "NO SIGNAL";
  static constexpr int kDigits = 7;
  int w_, h_, scale_, top_;
};

}  // namespace

std::unique_ptr<Scene> MakeScene(const Picture& picture) {
  const int w = picture.sourceWidth;
  const int h = picture.sourceHeight;
  // Comes first, so the chosen pattern has no effect without a signal. The source size must be
  // positive: Bars divides by the width and Ramp by the height.
  if (!picture.signal) return std::make_unique<NoSignal>(w, h);
  switch (picture.pattern) {
    case PatternKind::kRamp:
      return std::make_unique<Ramp>(w, h);
    case PatternKind::kCheckerboard:
      return std::make_unique<Checkerboard>(h);
    case PatternKind::kMovingBox:
      return std::make_unique<MovingBox>(w, h);
    case PatternKind::kSolid:
      return std::make_unique<Solid>();
    case PatternKind::kBars:
      break;
  }
  return std::make_unique<Bars>(w, h, picture.label);
}

}  // namespace scene
}  // namespace zqp::vcard
