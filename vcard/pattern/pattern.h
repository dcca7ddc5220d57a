// The virtual cards' test pattern: a picture that shows what was set on the
// card.
//
// The source picture has the signal's size. From top to bottom: eight colour
// bars at 75 % (white, yellow, cyan, green, magenta, red, blue, black) with a
// black marker square near the top-left corner; a black band with a text
// label on the left and the frame counter on the right; a grey ramp from
// black to white; a grey band in which a white box moves by a fixed step
// per frame. A white border runs round the whole picture, so a clip window
// shows as missing border on the sides it cuts.
//
// A frame is the clip window of that picture stretched to the frame's size
// (nearest neighbour), mirrored and/or turned upside down, with brightness,
// contrast, hue and saturation applied to every colour. Without a signal the
// frame is a dark blue "NO SIGNAL" picture with the counter.
//
// Prepare computes the still part of the frame once per change of settings;
// Render copies it and draws the moving box and the counter, so a frame costs
// little more than a copy of its bytes. Plain C++: no platform types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqp::vcard {

enum class PixelFormat {
  kYuy2,   // 4:2:2, Y0 U Y1 V per pair of pixels, BT.601 studio range
  kRgb32,  // B G R X per pixel, full range
};

// The size and byte layout of a frame.
struct FrameLayout {
  static constexpr int kMaxSide = 8192;

  PixelFormat format = PixelFormat::kYuy2;
  int width = 0;
  int height = 0;
  // The last row first, as an RGB bitmap with a positive height is stored.
  bool bottomUp = false;

  // Sides from 1 to kMaxSide; an even width for YUY2.
  bool Valid() const;
  std::size_t Stride() const;  // bytes per row; 0 when not valid
  std::size_t Size() const;    // bytes per frame; 0 when not valid
  bool operator==(const FrameLayout& o) const {
    return format == o.format && width == o.width && height == o.height && bottomUp == o.bottomUp;
  }
  bool operator!=(const FrameLayout& o) const { return !(*this == o); }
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
  std::string label;  // the text line; characters beyond the room are dropped

  bool operator==(const Picture& o) const;
  bool operator!=(const Picture& o) const { return !(*this == o); }
};

// Where the parts of the source picture lie, for a source of the given size.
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

class PatternRenderer {
 public:
  // Computes the still part of the frame for `layout` and `picture`; nothing
  // when both are what was prepared last. False (and nothing prepared) when
  // the layout is not valid or the source has no positive size.
  bool Prepare(const FrameLayout& layout, const Picture& picture);
  bool Prepared() const { return !still_.empty(); }
  const FrameLayout& Layout() const { return layout_; }
  const Picture& PictureShown() const { return picture_; }
  // How many times the still part was computed.
  std::uint64_t Preparations() const { return preparations_; }

  // Writes frame `number` into `out`. False when nothing is prepared or
  // `size` is below the layout's frame size.
  bool Render(std::uint64_t number, std::uint8_t* out, std::size_t size) const;

 private:
  struct Pixel {  // a palette entry in the output format
    std::uint8_t y = 0, u = 128, v = 128;
    std::uint8_t b = 0, g = 0, r = 0;
  };
  struct Span {
    int first = 0;  // first output column or row
    int end = 0;    // one past the last
  };

  void BuildPalette();
  int SourceIndex(int sx, int sy) const;
  int RowKey(int sy) const;
  void WriteRow(int oy, const int* indices, std::uint8_t* frame) const;
  // The output columns (rows) showing source samples [from, to) (lines).
  Span Columns(int from, int to) const;
  Span Rows(int from, int to) const;
  void FillSource(int x0, int y0, int x1, int y1, int index, std::uint8_t* frame) const;
  void DrawText(const std::string& text, int left, int top, int scale, int index,
                std::uint8_t* frame) const;

  FrameLayout layout_;
  Picture picture_;
  Window window_;  // the clamped clip window (the whole source without a signal)
  PatternGeometry geometry_;
  std::string label_;  // as it fits
  std::vector<Pixel> palette_;
  std::vector<int> sourceColumn_;  // the source sample of each output column
  std::vector<std::uint8_t> still_;
  std::uint64_t preparations_ = 0;
};

}  // namespace zqp::vcard
