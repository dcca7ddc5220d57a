// zqpctl get|set: every control of the device's family.
//
// A listing shows each control as `name id (type) : min= max= default= value=`;
// a control the family lacks is refused by name. Every value is read from the
// device at the moment of the call.
#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <ostream>

#include "errors.h"
#include "files.h"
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

// What a read gives: the value and its companions (range, default, inputs),
// in the order they are shown.
struct Reading {
  Json fields = Json::object();
  void Put(const char* key, Json value) { fields[key] = std::move(value); }
};

using Args = std::vector<std::string>;
using ReadFn = void (*)(void* h, int family, Reading& r);
using WriteFn = void (*)(void* h, int family, const Args& args);

struct Control {
  const char* name;
  unsigned id;
  const char* type;
  unsigned families;
  const char* syntax;  // the values set takes; null for a read-only control
  int arity;           // how many values set takes
  ReadFn read;         // null for a write-only control
  WriteFn write;
  const char* help;
};

Json Int(int value) {
  return value == kUnset ? Json() : Json(value);
}

Json Rect(int a, int b, int c, int d) {
  if (a == kUnset || b == kUnset || c == kUnset || d == kUnset) return Json();
  return Json{{"left", a}, {"top", b}, {"width", c}, {"height", d}};
}

long long ParseInteger(const std::string& text, long long minimum, long long maximum) {
  std::size_t used = 0;
  long long value = 0;
  try {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = std::stoll(text, &used, hex ? 16 : 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) {
    throw ToolError(kExitUsage, "not an integer: " + text);
  }
  if (value < minimum || value > maximum) {
    throw ToolError(kExitUsage, text + " lies outside " + std::to_string(minimum) + " to " +
                                    std::to_string(maximum));
  }
  return value;
}

int ParseInt(const std::string& text) {
  return static_cast<int>(ParseInteger(text, INT_MIN, INT_MAX));
}

bool ParseBool(const std::string& text) {
  for (const char* yes : {"1", "on", "true", "yes"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"0", "off", "false", "no"}) {
    if (text == no) return false;
  }
  throw ToolError(kExitUsage, "not a yes or no (1/0, on/off, true/false): " + text);
}

// --- input and detection (HD and Zal)

void ReadInput(void* h, int, Reading& r) {
  int mask = 0;
  Check(ZQPHD_GetSupportedInputTypes(h, &mask), "ZQPHD_GetSupportedInputTypes");
  Json inputs = Json::array();
  for (int bit = 0; bit < 32; ++bit) {
    if ((static_cast<unsigned>(mask) >> bit) & 1u) inputs.push_back(bit);
  }
  int type = kUnset;
  Check(ZQPHD_GetInputType(h, &type), "ZQPHD_GetInputType");
  r.Put("inputs", inputs);
  r.Put("value", Int(type));
}
void WriteInput(void* h, int, const Args& a) {
  Check(ZQPHD_SetInputType(h, ParseInt(a[0])), "ZQPHD_SetInputType");
}

void ReadAutoInput(void* h, int, Reading& r) {
  r.Put("value", CheckPredicate(ZQPHD_IsAutoDetectInputType(h), "ZQPHD_IsAutoDetectInputType"));
}
void WriteAutoInput(void* h, int, const Args& a) {
  Check(ZQPHD_SetAutoDetectInputType(h, ParseBool(a[0]) ? 1 : 0), "ZQPHD_SetAutoDetectInputType");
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
void WriteClip(void* h, int family, const Args& a) {
  const int l = ParseInt(a[0]), t = ParseInt(a[1]), w = ParseInt(a[2]), ht = ParseInt(a[3]);
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetClip(h, l, t, w, ht), "ZQPCVBS_SetClip");
  } else {
    Check(ZQPHD_SetClip(h, l, t, w, ht), "ZQPHD_SetClip");
  }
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
void WritePhase(void* h, int, const Args& a) {
  if (a[0] == "auto") {
    Check(ZQPHD_SetSamplingPhase(h, 1, 0), "ZQPHD_SetSamplingPhase");
    return;
  }
  const auto phase = static_cast<unsigned char>(ParseInteger(a[0], 0, 255));
  Check(ZQPHD_SetSamplingPhase(h, 0, phase), "ZQPHD_SetSamplingPhase");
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
void WriteCount(void* h, int, const Args& a) {
  Check(ZQPHD_SetSamplingCount(h, ParseInt(a[0])), "ZQPHD_SetSamplingCount");
}

void ReadScale(void* h, int family, Reading& r) {
  int type = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetScaleType(h, &type), "ZQPCVBS_GetScaleType");
  } else {
    Check(ZQPHD_GetScaleType(h, &type), "ZQPHD_GetScaleType");
  }
  r.Put("value", Int(type));
}
void WriteScale(void* h, int family, const Args& a) {
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetScaleType(h, ParseInt(a[0])), "ZQPCVBS_SetScaleType");
  } else {
    Check(ZQPHD_SetScaleType(h, ParseInt(a[0])), "ZQPHD_SetScaleType");
  }
}

