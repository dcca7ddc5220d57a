// zqpctl get: every control of the device's family, or the ones named. A
// listing shows each control as `name id (type) : min= max= default= value=`,
// a control the device's present state makes unavailable as inactive, and a
// failure in its place, and still succeeds; a named control that fails ends
// the command. A control the family lacks is refused by name.
#include <ostream>

#include "control_text.h"
#include "control_verbs.h"
#include "devices.h"
#include "errors.h"
#include "report.h"

namespace zqpctl {

int RunGet(Tool& tool, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    ControlNamed(name);  // unknown names are refused before the device opens
  const std::unique_ptr<OpenDevice> device = tool.Open();
  const int family = device->family();
  std::vector<const Control*> chosen;
  for (const std::string& name : names)
    chosen.push_back(&ControlFor(name, family));
  const bool listing = chosen.empty();
  if (listing) {
    for (const Control& c : Controls()) {
      if (Has(c, family)) chosen.push_back(&c);
    }
  }
  Json list = Json::array();
  for (const Control* c : chosen) {
    const Shown s = ShowControl(*c, device->handle(), family, listing);
    if (tool.options.json) {
      list.push_back(s.json);
    } else {
      tool.out << Head(*c) << s.text << '\n';
    }
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)}, {"controls", list}});
  } else if (chosen.empty()) {
    tool.out << "The " << FamilyName(family) << " family has no controls.\n";
  }
  return kExitOk;
}

void ListControls(void* h, int family, Json& list, std::string& text) {
  for (const Control& c : Controls()) {
    if (!Has(c, family)) continue;
    const Shown s = ShowControl(c, h, family, true);
    list.push_back(s.json);
    text += Head(c) + s.text + "\n";
  }
}

}  // namespace zqpctl
