#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/temporary_names.h"
#include "platform/unique_any.h"

namespace zqp::files {
namespace {

struct FdTraits {
  using Type = int;
  static Type Invalid() { return -1; }
  static void Close(Type fd) { ::close(fd); }
};
using UniqueFd = UniqueAny<FdTraits>;

// Links followed before the target counts as unresolvable (the kernel's own
// limit for one path).
constexpr int kMaxLinks = 40;
// How often a FIFO without a reader is tried again.
constexpr auto kReaderPoll = std::chrono::milliseconds(10);

HRESULT FromErrno(int error) {
  switch (error) {
    case 0:
      return E_FAIL;
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EROFS:
      return HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT);
    case ETXTBSY:
      return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case EISDIR:
      return HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED);
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    case ENOSPC:
    case EDQUOT:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case EFBIG:
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    case ELOOP:
      return HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME);
    case ENXIO:
    case EOPNOTSUPP:
      return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    case EPIPE:
      return HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE);
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

HRESULT LastError() {
  return FromErrno(errno);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `path` as an absolute name: the job's later steps must reach the file the
// name meant at the start, whatever the working folder becomes meanwhile.
HRESULT Absolute(const char* path, std::string& absolute) {
  if (path[0] == '/') {
    absolute = path;
    return S_OK;
  }
  std::string folder(256, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return LastError();
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  absolute = folder + (folder.back() == '/' ? "" : "/") + path;
  return S_OK;
}

// Follows symbolic links from `path` to the name a write would reach; that
// name need not exist (a dangling link is followed to where its file would
// be created).
HRESULT ResolveLinks(const std::string& path, std::string& resolved) {
  resolved = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) {
      return errno == ENOENT ? S_OK : LastError();
    }
    if (!S_ISLNK(st.st_mode)) return S_OK;
    if (hops == kMaxLinks) return FromErrno(ELOOP);
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(resolved.c_str(), link.data(), link.size());
    if (n < 0) return LastError();
    if (static_cast<std::size_t>(n) >= link.size()) return FromErrno(ENAMETOOLONG);  // grew
    link.resize(static_cast<std::size_t>(n));
    resolved = (!link.empty() && link[0] == '/') ? link : FolderOf(resolved) + link;
  }
}

// Writes every byte at the current position, however the system splits it.
HRESULT WriteAll(int fd, const Bytes* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto* data = static_cast<const std::uint8_t*>(pieces[i].data);
    std::size_t left = pieces[i].size;
    while (left > 0) {
      const ssize_t n = ::write(fd, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      if (n == 0) return FromErrno(EIO);
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return S_OK;
}

std::uint64_t TotalSize(const Bytes* pieces, std::size_t count) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i)
    total += pieces[i].size;
  return total;
}

// Keeps the calling thread from being killed by SIGPIPE while it writes to a
// FIFO whose reader may go away: the signal is blocked for this thread only
// and a pending one is taken before the old mask returns. The write then
// fails with EPIPE.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    active_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~PipeSignalGuard() {
    if (!active_) return;
    if (!wasPending_) {
      const struct timespec none {};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalGuard(const PipeSignalGuard&) = delete;
  PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
  bool active_ = false;
};

enum class Mode {
  None,     // nothing prepared
  Replace,  // a temporary file replaces the target
  InPlace,  // a regular file written through its own name
  Special,  // a device or FIFO, opened when the bytes are ready
};

}  // namespace

struct BackupTarget::State {
  Mode mode = Mode::None;
  std::string target;     // the name a write reaches, links followed
  std::string temporary;  // Replace: the staged file
  UniqueFd fd;            // Replace: the staged file; InPlace: the target
  bool existed = false;   // Replace: an existing file is replaced
  mode_t permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool fifo = false;  // Special
};

bool IsRegularFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

BackupTarget::BackupTarget() noexcept = default;

BackupTarget::~BackupTarget() {
  Discard();
}

namespace {

// Creates the staged file beside the target, under a name no other job and
// no leftover can hold.
HRESULT CreateTemporary(const std::string& folder, std::string& name, UniqueFd& fd) {
  TemporaryNames names;
  for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
    name = names.Next(folder);
    // Created as fopen would create a new file: 0666 less the umask.
    fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd) return S_OK;
    if (errno != EEXIST) return LastError();
  }
  return FromErrno(EEXIST);
}

}  // namespace

