// What `set` takes from its command line: controls with their values
// (NAME=VALUE,VALUE or NAME VALUE...), values as integers, yes-or-no or
// names, and the refusals of a value the device does not take. A refusal is
// a ToolError (kExitUsage) that says nothing was sent.
#pragma once

#include <string>
#include <vector>

#include "control_table.h"

namespace zqpctl {

// One control of a set: its name and values as given, and once the family is
// known, the values parsed.
struct Assignment {
  const Control* control = nullptr;
  Args args;
  Values values;
};

// `brightness=50 contrast=40`, `clip=0,0,1280,720`, or `brightness 50
// contrast 40` (each control followed by its values), in any mix. Refuses an
// unknown control, a read-only one, a count of values the control does not
// take, and an empty list.
std::vector<Assignment> ParseAssignments(const Args& words);

Values ParseInts(const Args& args);
// on|off and the other yes-or-no words, as 1 and 0.
Values ParseBools(const Args& args);
// A value given as a number or as a token of the list.
long long ParseNamed(const std::string& text, const ValueList& names);

// "<control> <value> lies outside the device's range <minimum> to <maximum>"
void RefuseOutside(const char* control, long long value, long long minimum, long long maximum);
// "<control> <value> is not one the device takes (<list>)"
void RefuseUnlisted(const char* control, long long value, const ValueList& list);

}  // namespace zqpctl
