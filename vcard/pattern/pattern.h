// The virtual cards' test patterns: a picture that shows what was set on the
// card, in any of the card's pixel formats (frame_layout.h).
//
// The source picture has the signal's size and shows one of these patterns
// (PatternKind, named for tools by PatternName):
//   bars          eight colour bars at 75 % (white, yellow, cyan, green,
//                 magenta, red, blue, black) with a black marker square near
//                 the top-left corner; a black band with a text label on the
//                 left and the frame counter on the right; a grey ramp from
//                 black to white; a grey band in which a white box moves by a
//                 fixed step per frame; a white border round the whole
//                 picture, so a clip window shows as missing border on the
//                 sides it cuts (PatternGeometry)
//   ramp          four bands from top to bottom, grey, red, green and blue,
//                 each from 0 at the left edge to full at the right
//   checkerboard  white and black squares of a side of an eighth of the
//                 height, white at the top-left corner (CheckerboardSquare)
//   moving-box    a 25 % grey field over which a white box with the frame
//                 number in black moves along the middle by a fixed step per
//                 frame (MovingBoxGeometry)
//   solid         one colour, Picture::solid
//
// A frame is the clip window of that picture stretched to the frame's size
// (nearest neighbour), mirrored and/or turned upside down, with brightness,
// contrast, hue and saturation applied to every colour. Without a signal the
// frame is a dark blue "NO SIGNAL" picture with the counter, whatever the
// pattern.
//
// Prepare computes the still part of the frame once per change of settings.
// Render copies it and draws what moves; Update does the same into a buffer
// it was given before, rewriting only what moved since (see Update), so that
// a frame costs a small part of a copy of its bytes. Plain C++: no platform
// types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcard/pattern/frame_layout.h"

namespace zqp::vcard {

namespace scene {
class Scene;
struct Mark;
}  // namespace scene

enum class PatternKind { kBars, kRamp, kCheckerboard, kMovingBox, kSolid };

inline constexpr PatternKind kPatternKinds[] = {PatternKind::kBars, PatternKind::kRamp,
                                                PatternKind::kCheckerboard, PatternKind::kMovingBox,
                                                PatternKind::kSolid};

// "bars", "ramp", "checkerboard", "moving-box", "solid".
const char* PatternName(PatternKind kind);
// The pattern of that name; false (and `kind` unchanged) for another name.
bool PatternFromName(const std::string& name, PatternKind* kind);

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb8& o) const { return !(*this == o); }
};

// A rectangle of the source picture, in its samples and lines.
struct Window {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Window& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
  bool operator!=(const Window& o) const { return !(*this == o); }
};

// What the frame shows.
struct Picture {
  bool signal = true;  // false: the "no signal" picture
  PatternKind pattern = PatternKind::kBars;
  Rgb8 solid{128, 128, 128};  // the solid pattern's colour (full-range RGB)
  int sourceWidth = 1920;
  int sourceHeight = 1080;
  // The part of the source that fills the frame. Clamped to the source; an
  // empty window means the whole source.
  Window clip{0, 0, 1920, 1080};
  bool mirror = false;      // left and right swapped
  bool upsideDown = false;  // top and bottom swapped
  // Colour controls: brightness is added to luma as a fraction of its range
  // (-1 to 1), contrast multiplies luma, saturation multiplies chroma, hue
  // turns chroma by degrees. The neutral values leave every colour as it is.
  double brightness = 0.0;
  double contrast = 1.0;
  double saturation = 1.0;
  double hue = 0.0;
  std::string label;  // the bars' text line; characters beyond the room are dropped

  bool operator==(const Picture& o) const;
  bool operator!=(const Picture& o) const { return !(*this == o); }
};

// Where the parts of the bars pattern lie, for a source of the given size.
struct PatternGeometry {
  int border = 0;     // width of the white border
  int barsEnd = 0;    // first line below the bars
  int textEnd = 0;    // first line below the text band
  int rampEnd = 0;    // first line below the ramp
  Window marker;      // the black square on the white bar
  int textScale = 1;  // source pixels per font pixel in the text band
  int textTop = 0;
  int labelLeft = 0;
  int counterLeft = 0;  // the counter's first character
  int counterDigits = 7;
  int boxSide = 0;  // the moving box
  int boxTop = 0;
  int boxStep = 1;    // samples per frame
  int boxTravel = 1;  // positions before it starts again at the left

  static PatternGeometry For(int width, int height);
  // The moving box's left edge in frame `number`.
  int BoxLeft(std::uint64_t number) const;
};

