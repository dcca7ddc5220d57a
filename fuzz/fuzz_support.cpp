/*
 * Keeps one temp folder per process, named by pid and made on first use, and lists a folder's
 * names as text.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace zqp::fuzz {
namespace {

struct Scratch {
  Scratch() {
    path = std::filesystem::temp_directory_path() /
           ("zqp-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::error_code ec;
    // An aborted run skips the destructor, so a reused pid could otherwise find old files here.
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchDir() {
  static Scratch scratch;
  return scratch.path;
}

std::string Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty listing, the same as an empty folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names)
    out += n + "\n";
  return out;
}

}  // namespace zqp::fuzz
