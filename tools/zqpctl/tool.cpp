// The command line of zqpctl: global options, the verbs, and how failures
// end a run.
#include "tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "errors.h"
#include "sim_script.h"
#include "zqp.h"
#include "zqp_version.h"

namespace zqpctl {

const char* const kGlobalOptionsHelp =
    "Global options (before or after the verb):\n"
    "  -d, --device DEVICE  the device: sim:cvbs, sim:hd, sim:zal, sim:usb, a number from\n"
    "                       `zqpctl list`, a device path or a friendly name as list shows them\n"
    "  --json               one JSON document on standard output, failures included\n"
    "  --sim-state FILE     start a simulated device from a scripted state for this run";

namespace {

constexpr const char* kDescription =
    "zqpctl: checks and services video capture devices through the zqp library.\n"
    "Without -d it works on the first device `zqpctl list` shows: the system's capture\n"
    "devices first, then the simulated ones (sim:hd, ...). A simulated device keeps what\n"
    "commands change on it for the next run (zqpctl sim show, zqpctl sim reset).";

constexpr const char* kFooter =
    "Simulated devices (--sim-state FILE) take a small JSON state before the command:\n"
    "  {\"device\": \"sim:hd\", \"signal\": \"720p50\", \"input\": 1, \"auto_input\": false,\n"
    "   \"edid\": \"edid.bin\", \"flash\": \"flash.bin\", \"call_delay_ms\": 2,\n"
    "   \"changes\": [{\"after_ms\": 500, \"signal\": \"none\"}],\n"
    "   \"faults\": [{\"call\": \"flash_write\", \"skip\": 2, \"result\": \"0x8007001F\"}]}\n"
    "  signal: none, <lines>p<frames/s>, <lines>i<fields/s>, <w>x<h>p<rate>, or\n"
    "  {\"present\", \"width\", \"height\", \"frame_rate\", \"interlaced\"}. Every key is\n"
    "  optional; file names are relative to FILE's folder. The scripted state replaces\n"
    "  the stored one for that run, which stores nothing. See docs/zqpctl.md.\n"
    "\n"
    "Exit status: 0 done, 1 an export or job failed, a device kept another value than\n"
    "the one set, or a file cannot be used, 2 bad usage or a refused value or file,\n"
    "3 no such device, 130 a firmware job interrupted by Ctrl-C that did not complete.\n"
    "`zqpctl help VERB` describes a verb.";

// Options of the program itself that take a value, for finding the verb.
bool TakesValue(const std::string& option) {
  return option == "-d" || option == "--device" || option == "--sim-state";
}

// The edit distance of two words, a swap of two neighbours counting once.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The verb nearest to `word` among `names`, or empty when none is near.
std::string Nearest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = 3;  // at most two edits
  for (const std::string& name : names) {
    if (word.size() >= 2 && name.rfind(word, 0) == 0) return name;  // a prefix
    const std::size_t distance = Distance(word, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<std::string> VerbNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

// The verb `word` of `level`, or null when it has none of that name.
CLI::App* Verb(CLI::App& level, const std::string& word) {
  try {
    return level.get_subcommand(word);
  } catch (const CLI::OptionNotFound&) {
    return nullptr;
  }
}

// The first words of the command line that are not options: the verb and,
// for a verb with verbs of its own, the next; an unknown one is named with
// the nearest known one. Empty when the words are known.
std::string UnknownVerb(CLI::App& app, int argc, const char* const* argv) {
  CLI::App* level = &app;
  std::string path = "zqpctl";
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      if (TakesValue(word)) ++i;
      continue;
    }
    if (level->get_subcommands([](const CLI::App*) { return true; }).empty()) break;
    CLI::App* next = Verb(*level, word);
    if (next == nullptr) {
      const std::string nearest = Nearest(word, VerbNames(*level));
      return (level == &app ? "unknown command " + word : "unknown verb " + word + " of " + path) +
             (nearest.empty() ? "; `" + path + " --help` lists them"
                              : "; did you mean " + nearest + "?");
    }
    // A verb with verbs of its own only.
    level = next;
    path += " " + word;
  }
  return std::string();
}

// `zqpctl help [VERB...]`: the help of the program or of a verb.
void AddHelpCommand(CLI::App& app, Tool& tool) {
  CLI::App* help = app.add_subcommand("help", "Describe zqpctl or one of its verbs: help VERB");
  auto words = std::make_shared<std::vector<std::string>>();
  help->add_option("verb", *words, "The verb (and its verb: help edid set)");
  help->callback([&app, &tool, words] {
    tool.action = [&app, &tool, words] {
      CLI::App* level = &app;
      std::string parents;
      for (const std::string& word : *words) {
        CLI::App* next = Verb(*level, word);
        if (next == nullptr) {
          const std::string nearest = Nearest(word, VerbNames(*level));
          throw ToolError(kExitUsage, "unknown command " + word +
                                          (nearest.empty() ? std::string("; zqpctl help lists them")
                                                           : "; did you mean " + nearest + "?"));
        }
        parents = parents.empty() ? "zqpctl" : parents + " " + level->get_name();
        level = next;
      }
      // The level's own help: CLI::App::help would show the help verb's.
      const std::string name = parents.empty() ? "zqpctl" : parents + " " + level->get_name();
      tool.out << level->get_formatter()->make_help(level, name, CLI::AppFormatMode::Normal);
      return kExitOk;
    };
  });
}

// Every verb's help ends with the global options.
void AddGlobalOptionsHelp(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    const std::string own = sub->get_footer();
    sub->footer((own.empty() ? std::string() : own + "\n\n") + kGlobalOptionsHelp);
    AddGlobalOptionsHelp(*sub);
  }
}

// Whether the command line asks for JSON: failures of the command line
// itself are then JSON too.
bool WantsJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
    if (TakesValue(word)) ++i;
  }
  return false;
}

