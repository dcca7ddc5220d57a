// What the store's tests make and read in a state folder: contents, whole
// files, and the folder's names as the tests compare them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "sim/state/state_file.h"

namespace zqp::sim::state {

// `size` bytes of a pattern that differs by `seed`.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copy of damage kept aside (sim-hd.state.damaged, ...).
inline bool IsAside(const std::string& name) {
  return name.find(".damaged") != std::string::npos;
}

// The name with its random token as <token> (sim-hd.<token>.flash).
inline std::string WithoutToken(const std::string& name) {
  static const std::regex token("\\.[0-9a-f]{12}\\.");
  return std::regex_replace(name, token, ".<token>.");
}

// The names in `folder`.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace zqp::sim::state
