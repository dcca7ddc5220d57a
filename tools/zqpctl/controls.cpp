// zqpctl get|set: every control of the device's family.
//
// A listing shows each control as `name id (type) : min= max= default= value=`,
// a control the device's present state makes unavailable as inactive, and a
// control the family lacks is refused by name. `set` takes one control or
// several, checks each value against what the device tells of its range or
// list before the call, and compares what the device holds afterwards with
// what was asked. Every value is read from the device at the moment of the
// call.
#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <ostream>

#include "errors.h"
#include "files.h"
#include "names.h"
#include "parse.h"
#include "report.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr unsigned kCvbs = 1u << DEVICE_TYPE_CVBS;
constexpr unsigned kHd = 1u << DEVICE_TYPE_HD;
constexpr unsigned kZal = 1u << DEVICE_TYPE_ZAL;
constexpr unsigned kHdFamilies = kHd | kZal;

// An output the export did not write keeps this value and reads as unknown.
constexpr int kUnset = INT_MIN;
// The answer of a control that the device's present state makes unavailable.
constexpr long kUnexpected = static_cast<long>(static_cast<std::int32_t>(0x8000FFFFu));

// What a read gives: the value and its companions (range, default, inputs,
// names), in the order they are shown.
struct Reading {
  Json fields = Json::object();
  void Put(const char* key, Json value) { fields[key] = std::move(value); }
};

using Args = std::vector<std::string>;
// The values of a set, parsed; a control's own meaning per position.
using Values = std::vector<long long>;
using ReadFn = void (*)(void* h, int family, Reading& r);
using ParseFn = Values (*)(const Args& args, int family);
using CheckFn = void (*)(void* h, int family, const Values& v);
using WriteFn = void (*)(void* h, int family, const Values& v, const Args& args);
// The fields the device should read back after a set of `v`.
using ExpectFn = Json (*)(int family, const Values& v);

struct Control {
  const char* name;
  unsigned id;
  const char* type;
  unsigned families;
  unsigned readOnlyOn;  // families whose devices do not take a write
  const char* syntax;   // the values set takes; null for a read-only control
  int arity;            // how many values set takes
  ReadFn read;          // null for a write-only control
  ParseFn parse;
  CheckFn check;  // null when the device tells no range
  WriteFn write;
  ExpectFn expect;  // null when nothing can be read back
  const char* help;
  const char* inactiveWhen;  // why the control may be unavailable, or null
};

Json Int(int value) {
  return value == kUnset ? Json() : Json(value);
}

Json Rect(int a, int b, int c, int d) {
  if (a == kUnset || b == kUnset || c == kUnset || d == kUnset) return Json();
  return Json{{"left", a}, {"top", b}, {"width", c}, {"height", d}};
}

// value and value_name of a value from a list.
void PutNamed(Reading& r, int value, const ValueList& names) {
  r.Put("value", Int(value));
  const NamedValue* named = value == kUnset ? nullptr : Find(names, value);
  if (named != nullptr) r.Put("value_name", named->token);
}

Json Choices(const ValueList& names) {
  Json list = Json::array();
  for (const NamedValue& v : names)
    list.push_back({{"value", v.value}, {"name", v.token}, {"text", v.text}});
  return list;
}

// A value given as a number or as a token of the list.
long long ParseNamed(const std::string& text, const ValueList& names) {
  if (const NamedValue* named = FindToken(names, text)) return named->value;
  return ParseInt(text);
}

void RefuseOutside(const char* control, long long value, long long minimum, long long maximum) {
  if (value >= minimum && value <= maximum) return;
  throw ToolError(kExitUsage, std::string(control) + " " + std::to_string(value) +
                                  " lies outside the device's range " + std::to_string(minimum) +
                                  " to " + std::to_string(maximum) + "; nothing was sent");
}

void RefuseUnlisted(const char* control, long long value, const ValueList& list) {
  if (Find(list, static_cast<int>(value)) != nullptr) return;
  throw ToolError(kExitUsage, std::string(control) + " " + std::to_string(value) +
                                  " is not one the device takes (" + ListText(list) +
                                  "); nothing was sent");
}

Values ParseInts(const Args& a, int) {
  Values v;
  for (const std::string& text : a)
    v.push_back(ParseInt(text));
  return v;
}

Values ParseBools(const Args& a, int) {
  Values v;
  for (const std::string& text : a)
    v.push_back(ParseBool(text) ? 1 : 0);
  return v;
}

Json ExpectValue(int, const Values& v) {
  return Json{{"value", v[0]}};
}

Json ExpectBool(int, const Values& v) {
  return Json{{"value", v[0] != 0}};
}

// --- input and detection (HD and Zal)

