// zqpctl sim show|reset: the stored state of the simulated devices
// (sim/state/): where it is, what each device keeps, and back to the
// defaults.
#include <CLI/CLI.hpp>
#include <ostream>

#include "errors.h"
#include "sim/state/store.h"
#include "tool.h"

namespace zqpctl {
namespace {

namespace state = zqp::sim::state;

// The devices NAME means: one, or every one when it is empty.
std::vector<const SimEntry*> Chosen(const std::string& name) {
  // The entries live in the registry's static list, so the pointers stay valid for the whole run.
  // An empty name takes every entry in registry order; any other goes through SimNamed, which
  // throws for a name it does not know, so the result is never empty on that path.
  std::vector<const SimEntry*> chosen;
  if (name.empty()) {
    for (const SimEntry& entry : SimRegistry())
      chosen.push_back(&entry);
    return chosen;
  }
  chosen.push_back(&SimNamed(name));
  return chosen;
}

// An empty folder means that no usable place was found. Throwing here stops both commands before
// they read or remove anything.
state::StateStore Store() {
  state::StateStore store = state::StateStore::FromEnvironment();
  if (store.Folder().empty()) throw ToolError(kExitFailed, store.FolderError());
  return store;
}

// Builds the JSON list and the text side by side in one pass and prints just one of them at the
// end. The names are resolved before the store, so an unknown device is reported first. An
// unreadable or damaged state is part of the answer, not a failure: the exit status is still
// kExitOk.
int RunShow(Tool& tool, const std::string& name) {
  const std::vector<const SimEntry*> chosen = Chosen(name);
  const state::StateStore store = Store();
  Json list = Json::array();
  std::string text = "State folder: " + store.Folder().u8string() + "\n";
  for (const SimEntry* entry : chosen) {
    // Declared inside the loop so that nothing read for one device shows up under the next.
    state::Stored stored;
    // Looking moves nothing aside.
    const state::Outcome outcome = store.Read(entry->name, stored, false);
    Json j{{"device", entry->name}, {"file", store.StatePath(entry->name).u8string()}};
    char head[32];
    // Pads the name to nine characters to line up the column: "sim:hd" gets three extra spaces
    // before the fixed one. snprintf bounds the write to the buffer.
    std::snprintf(head, sizeof(head), "  %-9s ", entry->name);
    text += head;
    // The order of the cases matters. A failed read comes first, because the stored fields mean
    // something only after a successful one. Warnings with nothing present mean damage and must be
    // tested before plain absence, which would otherwise report defaults. Warnings beside a
    // present state fall through to the last branch, which lists them.
    if (!outcome.ok) {
      j["state"] = "unreadable";
      j["reason"] = outcome.error;
      text += "unreadable: " + outcome.error + "\n";
    } else if (!outcome.warnings.empty() && !stored.present) {
      j["state"] = "damaged";
      j["reason"] = outcome.warnings.front();
      text += "damaged: " + outcome.warnings.front() + "\n";
    } else if (!stored.present) {
      j["state"] = "defaults";
      text += "defaults\n";
    } else {
      Json settings = Json::array();
      std::string names;
      for (const auto& item : stored.entries) {
        // The flash content is kept among the entries but is not a setting; it is reported by
        // hasFlash instead. A state holding nothing else therefore reads "no settings; the flash
        // content".
        if (item.first == state::kFlashEntry) continue;
        settings.push_back(item.first);
        names += (names.empty() ? "" : ", ") + item.first;
      }
      j["state"] = "stored";
      j["settings"] = settings;
      j["flash"] = stored.hasFlash;
      if (!outcome.warnings.empty()) j["warnings"] = outcome.warnings;
      text += "stored: " + (names.empty() ? std::string("no settings") : names) +
              (stored.hasFlash ? "; the flash content" : "") + "\n";
      for (const std::string& w : outcome.warnings)
        text += "            " + w + "\n";
    }
    list.push_back(j);
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"folder", store.Folder().u8string()}, {"devices", list}});
  } else {
    tool.out << text;
  }
  return kExitOk;
}

// Resets the chosen devices one after another. A failure does not stop the loop, so the remaining
// devices are still reset, and a later success does not clear the failed status.
int RunReset(Tool& tool, const std::string& name) {
  const std::vector<const SimEntry*> chosen = Chosen(name);
  const state::StateStore store = Store();
  Json list = Json::array();
  int status = kExitOk;
  for (const SimEntry* entry : chosen) {
    bool removed = false;
    const state::Outcome outcome = store.Reset(entry->name, removed);
    Json j{{"device", entry->name}, {"removed", removed}};
    if (!outcome.ok) {
      j["error"] = Json{{"message", outcome.error}};
      // Goes to the error stream in JSON mode too, so that the output stream carries nothing but
      // the JSON document.
      tool.err << "zqpctl: " << entry->name << ": " << outcome.error << '\n';
      status = kExitFailed;
    } else if (!tool.options.json) {
      tool.out << entry->name << ": "
               << (removed ? "back to its defaults (its stored state is removed)"
                           : "already at its defaults")
               << '\n';
    }
    list.push_back(j);
  }
  if (tool.options.json) {
    Json j{{"folder", store.Folder().u8string()}, {"devices", list}};
    // The summary error is added only when some device failed; the individual reasons stand in the
    // device entries.
    if (status != kExitOk) {
      j["error"] = {{"message", "a stored state could not be removed"}, {"exit_status", status}};
    }
    WriteJson(tool.out, j);
  }
  return status;
}

}  // namespace

// Parsing runs nothing by itself: each callback only stores an action in the tool, to be called
// later. The lambdas hold the tool by reference, so it must outlive both the parse and the action.
void AddSimCommand(CLI::App& app, Tool& tool) {
  CLI::App* sim = app.add_subcommand(
      "sim",
      "The simulated devices' stored state: each keeps what commands changed on it (controls, "
      "EDID, flash) for the next run, until a reset");
  sim->require_subcommand(1);

  CLI::App* show = sim->add_subcommand("show", "Show where the state is and what each keeps");
  // The option writes into this string during parsing, long after this function has returned. The
  // shared pointer copied into the callback, and from there into the action, keeps it alive. Left
  // empty when no name is given, it makes Chosen take every device.
  auto showName = std::make_shared<std::string>();
  show->add_option("name", *showName, "A simulated device (sim:hd, ...); without it, all");
  show->callback(
      [&tool, showName] { tool.action = [&tool, showName] { return RunShow(tool, *showName); }; });

  CLI::App* reset =
      sim->add_subcommand("reset", "Put a simulated device (or all) back to its defaults");
  auto resetName = std::make_shared<std::string>();
  reset->add_option("name", *resetName, "A simulated device (sim:hd, ...); without it, all");
  reset->callback([&tool, resetName] {
    tool.action = [&tool, resetName] { return RunReset(tool, *resetName); };
  });
}

}  // namespace zqpctl
