#include "control_text.h"

#include <cstdint>
#include <cstdio>

#include "errors.h"

namespace zqpctl {
namespace {

// The answer of a control that the device's present state makes unavailable.
constexpr long kUnexpected = static_cast<long>(static_cast<std::int32_t>(0x8000FFFFu));

Json Choices(const ValueList& names) {
  Json list = Json::array();
  for (const NamedValue& v : names)
    list.push_back({{"value", v.value}, {"name", v.token}, {"text", v.text}});
  return list;
}

// The text of a reading: key=value pairs; a value with a name shows it in
// brackets, names of inputs beside them.
std::string ReadingText(const Json& fields) {
  std::string text;
  for (const auto& item : fields.items()) {
    const std::string& key = item.key();
    if (key == "auto" || key == "value_name" || key == "input_names") continue;
    std::string value = TextOf(item.value());
    if (key == "inputs" && fields.contains("input_names")) {
      value.clear();
      for (std::size_t i = 0; i < item.value().size(); ++i) {
        value +=
            (i == 0 ? "" : ",") + TextOf(item.value()[i]) + ":" + TextOf(fields["input_names"][i]);
      }
    }
    text += (text.empty() ? "" : " ") + key + "=" + value;
    if (key == "value" && fields.contains("value_name")) {
      text += " (" + fields["value_name"].get<std::string>() + ")";
    }
  }
  if (fields.contains("auto") && fields["auto"].get<bool>()) text += " (auto)";
  return text;
}

}  // namespace

std::string TextOf(const Json& value) {
  if (value.is_null()) return "unknown";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_structured()) {
    std::string text;
    for (const auto& item : value.items()) {
      text += (text.empty() ? "" : ",") + TextOf(item.value());
    }
    return text;
  }
  return value.dump();
}

std::string Head(const Control& c) {
  char head[96];
  std::snprintf(head, sizeof(head), "%16s 0x%04x %-11s: ", c.name, c.id,
                ("(" + c.type + ")").c_str());
  return head;
}

Shown ShowControl(const Control& c, void* h, int family, bool listing) {
  Shown s;
  Json& j = s.json;
  j["name"] = c.name;
  j["id"] = c.id;
  j["type"] = c.type;
  j["access"] = Access(c, family);
  if (!c.read) {
    s.text = std::string("write-only: set ") + c.name + " " + c.syntax;
    return s;
  }
  try {
    Reading r;
    c.read(h, family, r);
    for (const auto& item : r.fields.items())
      j[item.key()] = item.value();
    s.text = ReadingText(r.fields);
    if (c.choices) j["choices"] = Choices(c.choices(family));
    if (!Writable(c, family)) s.text += " (read-only)";
  } catch (const ExportError& e) {
    if (!listing) throw;
    if (e.hr() == kUnexpected) {
      const std::string reason = c.inactiveWhen != nullptr
                                     ? c.inactiveWhen
                                     : "not available in the device's present state";
      j["inactive"] = true;
      j["reason"] = reason;
      j["answer"] = e.ToJson();
      s.text = "inactive: " + reason + " (" + e.exportName() + " answered E_UNEXPECTED)";
    } else {
      j["error"] = e.ToJson();
      s.text = std::string("error: ") + e.what();
    }
  }
  return s;
}

std::string ControlHelp() {
  std::string text = "Controls (families: C CVBS, H HD, Z Zal; r read-only there):\n";
  for (const Control& c : Controls()) {
    const auto mark = [&](unsigned family, char letter) {
      if ((c.families & family) == 0) return '-';
      return (c.readOnlyOn & family) != 0 ? 'r' : letter;
    };
    char line[200];
    std::snprintf(line, sizeof(line), "  %-15s %c%c%c %-24s %s\n", c.name, mark(kCvbs, 'C'),
                  mark(kHd, 'H'), mark(kZal, 'Z'), c.syntax ? c.syntax : "(read-only)", c.help);
    text += line;
  }
  text +=
      "Several at once: zqpctl set brightness=50 contrast=40, or zqpctl set brightness 50 "
      "contrast 40;\napplied in the order given.";
  return text;
}

}  // namespace zqpctl
