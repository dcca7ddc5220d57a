// Fuzz target: zqpctl's --sim-state script. The input is the script's bytes;
// the files a script may name are in the target's scratch folder: a raw EDID
// (edid.bin), the same as hex text (edid.hex), a flash image (flash.bin), a
// FIFO no one writes to (fifo) and a folder (folder). For every input:
//   - the parse ends, with a script or with a ToolError of status 2 (status 1
//     only for a named file that cannot be opened or read): no other
//     exception, and no wait on the FIFO;
//   - the document of an accepted script is the one nlohmann's own parser
//     makes of the same bytes, which holds no NUL byte, begins with no
//     byte-order mark and nests at most kMaxScriptDepth levels;
//   - bytes that nlohmann's parser takes whole (no NUL byte, no byte-order
//     mark) are refused as a document only for their nesting, a repeated key
//     or a number out of range;
//   - an accepted script holds values within the documented limits only,
//     its changes in time order;
//   - the scratch folder holds what it held.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "fuzz/fuzz_support.h"
#include "sim/flash.h"  // the methods of the simulated flash
#include "sim_script.h"

namespace zqp::fuzz {
namespace {

using zqpctl::Json;

// The names FindSim knows, compared ignoring case as it does.
bool KnownDevice(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "sim:cvbs" || lower == "sim:hd" || lower == "sim:zal" || lower == "sim:usb";
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The files a script may name, made once; the listing they leave.
const std::string& Fixture() {
  static const std::string listing = [] {
    const std::filesystem::path& dir = ScratchDir();
    std::string edid(128, '\0');
    const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(&edid[0], header, sizeof(header));
    WriteFile(dir / "edid.bin", edid);
    WriteFile(dir / "edid.hex", "00 ff ff ff ff ff ff 00\n0x1a, 0x2b\n");
    WriteFile(dir / "flash.bin", std::string(1024, 'z'));
    Require(mkfifo((dir / "fifo").c_str(), 0600) == 0, "the FIFO is made");
    std::filesystem::create_directory(dir / "folder");
    return Listing(dir);
  }();
  return listing;
}

// Objects and lists nested in `document` (the document itself is the first).
int Depth(const Json& document) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> open{{&document, 1}};
  while (!open.empty()) {
    const auto [value, depth] = open.back();
    open.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const Json& item : *value)
      open.emplace_back(&item, depth + 1);
  }
  return deepest;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

void CheckScript(const zqpctl::SimScript& script) {
  const auto signalSound = [](const zqpctl::ScriptedSignal& s) {
    return !s.present || (s.width >= 1 && s.width <= 16384 && s.height >= 1 && s.height <= 16384 &&
                          s.frameRate >= 1 && s.frameRate <= 1000);
  };
  Require(script.device.empty() || KnownDevice(script.device), "the device is a known one");
  Require(!script.signal || signalSound(*script.signal), "the signal lies within its limits");
  Require(!script.inputType || (*script.inputType >= 0 && *script.inputType <= 31),
          "the input type lies within 0 to 31");
  Require(!script.hasEdid || (!script.edid.empty() && script.edid.size() <= 256),
          "the EDID holds 1 to 256 bytes");
  Require(script.hasEdid || script.edid.empty(), "no EDID without the key");
  Require(script.hasFlash || script.flash.empty(), "no flash content without the key");
  Require(script.callDelayMs >= 0 && script.callDelayMs <= 10000,
          "the call delay lies within 10 s");
  for (std::size_t i = 0; i < script.changes.size(); ++i) {
    const zqpctl::SignalChange& change = script.changes[i];
    Require(change.afterMs >= 0 && change.afterMs <= 24 * 3600 * 1000, "a change within a day");
    Require(i == 0 || script.changes[i - 1].afterMs <= change.afterMs, "changes in time order");
    Require(signalSound(change.signal), "a changed signal lies within its limits");
  }
  for (const zqpctl::ScriptedFault& fault : script.faults) {
    Require(fault.method == zqp::KSMETHOD_DEVICE_FLASH_ERASE ||
                fault.method == zqp::KSMETHOD_DEVICE_FLASH_READ ||
                fault.method == zqp::KSMETHOD_DEVICE_FLASH_WRITE,
            "a fault is on a flash method");
    Require(static_cast<std::int32_t>(static_cast<std::uint32_t>(fault.result)) < 0,
            "a fault answers a failure code");
    Require(fault.skip >= 0 && fault.skip <= (1 << 24), "a fault's skip lies within its limit");
    Require(fault.times == -1 || (fault.times >= 1 && fault.times <= (1 << 24)),
            "a fault's count lies within its limit");
  }
}

}  // namespace
}  // namespace zqp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqp::fuzz;
  const std::string& listing = Fixture();
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::string name = "script.json";
  const bool hasNul = std::find(bytes.begin(), bytes.end(), 0) != bytes.end();
  const bool hasMark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  const bool theirs = Json::accept(bytes.begin(), bytes.end());

  Json document;
  bool parsed = false;
  try {
    document = zqpctl::ParseScriptDocument(bytes, name);
    parsed = true;
  } catch (const zqpctl::ToolError& e) {
    const std::string why = e.what();
    Require(e.exitStatus() == zqpctl::kExitUsage, "a refused document ends with status 2");
    Require(Contains(why, name.c_str()), "a refused document is named");
    Require(!theirs || hasNul || hasMark || Contains(why, "nests objects and lists deeper") ||
                Contains(why, "repeats the key") || Contains(why, "is out of range"),
            "a document nlohmann takes is refused only for its depth, a repeated key or a "
            "number out of range");
  }
  if (parsed) {
    Require(!hasNul && !hasMark, "an accepted document holds no NUL byte and no byte-order mark");
    Require(theirs && document == Json::parse(bytes.begin(), bytes.end()),
            "an accepted document is the one nlohmann's parser makes");
    Require(Depth(document) <= zqpctl::kMaxScriptDepth, "an accepted document is not too deep");
    try {
      CheckScript(zqpctl::ParseSimScript(document, ScratchDir().string(), KnownDevice));
    } catch (const zqpctl::ToolError& e) {
      Require(e.exitStatus() == zqpctl::kExitUsage ||
                  (e.exitStatus() == zqpctl::kExitFailed && Contains(e.what(), "cannot ")),
              "a refused script ends with status 2, or 1 for a file it cannot use");
    }
  }
  Require(Listing(ScratchDir()) == listing, "the parse leaves the scratch folder as it was");
  return 0;
}
