#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "state/process.h"
#include "support/permissions.h"

namespace zqp::test {

const char* const kUnreadableText = "permission denied";

bool ChildProcesses() {
  return true;
}

bool KilledInChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    body();
    _exit(0);
  }
  // The child stops where it is to be killed.
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WIFSTOPPED(status)) break;
    kill(child, SIGKILL);
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void KillThisProcess() {
  raise(SIGSTOP);
  // Continued by someone else than KilledInChild: ended all the same.
  raise(SIGKILL);
  _exit(137);
}

struct Unreadable::Held {
  std::filesystem::path path;
  mode_t mode = 0;
  PermissionBitsApply bits;
};

Unreadable::Unreadable(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  held_.reset(new Held{path, st.st_mode & 07777, {}});
  active_ = held_->bits.Active() && chmod(path.c_str(), 0) == 0;
}

Unreadable::~Unreadable() {
  if (held_ == nullptr) return;
  chmod(held_->path.c_str(), held_->mode);
}

bool TakeAwayPermissions(const std::filesystem::path& path) {
  return chmod(path.c_str(), 0) == 0;
}

bool GiveToAnotherUser(const std::filesystem::path& path) {
  // nobody's uid on Debian; only root may give a file away.
  return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

}  // namespace zqp::test
