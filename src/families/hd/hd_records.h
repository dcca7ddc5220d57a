// Records of PROPSETID_HD_CAPTURE and PROPSETID_HDMI_CAPTURE, as byte layouts with fixed offsets.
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

// KSPROPERTY_HD_SAMPLING_INFO (id 4, read only)
struct SamplingInfo : ByteRecord<248> {
  // A sampling-count range exists only while this is positive.
  std::int32_t validity() const { return Get<std::int32_t, 4>(); }
  std::int32_t defaultCount() const { return Get<std::int32_t, 12>(); }
};

// KSPROPERTY_HD_SAMPLING_PHASE (id 7): 0 to 31, or kAuto.
struct SamplingPhase : ByteRecord<1> {
  static constexpr std::uint8_t kMaximum = 31;
  static constexpr std::uint8_t kAuto = 255;  // the card chooses the phase

  std::uint8_t value() const { return Get<std::uint8_t, 0>(); }
  void setValue(std::uint8_t v) { Put<std::uint8_t, 0>(v); }
};

// KSPROPERTY_HD_SCALE_TYPE (id 9), KSPROPERTY_HD_DEINTERLACE_TYPE (id 10),
// KSPROPERTY_HD_FLIP_MODE (id 11). The first field belongs to the driver: the
// library sends it as zero.
struct TypeValue : ByteRecord<8> {
  std::int32_t value() const { return Get<std::int32_t, 4>(); }
  void setValue(std::int32_t v) { Put<std::int32_t, 4>(v); }
};

// The two flip switches of KSPROPERTY_HD_FLIP_MODE.
inline constexpr std::int32_t kFlipFirst = 1;
inline constexpr std::int32_t kFlipSecond = 2;

// KSPROPERTY_HD_RGB_COMPONENT_PROC (id 12): all first values, then all second
// values, of the three components.
struct RgbComponents : ByteRecord<28> {
  static constexpr std::int32_t kWriteMarker = 255;

  std::int32_t c1First() const { return Get<std::int32_t, 4>(); }
  std::int32_t c2First() const { return Get<std::int32_t, 8>(); }
  std::int32_t c3First() const { return Get<std::int32_t, 12>(); }
  std::int32_t c1Second() const { return Get<std::int32_t, 16>(); }
  std::int32_t c2Second() const { return Get<std::int32_t, 20>(); }
  std::int32_t c3Second() const { return Get<std::int32_t, 24>(); }
  void setMarker() { Put<std::int32_t, 0>(kWriteMarker); }
  void setC1First(std::int32_t v) { Put<std::int32_t, 4>(v); }
  void setC2First(std::int32_t v) { Put<std::int32_t, 8>(v); }
  void setC3First(std::int32_t v) { Put<std::int32_t, 12>(v); }
  void setC1Second(std::int32_t v) { Put<std::int32_t, 16>(v); }
  void setC2Second(std::int32_t v) { Put<std::int32_t, 20>(v); }
  void setC3Second(std::int32_t v) { Put<std::int32_t, 24>(v); }
};

// KSPROPERTY_HD_DEFAULT_SETTINGS (id 14, read only). No padding: the 4-byte
// fields sit at odd offsets.
struct DefaultSettings : ByteRecord<29> {
  std::uint8_t defaultPhase() const { return Get<std::uint8_t, 4>(); }
  std::int32_t width() const { return Get<std::int32_t, 13>(); }
  std::int32_t height() const { return Get<std::int32_t, 17>(); }
  std::int32_t left() const { return Get<std::int32_t, 21>(); }
  std::int32_t top() const { return Get<std::int32_t, 25>(); }
};

// --- PROPSETID_HDMI_CAPTURE

// KSPROPERTY_HDMI_SUPPORT (id 0): only its readability counts.
struct HdmiSupport : ByteRecord<8> {};

// KSPROPERTY_HDMI_EDID (id 8): a signed length, then at most kDataMax bytes.
struct EdidRecord : ByteRecord<260> {
  static constexpr std::int32_t kDataMax = 256;

  std::int32_t length() const { return Get<std::int32_t, 0>(); }
  void setLength(std::int32_t v) { Put<std::int32_t, 0>(v); }
  const std::uint8_t* bytes() const { return Field<4, kDataMax>(); }
  std::uint8_t* bytes() { return Field<4, kDataMax>(); }
};

static_assert(sizeof(InputCaps) == 8, "layout");
static_assert(sizeof(Value32) == 4, "layout");
static_assert(sizeof(SignalStatus) == 48, "layout");
static_assert(sizeof(ClipSettings) == 28, "layout");
static_assert(sizeof(SamplingInfo) == 248, "layout");
static_assert(sizeof(SamplingPhase) == 1, "layout");
static_assert(sizeof(TypeValue) == 8, "layout");
static_assert(sizeof(RgbComponents) == 28, "layout");
static_assert(sizeof(DefaultSettings) == 29, "layout");
static_assert(sizeof(HdmiSupport) == 8, "layout");
static_assert(sizeof(EdidRecord) == 260, "layout");

}  // namespace zqp::hd