void ReadDeinterlace(void* h, int family, Reading& r) {
  int type = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetDeinterlaceType(h, &type), "ZQPCVBS_GetDeinterlaceType");
  } else {
    Check(ZQPHD_GetDeinterlaceType(h, &type), "ZQPHD_GetDeinterlaceType");
  }
  r.Put("value", Int(type));
}
void WriteDeinterlace(void* h, int family, const Args& a) {
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetDeinterlaceType(h, ParseInt(a[0])), "ZQPCVBS_SetDeinterlaceType");
  } else {
    Check(ZQPHD_SetDeinterlaceType(h, ParseInt(a[0])), "ZQPHD_SetDeinterlaceType");
  }
}

void ReadFlip(void* h, int, Reading& r) {
  int first = kUnset, second = kUnset;
  Check(ZQPHD_GetFlipMode(h, &first, &second), "ZQPHD_GetFlipMode");
  r.Put("value", first == kUnset || second == kUnset ? Json() : Json{first != 0, second != 0});
}
void WriteFlip(void* h, int, const Args& a) {
  Check(ZQPHD_SetFlipMode(h, ParseBool(a[0]) ? 1 : 0, ParseBool(a[1]) ? 1 : 0),
        "ZQPHD_SetFlipMode");
}

void ReadSquarePixel(void* h, int, Reading& r) {
  r.Put("value", CheckPredicate(ZQPCVBS_IsSquarePixelMode(h), "ZQPCVBS_IsSquarePixelMode"));
}
void WriteSquarePixel(void* h, int, const Args& a) {
  Check(ZQPCVBS_SetSquarePixelMode(h, ParseBool(a[0]) ? 1 : 0), "ZQPCVBS_SetSquarePixelMode");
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
void WriteRgb(void* h, int, const Args& a) {
  int v[6];
  for (int i = 0; i < 6; ++i)
    v[i] = ParseInt(a[static_cast<std::size_t>(i)]);
  Check(ZQPHD_SetRGBComponentProcParam(h, v[0], v[1], v[2], v[3], v[4], v[5]),
        "ZQPHD_SetRGBComponentProcParam");
}

// --- colour controls, by their index in the export's numbering

template <int Index>
void ReadColour(void* h, int family, Reading& r) {
  int minimum = kUnset, maximum = kUnset, def = kUnset, value = kUnset;
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_GetVideoProcParamRange(h, Index, &minimum, &maximum, &def),
          "ZQPCVBS_GetVideoProcParamRange");
    Check(ZQPCVBS_GetVideoProcParam(h, Index, &value), "ZQPCVBS_GetVideoProcParam");
  } else {
    Check(ZQPHD_GetVideoProcParamRange(h, Index, &minimum, &maximum, &def),
          "ZQPHD_GetVideoProcParamRange");
    Check(ZQPHD_GetVideoProcParam(h, Index, &value), "ZQPHD_GetVideoProcParam");
  }
  r.Put("min", Int(minimum));
  r.Put("max", Int(maximum));
  r.Put("default", Int(def));
  r.Put("value", Int(value));
}
template <int Index>
void WriteColour(void* h, int family, const Args& a) {
  if (family == DEVICE_TYPE_CVBS) {
    Check(ZQPCVBS_SetVideoProcParam(h, Index, ParseInt(a[0])), "ZQPCVBS_SetVideoProcParam");
  } else {
    Check(ZQPHD_SetVideoProcParam(h, Index, ParseInt(a[0])), "ZQPHD_SetVideoProcParam");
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
  r.Put("value", Int(status));
}

void ReadHdcpContent(void* h, int, Reading& r) {
  int content = kUnset;
  Check(ZQPHD_GetHDCPContent(h, &content), "ZQPHD_GetHDCPContent");
  r.Put("value", Int(content));
}
void WriteHdcpContent(void* h, int, const Args& a) {
  Check(ZQPHD_SetHDCPContent(h, ParseInt(a[0])), "ZQPHD_SetHDCPContent");
}

void WriteRepeaterMode(void* h, int, const Args& a) {
  const std::vector<std::uint8_t> record = ReadFileBytes(a[0], REPEATER_MODE_RECORD_SIZE);
  if (record.size() != REPEATER_MODE_RECORD_SIZE) {
    throw ToolError(kExitUsage, a[0] + " holds " + std::to_string(record.size()) +
                                    " bytes; a repeater-mode record is exactly " +
                                    std::to_string(REPEATER_MODE_RECORD_SIZE));
  }
  Check(ZQPHD_SetRepeaterMode(h, record.data()), "ZQPHD_SetRepeaterMode");
}

const Control kControls[] = {
    {"input", 0x0101, "int", kHdFamilies, "TYPE", 1, ReadInput, WriteInput,
     "input type; inputs= lists the types the device has"},
    {"auto_input", 0x0102, "bool", kHdFamilies, "on|off", 1, ReadAutoInput, WriteAutoInput,
     "automatic input detection"},
    {"clip", 0x0201, "rect", kHdFamilies | kCvbs, "LEFT TOP WIDTH HEIGHT", 4, ReadClip, WriteClip,
     "clip rectangle (HD and Zal: with the default clip)"},
    {"sampling_phase", 0x0202, "int", kHdFamilies, "PHASE|auto", 1, ReadPhase, WritePhase,
     "sampling phase (input type 1 only); 255 reads as auto"},
    {"sampling_count", 0x0203, "int", kHdFamilies, "COUNT", 1, ReadCount, WriteCount,
     "samples per line (input type 1 only)"},
    {"scale", 0x0204, "int", kHdFamilies | kCvbs, "TYPE", 1, ReadScale, WriteScale,
     "scale type code"},
    {"deinterlace", 0x0205, "int", kHdFamilies | kCvbs, "TYPE", 1, ReadDeinterlace,
     WriteDeinterlace, "deinterlace type code"},
    {"flip", 0x0206, "bool[2]", kHdFamilies, "FIRST SECOND", 2, ReadFlip, WriteFlip,
     "the two flip switches"},
    {"square_pixel", 0x0207, "bool", kCvbs, "on|off", 1, ReadSquarePixel, WriteSquarePixel,
     "square-pixel sampling"},
    {"rgb", 0x0208, "int[6]", kHdFamilies, "C1A C1B C2A C2B C3A C3B", 6, ReadRgb, WriteRgb,
     "RGB component values, two per component"},
    {"brightness", 0x0301, "int", kHdFamilies | kCvbs, "VALUE", 1, ReadColour<0>, WriteColour<0>,
     "brightness"},
    {"contrast", 0x0302, "int", kHdFamilies | kCvbs, "VALUE", 1, ReadColour<1>, WriteColour<1>,
     "contrast"},
    {"hue", 0x0303, "int", kHdFamilies | kCvbs, "VALUE", 1, ReadColour<2>, WriteColour<2>, "hue"},
    {"saturation", 0x0304, "int", kHdFamilies | kCvbs, "VALUE", 1, ReadColour<3>, WriteColour<3>,
     "saturation"},
    {"color_enable", 0x0305, "int", kHdFamilies, "VALUE", 1, ReadColour<4>, WriteColour<4>,
     "colour enable"},
    {"hdmi", 0x0401, "bool", kHdFamilies, nullptr, 0, ReadHdmi, nullptr,
     "whether the device answers the HDMI property set"},
    {"aksv", 0x0402, "bytes[5]", kHd, nullptr, 0, ReadAksv, nullptr, "the source's HDCP AKSV"},
    {"hdcp_status", 0x0403, "int", kHdFamilies, nullptr, 0, ReadHdcpStatus, nullptr, "HDCP status"},
    {"hdcp_content", 0x0404, "int", kHdFamilies, "VALUE", 1, ReadHdcpContent, WriteHdcpContent,
     "HDCP content value"},
    {"repeater_mode", 0x0405, "file", kHd, "FILE", 1, nullptr, WriteRepeaterMode,
     "sends a 647-byte repeater-mode record from FILE"},
};

bool Has(const Control& c, int family) {
  return family > 0 && family < 32 && ((c.families >> family) & 1u) != 0;
}

const Control& Find(const std::string& name) {
  for (const Control& c : kControls) {
    if (name == c.name) return c;
  }
  try {
    const unsigned long long id = static_cast<unsigned long long>(ParseInteger(name, 0, 0xFFFF));
    for (const Control& c : kControls) {
      if (c.id == id) return c;
    }
  } catch (const ToolError&) {
    // not an id either
  }
  throw ToolError(kExitUsage, "unknown control " + name + " (zqpctl get --help lists them)");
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

// Shows one control. In a listing a failure is shown in its place; otherwise
// it ends the command.
void Show(Tool& tool, const Control& c, const OpenDevice& device, Json& list, bool listing) {
  Json j;
  j["name"] = c.name;
  j["id"] = c.id;
  j["type"] = c.type;
  j["access"] = !c.read ? "write-only" : !c.write ? "read-only" : "read-write";
  bool ok = true;
  std::string text;
  if (!c.read) {
    text = std::string("write-only: set ") + c.name + " " + c.syntax;
  } else {
    try {
      Reading r;
      c.read(device.handle(), device.family(), r);
      for (const auto& item : r.fields.items()) {
        j[item.key()] = item.value();
        if (item.key() == "auto") continue;
        text += (text.empty() ? "" : " ") + item.key() + "=" + TextOf(item.value());
      }
      if (r.fields.contains("auto") && r.fields["auto"].get<bool>()) text += " (auto)";
    } catch (const ExportError& e) {
      if (!listing) throw;
      ok = false;
      j["error"] = e.ToJson();
      text = std::string("error: ") + e.what();
    }
  }
  if (ok && c.read && !c.write) text += " (read-only)";
  if (tool.options.json) {
    list.push_back(j);
  } else {
    tool.out << Head(c) << text << '\n';
  }
}

int RunGet(Tool& tool, const std::vector<std::string>& names) {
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
  for (const Control* c : chosen)
    Show(tool, *c, *device, list, listing);
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)}, {"controls", list}});
  } else if (chosen.empty()) {
    tool.out << "The " << FamilyName(family) << " family has no controls.\n";
  }
  return kExitOk;
}

