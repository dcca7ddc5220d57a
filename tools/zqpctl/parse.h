// Values on zqpctl's command line: integers (decimal, or hexadecimal after
// 0x) and yes-or-no values, refused with a ToolError (kExitUsage) that names
// what is wrong. No leading sign but '-', no white space.
#pragma once

#include <string>

namespace CLI {
class Validator;
}

namespace zqpctl {

long long ParseInteger(const std::string& text, long long minimum, long long maximum);
int ParseInt(const std::string& text);
// 1/0, on/off, true/false, yes/no.
bool ParseBool(const std::string& text);
// For CLI11 options that take integers: the same rule, before CLI11's own
// conversion (which takes " 5" and "+5").
const CLI::Validator& StrictInteger();

}  // namespace zqpctl
