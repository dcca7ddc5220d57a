// The state store on Windows: the user's local application data, LockFileEx
// on a lock file (exclusive between handles, so between threads too), files
// created with CREATE_NEW and flushed, and MoveFileExW with or without
// MOVEFILE_REPLACE_EXISTING (always MOVEFILE_WRITE_THROUGH, which also makes
// the folder's change durable: there is no folder to flush).
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#include "sim/state/platform.h"

namespace zqp::sim::state::platform {
namespace {

namespace fs = std::filesystem;

// Turns a system error code into text that can end a longer message, such as "cannot flush: ...".
// A code the system has no text for becomes "error " and its number.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS is needed because no insert arguments are passed.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // System texts end in a full stop and a line break: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

FileResult ResultOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileResult::Missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return FileResult::Exists;
    case ERROR_ACCESS_DENIED:
    // A file another process holds open or locked counts as Denied, the same as missing
    // permission; only the text made by Fail tells them apart.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileResult::Denied;
    default:
      return FileResult::Failed;
  }
}

// The result of the failed call that set the last error, with its reason.
FileResult Fail(std::string& why) {
  // Read before anything else, since a later call, even an allocation for `why`, may change the
  // last error.
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    why = "permission denied";
  } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    why = "in use by another process";
  } else {
    why = SystemText(error);
  }
  return ResultOf(error);
}

// The counterpart of Fail for std::filesystem calls, which report through an error code and not
// the last error. The comparison with std::errc goes through the library's mapping of system
// codes.
FileResult FromErrorCode(const std::error_code& ec, std::string& why) {
  why = ec.message();
  if (ec == std::errc::no_such_file_or_directory) return FileResult::Missing;
  if (ec == std::errc::permission_denied) return FileResult::Denied;
  return FileResult::Failed;
}

// A file handle closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle to the caller, who must close it; the destructor then has nothing to close.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now; false (last error set) when CloseHandle fails.
  bool Close() { return CloseHandle(release()) != FALSE; }

 private:
  HANDLE handle_;
};

// Holds the lock for as long as the object lives. The destructor body unlocks while the handle is
// still open, and the member closes it afterwards.
class HandleLock final : public FileLock {
 public:
  explicit HandleLock(HANDLE file) : file_(file) {}
  ~HandleLock() override {
    OVERLAPPED whole = {};
    // The range must be the one Lock took: offset zero, full 64-bit length. Unlocking explicitly
    // matters because locks left to CloseHandle are released at a time the system chooses.
    UnlockFileEx(file_.get(), 0, MAXDWORD, MAXDWORD, &whole);
  }

 private:
  FileHandle file_;
};

// Opens the lock file, repairing what keeps it from opening: an empty folder
// in its place is removed, the read-only attribute taken off. Invalid, with
// the reason and the fix, when it cannot be opened.
HANDLE OpenLockFile(const fs::path& path, std::string& why) {
  const std::string shown = path.u8string();
  // A further attempt follows a repair that succeeded; the bound ends the loop when others keep
  // putting the obstacle back.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Full sharing lets other processes open the file while it is locked, so that they wait in
    // LockFileEx and do not fail here. OPEN_ALWAYS creates a missing file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    // Saved before GetFileAttributesW, which may replace the last error.
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder and a read-only file both show as access denied with readable attributes; anything
    // else cannot be repaired here.
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES) {
      why = "cannot open the lock file " + shown + ": " + SystemText(error);
      return INVALID_HANDLE_VALUE;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // RemoveDirectoryW removes an empty folder only, so nothing stored inside is lost.
      if (RemoveDirectoryW(path.c_str())) continue;
      const DWORD removeError = GetLastError();
      if (removeError == ERROR_DIR_NOT_EMPTY) {
        why = "the lock file " + shown +
              " is a folder with files in it; move it away or remove it (rmdir /s \"" + shown +
              "\"): the lock file is made again";
      } else {
        why = "the lock file " + shown +
              " is a folder that cannot be removed: " + SystemText(removeError) +
              "; remove it (rmdir /s \"" + shown + "\")";
      }
      return INVALID_HANDLE_VALUE;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      continue;
    }
    why = "the lock file " + shown + " may not be opened by this user; remove it (del \"" + shown +
          "\"): the lock file is made again";
    return INVALID_HANDLE_VALUE;
  }
  why = "cannot open the lock file " + shown + ": it keeps changing";
  return INVALID_HANDLE_VALUE;
}

