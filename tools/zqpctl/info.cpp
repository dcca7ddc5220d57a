// zqpctl info: family, hardware information, firmware version, version byte,
// serial number and feature data.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "edid_check.h"
#include "errors.h"
#include "names.h"
#include "os/console.h"
#include "parse.h"
#include "report.h"
#include "tool.h"
#include "tooling/feature_table.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// The scan asks these ids until it has found as many as the feature table
// holds.
constexpr unsigned kScanFirst = 0x0000;
constexpr unsigned kScanLast = 0x00FF;
// The scan loop stops once this many ids have answered, so a full table found early spares the
// calls for the remaining ids up to kScanLast.
constexpr std::size_t kFeatureEntries = zqp::device::FeatureTable::kEntries;
// Room for a serial number of any family (the USB family's is copied whole).
constexpr std::size_t kSerialBuffer = 1024;

// strnlen bounds the read by the field's width, so a field filled to its last byte without a
// terminator still ends there. The conversion comes before the text reaches JSON or the console.
std::string FieldText(const char* field, std::size_t width) {
  return AnsiToUtf8(std::string(field, strnlen(field, width)));
}

// One section of the report: its value, or why it is missing.
struct Section {
  const char* label;  // text output
  // Also steers the JSON output: sections keyed "feature" are gathered into one "features" array,
  // while other keys become members of the document.
  const char* key;    // JSON
  Json value;         // JSON value when read
  std::string text;   // text value when read
  // Empty means success. RunInfo tests this string, not errorJson, to pick the output, the stderr
  // lines and the exit code.
  std::string error;  // text of a failure
  Json errorJson;
  std::string note;  // a family that does not report it
};

// Runs `read` at once and turns an ExportError into a section with its error set, so one failing
// call does not cost the rest of the report. Other exceptions, ToolError among them, pass through
// and end the command. Values `read` stored before throwing stay in the section, but the output
// looks at the error first.
template <class F>
Section Read(const char* label, const char* key, F&& read) {
  Section s{label, key, Json(), std::string(), std::string(), Json(), std::string()};
  try {
    read(s);
  } catch (const ExportError& e) {
    s.error = e.what();
    s.errorJson = e.ToJson();
  }
  return s;
}

// Leaves the error empty, so a missing value does not count as a failure. The value stays null in
// JSON, with the note beside it under "<key>_note".
Section NotReported(const char* label, const char* key, const std::string& note) {
  Section s{label, key, Json(), std::string(), std::string(), Json(), note};
  return s;
}

// One more part of an --all report: a JSON value and its text, or why the
// device has none.
struct Part {
  const char* key;
  const char* title;
  // Null marks a part the family lacks; RunInfo then writes the text as a note. A part that was
  // read but is empty must hold an empty array instead.
  Json value;
  // Complete lines, each with a leading tab and a final newline. The JSON output strips exactly
  // those two characters from the text of a lacking part.
  std::string text;
};

