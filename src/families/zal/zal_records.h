// Records exchanged with IZalCaptureDevice, as packed little-endian byte
// layouts. 32-bit fields sit at odd offsets in several of them; bytes without
// an accessor are not interpreted by the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zqp {

// Answer of GetDeviceInfo (position 3).
struct ZAL_DEVICE_INFO : ByteRecord<224> {
  // The serial number runs from offset 206 to its NUL, at most to the end of
  // the record.
  static constexpr std::size_t kSerialOffset = 206;
  static constexpr std::size_t kSerialWidth = 224 - kSerialOffset;

  std::uint16_t modelCode() const { return Get<std::uint16_t, 2>(); }
  std::uint8_t value8() const { return Get<std::uint8_t, 4>(); }
  std::uint32_t value32() const { return Get<std::uint32_t, 6>(); }
  std::uint32_t value32b() const { return Get<std::uint32_t, 10>(); }
  const std::uint8_t* serial() const { return Field<kSerialOffset, kSerialWidth>(); }
  std::uint8_t inputIndex() const { return Get<std::uint8_t, 223>(); }
};

// Answer of GetInputTiming (position 26): the timing of the current input.
struct ZAL_INPUT_TIMING : ByteRecord<64> {
  // Two stretches copied whole into ZAL_TIMING_UPDATE.
  static constexpr std::size_t kPart1Offset = 5, kPart1Width = 12;
  static constexpr std::size_t kPart2Offset = 46, kPart2Width = 15;

  std::uint8_t valid() const { return Get<std::uint8_t, 0>(); }
  std::uint32_t frameDuration() const { return Get<std::uint32_t, 9>(); }  // 100 ns units
  std::uint16_t linesPerFrame() const { return Get<std::uint16_t, 15>(); }
  std::uint16_t lowerBoundA() const { return Get<std::uint16_t, 50>(); }
  std::uint16_t lowerBoundB() const { return Get<std::uint16_t, 54>(); }
  std::uint16_t samplingCount() const { return Get<std::uint16_t, 58>(); }
  const std::uint8_t* part1() const { return Field<kPart1Offset, kPart1Width>(); }
  const std::uint8_t* part2() const { return Field<kPart2Offset, kPart2Width>(); }
};

// Answer of GetVideoSignalStatus (position 27).
struct ZAL_SIGNAL_STATUS : ByteRecord<64> {
  static constexpr std::int32_t kStateValid = 3;  // ZAL_SIGNAL_STATE_VALID

  std::int32_t state() const { return Get<std::int32_t, 0>(); }
  std::int32_t defaultClipLeft() const { return Get<std::int32_t, 4>(); }
  std::int32_t defaultClipTop() const { return Get<std::int32_t, 8>(); }
  std::int32_t defaultClipWidth() const { return Get<std::int32_t, 12>(); }
  std::int32_t defaultClipHeight() const { return Get<std::int32_t, 16>(); }
  std::int32_t samplingCount() const { return Get<std::int32_t, 20>(); }
  std::int32_t height() const { return Get<std::int32_t, 24>(); }
  std::uint8_t interlaced() const { return Get<std::uint8_t, 28>(); }
  std::int32_t frameDuration() const { return Get<std::int32_t, 29>(); }  // 100 ns units
  std::int32_t value46() const { return Get<std::int32_t, 46>(); }
};
inline constexpr std::int32_t ZAL_SIGNAL_STATE_VALID = ZAL_SIGNAL_STATUS::kStateValid;

// Answer of GetAuxiliaryStatus (position 28); not interpreted.
struct ZAL_AUXILIARY_STATUS : ByteRecord<40> {};