int RunSet(Tool& tool, const std::string& name, const std::vector<std::string>& values) {
  const Control& known = Find(name);
  if (!known.write) throw ToolError(kExitUsage, std::string(known.name) + " is read-only");
  if (static_cast<int>(values.size()) != known.arity) {
    throw ToolError(kExitUsage, std::string(known.name) + " takes " + std::to_string(known.arity) +
                                    " value" + (known.arity == 1 ? "" : "s") + ": " + known.syntax);
  }
  const std::unique_ptr<OpenDevice> device = tool.Open();
  const Control& c = FindFor(name, device->family());
  c.write(device->handle(), device->family(), values);
  // What the device holds now: drivers may take a value their own way.
  Json list = Json::array();
  if (c.read) Show(tool, c, *device, list, false);
  if (tool.options.json) {
    Json j{{"device", Tool::DeviceJson(*device)}, {"control", c.name}, {"values", values}};
    if (c.read) j["now"] = list.at(0);
    WriteJson(tool.out, j);
  }
  return kExitOk;
}

std::string ControlHelp() {
  std::string text = "Controls (families: C CVBS, H HD, Z Zal):\n";
  for (const Control& c : kControls) {
    char line[160];
    std::snprintf(line, sizeof(line), "  %-15s %c%c%c %-24s %s\n", c.name,
                  (c.families & kCvbs) ? 'C' : '-', (c.families & kHd) ? 'H' : '-',
                  (c.families & kZal) ? 'Z' : '-', c.syntax ? c.syntax : "(read-only)", c.help);
    text += line;
  }
  return text;
}

}  // namespace

void AddControlCommands(CLI::App& app, Tool& tool) {
  CLI::App* get = app.add_subcommand(
      "get", "Read controls: every control of the device's family, or the ones named");
  auto names = std::make_shared<std::vector<std::string>>();
  get->add_option("control", *names, "Control names (or ids)");
  get->footer(ControlHelp());
  get->callback([&tool, names] { tool.action = [&tool, names] { return RunGet(tool, *names); }; });

  CLI::App* set = app.add_subcommand(
      "set", "Set a control, then show what the device holds: zqpctl set CONTROL VALUE...");
  auto control = std::make_shared<std::string>();
  auto values = std::make_shared<std::vector<std::string>>();
  set->add_option("control", *control, "Control name (or id)")->required();
  set->add_option("values", *values, "Its values (see the list below)");
  set->footer(ControlHelp());
  set->callback([&tool, control, values] {
    tool.action = [&tool, control, values] { return RunSet(tool, *control, *values); };
  });
}

}  // namespace zqpctl
