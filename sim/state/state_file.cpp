/*
 * Turns a device's settings and its flash content into the bytes of two files and back, working
 * only in memory; the store does the reading, writing and locking. Settings become lines of
 * hexadecimal text closed by a checksum line, and decoding verifies that checksum before it
 * interprets the lines. Flash content gets a short binary header instead, and a flash entry among
 * the settings repeats its size and CRC-32, which lets the store tell whether the two files belong
 * together.
 */
#include "sim/state/state_file.h"

#include <array>
#include <cstring>

namespace zqp::sim::state {
namespace {

constexpr const char* kMagicLine = "zqp-sim-state";
constexpr const char* kDeviceKey = "device";
constexpr const char* kChecksumKey = "crc32";
constexpr char kFlashMagic[8] = {'Z', 'Q', 'P', 'F', 'L', 'A', 'S', 'H'};
// Magic 8, version 4, CRC-32 4. kFlashFileLimit in the header adds the same 16 bytes to its
// content limit.
constexpr std::size_t kFlashHeaderSize = 16;
constexpr std::size_t kFlashEntrySize = 8;
// Size and CRC-32 take 8 bytes, the token 6 more. The two lengths must stay different:
// DecodeFlashEntry tells the forms apart by length alone.
constexpr std::size_t kNamedFlashEntrySize = 14;

// Each slot holds what eight shift steps make of one byte. For n = 128, seven plain shifts leave 1
// and the eighth gives 0xEDB88320.
std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Overwrites four bytes that must exist already; it does not grow the vector. Shifting gives the
// same order on any machine: 0x1234 becomes 34 12 00 00.
void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value;
}

std::string HexText(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Empty text is a valid empty value. Upper-case digits are refused, as HexText writes none. After
// a failure `bytes` may hold the part read so far.
bool ParseHex(const std::string& text, Bytes& bytes) {
  if (text.size() % 2 != 0 || text.size() / 2 > kEntryLimit) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = Digit(text[i]);
    const int low = Digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// Most significant byte first, unlike the little-endian settings: 0x0b1c2d3e reads "0b1c2d3e",
// where FromU32 and HexText would give "3e2d1c0b".
std::string Hex32(std::uint32_t value) {
  return HexText({static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

}  // namespace

// Starting from all ones makes leading zero bytes count. No input gives 0, and the text
// "123456789" gives 0xCBF43926.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i)
    c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Without spaces or line breaks in a name, the first space of a line ends it. The reserved keys
// are refused so that a setting cannot pass for a device or checksum line.
bool IsEntryName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return false;
  }
  return name != kDeviceKey && name != kChecksumKey;
}

std::string EncodeState(const StateFile& file) {
  std::string text = std::string(kMagicLine) + " " + std::to_string(kFormatVersion) + "\n";
  text += std::string(kDeviceKey) + " " + file.device + "\n";
  for (const auto& [name, value] : file.entries)
    text += name + " " + HexText(value) + "\n";
  // The text summed here includes the line break before the checksum line; DecodeState must cover
  // exactly the same bytes.
  const std::uint32_t crc = Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  text += std::string(kChecksumKey) + " " + Hex32(crc) + "\n";
  return text;
}

// Use `file` only after true: a failure in a later line leaves the device and settings read before
// it.
bool DecodeState(const std::string& text, StateFile& file, std::string& why) {
  file = StateFile();
  if (text.size() > kStateFileLimit) {
    why = "longer than " + std::to_string(kStateFileLimit) + " bytes";
    return false;
  }
  // The checksum line is the last one; it covers everything before it.
  const std::string tail = std::string("\n") + kChecksumKey + " ";
  const std::size_t at = text.rfind(tail);
  if (at == std::string::npos || text.empty() || text.back() != '\n') {
    why = "no checksum line at its end (cut short?)";
    return false;
  }
  // The last 1 drops the closing line break. The tail is 7 characters, so with 8 digits `at` lies
  // 16 before the end of the text.
  const std::string crcText = text.substr(at + tail.size(), text.size() - at - tail.size() - 1);
  Bytes crcBytes;
  if (crcText.size() != 8 || !ParseHex(crcText, crcBytes)) {
    why = "its checksum line is not 8 hexadecimal digits";
    return false;
  }
  const std::uint32_t stored = static_cast<std::uint32_t>(crcBytes[0]) << 24 |
                               static_cast<std::uint32_t>(crcBytes[1]) << 16 |
                               static_cast<std::uint32_t>(crcBytes[2]) << 8 | crcBytes[3];
  const std::uint32_t actual = Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), at + 1);
  if (stored != actual) {
    why = "its checksum does not match its content (" + Hex32(stored) + " stored, " +
          Hex32(actual) + " computed)";
    return false;
  }

  std::size_t line = 0;
  std::size_t begin = 0;
  // `at` is the line break that ends the last content line, so the search for '\n' finds one in
  // each round and the checksum line is not parsed as a setting.
  while (begin <= at) {
    const std::size_t end = text.find('\n', begin);
    const std::string content = text.substr(begin, end - begin);
    begin = end + 1;
    ++line;
    const std::size_t space = content.find(' ');
    const std::string key = content.substr(0, space);
    const std::string value =
        space == std::string::npos ? std::string() : content.substr(space + 1);
    const auto bad = [&](const std::string& what) {
      why = "line " + std::to_string(line) + ": " + what;
      return false;
    };
    if (space == std::string::npos) return bad("no space between name and value");
    if (line == 1) {
      if (key != kMagicLine) return bad("not a state file of the simulator");
      if (value != std::to_string(kFormatVersion)) {
        return bad("format version " + value + " (this program reads version " +
                   std::to_string(kFormatVersion) + ")");
      }
      continue;
    }
    if (line == 2) {
      if (key != kDeviceKey || value.empty()) return bad("no device line");
      file.device = value;
      continue;
    }
    if (!IsEntryName(key)) return bad("not a setting name: " + key.substr(0, 64));
    Bytes bytes;
    if (!ParseHex(value, bytes)) return bad("the value of " + key + " is not hexadecimal bytes");
    if (!file.entries.emplace(key, std::move(bytes)).second) return bad(key + " appears twice");
  }
  if (line < 2) {
    why = "no device line";
    return false;
  }
  return true;
}

Bytes EncodeFlash(const Bytes& content) {
  FlashRef ref;
  return EncodeFlash(content, ref);
}

// The token is not part of the file's bytes, so WriteFlash can encode once and try several names
// with the same result.
Bytes EncodeFlash(const Bytes& content, FlashRef& ref) {
  ref = FlashRef();
  ref.size = static_cast<std::uint32_t>(content.size());
  ref.crc = Crc32(content);
  Bytes file;
  file.reserve(kFlashHeaderSize + content.size());
  file.resize(kFlashHeaderSize, 0);
  std::memcpy(file.data(), kFlashMagic, sizeof(kFlashMagic));
  PutU32(file, 8, static_cast<std::uint32_t>(kFormatVersion));
  PutU32(file, 12, ref.crc);
  file.insert(file.end(), content.begin(), content.end());
  return file;
}

bool DecodeFlash(const Bytes& file, Bytes& content, std::string& why) {
  // The length comes first: it keeps the reads at 8 and 12 inside the file and the subtraction
  // below from wrapping. A bare header is valid and means empty content.
  if (file.size() < kFlashHeaderSize ||
      std::memcmp(file.data(), kFlashMagic, sizeof(kFlashMagic)) != 0) {
    why = "not a flash file of the simulator";
    return false;
  }
  const std::uint32_t version = GetU32(file.data() + 8);
  if (version != static_cast<std::uint32_t>(kFormatVersion)) {
    why = "flash file format version " + std::to_string(version);
    return false;
  }
  if (Crc32(file.data() + kFlashHeaderSize, file.size() - kFlashHeaderSize) !=
      GetU32(file.data() + 12)) {
    why = "the flash file's checksum does not match its content";
    return false;
  }
  content.assign(file.begin() + kFlashHeaderSize, file.end());
  return true;
}

Bytes EncodeFlashEntry(const FlashRef& ref) {
  Bytes entry(ref.hasToken ? kNamedFlashEntrySize : kFlashEntrySize, 0);
  PutU32(entry, 0, ref.size);
  PutU32(entry, 4, ref.crc);
  if (ref.hasToken) {
    // Lowest byte first, and bits above 48 are dropped. Token 0x0f1e2d3c4b5a is stored as 5a 4b 3c
    // 2d 1e 0f, while the file name prints it highest digit first.
    for (std::size_t i = 0; i < 6; ++i)
      entry[8 + i] = static_cast<std::uint8_t>(ref.token >> (8 * i));
  }
  return entry;
}

bool DecodeFlashEntry(const Bytes& entry, FlashRef& ref) {
  ref = FlashRef();
  if (entry.size() != kFlashEntrySize && entry.size() != kNamedFlashEntrySize) return false;
  ref.size = GetU32(entry.data());
  ref.crc = GetU32(entry.data() + 4);
  ref.hasToken = entry.size() == kNamedFlashEntrySize;
  for (std::size_t i = 0; ref.hasToken && i < 6; ++i)
    ref.token |= static_cast<std::uint64_t>(entry[8 + i]) << (8 * i);
  return true;
}

Bytes FlashEntry(const Bytes& content) {
  FlashRef ref;
  ref.size = static_cast<std::uint32_t>(content.size());
  ref.crc = Crc32(content);
  return EncodeFlashEntry(ref);
}

// Compares size before CRC-32, so content of another length is not summed. The token plays no
// part.
bool MatchesFlashEntry(const Bytes& entry, const Bytes& content) {
  FlashRef ref;
  return DecodeFlashEntry(entry, ref) && ref.size == content.size() && ref.crc == Crc32(content);
}

bool SalvageFlashEntry(const std::string& text, FlashRef& ref) {
  const std::string key = std::string("\n") + kFlashEntry + " ";
  // Searching on from at + 1 still meets the line break that ends this line, which is also the
  // start of the key on the next one.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t begin = at + key.size();
    const std::size_t end = text.find('\n', begin);
    // A line without its end may be cut short: 16 of 28 digits would read as a whole entry without
    // a token and name the wrong file.
    if (end == std::string::npos) break;
    Bytes entry;
    if (ParseHex(text.substr(begin, end - begin), entry) && DecodeFlashEntry(entry, ref)) {
      return true;
    }
  }
  ref = FlashRef();
  return false;
}

Bytes FromU32(std::uint32_t value) {
  Bytes bytes(4, 0);
  PutU32(bytes, 0, value);
  return bytes;
}

// The sign travels in the bit pattern: -2 becomes fe ff ff ff, and ToI32 turns it back.
Bytes FromI32(std::int32_t value) {
  return FromU32(static_cast<std::uint32_t>(value));
}

// Any length but 4 is refused and leaves `value` as it was.
bool ToU32(const Bytes& bytes, std::uint32_t& value) {
  if (bytes.size() != 4) return false;
  value = GetU32(bytes.data());
  return true;
}

bool ToI32(const Bytes& bytes, std::int32_t& value) {
  std::uint32_t v = 0;
  if (!ToU32(bytes, v)) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace zqp::sim::state