// Ends a run: the message on the error stream, and with --json one document
// on standard output that carries it with the exit status.
int Fail(Tool& tool, const std::string& message, Json error, int status) {
  tool.err << "zqpctl: " << message << '\n';
  if (tool.options.json) {
    error["exit_status"] = status;
    WriteJson(tool.out, Json{{"error", error}});
  }
  return status;
}

}  // namespace

DeviceCatalog& Tool::Catalog() {
  if (!catalog_) {
    catalog_ = std::make_unique<DeviceCatalog>([this](const std::string& message, bool failed) {
      err << "zqpctl: warning: " << message << '\n';
      if (failed) stateFailed = true;
    });
  }
  return *catalog_;
}

std::unique_ptr<OpenDevice> Tool::Open() {
  if (options.simState.empty()) return Catalog().Open(options.device, nullptr);
  const SimScript script = LoadSimScript(options.simState);
  return Catalog().Open(options.device, &script);
}

void Tool::KeepChanges(OpenDevice& device, Json& report) {
  std::string why;
  if (device.Keep(why) || report.contains("error")) return;
  report["error"] = Json{{"message", why}, {"exit_status", kExitFailed}};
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

namespace {

// The command line and its verb, without the final check of the output.
int Run(Tool& tool, int argc, const char* const* argv) {
  std::ostream& out = tool.out;
  std::ostream& err = tool.err;
  tool.options.json = WantsJson(argc, argv);
  CLI::App app(kDescription, "zqpctl");
  app.set_version_flag("--version", std::string("zqpctl ") + ZQP_VERSION_STRING);
  app.require_subcommand(1);
  // Global options may follow the verb: zqpctl info -d sim:hd --json.
  app.fallthrough();
  CLI::Option* device = app.add_option(
      "-d,--device", tool.options.device,
      "The device: sim:cvbs, sim:hd, sim:zal, sim:usb, a number from `list`, a device path or a "
      "friendly name as list shows them");
  app.add_flag("--json", tool.options.json,
               "One JSON document on standard output, failures included (one object per line "
               "for --watch and firmware jobs)");
  CLI::Option* simState =
      app.add_option("--sim-state", tool.options.simState,
                     "A JSON file that puts a simulated device into a state first, for this run");

  AddListCommand(app, tool);
  AddInfoCommand(app, tool);
  AddSignalCommand(app, tool);
  AddControlCommands(app, tool);
  AddEdidCommand(app, tool);
  AddInfoFrameCommand(app, tool);
  AddFirmwareCommand(app, tool);
  AddSimCommand(app, tool);
  AddHelpCommand(app, tool);
  AddGlobalOptionsHelp(app);
  // After the verbs, which would inherit it.
  app.footer(kFooter);

  const std::string unknown = UnknownVerb(app, argc, argv);
  if (!unknown.empty()) return Fail(tool, unknown, Json{{"message", unknown}}, kExitUsage);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
    const std::string message = std::string(e.what()) + " (zqpctl help describes the verbs)";
    return Fail(tool, message, Json{{"message", message}}, kExitUsage);
  }
  if (device->count() > 0 && tool.options.device.empty()) {
    const std::string message = "-d names no device (zqpctl list shows them)";
    return Fail(tool, message, Json{{"message", message}}, kExitUsage);
  }
  if (simState->count() > 0 && tool.options.simState.empty()) {
    // Taken as no option, the run would change the stored state.
    const std::string message = "--sim-state names no file";
    return Fail(tool, message, Json{{"message", message}}, kExitUsage);
  }
  if (!tool.action) return kExitUsage;

  int status = kExitOk;
  try {
    status = tool.action();
  } catch (const ExportError& e) {
    status = Fail(tool, e.what(), e.ToJson(), kExitFailed);
  } catch (const ToolError& e) {
    status = Fail(tool, e.what(), Json{{"message", e.what()}}, e.exitStatus());
  } catch (const std::exception& e) {
    const std::string message = std::string("internal error: ") + e.what();
    status = Fail(tool, message, Json{{"message", message}}, kExitFailed);
  }
  if (tool.stateFailed && status == kExitOk) status = kExitFailed;
  return status;
}

}  // namespace

int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Input in) {
  Tool tool(out, err, in);
  int status = Run(tool, argc, argv);
  // Output that did not arrive (a full disk, a closed pipe) is a failure,
  // --help and --version included.
  out.flush();
  if (!out) {
    err << "zqpctl: the output could not be written\n";
    if (status == kExitOk) status = kExitFailed;
  }
  return status;
}

}  // namespace zqpctl
