/*
 * Turns the numbers a device answers into tokens and texts, and tokens back into numbers. The list
 * functions choose entries by device family or return one fixed list; Find, FindToken and ListText
 * then work on whichever list the caller passes. DottedVersion and BcdDate need no list, as they
 * take their text straight from the bits of a value. Nothing here touches a device, and a value or
 * token without an entry gives null.
 */
#include "names.h"

#include <cctype>
#include <cstdio>

#include "zqp.h"

namespace zqpctl {
namespace {

bool EqualIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    // tolower is undefined for negative values other than EOF, so a char above 0x7F must pass
    // through unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both must end together: "hd" does not match "hdmi".
  return i == a.size() && b[i] == '\0';
}

// Reads the lowest `count` hex digits, highest first, and ignores the bits above them: 0x2024 with
// count 4 builds 2, 20, 202, 2024. A digit of A to F gives -1.
int BcdDigits(std::uint32_t value, int count) {
  int result = 0;
  for (int i = count - 1; i >= 0; --i) {
    const unsigned digit = (value >> (4 * i)) & 0xFu;
    if (digit > 9) return -1;
    result = result * 10 + static_cast<int>(digit);
  }
  return result;
}

}  // namespace

ValueList InputTypes(int family) {
  // The HD card numbers its inputs 0 to 2; the Zal card's input kinds map to
  // the library's types 0 to 5, of which its cards have HDMI, analog and DVI.
  if (family == DEVICE_TYPE_HD) {
    return {{0, "hdmi", "HDMI"}, {1, "component", "analog component"}, {2, "dvi", "DVI"}};
  }
  if (family == DEVICE_TYPE_ZAL) {
    // Types 2 to 4 are input kinds the Zal cards have no name for here.
    return {{0, "hdmi", "HDMI"}, {1, "analog", "analog (component, VGA)"}, {5, "dvi", "DVI"}};
  }
  return {};
}

ValueList ScaleTypes(int family) {
  if (family != DEVICE_TYPE_CVBS && family != DEVICE_TYPE_HD && family != DEVICE_TYPE_ZAL)
    return {};
  return {{0, "full", "full size"},
          {1, "half", "half of each side"},
          {2, "quarter", "a quarter of each side"}};
}

ValueList DeinterlaceTypes(int family) {
  const NamedValue weave{0, "weave", "weave (fields interleaved)"};
  const NamedValue bob{1, "bob", "bob (each field doubled)"};
  const NamedValue blend{2, "blend", "blend (fields mixed)"};
  const NamedValue adaptive{3, "adaptive", "motion adaptive"};
  const NamedValue top{4, "top", "top field only"};
  switch (family) {
    case DEVICE_TYPE_CVBS:
      return {weave, bob, blend, adaptive};
    case DEVICE_TYPE_HD:
      return {weave, bob, blend, adaptive, top};
    case DEVICE_TYPE_ZAL:
      // The values keep their numbers across the gap, so adaptive is third here but still 3; look
      // entries up by value, not by position.
      return {weave, bob, adaptive, top};  // the card has no blending
    default:
      return {};
  }
}

const ValueList& FlipModes() {
  static const ValueList modes = {{0, "none", "not flipped"},
                                  {1, "mirrored", "mirrored (left and right swapped)"},
                                  {2, "upside_down", "upside down"},
                                  {3, "rotated", "mirrored and upside down (turned half round)"}};
  return modes;
}

const ValueList& HdcpStates() {
  static const ValueList states = {{0, "none", "no HDCP (the source does not encrypt)"},
                                   {1, "hdcp1", "HDCP 1.x encrypted"},
                                   {2, "hdcp2", "HDCP 2.x encrypted"}};
  return states;
}

const ValueList& HdcpContentTypes() {
  static const ValueList types = {{0, "type0", "content type 0 (any HDCP version)"},
                                  {1, "type1", "content type 1 (HDCP 2.2 and later only)"}};
  return types;
}

// The result points into `list`, so a list returned by value, as by InputTypes, must be kept while
// the pointer is used.
const NamedValue* Find(const ValueList& list, int value) {
  for (const NamedValue& v : list) {
    if (v.value == value) return &v;
  }
  return nullptr;
}

const NamedValue* FindToken(const ValueList& list, const std::string& token) {
  for (const NamedValue& v : list) {
    if (EqualIgnoringCase(token, v.token)) return &v;
  }
  return nullptr;
}

std::string ListText(const ValueList& list) {
  std::string text;
  for (const NamedValue& v : list) {
    text += (text.empty() ? "" : ", ") + std::to_string(v.value) + " " + v.token;
  }
  return text;
}

std::string DottedVersion(std::uint32_t value) {
  int bytes = 4;
  while (bytes > 3 && ((value >> (8 * (bytes - 1))) & 0xFFu) == 0)
    --bytes;
  std::string text;
  for (int i = bytes - 1; i >= 0; --i) {
    text += std::to_string((value >> (8 * i)) & 0xFFu);
    if (i != 0) text += '.';
  }
  return text;
}

std::string BcdDate(std::uint32_t value) {
  const int year = BcdDigits(value >> 16, 4);
  const int month = BcdDigits(value >> 8, 2);
  const int day = BcdDigits(value, 2);
  // The -1 of a non-decimal digit fails these ranges too, as does an all-zero value.
  if (year < 1990 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31) return {};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace zqpctl
