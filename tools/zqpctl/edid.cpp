// zqpctl edid get|set: the EDID the device presents, as raw bytes (what EDID
// tools read and write) or as hexadecimal text with --hex.
#include <CLI/CLI.hpp>
#include <ostream>

#include "errors.h"
#include "files.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr std::size_t kHexFileLimit = 64 * 1024;

struct EdidOptions {
  std::string file;
  bool hex = false;
  bool noVerify = false;
};

std::vector<std::uint8_t> ReadEdid(void* h) {
  int length = 0;
  Check(ZQPHD_GetEDID(h, nullptr, &length), "ZQPHD_GetEDID");
  if (length < 0 || length > EDID_DATA_MAX) {
    throw ToolError(kExitFailed, "ZQPHD_GetEDID reports an EDID of " + std::to_string(length) +
                                     " bytes (at most " + std::to_string(EDID_DATA_MAX) + ")");
  }
  std::vector<std::uint8_t> edid(EDID_DATA_MAX, 0);
  int size = EDID_DATA_MAX;  // the buffer's size; the call leaves it as it is
  Check(ZQPHD_GetEDID(h, edid.data(), &size), "ZQPHD_GetEDID");
  edid.resize(static_cast<std::size_t>(length));
  return edid;
}

int RunGet(Tool& tool, const EdidOptions& options) {
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "EDID");
  const std::vector<std::uint8_t> edid = ReadEdid(device->handle());
  if (edid.empty()) throw ToolError(kExitFailed, "the device presents no EDID (length 0)");

  if (!options.file.empty()) {
    if (options.hex) {
      const std::string text = FormatHexText(edid);
      WriteFileBytes(options.file, std::vector<std::uint8_t>(text.begin(), text.end()));
    } else {
      WriteFileBytes(options.file, edid);
    }
  }
  if (tool.options.json) {
    Json j;
    j["device"] = Tool::DeviceJson(*device);
    j["length"] = edid.size();
    if (!options.file.empty()) j["file"] = options.file;
    j["edid"] = HexBytes(edid.data(), edid.size());
    WriteJson(tool.out, j);
  } else if (options.file.empty()) {
    tool.out << FormatHexText(edid);
  } else {
    tool.out << "EDID: " << edid.size() << " bytes written to " << options.file << '\n';
  }
  return kExitOk;
}

int RunSet(Tool& tool, const EdidOptions& options) {
  std::vector<std::uint8_t> edid;
  if (options.hex) {
    const std::vector<std::uint8_t> text = ReadFileBytes(options.file, kHexFileLimit);
    edid = ParseHexText(std::string(text.begin(), text.end()), options.file);
  } else {
    edid = ReadFileBytes(options.file, EDID_DATA_MAX + 1);
  }
  if (edid.empty() || edid.size() > EDID_DATA_MAX) {
    throw ToolError(kExitUsage, options.file + " holds " + std::to_string(edid.size()) +
                                    " bytes; an EDID has 1 to " + std::to_string(EDID_DATA_MAX));
  }
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "EDID");
  Check(ZQPHD_SetEDID(device->handle(), edid.data(), static_cast<int>(edid.size())),
        "ZQPHD_SetEDID");
  if (!options.noVerify && ReadEdid(device->handle()) != edid) {
    throw ToolError(kExitFailed, "the device presents another EDID than the one written");
  }
  if (tool.options.json) {
    Json j;
    j["device"] = Tool::DeviceJson(*device);
    j["length"] = edid.size();
    j["file"] = options.file;
    j["verified"] = !options.noVerify;
    WriteJson(tool.out, j);
  } else {
    tool.out << "EDID: " << edid.size() << " bytes written"
             << (!options.noVerify ? " and read back" : "") << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddEdidCommand(CLI::App& app, Tool& tool) {
  CLI::App* edid = app.add_subcommand("edid", "Read or write the EDID the device presents");
  edid->require_subcommand(1);

  CLI::App* get = edid->add_subcommand(
      "get",
      "Read the EDID into FILE (raw bytes, or hex with --hex); without FILE, print it "
      "in hex");
  auto getOptions = std::make_shared<EdidOptions>();
  get->add_option("file", getOptions->file, "The EDID file to write");
  get->add_flag("--hex", getOptions->hex, "Write hexadecimal text instead of raw bytes");
  get->callback([&tool, getOptions] {
    tool.action = [&tool, getOptions] { return RunGet(tool, *getOptions); };
  });

  CLI::App* set = edid->add_subcommand(
      "set",
      "Make the device present the EDID of FILE (raw bytes, or hex with --hex), then "
      "read it back");
  auto setOptions = std::make_shared<EdidOptions>();
  set->add_option("file", setOptions->file, "The EDID file to read")->required();
  set->add_flag("--hex", setOptions->hex, "Read hexadecimal text instead of raw bytes");
  set->add_flag("--no-verify", setOptions->noVerify, "Do not read the EDID back");
  set->callback([&tool, setOptions] {
    tool.action = [&tool, setOptions] { return RunSet(tool, *setOptions); };
  });
}

}  // namespace zqpctl
