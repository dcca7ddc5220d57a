// Output of zqpctl: one JSON document with --json, text for people otherwise.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace zqpctl {

using Json = nlohmann::ordered_json;

// Writes `document` and a newline: indented, or on one line for the
// one-object-per-line streams of --watch and firmware jobs.
void WriteJson(std::ostream& out, const Json& document, bool oneLine = false);

// "0x0000001f": `digits` hexadecimal digits after 0x.
std::string Hex(std::uint64_t value, int digits);
// "00 ff 1a": bytes as hexadecimal pairs separated by spaces.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace zqpctl
