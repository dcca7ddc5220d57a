// zqpctl's verbs on the simulated devices: what they show, in text and JSON,
// and how they end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "run_tool.h"
#include "silent_pipe.h"
#include "state/environment.h"
#include "support/test_support.h"
#include "zqp_version.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;

// Every test starts with the simulated devices at their defaults, in a state
// folder of its own.
const zqp::test::StateFolderPerTest kStateFolders;

// Each call writes the same script.json in `dir`, so a later script replaces the earlier one. That
// suits the loops below, where a run has ended before the next script is written. The temporary
// stream closes at the end of its statement, so the text is in the file before the path is
// returned.
std::string WriteScript(const zqp::test::TempDir& dir, const std::string& json) {
  const std::string path = dir.File("script.json");
  std::ofstream(path) << json;
  return path;
}

TEST(ToolList, ShowsEverySimulatedDeviceAfterTheSystemOnesWithItsFamily) {
  const ToolRun run = Zqpctl({"--json", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json devices = run.Document()["devices"];
  // Keeps the subtraction below from wrapping: with three devices, size() - 4 would be a huge
  // unsigned index.
  ASSERT_GE(devices.size(), 4u);
  // The host has no system devices; under Wine there are none either, and
  // wherever there are, they come first.
  const std::size_t first = devices.size() - 4;
  // The rows follow the order of the listing, which is not that of the type numbers: sim:zal (4)
  // comes before sim:usb (3).
  const struct {
    const char* id;
    const char* family;
    int type;
    const char* bus;
  } expected[] = {{"sim:cvbs", "CVBS", 1, "pci#"},
                  {"sim:hd", "HD", 2, "pci#"},
                  {"sim:zal", "Zal", 4, "pci#"},
                  {"sim:usb", "USB", 3, "usb#"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& d = devices[first + i];
    EXPECT_EQ(d["id"], expected[i].id);
    EXPECT_EQ(d["family"], expected[i].family);
    EXPECT_EQ(d["device_type"], expected[i].type);
    EXPECT_TRUE(d["simulated"].get<bool>());
    EXPECT_THAT(d["path"].get<std::string>(), HasSubstr(expected[i].bus));
  }
  for (std::size_t i = 0; i < first; ++i)
    EXPECT_FALSE(devices[i]["simulated"].get<bool>());

  const ToolRun text = Zqpctl({"list"});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.out, HasSubstr("(sim:hd, HD):\n\t\\\\?\\pci#"));
  EXPECT_THAT(text.out, HasSubstr("(sim:usb, USB):\n\t\\\\?\\usb#"));
}

// Neither run passes -d, so info has to choose for itself. Comparing ids with the first listed
// entry holds whether that is a system device or, with none present, sim:cvbs.
TEST(ToolDefaultDevice, IsTheFirstDeviceListShows) {
  const Json first = Zqpctl({"--json", "list"}).Document()["devices"][0];
  const ToolRun info = Zqpctl({"--json", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.Document()["device"]["id"], first["id"]);
}

TEST(ToolVersion, PrintsTheProjectVersionAndNeedsNoVerb) {
  const ToolRun run = Zqpctl({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  // ZQP_VERSION_STRING is a string literal, joined to its neighbours when compiled, so the three
  // numeric macros could drift away from it; the last check ties them together.
  EXPECT_EQ(run.out, "zqpctl " ZQP_VERSION_STRING "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ZQP_VERSION_STRING, std::to_string(ZQP_VERSION_MAJOR) + "." +
                                    std::to_string(ZQP_VERSION_MINOR) + "." +
                                    std::to_string(ZQP_VERSION_PATCH));
}

// Two families lack a part: sim:usb reports no firmware, sim:zal no features. The flags in the
// table drive both directions of each check, so a part must be there with no note, or be missing
// with its note.
TEST(ToolInfo, ReportsEveryFamilyAndSaysWhatAFamilyDoesNotReport) {
  const struct {
    const char* device;
    const char* serial;
    bool firmware;
    bool features;
  } cases[] = {{"sim:cvbs", "SD104-2403-004711", true, true},
               {"sim:hd", "HD200-2410-000123", true, true},
               {"sim:zal", "ZL5A-2410-00042", true, false},
               {"sim:usb", "UC5-2411-000457", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const ToolRun run = Zqpctl({"--json", "info", "-d", c.device});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = run.Document();
    EXPECT_EQ(j["serial"], c.serial);
    EXPECT_TRUE(j["version_byte"].is_number());
    EXPECT_TRUE(j["hardware"]["text1"].is_string());
    EXPECT_EQ(j["firmware"].is_object(), c.firmware);
    EXPECT_EQ(j.contains("firmware_note"), !c.firmware);
    EXPECT_EQ(j["features"].is_array() && !j["features"].empty(), c.features);
    EXPECT_EQ(j.contains("features_note"), !c.features);
  }
}

TEST(ToolInfo, AsksForNamedFeaturesOnly) {
  const ToolRun found = Zqpctl({"--json", "info", "-d", "sim:hd", "--feature", "0x11"});
  ASSERT_EQ(found.status, 0) << found.err;
  // 0x11 is 17 in the JSON. Comparing the whole array also proves that features nobody asked for
  // stay out.
  EXPECT_EQ(found.Document()["features"], Json::parse(R"([{"id": 17, "value": 3840}])"));

  // A feature the device refuses is reported twice: in its line of the text report and, with the
  // name E_FAIL, on the error stream. The run then ends with status 1.
  const ToolRun missing = Zqpctl({"info", "-d", "sim:hd", "--feature", "0x99"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("Feature          : ZQP_GetFeatureData failed: 0x80004005"));
  EXPECT_THAT(missing.err, HasSubstr("ZQP_GetFeatureData failed: 0x80004005 E_FAIL"));
}

TEST(ToolExitStatus, NamesTheFailureAndEndsWithItsStatus) {
  zqp::test::TempDir dir;
  // Sampling controls need input type 1. The first case reads one without this script and gets the
  // device's error; the cases that use the script get as far as the range check, where 40 is
  // refused against 0 to 31.
  const std::string inputOne = WriteScript(dir, R"({"input": 1})");
  // In this table status 1 stands for a failed call or something the family lacks, 2 for a command
  // line or value the tool refuses, 3 for a device that is not found. The value 256 already fails
  // against the control's limit of 0 to 255, whereas 40 needs the device's range to be refused.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      // An export's failure: its name, HRESULT and meaning.
      {{"get", "-d", "sim:hd", "sampling_phase"},
       1,
       "ZQPHD_GetSamplingPhaseRange failed: 0x8000FFFF E_UNEXPECTED"},
      {{"--sim-state", inputOne, "set", "-d", "sim:hd", "sampling_phase", "40"},
       2,
       "sampling_phase 40 lies outside the device's range 0 to 31; nothing was sent"},
      {{"--sim-state", inputOne, "set", "-d", "sim:hd", "clip", "0", "0", "1280", "720",
        "sampling_count", "0x7fffffff"},
       2,
       "sampling_count 2147483647 lies outside the device's range"},
      {{"set", "-d", "sim:zal", "deinterlace", "2"},
       2,
       "deinterlace 2 is not one the device takes"},
      // A control the family lacks, by name.
      {{"get", "-d", "sim:hd", "square_pixel"}, 1, "the HD family has no control square_pixel"},
      {{"set", "-d", "sim:usb", "scale", "1"}, 1, "the USB family has no control scale"},
      {{"infoframe", "-d", "sim:cvbs", "avi"}, 1, "the CVBS family has no InfoFrames"},
      {{"edid", "get", "-d", "sim:usb"}, 1, "the USB family has no EDID"},
      // The tool's own refusals.
      {{"get", "-d", "sim:hd", "colour"}, 2, "unknown control colour"},
      {{"set", "-d", "sim:hd", "clip", "1", "2"}, 2, "clip takes 4 values"},
      {{"set", "-d", "sim:hd", "hdcp_status", "1"}, 2, "hdcp_status is read-only"},
      {{"set", "-d", "sim:hd", "sampling_phase", "256"}, 2, "256 lies outside 0 to 255"},
      {{"set", "-d", "sim:hd", "auto_input", "maybe"}, 2, "not a yes or no"},
      {{"frobnicate"}, 2, ""},
      {{"info", "-d", "sim:tv"}, 3, "no simulated device sim:tv"},
      {{"info", "-d", "7"}, 3, "no system device 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = Zqpctl(c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // An empty substring is found in any text, so the frobnicate case checks its status alone.
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(ToolExitStatus, JsonModePrintsTheFailureAsADocument) {
  // Naming the control directly makes its failure the failure of the run. The listing tested next
  // shows the same HRESULT as an inactive control and still ends with 0.
  const ToolRun run = Zqpctl({"--json", "get", "-d", "sim:hd", "sampling_count"});
  EXPECT_EQ(run.status, 1);
  const Json error = run.Document()["error"];
  EXPECT_EQ(error["export"], "ZQPHD_GetSamplingCountRange");
  EXPECT_EQ(error["hresult"], "0x8000FFFF");
  EXPECT_EQ(error["name"], "E_UNEXPECTED");
  EXPECT_TRUE(error["message"].is_string());
  EXPECT_EQ(error["exit_status"], 1);
}

TEST(ToolControls, ListingShowsEachControlOfTheFamilyWithItsValueOrItsFailure) {
  const struct {
    const char* device;
    // The order counts: the names read from the listing are compared with this vector element by
    // element. An empty one stands for a family with no controls, whose listing still succeeds.
    std::vector<std::string> names;
  } cases[] = {
      {"sim:cvbs",
       {"clip", "scale", "deinterlace", "square_pixel", "brightness", "contrast", "hue",
        "saturation"}},
      {"sim:hd",
       {"input", "auto_input", "clip", "sampling_phase", "sampling_count", "scale", "deinterlace",
        "flip", "rgb", "brightness", "contrast", "hue", "saturation", "color_enable", "hdmi",
        "aksv", "hdcp_status", "hdcp_content", "repeater_mode"}},
      {"sim:zal",
       {"input", "auto_input", "clip", "sampling_phase", "sampling_count", "scale", "deinterlace",
        "flip", "rgb", "brightness", "contrast", "hue", "saturation", "color_enable", "hdmi",
        "hdcp_status", "hdcp_content"}},
      {"sim:usb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const ToolRun run = Zqpctl({"--json", "get", "-d", c.device});
    // Sampling needs input type 1: the listing shows it inactive, with
    // the reason, and succeeds.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> names;
    // Copied out of the document first: before C++23, a range-for over a part of the temporary
    // that Document() returns would walk a destroyed object.
    const Json controls = run.Document()["controls"];
    for (const Json& control : controls) {
      names.push_back(control["name"]);
      // A write-only control has nothing to read, so it is excused from showing a value or being
      // marked inactive.
      const bool writeOnly = control["access"] == "write-only";
      EXPECT_TRUE(writeOnly || control.contains("value") || control.contains("inactive"))
          << control.dump();
      EXPECT_FALSE(control.contains("error")) << control.dump();
      if (control["name"] == "sampling_phase" || control["name"] == "sampling_count") {
        EXPECT_EQ(control["inactive"], true);
        EXPECT_THAT(control["reason"].get<std::string>(), HasSubstr("input type 1"));
        EXPECT_EQ(control["answer"]["hresult"], "0x8000FFFF");
      }
      // The Zal card takes no flip and no RGB values.
      const bool readOnly = (c.device == std::string("sim:zal") &&
                             (control["name"] == "flip" || control["name"] == "rgb")) ||
                            control["name"] == "hdmi" || control["name"] == "aksv" ||
                            control["name"] == "hdcp_status";
      EXPECT_EQ(control["access"] == "read-only", readOnly) << control.dump();
    }
    EXPECT_EQ(names, c.names);
  }

  const ToolRun text = Zqpctl({"get", "-d", "sim:hd"});
  EXPECT_THAT(text.out, HasSubstr("brightness 0x0301 (int)      : min=-128 max=127 default=0 "
                                  "value=0\n"));
  EXPECT_THAT(text.out, HasSubstr("sampling_phase 0x0202 (int)      : inactive: sampling needs "
                                  "input type 1"));
  EXPECT_THAT(text.out, HasSubstr("input 0x0101 (menu)     : inputs=0:hdmi,1:component,2:dvi "
                                  "value=0 (hdmi)\n"));
  EXPECT_THAT(Zqpctl({"get", "-d", "sim:usb"}).out, HasSubstr("The USB family has no controls."));
}

// The cases run on one stored state, so a later one starts from what earlier ones left on the
// device: flip goes from mirrored to upside_down. Cases with --sim-state start from their script
// instead.
TEST(ToolControls, SetShowsWhatTheDeviceHoldsAfterwards) {
  zqp::test::TempDir dir;
  const std::string inputOne = WriteScript(dir, R"({"input": 1})");
  const struct {
    std::vector<std::string> args;
    const char* now;  // the "now" fields expected after the set
  } cases[] = {
      {{"-d", "sim:hd", "clip", "16", "8", "1280", "720"},
       R"({"value": {"left": 16, "top": 8, "width": 1280, "height": 720}})"},
      {{"-d", "sim:cvbs", "clip", "8", "16", "704", "544"},
       R"({"value": {"left": 8, "top": 16, "width": 704, "height": 544}})"},
      {{"-d", "sim:hd", "flip", "on", "0"},
       R"({"value": [true, false], "value_name": "mirrored"})"},
      {{"-d", "sim:hd", "flip", "upside_down"}, R"({"value": [false, true]})"},
      {{"-d", "sim:hd", "scale", "half"}, R"({"value": 1, "value_name": "half"})"},
      {{"-d", "sim:zal", "input", "dvi"}, R"({"value": 5, "value_name": "dvi"})"},
      {{"-d", "sim:cvbs", "square_pixel", "yes"}, R"({"value": true})"},
      {{"-d", "sim:hd", "brightness", "-10"}, R"({"value": -10})"},
      {{"-d", "sim:hd", "input", "2"}, R"({"inputs": [0, 1, 2], "value": 2})"},
      {{"-d", "sim:hd", "--sim-state", inputOne, "sampling_phase", "auto"},
       R"({"value": 255, "auto": true})"},
      {{"-d", "sim:hd", "--sim-state", inputOne, "sampling_phase", "0x1f"},
       R"({"value": 31, "auto": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // --json goes before the verb and the case's options behind it, which also shows that
    // --sim-state is taken after the verb.
    std::vector<std::string> args{"--json", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json now = run.Document()["controls"][0]["now"];
    EXPECT_EQ(run.Document()["controls"][0]["kept"], true);
    // items() refers to the object it walks, so the parsed document needs a name that outlives the
    // loop.
    const Json expected = Json::parse(c.now);
    // Only the fields a case names are compared; others that the tool puts into now do not fail
    // the test.
    for (const auto& field : expected.items()) {
      EXPECT_EQ(now[field.key()], field.value()) << now.dump();
    }
  }
}

TEST(ToolControls, RepeaterModeTakesAWholeRecordFromAFile) {
  zqp::test::TempDir dir;
  const std::string good = dir.File("good.bin");
  const std::string bad = dir.File("bad.bin");
  std::ofstream(good, std::ios::binary) << std::string(REPEATER_MODE_RECORD_SIZE, '\x5a');
  // One byte short of the record. The tool's message names 647, so this file has 646 bytes, and
  // the text below has to follow if the constant changes.
  std::ofstream(bad, std::ios::binary) << std::string(REPEATER_MODE_RECORD_SIZE - 1, '\x5a');
  EXPECT_EQ(Zqpctl({"set", "-d", "sim:hd", "repeater_mode", good}).status, 0);
  const ToolRun run = Zqpctl({"set", "-d", "sim:hd", "repeater_mode", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("exactly 647"));
}

TEST(ToolSignal, ShowsTheScriptedSignalOfEachFamily) {
  zqp::test::TempDir dir;
  // frame_duration counts units of 100 ns: 10,000,000 / 50 = 200000 for 720p50. The number after
  // an i counts fields, so 1080i50 is 25 frames of 400000 units each. 480i60 shows up as 29.97
  // frames, 10,000,000 / 29.97 = 333667, and 59.94 gives 166833.5, rounded to 166834.
  const struct {
    const char* device;
    const char* signal;
    const char* expected;
  } cases[] = {
      {"sim:hd", "720p50",
       R"({"present": true, "scan": "progressive", "width": 1280, "height": 720,
           "frame_duration": 200000, "frame_rate": 50.0})"},
      {"sim:hd", "1080i50",
       R"({"present": true, "scan": "interlaced", "width": 1920, "height": 1080,
           "frame_duration": 400000, "frame_rate": 25.0, "field_rate": 50.0})"},
      {"sim:cvbs", "480i60",
       R"({"present": true, "scan": "interlaced", "width": 720, "height": 480,
           "frame_duration": 333667, "frame_rate": 29.97})"},
      {"sim:usb", "1280x720p59.94",
       R"({"present": true, "scan": "progressive", "width": 1280, "height": 720,
           "frame_duration": 166834})"},
      {"sim:zal", "none", R"({"present": false})"},
      {"sim:usb", "none", R"({"present": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.signal);
    const std::string script = WriteScript(dir, std::string(R"({"signal": ")") + c.signal + "\"}");
    const ToolRun run = Zqpctl({"--json", "--sim-state", script, "signal", "-d", c.device});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = run.Document();
    const Json expected = Json::parse(c.expected);
    for (const auto& field : expected.items()) {
      EXPECT_EQ(j[field.key()], field.value()) << j.dump();
    }
    if (!j["present"].get<bool>()) {
      EXPECT_FALSE(j.contains("width"));
    }
    // field_rate appears for interlaced signals and for no others. value() supplies an empty scan
    // when there is no signal, so the comparison works there too.
    EXPECT_EQ(j.contains("field_rate"), j.value("scan", "") == "interlaced");
  }
  // Interlaced rates are said as fields too.
  const std::string script = WriteScript(dir, R"({"signal": "1080i50"})");
  EXPECT_THAT(Zqpctl({"--sim-state", script, "signal", "-d", "sim:hd"}).out,
              HasSubstr("Frame rate : 25 frames (50 fields) per second"));
  EXPECT_THAT(Zqpctl({"signal", "-d", "sim:cvbs"}).out,
              HasSubstr("Frame rate : 25 frames (50 fields) per second"));
}

TEST(ToolSignal, WatchPrintsTheSignalThenEachChange) {
  zqp::test::TempDir dir;
  // The change comes 150 ms into the run and the signal is polled at 20 ms intervals. --count 1
  // ends the watch after one change, and the signal at the start is not counted, hence two lines.
  // The script names the device, so the command needs no -d.
  const std::string script = WriteScript(dir, R"({"device": "sim:hd", "signal": "1080p60",
               "changes": [{"after_ms": 150, "signal": "none"}]})");
  const ToolRun run = Zqpctl(
      {"--json", "--sim-state", script, "signal", "--watch", "--count", "1", "--interval", "20"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Json> lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // The times are what the clock said; only their order is certain.
  EXPECT_EQ(lines[0]["height"], 1080);
  EXPECT_EQ(lines[1]["present"], false);
  EXPECT_LE(lines[0]["elapsed_ms"].get<int>(), lines[1]["elapsed_ms"].get<int>());

  const ToolRun text = Zqpctl({"--sim-state", script, "signal", "-w", "--count", "1"});
  // Each text line starts with the elapsed time as a plus sign, a number and s, so the checks
  // leave the number out and match the text on either side of it.
  EXPECT_THAT(text.out, ::testing::StartsWith("+"));
  EXPECT_THAT(text.out, HasSubstr("s  progressive 1920x1080, 60 frames per second\n+"));
  EXPECT_THAT(text.out, ::testing::EndsWith("s  no signal\n"));
}

TEST(ToolSimScript, RefusesWhatTheFileOrTheDeviceCannotTake) {
  zqp::test::TempDir dir;
  const struct {
    // Scripts are refused for their syntax and ranges, for the device they are applied to, and for
    // the files they name. 1080p60 is a valid signal that sim:cvbs cannot take; missing.bin gives
    // status 1 since a file failed to open, while the others give 2. 0x720p50 has the right shape
    // and fails on its range, x720p60 on its shape.
    const char* script;
    std::vector<std::string> args;
    int status;
    // The last fault case is refused because 0x00000001 has its top bit clear and so is a success
    // code as an HRESULT.
    const char* message;
  } cases[] = {
      {R"({"colour": 1})", {"info"}, 2, "unknown key colour"},
      {R"({"signal": "1080x"})", {"info"}, 2, "unknown signal format 1080x"},
      {R"({"signal": {"height": 720}})", {"info"}, 2, "needs at least height and frame_rate"},
      {R"({"signal": {"height": 720, "frame_rate": 1001}})",
       {"info"},
       2,
       "signal.frame_rate must lie between 1 and 1000"},
      {R"({"signal": "720p1001"})", {"info"}, 2, "frame rate must lie between 1 and 1000"},
      {R"({"signal": "1080i2002"})", {"info"}, 2, "frame rate must lie between 1 and 1000"},
      {R"({"signal": "123456p60"})", {"info"}, 2, "unknown signal format 123456p60"},
      {R"({"signal": "720p60."})", {"info"}, 2, "unknown signal format 720p60."},
      {R"({"signal": "720p60.1234"})", {"info"}, 2, "unknown signal format 720p60.1234"},
      {R"({"signal": "x720p60"})", {"info"}, 2, "unknown signal format x720p60"},
      {R"({"signal": "0x720p50"})", {"info"}, 2, "signal format 0x720p50 is out of range"},
      {R"({"input": "hdmi"})", {"info"}, 2, "input must be an integer"},
      {R"({"device": "sim:tv"})", {"info"}, 2, "no simulated device sim:tv"},
      {R"({"edid": "missing.bin"})", {"info"}, 1, "cannot open"},
      {R"({"signal": "1080p60"})", {"info", "-d", "sim:cvbs"}, 2, "takes interlaced signals"},
      {R"({"input": 1})", {"info", "-d", "sim:usb"}, 2, "USB device has no input selection"},
      {R"({"input": 3})", {"info", "-d", "sim:zal"}, 2, "no input of type 3"},
      {R"({})", {"info", "-d", "0"}, 2, "applies to the simulated devices"},
      {R"([1])", {"info"}, 2, "must be an object"},
      {R"({"faults": [{"call": "flash_burn"}]})", {"info"}, 2, "unknown call flash_burn"},
      {R"({"faults": [{"skip": 1}]})", {"info"}, 2, "faults[0] needs a call"},
      {R"({"faults": [{"call": "flash_read", "result": "0x00000001"}]})",
       {"info"},
       2,
       "must be a failure code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<std::string> args{"--sim-state", WriteScript(dir, c.script)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(ToolSimScript, RefusesTheDocumentWhileParsingIt) {
  zqp::test::TempDir dir;
  // 70 000 nested objects once overflowed the stack; the refusal comes while
  // parsing, before anything is built from the document.
  std::string deep = R"({"signal": )";
  // Each round opens one more object. With the outermost one that makes 70001 levels, closed below
  // by 70001 braces, so the document is well-formed and depth alone is left to refuse.
  for (int i = 0; i < 70000; ++i)
    deep += R"({"a": )";
  deep += "1" + std::string(70001, '}');
  // 32 levels are taken (and then refused for what the list holds).
  const auto lists = [](int levels) {
    // The enclosing object counts as one level, hence levels - 1 lists: lists(3) is {"changes":
    // [[]]}. That makes 33 the first depth to be refused.
    return R"({"changes": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const struct {
    // A std::string, not a pointer, because two scripts hold a NUL byte. Those are built with an
    // explicit length: 12 bytes of document, the NUL as byte 13 and 12 more make 25. The messages
    // count bytes from 1, as they do columns: the closing brace of {"input": 1,} is column 13.
    std::string script;
    // The numbers are refused for size: 99999999999999999999 exceeds 18446744073709551615, the
    // largest unsigned 64-bit integer, and 1e999 exceeds the largest double, about 1.8e308. The
    // message gives the path to the value, with list positions from 0, so the second change is
    // changes[1].
    const char* message;
  } cases[] = {
      {deep, "nests objects and lists deeper than 32 levels"},
      {lists(33), "nests objects and lists deeper than 32 levels"},
      {lists(32), "changes[0] must hold after_ms and signal"},
      {R"({"input": 1, "input": 2})", R"(repeats the key "input" in an object)"},
      {R"({"signal": {"height": 720, "frame_rate": 50, "height": 576}})",
       R"(repeats the key "height" in an object)"},
      {R"({"input": 1} {"input": 2})", "holds more than white space after its JSON document"},
      {"{\"input\": 1}\n\n x", "holds more than white space after its JSON document"},
      {R"({"input": 1,})", "is not JSON: parse error at line 1, column 13"},
      // The parser ends its input at a NUL byte; what follows one is still
      // the file's.
      {std::string("{\"input\": 1}\0{\"input\": 2}", 25),
       "holds more than white space after its JSON document (at byte 13)"},
      {std::string("{\"input\": \0}", 12), "is not JSON: a NUL byte at byte 11"},
      {"\xEF\xBB\xBF{\"input\": 1}", "begins with a byte-order mark"},
      // Numbers beyond 64-bit integers and doubles, named by where they are.
      {R"({"input": 99999999999999999999})", ": input is out of range (99999999999999999999)"},
      {R"({"changes": [{"after_ms": 5, "signal": "none"}, {"after_ms": -18446744073709551616}]})",
       ": changes[1].after_ms is out of range (-18446744073709551616)"},
      {R"({"signal": {"height": 720, "frame_rate": 1e999}})",
       ": signal.frame_rate is out of range (1e999)"},
  };
  for (const auto& c : cases) {
    // The deep script runs to several hundred thousand characters, so the trace is cut to stay
    // readable.
    SCOPED_TRACE(c.script.substr(0, 60));
    const ToolRun run = Zqpctl({"--sim-state", WriteScript(dir, c.script), "info", "-d", "sim:hd"});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
  // White space after the document is fine.
  EXPECT_EQ(
      Zqpctl({"--sim-state", WriteScript(dir, "{\"input\": 1}\n \t\n"), "info", "-d", "sim:hd"})
          .status,
      0);
}

TEST(ToolSimScript, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  // A pipe no one writes to would hold the run forever once read.
  zqp::test::TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  // Stands for a pipe in the table, which is built before any pipe exists. Each round makes its
  // own pipe and named() swaps the mark for that pipe's path, in the script as well as in the
  // expected message.
  const std::string kPipe = "<a new silent pipe>";
  const std::string folder = dir.File("folder");
  // What the relative name folder must become: scripts are written to dir, so it is resolved there
  // and not against the working directory.
  const std::string resolved = (std::filesystem::path(dir.path()) / "folder").string();
  const struct {
    const char* key;  // of the script that names the file; null: the script itself
    std::string file;
    std::string refused;  // as the message names it
    const char* kind;
  } cases[] = {
      {nullptr, kPipe, kPipe, "a pipe"},
      {nullptr, folder, folder, "a folder"},
      {nullptr, NullDevice(), NullDevice(), "a device"},
      {"edid", kPipe, kPipe, "a pipe"},
      {"flash", kPipe, kPipe, "a pipe"},
      {"edid", "folder", resolved, "a folder"},  // relative to the script's folder
      {"flash", NullDevice(), NullDevice(), "a device"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, since on Windows a pipe's server end takes one client.
    const SilentPipe pipe(dir.path());
    const auto named = [&](const std::string& file) { return file == kPipe ? pipe.path() : file; };
    // Without a key the odd file itself is given as the script. With one, a regular script names
    // it, and dump() escapes the backslashes of a Windows path.
    const std::string script =
        c.key == nullptr ? named(c.file) : WriteScript(dir, Json{{c.key, named(c.file)}}.dump());
    SCOPED_TRACE(script);
    const ToolRun run = Zqpctl({"--sim-state", script, "info", "-d", "sim:hd"});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_THAT(run.err, HasSubstr(named(c.refused) + " is not a regular file (" + c.kind + ")"));
  }
}

TEST(ToolInfoFrame, DecodesEachTypeByOneNumberingOnEveryFamily) {
  // The same type on both HDMI families, whatever the library's kind for it.
  const struct {
    const char* device;
    const char* frame;
    int type;
    // Kind depends on the family, so it cannot identify a frame by itself: 1 is vendor on sim:hd
    // but hdr on sim:zal, where vendor is 5. A frame may be asked for by name or by type, as the
    // 0x84 case does.
    int kind;
    const char* field;
    Json value;
  } cases[] = {
      {"sim:hd", "avi", 0x82, 2, "video_code", 16},
      {"sim:zal", "avi", 0x82, 2, "picture_aspect", "16:9"},
      {"sim:hd", "audio", 0x84, 4, "channels", 2},
      {"sim:zal", "0x84", 0x84, 4, "channels", 2},
      {"sim:zal", "spd", 0x83, 3, "source", "PC"},
      {"sim:hd", "vendor", 0x81, 1, "oui", "00-0C-03"},
      {"sim:zal", "vendor", 0x81, 5, "registrant", "HDMI Licensing"},
      {"sim:zal", "hdr", 0x87, 1, "eotf", "SMPTE ST 2084 (PQ)"},
      {"sim:hd", "mpeg", 0x85, 5, "frame", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.frame);
    const ToolRun run = Zqpctl({"--json", "infoframe", "-d", c.device, c.frame});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json f = run.Document()["infoframes"].at(0);
    EXPECT_EQ(f["type"], c.type);
    EXPECT_EQ(f["kind"], c.kind);
    EXPECT_TRUE(f["valid"].get<bool>());
    EXPECT_EQ(f["fields"][c.field], c.value) << f["fields"].dump();
    // The raw bytes stay: exactly `length` of them.
    const std::string payload = f["payload"];
    // The payload is hex text with one space between bytes, so n bytes take 3n - 1 characters: the
    // 11 of 10 28 00 10 give (11 + 1) / 3 = 4.
    EXPECT_EQ(payload.empty() ? 0 : (payload.size() + 1) / 3, f["length"].get<std::size_t>());
  }

  // A listing shows each type the family has, in one order.
  for (const auto& [device, frames] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"sim:hd", {"avi", "audio", "spd", "vendor", "mpeg"}},
           {"sim:zal", {"avi", "audio", "spd", "vendor", "hdr"}}}) {
    const ToolRun run = Zqpctl({"--json", "infoframe", "-d", device});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> listed;
    const Json shown = run.Document()["infoframes"];
    for (const Json& f : shown)
      listed.push_back(f["frame"]);
    // Without a frame name the verb reports the family's whole set. Comparing vectors checks the
    // order too, and that mpeg is listed for sim:hd alone and hdr for sim:zal alone.
    EXPECT_EQ(listed, frames) << device;
  }
  const ToolRun text = Zqpctl({"infoframe", "-d", "sim:hd", "avi"});
  EXPECT_THAT(text.out, HasSubstr("AVI InfoFrame (type 0x82, kind 2): version 2, length 13"));
  EXPECT_THAT(text.out, HasSubstr("\tvideo_code: 16\n"));
  EXPECT_THAT(text.out, HasSubstr("\tpayload: 10 28 00 10"));

  // A known type that the family lacks gives 1. The 2 tried next is avi's kind, not its type, and
  // is refused as unknown with status 2 and a hint.
  const ToolRun missing = Zqpctl({"infoframe", "-d", "sim:hd", "hdr"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("the HD family has no HDR Static Metadata"));
  const ToolRun unknown = Zqpctl({"infoframe", "-d", "sim:hd", "2"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("name one by its type: avi (0x82)"));
}

TEST(ToolNames, ShowNamesBesideTheNumbers) {
  const Json hd = Zqpctl({"--json", "info", "-d", "sim:hd"}).Document();
  EXPECT_EQ(hd["firmware"]["version"], "1.2.3");
  EXPECT_EQ(hd["firmware"]["date"], "2024-11-05");
  // One byte for each part: 0x00010203 is the 1.2.3 shown as version.
  EXPECT_EQ(hd["firmware"]["firmware_value"], 0x00010203);
  EXPECT_EQ(hd["hardware"]["description"], "ZQ HD200 HDMI capture card");
  EXPECT_EQ(hd["hardware"]["bus"], "PCIe x1");
  EXPECT_EQ(hd["hardware"]["pci_id"], "1cd7:0010");
  EXPECT_EQ(hd["hardware"]["revision"], "1.0");
  EXPECT_EQ(hd["hardware"]["inputs"], 3);
  // Holds the same two 16-bit numbers as pci_id, 1cd7 in the low half and 0010 in the high half.
  EXPECT_EQ(hd["hardware"]["value32"], 0x00101CD7);
  EXPECT_TRUE(
      Zqpctl({"--json", "info", "-d", "sim:usb"}).Document()["hardware"]["pci_id"].is_null());
  EXPECT_THAT(Zqpctl({"info", "-d", "sim:cvbs"}).out,
              HasSubstr("Firmware version : version 2.0.5 of 2024-03-18 (model byte 0x11"));

  const struct {
    const char* device;
    const char* control;
    const char* name;
  } cases[] = {
      {"sim:hd", "input", "hdmi"},         {"sim:zal", "input", "hdmi"},
      {"sim:hd", "scale", "full"},         {"sim:hd", "deinterlace", "bob"},
      {"sim:cvbs", "deinterlace", "bob"},  {"sim:hd", "flip", "none"},
      {"sim:zal", "hdcp_status", "hdcp1"}, {"sim:hd", "hdcp_status", "none"},
      {"sim:hd", "hdcp_content", "type0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.control);
    const ToolRun run = Zqpctl({"--json", "get", "-d", c.device, c.control});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Document()["controls"][0]["value_name"], c.name);
  }
  const Json scale = Zqpctl({"--json", "get", "-d", "sim:zal", "scale"}).Document();
  // Choices are in the order of their values here, so index 2 is the one whose value is 2. The
  // whole object is compared, with its text.
  EXPECT_EQ(scale["controls"][0]["choices"][2],
            Json::parse(R"({"value": 2, "name": "quarter", "text": "a quarter of each side"})"));
}

// The table says which families have HDMI parts and controls. A family without them gets a note in
// their place and the run still ends with 0, unlike infoframe on sim:cvbs or edid get on sim:usb,
// which fail with 1.
TEST(ToolReport, AllShowsEverySectionAndNeverFailsOnWhatTheDeviceLacks) {
  const struct {
    const char* device;
    bool hdmi;
    bool controls;
  } cases[] = {{"sim:cvbs", false, true},
               {"sim:hd", true, true},
               {"sim:zal", true, true},
               {"sim:usb", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    const ToolRun run = Zqpctl({"--json", "info", "--all", "-d", c.device});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = run.Document();
    EXPECT_TRUE(j["signal"]["present"].is_boolean());
    EXPECT_EQ(j["controls"].is_array() && !j["controls"].empty(), c.controls);
    EXPECT_EQ(j["edid"].is_object(), c.hdmi);
    EXPECT_EQ(j["infoframes"].is_array(), c.hdmi);
    EXPECT_EQ(j.contains("edid_note"), !c.hdmi);
    EXPECT_TRUE(j["serial"].is_string());
    const ToolRun text = Zqpctl({"info", "--all", "-d", c.device});
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("\nSignal:\n"));
    EXPECT_THAT(text.out, HasSubstr("\nControls:\n"));
    EXPECT_THAT(text.out, HasSubstr(c.hdmi ? "\nInfoFrames:\nAVI InfoFrame" : "has no InfoFrames"));
  }
  EXPECT_EQ(
      Zqpctl({"--json", "info", "--all", "-d", "sim:hd"}).Document()["edid"]["summary"]["maker"],
      "ZQP");
}

// --- the command line

TEST(ToolCommandLine, EveryFailureWithJsonIsOneDocumentWithItsStatus) {
  zqp::test::TempDir dir;
  const struct {
    // The first row is empty, so that run has --json as its only argument. The last one clashes
    // because - would send the raw EDID to standard output, where the JSON document goes.
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"lst"}, 2, "unknown command lst; did you mean list?"},
      {{"edid", "gt"}, 2, "unknown verb gt of zqpctl edid; did you mean get?"},
      {{"info", "--bogus"}, 2, "--bogus"},
      {{"-d", "", "info"}, 2, "-d names no device"},
      // Not the stored state, which the run would then change.
      {{"--sim-state", "", "set", "-d", "sim:hd", "brightness", "5"},
       2,
       "--sim-state names no file"},
      {{"signal", "--count", "2"}, 2, "give --watch too"},
      {{"signal", "-w", "--interval", "+20"}, 2, "not an integer: \"+20\""},
      {{"signal", "-w", "--interval", " 20"}, 2, "not an integer: \" 20\""},
      {{"info", "--feature", "+1"}, 2, "--feature takes a 16-bit id, not +1"},
      {{"set", "-d", "sim:hd", "brightness", " 5"}, 2, "not an integer: \" 5\""},
      {{"set", "-d", "sim:hd", "brightness", "+5"}, 2, "not an integer: \"+5\""},
      {{"set", "-d", "sim:hd", "brightness"}, 2, "brightness takes 1 value"},
      {{"set", "-d", "sim:hd", "colour=1"}, 2, "unknown control colour"},
      {{"set"}, 2, "assignments is required"},
      {{"help", "frobnicate"}, 2, "unknown command frobnicate"},
      {{"--sim-state", dir.File("missing.json"), "info"}, 1, "cannot open"},
      {{"info", "-d", "sim:tv"}, 3, "no simulated device sim:tv"},
      {{"edid", "get", "-d", "sim:hd", "-"}, 2, "--json too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // parse() is told not to throw and gives a discarded value for text that is not one JSON
    // document. Two documents in a row, or a stray line of text, would therefore stop the test at
    // the next line.
    const Json j = Json::parse(run.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << run.out;
    EXPECT_EQ(j["error"]["exit_status"], c.status);
    EXPECT_THAT(j["error"]["message"].get<std::string>(), HasSubstr(c.message));
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(ToolCommandLine, UnknownVerbsAreNamedWithTheNearestOne) {
  const struct {
    std::vector<std::string> args;
    // lst and firm get a suggestion because a verb is near them; xyzzy has none near and is sent
    // to --help instead.
    const char* message;
  } cases[] = {
      {{"lst"}, "unknown command lst; did you mean list?"},
      {{"sett", "brightness", "1"}, "unknown command sett; did you mean set?"},
      {{"-d", "sim:hd", "inof"}, "unknown command inof; did you mean info?"},
      {{"firm", "backup", "x"}, "unknown command firm; did you mean firmware?"},
      {{"xyzzy"}, "unknown command xyzzy; `zqpctl --help` lists them"},
      {{"sim", "rest"}, "unknown verb rest of zqpctl sim; did you mean reset?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = Zqpctl(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("zqpctl: ") + c.message + "\n");
  }
}

TEST(ToolCommandLine, HelpOfEachVerbListsTheGlobalOptions) {
  for (const char* verb :
       {"list", "info", "signal", "get", "set", "edid", "infoframe", "firmware", "sim"}) {
    SCOPED_TRACE(verb);
    const ToolRun help = Zqpctl({"help", verb});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr(std::string("zqpctl ") + verb));
    EXPECT_THAT(help.out, HasSubstr(kGlobalOptionsHelp));
    EXPECT_EQ(Zqpctl({verb, "--help"}).out, help.out);
  }
  EXPECT_THAT(Zqpctl({"help", "edid", "set"}).out, HasSubstr("--fix-checksums"));
  EXPECT_THAT(Zqpctl({"help", "set"}).out, HasSubstr("Several at once"));
  EXPECT_THAT(Zqpctl({"help"}).out, HasSubstr("Exit status"));
}

TEST(ToolCommandLine, DeviceTakesWhatListShows) {
  // Position 1 is sim:hd while no system devices come before the simulated ones; the check below
  // stops the test where that does not hold.
  const Json hd = Zqpctl({"--json", "list"}).Document()["devices"][1];
  ASSERT_EQ(hd["id"], "sim:hd");
  std::string shouted = hd["name"];
  // toupper takes the value of an unsigned char or EOF; a negative char, as in a name outside
  // ASCII, would be undefined without the cast.
  for (char& ch : shouted)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& name :
       {std::string("sim:hd"), std::string("SIM:HD"), hd["path"].get<std::string>(), shouted,
        hd["name"].get<std::string>()}) {
    SCOPED_TRACE(name);
    const ToolRun run = Zqpctl({"--json", "info", "-d", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.Document()["device"]["id"], "sim:hd");
  }
  // An empty name is a mistake in the command line (2); a name that fits no device is a device not
  // found (3).
  EXPECT_EQ(Zqpctl({"info", "-d", ""}).status, 2);
  EXPECT_EQ(Zqpctl({"info", "-d", "simulated"}).status, 3);
}

// A stream whose every write fails, as on a full disk.
class FullDisk : public std::streambuf {
 protected:
  // overflow() handles single characters and xsputn() runs of them; both report that nothing was
  // taken, on which the ostream sets badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ToolCommandLine, OutputThatCannotBeWrittenEndsNonZero) {
  for (const std::vector<const char*>& args :
       std::vector<std::vector<const char*>>{{"zqpctl", "list"}, {"zqpctl", "--json", "info"}}) {
    FullDisk full;
    std::ostream out(&full);
    std::ostringstream err;
    // Called directly because Zqpctl() captures output in a string stream and has no place for
    // this one. The commands themselves succeed, so the status of 1 can come only from the state
    // of the output stream.
    EXPECT_EQ(RunTool(static_cast<int>(args.size()), args.data(), out, err), 1);
    EXPECT_THAT(err.str(), HasSubstr("the output could not be written"));
  }
}

// --- set: checked writes

TEST(ToolSet, ChecksEachValueAndComparesWhatTheDeviceKeeps) {
  const struct {
    const char* what;
    const char* device;
    std::vector<std::string> args;
    // Status 2 means a value was refused before it was sent, 1 that the device took a value and
    // holds another: auto is sent to sim:zal and 16 is read back. In a run with several values
    // those before the refused one stay set: brightness keeps 50, contrast 999 is refused and
    // leaves the default 128, and hue is not tried.
    int status;
    const char* message;  // on the error stream
    // What the device holds afterwards, control by control (a later run).
    std::vector<std::pair<const char*, Json>> after;
  } cases[] = {
      {"in range", "sim:hd", {"brightness", "50"}, 0, "", {{"brightness", 50}}},
      {"out of range",
       "sim:hd",
       {"brightness", "300"},
       2,
       "brightness 300 lies outside the device's range -128 to 127; nothing was sent",
       {{"brightness", 0}}},
      {"an input the device lacks",
       "sim:hd",
       {"input", "99"},
       2,
       "input 99 is not one the device takes (0 hdmi, 1 component, 2 dvi)",
       {{"input", 0}}},
      {"a negative input",
       "sim:hd",
       {"input", "-1"},
       2,
       "is not one the device takes",
       {{"input", 0}}},
      {"a mode the family lacks",
       "sim:zal",
       {"scale", "3"},
       2,
       "scale 3 is not one the device takes",
       {{"scale", 0}}},
      {"read-only on the family",
       "sim:zal",
       {"flip", "1", "0"},
       2,
       "flip is read-only on the Zal family",
       {{"flip", Json{false, false}}}},
      {"kept by the device", "sim:hd", {"input", "component"}, 0, "", {{"input", 1}}},
      {"changed by the device",
       "sim:zal",
       {"input=1", "sampling_phase=auto"},
       1,
       "warning: sampling_phase: the device holds 16, not the auto that was set",
       {{"input", 1}, {"sampling_phase", 16}}},
      {"several at once",
       "sim:hd",
       {"brightness=50", "contrast=40", "clip=0,0,1280,720"},
       0,
       "",
       {{"brightness", 50},
        {"contrast", 40},
        {"clip", Json::parse(R"({"left": 0, "top": 0, "width": 1280, "height": 720})")}}},
      {"several, as words",
       "sim:hd",
       {"hue", "10", "flip", "mirrored", "saturation", "7"},
       0,
       "",
       {{"hue", 10}, {"flip", Json{true, false}}, {"saturation", 7}}},
      {"one of several refused",
       "sim:hd",
       {"brightness=50", "contrast=999", "hue=5"},
       2,
       "contrast 999 lies outside",
       {{"brightness", 50}, {"contrast", 128}, {"hue", 0}}},
      {"after the input the sampling",
       "sim:hd",
       {"input", "1", "sampling_phase", "3"},
       0,
       "",
       {{"sampling_phase", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes back what the case before stored. Without it the first case's brightness of 50 would
    // still be there when the second expects 0.
    ASSERT_EQ(Zqpctl({"sim", "reset"}).status, 0);
    std::vector<std::string> args{"set", "-d", c.device};
    // The order within a case matters, as values are applied from left to right: input 1 has to
    // come before sampling_phase 3, which the default input would not take.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    for (const auto& [control, value] : c.after) {
      // A run of its own, so the value has gone through the stored state and is not an echo of
      // what the set run printed.
      const ToolRun get = Zqpctl({"--json", "get", "-d", c.device, control});
      ASSERT_EQ(get.status, 0) << get.err;
      EXPECT_EQ(get.Document()["controls"][0]["value"], value) << control;
    }
  }
}

TEST(ToolSet, JsonReportsEachControlAndStaysOneDocumentWhenOneFails) {
  const ToolRun run =
      Zqpctl({"--json", "set", "-d", "sim:hd", "brightness=50", "contrast=999", "hue=5"});
  EXPECT_EQ(run.status, 2);
  const Json j = Json::parse(run.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << run.out;
  // Controls handled before the failure stay in the report, the failed one comes with its own
  // error, and the run's error stands beside the list.
  ASSERT_EQ(j["controls"].size(), 2u) << j.dump();  // hue was not sent
  EXPECT_EQ(j["controls"][0]["name"], "brightness");
  EXPECT_EQ(j["controls"][0]["kept"], true);
  EXPECT_EQ(j["controls"][0]["now"]["value"], 50);
  EXPECT_EQ(j["controls"][1]["name"], "contrast");
  EXPECT_THAT(j["controls"][1]["error"]["message"].get<std::string>(), HasSubstr("999"));
  EXPECT_EQ(j["error"]["exit_status"], 2);

  const ToolRun changed =
      Zqpctl({"--json", "set", "-d", "sim:zal", "input=1", "sampling_phase=auto"});
  EXPECT_EQ(changed.status, 1);
  const Json k = changed.Document();
  EXPECT_EQ(k["controls"][1]["kept"], false);
  EXPECT_THAT(k["controls"][1]["warning"].get<std::string>(), HasSubstr("holds 16"));
}

// --- one state across runs

TEST(ToolState, SimulatedDevicesKeepWhatCommandsChangeUntilAReset) {
  // Read back from the environment, where the tool finds its folder too, so the test can look at
  // sim-hd.state itself.
  const char* folder = std::getenv("ZQP_SIM_STATE_DIR");
  ASSERT_NE(folder, nullptr);
  const std::filesystem::path state = std::filesystem::path(folder) / "sim-hd.state";
  // Each call is a complete run that loads the state again, so it shows what the store keeps.
  const auto brightness = [] {
    return Zqpctl({"--json", "get", "-d", "sim:hd", "brightness"})
        .Document()["controls"][0]["value"];
  };

  // Absent: the defaults, and reading writes nothing.
  EXPECT_EQ(brightness(), 0);
  // info --all reads the signal, controls, EDID and InfoFrames, and even that must not create the
  // file.
  EXPECT_EQ(Zqpctl({"info", "--all", "-d", "sim:hd"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(state));

  // Valid: a change holds for the next run, and sampling follows an input.
  ASSERT_EQ(Zqpctl({"set", "-d", "sim:hd", "brightness", "50"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(state));
  EXPECT_EQ(brightness(), 50);
  ASSERT_EQ(Zqpctl({"set", "-d", "sim:hd", "input", "1"}).status, 0);
  // Works because the input stored by the run before is loaded again; with the default input 0 the
  // control would be refused.
  EXPECT_EQ(Zqpctl({"set", "-d", "sim:hd", "sampling_phase", "3"}).status, 0);
  EXPECT_EQ(brightness(), 50);

  // A scripted state replaces the stored one for its run, which stores
  // nothing.
  zqp::test::TempDir dir;
  // An empty script means the defaults, so brightness reads 0 even though 50 is stored.
  const std::string scripted = WriteScript(dir, "{}");
  EXPECT_EQ(Zqpctl({"--json", "--sim-state", scripted, "get", "-d", "sim:hd", "brightness"})
                .Document()["controls"][0]["value"],
            0);
  EXPECT_EQ(Zqpctl({"--sim-state", scripted, "set", "-d", "sim:hd", "brightness", "20"}).status, 0);
  EXPECT_EQ(brightness(), 50);

  // Damaged: reported, moved aside, the defaults.
  std::ofstream(state, std::ios::binary | std::ios::trunc) << "zqp-sim-state 1\ndevice sim:hd\n";
  // The file now ends after its device line, which is enough to count as damaged. The command
  // still succeeds on the defaults and says so with a warning.
  const ToolRun damaged = Zqpctl({"--json", "get", "-d", "sim:hd", "brightness"});
  EXPECT_EQ(damaged.status, 0);
  EXPECT_EQ(damaged.Document()["controls"][0]["value"], 0);
  EXPECT_THAT(damaged.err, HasSubstr("zqpctl: warning: sim:hd: the stored state"));
  EXPECT_THAT(damaged.err, HasSubstr("is damaged"));
  EXPECT_TRUE(std::filesystem::exists(state.string() + ".damaged"));
  // The damaged file was moved away by the run before, so this one finds no state and has nothing
  // to warn about.
  EXPECT_EQ(Zqpctl({"get", "-d", "sim:hd", "brightness"}).err, "");

  // Reset: one device, then all.
  ASSERT_EQ(Zqpctl({"set", "-d", "sim:hd", "brightness", "60"}).status, 0);
  ASSERT_EQ(Zqpctl({"set", "-d", "sim:cvbs", "hue", "5"}).status, 0);
  const ToolRun reset = Zqpctl({"sim", "reset", "SIM:HD"});
  EXPECT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(reset.out, "sim:hd: back to its defaults (its stored state is removed)\n");
  EXPECT_EQ(brightness(), 0);
  const Json shown = Zqpctl({"--json", "sim", "show"}).Document();
  // Devices are shown in listing order, 0 being sim:cvbs and 1 sim:hd. settings names just what
  // was changed, here the hue set above, which also shows that resetting sim:hd left the other
  // device alone.
  EXPECT_EQ(shown["devices"][0]["state"], "stored");
  EXPECT_EQ(shown["devices"][0]["settings"], Json::parse(R"(["colour.hue"])"));
  EXPECT_EQ(shown["devices"][1]["state"], "defaults");
  EXPECT_EQ(Zqpctl({"sim", "reset"}).status, 0);
  EXPECT_EQ(Zqpctl({"--json", "sim", "show", "sim:cvbs"}).Document()["devices"][0]["state"],
            "defaults");
  EXPECT_EQ(Zqpctl({"sim", "reset", "sim:tv"}).status, 3);
}

TEST(ToolState, AChangeTheStoreCannotKeepEndsWithStatusOne) {
  zqp::test::TempDir dir;
  // A regular file where the store expects a folder: no state file can be made under it, whatever
  // rights the test runs with.
  const std::string file = WriteScript(dir, "not a folder");
  zqp::test::SetEnvironment("ZQP_SIM_STATE_DIR", file);
  const ToolRun run = Zqpctl({"set", "-d", "sim:hd", "brightness", "50"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("zqpctl: warning: sim:hd: what this command changed is not kept"));
  // Reading needs no store.
  EXPECT_EQ(Zqpctl({"get", "-d", "sim:hd", "brightness"}).status, 0);

  // With --json the report itself carries the failure, as every failure.
  const std::string edid = dir.File("edid.bin");
  // Prepares inputs for the loop: an EDID and a firmware image. Both runs only read the simulated
  // device, so the unusable store does not stop them.
  ASSERT_EQ(Zqpctl({"edid", "get", "-d", "sim:zal", edid}).status, 0);
  std::ofstream(dir.File("flash.bin"), std::ios::binary) << std::string(1024, 'z');
  // This rewrites script.json, the very file ZQP_SIM_STATE_DIR names. It stays a file and no
  // folder, so the store remains unusable. flash.bin is found beside the script.
  const std::string flash = WriteScript(dir, R"({"flash": "flash.bin"})");
  const std::string image = dir.File("image.zfb");
  ASSERT_EQ(Zqpctl({"--sim-state", flash, "firmware", "backup", "-d", "sim:hd", image}).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "-d", "sim:hd", "brightness", "50"},
           {"edid", "set", "-d", "sim:hd", edid},
           {"firmware", "upgrade", "--yes", "-d", "sim:hd", image}}) {
    std::vector<std::string> json{"--json"};
    json.insert(json.end(), args.begin(), args.end());
    const ToolRun r = Zqpctl(json);
    EXPECT_EQ(r.status, 1) << args[0];
    const std::vector<Json> lines = r.Lines();  // one document, or a job's lines
    ASSERT_FALSE(lines.empty()) << args[0];
    // The firmware job prints one object a line and the result comes last; the other verbs print
    // one document, which is parsed whole.
    const Json report = args[0] == "firmware" ? lines.back() : r.Document();
    ASSERT_TRUE(report.contains("error")) << r.out;
    EXPECT_THAT(report["error"].value("message", ""),
                HasSubstr("sim:hd: what this command changed is not kept"))
        << r.out;
    EXPECT_EQ(report["error"]["exit_status"], 1) << r.out;
  }
}

TEST(ToolEdidFiles, ChecksTheFileBeforeAnythingReachesTheDevice) {
  zqp::test::TempDir dir;
  // The device's own EDID: 256 bytes, sound. Its base block alone, announced
  // so, is a sound 128-byte EDID.
  const ToolRun got = Zqpctl({"edid", "get", "-d", "sim:hd", dir.File("own.bin")});
  ASSERT_EQ(got.status, 0) << got.err;
  std::ifstream ownFile(dir.File("own.bin"), std::ios::binary);
  const std::string own((std::istreambuf_iterator<char>(ownFile)),
                        std::istreambuf_iterator<char>());
  ASSERT_EQ(own.size(), 256u);
  // An EDID block is valid when its 128 bytes add up to a multiple of 256. A sum of 1000 leaves
  // 232, so the last byte becomes 24 and the total 1024; the outer % 256 turns 256 into 0 when the
  // sum already fits. Bytes are added as unsigned, since a char of 0xFF could count as -1.
  const auto withChecksum = [](std::string block) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 127; ++i)
      sum += static_cast<unsigned char>(block[i]);
    block[127] = static_cast<char>((256 - sum % 256) % 256);
    return block;
  };
  std::string base = own.substr(0, 128);
  base[126] = 0;
  base[17] = static_cast<char>(base[17] + 1);  // another year: not the device's EDID
  base = withChecksum(base);
  std::string other = own;
  other[12] = 0x2A;  // another serial number
  // Each block has a checksum of its own, so the second one is appended unchanged.
  other = withChecksum(other.substr(0, 128)) + own.substr(128);
  std::string badChecksum = other;
  // Flips one bit after the checksum was computed, which leaves the header sound and the sum off
  // by one.
  badChecksum[20] = static_cast<char>(badChecksum[20] ^ 0x01);
  const std::string fixed = withChecksum(badChecksum.substr(0, 128)) + own.substr(128);
  std::string badHeader = other;
  badHeader[1] = 0;
  // The checksum is made to fit again, so the header is the one thing wrong and the case cannot be
  // refused for another reason.
  badHeader = withChecksum(badHeader.substr(0, 128)) + own.substr(128);
  // Shorter than a block as well, yet the expected message speaks of the header; the 100-byte
  // piece, whose header is intact, gets the one about size.
  const std::string text =
      "This is not an EDID, only a text file of a hundred and twenty bytes, "
      "which someone mistook for one....\n";

  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    int status;
    const char* message;
    // A refused file must leave the device's own EDID in place. With --force the defective bytes
    // are taken unaltered.
    std::string presents;  // what the device presents afterwards
  } cases[] = {
      {"valid 128", base, {}, 0, "EDID: 128 bytes written and read back", base},
      {"valid 256", other, {}, 0, "EDID: 256 bytes written and read back", other},
      {"bad checksum", badChecksum, {}, 2, "block 0's checksum is wrong", own},
      {"bad checksum, fixed",
       badChecksum,
       {"--fix-checksums"},
       0,
       "Fixed the checksum of block 0",
       fixed},
      {"bad header", badHeader, {}, 2, "does not begin with the EDID header", own},
      {"bad header, forced", badHeader, {"--force"}, 0, "Written as it is (--force)", badHeader},
      {"100 bytes", other.substr(0, 100), {}, 2, "it holds 100 bytes, less than the 128", own},
      {"257 bytes", other + "x", {}, 2, "holds 257 bytes; not an EDID", own},
      {"text", text, {}, 2, "does not begin with the EDID header", own},
      {"announces another size",
       other.substr(0, 128),
       {},
       2,
       "the base block announces 1 extension (256 bytes), the data holds 128",
       own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Returns the device to its own EDID, which the refused cases expect to find; the accepted
    // ones before them have stored another.
    ASSERT_EQ(Zqpctl({"sim", "reset"}).status, 0);
    const std::string file = dir.File("edid.bin");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    std::vector<std::string> args{"edid", "set", "-d", "sim:hd", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = Zqpctl(args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.message));
    if (c.status != 0) {
      EXPECT_THAT(run.err, HasSubstr("nothing was written"));
    }
    // What the device presents now (the state holds it for the next run).
    EXPECT_EQ(Zqpctl({"edid", "get", "-d", "sim:hd", "-"}).out, c.presents);
  }
}

TEST(ToolEdidFiles, DashIsStandardOutputAndInputAndGetSummarizes) {
  const ToolRun raw = Zqpctl({"edid", "get", "-d", "sim:hd", "-"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(raw.out.size(), 256u);
  // The length is given because the header begins with a NUL, at which a plain C string would end.
  EXPECT_EQ(raw.out.substr(0, 8), std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8));

  std::string other = raw.out;
  // The low byte of the serial number: 0x2A is the 42 that the summary shows below.
  other[12] = 0x2A;  // another serial number
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i)
    sum += static_cast<unsigned char>(other[i]);
  // Same rule as withChecksum above; without it the changed block would be refused.
  other[127] = static_cast<char>((256 - sum % 256) % 256);
  std::istringstream in(other);
  const ToolRun set = Zqpctl({"edid", "set", "-d", "sim:hd", "-"}, Input{&in, false});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(Zqpctl({"edid", "get", "-d", "sim:hd", "-"}).out, other);

  const ToolRun summary = Zqpctl({"edid", "get", "-d", "sim:hd"});
  EXPECT_THAT(summary.out,
              HasSubstr("EDID: 256 bytes, ZQP 0x0200 serial 42 \"ZQ-HD200\", preferred "
                        "1920x1080p 60.00 Hz (148.50 MHz), 1 extension\n00 ff ff ff"));
  const Json j = Zqpctl({"--json", "edid", "get", "-d", "sim:hd"}).Document();
  EXPECT_EQ(j["summary"]["serial"], 42);
  EXPECT_EQ(j["summary"]["preferred"]["width"], 1920);
  EXPECT_EQ(j["valid"], true);
}

}  // namespace
}  // namespace zqpctl::test
