// The names a backup tries for its staged file beside the target, the same on
// every platform: "~zqp", 48 random bits as 12 hex digits, ".tmp". A new name
// for every attempt, so that no leftover of a killed job and no other job
// running at the same time can hold it (the file is created exclusively).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace zqp::files {

class TemporaryNames {
 public:
  // Names tried before giving up: with 48 random bits each, a collision
  // means something else is wrong.
  static constexpr int kAttempts = 16;
  // The length of a name without its folder.
  static constexpr std::size_t kLeafLength = 20;

  TemporaryNames() {
    std::random_device entropy;
    generator_.seed((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
  }

  // The next name in `folder` (which ends with its separator, or is empty).
  std::string Next(const std::string& folder) {
    char leaf[kLeafLength + 1];
    std::snprintf(leaf, sizeof(leaf), "~zqp%012llx.tmp",
                  static_cast<unsigned long long>(generator_() & 0xFFFFFFFFFFFFull));
    return folder + leaf;
  }

 private:
  std::mt19937_64 generator_;
};

}  // namespace zqp::files
