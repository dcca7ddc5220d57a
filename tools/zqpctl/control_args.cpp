/*
 * Turns the words after `set` into a list of controls with their raw text values, and refuses a
 * bad request by throwing ToolError before the list is returned. Splitting and counting come first
 * and need only the control table. Turning text into numbers and checking them against the
 * device's limits are separate steps, left to the caller, and they share no state.
 */
#include "control_args.h"

#include "errors.h"
#include "parse.h"

namespace zqpctl {
namespace {

// The values after NAME=, separated by commas (empty ones kept).
Args CommaSeparated(const std::string& text) {
  Args args;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    // At the last value `comma` is npos, so the count is huge and substr stops at the end of the
    // text. "1,,3" gives "1", "" and "3"; an empty text gives one empty value.
    args.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) return args;
    begin = comma + 1;
  }
}

}  // namespace

std::vector<Assignment> ParseAssignments(const Args& words) {
  std::vector<Assignment> list;
  for (std::size_t i = 0; i < words.size();) {
    Assignment a;
    const std::string& word = words[i++];
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
      a.control = &ControlNamed(word.substr(0, equals));
      a.args = CommaSeparated(word.substr(equals + 1));
    } else {
      a.control = &ControlNamed(word);
      // As many words as the control takes, up to the next control=value.
      for (int k = 0;
           k < a.control->arity && i < words.size() && words[i].find('=') == std::string::npos;
           ++k) {
        a.args.push_back(words[i++]);
      }
      // A name for all of the values is one word.
      if (a.control->oneWord != nullptr && a.args.size() == 2 &&
          FindToken(*a.control->oneWord, a.args[0]) != nullptr) {
        // With an arity of 2, the loop above may have taken the next control's name as a second
        // value. Stepping back lets the outer loop read that word again as a control.
        --i;
        a.args.pop_back();
      }
    }
    const Control& c = *a.control;
    if (!c.write) throw ToolError(kExitUsage, std::string(c.name) + " is read-only");
    // A single value passes the count for a control with a `oneWord` list, even if its arity is 2.
    const bool oneWord = c.oneWord != nullptr && a.args.size() == 1;
    if (static_cast<int>(a.args.size()) != c.arity && !oneWord) {
      throw ToolError(kExitUsage, std::string(c.name) + " takes " + std::to_string(c.arity) +
                                      " value" + (c.arity == 1 ? "" : "s") + ": " + c.syntax);
    }
    list.push_back(std::move(a));
  }
  if (list.empty()) throw ToolError(kExitUsage, "set needs a control and its values");
  return list;
}

Values ParseInts(const Args& args) {
  Values v;
  for (const std::string& text : args)
    v.push_back(ParseInt(text));
  return v;
}

Values ParseBools(const Args& args) {
  Values v;
  for (const std::string& text : args)
    v.push_back(ParseBool(text) ? 1 : 0);
  return v;
}

// Names are tried first, so only text that matches none is parsed as a number.
long long ParseNamed(const std::string& text, const ValueList& names) {
  if (const NamedValue* named = FindToken(names, text)) return named->value;
  return ParseInt(text);
}

// Both limits are themselves accepted.
void RefuseOutside(const char* control, long long value, long long minimum, long long maximum) {
  if (value >= minimum && value <= maximum) return;
  throw ToolError(kExitUsage, std::string(control) + " " + std::to_string(value) +
                                  " lies outside the device's range " + std::to_string(minimum) +
                                  " to " + std::to_string(maximum) + "; nothing was sent");
}

void RefuseUnlisted(const char* control, long long value, const ValueList& list) {
  if (Find(list, static_cast<int>(value)) != nullptr) return;
  throw ToolError(kExitUsage, std::string(control) + " " + std::to_string(value) +
                                  " is not one the device takes (" + ListText(list) +
                                  "); nothing was sent");
}

}  // namespace zqpctl
