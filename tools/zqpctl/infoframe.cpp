// zqpctl infoframe: the InfoFrames the HDMI source sends, each decoded into
// its header fields, validity and payload bytes.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <ostream>

#include "errors.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr int kFirstKind = 1;
constexpr int kLastKind = 5;
constexpr std::size_t kMaxPayload = 31;  // the length field has five bits

const char* TypeName(unsigned type) {
  switch (type) {
    case 0x81:
      return "Vendor-Specific";
    case 0x82:
      return "AVI";
    case 0x83:
      return "Source Product Description";
    case 0x84:
      return "Audio";
    case 0x85:
      return "MPEG Source";
    case 0x86:
      return "NTSC VBI";
    case 0x87:
      return "Dynamic Range and Mastering";
    default:
      return "unknown";
  }
}

// Reads and shows one kind: true when it was read. Outside a listing a
// failure is also reported on the error stream.
bool Show(Tool& tool, void* h, int kind, Json& list, bool listing) {
  ZQP_INFOFRAME frame;
  std::memset(&frame, 0, sizeof(frame));
  Json j;
  j["kind"] = kind;
  try {
    Check(ZQPHD_GetHDMIInfoFrame(h, kind, &frame), "ZQPHD_GetHDMIInfoFrame");
  } catch (const ExportError& e) {
    j["error"] = e.ToJson();
    if (!listing) tool.err << "zqpctl: " << e.what() << '\n';
    if (tool.options.json) {
      list.push_back(j);
    } else {
      tool.out << "InfoFrame " << kind << ": " << e.what() << '\n';
    }
    return false;
  }
  // The length comes from the source; never show more than the field holds.
  const std::size_t length = std::min<std::size_t>(frame.length, kMaxPayload);
  j["valid"] = frame.valid == 1;
  j["type"] = frame.type;
  j["type_name"] = TypeName(frame.type);
  j["version"] = frame.version;
  j["length"] = frame.length;
  j["checksum"] = frame.checksum;
  j["payload"] = HexBytes(frame.payload, length);
  if (tool.options.json) {
    list.push_back(j);
    return true;
  }
  tool.out << "InfoFrame " << kind << ": " << TypeName(frame.type) << " (type "
           << Hex(frame.type, 2) << "), version " << static_cast<unsigned>(frame.version)
           << ", length " << static_cast<unsigned>(frame.length) << ", checksum "
           << Hex(frame.checksum, 2) << ", " << (frame.valid == 1 ? "valid" : "not valid") << '\n';
  tool.out << "\tpayload: " << (length == 0 ? "(none)" : HexBytes(frame.payload, length)) << '\n';
  return true;
}

int RunInfoFrame(Tool& tool, int kind) {
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "InfoFrames");
  Json list = Json::array();
  bool ok = true;
  if (kind != 0) {
    ok = Show(tool, device->handle(), kind, list, false);
  } else {
    // A listing shows what fails in its place and still succeeds.
    for (int k = kFirstKind; k <= kLastKind; ++k)
      Show(tool, device->handle(), k, list, true);
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)}, {"infoframes", list}});
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

void AddInfoFrameCommand(CLI::App& app, Tool& tool) {
  CLI::App* infoframe = app.add_subcommand(
      "infoframe", "Show the HDMI InfoFrames: header fields, validity and payload bytes");
  auto kind = std::make_shared<int>(0);
  infoframe->add_option("kind", *kind, "The InfoFrame kind, 1 to 5; without it all five")
      ->check(CLI::Range(kFirstKind, kLastKind));
  infoframe->callback(
      [&tool, kind] { tool.action = [&tool, kind] { return RunInfoFrame(tool, *kind); }; });
}

}  // namespace zqpctl
