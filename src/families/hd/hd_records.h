// Records of PROPSETID_HD_CAPTURE, as byte layouts with fixed offsets.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zqp::hd {

// KSPROPERTY_HD_INPUT_CAPS (id 0)
struct InputCaps : ByteRecord<8> {
  std::uint32_t mask() const { return Get<std::uint32_t, 4>(); }
};

// KSPROPERTY_HD_INPUT_TYPE (id 1), KSPROPERTY_HD_AUTO_DETECT_INPUT (id 13)
struct Value32 : ByteRecord<4> {
  std::int32_t value() const { return Get<std::int32_t, 0>(); }
  void setValue(std::int32_t v) { Put<std::int32_t, 0>(v); }
};

// KSPROPERTY_HD_SIGNAL_STATUS (id 3)
struct SignalStatus : ByteRecord<48> {
  std::int32_t signalId() const { return Get<std::int32_t, 0>(); }
  std::int32_t present() const { return Get<std::int32_t, 4>(); }
  std::int32_t frameRate() const { return Get<std::int32_t, 8>(); }
  std::int32_t interlaced() const { return Get<std::int32_t, 12>(); }
  std::int32_t height() const { return Get<std::int32_t, 28>(); }
  std::int32_t frameDuration() const { return Get<std::int32_t, 44>(); }
};

// KSPROPERTY_HD_CLIP_SETTINGS (id 6)
struct ClipSettings : ByteRecord<28> {
  static constexpr std::int32_t kWriteMarker = 64;

  std::int32_t signalId() const { return Get<std::int32_t, 0>(); }
  std::int32_t samplingCount() const { return Get<std::int32_t, 8>(); }
  std::int32_t width() const { return Get<std::int32_t, 12>(); }
  std::int32_t height() const { return Get<std::int32_t, 16>(); }
  std::int32_t left() const { return Get<std::int32_t, 20>(); }
  std::int32_t top() const { return Get<std::int32_t, 24>(); }
  void setSignalId(std::int32_t v) { Put<std::int32_t, 0>(v); }
  void setMarker() { Put<std::int32_t, 4>(kWriteMarker); }
  void setSamplingCount(std::int32_t v) { Put<std::int32_t, 8>(v); }
  void setWidth(std::int32_t v) { Put<std::int32_t, 12>(v); }
  void setHeight(std::int32_t v) { Put<std::int32_t, 16>(v); }
  void setLeft(std::int32_t v) { Put<std::int32_t, 20>(v); }
  void setTop(std::int32_t v) { Put<std::int32_t, 24>(v); }
};

static_assert(sizeof(InputCaps) == 8, "layout");
static_assert(sizeof(Value32) == 4, "layout");
static_assert(sizeof(SignalStatus) == 48, "layout");
static_assert(sizeof(ClipSettings) == 28, "layout");

}  // namespace zqp::hd
