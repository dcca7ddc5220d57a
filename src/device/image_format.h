// The firmware image file: a 36-byte header followed by the image, byte for
// byte as the flash holds it from address 0.
//
//   0  4   magic "ZFB1"
//   4  16  model name, NUL-terminated, the rest of the field zero
//   20 1   model byte
//   21 1   version byte
//   22 2   zero
//   24 4   firmware value
//   28 4   image length in bytes
//   32 4   checksum: the sum of the image bytes, modulo 2^32
//
// The file is exactly 36 bytes longer than its image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace zqp::firmware {

inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kModelNameWidth = 16;

struct ImageHeader : ByteRecord<kHeaderSize> {
  static constexpr std::size_t kModelNameOffset = 4;

  void SetMagic();
  bool HasMagic() const;
  // Copies `text` up to its NUL (at most 15 characters) and zeroes the rest.
  void SetModelName(const char* text);
  // The model name with its NUL; false when the field holds no NUL.
  bool ModelName(char (&text)[kModelNameWidth]) const;

  std::uint8_t modelByte() const { return Get<std::uint8_t, 20>(); }
  void setModelByte(std::uint8_t v) { Put<std::uint8_t, 20>(v); }
  std::uint8_t versionByte() const { return Get<std::uint8_t, 21>(); }
  void setVersionByte(std::uint8_t v) { Put<std::uint8_t, 21>(v); }
  std::uint32_t firmwareValue() const { return Get<std::uint32_t, 24>(); }
  void setFirmwareValue(std::uint32_t v) { Put<std::uint32_t, 24>(v); }
  std::uint32_t imageLength() const { return Get<std::uint32_t, 28>(); }
  void setImageLength(std::uint32_t v) { Put<std::uint32_t, 28>(v); }
  std::uint32_t checksum() const { return Get<std::uint32_t, 32>(); }
  void setChecksum(std::uint32_t v) { Put<std::uint32_t, 32>(v); }
};
static_assert(sizeof(ImageHeader) == kHeaderSize, "layout");

// The sum of the bytes as unsigned 8-bit values, modulo 2^32.
std::uint32_t ImageChecksum(const std::uint8_t* image, std::size_t length);

}  // namespace zqp::firmware
