// zqpctl edid get|set: the EDID the device presents, as raw bytes (what EDID
// tools read and write) or as hexadecimal text with --hex, with a one-line
// summary. `set` checks the file before anything reaches the device.
#include <CLI/CLI.hpp>
#include <istream>
#include <iterator>
#include <ostream>

#include "edid_check.h"
#include "errors.h"
#include "files.h"
#include "report.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// Hexadecimal text takes at least two characters a byte, so it gets a larger limit than raw input.
// The number of bytes it stands for is checked after parsing, in RunSet.
constexpr std::size_t kHexFileLimit = 64 * 1024;
constexpr const char* kStandardStream = "-";

// Shared by get and set, though only set registers noVerify, force and fixChecksums. For get, an
// empty file means that the EDID is printed.
struct EdidOptions {
  std::string file;
  bool hex = false;
  bool noVerify = false;
  bool force = false;
  bool fixChecksums = false;
};

// Puts the separator before each part but the first: "a" and "b" give "a; b", and no parts give an
// empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts)
    text += (text.empty() ? "" : "; ") + p;
  return text;
}

Json SummaryOf(const std::vector<std::uint8_t>& edid) {
  Json j = EdidSummaryJson(SummarizeEdid(edid));
  return j;
}

// Problems found in the EDID do not stop a get: the bytes are written as the device presents them,
// and the problems appear in the report only.
int RunGet(Tool& tool, const EdidOptions& options) {
  const bool toStdout = options.file == kStandardStream;
  // Refused before the device is opened, because the EDID and the JSON report would mix in one
  // stream.
  if (toStdout && tool.options.json) {
    throw ToolError(kExitUsage,
                    "edid get - writes the EDID to standard output, --json too: "
                    "give a file or leave --json out");
  }
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "EDID");
  const std::vector<std::uint8_t> edid = ReadDeviceEdid(device->handle());
  if (edid.empty()) throw ToolError(kExitFailed, "the device presents no EDID (length 0)");
  const std::vector<std::string> problems = EdidProblems(edid);

  // A separate copy holds what goes into the file, so the summary and the JSON below still work on
  // the raw bytes when --hex turns the copy into text.
  std::vector<std::uint8_t> written = edid;
  if (options.hex) {
    const std::string text = FormatHexText(edid);
    written.assign(text.begin(), text.end());
  }
  // Nothing but the EDID goes out here, neither summary nor problems, so that the output can be
  // piped into another tool. Raw bytes need binary output, as Windows text mode would turn a byte
  // 0x0A into two.
  if (toStdout) {
    if (!options.hex) tool.BinaryOutput();
    tool.out.write(reinterpret_cast<const char*>(written.data()),
                   static_cast<std::streamsize>(written.size()));
    tool.out.flush();
    return kExitOk;
  }
  if (!options.file.empty()) WriteFileBytes(options.file, written);

  const std::string summary = EdidSummaryLine(SummarizeEdid(edid));
  if (tool.options.json) {
    Json j;
    j["device"] = Tool::DeviceJson(*device);
    j["length"] = edid.size();
    if (!options.file.empty()) j["file"] = options.file;
    j["summary"] = SummaryOf(edid);
    j["valid"] = problems.empty();
    j["problems"] = problems;
    j["edid"] = HexBytes(edid.data(), edid.size());
    WriteJson(tool.out, j);
    return kExitOk;
  }
  tool.out << "EDID: " << edid.size() << " bytes, " << summary << '\n';
  if (!problems.empty()) tool.out << "Not a valid EDID: " << Joined(problems) << '\n';
  // Without a file the bytes are printed in hex whether or not --hex was given.
  if (options.file.empty()) {
    tool.out << FormatHexText(edid);
  } else {
    tool.out << "Written to " << options.file << '\n';
  }
  return kExitOk;
}

