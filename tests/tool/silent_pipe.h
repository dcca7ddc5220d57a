// Names that are no regular file, for the tool's refusals of them: a pipe
// that no one ever writes to (a reader of it waits forever) and the null
// device. One implementation per platform (host/, windows/).
#pragma once

#include <string>

namespace zqpctl::test {

// A FIFO in `folder` on POSIX, a named pipe's server end on Windows (one
// client may open it); each object's of its own name, gone with the object.
class SilentPipe {
 public:
  explicit SilentPipe(const std::string& folder);
  ~SilentPipe();
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* server_ = nullptr;  // Windows: the pipe's handle
};

// "/dev/null", "NUL".
const char* NullDevice();

}  // namespace zqpctl::test
