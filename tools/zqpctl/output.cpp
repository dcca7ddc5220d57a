/*
 * Formats JSON documents and hexadecimal text, and keeps no state between calls.
 */
#include "output.h"

#include <cstdio>
#include <ostream>

namespace zqpctl {

void WriteJson(std::ostream& out, const Json& document, bool oneLine) {
  // Texts from devices are not trusted to be UTF-8.
  out << document.dump(oneLine ? -1 : 2, ' ', false, Json::error_handler_t::replace) << '\n';
  // Flushed after each document, so that a reader of a stream gets each line at once.
  out.flush();
}

std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  // `digits` is a minimum: 0x1234 with 2 digits still prints as "0x1234".
  std::snprintf(text, sizeof(text), "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    if (i != 0) text += ' ';
    text += pair;
  }
  return text;
}

}  // namespace zqpctl
