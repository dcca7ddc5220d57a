// A regular file read on POSIX: opened without blocking (a FIFO without a
// writer opens at once), judged by fstat of what was opened.
#include "os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zqpctl {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

RegularFileRead ReadIfRegular(const std::string& path, std::size_t limit) {
  using Outcome = RegularFileRead::Outcome;
  RegularFileRead read;
  // A terminal opened so does not become the controlling one.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    // A socket does not open at all; its name tells what it is.
    struct stat named;
    if (errno == ENXIO && stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
      read.outcome = Outcome::kNotRegular;
      read.kind = KindOf(named.st_mode);
    }
    return read;
  }
  struct stat opened;
  if (fstat(file.get(), &opened) != 0) {
    read.outcome = Outcome::kCannotRead;
    return read;
  }
  read.kind = KindOf(opened.st_mode);
  if (read.kind != FileKind::kRegular) {
    read.outcome = Outcome::kNotRegular;
    return read;
  }
  // A regular file reads the same with O_NONBLOCK; it may grow while it is
  // read, so the limit is checked on what arrives.
  std::uint8_t chunk[kChunk];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.outcome = Outcome::kCannotRead;
      read.bytes.clear();
      return read;
    }
    if (got == 0) break;
    if (read.bytes.size() + static_cast<std::size_t>(got) > limit) {
      read.outcome = Outcome::kTooLong;
      read.bytes.clear();
      return read;
    }
    read.bytes.insert(read.bytes.end(), chunk, chunk + got);
  }
  read.outcome = Outcome::kRead;
  return read;
}

}  // namespace zqpctl
