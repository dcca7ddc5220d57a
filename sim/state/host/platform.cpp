// The state store on a POSIX host: the XDG state folder, flock() on a lock
// file (exclusive between open files, so between threads too), files created
// exclusively and fsynced, rename() and renameat2(RENAME_NOREPLACE) (link and
// unlink where the file system lacks it), and the folder fsynced after a
// change of its names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#include "sim/state/platform.h"

namespace zqp::sim::state::platform {
namespace {

namespace fs = std::filesystem;

std::string SystemText(int error) {
  return std::generic_category().message(error);
}

FileResult ResultOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:  // a file where a folder above it should be
      return FileResult::Missing;
    case EEXIST:
    case ENOTEMPTY:
      return FileResult::Exists;
    case EACCES:
    case EPERM:
      return FileResult::Denied;
    case EISDIR:
      return FileResult::NotRegular;
    default:
      return FileResult::Failed;
  }
}

// The result of the failed call that set errno, with its reason.
FileResult Fail(std::string& why) {
  const int error = errno;
  const FileResult result = ResultOf(error);
  why = result == FileResult::Denied ? "permission denied" : SystemText(error);
  return result;
}

FileResult FromErrorCode(const std::error_code& ec, std::string& why) {
  why = ec.message();
  return ResultOf(ec.value());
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
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false (errno set) when close reports an error.
  bool Close() { return close(release()) == 0; }

 private:
  int fd_;
};

class FlockLock final : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { flock(fd_.get(), LOCK_UN); }

 private:
  Descriptor fd_;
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

// Opens the lock file, repairing what keeps an owner from opening it: an
// empty folder in its place is removed, a file of this user without read and
// write permission gets them back. -1, with the reason and the fix, when it
// cannot be opened.
int OpenLockFile(const fs::path& path, std::string& why) {
  const std::string shown = path.u8string();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) return fd;
    const int error = errno;
    struct stat st {};
    if (error == EISDIR) {
      if (rmdir(path.c_str()) == 0 || errno == ENOENT) continue;
      if (errno == ENOTEMPTY || errno == EEXIST) {
        why = "the lock file " + shown +
              " is a folder with files in it; move it away or remove it (rm -r '" + shown +
              "'): the lock file is made again";
        return -1;
      }
      why = "the lock file " + shown + " is a folder that cannot be removed: " + SystemText(errno) +
            "; remove it (rm -r '" + shown + "')";
      return -1;
    }
    if ((error == EACCES || error == EPERM) && stat(path.c_str(), &st) == 0) {
      if (st.st_uid == geteuid() && S_ISREG(st.st_mode)) {
        if (chmod(path.c_str(), 0600) == 0) continue;
        why = "the lock file " + shown + " may not be opened, and its permissions cannot be " +
              "restored: " + SystemText(errno) + "; remove it (rm '" + shown + "')";
        return -1;
      }
      // Another user's: locking needs no write permission.
      const int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (readOnly >= 0) return readOnly;
      why = "the lock file " + shown + " belongs to another user (uid " +
            std::to_string(st.st_uid) + ") and this one may not open it; remove it (rm '" + shown +
            "'): the lock file is made again";
      return -1;
    }
    why = "cannot open the lock file " + shown + ": " + SystemText(error);
    return -1;
  }
  why = "cannot open the lock file " + shown + ": it keeps changing";
  return -1;
}

class PosixFiles final : public Files {
 public:
  FileResult FindFolder(const fs::path& path, std::string& why) const override {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Fail(why);
    if (S_ISDIR(st.st_mode)) return FileResult::Done;
    why = "not a folder";
    return FileResult::NotRegular;
  }

  FileResult MakeFolder(const fs::path& path, std::string& why) const override {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec ? FromErrorCode(ec, why) : FileResult::Done;
  }

