// The state store on Windows: the user's local application data, LockFileEx
// on a lock file (exclusive between handles, so between threads too), and a
// temporary file moved over the target with MoveFileExW.
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "sim/state/platform.h"

namespace zqp::sim::state::platform {
namespace {

// Windows allocates the text, so it is released with LocalFree. Inserts are ignored because no
// arguments are passed for them. The trailing full stop and line break are trimmed so that the
// text fits into a longer message; without a text, code 5 gives "error 5".
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

// Owns the locked handle: the lock lasts exactly as long as this object.
class HandleLock final : public FileLock {
 public:
  explicit HandleLock(HANDLE file) : file_(file) {}
  ~HandleLock() override {
    // The range must be the one AcquireLock locked: offset 0 with both length halves at MAXDWORD.
    OVERLAPPED whole = {};
    UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file_);
  }

 private:
  HANDLE file_;
};

}  // namespace

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  // Widens character by character, which is right for ASCII names such as the two used with it.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  // The size includes the terminating null: 0 means not set and 1 means empty, and both count as
  // no path.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide.c_str(), &value[0], size);
  // On success the count leaves out the null, so a four-character value gives size 5 and got 4. A
  // value that grew between the two calls gives got >= size and is refused.
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return std::filesystem::path(value);
}

std::filesystem::path UserStateFolder(std::string& why) {
  // A relative value is passed over, as it would make the store depend on the current directory.
  if (auto local = PathFromEnvironment("LOCALAPPDATA"); local && local->is_absolute()) {
    return *local / "zqp";
  }
  PWSTR folder = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  std::filesystem::path path;
  if (SUCCEEDED(hr) && folder != nullptr) path = std::filesystem::path(folder) / "zqp";
  // Needed whether or not the call succeeded; a null pointer is accepted.
  CoTaskMemFree(folder);
  if (path.empty()) why = "the system tells no folder for local application data";
  return path;
}

std::unique_ptr<FileLock> AcquireLock(const std::filesystem::path& path, std::string& why) {
  // Sharing is left open so that other processes can open the file as well and wait in LockFileEx;
  // the open itself excludes nobody. OPEN_ALWAYS creates the file, but its folder must exist.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = "cannot open the lock file " + path.u8string() + ": " + SystemText(GetLastError());
    return nullptr;
  }
  OVERLAPPED whole = {};
  // Without LOCKFILE_FAIL_IMMEDIATELY this blocks until the present holder lets go, with no time
  // limit.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    why = "cannot lock " + path.u8string() + ": " + SystemText(GetLastError());
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<HandleLock>(file);
}

bool WriteReplacing(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                    std::string& why) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // Process id and counter make names such as sim-hd.state.tmp.1234.0. CREATE_NEW refuses a file
  // left by an earlier process with the same id, and the next number is tried; another error ends
  // the search at once.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target;
    temporary += ".tmp." + std::to_string(GetCurrentProcessId()) + "." +
                 std::to_string(counter.fetch_add(1));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    why = "cannot create a temporary file beside " + target.u8string() + ": " + SystemText(error);
    return false;
  }
  // Takes the system's error before the clean-up can change it. The handle is closed first because
  // the file was opened without sharing and could not be deleted while open.
  const auto fail = [&](const char* step) {
    why = std::string(step) + " " + temporary.u8string() + ": " + SystemText(GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return false;
  };
  std::size_t done = 0;
  // Writes at most 1 MiB a call: 2.5 MiB take 1048576, 1048576 and 524288 bytes. Advancing by
  // `written` copes with short writes, and a write of 0 bytes is an error because the loop would
  // never end.
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return fail("cannot write");
    }
    done += written;
  }
  // Flushed before the move, so that the target's name does not come to stand for content that has
  // not reached the disk.
  if (!FlushFileBuffers(file)) return fail("cannot flush");
  const BOOL closed = CloseHandle(file);
  // Cleared so that `fail` does not close the handle a second time.
  file = INVALID_HANDLE_VALUE;
  if (!closed) return fail("cannot close");
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("cannot move into place");
  }
  return true;
}

}  // namespace zqp::sim::state::platform
