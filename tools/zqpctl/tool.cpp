// The command line of zqpctl: global options, the verbs, and how failures
// end a run.
#include "tool.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "errors.h"
#include "sim_state.h"
#include "zqp.h"
#include "zqp_version.h"

namespace zqpctl {
namespace {

constexpr const char* kDescription =
    "zqpctl: checks and services video capture devices through the zqp library.\n"
    "Without -d it works on the first device `zqpctl list` shows: the system's capture\n"
    "devices first, then the simulated ones (sim:hd, ...).";

constexpr const char* kFooter =
    "Simulated devices (--sim-state FILE) take a small JSON state before the command:\n"
    "  {\"device\": \"sim:hd\", \"signal\": \"720p50\", \"input\": 1, \"auto_input\": false,\n"
    "   \"edid\": \"edid.bin\", \"flash\": \"flash.bin\", \"call_delay_ms\": 2,\n"
    "   \"changes\": [{\"after_ms\": 500, \"signal\": \"none\"}],\n"
    "   \"faults\": [{\"call\": \"flash_write\", \"skip\": 2, \"result\": \"0x8007001F\"}]}\n"
    "  signal: none, <lines>p<frames/s>, <lines>i<fields/s>, <w>x<h>p<rate>, or\n"
    "  {\"present\", \"width\", \"height\", \"frame_rate\", \"interlaced\"}. Every key is\n"
    "  optional; file names are relative to the state file. See docs/zqpctl.md.\n"
    "\n"
    "Exit status: 0 done, 1 an export or job failed or a file cannot be used, 2 bad usage\n"
    "or a refused file, 3 no such device, 130 a firmware job interrupted by Ctrl-C that\n"
    "did not complete.";

void ReportError(Tool& tool, const std::string& message, const Json& error) {
  tool.err << "zqpctl: " << message << '\n';
  if (tool.options.json) WriteJson(tool.out, Json{{"error", error}});
}

}  // namespace

DeviceCatalog& Tool::Catalog() {
  if (!catalog_) catalog_ = std::make_unique<DeviceCatalog>();
  return *catalog_;
}

std::unique_ptr<OpenDevice> Tool::Open() {
  if (options.simState.empty()) return Catalog().Open(options.device, nullptr);
  const SimState state = LoadSimState(options.simState);
  return Catalog().Open(options.device, &state);
}

void Tool::RequireHdmi(const OpenDevice& device, const char* what) {
  if (device.family() == DEVICE_TYPE_HD || device.family() == DEVICE_TYPE_ZAL) return;
  throw ToolError(kExitFailed,
                  std::string("the ") + FamilyName(device.family()) + " family has no " + what);
}

Json Tool::DeviceJson(const OpenDevice& device) {
  Json j;
  j["id"] = device.info().id;
  j["name"] = device.info().name;
  j["family"] = FamilyName(device.family());
  j["device_type"] = device.family();
  return j;
}

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Input in) {
  Tool tool(out, err, in);
  CLI::App app(kDescription, "zqpctl");
  app.set_version_flag("--version", std::string("zqpctl ") + ZQP_VERSION_STRING);
  app.require_subcommand(1);
  // Global options may follow the verb: zqpctl info -d sim:hd --json.
  app.fallthrough();
  app.add_option("-d,--device", tool.options.device,
                 "The device: sim:cvbs, sim:hd, sim:zal, sim:usb, a number from `list`, a device "
                 "path or a friendly name");
  app.add_flag("--json", tool.options.json,
               "One JSON document on standard output (one object per line for --watch and "
               "firmware jobs)");
  app.add_option("--sim-state", tool.options.simState,
                 "A JSON file that puts a simulated device into a state first");

  AddListCommand(app, tool);
  AddInfoCommand(app, tool);
  AddSignalCommand(app, tool);
  AddControlCommands(app, tool);
  AddEdidCommand(app, tool);
  AddInfoFrameCommand(app, tool);
  AddFirmwareCommand(app, tool);
  // After the verbs, which would inherit it.
  app.footer(kFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }
  if (!tool.action) return kExitUsage;

  try {
    return tool.action();
  } catch (const ExportError& e) {
    ReportError(tool, e.what(), e.ToJson());
    return kExitFailed;
  } catch (const ToolError& e) {
    ReportError(tool, e.what(), Json{{"message", e.what()}});
    return e.exitStatus();
  } catch (const std::exception& e) {
    ReportError(tool, std::string("internal error: ") + e.what(),
                Json{{"message", std::string("internal error: ") + e.what()}});
    return kExitFailed;
  }
}

}  // namespace zqpctl
