// The verbs get and set, which controls.cpp puts on the command line; each
// returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "tool.h"

namespace zqpctl {

// Every control of the device's family, or the ones named (names or ids).
int RunGet(Tool& tool, const std::vector<std::string>& names);
// Controls and their values, as ParseAssignments takes them.
int RunSet(Tool& tool, const std::vector<std::string>& words);

}  // namespace zqpctl