HRESULT BackupTarget::Prepare(const char* path) {
  Discard();
  auto state = std::make_unique<State>();
  if (path == nullptr || *path == '\0') return FromErrno(ENOENT);

  std::string absolute;
  HRESULT hr = Absolute(path, absolute);
  if (FAILED(hr)) return hr;
  hr = ResolveLinks(absolute, state->target);
  if (FAILED(hr)) return hr;

  struct stat st {};
  const bool exists = ::stat(state->target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return LastError();
  if (exists) {
    if (S_ISDIR(st.st_mode)) return FromErrno(EISDIR);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
      // Opening a device or FIFO can have effects of its own (a FIFO waits
      // for its reader): only the right to write is checked now.
      if (::faccessat(AT_FDCWD, state->target.c_str(), W_OK, AT_EACCESS) != 0) return LastError();
      state->mode = Mode::Special;
      state->fifo = S_ISFIFO(st.st_mode);
      state_ = std::move(state);
      return S_OK;
    }
    if (!S_ISREG(st.st_mode)) return FromErrno(ENXIO);  // a socket
    // The right to write, as a plain write would meet it; opening a regular
    // file without O_TRUNC changes nothing. Another program may put something
    // else under the name meanwhile: opened without waiting (a FIFO would
    // wait for its reader), and what was opened is what counts.
    UniqueFd existing(::open(state->target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!existing) {
      return errno == ENXIO ? HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) : LastError();
    }
    if (::fstat(existing.get(), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    const int flags = ::fcntl(existing.get(), F_GETFL);
    if (flags < 0 || ::fcntl(existing.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return LastError();
    }
    if (st.st_nlink > 1) {
      state->mode = Mode::InPlace;
      state->fd = std::move(existing);
      state_ = std::move(state);
      return S_OK;
    }
    state->existed = true;
    state->permissions = st.st_mode & 07777;
    state->owner = st.st_uid;
    state->group = st.st_gid;
    hr = CreateTemporary(FolderOf(state->target), state->temporary, state->fd);
    if (FAILED(hr) && hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) {
      // The folder takes no new file, but the file itself may be written.
      state->temporary.clear();
      state->mode = Mode::InPlace;
      state->fd = std::move(existing);
      state_ = std::move(state);
      return S_OK;
    }
    if (FAILED(hr)) return hr;
    state->mode = Mode::Replace;
    state_ = std::move(state);
    return S_OK;
  }

  hr = CreateTemporary(FolderOf(state->target), state->temporary, state->fd);
  if (FAILED(hr)) return hr;
  state->mode = Mode::Replace;
  state_ = std::move(state);
  return S_OK;
}

HRESULT BackupTarget::Reserve(std::uint64_t size) {
  if (!state_) return E_UNEXPECTED;
  if (state_->mode != Mode::Replace || size == 0) return S_OK;
  const int error = ::posix_fallocate(state_->fd.get(), 0, static_cast<off_t>(size));
  // A file system that cannot reserve space says so; the writes will tell.
  if (error == 0 || error == EOPNOTSUPP || error == EINVAL) return S_OK;
  return FromErrno(error);
}

HRESULT BackupTarget::Commit(const Bytes* pieces, std::size_t count,
                             const std::atomic<std::int32_t>& abort) {
  if (!state_) return E_UNEXPECTED;
  State& s = *state_;
  const auto total = static_cast<off_t>(TotalSize(pieces, count));

  if (s.mode == Mode::Special) {
    UniqueFd out;
    if (s.fifo) {
      // Without a reader a FIFO refuses a non-blocking open: wait for one,
      // or for the abort request.
      for (;;) {
        out.reset(::open(s.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (out) break;
        if (errno != ENXIO && errno != EINTR) return LastError();
        if (abort.load() != 0) return E_ABORT;
        std::this_thread::sleep_for(kReaderPoll);
      }
      const int flags = ::fcntl(out.get(), F_GETFL);
      if (flags < 0 || ::fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
    } else {
      out.reset(::open(s.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
      if (!out) return LastError();
    }
    HRESULT hr;
    {
      const PipeSignalGuard guard;
      hr = WriteAll(out.get(), pieces, count);
    }
    if (FAILED(hr)) return hr;
    s.mode = Mode::None;
    return ::close(out.release()) == 0 ? S_OK : LastError();
  }

  if (s.mode == Mode::InPlace) {
    // Only now, with every byte in hand, is the target touched.
    if (::lseek(s.fd.get(), 0, SEEK_SET) != 0) return LastError();
    HRESULT hr = WriteAll(s.fd.get(), pieces, count);
    if (SUCCEEDED(hr) && ::ftruncate(s.fd.get(), total) != 0) hr = LastError();
    if (SUCCEEDED(hr) && ::fsync(s.fd.get()) != 0) hr = LastError();
    if (SUCCEEDED(hr) && ::close(s.fd.release()) != 0) hr = LastError();
    if (FAILED(hr)) return hr;
    s.mode = Mode::None;
    return S_OK;
  }

  if (s.mode != Mode::Replace) return E_UNEXPECTED;
  HRESULT hr = WriteAll(s.fd.get(), pieces, count);
  // The reservation may have been larger than what was written.
  if (SUCCEEDED(hr) && ::ftruncate(s.fd.get(), total) != 0) hr = LastError();
  if (SUCCEEDED(hr) && s.existed) {
    // The old file's owner where the caller may give it, then its
    // permissions: a change of owner clears the set-ID bits.
    if (::fchown(s.fd.get(), s.owner, s.group) != 0) {
      // Only a privileged caller may give a file away; the caller owns it now.
    }
    if (::fchmod(s.fd.get(), s.permissions) != 0) hr = LastError();
  }
  if (SUCCEEDED(hr) && ::fsync(s.fd.get()) != 0) hr = LastError();
  if (SUCCEEDED(hr) && ::close(s.fd.release()) != 0) hr = LastError();
  if (SUCCEEDED(hr) && ::rename(s.temporary.c_str(), s.target.c_str()) != 0) hr = LastError();
  if (FAILED(hr)) return hr;  // Discard removes the staged file
  s.temporary.clear();
  s.mode = Mode::None;

  // The rename reaches the disk with the folder.
  const std::string folder = FolderOf(s.target);
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return LastError();
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return LastError();
  return S_OK;
}

void BackupTarget::Discard() noexcept {
  if (!state_) return;
  state_->fd.reset();
  if (!state_->temporary.empty()) ::unlink(state_->temporary.c_str());
  state_.reset();
}

}  // namespace zqp::files