void ReadInput(void* h, int family, Reading& r) {
  int mask = 0;
  Check(ZQPHD_GetSupportedInputTypes(h, &mask), "ZQPHD_GetSupportedInputTypes");
  const ValueList names = InputTypes(family);
  Json inputs = Json::array();
  Json inputNames = Json::array();
  for (int bit = 0; bit < 32; ++bit) {
    if (((static_cast<unsigned>(mask) >> bit) & 1u) == 0) continue;
    inputs.push_back(bit);
    const NamedValue* named = Find(names, bit);
    inputNames.push_back(named != nullptr ? named->token : "type" + std::to_string(bit));
  }
  int type = kUnset;
  Check(ZQPHD_GetInputType(h, &type), "ZQPHD_GetInputType");
  r.Put("inputs", inputs);
  r.Put("input_names", inputNames);
  PutNamed(r, type, names);
}
Values ParseInput(const Args& a, int family) {
  return {ParseNamed(a[0], InputTypes(family))};
}
void CheckInput(void* h, int family, const Values& v) {
  int mask = 0;
  Check(ZQPHD_GetSupportedInputTypes(h, &mask), "ZQPHD_GetSupportedInputTypes");
  if (v[0] >= 0 && v[0] < 32 && ((static_cast<unsigned>(mask) >> v[0]) & 1u) != 0) return;
  ValueList offered;
  const ValueList names = InputTypes(family);
  for (int bit = 0; bit < 32; ++bit) {
    if (((static_cast<unsigned>(mask) >> bit) & 1u) == 0) continue;
    const NamedValue* named = Find(names, bit);
    offered.push_back(named != nullptr ? *named : NamedValue{bit, "", ""});
  }
  RefuseUnlisted("input", v[0], offered);
}
void WriteInput(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetInputType(h, static_cast<int>(v[0])), "ZQPHD_SetInputType");
}

void ReadAutoInput(void* h, int, Reading& r) {
  r.Put("value", CheckPredicate(ZQPHD_IsAutoDetectInputType(h), "ZQPHD_IsAutoDetectInputType"));
}
void WriteAutoInput(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetAutoDetectInputType(h, static_cast<int>(v[0])), "ZQPHD_SetAutoDetectInputType");
}

// --- processing

void ReadClip(void* h, int family, Reading& r) {
  int a = kUnset, b = kUnset, c = kUnset, d = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetClip(h, &a, &b, &c, &d), "ZQPCVBS_GetClip");
    r.Put("value", Rect(a, b, c, d));
    return;
  }
  Check(ZQPHD_GetDefClip(h, &a, &b, &c, &d), "ZQPHD_GetDefClip");
  r.Put("default", Rect(a, b, c, d));
  a = b = c = d = kUnset;
  Check(ZQPHD_GetClip(h, &a, &b, &c, &d), "ZQPHD_GetClip");
  r.Put("value", Rect(a, b, c, d));
}
void CheckClip(void*, int, const Values& v) {
  RefuseOutside("clip left", v[0], 0, INT_MAX);
  RefuseOutside("clip top", v[1], 0, INT_MAX);
  RefuseOutside("clip width", v[2], 1, INT_MAX);
  RefuseOutside("clip height", v[3], 1, INT_MAX);
}
void WriteClip(void* h, int family, const Values& v, const Args&) {
  const int l = static_cast<int>(v[0]), t = static_cast<int>(v[1]);
  const int w = static_cast<int>(v[2]), ht = static_cast<int>(v[3]);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetClip(h, l, t, w, ht), "ZQPCVBS_SetClip");
  } else {
    Check(ZQPHD_SetClip(h, l, t, w, ht), "ZQPHD_SetClip");
  }
}
Json ExpectClip(int, const Values& v) {
  return Json{{"value", Rect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                             static_cast<int>(v[3]))}};
}

void ReadPhase(void* h, int, Reading& r) {
  unsigned char minimum = 0, maximum = 0, def = 0, phase = 0;
  Check(ZQPHD_GetSamplingPhaseRange(h, &minimum, &maximum, &def), "ZQPHD_GetSamplingPhaseRange");
  Check(ZQPHD_GetSamplingPhase(h, &phase), "ZQPHD_GetSamplingPhase");
  r.Put("min", minimum);
  r.Put("max", maximum);
  r.Put("default", def);
  r.Put("value", phase);
  r.Put("auto", phase == SAMPLING_PHASE_AUTO);
}
Values ParsePhase(const Args& a, int) {
  if (a[0] == "auto") return {SAMPLING_PHASE_AUTO};
  return {ParseInteger(a[0], 0, 255)};
}
void CheckPhase(void* h, int, const Values& v) {
  if (v[0] == SAMPLING_PHASE_AUTO) return;
  unsigned char minimum = 0, maximum = 0, def = 0;
  Check(ZQPHD_GetSamplingPhaseRange(h, &minimum, &maximum, &def), "ZQPHD_GetSamplingPhaseRange");
  RefuseOutside("sampling_phase", v[0], minimum, maximum);
}
void WritePhase(void* h, int, const Values& v, const Args&) {
  if (v[0] == SAMPLING_PHASE_AUTO) {
    Check(ZQPHD_SetSamplingPhase(h, 1, 0), "ZQPHD_SetSamplingPhase");
  } else {
    Check(ZQPHD_SetSamplingPhase(h, 0, static_cast<unsigned char>(v[0])), "ZQPHD_SetSamplingPhase");
  }
}
Json ExpectPhase(int, const Values& v) {
  return Json{{"value", v[0]}, {"auto", v[0] == SAMPLING_PHASE_AUTO}};
}

