// A file opened for reading on POSIX: without blocking (a FIFO without a
// writer opens at once), judged by fstat of what was opened.
#include "os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zqpctl {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  // A terminal opened so does not become the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A socket does not open at all; its name tells what it is.
    struct stat named;
    if (errno == ENXIO && stat(path.c_str(), &named) == 0) kind_ = KindOf(named.st_mode);
    return;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    close(fd);
    return;
  }
  handle_ = fd;
  kind_ = KindOf(opened.st_mode);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) close(static_cast<int>(handle_));
}

long long ReadOnlyFile::Read(std::uint8_t* buffer, std::size_t size) {
  // A regular file reads the same with O_NONBLOCK.
  for (;;) {
    const ssize_t got = read(static_cast<int>(handle_), buffer, size);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

}  // namespace zqpctl
