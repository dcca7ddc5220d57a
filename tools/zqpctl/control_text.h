// How controls show: a reading as JSON and as a text line
// (`name id (type) : min= max= default= value=`), and the table of controls
// that the help of get and set ends with.
#pragma once

#include <string>

#include "control_table.h"

namespace zqpctl {

// A value's text: `unknown` for null, 1/0 for a yes-or-no, the items of a
// list or object separated by commas.
std::string TextOf(const Json& value);
// "      brightness 0x0301 (int)      : ", the start of a control's line.
std::string Head(const Control& c);

// A control read: its JSON object and its text.
struct Shown {
  Json json;
  std::string text;
};
// Reads one control from the device. In a listing, a failure that the
// device's present state explains (E_UNEXPECTED) shows the control as
// inactive, and any other failure shows in its place; otherwise a failure is
// thrown (ExportError).
Shown ShowControl(const Control& c, void* h, int family, bool listing);

// Every control with the families that have it, what set takes and its help.
std::string ControlHelp();

}  // namespace zqpctl