  std::unique_ptr<FileLock> Lock(const fs::path& path, std::string& why) const override {
    Descriptor fd(OpenLockFile(path, why));
    if (fd.get() < 0) return nullptr;
    while (flock(fd.get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      why = "cannot lock " + path.u8string() + ": " + SystemText(errno);
      return nullptr;
    }
    return std::make_unique<FlockLock>(fd.release());
  }

  FileResult Read(const fs::path& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why) const override {
    bytes.clear();
    // Non-blocking, so that a FIFO in the file's place is refused, not waited on.
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return Fail(why);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Fail(why);
    if (!S_ISREG(st.st_mode)) {
      why = "not a regular file";
      return FileResult::NotRegular;
    }
    FileResult failed = FileResult::Failed;
    const auto readSome = [&](std::uint8_t* data, std::size_t count) -> long long {
      for (;;) {
        const ssize_t n = read(fd.get(), data, count);
        if (n >= 0 || errno != EINTR) {
          if (n < 0) failed = Fail(why);
          return n;
        }
      }
    };
    return ReadAll(static_cast<std::uint64_t>(st.st_size), limit, bytes, readSome, failed, why);
  }

  FileResult WriteNew(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                      std::string& why) const override {
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.get() < 0) return Fail(why);
    const auto failed = [&](const char* step) {
      const int error = errno;
      why = std::string(step) + ": " + SystemText(error);
      if (fd.get() >= 0) fd.Close();
      unlink(path.c_str());
      return ResultOf(error) == FileResult::Denied ? FileResult::Denied : FileResult::Failed;
    };
    if (!WriteAll(fd.get(), bytes.data(), bytes.size())) return failed("cannot write");
    if (fsync(fd.get()) != 0) return failed("cannot flush");
    if (!fd.Close()) return failed("cannot close");
    return FileResult::Done;
  }

  FileResult Move(const fs::path& from, const fs::path& to, bool replace,
                  std::string& why) const override {
    if (replace) return rename(from.c_str(), to.c_str()) == 0 ? FileResult::Done : Fail(why);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return FileResult::Done;
    }
    if (errno != EINVAL && errno != ENOSYS) return Fail(why);
    // A file system without the flag: a second name that cannot replace one,
    // then the first removed; a folder (which takes no second name) renamed
    // after a look (every writer of the store's names holds the lock).
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
      why = SystemText(EEXIST);
      return FileResult::Exists;
    }
    if (lstat(from.c_str(), &st) != 0) return Fail(why);
    if (S_ISDIR(st.st_mode))
      return rename(from.c_str(), to.c_str()) == 0 ? FileResult::Done : Fail(why);
    if (link(from.c_str(), to.c_str()) != 0) return Fail(why);
    if (unlink(from.c_str()) != 0) {
      const FileResult result = Fail(why);
      unlink(to.c_str());
      return result;
    }
    return FileResult::Done;
  }

  FileResult Remove(const fs::path& path, std::string& why) const override {
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(path, ec);
    if (ec) return FromErrorCode(ec, why);
    return removed > 0 ? FileResult::Done : FileResult::Missing;
  }

  FileResult SyncFolder(const fs::path& path, std::string& why) const override {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Fail(why);
    // Some file systems flush their folders by themselves and refuse.
    if (fsync(fd.get()) != 0 && errno != EINVAL) return Fail(why);
    return FileResult::Done;
  }

  FileResult List(const fs::path& folder, const std::string& prefix, std::vector<Listed>& names,
                  std::string& why) const override {
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return Fail(why);
    while (names.size() < kListLimit) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0 || name == "." || name == "..") continue;
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      names.push_back(
          {name, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
           S_ISREG(st.st_mode)});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
      why = SystemText(error);
      return ResultOf(error);
    }
    return FileResult::Done;
  }
};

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

std::uint64_t RandomBits() {
  // One system call; std::random_device would first probe the processor's
  // own sources, which costs more than the call on every name.
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof(bits), 0) == static_cast<ssize_t>(sizeof(bits))) return bits;
  std::random_device entropy;
  return static_cast<std::uint64_t>(entropy()) << 32 ^ entropy();
}

const Files& SystemFiles() {
  static const PosixFiles files;
  return files;
}

}  // namespace zqp::sim::state::platform