void ReadCount(void* h, int, Reading& r) {
  int minimum = kUnset, maximum = kUnset, def = kUnset, count = kUnset;
  Check(ZQPHD_GetSamplingCountRange(h, &minimum, &maximum, &def), "ZQPHD_GetSamplingCountRange");
  Check(ZQPHD_GetSamplingCount(h, &count), "ZQPHD_GetSamplingCount");
  r.Put("min", Int(minimum));
  r.Put("max", Int(maximum));
  r.Put("default", Int(def));
  r.Put("value", Int(count));
}
void CheckCount(void* h, int, const Values& v) {
  int minimum = kUnset, maximum = kUnset, def = kUnset;
  Check(ZQPHD_GetSamplingCountRange(h, &minimum, &maximum, &def), "ZQPHD_GetSamplingCountRange");
  if (minimum != kUnset && maximum != kUnset) {
    RefuseOutside("sampling_count", v[0], minimum, maximum);
  }
}
void WriteCount(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetSamplingCount(h, static_cast<int>(v[0])), "ZQPHD_SetSamplingCount");
}

void ReadScale(void* h, int family, Reading& r) {
  int type = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetScaleType(h, &type), "ZQPCVBS_GetScaleType");
  } else {
    Check(ZQPHD_GetScaleType(h, &type), "ZQPHD_GetScaleType");
  }
  PutNamed(r, type, ScaleTypes(family));
}
Values ParseScale(const Args& a, int family) {
  return {ParseNamed(a[0], ScaleTypes(family))};
}
void CheckScale(void*, int family, const Values& v) {
  RefuseUnlisted("scale", v[0], ScaleTypes(family));
}
void WriteScale(void* h, int family, const Values& v, const Args&) {
  const int type = static_cast<int>(v[0]);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetScaleType(h, type), "ZQPCVBS_SetScaleType");
  } else {
    Check(ZQPHD_SetScaleType(h, type), "ZQPHD_SetScaleType");
  }
}

void ReadDeinterlace(void* h, int family, Reading& r) {
  int type = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetDeinterlaceType(h, &type), "ZQPCVBS_GetDeinterlaceType");
  } else {
    Check(ZQPHD_GetDeinterlaceType(h, &type), "ZQPHD_GetDeinterlaceType");
  }
  PutNamed(r, type, DeinterlaceTypes(family));
}
Values ParseDeinterlace(const Args& a, int family) {
  return {ParseNamed(a[0], DeinterlaceTypes(family))};
}
void CheckDeinterlace(void*, int family, const Values& v) {
  RefuseUnlisted("deinterlace", v[0], DeinterlaceTypes(family));
}
void WriteDeinterlace(void* h, int family, const Values& v, const Args&) {
  const int type = static_cast<int>(v[0]);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetDeinterlaceType(h, type), "ZQPCVBS_SetDeinterlaceType");
  } else {
    Check(ZQPHD_SetDeinterlaceType(h, type), "ZQPHD_SetDeinterlaceType");
  }
}

void ReadFlip(void* h, int, Reading& r) {
  int first = kUnset, second = kUnset;
  Check(ZQPHD_GetFlipMode(h, &first, &second), "ZQPHD_GetFlipMode");
  if (first == kUnset || second == kUnset) {
    r.Put("value", Json());
    return;
  }
  r.Put("value", Json{first != 0, second != 0});
  const NamedValue* mode = Find(FlipModes(), (first != 0 ? 1 : 0) | (second != 0 ? 2 : 0));
  r.Put("value_name", mode->token);
}
// Two switches, or one mode name.
Values ParseFlip(const Args& a, int) {
  if (a.size() == 1) {
    const NamedValue* mode = FindToken(FlipModes(), a[0]);
    if (mode == nullptr) {
      throw ToolError(kExitUsage, "not a flip mode: " + a[0] + " (" + ListText(FlipModes()) +
                                      ", or the two switches: flip FIRST SECOND)");
    }
    return {mode->value & 1, (mode->value >> 1) & 1};
  }
  return ParseBools(a, 0);
}
void WriteFlip(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetFlipMode(h, static_cast<int>(v[0]), static_cast<int>(v[1])), "ZQPHD_SetFlipMode");
}
Json ExpectFlip(int, const Values& v) {
  return Json{{"value", Json{v[0] != 0, v[1] != 0}}};
}