// The parts of an --all report after the information: signal, controls,
// EDID and InfoFrames. A part the family lacks is a note, one that fails
// shows its failure; neither fails the report.
std::vector<Part> ReportParts(void* h, int family) {
  std::vector<Part> parts;
  const bool hdmi = family == DEVICE_TYPE_HD || family == DEVICE_TYPE_ZAL;
  // Runs one reader and appends its part whether it succeeds or fails, so the order of calls is
  // the order of the report. On failure the error replaces whatever `fill` had already stored.
  const auto guarded = [&](const char* key, const char* title, auto&& fill) {
    Part p{key, title, Json(), std::string()};
    try {
      fill(p);
    } catch (const ExportError& e) {
      p.value = Json{{"error", e.ToJson()}};
      p.text = std::string("\terror: ") + e.what() + "\n";
    } catch (const ToolError& e) {
      p.value = Json{{"error", {{"message", e.what()}}}};
      p.text = std::string("\terror: ") + e.what() + "\n";
    }
    parts.push_back(p);
  };
  // Keeps the value null, which is what tells RunInfo to write a note rather than data.
  const auto lacking = [&](const char* key, const char* title, const char* what) {
    parts.push_back(
        Part{key, title, Json(),
             std::string("\tthe ") + FamilyName(family) + " family has no " + what + "\n"});
  };
  guarded("signal", "Signal", [&](Part& p) {
    std::string text;
    p.value = ReadSignalJson(h, text);
    p.text = text;
  });
  guarded("controls", "Controls", [&](Part& p) {
    // Set before the call so that a family without controls gives [] in JSON; a null would be
    // taken for a part the family lacks.
    p.value = Json::array();
    ListControls(h, family, p.value, p.text);
    if (p.value.empty()) p.text = std::string("\tthe ") + FamilyName(family) + " family has none\n";
  });
  if (hdmi) {
    guarded("edid", "EDID", [&](Part& p) {
      // The bytes are read once, and the checks, the summary and the hex dump all work on that
      // copy. An EDID with problems is still shown, with the problems listed after it.
      const std::vector<std::uint8_t> edid = ReadDeviceEdid(h);
      const std::vector<std::string> problems = EdidProblems(edid);
      p.value = {{"length", edid.size()},
                 {"summary", EdidSummaryJson(SummarizeEdid(edid))},
                 {"valid", problems.empty()},
                 {"problems", problems},
                 {"edid", HexBytes(edid.data(), edid.size())}};
      p.text = "\t" + std::to_string(edid.size()) + " bytes, " +
               EdidSummaryLine(SummarizeEdid(edid)) + "\n";
      for (const std::string& problem : problems)
        p.text += "\tnot valid: " + problem + "\n";
    });
    // ListInfoFrames records a failing frame in its own entry, so an ExportError from one frame
    // does not reach the guard and discard the other frames.
    guarded("infoframes", "InfoFrames", [&](Part& p) {
      p.value = Json::array();
      ListInfoFrames(h, family, p.value, p.text);
    });
  } else {
    lacking("edid", "EDID", "EDID");
    lacking("infoframes", "InfoFrames", "InfoFrames");
  }
  return parts;
}

