// Records of the device and feature method sets.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zqp::device {

// KSMETHOD_DEVICE_VERSION_INFO answer (DEVICE_VERSION_INFO); texts are 8-bit.
struct VersionInfo : ByteRecord<52> {
  // The three texts adjoin and fill the record to its end: 14 + 9 = 23, 23 + 4 = 27, 27 + 25 = 52.
  // A changed width moves every offset after it.
  static constexpr std::size_t kModelNameOffset = 14, kModelNameWidth = 9;
  static constexpr std::size_t kText4Offset = 23, kText4Width = 4;
  static constexpr std::size_t kSerialOffset = 27, kSerialWidth = 25;

  std::uint32_t value0() const { return Get<std::uint32_t, 0>(); }
  std::uint32_t value4() const { return Get<std::uint32_t, 4>(); }
  std::uint32_t firmwareValue() const { return Get<std::uint32_t, 8>(); }
  std::uint8_t modelByte() const { return Get<std::uint8_t, 12>(); }
  std::uint8_t flashType() const { return Get<std::uint8_t, 13>(); }
  const std::uint8_t* modelName() const { return Field<kModelNameOffset, kModelNameWidth>(); }
  const std::uint8_t* text4() const { return Field<kText4Offset, kText4Width>(); }
  const std::uint8_t* serial() const { return Field<kSerialOffset, kSerialWidth>(); }
};

// KSMETHOD_DEVICE_VERSION_BYTE answer.
struct VersionByte : ByteRecord<4> {
  std::uint8_t value() const { return Get<std::uint8_t, 0>(); }
};

// KSMETHOD_DEVICE_HARDWARE_INFO answer (DEVICE_HARDWARE_INFO_W); texts UTF-16.
struct HardwareInfoW : ByteRecord<584> {
  // Offsets count bytes, lengths count 16-bit units: 256 units take 512 bytes, where text 2
  // starts, and its 32 units end at 576, where value32 begins.
  static constexpr std::size_t kText1Offset = 0, kText1Units = 256;
  static constexpr std::size_t kText2Offset = 512, kText2Units = 32;

  std::uint32_t value32() const { return Get<std::uint32_t, 576>(); }
  std::uint16_t value16a() const { return Get<std::uint16_t, 580>(); }
  std::uint16_t value16b() const { return Get<std::uint16_t, 582>(); }
};

// KSMETHOD_FEATURE_DATA request and answer (FEATURE_DATA_REQUEST, packed).
struct FeatureDataRequest : ByteRecord<262> {
  // The answer follows a 2-byte index and a 4-byte size, and 6 + 256 gives the record's 262 bytes.
  static constexpr std::size_t kAnswerOffset = 6, kAnswerSize = 256;

  void setTableIndex(std::uint16_t v) { Put<std::uint16_t, 0>(v); }
  // Offset 2 is not a multiple of 4; an unpacked C structure would usually place this field at 4,
  // so it is stored byte by byte.
  void setRequestedSize(std::uint32_t v) { Put<std::uint32_t, 2>(v); }
  const std::uint8_t* answer() const { return Field<kAnswerOffset, kAnswerSize>(); }
};

// The feature table (table 0 of KSMETHOD_FEATURE_DATA): 11 ids at 18, 11
// values at 40; an id of 0xFFFF marks an unused entry.
struct FeatureTable : ByteRecord<128> {
  static constexpr std::size_t kEntries = 11;
  static constexpr std::size_t kIdsOffset = 18;
  static constexpr std::size_t kValuesOffset = 40;
  static constexpr std::uint16_t kUnused = 0xFFFF;
  // The ids end exactly where the values begin: 18 + 2 * 11 = 40.
  static_assert(kIdsOffset + 2 * kEntries <= kValuesOffset, "layout");
  // The values end with the record: 40 + 8 * 11 = 128.
  static_assert(kValuesOffset + 8 * kEntries <= 128, "layout");

  // The entry must be below kEntries. Its offset is computed at run time, so the compile-time
  // check in Get cannot cover it. Entry 10, the last, has its id at 38 and its value at 120.
  std::uint16_t id(std::size_t entry) const {
    return LoadLE<std::uint16_t>(data() + kIdsOffset + 2 * entry);
  }
  std::uint64_t value(std::size_t entry) const {
    return LoadLE<std::uint64_t>(data() + kValuesOffset + 8 * entry);
  }
};

// The records are passed as raw bytes, so each must consist of its array alone. A data member or
// virtual function added to one would change its size and stop the build here.
static_assert(sizeof(VersionInfo) == 52, "layout");
static_assert(sizeof(VersionByte) == 4, "layout");
static_assert(sizeof(HardwareInfoW) == 584, "layout");
static_assert(sizeof(FeatureDataRequest) == 262, "layout");
static_assert(sizeof(FeatureTable) == 128, "layout");

}  // namespace zqp::device