void ReadSquarePixel(void* h, int, Reading& r) {
  r.Put("value", CheckPredicate(ZQPCVBS_IsSquarePixelMode(h), "ZQPCVBS_IsSquarePixelMode"));
}
void WriteSquarePixel(void* h, int, const Values& v, const Args&) {
  Check(ZQPCVBS_SetSquarePixelMode(h, static_cast<int>(v[0])), "ZQPCVBS_SetSquarePixelMode");
}

void ReadRgb(void* h, int, Reading& r) {
  int v[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
  Check(ZQPHD_GetRGBComponentProcParam(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
        "ZQPHD_GetRGBComponentProcParam");
  Json values = Json::array();
  for (int x : v)
    values.push_back(Int(x));
  r.Put("value", values);
}
void WriteRgb(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetRGBComponentProcParam(h, static_cast<int>(v[0]), static_cast<int>(v[1]),
                                       static_cast<int>(v[2]), static_cast<int>(v[3]),
                                       static_cast<int>(v[4]), static_cast<int>(v[5])),
        "ZQPHD_SetRGBComponentProcParam");
}
Json ExpectRgb(int, const Values& v) {
  return Json{{"value", Json(v)}};
}

// --- colour controls, by their index in the export's numbering

template <int Index>
void ColourRange(void* h, int family, int& minimum, int& maximum, int& def) {
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetVideoProcParamRange(h, Index, &minimum, &maximum, &def),
          "ZQPCVBS_GetVideoProcParamRange");
  } else {
    Check(ZQPHD_GetVideoProcParamRange(h, Index, &minimum, &maximum, &def),
          "ZQPHD_GetVideoProcParamRange");
  }
}
template <int Index>
void ReadColour(void* h, int family, Reading& r) {
  int minimum = kUnset, maximum = kUnset, def = kUnset, value = kUnset;
  ColourRange<Index>(h, family, minimum, maximum, def);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetVideoProcParam(h, Index, &value), "ZQPCVBS_GetVideoProcParam");
  } else {
    Check(ZQPHD_GetVideoProcParam(h, Index, &value), "ZQPHD_GetVideoProcParam");
  }
  r.Put("min", Int(minimum));
  r.Put("max", Int(maximum));
  r.Put("default", Int(def));
  r.Put("value", Int(value));
}
template <int Index>
void CheckColour(void* h, int family, const Values& v) {
  static constexpr const char* kNames[] = {"brightness", "contrast", "hue", "saturation",
                                           "color_enable"};
  int minimum = kUnset, maximum = kUnset, def = kUnset;
  ColourRange<Index>(h, family, minimum, maximum, def);
  if (minimum != kUnset && maximum != kUnset) RefuseOutside(kNames[Index], v[0], minimum, maximum);
}
template <int Index>
void WriteColour(void* h, int family, const Values& v, const Args&) {
  const int value = static_cast<int>(v[0]);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetVideoProcParam(h, Index, value), "ZQPCVBS_SetVideoProcParam");
  } else {
    Check(ZQPHD_SetVideoProcParam(h, Index, value), "ZQPHD_SetVideoProcParam");
  }
}

// --- HDMI

void ReadHdmi(void* h, int, Reading& r) {
  Check(ZQPHD_IsHDMIPropertySupported(h), "ZQPHD_IsHDMIPropertySupported");
  r.Put("value", true);
}

void ReadAksv(void* h, int, Reading& r) {
  unsigned char aksv[AKSV_SIZE] = {};
  Check(ZQPHD_GetAKSV(h, aksv), "ZQPHD_GetAKSV");
  r.Put("value", HexBytes(aksv, sizeof(aksv)));
}

void ReadHdcpStatus(void* h, int, Reading& r) {
  int status = kUnset;
  Check(ZQPHD_GetHDCPStatus(h, &status), "ZQPHD_GetHDCPStatus");
  PutNamed(r, status, HdcpStates());
}

void ReadHdcpContent(void* h, int, Reading& r) {
  int content = kUnset;
  Check(ZQPHD_GetHDCPContent(h, &content), "ZQPHD_GetHDCPContent");
  PutNamed(r, content, HdcpContentTypes());
}
Values ParseHdcpContent(const Args& a, int) {
  return {ParseNamed(a[0], HdcpContentTypes())};
}
void CheckHdcpContent(void*, int, const Values& v) {
  RefuseUnlisted("hdcp_content", v[0], HdcpContentTypes());
}
void WriteHdcpContent(void* h, int, const Values& v, const Args&) {
  Check(ZQPHD_SetHDCPContent(h, static_cast<int>(v[0])), "ZQPHD_SetHDCPContent");
}

