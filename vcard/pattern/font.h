// A 5 x 7 bitmap font for the test pattern's texts: digits, capital letters
// and a few signs. Small letters are drawn as capitals; any other character
// as a blank.
#pragma once

#include <array>
#include <cstdint>

namespace zqp::vcard {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
// A character cell: the glyph and one blank column.
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// The rows of a glyph, top first; bit 4 of each row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

const Glyph& GlyphOf(char c);

// Whether the pixel (x, y) of the glyph is lit; false outside the glyph.
inline bool GlyphPixel(const Glyph& glyph, int x, int y) {
  if (x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight) return false;
  return (glyph[static_cast<std::size_t>(y)] >> (kGlyphWidth - 1 - x) & 1) != 0;
}

}  // namespace zqp::vcard
