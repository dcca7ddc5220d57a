// Records of PROPSETID_CVBS_CAPTURE, as byte layouts with fixed offsets.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zqp::cvbs {

// Set for a 25 frames per second signal, clear for 29.97.
inline constexpr std::uint32_t CVBS_STATUS_FLAG_25FPS = 0x20;

// Frame durations in 100-nanosecond units.
inline constexpr std::int32_t kFrameDuration25 = 400000;
inline constexpr std::int32_t kFrameDuration2997 = 333667;

// KSPROPERTY_CVBS_DEINTERLACE_TYPE (0), KSPROPERTY_CVBS_SQUARE_PIXEL_MODE (5),
// KSPROPERTY_CVBS_SCALE_TYPE (6)
struct Value32 : ByteRecord<4> {
  std::int32_t value() const { return Get<std::int32_t, 0>(); }
  void setValue(std::int32_t v) { Put<std::int32_t, 0>(v); }
};

// KSPROPERTY_CVBS_SIGNAL_STATUS (9), CVBS_SIGNAL_STATUS. Every byte takes part
// in change detection; only the 25 fps flag is interpreted.
struct SignalStatus : ByteRecord<12> {
  std::uint32_t flags() const { return Get<std::uint32_t, 0>(); }
  std::int32_t width() const { return Get<std::int32_t, 4>(); }
  std::int32_t height() const { return Get<std::int32_t, 8>(); }
  bool hasSignal() const { return width() != 0 && height() != 0; }
};

// KSPROPERTY_CVBS_CLIP (7), CVBS_CLIP_MARGINS: what is cut off each edge.
struct ClipMargins : ByteRecord<16> {
  std::int32_t left() const { return Get<std::int32_t, 0>(); }
  std::int32_t right() const { return Get<std::int32_t, 4>(); }
  std::int32_t top() const { return Get<std::int32_t, 8>(); }
  std::int32_t bottom() const { return Get<std::int32_t, 12>(); }
  void setLeft(std::int32_t v) { Put<std::int32_t, 0>(v); }
  void setRight(std::int32_t v) { Put<std::int32_t, 4>(v); }
  void setTop(std::int32_t v) { Put<std::int32_t, 8>(v); }
  void setBottom(std::int32_t v) { Put<std::int32_t, 12>(v); }
};

static_assert(sizeof(Value32) == 4, "layout");
static_assert(sizeof(SignalStatus) == 12, "layout");
static_assert(sizeof(ClipMargins) == 16, "layout");

}  // namespace zqp::cvbs
