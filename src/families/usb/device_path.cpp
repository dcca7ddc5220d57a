/*
 * Splits a Windows device path into bus, numeric identifiers and an instance string, and tells
 * whether a parent's identifier names the same device as such an instance. Parsing lowers the text
 * first, because the key search and hex reader know lower-case letters only. Both parsing and
 * matching pass through one normalisation, which zeroes the digits that may differ between the
 * interfaces of a composite device. No state is kept between calls.
 */
#include "families/usb/device_path.h"

#include <cstring>

namespace zqp {
namespace {

bool IsLowerLetter(char c) {
  return c >= 'a' && c <= 'z';
}

char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters that normalisation zeroes: digits and "a", not "b" to "f".
bool IsDigitOrA(char c) {
  return (c >= '0' && c <= '9') || c == 'a';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Device identifiers are ASCII; letters compare without regard to case.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ToLower(*a) != ToLower(*b)) return false;
  }
  // Equal only if both strings ended together; a mere prefix fails here.
  return *a == *b;
}

void LowerAndNormalize(const char* source, char (&out)[kDevicePathSize]) {
  std::size_t i = 0;
  for (; i + 1 < kDevicePathSize && source[i] != '\0'; ++i)
    out[i] = ToLower(source[i]);
  out[i] = '\0';
  NormalizeInstance(out);
}

}  // namespace

// Finds key, an underscore and hex digits, so "mi" in "usb\vid_1234&mi_02" gives 2. A missing key
// and a value of zero both return 0; only found tells them apart. Beyond eight digits, the last
// eight remain.
std::uint32_t FindKeyValue(const char* text, const char* key, bool* found,
                           std::size_t* valueStart) {
  if (found != nullptr) *found = false;
  const std::size_t keyLength = std::strlen(key);
  std::size_t start = 0;
  for (;;) {
    const char* hit = std::strstr(text + start, key);
    if (hit == nullptr) return 0;
    const std::size_t at = static_cast<std::size_t>(hit - text);
    // A letter in front means the key is the tail of a longer word: "&mi_00" counts, "xmi_00" does
    // not. The test against start comes first, so text[-1] is never read.
    const bool standsAlone = at == start || !IsLowerLetter(text[at - 1]);
    if (standsAlone && text[at + keyLength] == '_') {
      const std::size_t first = at + keyLength + 1;
      if (found != nullptr) *found = true;
      if (valueStart != nullptr) *valueStart = first;
      std::uint32_t value = 0;
      for (std::size_t i = first; HexValue(text[i]) >= 0; ++i) {
        value = (value << 4) | static_cast<std::uint32_t>(HexValue(text[i]));
      }
      return value;
    }
    start = at + 1;  // a search start of its own for the next occurrence
  }
}

void NormalizeInstance(char* text) {
  if (text == nullptr) return;
  bool found = false;
  std::size_t value = 0;
  FindKeyValue(text, "mi", &found, &value);
  if (!found) return;

  // The interface number keeps its first character.
  if (text[value] != '\0') {
    // Starts one past the first character: "mi_01" becomes "mi_00", while "mi_10" stays distinct
    // from it.
    for (std::size_t i = value + 1; IsDigitOrA(text[i]); ++i)
      text[i] = '0';
  }

  // The last run of digits and "a" characters, found from the end.
  std::size_t i = std::strlen(text);
  while (i > 0 && !IsDigitOrA(text[i - 1]))
    --i;
  // Letters "b" to "f" end the run, so a tail of "1b2a" becomes "1b00".
  while (i > 0 && IsDigitOrA(text[i - 1])) {
    text[i - 1] = '0';
    --i;
  }
}

void ParseDevicePath(DEVICE_PATH_INFO* info, const char* path) {
  if (info == nullptr) return;
  // Cleared before any check, so every early return leaves zeros in the fields not yet filled.
  std::memset(info, 0, sizeof(*info));
  if (path == nullptr) return;
  std::size_t length = 0;
  while (length < kDevicePathSize && path[length] != '\0')
    ++length;
  if (length >= kDevicePathSize) return;  // does not fit: refused whole, never cut
  for (std::size_t i = 0; i < length; ++i)
    info->path[i] = ToLower(path[i]);

  const char* marker = std::strstr(info->path, "pci#");
  if (marker != nullptr) {
    info->bus = DEVICE_BUS_PCI;
  } else {
    marker = std::strstr(info->path, "usb#");
    if (marker == nullptr) return;
    info->bus = DEVICE_BUS_USB;
  }
  const char* brace = std::strchr(marker, '{');
  if (brace == nullptr) return;

  // Up to, not including, the "#" before the class GUID.
  const std::size_t count = static_cast<std::size_t>(brace - marker) - 1;
  std::memcpy(info->instance, marker, count);
  info->instance[count] = '\0';
  for (std::size_t i = 0; i < count; ++i) {
    if (info->instance[i] == '#') info->instance[i] = '\\';
  }

  if (info->bus == DEVICE_BUS_USB) {
    info->vendor = static_cast<std::uint16_t>(FindKeyValue(info->instance, "vid"));
    info->product = static_cast<std::uint16_t>(FindKeyValue(info->instance, "pid"));
    info->interfaceNumber = static_cast<std::uint8_t>(FindKeyValue(info->instance, "mi"));
  } else {
    info->vendor = static_cast<std::uint16_t>(FindKeyValue(info->instance, "ven"));
    info->product = static_cast<std::uint16_t>(FindKeyValue(info->instance, "dev"));
  }
  // Must come last: "mi_01" is zeroed to "mi_00" here, and an interface number read afterwards
  // would be 0 instead of 1.
  NormalizeInstance(info->instance);
}

bool InstanceMatches(const char* parentId, const char* instance) {
  if (parentId == nullptr || instance == nullptr || instance[0] == '\0') return false;
  const std::size_t length = std::strlen(instance);
  // Normalising replaces characters one for one, so unequal lengths can never match; the size
  // limit keeps LowerAndNormalize from cutting either string.
  if (length >= kDevicePathSize || std::strlen(parentId) != length) return false;
  if (EqualIgnoringCase(parentId, instance)) return true;
  char parent[kDevicePathSize];
  char own[kDevicePathSize];
  // Makes sibling interfaces match: endings "mi_00\7&1c&0&0000" and "mi_01\7&1c&0&0001" both
  // become the first. An instance already normalised by ParseDevicePath passes through unchanged.
  LowerAndNormalize(parentId, parent);
  LowerAndNormalize(instance, own);
  return EqualIgnoringCase(parent, own);
}

}  // namespace zqp
