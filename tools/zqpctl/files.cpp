#include "files.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "errors.h"

namespace zqpctl {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ToolError(kExitFailed, "cannot open " + path + " for reading");
  std::vector<std::uint8_t> bytes;
  char buffer[4096];
  while (file) {
    file.read(buffer, sizeof(buffer));
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      throw ToolError(kExitUsage,
                      path + " is too long (more than " + std::to_string(limit) + " bytes)");
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (file.bad()) throw ToolError(kExitFailed, "cannot read " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw ToolError(kExitFailed, "cannot open " + path + " for writing");
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw ToolError(kExitFailed, "cannot write " + path);
}

std::vector<std::uint8_t> ParseHexText(const std::string& text, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == ',') {
      ++i;
      continue;
    }
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      i += 2;
    }
    if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0) {
      throw ToolError(kExitUsage,
                      what + " is not hexadecimal text (at offset " + std::to_string(i) + ")");
    }
    bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
  }
  return bytes;
}

std::string FormatHexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return text;
}

}  // namespace zqpctl
