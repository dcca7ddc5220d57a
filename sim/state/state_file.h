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
//   flash 00001000a1b2c3d40f1e2d3c4b5a   the flash content's size, CRC-32 and
//                                    the token of its flash file's name
//   crc32 0b1c2d3e                   CRC-32 of every byte before this line
//
// Names are lower-case letters, digits, '.' and '_', each once, in any order.
// A flash file: "ZQPFLASH", the version (u32), the content's CRC-32 (u32),
// then the content. Everything little-endian. A file that breaks any rule is
// damaged as a whole.
//
// Each flash content has a file of its own, named by a random 48-bit token
// (sim-hd.0f1e2d3c4b5a.flash), so that a new content never replaces the one
// the state file names until the state file names the new one. Earlier
// versions wrote the flash entry without a token (8 bytes) and kept the
// content in sim-hd.flash; both forms are read.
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

// What the flash entry of a state file says: the content's size and CRC-32,
// and the token of its file's name (none in the entries of earlier versions).
struct FlashRef {
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  bool hasToken = false;
  std::uint64_t token = 0;  // 48 bits
};
inline constexpr std::uint64_t kFlashTokenMask = 0xFFFFFFFFFFFFull;

Bytes EncodeFlash(const Bytes& content);
// The same, and what a flash entry of the content says (without a token).
Bytes EncodeFlash(const Bytes& content, FlashRef& ref);
bool DecodeFlash(const Bytes& file, Bytes& content, std::string& why);
// The flash entry: 8 bytes (size, CRC-32) without a token, 14 with it.
Bytes EncodeFlashEntry(const FlashRef& ref);
// False when `entry` is neither form.
bool DecodeFlashEntry(const Bytes& entry, FlashRef& ref);
// The flash entry of `content` in the form without a token.
Bytes FlashEntry(const Bytes& content);
// Whether `content` is what `entry` (either form) describes.
bool MatchesFlashEntry(const Bytes& entry, const Bytes& content);
// The flash entry a damaged state file may still hold: the first line that
// reads as a whole flash entry ("flash " and 16 or 28 hexadecimal digits).
// Only a hint (the file's checksum does not vouch for it): the flash file it
// names is used only when its content matches.
bool SalvageFlashEntry(const std::string& text, FlashRef& ref);

// Little-endian values in settings.
Bytes FromU32(std::uint32_t value);
Bytes FromI32(std::int32_t value);
bool ToU32(const Bytes& bytes, std::uint32_t& value);
bool ToI32(const Bytes& bytes, std::int32_t& value);

}  // namespace zqp::sim::state
