// The token file on a POSIX host: mode 0600 in a folder of mode 0700, written
// whole (os/whole_file.h).
#include "serve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "os/whole_file.h"

namespace zqpctl::serve {
namespace {

constexpr std::size_t kTokenFileLimit = 4096;

std::string SystemText(int error) {
  return std::generic_category().message(error);
}

}  // namespace

// A variable counts only when it holds an absolute path; an empty or relative XDG_CONFIG_HOME
// falls back to HOME. Nothing is created here, and an empty path with `why` set means failure.
std::filesystem::path DefaultTokenFile(std::string& why) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / "zqp" / "serve-token";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') {
    why = "neither XDG_CONFIG_HOME nor HOME names a folder for the access token";
    return std::filesystem::path();
  }
  return std::filesystem::path(home) / ".config" / "zqp" / "serve-token";
}

// `missing` is true only when the name does not exist, so a caller can tell that from a file that
// is refused. Use `token` only on true; it is the raw content, including the newline
// WriteTokenFile adds.
bool ReadTokenFile(const std::filesystem::path& path, std::string& token, bool& missing,
                   std::string& why) {
  missing = false;
  // O_NOFOLLOW makes a link as the last part of the path fail, and O_NONBLOCK keeps a FIFO without
  // a writer from blocking the open. The checks below then judge the opened file itself, not its
  // name.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    why = path.string() + ": " + SystemText(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    why = path.string() + ": " + SystemText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = path.string() + " is not a regular file";
    ok = false;
  } else if ((st.st_mode & 077) != 0) {
    // 077 covers the bits of group and others: 0640 leaves 040 and is refused, 0600 leaves 0.
    why = path.string() + " may be read by others than its owner (chmod 600 it)";
    ok = false;
  } else if (static_cast<std::size_t>(st.st_size) > kTokenFileLimit) {
    why = path.string() + " is larger than an access token file can be";
    ok = false;
  }
  if (ok) {
    char buffer[kTokenFileLimit];
    std::size_t got = 0;
    for (;;) {
      // One read may return less than the whole file, so reading goes on until the end, an error
      // or a full buffer.
      const ssize_t n = read(fd, buffer + got, sizeof(buffer) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = path.string() + ": " + SystemText(errno);
        ok = false;
      }
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got == sizeof(buffer)) break;
    }
    token.assign(buffer, got);
  }
  close(fd);
  return ok;
}

bool WriteTokenFile(const std::filesystem::path& path, const std::string& token, std::string& why) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      why = folder.string() + ": " + ec.message();
      return false;
    }
    // Only a folder made here gets this mode; one that already exists keeps its own.
    chmod(folder.c_str(), 0700);
  }
  return WriteWholeFile(path, token + "\n", FileAccess::kOwnerOnly, why);
}

}  // namespace zqpctl::serve