Values ParseNothing(const Args&, int) {
  return {};
}
void WriteRepeaterMode(void* h, int, const Values&, const Args& a) {
  const std::vector<std::uint8_t> record = ReadFileBytes(a[0], REPEATER_MODE_RECORD_SIZE);
  if (record.size() != REPEATER_MODE_RECORD_SIZE) {
    throw ToolError(kExitUsage, a[0] + " holds " + std::to_string(record.size()) +
                                    " bytes; a repeater-mode record is exactly " +
                                    std::to_string(REPEATER_MODE_RECORD_SIZE));
  }
  Check(ZQPHD_SetRepeaterMode(h, record.data()), "ZQPHD_SetRepeaterMode");
}

constexpr const char* kNeedsAnalog =
    "sampling needs input type 1 (the analog input) and a signal with a timing";

const Control kControls[] = {
    {"input", 0x0101, "menu", kHdFamilies, 0, "TYPE", 1, ReadInput, ParseInput, CheckInput,
     WriteInput, ExpectValue, "input type; inputs= lists the types the device has", nullptr},
    {"auto_input", 0x0102, "bool", kHdFamilies, 0, "on|off", 1, ReadAutoInput, ParseBools, nullptr,
     WriteAutoInput, ExpectBool, "automatic input detection", nullptr},
    {"clip", 0x0201, "rect", kHdFamilies | kCvbs, 0, "LEFT TOP WIDTH HEIGHT", 4, ReadClip,
     ParseInts, CheckClip, WriteClip, ExpectClip,
     "clip rectangle (HD and Zal: with the default clip)", nullptr},
    {"sampling_phase", 0x0202, "int", kHdFamilies, 0, "PHASE|auto", 1, ReadPhase, ParsePhase,
     CheckPhase, WritePhase, ExpectPhase, "sampling phase (input type 1 only); 255 reads as auto",
     kNeedsAnalog},
    {"sampling_count", 0x0203, "int", kHdFamilies, 0, "COUNT", 1, ReadCount, ParseInts, CheckCount,
     WriteCount, ExpectValue, "samples per line (input type 1 only)", kNeedsAnalog},
    {"scale", 0x0204, "menu", kHdFamilies | kCvbs, 0, "TYPE", 1, ReadScale, ParseScale, CheckScale,
     WriteScale, ExpectValue, "scale type: full, half, quarter", nullptr},
    {"deinterlace", 0x0205, "menu", kHdFamilies | kCvbs, 0, "TYPE", 1, ReadDeinterlace,
     ParseDeinterlace, CheckDeinterlace, WriteDeinterlace, ExpectValue,
     "deinterlace type: weave, bob, blend, adaptive, top", nullptr},
    {"flip", 0x0206, "bool[2]", kHdFamilies, kZal, "FIRST SECOND|MODE", 2, ReadFlip, ParseFlip,
     nullptr, WriteFlip, ExpectFlip,
     "mirrored, upside down: two switches, or none|mirrored|upside_down|rotated", nullptr},
    {"square_pixel", 0x0207, "bool", kCvbs, 0, "on|off", 1, ReadSquarePixel, ParseBools, nullptr,
     WriteSquarePixel, ExpectBool, "square-pixel sampling", nullptr},
    {"rgb", 0x0208, "int[6]", kHdFamilies, kZal, "C1A C1B C2A C2B C3A C3B", 6, ReadRgb, ParseInts,
     nullptr, WriteRgb, ExpectRgb, "RGB component values, two per component", nullptr},
    {"brightness", 0x0301, "int", kHdFamilies | kCvbs, 0, "VALUE", 1, ReadColour<0>, ParseInts,
     CheckColour<0>, WriteColour<0>, ExpectValue, "brightness", nullptr},
    {"contrast", 0x0302, "int", kHdFamilies | kCvbs, 0, "VALUE", 1, ReadColour<1>, ParseInts,
     CheckColour<1>, WriteColour<1>, ExpectValue, "contrast", nullptr},
    {"hue", 0x0303, "int", kHdFamilies | kCvbs, 0, "VALUE", 1, ReadColour<2>, ParseInts,
     CheckColour<2>, WriteColour<2>, ExpectValue, "hue", nullptr},
    {"saturation", 0x0304, "int", kHdFamilies | kCvbs, 0, "VALUE", 1, ReadColour<3>, ParseInts,
     CheckColour<3>, WriteColour<3>, ExpectValue, "saturation", nullptr},
    {"color_enable", 0x0305, "int", kHdFamilies, 0, "VALUE", 1, ReadColour<4>, ParseInts,
     CheckColour<4>, WriteColour<4>, ExpectValue, "colour enable", nullptr},
    {"hdmi", 0x0401, "bool", kHdFamilies, 0, nullptr, 0, ReadHdmi, nullptr, nullptr, nullptr,
     nullptr, "whether the device answers the HDMI property set", nullptr},
    {"aksv", 0x0402, "bytes[5]", kHd, 0, nullptr, 0, ReadAksv, nullptr, nullptr, nullptr, nullptr,
     "the source's HDCP AKSV", nullptr},
    {"hdcp_status", 0x0403, "menu", kHdFamilies, 0, nullptr, 0, ReadHdcpStatus, nullptr, nullptr,
     nullptr, nullptr, "HDCP status: none, hdcp1, hdcp2", nullptr},
    {"hdcp_content", 0x0404, "menu", kHdFamilies, 0, "TYPE", 1, ReadHdcpContent, ParseHdcpContent,
     CheckHdcpContent, WriteHdcpContent, ExpectValue, "HDCP content type: type0, type1", nullptr},
    {"repeater_mode", 0x0405, "file", kHd, 0, "FILE", 1, nullptr, ParseNothing, nullptr,
     WriteRepeaterMode, nullptr, "sends a 647-byte repeater-mode record from FILE", nullptr},
};

