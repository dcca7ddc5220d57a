/*
 * Supplies the process and file-lock helpers of the state tests on Windows. Child processes,
 * killing within one and changing a file's owner are not offered here: those functions do nothing
 * and return false, which tells a caller that the step did not happen.
 */
#include <windows.h>

#include <cstdlib>

#include "state/process.h"

namespace zqp::test {

const char* const kUnreadableText = "in use by another process";

bool ChildProcesses() {
  return false;
}

bool KilledInChild(const std::function<void()>&) {
  return false;
}

void KillThisProcess() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}

struct Unreadable::Held {
  HANDLE file;
};

Unreadable::Unreadable(const std::filesystem::path& path) {
  // Share mode 0 makes other opens of the file fail until the destructor closes this handle.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  held_.reset(new Held{file});
  active_ = true;
}

Unreadable::~Unreadable() {
  if (held_ == nullptr) return;
  CloseHandle(held_->file);
}

bool TakeAwayPermissions(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

bool GiveToAnotherUser(const std::filesystem::path&) {
  return false;
}

}  // namespace zqp::test
