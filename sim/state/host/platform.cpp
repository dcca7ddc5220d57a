// The state store on a POSIX host: the XDG state folder, flock() on a lock
// file (exclusive between open files, so between threads too), and a
// temporary file renamed over the target, the folder flushed after.
#include "sim/state/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zqp::sim::state::platform {
namespace {

std::string SystemText(int error) {
  return std::generic_category().message(error);
}

// Owns a descriptor that is already locked. The lock file stays on disk after release: removing it
// could leave one process waiting on the old file while another locks a new one of the same name.
class FlockLock final : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override {
    flock(fd_, LOCK_UN);
    close(fd_);
  }

 private:
  int fd_;
};

// write() may take only part of the data: if 4096 of 10000 bytes go out, the next round starts
// there with 5904 left. A call interrupted by a signal is repeated; on any other error errno is
// left for the caller's message.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path UserStateFolder(std::string& why) {
  // The XDG base directories: a relative XDG_STATE_HOME is to be ignored.
  if (auto xdg = PathFromEnvironment("XDG_STATE_HOME"); xdg && xdg->is_absolute()) {
    return *xdg / "zqp";
  }
  if (auto home = PathFromEnvironment("HOME"); home && home->is_absolute()) {
    return *home / ".local" / "state" / "zqp";
  }
  why = "neither XDG_STATE_HOME nor HOME names an absolute folder";
  return {};
}

std::unique_ptr<FileLock> AcquireLock(const std::filesystem::path& path, std::string& why) {
  // O_CLOEXEC keeps the descriptor from programs started with exec, which could otherwise hold the
  // lock after this process has ended.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot open the lock file " + path.u8string() + ": " + SystemText(errno);
    return nullptr;
  }
  // Waits without a time limit; a signal only starts the wait again.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    why = "cannot lock " + path.u8string() + ": " + SystemText(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<FlockLock>(fd);
}

bool WriteReplacing(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                    std::string& why) {
  // The process id separates processes and the counter separates threads and calls within one. A
  // leftover file of the same name gives EEXIST, and the next number is tried, up to 100 times.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target;
    temporary += ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    why = "cannot create a temporary file in " + folder.u8string() + ": " + SystemText(errno);
    return false;
  }
  // errno goes into the message first, because close() and unlink() may overwrite it.
  const auto fail = [&](const char* step) {
    why = std::string(step) + " " + temporary.u8string() + ": " + SystemText(errno);
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return false;
  };
  if (!WriteAll(fd, bytes.data(), bytes.size())) return fail("cannot write");
  // Must come before the rename: otherwise a power loss could leave the target's name on a file
  // whose data never reached the disk.
  if (fsync(fd) != 0) return fail("cannot flush");
  const int closed = close(fd);
  // Marks the descriptor as gone even when close() failed, so that `fail` does not close a number
  // another thread may have been given since.
  fd = -1;
  if (closed != 0) return fail("cannot close");
  if (rename(temporary.c_str(), target.c_str()) != 0) return fail("cannot rename");
  // The rename itself reaches the disk with the folder.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Readers already see the new file here, so a folder that cannot be opened or flushed does not
  // make the call fail.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace zqp::sim::state::platform