bool Has(const Control& c, int family) {
  return family > 0 && family < 32 && ((c.families >> family) & 1u) != 0;
}

bool Writable(const Control& c, int family) {
  return c.write != nullptr &&
         (family <= 0 || family >= 32 || ((c.readOnlyOn >> family) & 1u) == 0);
}

const char* Access(const Control& c, int family) {
  if (!c.read) return "write-only";
  return Writable(c, family) ? "read-write" : "read-only";
}

const Control* FindControl(const std::string& name) {
  for (const Control& c : kControls) {
    if (name == c.name) return &c;
  }
  try {
    const long long id = ParseInteger(name, 0, 0xFFFF);
    for (const Control& c : kControls) {
      if (c.id == static_cast<unsigned>(id)) return &c;
    }
  } catch (const ToolError&) {
    // not an id either
  }
  return nullptr;
}

const Control& Find(const std::string& name) {
  if (const Control* c = FindControl(name)) return *c;
  throw ToolError(kExitUsage, "unknown control " + name + " (zqpctl help get lists them)");
}

const Control& FindFor(const std::string& name, int family) {
  const Control& c = Find(name);
  if (!Has(c, family)) {
    throw ToolError(kExitFailed,
                    std::string("the ") + FamilyName(family) + " family has no control " + c.name);
  }
  return c;
}

std::string TextOf(const Json& value) {
  if (value.is_null()) return "unknown";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_structured()) {
    std::string text;
    for (const auto& item : value.items()) {
      text += (text.empty() ? "" : ",") + TextOf(item.value());
    }
    return text;
  }
  return value.dump();
}

std::string Head(const Control& c) {
  char head[96];
  std::snprintf(head, sizeof(head), "%16s 0x%04x %-11s: ", c.name, c.id,
                (std::string("(") + c.type + ")").c_str());
  return head;
}

// The text of a reading: key=value pairs; a value with a name shows it in
// brackets, names of inputs beside them.
std::string ReadingText(const Json& fields) {
  std::string text;
  for (const auto& item : fields.items()) {
    const std::string& key = item.key();
    if (key == "auto" || key == "value_name" || key == "input_names") continue;
    std::string value = TextOf(item.value());
    if (key == "inputs" && fields.contains("input_names")) {
      value.clear();
      for (std::size_t i = 0; i < item.value().size(); ++i) {
        value +=
            (i == 0 ? "" : ",") + TextOf(item.value()[i]) + ":" + TextOf(fields["input_names"][i]);
      }
    }
    text += (text.empty() ? "" : " ") + key + "=" + value;
    if (key == "value" && fields.contains("value_name")) {
      text += " (" + fields["value_name"].get<std::string>() + ")";
    }
  }
  if (fields.contains("auto") && fields["auto"].get<bool>()) text += " (auto)";
  return text;
}

// Reads one control into its JSON object and its text. A failure that the
// device's present state explains (E_UNEXPECTED) makes the control inactive
// in a listing; other failures are shown in their place in a listing and end
// the command otherwise.
struct Shown {
  Json json;
  std::string text;
};