// Read by GetProcessingSettings (41), written back whole by
// SetProcessingSettings (40).
struct ZAL_PROCESSING_SETTINGS : ByteRecord<56> {
  std::int32_t clipLeft() const { return Get<std::int32_t, 4>(); }
  std::int32_t clipTop() const { return Get<std::int32_t, 8>(); }
  std::int32_t clipRight() const { return Get<std::int32_t, 12>(); }
  std::int32_t clipBottom() const { return Get<std::int32_t, 16>(); }
  std::int32_t deinterlaceCode() const { return Get<std::int32_t, 41>(); }
  std::int32_t scaleCode() const { return Get<std::int32_t, 45>(); }
  void setClipLeft(std::int32_t v) { Put<std::int32_t, 4>(v); }
  void setClipTop(std::int32_t v) { Put<std::int32_t, 8>(v); }
  void setClipRight(std::int32_t v) { Put<std::int32_t, 12>(v); }
  void setClipBottom(std::int32_t v) { Put<std::int32_t, 16>(v); }
  void setDeinterlaceCode(std::int32_t v) { Put<std::int32_t, 41>(v); }
  void setScaleCode(std::int32_t v) { Put<std::int32_t, 45>(v); }
};

// Answer of GetTimingDetail (63): four 16-bit parts of the default sampling
// count.
struct ZAL_TIMING_DETAIL : ByteRecord<224> {
  std::uint16_t part(std::size_t i) const {
    switch (i) {
      case 0:
        return Get<std::uint16_t, 12>();
      case 1:
        return Get<std::uint16_t, 14>();
      case 2:
        return Get<std::uint16_t, 16>();
      default:
        return Get<std::uint16_t, 18>();
    }
  }
};

// Sent by SetTiming (64): the two timing stretches of ZAL_INPUT_TIMING with
// the new sampling count in place of its bytes 58 and 59.
struct ZAL_TIMING_UPDATE : ByteRecord<27> {
  static constexpr std::size_t kPart1Offset = 0;
  static constexpr std::size_t kPart2Offset = 12;

  std::uint8_t* part1() { return Field<kPart1Offset, ZAL_INPUT_TIMING::kPart1Width>(); }
  std::uint8_t* part2() { return Field<kPart2Offset, ZAL_INPUT_TIMING::kPart2Width>(); }
  void setSamplingCount(std::uint16_t v) { Put<std::uint16_t, 24>(v); }
};

// Answer of GetInfoFramePacket (30): one raw HDMI InfoFrame packet.
struct ZAL_INFOFRAME_PACKET : ByteRecord<32> {
  static constexpr std::size_t kPayloadOffset = 4, kPayloadSize = 28;

  std::uint8_t type() const { return Get<std::uint8_t, 0>(); }
  std::uint8_t version() const { return Get<std::uint8_t, 1>(); }
  std::uint8_t header3() const { return Get<std::uint8_t, 2>(); }  // low 5 bits: length
  std::uint8_t checksum() const { return Get<std::uint8_t, 3>(); }
  const std::uint8_t* payload() const { return Field<kPayloadOffset, kPayloadSize>(); }
};

static_assert(sizeof(ZAL_DEVICE_INFO) == 224, "layout");
static_assert(sizeof(ZAL_INPUT_TIMING) == 64, "layout");
static_assert(sizeof(ZAL_SIGNAL_STATUS) == 64, "layout");
static_assert(sizeof(ZAL_AUXILIARY_STATUS) == 40, "layout");
static_assert(sizeof(ZAL_PROCESSING_SETTINGS) == 56, "layout");
static_assert(sizeof(ZAL_TIMING_DETAIL) == 224, "layout");
static_assert(sizeof(ZAL_TIMING_UPDATE) == 27, "layout");
static_assert(sizeof(ZAL_INFOFRAME_PACKET) == 32, "layout");
static_assert(ZAL_TIMING_UPDATE::kPart2Offset + (58 - ZAL_INPUT_TIMING::kPart2Offset) == 24,
              "the new count takes the place of the timing's current count");
static_assert(ZAL_TIMING_UPDATE::kPart2Offset + ZAL_INPUT_TIMING::kPart2Width == 27, "layout");

}  // namespace zqp
