#include "sim_script.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>

#include "errors.h"
#include "files.h"
#include "sim/flash.h"  // the simulated flash and the methods it answers
#include "sim/sim_filter.h"

namespace zqpctl {
namespace {

constexpr std::size_t kScriptFileLimit = 1 << 20;
constexpr std::size_t kEdidFileLimit = 64 * 1024;  // hex text of 256 bytes and comments
constexpr std::size_t kFlashFileLimit = 64u << 20;
// Frames per second a scripted signal may have, in either form.
constexpr double kMinFrameRate = 1;
constexpr double kMaxFrameRate = 1000;

[[noreturn]] void Refuse(const std::string& message) {
  throw ToolError(kExitUsage, "sim state: " + message);
}

int WidthForHeight(int height) {
  switch (height) {
    case 480:
    case 576:
      return 720;
    case 720:
      return 1280;
    case 1080:
      return 1920;
    case 1440:
      return 2560;
    case 2160:
      return 3840;
    default:
      // 16:9, rounded to an even count.
      return static_cast<int>(std::lround(height * 16.0 / 9.0 / 2.0)) * 2;
  }
}

int IntegerIn(const Json& value, const std::string& key, long long minimum, long long maximum) {
  if (!value.is_number_integer()) Refuse(key + " must be an integer");
  const long long v = value.get<long long>();
  if (v < minimum || v > maximum) {
    Refuse(key + " must lie between " + std::to_string(minimum) + " and " +
           std::to_string(maximum));
  }
  return static_cast<int>(v);
}

bool Boolean(const Json& value, const std::string& key) {
  if (!value.is_boolean()) Refuse(key + " must be true or false");
  return value.get<bool>();
}

std::string Text(const Json& value, const std::string& key) {
  if (!value.is_string()) Refuse(key + " must be a text");
  return value.get<std::string>();
}

ScriptedSignal ParseSignal(const Json& value, const std::string& key) {
  if (value.is_string()) {
    try {
      return ParseSignalName(value.get<std::string>());
    } catch (const ToolError& e) {
      Refuse(key + ": " + e.what());
    }
  }
  if (!value.is_object()) Refuse(key + " must be a format name or an object");
  ScriptedSignal wanted;
  wanted.present = true;
  bool hasRate = false;
  for (const auto& item : value.items()) {
    const std::string& name = item.key();
    const std::string where = key + "." + name;
    if (name == "present") {
      wanted.present = Boolean(item.value(), where);
    } else if (name == "width") {
      wanted.width = IntegerIn(item.value(), where, 1, 16384);
    } else if (name == "height") {
      wanted.height = IntegerIn(item.value(), where, 1, 16384);
    } else if (name == "frame_rate") {
      if (!item.value().is_number()) Refuse(where + " must be a number");
      wanted.frameRate = item.value().get<double>();
      if (!(wanted.frameRate >= kMinFrameRate && wanted.frameRate <= kMaxFrameRate)) {
        Refuse(where + " must lie between 1 and 1000");
      }
      hasRate = true;
    } else if (name == "interlaced") {
      wanted.interlaced = Boolean(item.value(), where);
    } else {
      Refuse("unknown key " + where);
    }
  }
  // Only now, with every member a known scalar, is the object flat.
  wanted.text = value.dump();
  if (!wanted.present) return ScriptedSignal{false, 0, 0, 0, false, wanted.text};
  if (wanted.height == 0 || !hasRate) Refuse(key + " needs at least height and frame_rate");
  if (wanted.width == 0) wanted.width = WidthForHeight(wanted.height);
  return wanted;
}

std::string Resolve(const std::string& folder, const std::string& name) {
  const std::filesystem::path path(name);
  if (path.is_absolute() || folder.empty()) return name;
  return (std::filesystem::path(folder) / path).string();
}

std::vector<std::uint8_t> ReadEdid(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadFileBytes(path, kEdidFileLimit);
  // Raw EDID begins with its 8-byte header; anything else is taken as hex text.
  static const std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const bool raw = bytes.size() >= 8 && std::equal(kHeader, kHeader + 8, bytes.begin());
  if (!raw) bytes = ParseHexText(std::string(bytes.begin(), bytes.end()), path);
  if (bytes.empty() || bytes.size() > 256) {
    Refuse(path + " holds " + std::to_string(bytes.size()) + " EDID bytes (1 to 256 fit)");
  }
  return bytes;
}

struct FlashCall {
  const char* name;
  unsigned long method;
};
constexpr FlashCall kFlashCalls[] = {
    {"flash_erase", zqp::KSMETHOD_DEVICE_FLASH_ERASE},
    {"flash_read", zqp::KSMETHOD_DEVICE_FLASH_READ},
    {"flash_write", zqp::KSMETHOD_DEVICE_FLASH_WRITE},
};

ScriptedFault ParseFault(const Json& value, const std::string& where) {
  if (!value.is_object()) Refuse(where + " must be an object");
  ScriptedFault fault;
  fault.result = static_cast<long>(static_cast<std::int32_t>(0x80004005u));  // E_FAIL
  bool hasCall = false;
  for (const auto& item : value.items()) {
    const std::string& name = item.key();
    const std::string key = where + "." + name;
    if (name == "call") {
      const std::string call = Text(item.value(), key);
      const auto found = std::find_if(std::begin(kFlashCalls), std::end(kFlashCalls),
                                      [&](const FlashCall& c) { return call == c.name; });
      if (found == std::end(kFlashCalls)) {
        Refuse(key + ": unknown call " + call + " (flash_erase, flash_read, flash_write)");
      }
      fault.method = found->method;
      hasCall = true;
    } else if (name == "skip") {
      fault.skip = IntegerIn(item.value(), key, 0, 1 << 24);
    } else if (name == "times") {
      fault.times = IntegerIn(item.value(), key, 1, 1 << 24);
    } else if (name == "result") {
      const std::string text = Text(item.value(), key);
      static const std::regex hex(R"(^0[xX][0-9a-fA-F]{8}$)");
      if (!std::regex_match(text, hex)) Refuse(key + " must be an HRESULT such as 0x80004005");
      const unsigned long code = std::stoul(text, nullptr, 16);
      if ((code & 0x80000000ul) == 0) Refuse(key + " must be a failure code (0x8... )");
      fault.result = static_cast<long>(static_cast<std::int32_t>(code));
    } else {
      Refuse("unknown key " + key);
    }
  }
  if (!hasCall) Refuse(where + " needs a call");
  return fault;
}

}  // namespace

Json ParseScriptDocument(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  // The parser itself keeps its own stack, but what is built from a document
  // (dump, comparison) recurses: a document too deep is refused while it is
  // parsed, as soon as its containers nest too far, so that no deep value is
  // ever built. The keys of each open object catch a repeated key; the end of
  // the top-level value tells a parse error after it (trailing bytes) from
  // one within it.
  std::vector<std::set<std::string>> open;  // one entry per open object or list
  bool complete = false;
  const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (open.size() >= static_cast<std::size_t>(kMaxScriptDepth)) {
          Refuse(name + " nests objects and lists deeper than " + std::to_string(kMaxScriptDepth) +
                 " levels");
        }
        open.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second) {
          Refuse(name + " repeats the key \"" + parsed.get<std::string>() + "\" in an object");
        }
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        complete = complete || depth == 0;
        break;
      case Json::parse_event_t::value:
        complete = complete || depth == 0;
        break;
    }
    return true;
  };
  try {
    return Json::parse(bytes.begin(), bytes.end(), check);
  } catch (const Json::parse_error& e) {
    if (complete) {
      Refuse(name + " holds more than white space after its JSON document (at byte " +
             std::to_string(e.byte) + ")");
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 13: ..."
    const std::string what = e.what();
    const std::size_t tag = what.find("] ");
    Refuse(name + " is not JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2)));
  }
}

ScriptedSignal ParseSignalName(const std::string& name) {
  ScriptedSignal wanted;
  wanted.text = name;
  if (name == "none") {
    wanted.present = false;
    return wanted;
  }
  static const std::regex pattern(R"(^(?:(\d{1,5})x)?(\d{1,5})([pi])(\d{1,4}(?:\.\d{1,3})?)$)");
  std::smatch match;
  if (!std::regex_match(name, match, pattern)) {
    throw ToolError(kExitUsage, "unknown signal format " + name +
                                    " (none, 1080p60, 576i50, 1280x720p59.94, ...)");
  }
  wanted.height = std::stoi(match[2].str());
  wanted.width = match[1].matched ? std::stoi(match[1].str()) : WidthForHeight(wanted.height);
  wanted.interlaced = match[3].str() == "i";
  const double rate = std::stod(match[4].str());
  // "1080i50": 50 fields, 25 frames per second.
  wanted.frameRate = wanted.interlaced ? rate / 2 : rate;
  if (wanted.width < 1 || wanted.height < 1 || wanted.width > 16384 || wanted.height > 16384) {
    throw ToolError(kExitUsage, "signal format " + name +
                                    " is out of range (1 to 16384 lines and "
                                    "samples)");
  }
  // The object form's limit, for the frames of either form.
  if (!(wanted.frameRate >= kMinFrameRate && wanted.frameRate <= kMaxFrameRate)) {
    throw ToolError(kExitUsage, "signal format " + name +
                                    ": its frame rate must lie between 1 "
                                    "and 1000 frames per second");
  }
  return wanted;
}

SimScript ParseSimScript(const Json& document, const std::string& folder) {
  if (!document.is_object()) Refuse("the document must be an object");
  SimScript script;
  for (const auto& item : document.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    if (key == "device") {
      script.device = Text(value, key);
      if (FindSim(script.device) == nullptr) Refuse("no simulated device " + script.device);
    } else if (key == "signal") {
      script.signal = ParseSignal(value, key);
    } else if (key == "input") {
      script.inputType = IntegerIn(value, key, 0, 31);
    } else if (key == "auto_input") {
      script.autoInput = Boolean(value, key);
    } else if (key == "edid") {
      script.edid = ReadEdid(Resolve(folder, Text(value, key)));
      script.hasEdid = true;
    } else if (key == "flash") {
      script.flash = ReadFileBytes(Resolve(folder, Text(value, key)), kFlashFileLimit);
      script.hasFlash = true;
    } else if (key == "call_delay_ms") {
      script.callDelayMs = IntegerIn(value, key, 0, 10000);
    } else if (key == "changes") {
      if (!value.is_array()) Refuse("changes must be a list");
      for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string where = "changes[" + std::to_string(i) + "]";
        const Json& step = value[i];
        if (!step.is_object() || !step.contains("after_ms") || !step.contains("signal") ||
            step.size() != 2) {
          Refuse(where + " must hold after_ms and signal");
        }
        SignalChange change;
        change.afterMs = IntegerIn(step["after_ms"], where + ".after_ms", 0, 24 * 3600 * 1000);
        change.signal = ParseSignal(step["signal"], where + ".signal");
        script.changes.push_back(change);
      }
      std::stable_sort(
          script.changes.begin(), script.changes.end(),
          [](const SignalChange& a, const SignalChange& b) { return a.afterMs < b.afterMs; });
    } else if (key == "faults") {
      if (!value.is_array()) Refuse("faults must be a list");
      for (std::size_t i = 0; i < value.size(); ++i) {
        script.faults.push_back(ParseFault(value[i], "faults[" + std::to_string(i) + "]"));
      }
    } else {
      Refuse("unknown key " + key);
    }
  }
  return script;
}

SimScript LoadSimScript(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kScriptFileLimit);
  const Json document = ParseScriptDocument(bytes, path);
  return ParseSimScript(document, std::filesystem::path(path).parent_path().string());
}

void ApplySimScript(const SimScript& script, SimDevice& device) {
  if (script.signal) device.PrepareSignal (*script.signal)();
  if (script.inputType) device.SetInputType(*script.inputType);
  if (script.autoInput) device.SetAutoInput(*script.autoInput);
  if (script.hasEdid) device.SetEdid(script.edid);
  if (script.hasFlash) device.LoadFlash(script.flash);
  if (script.callDelayMs > 0) {
    device.Filter().SetCallDelay(std::chrono::milliseconds(script.callDelayMs));
  }
  for (const ScriptedFault& f : script.faults) {
    zqp::sim::Fault fault = zqp::sim::FaultOn(zqp::sim::CallKind::KsMethod, zqp::METHODSETID_DEVICE,
                                              f.method, f.result, f.times);
    fault.skip = f.skip;
    device.Filter().AddFault(fault);
  }
}

}  // namespace zqpctl