Shown ShowControl(const Control& c, void* h, int family, bool listing) {
  Shown s;
  Json& j = s.json;
  j["name"] = c.name;
  j["id"] = c.id;
  j["type"] = c.type;
  j["access"] = Access(c, family);
  if (!c.read) {
    s.text = std::string("write-only: set ") + c.name + " " + c.syntax;
    return s;
  }
  try {
    Reading r;
    c.read(h, family, r);
    for (const auto& item : r.fields.items())
      j[item.key()] = item.value();
    s.text = ReadingText(r.fields);
    if (c.read == ReadScale) j["choices"] = Choices(ScaleTypes(family));
    if (c.read == ReadDeinterlace) j["choices"] = Choices(DeinterlaceTypes(family));
    if (!Writable(c, family)) s.text += " (read-only)";
  } catch (const ExportError& e) {
    if (!listing) throw;
    if (e.hr() == kUnexpected) {
      const std::string reason = c.inactiveWhen != nullptr
                                     ? c.inactiveWhen
                                     : "not available in the device's present state";
      j["inactive"] = true;
      j["reason"] = reason;
      j["answer"] = e.ToJson();
      s.text = "inactive: " + reason + " (" + e.exportName() + " answered E_UNEXPECTED)";
    } else {
      j["error"] = e.ToJson();
      s.text = std::string("error: ") + e.what();
    }
  }
  return s;
}

int RunGet(Tool& tool, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    Find(name);  // unknown names are refused before the device opens
  const std::unique_ptr<OpenDevice> device = tool.Open();
  const int family = device->family();
  std::vector<const Control*> chosen;
  for (const std::string& name : names)
    chosen.push_back(&FindFor(name, family));
  const bool listing = chosen.empty();
  if (listing) {
    for (const Control& c : kControls) {
      if (Has(c, family)) chosen.push_back(&c);
    }
  }
  // A listing shows what fails in its place and still succeeds.
  Json list = Json::array();
  for (const Control* c : chosen) {
    const Shown s = ShowControl(*c, device->handle(), family, listing);
    if (tool.options.json) {
      list.push_back(s.json);
    } else {
      tool.out << Head(*c) << s.text << '\n';
    }
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)}, {"controls", list}});
  } else if (chosen.empty()) {
    tool.out << "The " << FamilyName(family) << " family has no controls.\n";
  }
  return kExitOk;
}

// One control of a set: its name and values as given.
struct Assignment {
  const Control* control = nullptr;
  Args args;
  Values values;
};

// `brightness=50 contrast=40`, `clip=0,0,1280,720`, or `brightness 50
// contrast 40` (each control followed by its values), in any mix.
std::vector<Assignment> ParseAssignments(const Args& words) {
  std::vector<Assignment> list;
  for (std::size_t i = 0; i < words.size();) {
    Assignment a;
    const std::string& word = words[i++];
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      a.control = &Find(word.substr(0, equals));
      const std::string rest = word.substr(equals + 1);
      std::size_t begin = 0;
      for (;;) {
        const std::size_t comma = rest.find(',', begin);
        a.args.push_back(rest.substr(begin, comma - begin));
        if (comma == std::string::npos) break;
        begin = comma + 1;
      }
    } else {
      a.control = &Find(word);
      // As many words as the control takes, up to the next control=value.
      for (int k = 0;
           k < a.control->arity && i < words.size() && words[i].find('=') == std::string::npos;
           ++k) {
        a.args.push_back(words[i++]);
      }
      // A flip mode is one word.
      if (a.control->read == ReadFlip && a.args.size() == 2 &&
          FindToken(FlipModes(), a.args[0]) != nullptr) {
        --i;
        a.args.pop_back();
      }
    }
    const Control& c = *a.control;
    if (!c.write) throw ToolError(kExitUsage, std::string(c.name) + " is read-only");
    const bool flipMode = c.read == ReadFlip && a.args.size() == 1;
    if (static_cast<int>(a.args.size()) != c.arity && !flipMode) {
      throw ToolError(kExitUsage, std::string(c.name) + " takes " + std::to_string(c.arity) +
                                      " value" + (c.arity == 1 ? "" : "s") + ": " + c.syntax);
    }
    list.push_back(std::move(a));
  }
  if (list.empty()) throw ToolError(kExitUsage, "set needs a control and its values");
  return list;
}

// Whether what the device holds matches what was asked: every expected field.
bool Matches(const Json& now, const Json& expected) {
  for (const auto& item : expected.items()) {
    if (!now.contains(item.key()) || now[item.key()] != item.value()) return false;
  }
  return true;
}

