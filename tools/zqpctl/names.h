// Names beside the numbers the devices answer: input types, scale and
// deinterlace modes, flip modes, HDCP states and content types, firmware
// versions and dates, the hardware record's fields. Each value has a token
// (what `set` takes and --json shows) and a text for people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqpctl {

struct NamedValue {
  int value;
  const char* token;  // "hdmi"
  const char* text;   // "HDMI"
};
using ValueList = std::vector<NamedValue>;

// The values a family's device takes, in order; an empty list for a control
// whose values are not a list.
ValueList InputTypes(int family);
ValueList ScaleTypes(int family);
ValueList DeinterlaceTypes(int family);
// The two flip switches as one mode: bit 0 the first (mirrored), bit 1 the
// second (upside down).
const ValueList& FlipModes();
const ValueList& HdcpStates();
// HDCP content types: what the source may send to the input.
const ValueList& HdcpContentTypes();

// The entry of `value`, or null.
const NamedValue* Find(const ValueList& list, int value);
// The entry of a token (compared ignoring case), or null.
const NamedValue* FindToken(const ValueList& list, const std::string& token);
// "0 HDMI, 1 analog component, 2 DVI"
std::string ListText(const ValueList& list);

// A firmware value read as a dotted version: "1.2.3" from 0x00010203 (the
// bytes from the highest non-zero one down, at least three).
std::string DottedVersion(std::uint32_t value);
// A value that is a date in binary-coded decimal digits (0x20241105), as
// "2024-11-05"; empty when it is not one.
std::string BcdDate(std::uint32_t value);

}  // namespace zqpctl
