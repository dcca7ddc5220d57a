// The verbs get and set on the command line: their subcommands, and the table
// of controls their help ends with.
#include <CLI/CLI.hpp>

#include "control_text.h"
#include "control_verbs.h"

namespace zqpctl {

void AddControlCommands(CLI::App& app, Tool& tool) {
  CLI::App* get = app.add_subcommand(
      "get", "Read controls: every control of the device's family, or the ones named");
  // Shared ownership is needed because the callback runs after this function has returned, and
  // CLI11 fills the vector through the reference given here. A local vector would be gone by then.
  auto names = std::make_shared<std::vector<std::string>>();
  get->add_option("control", *names, "Control names (or ids)");
  get->footer(ControlHelp());
  // Parsing only stores what to do; the command itself runs when tool.action is called. The action
  // holds its own share of the names but only a reference to the tool, which must therefore
  // outlive it.
  get->callback([&tool, names] { tool.action = [&tool, names] { return RunGet(tool, *names); }; });

  CLI::App* set = app.add_subcommand(
      "set",
      "Set controls, each checked against the device's range first, then show what the device "
      "holds: zqpctl set CONTROL VALUE... [CONTROL VALUE...] or CONTROL=VALUE[,VALUE]...");
  auto words = std::make_shared<std::vector<std::string>>();
  // An empty set is already turned away while the command line is parsed. All words arrive as one
  // flat list, and ParseAssignments splits it into controls and values.
  set->add_option("assignments", *words, "Controls and their values")->required();
  set->footer(ControlHelp());
  set->callback([&tool, words] { tool.action = [&tool, words] { return RunSet(tool, *words); }; });
}

}  // namespace zqpctl
