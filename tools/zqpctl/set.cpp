// zqpctl set: one control or several, applied in the order given. Each value
// is checked against what the device tells of its range or list before it is
// sent, and what the device holds afterwards is read back and compared with
// what was asked. A refusal or a failure ends the command: the controls after
// it are not sent, the ones before it stay set and are reported.
#include <ostream>

#include "control_args.h"
#include "control_text.h"
#include "control_verbs.h"
#include "devices.h"
#include "errors.h"

namespace zqpctl {
namespace {

// Whether what the device holds matches what was asked: every expected field.
bool Matches(const Json& now, const Json& expected) {
  for (const auto& item : expected.items()) {
    if (!now.contains(item.key()) || now[item.key()] != item.value()) return false;
  }
  return true;
}

}  // namespace

int RunSet(Tool& tool, const std::vector<std::string>& words) {
  std::vector<Assignment> assignments = ParseAssignments(words);
  const std::unique_ptr<OpenDevice> device = tool.Open();
  const int family = device->family();
  void* h = device->handle();
  // Everything the command line can tell is refused before anything is sent.
  for (Assignment& a : assignments) {
    ControlFor(a.control->name, family);
    if (!Writable(*a.control, family)) {
      throw ToolError(kExitUsage, std::string(a.control->name) + " is read-only on the " +
                                      FamilyName(family) + " family");
    }
    a.values = a.control->parse(a.args, family);
  }

  Json results = Json::array();
  int status = kExitOk;
  Json failure;
  for (const Assignment& a : assignments) {
    const Control& c = *a.control;
    Json entry{{"name", c.name}, {"values", a.args}};
    try {
      if (c.check) c.check(h, family, a.values);
      c.write(h, family, a.values, a.args);
    } catch (const ExportError& e) {
      entry["error"] = e.ToJson();
      failure = e.ToJson();
      failure["exit_status"] = kExitFailed;
      tool.err << "zqpctl: " << c.name << ": " << e.what() << '\n';
      status = kExitFailed;
    } catch (const ToolError& e) {
      entry["error"] = Json{{"message", e.what()}};
      failure = Json{{"message", e.what()}, {"exit_status", e.exitStatus()}};
      tool.err << "zqpctl: " << e.what() << '\n';
      status = e.exitStatus();
    }
    if (entry.contains("error")) {
      results.push_back(entry);
      break;  // what follows is not sent: it may depend on this one
    }
    // What the device holds now: drivers may take a value their own way.
    if (c.read) {
      Shown now;
      try {
        now = ShowControl(c, h, family, false);
      } catch (const ExportError& e) {
        now.json = Json{{"error", e.ToJson()}};
        now.text = std::string("error: ") + e.what();
      }
      entry["now"] = now.json;
      bool kept = true;
      if (c.expect) {
        kept = Matches(now.json, c.expect(a.values));
        entry["kept"] = kept;
      }
      if (!tool.options.json) tool.out << Head(c) << now.text << '\n';
      if (!kept) {
        const std::string warning = std::string(c.name) + ": the device holds " +
                                    TextOf(now.json.value("value", Json())) + ", not the " +
                                    TextOf(Json(a.args)) + " that was set";
        entry["warning"] = warning;
        tool.err << "zqpctl: warning: " << warning << '\n';
        if (status == kExitOk) status = kExitFailed;
      }
    } else if (!tool.options.json) {
      tool.out << Head(c) << "sent (write-only)\n";
    }
    results.push_back(entry);
  }
  if (tool.options.json) {
    Json j{{"device", Tool::DeviceJson(*device)}, {"controls", results}};
    if (!failure.is_null()) j["error"] = failure;
    tool.KeepChanges(*device, j);
    WriteJson(tool.out, j);
  }
  return status;
}

}  // namespace zqpctl
