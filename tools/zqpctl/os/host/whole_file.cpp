// A whole-file write on POSIX: a temporary file beside the target, created
// with O_EXCL and O_NOFOLLOW, written, fsync'ed, renamed over the target, and
// the folder fsync'ed.
#include "os/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace zqpctl {
namespace {

// Names tried before giving up: another run's temporary file takes one name
// at most, so a taken name is all but never met twice.
constexpr int kNameTries = 8;

std::string SystemText(int error) {
  return std::generic_category().message(error);
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now, answering whether the close succeeded.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes, FileAccess access,
                    std::string& why) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  std::random_device random;
  std::filesystem::path temporary;
  int fd = -1;
  for (int i = 0; i < kNameTries && fd < 0; ++i) {
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%08x%08x.tmp", random(), random());
    temporary = folder / ("." + path.filename().string() + suffix);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    why = path.string() + ": " + SystemText(errno);
    return false;
  }
  Descriptor file(fd);
  // An owner-only file is so whatever the umask says.
  bool ok = (access != FileAccess::kOwnerOnly || fchmod(fd, 0600) == 0) && WriteAll(fd, bytes) &&
            fsync(fd) == 0;
  if (!ok) why = path.string() + ": " + SystemText(errno);
  if (ok && !file.Close()) {
    why = path.string() + ": " + SystemText(errno);
    ok = false;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    why = path.string() + ": " + SystemText(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) fsync(dir.Get());
  return true;
}

}  // namespace zqpctl
