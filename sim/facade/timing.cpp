#include "sim/facade/timing.h"

#include <cmath>

namespace zqp::sim::facade {
namespace {

// A format of CEA-861 at a nominal frame rate, with its totals.
struct Format {
  int width;
  int height;
  int framesPerSecond;  // nominal: 24 also stands for 23.976, 30 for 29.97, ...
  int samplesPerLine;
  int linesPerFrame;
};

constexpr Format kFormats[] = {
    {640, 480, 60, 800, 525},      {720, 480, 30, 858, 525},  // 480i60
    {720, 480, 60, 858, 525},      {720, 480, 120, 858, 525},
    {720, 576, 25, 864, 625},  // 576i50
    {720, 576, 50, 864, 625},      {720, 576, 100, 864, 625},
    {1280, 720, 24, 3300, 750},    {1280, 720, 25, 3960, 750},
    {1280, 720, 30, 3300, 750},    {1280, 720, 50, 1980, 750},
    {1280, 720, 60, 1650, 750},    {1280, 720, 100, 1980, 750},
    {1280, 720, 120, 1650, 750},   {1920, 1080, 24, 2750, 1125},
    {1920, 1080, 25, 2640, 1125},  // also 1080i50
    {1920, 1080, 30, 2200, 1125},  // also 1080i60
    {1920, 1080, 50, 2640, 1125},  {1920, 1080, 60, 2200, 1125},
    {1920, 1080, 100, 2640, 1125}, {1920, 1080, 120, 2200, 1125},
    {3840, 2160, 24, 5500, 2250},  {3840, 2160, 25, 5280, 2250},
    {3840, 2160, 30, 4400, 2250},  {3840, 2160, 50, 5280, 2250},
    {3840, 2160, 60, 4400, 2250},  {4096, 2160, 24, 5500, 2250},
    {4096, 2160, 25, 5280, 2250},  {4096, 2160, 30, 4400, 2250},
    {4096, 2160, 50, 5280, 2250},  {4096, 2160, 60, 4400, 2250},
};

// Whether `rate` is `nominal` frames per second or its 1000/1001 rate: within
// 0.2 % of it.
bool Near(double rate, int nominal) {
  return std::fabs(rate - nominal) <= nominal * 0.002;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

}  // namespace

double FramesPerSecond(std::int64_t frameDuration) {
  return frameDuration > 0 ? 1e7 / static_cast<double>(frameDuration) : 0.0;
}

std::int32_t WholeFramesPerSecond(std::int64_t frameDuration) {
  return static_cast<std::int32_t>(std::lround(FramesPerSecond(frameDuration)));
}

Totals TotalsOf(int width, int height, std::int64_t frameDuration) {
  const double rate = FramesPerSecond(frameDuration);
  for (const Format& f : kFormats) {
    if (f.width == width && f.height == height && Near(rate, f.framesPerSecond)) {
      return Totals{f.samplesPerLine, f.linesPerFrame};
    }
  }
  const std::int64_t w = width > 0 ? width : 0;
  const std::int64_t h = height > 0 ? height : 0;
  const std::int64_t blanking = CeilDiv(w * 7, 48);
  return Totals{w + blanking + blanking % 2, h + CeilDiv(h, 24)};
}

std::array<std::int64_t, 3> BlankingParts(std::int64_t blanking) {
  const std::int64_t front = blanking * 88 / 280;
  const std::int64_t sync = blanking * 44 / 280;
  return {front, sync, blanking - front - sync};
}

}  // namespace zqp::sim::facade
