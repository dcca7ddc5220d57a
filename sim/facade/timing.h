// What a signal's format implies beside its picture: the whole line and
// frame, blanking included, and the rates a card reports. One rule for each
// value, for every family that reports it.
#pragma once

#include <array>
#include <cstdint>

namespace zqp::sim::facade {

// The samples of a whole line and the lines of a whole frame.
struct Totals {
  std::int64_t samplesPerLine = 0;
  std::int64_t linesPerFrame = 0;
};

// The totals of a format: the CEA-861 ones for its formats (640 x 480,
// 720 x 480, 720 x 576, 1280 x 720, 1920 x 1080, 3840 x 2160 and
// 4096 x 2160 at their frame rates, the 1000/1001 rates too); for any other
// the blanking of 1080p60 in proportion: 7/48 more samples (an even count)
// and 1/24 more lines, each rounded up. Interlaced formats count the lines of
// both fields.
Totals TotalsOf(int width, int height, std::int64_t frameDuration);

// Whole frames per second, rounded, of a frame duration in 100 ns units
// (0 for none).
std::int32_t WholeFramesPerSecond(std::int64_t frameDuration);

// Frames per second of a frame duration in 100 ns units (0 for none).
double FramesPerSecond(std::int64_t frameDuration);

// The blanking of a line split into front porch, sync and back porch, as
// 1080p60 splits its 280 samples (88, 44, 148).
std::array<std::int64_t, 3> BlankingParts(std::int64_t blanking);

}  // namespace zqp::sim::facade
