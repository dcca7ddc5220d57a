/*
 * Makes a FIFO whose name carries a process-wide count, so several can share a folder, and unlinks
 * it when the object goes.
 */
#include "tool/silent_pipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace zqpctl::test {

namespace {
int made = 0;
}  // namespace

SilentPipe::SilentPipe(const std::string& folder)
    : path_(folder + "/silent-" + std::to_string(++made) + ".fifo") {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_ + " failed");
}

SilentPipe::~SilentPipe() {
  unlink(path_.c_str());
}

const char* NullDevice() {
  return "/dev/null";
}

}  // namespace zqpctl::test
