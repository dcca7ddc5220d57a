/*
 * Turns command-line text into integers and yes-or-no values. IntegerRefusal checks and converts
 * in one step and returns a refusal as text. ParseInteger throws that text as a ToolError, while
 * StrictInteger hands it to CLI11, for which an empty text means accepted.
 */
#include "parse.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <climits>

#include "errors.h"

namespace zqpctl {
namespace {

// The error text of an integer that does not follow the rule, or empty.
std::string IntegerRefusal(const std::string& text, long long& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // A bare "0x" does not count as hexadecimal; it then fails as decimal at the 'x'.
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const std::string body = hex ? digits.substr(2) : digits;
  // The length limit only bounds the body; whether the value fits is left to std::stoll, which
  // throws when it does not.
  bool ok = !body.empty() && body.size() <= 20;
  for (char c : body) {
    const auto u = static_cast<unsigned char>(c);
    if (hex ? std::isxdigit(u) == 0 : std::isdigit(u) == 0) ok = false;
  }
  if (!ok) return "not an integer: \"" + text + "\"";
  try {
    std::size_t used = 0;
    // The whole text goes in, sign and prefix included, since base 16 accepts both: "-0x10" gives
    // -16.
    value = std::stoll(text, &used, hex ? 16 : 10);
    if (used != text.size()) return "not an integer: \"" + text + "\"";
  } catch (const std::exception&) {
    return "not an integer in range: " + text;
  }
  return std::string();
}

}  // namespace

long long ParseInteger(const std::string& text, long long minimum, long long maximum) {
  long long value = 0;
  const std::string refusal = IntegerRefusal(text, value);
  if (!refusal.empty()) throw ToolError(kExitUsage, refusal);
  // Both bounds are themselves allowed.
  if (value < minimum || value > maximum) {
    throw ToolError(kExitUsage, text + " lies outside " + std::to_string(minimum) + " to " +
                                    std::to_string(maximum));
  }
  return value;
}

int ParseInt(const std::string& text) {
  return static_cast<int>(ParseInteger(text, INT_MIN, INT_MAX));
}

// The comparison is case-sensitive, so "ON" is refused.
bool ParseBool(const std::string& text) {
  for (const char* yes : {"1", "on", "true", "yes"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"0", "off", "false", "no"}) {
    if (text == no) return false;
  }
  throw ToolError(kExitUsage, "not a yes or no (1/0, on/off, true/false): " + text);
}

const CLI::Validator& StrictInteger() {
  static const CLI::Validator validator(
      [](std::string& text) {
        long long value = 0;
        return IntegerRefusal(text, value);
      },
      "INT");
  return validator;
}

}  // namespace zqpctl
