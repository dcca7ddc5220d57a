// What each test pattern draws, in the source picture's samples and lines:
// a palette entry for every sample of the still part, which lines are alike,
// and the marks that move from frame to frame. The renderer
// (pattern_renderer.cpp) maps this through the clip window, the scaling and
// the flips into a frame. Internal to the pattern library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcard/pattern/pattern.h"

namespace zqp::vcard::scene {

// Palette entries. The ramps' 256 levels each follow the named ones.
enum : int {
  kBar0 = 0,  // eight bars at 75 %: white, yellow, cyan, green, magenta, red, blue, black
  kWhite = 8,
  kBlack = 9,
  kGrey = 10,  // 25 %
  kSolid = 11,
  kNoSignalBand = 12,  // the card's own "no signal" picture: no colour controls
  kNoSignalText = 13,
  kGreyRamp0 = 16,
  kRedRamp0 = kGreyRamp0 + 256,
  kGreenRamp0 = kRedRamp0 + 256,
  kBlueRamp0 = kGreenRamp0 + 256,
  kPaletteSize = kBlueRamp0 + 256,
};

struct Rgb {
  double r, g, b;  // 0 to 1
};
// The colour of a palette entry; `solid` for kSolid.
Rgb Colour(int index, const Rgb8& solid);
// Whether the colour controls apply to the entry.
bool Adjusted(int index);

// Something drawn over the still part in one frame: a filled rectangle, or
// a text whose glyphs are filled and whose box is `area`.
struct Mark {
  Window area;  // in source samples and lines
  int index = 0;
  int scale = 1;   // source samples per font pixel, for a text
  int length = 0;  // characters; 0 for a rectangle
  char text[16] = {};
};

struct Marks {
  static constexpr int kMax = 4;
  Mark items[kMax];
  int count = 0;

  void Rectangle(const Window& area, int index);
  // The last `digits` decimal digits of `number`, with their top-left corner at (left, top).
  void Number(std::uint64_t number, int digits, int left, int top, int scale, int index);
};

class Scene {
 public:
  virtual ~Scene() = default;
  // The palette entry of source sample (sx, sy) in the still part.
  virtual int Index(int sx, int sy) const = 0;
  // Lines with the same key are the same line.
  virtual int RowKey(int sy) const = 0;
  // What moves in frame `number`.
  virtual void MarksOf(std::uint64_t number, Marks& marks) const = 0;
  // Where marks can be, in any frame (at most Marks::kMax rectangles).
  virtual void MovingArea(Marks& area) const = 0;
};

// The scene of `picture` at its source size: its pattern, or the "no
// signal" picture without a signal.
std::unique_ptr<Scene> MakeScene(const Picture& picture);

}  // namespace zqp::vcard::scene
