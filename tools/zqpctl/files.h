// Files the tool reads and writes itself (EDID, repeater-mode records, state
// files); firmware image files are the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqpctl {

// The whole file, refused (ToolError) when it cannot be read or holds more
// than `limit` bytes.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit);
// Writes the file anew; a ToolError when that fails.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Hexadecimal text as bytes: pairs of digits, with white space, commas and
// "0x" prefixes allowed between bytes. A ToolError names what is wrong.
std::vector<std::uint8_t> ParseHexText(const std::string& text, const std::string& what);
// Bytes as hexadecimal text, 16 to a line, as EDID tools write it.
std::string FormatHexText(const std::vector<std::uint8_t>& bytes);

}  // namespace zqpctl
