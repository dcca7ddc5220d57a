// Helpers of the fuzz targets: checks that end the run as a crash, so the
// engine keeps the input, and a private scratch folder per process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zqp::fuzz {

// Ends the run as a crash when `ok` is false.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "zqp fuzz check failed: %s\n", what);
  std::abort();
}

// A folder of this process for the files a target writes; removed at exit.
const std::filesystem::path& ScratchDir();

// The names in `dir`, sorted.
std::string Listing(const std::filesystem::path& dir);

}  // namespace zqp::fuzz
