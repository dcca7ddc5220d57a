// The files of the per-device state store: the state file, a small text file
// of named settings, and the flash file beside it, which holds the flash
// content (megabytes) as bytes.
//
// A state file:
//
//   zqp-sim-state 1                  format and its version
//   device sim:hd                    the simulated device it belongs to
//   colour.brightness 3200000001000000
//   hd.clip 0100000040000000...      one setting a line: name, bytes in hex
//   flash 00001000a1b2c3d4           the flash file's size and CRC-32
//   crc32 0b1c2d3e                   CRC-32 of every byte before this line
//
// Names are lower-case letters, digits, '.' and '_', each once, in any order.
// A flash file: "ZQPFLASH", the version (u32), the content's CRC-32 (u32),
// then the content. Everything little-endian. A file that breaks any rule is
// damaged as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zqp::sim::state {

using Bytes = std::vector<std::uint8_t>;
// Settings by name.
using Entries = std::map<std::string, Bytes>;

inline constexpr int kFormatVersion = 1;
// The largest state file read, and the largest setting.
inline constexpr std::size_t kStateFileLimit = 256 * 1024;
inline constexpr std::size_t kEntryLimit = 4096;
// The largest flash file read (content and header).
inline constexpr std::size_t kFlashFileLimit = (64u << 20) + 16;
// The setting that ties the state file to its flash file.
inline constexpr const char* kFlashEntry = "flash";

// CRC-32 (IEEE 802.3, reflected, as zip and PNG use it).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);
inline std::uint32_t Crc32(const Bytes& bytes) {
  return Crc32(bytes.data(), bytes.size());
}

// Whether `name` may name a setting.
bool IsEntryName(const std::string& name);

struct StateFile {
  std::string device;  // "sim:hd"
  Entries entries;
};

std::string EncodeState(const StateFile& file);
// False, with the reason, when `text` is not a whole state file of this
// version (including a checksum that does not match).
bool DecodeState(const std::string& text, StateFile& file, std::string& why);

Bytes EncodeFlash(const Bytes& content);
bool DecodeFlash(const Bytes& file, Bytes& content, std::string& why);
// The flash setting of a state file: the content's size and CRC-32.
Bytes FlashEntry(const Bytes& content);
// Whether `content` is what `entry` describes.
bool MatchesFlashEntry(const Bytes& entry, const Bytes& content);

// Little-endian values in settings.
Bytes FromU32(std::uint32_t value);
Bytes FromI32(std::int32_t value);
bool ToU32(const Bytes& bytes, std::uint32_t& value);
bool ToI32(const Bytes& bytes, std::int32_t& value);

}  // namespace zqp::sim::state
