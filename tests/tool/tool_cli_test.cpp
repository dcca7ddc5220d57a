// zqpctl's verbs on the simulated devices: what they show, in text and JSON,
// and how they end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_tool.h"
#include "support/test_support.h"
#include "zqp_version.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;

std::string WriteState(const zqp::test::TempDir& dir, const std::string& json) {
  const std::string path = dir.File("state.json");
  std::ofstream(path) << json;
  return path;
}

TEST(ToolList, ShowsEverySimulatedDeviceAfterTheSystemOnesWithItsFamily) {
  const ToolRun run = Zqpctl({"--json", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json devices = run.Document()["devices"];
  ASSERT_GE(devices.size(), 4u);
  // The host has no system devices; under Wine there are none either, and
  // wherever there are, they come first.
  const std::size_t first = devices.size() - 4;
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

TEST(ToolDefaultDevice, IsTheFirstDeviceListShows) {
  const Json first = Zqpctl({"--json", "list"}).Document()["devices"][0];
  const ToolRun info = Zqpctl({"--json", "info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.Document()["device"]["id"], first["id"]);
}

TEST(ToolVersion, PrintsTheProjectVersionAndNeedsNoVerb) {
  const ToolRun run = Zqpctl({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "zqpctl " ZQP_VERSION_STRING "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ZQP_VERSION_STRING, std::to_string(ZQP_VERSION_MAJOR) + "." +
                                    std::to_string(ZQP_VERSION_MINOR) + "." +
                                    std::to_string(ZQP_VERSION_PATCH));
}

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
  EXPECT_EQ(found.Document()["features"], Json::parse(R"([{"id": 17, "value": 3840}])"));

  const ToolRun missing = Zqpctl({"info", "-d", "sim:hd", "--feature", "0x99"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out, HasSubstr("Feature          : ZQP_GetFeatureData failed: 0x80004005"));
  EXPECT_THAT(missing.err, HasSubstr("ZQP_GetFeatureData failed: 0x80004005 E_FAIL"));
}

TEST(ToolExitStatus, NamesTheFailureAndEndsWithItsStatus) {
  zqp::test::TempDir dir;
  const std::string inputOne = WriteState(dir, R"({"input": 1})");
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
       1,
       "ZQPHD_SetSamplingPhase failed: 0x80070057 E_INVALIDARG"},
      {{"set", "-d", "sim:hd", "scale", "7"}, 1, "ZQPHD_SetScaleType failed: 0x80070057"},
      // A control the family lacks, by name.
      {{"get", "-d", "sim:hd", "square_pixel"}, 1, "the HD family has no control square_pixel"},
      {{"set", "-d", "sim:usb", "scale", "1"}, 1, "the USB family has no control scale"},
      {{"infoframe", "-d", "sim:cvbs", "1"}, 1, "the CVBS family has no InfoFrames"},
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
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(ToolExitStatus, JsonModePrintsTheFailureAsADocument) {
  const ToolRun run = Zqpctl({"--json", "get", "-d", "sim:hd", "sampling_count"});
  EXPECT_EQ(run.status, 1);
  const Json error = run.Document()["error"];
  EXPECT_EQ(error["export"], "ZQPHD_GetSamplingCountRange");
  EXPECT_EQ(error["hresult"], "0x8000FFFF");
  EXPECT_EQ(error["name"], "E_UNEXPECTED");
  EXPECT_TRUE(error["message"].is_string());
}

TEST(ToolControls, ListingShowsEachControlOfTheFamilyWithItsValueOrItsFailure) {
  const struct {
    const char* device;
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
    // A listing shows what fails (sampling needs input type 1) and succeeds.
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names;
    const Json controls = run.Document()["controls"];
    for (const Json& control : controls) {
      names.push_back(control["name"]);
      const bool writeOnly = control["access"] == "write-only";
      EXPECT_TRUE(writeOnly || control.contains("value") || control.contains("error"))
          << control.dump();
      if (control["name"] == "sampling_phase") {
        EXPECT_EQ(control["error"]["hresult"], "0x8000FFFF");
      }
    }
    EXPECT_EQ(names, c.names);
  }

  const ToolRun text = Zqpctl({"get", "-d", "sim:hd"});
  EXPECT_THAT(text.out, HasSubstr("brightness 0x0301 (int)      : min=-128 max=127 default=0 "
                                  "value=0\n"));
  EXPECT_THAT(Zqpctl({"get", "-d", "sim:usb"}).out, HasSubstr("The USB family has no controls."));
}

TEST(ToolControls, SetShowsWhatTheDeviceHoldsAfterwards) {
  zqp::test::TempDir dir;
  const std::string inputOne = WriteState(dir, R"({"input": 1})");
  const struct {
    std::vector<std::string> args;
    const char* now;  // the "now" fields expected after the set
  } cases[] = {
      {{"-d", "sim:hd", "clip", "16", "8", "1280", "720"},
       R"({"value": {"left": 16, "top": 8, "width": 1280, "height": 720}})"},
      {{"-d", "sim:cvbs", "clip", "8", "16", "704", "544"},
       R"({"value": {"left": 8, "top": 16, "width": 704, "height": 544}})"},
      {{"-d", "sim:hd", "flip", "on", "0"}, R"({"value": [true, false]})"},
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
    std::vector<std::string> args{"--json", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json now = run.Document()["now"];
    const Json expected = Json::parse(c.now);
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
  std::ofstream(bad, std::ios::binary) << std::string(REPEATER_MODE_RECORD_SIZE - 1, '\x5a');
  EXPECT_EQ(Zqpctl({"set", "-d", "sim:hd", "repeater_mode", good}).status, 0);
  const ToolRun run = Zqpctl({"set", "-d", "sim:hd", "repeater_mode", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("exactly 647"));
}

TEST(ToolSignal, ShowsTheScriptedSignalOfEachFamily) {
  zqp::test::TempDir dir;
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
           "frame_duration": 400000, "frame_rate": 25.0})"},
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
    const std::string state = WriteState(dir, std::string(R"({"signal": ")") + c.signal + "\"}");
    const ToolRun run = Zqpctl({"--json", "--sim-state", state, "signal", "-d", c.device});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json j = run.Document();
    const Json expected = Json::parse(c.expected);
    for (const auto& field : expected.items()) {
      EXPECT_EQ(j[field.key()], field.value()) << j.dump();
    }
    if (!j["present"].get<bool>()) {
      EXPECT_FALSE(j.contains("width"));
    }
  }
}

TEST(ToolSignal, WatchPrintsTheSignalThenEachChange) {
  zqp::test::TempDir dir;
  const std::string state = WriteState(dir, R"({"device": "sim:hd", "signal": "1080p60",
               "changes": [{"after_ms": 150, "signal": "none"}]})");
  const ToolRun run = Zqpctl(
      {"--json", "--sim-state", state, "signal", "--watch", "--count", "1", "--interval", "20"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Json> lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // The times are what the clock said; only their order is certain.
  EXPECT_EQ(lines[0]["height"], 1080);
  EXPECT_EQ(lines[1]["present"], false);
  EXPECT_LE(lines[0]["elapsed_ms"].get<int>(), lines[1]["elapsed_ms"].get<int>());

  const ToolRun text = Zqpctl({"--sim-state", state, "signal", "-w", "--count", "1"});
  EXPECT_THAT(text.out, ::testing::StartsWith("+"));
  EXPECT_THAT(text.out, HasSubstr("s  progressive 1920x1080 60.00 fps\n+"));
  EXPECT_THAT(text.out, ::testing::EndsWith("s  no signal\n"));
}

TEST(ToolSimState, RefusesWhatTheFileOrTheDeviceCannotTake) {
  zqp::test::TempDir dir;
  const struct {
    const char* state;
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {R"({"colour": 1})", {"info"}, 2, "unknown key colour"},
      {R"({"signal": "1080x"})", {"info"}, 2, "unknown signal format 1080x"},
      {R"({"signal": {"height": 720}})", {"info"}, 2, "needs at least height and frame_rate"},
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
    SCOPED_TRACE(c.state);
    std::vector<std::string> args{"--sim-state", WriteState(dir, c.state)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Zqpctl(args);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
}

TEST(ToolSimState, RefusesDeepDocumentsRepeatedKeysAndTrailingBytes) {
  zqp::test::TempDir dir;
  // 70 000 nested objects once overflowed the stack; the refusal comes while
  // parsing, before anything is built from the document.
  std::string deep = R"({"signal": )";
  for (int i = 0; i < 70000; ++i)
    deep += R"({"a": )";
  deep += "1" + std::string(70001, '}');
  // 32 levels are taken (and then refused for what the list holds).
  const auto lists = [](int levels) {
    return R"({"changes": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  const struct {
    std::string state;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.substr(0, 60));
    const ToolRun run = Zqpctl({"--sim-state", WriteState(dir, c.state), "info", "-d", "sim:hd"});
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
  // White space after the document is fine.
  EXPECT_EQ(
      Zqpctl({"--sim-state", WriteState(dir, "{\"input\": 1}\n \t\n"), "info", "-d", "sim:hd"})
          .status,
      0);
}

TEST(ToolInfoFrame, DecodesEachKind) {
  const ToolRun run = Zqpctl({"--json", "infoframe", "-d", "sim:hd"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json frames = run.Document()["infoframes"];
  ASSERT_EQ(frames.size(), 5u);
  for (int kind = 1; kind <= 5; ++kind) {
    const Json& f = frames[static_cast<std::size_t>(kind - 1)];
    EXPECT_EQ(f["kind"], kind);
    EXPECT_TRUE(f["valid"].get<bool>());
    // The payload shows exactly `length` bytes.
    const std::string payload = f["payload"];
    EXPECT_EQ(payload.empty() ? 0 : (payload.size() + 1) / 3, f["length"].get<std::size_t>());
  }
  // Kind 2 reads the AVI InfoFrame of the 1080p60 signal (video code 16).
  EXPECT_EQ(frames[1]["type_name"], "AVI");
  const ToolRun text = Zqpctl({"infoframe", "-d", "sim:hd", "2"});
  EXPECT_THAT(text.out, HasSubstr("InfoFrame 2: AVI (type 0x82), version 2, length 13"));
  EXPECT_THAT(text.out, HasSubstr("valid\n\tpayload: "));
}

}  // namespace
}  // namespace zqpctl::test