int RunSet(Tool& tool, const std::vector<std::string>& words) {
  std::vector<Assignment> assignments = ParseAssignments(words);
  const std::unique_ptr<OpenDevice> device = tool.Open();
  const int family = device->family();
  void* h = device->handle();
  // Everything the command line can tell is refused before anything is sent.
  for (Assignment& a : assignments) {
    FindFor(a.control->name, family);
    if (!Writable(*a.control, family)) {
      throw ToolError(kExitUsage, std::string(a.control->name) + " is read-only on the " +
                                      FamilyName(family) + " family");
    }
    a.values = a.control->parse(a.args, family);
  }

  Json results = Json::array();
  int status = kExitOk;
  Json failure;
  for (const Assignment& a : assignments) {
    const Control& c = *a.control;
    Json entry{{"name", c.name}, {"values", a.args}};
    try {
      if (c.check) c.check(h, family, a.values);
      c.write(h, family, a.values, a.args);
    } catch (const ExportError& e) {
      entry["error"] = e.ToJson();
      failure = e.ToJson();
      failure["exit_status"] = kExitFailed;
      tool.err << "zqpctl: " << c.name << ": " << e.what() << '\n';
      status = kExitFailed;
    } catch (const ToolError& e) {
      entry["error"] = Json{{"message", e.what()}};
      failure = Json{{"message", e.what()}, {"exit_status", e.exitStatus()}};
      tool.err << "zqpctl: " << e.what() << '\n';
      status = e.exitStatus();
    }
    if (entry.contains("error")) {
      results.push_back(entry);
      break;  // what follows is not sent: it may depend on this one
    }
    // What the device holds now: drivers may take a value their own way.
    if (c.read) {
      Shown now;
      try {
        now = ShowControl(c, h, family, false);
      } catch (const ExportError& e) {
        now.json = Json{{"error", e.ToJson()}};
        now.text = std::string("error: ") + e.what();
      }
      entry["now"] = now.json;
      bool kept = true;
      if (c.expect) {
        kept = Matches(now.json, c.expect(family, a.values));
        entry["kept"] = kept;
      }
      if (!tool.options.json) tool.out << Head(c) << now.text << '\n';
      if (!kept) {
        const std::string warning = std::string(c.name) + ": the device holds " +
                                    TextOf(now.json.value("value", Json())) + ", not the " +
                                    TextOf(Json(a.args)) + " that was set";
        entry["warning"] = warning;
        tool.err << "zqpctl: warning: " << warning << '\n';
        if (status == kExitOk) status = kExitFailed;
      }
    } else if (!tool.options.json) {
      tool.out << Head(c) << "sent (write-only)\n";
    }
    results.push_back(entry);
  }
  if (tool.options.json) {
    Json j{{"device", Tool::DeviceJson(*device)}, {"controls", results}};
    if (!failure.is_null()) j["error"] = failure;
    tool.KeepChanges(*device, j);
    WriteJson(tool.out, j);
  }
  return status;
}

std::string ControlHelp() {
  std::string text = "Controls (families: C CVBS, H HD, Z Zal; r read-only there):\n";
  for (const Control& c : kControls) {
    const auto mark = [&](unsigned family, char letter) {
      if ((c.families & family) == 0) return '-';
      return (c.readOnlyOn & family) != 0 ? 'r' : letter;
    };
    char line[200];
    std::snprintf(line, sizeof(line), "  %-15s %c%c%c %-24s %s\n", c.name, mark(kCvbs, 'C'),
                  mark(kHd, 'H'), mark(kZal, 'Z'), c.syntax ? c.syntax : "(read-only)", c.help);
    text += line;
  }
  text +=
      "Several at once: zqpctl set brightness=50 contrast=40, or zqpctl set brightness 50 "
      "contrast 40;\napplied in the order given.";
  return text;
}

}  // namespace

void ListControls(void* h, int family, Json& list, std::string& text) {
  for (const Control& c : kControls) {
    if (!Has(c, family)) continue;
    const Shown s = ShowControl(c, h, family, true);
    list.push_back(s.json);
    text += Head(c) + s.text + "\n";
  }
}

void AddControlCommands(CLI::App& app, Tool& tool) {
  CLI::App* get = app.add_subcommand(
      "get", "Read controls: every control of the device's family, or the ones named");
  auto names = std::make_shared<std::vector<std::string>>();
  get->add_option("control", *names, "Control names (or ids)");
  get->footer(ControlHelp());
  get->callback([&tool, names] { tool.action = [&tool, names] { return RunGet(tool, *names); }; });

  CLI::App* set = app.add_subcommand(
      "set",
      "Set controls, each checked against the device's range first, then show what the device "
      "holds: zqpctl set CONTROL VALUE... [CONTROL VALUE...] or CONTROL=VALUE[,VALUE]...");
  auto words = std::make_shared<std::vector<std::string>>();
  set->add_option("assignments", *words, "Controls and their values")->required();
  set->footer(ControlHelp());
  set->callback([&tool, words] { tool.action = [&tool, words] { return RunSet(tool, *words); }; });
}

}  // namespace zqpctl