std::vector<std::uint8_t> ReadEdidInput(Tool& tool, const EdidOptions& options) {
  std::vector<std::uint8_t> bytes;
  // The one extra byte lets raw input that is just too long through to RunSet, whose message then
  // names the size. On standard input anything longer is refused while reading.
  const std::size_t limit = options.hex ? kHexFileLimit : EDID_DATA_MAX + 1;
  if (options.file == kStandardStream) {
    if (tool.in.stream == nullptr) throw ToolError(kExitFailed, "there is no standard input");
    if (!options.hex) tool.BinaryInput();
    char buffer[4096];
    while (*tool.in.stream) {
      tool.in.stream->read(buffer, sizeof(buffer));
      // The last read is usually short and puts the stream into a failed state, yet gcount still
      // tells how many bytes arrived. For 5000 characters of hex the loop takes 4096, then 904,
      // and ends at the next test of the stream.
      const std::streamsize got = tool.in.stream->gcount();
      if (got <= 0) break;
      // Tested before the bytes are added, so endless input cannot grow the vector past the limit.
      if (bytes.size() + static_cast<std::size_t>(got) > limit) {
        throw ToolError(kExitUsage, "standard input holds more than " + std::to_string(limit) +
                                        " bytes; not an EDID");
      }
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
  } else {
    bytes = ReadFileBytes(options.file, limit);
  }
  if (options.hex) {
    const std::string what = options.file == kStandardStream ? "standard input" : options.file;
    bytes = ParseHexText(std::string(bytes.begin(), bytes.end()), what);
  }
  return bytes;
}

// The input is read and checked in full before the device is opened, so a refused file leaves the
// device as it was.
int RunSet(Tool& tool, const EdidOptions& options) {
  std::vector<std::uint8_t> edid = ReadEdidInput(tool, options);
  const std::string name = options.file == kStandardStream ? "standard input" : options.file;
  // This comes before the --force test, so --force cannot get an empty or oversized EDID written.
  if (edid.empty() || edid.size() > EDID_DATA_MAX) {
    throw ToolError(kExitUsage, name + " holds " + std::to_string(edid.size()) +
                                    " bytes; not an EDID (the device takes 128 or 256); "
                                    "nothing was written");
  }
  std::vector<int> fixed;
  // Done before the check, so that a corrected checksum no longer counts as a problem. Only the
  // bytes in memory change, not the input file.
  if (options.fixChecksums) fixed = FixEdidChecksums(edid);
  const std::vector<std::string> problems = EdidProblems(edid);
  if (!problems.empty() && !options.force) {
    throw ToolError(kExitUsage, name + " is not an EDID: " + Joined(problems) +
                                    "; nothing was written (--fix-checksums corrects checksums, "
                                    "--force writes it as it is)");
  }

  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "EDID");
  Check(ZQPHD_SetEDID(device->handle(), edid.data(), static_cast<int>(edid.size())),
        "ZQPHD_SetEDID");
  // Compares length and content: a device that presents 128 bytes after 256 were written fails
  // here too.
  if (!options.noVerify && ReadDeviceEdid(device->handle()) != edid) {
    throw ToolError(kExitFailed, "the device presents another EDID than the one written");
  }
  const std::string summary = EdidSummaryLine(SummarizeEdid(edid));
  if (tool.options.json) {
    Json j;
    j["device"] = Tool::DeviceJson(*device);
    j["length"] = edid.size();
    j["file"] = options.file;
    j["verified"] = !options.noVerify;
    j["fixed_checksums"] = fixed;
    // Problems can remain at this point only when --force was given, so a valid EDID written with
    // --force is reported as not forced.
    j["forced"] = !problems.empty();
    j["problems"] = problems;
    j["summary"] = SummaryOf(edid);
    // Has to come before the report is written, since it is handed the JSON object. In the text
    // report there is no such call, and changes to a simulated device are stored when it closes.
    tool.KeepChanges(*device, j);
    WriteJson(tool.out, j);
  } else {
    for (int block : fixed)
      tool.out << "Fixed the checksum of block " << block << '\n';
    if (!problems.empty()) tool.out << "Written as it is (--force): " << Joined(problems) << '\n';
    tool.out << "EDID: " << edid.size() << " bytes written"
             << (!options.noVerify ? " and read back" : "") << ", " << summary << '\n';
  }
  return kExitOk;
}

}  // namespace

// Asks twice: a null buffer first, to learn the length, then a full-sized buffer for the data. A
// length of 0 gives an empty vector, which RunGet treats as a failure.
std::vector<std::uint8_t> ReadDeviceEdid(void* h) {
  int length = 0;
  Check(ZQPHD_GetEDID(h, nullptr, &length), "ZQPHD_GetEDID");
  // Checked before the length is used as a size, because a negative value would turn into a huge
  // std::size_t in the resize below.
  if (length < 0 || length > EDID_DATA_MAX) {
    throw ToolError(kExitFailed, "ZQPHD_GetEDID reports an EDID of " + std::to_string(length) +
                                     " bytes (at most " + std::to_string(EDID_DATA_MAX) + ")");
  }
  std::vector<std::uint8_t> edid(EDID_DATA_MAX, 0);
  int size = EDID_DATA_MAX;  // the buffer's size; the call leaves it as it is
  Check(ZQPHD_GetEDID(h, edid.data(), &size), "ZQPHD_GetEDID");
  // Cuts the full-sized buffer to the length from the first call, so that RunSet can compare it
  // directly with what it wrote: at 128, the zero bytes behind are dropped.
  edid.resize(static_cast<std::size_t>(length));
  return edid;
}

// Parsing only stores the chosen run in tool.action; the device is not touched until that is
// called. The callbacks hold tool by reference, so it must outlive app.
void AddEdidCommand(CLI::App& app, Tool& tool) {
  CLI::App* edid = app.add_subcommand("edid", "Read or write the EDID the device presents");
  edid->require_subcommand(1);

  CLI::App* get = edid->add_subcommand(
      "get",
      "Show a summary of the EDID and write it into FILE (raw bytes, or hex with --hex; - for "
      "standard output); without FILE, print it in hex");
  // Shared ownership, because CLI11 keeps references to these fields and fills them while parsing,
  // after this function has returned. The copies in the callback and in the action keep them alive
  // until the command runs.
  auto getOptions = std::make_shared<EdidOptions>();
  get->add_option("file", getOptions->file, "The EDID file to write, - for standard output");
  get->add_flag("--hex", getOptions->hex, "Write hexadecimal text instead of raw bytes");
  get->callback([&tool, getOptions] {
    tool.action = [&tool, getOptions] { return RunGet(tool, *getOptions); };
  });

  CLI::App* set = edid->add_subcommand(
      "set",
      "Check the EDID of FILE (raw bytes, or hex with --hex; - for standard input): its "
      "header, each block's checksum and its size; then make the device present it and read "
      "it back");
  auto setOptions = std::make_shared<EdidOptions>();
  set->add_option("file", setOptions->file, "The EDID file to read, - for standard input")
      ->required();
  set->add_flag("--hex", setOptions->hex, "Read hexadecimal text instead of raw bytes");
  set->add_flag("--no-verify", setOptions->noVerify, "Do not read the EDID back");
  set->add_flag("--fix-checksums", setOptions->fixChecksums,
                "Correct each block's checksum before the check");
  set->add_flag("--force", setOptions->force, "Write what the check refuses, as it is");
  set->callback([&tool, setOptions] {
    tool.action = [&tool, setOptions] { return RunSet(tool, *setOptions); };
  });
}

}  // namespace zqpctl
