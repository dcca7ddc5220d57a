#include "tool/silent_pipe.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace zqpctl::test {

namespace {
int made = 0;
}  // namespace

// A pipe instance waiting for its client: a client's open succeeds at once,
// and its reads wait for data that never comes.
SilentPipe::SilentPipe(const std::string&)
    : path_("\\\\.\\pipe\\zqp-silent-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++made)) {
  HANDLE pipe = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                 4096, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    throw std::runtime_error("CreateNamedPipe " + path_ + " failed");
  server_ = pipe;
}

SilentPipe::~SilentPipe() {
  CloseHandle(static_cast<HANDLE>(server_));
}

const char* NullDevice() {
  return "NUL";
}

}  // namespace zqpctl::test