// Where the moving-box pattern's box and number lie.
struct MovingBoxGeometry {
  int boxSide = 0;
  int boxTop = 0;
  int boxStep = 1;    // samples per frame
  int boxTravel = 1;  // positions before it starts again at the left
  int digits = 7;     // the frame number's last digits
  int digitScale = 1;
  int numberTop = 0;  // of the digits, in the box

  static MovingBoxGeometry For(int width, int height);
  int BoxLeft(std::uint64_t number) const;
  int NumberLeft(std::uint64_t number) const;
};

// The side of the checkerboard's squares for a source of `height` lines.
int CheckerboardSquare(int height);

class PatternRenderer {
 public:
  PatternRenderer();
  ~PatternRenderer();
  PatternRenderer(const PatternRenderer&) = delete;
  PatternRenderer& operator=(const PatternRenderer&) = delete;

  // Computes the still part of the frame for `layout` and `picture`; nothing
  // when both are what was prepared last. False (and nothing prepared) when
  // the layout is not valid or the source has no positive size.
  bool Prepare(const FrameLayout& layout, const Picture& picture);
  bool Prepared() const { return !still_.empty(); }
  const FrameLayout& Layout() const { return layout_; }
  const Picture& PictureShown() const { return picture_; }
  // How many times the still part was computed.
  std::uint64_t Preparations() const { return preparations_; }

  // Writes frame `number` into `out`: the whole still part, then what moves.
  // False when nothing is prepared or `size` is below the layout's frame size.
  bool Render(std::uint64_t number, std::uint8_t* out, std::size_t size) const;

  // Writes frame `number` into `out` as Render does, the same bytes, but
  // when `out` is a buffer it wrote before and still holds what it wrote,
  // it only puts back the still part where that frame's moving marks were
  // and draws this frame's. A buffer it has not seen, one written before
  // the last preparation, one in which a sample of the still part changed,
  // and every buffer at least every kFullEvery-th time it comes back, get
  // the whole frame. It remembers the last kRemembered buffers.
  bool Update(std::uint64_t number, std::uint8_t* out, std::size_t size);
  // Trusts no buffer any more: their memory may have been freed and reused
  // (a stream ended, an allocator was released).
  void Forget();

  static constexpr int kRemembered = 16;
  static constexpr unsigned kFullEvery = 32;
  struct UpdateCounts {
    std::uint64_t whole = 0;    // frames written whole
    std::uint64_t partial = 0;  // frames that rewrote only what moved
  };
  UpdateCounts Counts() const { return counts_; }

 private:
  struct Pixel {  // a palette entry in the output format
    std::uint8_t y = 0, u = 128, v = 128;
    std::uint8_t b = 0, g = 0, r = 0;
  };
  struct Span {
    int first = 0;  // first output column or row
    int end = 0;    // one past the last
  };
  struct Held {  // what a buffer was last given
    const std::uint8_t* address = nullptr;
    std::size_t size = 0;
    std::uint64_t preparation = 0;
    std::uint64_t number = 0;
    unsigned reuses = 0;
    std::uint64_t lastUse = 0;
  };

  void BuildPalette();
  void BuildStill();
  void ChooseSamples();
  void WriteRow(int oy, const int* indices, std::uint8_t* frame) const;
  void WriteChromaRow(int cy, const int* top, const int* bottom, std::uint8_t* frame) const;
  // The output columns (rows) showing source samples [from, to) (lines).
  Span Columns(int from, int to) const;
  Span Rows(int from, int to) const;
  // Widened to whole chroma samples.
  Span Whole(Span s, int shift, int limit) const;
  void Fill(Span cols, Span rows, int index, std::uint8_t* frame) const;
  void CopyStill(Span cols, Span rows, std::uint8_t* frame) const;
  void Draw(const scene::Mark& mark, std::uint8_t* frame) const;
  void DrawMarks(std::uint64_t number, std::uint8_t* frame) const;
  void RestoreMarks(std::uint64_t number, std::uint8_t* frame) const;
  bool SamplesHold(const std::uint8_t* frame) const;

  FrameLayout layout_;
  Picture picture_;
  Window window_;  // the clamped clip window (the whole source without a signal)
  std::unique_ptr<scene::Scene> scene_;
  std::vector<Pixel> palette_;
  std::vector<int> sourceColumn_;  // the source sample of each output column
  std::vector<std::uint8_t> still_;
  std::vector<std::size_t> samples_;  // offsets of still bytes no mark ever covers
  std::uint64_t preparations_ = 0;

  Held held_[kRemembered];
  std::uint64_t uses_ = 0;
  UpdateCounts counts_;
};

}  // namespace zqp::vcard