// Works in three stages: parse the ids, read everything from the device, then write. No output is
// written before the last read, so an exception that escapes leaves no half-written report.
int RunInfo(Tool& tool, const std::vector<std::string>& featureArgs, bool all) {
  std::vector<unsigned> requested;
  for (const std::string& arg : featureArgs) {
    try {
      // Parsed before the device is opened, so a bad id is a usage error even with no device
      // present. The upper bound makes the later cast to unsigned short lossless. An id given
      // twice is asked and shown twice.
      requested.push_back(static_cast<unsigned>(ParseInteger(arg, 0, 0xFFFF)));
    } catch (const ToolError&) {
      throw ToolError(kExitUsage, "--feature takes a 16-bit id, not " + arg);
    }
  }

  const std::unique_ptr<OpenDevice> device = tool.Open();
  // Borrowed from `device`, which has to stay alive while the sections and parts are read.
  void* h = device->handle();
  const int family = device->family();
  std::vector<Section> sections;

  sections.push_back(Read("Hardware", "hardware", [&](Section& s) {
    DEVICE_HARDWARE_INFO info;
    // Fields the library leaves untouched then read as zero or as empty text.
    std::memset(&info, 0, sizeof(info));
    Check(ZQP_GetHardwareInfo(h, &info), "ZQP_GetHardwareInfo");
    const std::string text1 = FieldText(info.text1, sizeof(info.text1));
    const std::string text2 = FieldText(info.text2, sizeof(info.text2));
    // The record's numbers: PCI vendor and device ids (vendor in the low
    // half, 0 for a device on another bus), a revision as major and minor
    // byte, and the number of inputs.
    char pci[16] = "";
    // With value32 = 0x56781234 the low half is the vendor, giving "1234:5678". Zero leaves pci
    // unused: JSON gets null and the text omits the PCI part.
    if (info.value32 != 0) {
      std::snprintf(pci, sizeof(pci), "%04x:%04x", info.value32 & 0xFFFFu, info.value32 >> 16);
    }
    // Both bytes are printed in decimal: 0x010A becomes "1.10".
    const std::string revision =
        std::to_string(info.value16a >> 8) + "." + std::to_string(info.value16a & 0xFFu);
    // The decoded fields stand beside the raw ones they come from, so a reader of the JSON can
    // still see the numbers as the library returned them.
    s.value = {{"description", text1},
               {"bus", text2},
               {"pci_id", info.value32 != 0 ? Json(pci) : Json()},
               {"revision", revision},
               {"inputs", info.value16b},
               {"text1", text1},
               {"text2", text2},
               {"value32", info.value32},
               {"value16a", info.value16a},
               {"value16b", info.value16b}};
    s.text = text1 + (text2.empty() ? "" : " / " + text2) +
             (info.value32 != 0 ? std::string(", PCI ") + pci : std::string()) + ", revision " +
             revision + ", " + std::to_string(info.value16b) +
             (info.value16b == 1 ? " input" : " inputs");
  }));

  if (family == DEVICE_TYPE_HID) {
    sections.push_back(
        NotReported("Firmware version", "firmware", "the USB family reports no firmware version"));
  } else {
    sections.push_back(Read("Firmware version", "firmware", [&](Section& s) {
      unsigned char model = 0;
      unsigned int value = 0;
      unsigned int valueEx = 0;
      Check(ZQP_GetFirmwareVerInfoEx(h, &model, &value, &valueEx, nullptr),
            "ZQP_GetFirmwareVerInfoEx");
      // The firmware value is a version, a byte a part; the third value a
      // date in decimal digits where it is one.
      const std::string date = BcdDate(valueEx);
      s.value = {{"model_byte", model},
                 {"version", DottedVersion(value)},
                 {"date", date.empty() ? Json() : Json(date)},
                 {"firmware_value", value},
                 {"firmware_value_ex", valueEx}};
      s.text = "version " + DottedVersion(value) +
               (date.empty() ? ", " + Hex(valueEx, 8) : " of " + date) + " (model byte " +
               Hex(model, 2) + ", firmware " + Hex(value, 8) + ", " + Hex(valueEx, 8) + ")";
    }));
  }

  // Asked of all families, the USB family included, and separate from the section above so that
  // either can fail alone.
  sections.push_back(Read("Version byte", "version_byte", [&](Section& s) {
    unsigned char versionByte = 0;
    Check(ZQP_GetFirmwareVerInfo(h, nullptr, nullptr, &versionByte), "ZQP_GetFirmwareVerInfo");
    s.value = versionByte;
    s.text = Hex(versionByte, 2);
  }));

  sections.push_back(Read("Serial number", "serial", [&](Section& s) {
    // The call is given no buffer size, so kSerialBuffer has to hold the longest serial with its
    // terminator. The zero fill ends the text after what the library wrote.
    std::vector<char> serial(kSerialBuffer, '\0');
    Check(ZQP_GetSerialNo(h, serial.data()), "ZQP_GetSerialNo");
    s.value = FieldText(serial.data(), serial.size());
    s.text = s.value.get<std::string>();
  }));

  // This test comes first, so ids given with --feature are checked for form but not asked on this
  // family.
  if (family == DEVICE_TYPE_ZAL) {
    sections.push_back(
        NotReported("Feature data", "features", "the Zal family reports no feature data"));
  } else if (!requested.empty()) {
    // One section for each id, so a refused id shows its own error while the others keep their
    // values.
    for (unsigned id : requested) {
      sections.push_back(Read("Feature", "feature", [&](Section& s) {
        unsigned long long value = 0;
        const long hr = ZQP_GetFeatureData(h, static_cast<unsigned short>(id), &value);
        if (Failed(hr)) {
          throw ExportError("ZQP_GetFeatureData", hr,
                            "feature " + Hex(id, 4) + " is not in the device's table");
        }
        s.value = {{"id", id}, {"value", value}};
        s.text = Hex(id, 4) + " = " + Hex(value, 16) + " (" + std::to_string(value) + ")";
      }));
    }
  } else {
    // Used here as a blank section: the scan fills its value and text, and the note is set only if
    // no id answered.
    Section s = NotReported("Feature data", "features", std::string());
    s.value = Json::array();
    for (unsigned id = kScanFirst; id <= kScanLast && s.value.size() < kFeatureEntries; ++id) {
      unsigned long long value = 0;
      // A failure here only means moving on to the next id; it is not recorded, so the scan cannot
      // make the command fail.
      if (Failed(ZQP_GetFeatureData(h, static_cast<unsigned short>(id), &value))) continue;
      s.value.push_back({{"id", id}, {"value", value}});
      // Entries after the first start on a new line, indented to the column where the value
      // begins: 17 characters of label plus ": ".
      s.text += (s.text.empty() ? "" : "\n\t                   ") + Hex(id, 4) + " = " +
                Hex(value, 16) + " (" + std::to_string(value) + ")";
    }
    if (s.value.empty()) {
      s.note = "none among the ids " + Hex(kScanFirst, 4) + " to " + Hex(kScanLast, 4);
    }
    sections.push_back(s);
  }

  const std::vector<Part> parts = all ? ReportParts(h, family) : std::vector<Part>();
  bool failed = false;
  if (tool.options.json) {
    Json document;
    document["device"] = Tool::DeviceJson(*device);
    Json features = Json::array();
    for (const Section& s : sections) {
      // Each output branch walks the sections itself, so both must collect this flag for the exit
      // code.
      failed = failed || !s.error.empty();
      Json value = !s.error.empty() ? Json{{"error", s.errorJson}} : s.value;
      // These sections share one key; stored directly, each id would overwrite the one before.
      if (std::strcmp(s.key, "feature") == 0) {
        features.push_back(value);
        continue;
      }
      document[s.key] = value;
      if (!s.note.empty()) document[std::string(s.key) + "_note"] = s.note;
    }
    // Written only when ids were asked one by one. After a scan the section has already stored
    // "features", and on a Zal card this line would replace its null with an empty array.
    if (!requested.empty() && family != DEVICE_TYPE_ZAL) document["features"] = features;
    for (const Part& p : parts) {
      document[p.key] = p.value;
      // Drops the leading tab and the final newline, so "\tthe X family has no EDID\n" becomes
      // "the X family has no EDID".
      if (p.value.is_null())
        document[std::string(p.key) + "_note"] = p.text.substr(1, p.text.size() - 2);
    }
    WriteJson(tool.out, document);
  } else {
    tool.out << "Device " << device->info().id << " (" << device->info().name << ")\n";
    tool.out << "\tFamily           : " << FamilyName(family) << '\n';
    for (const Section& s : sections) {
      failed = failed || !s.error.empty();
      char label[32];
      std::snprintf(label, sizeof(label), "%-17s", s.label);
      tool.out << '\t' << label << ": ";
      // The error wins over the text, and the text over the note. A value read as empty, such as a
      // blank serial number, has no note either and leaves the line blank after the colon.
      if (!s.error.empty()) {
        tool.out << s.error;
      } else if (!s.text.empty()) {
        tool.out << s.text;
      } else {
        tool.out << s.note;
      }
      tool.out << '\n';
    }
    for (const Part& p : parts)
      tool.out << '\n' << p.title << ":\n" << p.text;
  }
  // Repeats section failures on stderr in both output formats. Failures within the --all parts
  // appear only in the report and do not affect the exit code.
  for (const Section& s : sections) {
    if (!s.error.empty()) tool.err << "zqpctl: " << s.error << '\n';
  }
  // A report of everything shows what fails in its place and succeeds.
  return failed && !all ? kExitFailed : kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, Tool& tool) {
  CLI::App* info = app.add_subcommand(
      "info",
      "Show family, hardware information, firmware version, version byte, serial "
      "number and feature data");
  // CLI11 fills this vector during parsing, after this function has returned; the shared pointer
  // held by the callback keeps it alive until then.
  auto features = std::make_shared<std::vector<std::string>>();
  info->add_option("--feature", *features,
                   "Ask for this feature id only (repeatable); without it the ids 0x0000 to "
                   "0x00ff are scanned");
  auto all = std::make_shared<bool>(false);
  info->add_flag("-a,--all", *all,
                 "Everything the device answers: also its signal, every control, its EDID and "
                 "its InfoFrames; never fails on what the device lacks");
  // Parsing only stores the action. The device is opened when tool.action is called, and `tool`
  // must still exist at that point.
  info->callback([&tool, features, all] {
    tool.action = [&tool, features, all] { return RunInfo(tool, *features, *all); };
  });
}

}  // namespace zqpctl