// Joins the two halves of a file time into one number of 100-nanosecond units. The high half is
// widened before the shift, as 32 bits would not hold the result: high 1, low 5 gives 4294967301.
std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                   time.dwLowDateTime);
}

// Keeps no state of its own, so one const instance can serve all callers. Failures come back as a
// FileResult, or a null lock, with the reason in `why`.
class WindowsFiles final : public Files {
 public:
  FileResult FindFolder(const fs::path& path, std::string& why) const override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(why);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileResult::Done;
    why = "not a folder";
    return FileResult::NotRegular;
  }

  FileResult MakeFolder(const fs::path& path, std::string& why) const override {
    std::error_code ec;
    // Makes missing parents too. The return value is ignored because it is false for a folder that
    // already exists, which is no failure; `ec` decides.
    fs::create_directories(path, ec);
    return ec ? FromErrorCode(ec, why) : FileResult::Done;
  }

  // Waits without a time limit while another handle holds the lock, since
  // LOCKFILE_FAIL_IMMEDIATELY is not given. Null means no lock was taken.
  std::unique_ptr<FileLock> Lock(const fs::path& path, std::string& why) const override {
    FileHandle file(OpenLockFile(path, why));
    if (!file.valid()) return nullptr;
    OVERLAPPED whole = {};
    // The range may reach past the end of the file, so an empty lock file can be locked as a
    // whole.
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
      why = "cannot lock " + path.u8string() + ": " + SystemText(GetLastError());
      return nullptr;
    }
    return std::make_unique<HandleLock>(file.release());
  }

  FileResult Read(const fs::path& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                  std::string& why) const override {
    bytes.clear();
    // A folder opens as no file (access denied): told apart first.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(why);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      why = "not a regular file";
      return FileResult::NotRegular;
    }
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Fail(why);
    // Some names open a device or a pipe and not a file on disk; those are refused before a size
    // is asked for.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
      why = "not a regular file";
      return FileResult::NotRegular;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size)) return Fail(why);
    FileResult failed = FileResult::Failed;
    // Gives ReadAll the number of bytes read, 0 at the end of the file, or -1 with `failed` and
    // `why` set. One call reads at most 1048576 bytes, which also keeps the cast to DWORD
    // lossless.
    const auto readSome = [&](std::uint8_t* data, std::size_t count) -> long long {
      DWORD n = 0;
      if (!ReadFile(file.get(), data, static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20)),
                    &n, nullptr)) {
        failed = Fail(why);
        return -1;
      }
      return n;
    };
    return ReadAll(static_cast<std::uint64_t>(size.QuadPart), limit, bytes, readSome, failed, why);
  }

  // Exists can come only from the opening, when the name is taken; that file is left untouched.
  // Once the file is created, any failure removes it again, and empty `bytes` give an empty file.
  FileResult WriteNew(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                      std::string& why) const override {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Fail(why);
    // The order matters: the error is read before other calls can change it, and the file is
    // closed before it is deleted, because it was opened without sharing.
    const auto failed = [&](const char* step) {
      const DWORD error = GetLastError();
      why = std::string(step) + ": " + SystemText(error);
      // After a failed Close the handle is already released and must not be closed twice.
      if (file.valid()) file.Close();
      DeleteFileW(path.c_str());
      return ResultOf(error) == FileResult::Denied ? FileResult::Denied : FileResult::Failed;
    };
    std::size_t done = 0;
    // Writes in pieces of at most 1 MiB: 2500000 bytes go out as 1048576, 1048576 and 402848 when
    // each write is complete. A short write continues from `done`; one of zero bytes counts as a
    // failure, or the loop would not end.
    while (done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        return failed("cannot write");
      }
      done += written;
    }
    // The content must reach the disk before a later Move gives the file its final name, or a
    // crash could leave that name on incomplete data.
    if (!FlushFileBuffers(file.get())) return failed("cannot flush");
    if (!file.Close()) return failed("cannot close");
    return FileResult::Done;
  }

  FileResult Move(const fs::path& from, const fs::path& to, bool replace,
                  std::string& why) const override {
    // Without `replace` an existing target makes the move fail with Exists. MOVEFILE_COPY_ALLOWED
    // is left out, so a move to another volume fails and never turns into a copy.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(from.c_str(), to.c_str(), flags) ? FileResult::Done : Fail(why);
  }

  FileResult Remove(const fs::path& path, std::string& why) const override {
    std::error_code ec;
    // Takes a folder with everything in it as well as a file. A missing path is no error but a
    // count of 0; on an error the count means nothing, so `ec` is checked first.
    const std::uintmax_t removed = fs::remove_all(path, ec);
    if (ec) return FromErrorCode(ec, why);
    return removed > 0 ? FileResult::Done : FileResult::Missing;
  }

  FileResult SyncFolder(const fs::path&, std::string&) const override { return FileResult::Done; }

  // Lists files and folders whose names start with `prefix`, stopping at kListLimit names. No
  // match is Done with an empty list, while a missing folder is Missing.
  FileResult List(const fs::path& folder, const std::string& prefix, std::vector<Listed>& names,
                  std::string& why) const override {
    names.clear();
    WIN32_FIND_DATAW found = {};
    const fs::path pattern = folder / fs::u8path(prefix + "*");
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return FileResult::Done;  // no name of the prefix
      why = SystemText(error);
      return ResultOf(error);
    }
    // A `continue` in this loop still runs the condition, so a skipped name moves on to the next
    // one.
    do {
      const std::string name = fs::path(found.cFileName).u8string();
      // The pattern also matches short names; the long one decides.
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      names.push_back({name, Ticks(found.ftLastWriteTime),
                       (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0});
    } while (names.size() < kListLimit && FindNextFileW(search, &found));
    FindClose(search);
    return FileResult::Done;
  }
};

}  // namespace

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  // Widens character by character, which is right for ASCII names only.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  // This call counts the terminating null: 0 is an unset variable and 1 an empty one, and both
  // count as no path.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide.c_str(), &value[0], size);
  // On success the count now leaves out the null: a value of 4 characters gives size 5, then 4. A
  // count of `size` or more means the value grew between the two calls.
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return std::filesystem::path(value);
}

// The environment variable goes first, but a relative path in it is ignored and the system is
// asked. An empty result comes with the reason in `why`.
std::filesystem::path UserStateFolder(std::string& why) {
  if (auto local = PathFromEnvironment("LOCALAPPDATA"); local && local->is_absolute()) {
    return *local / "zqp";
  }
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(hr) && folder != nullptr) path = std::filesystem::path(folder) / "zqp";
  // Has to be called whether or not the lookup succeeded; null is allowed.
  CoTaskMemFree(folder);
  if (path.empty()) why = "the system tells no folder for local application data";
  return path;
}

std::uint64_t RandomBits() {
  std::random_device entropy;
  // The shift binds tighter than the XOR, so one draw fills the high 32 bits and the other the low
  // 32.
  return static_cast<std::uint64_t>(entropy()) << 32 ^ entropy();
}

const Files& SystemFiles() {
  // Made on the first call, once even with several threads, and kept until the program ends;
  // callers do not own it.
  static const WindowsFiles files;
  return files;
}

}  // namespace zqp::sim::state::platform
