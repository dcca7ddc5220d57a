// zqpctl list: the devices the tool reaches, with name, path and family.
#include <CLI/CLI.hpp>
#include <ostream>

#include "errors.h"
#include "tool.h"

namespace zqpctl {
namespace {

// A failed enumeration does not fail the command: the error stream gets the message, whatever the
// catalog still returned is listed, and the exit code stays kExitOk.
int RunList(Tool& tool, bool all) {
  DeviceCatalog& catalog = tool.Catalog();
  const std::vector<DeviceInfo> devices = catalog.List();
  const long enumeration = catalog.SystemEnumerationResult();
  if (Failed(enumeration)) {
    tool.err << "zqpctl: the system's capture devices cannot be listed: " << HresultHex(enumeration)
             << ' ' << DescribeHresult(enumeration).name << '\n';
  }

  if (tool.options.json) {
    Json list = Json::array();
    for (const DeviceInfo& d : devices) {
      // Family 0 stands for a device that no family of the library answers; it appears only with
      // --all.
      if (!all && d.family == 0) continue;
      Json j;
      j["id"] = d.id;
      j["name"] = d.name;
      j["path"] = d.path;
      j["family"] = FamilyName(d.family);
      j["device_type"] = d.family;
      j["simulated"] = d.simulated;
      if (!d.note.empty()) j["note"] = d.note;
      list.push_back(j);
    }
    Json document;
    document["devices"] = list;
    // The failure goes into the document too, so that a reader of the JSON alone can tell a failed
    // enumeration from an empty list.
    if (Failed(enumeration)) {
      document["system_error"] = {{"hresult", HresultHex(enumeration)},
                                  {"name", DescribeHresult(enumeration).name}};
    }
    WriteJson(tool.out, document);
    return kExitOk;
  }

  for (const DeviceInfo& d : devices) {
    if (!all && d.family == 0) continue;
    tool.out << d.name << " (" << d.id << ", " << FamilyName(d.family);
    if (!d.note.empty()) tool.out << ": " << d.note;
    tool.out << "):\n\t" << d.path << "\n\n";
  }
  return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, Tool& tool) {
  CLI::App* list = app.add_subcommand(
      "list", "List the devices: the system's capture devices, then the simulated ones");
  // Shared, because CLI11 writes the flag and the action reads it after this function has
  // returned.
  auto all = std::make_shared<bool>(false);
  list->add_flag("-a,--all", *all, "Also list capture devices no family of the library answers");
  // The callback only stores the action, so no device is looked for while the command line is
  // still being parsed.
  list->callback([&tool, all] { tool.action = [&tool, all] { return RunList(tool, *all); }; });
}

}  // namespace zqpctl
