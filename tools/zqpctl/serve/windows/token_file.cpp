// The token file on Windows: in the user's local application data folder,
// written whole with an access list that grants the file's owner alone
// (os/whole_file.h).
#include "serve/token_file.h"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "os/whole_file.h"
#include "os/windows/owned_handle.h"

namespace zqpctl::serve {
namespace {

// Bounds both the accepted file size and the read buffer, so an accepted file fits in one read:
// 4096 bytes pass, 4097 are refused.
constexpr DWORD kTokenFileLimit = 4096;

std::string SystemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

std::string Shown(const std::filesystem::path& path) {
  return path.u8string();
}

}  // namespace

std::filesystem::path DefaultTokenFile(std::string& why) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  // An empty variable counts as unset; otherwise the path would become relative to the current
  // folder.
  if (local == nullptr || *local == L'\0') {
    why = "LOCALAPPDATA names no folder for the access token";
    return std::filesystem::path();
  }
  return std::filesystem::path(local) / L"zqp" / L"serve-token";
}

bool ReadTokenFile(const std::filesystem::path& path, std::string& token, bool& missing,
                   std::string& why) {
  missing = false;
  // Sharing for reading only: the open fails while another process holds the file open for
  // writing.
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) {
    // Taken at once, before another system call can replace it.
    const DWORD error = GetLastError();
    // An absent folder counts as missing too; a file that exists but cannot be opened, say for
    // denied access, does not.
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    why = Shown(path) + ": " + SystemText(error);
    return false;
  }
  if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
    why = Shown(path) + " is not a regular file";
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kTokenFileLimit) {
    why = Shown(path) + " is larger than an access token file can be";
    return false;
  }
  char buffer[kTokenFileLimit];
  DWORD got = 0;
  if (!ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr)) {
    why = Shown(path) + ": " + SystemText(GetLastError());
    return false;
  }
  // Nothing is trimmed here, so a line ending stored in the file stays in `token`.
  token.assign(buffer, got);
  return true;
}

bool WriteTokenFile(const std::filesystem::path& path, const std::string& token, std::string& why) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  // A bare file name has no parent folder to make, and `ec` then stays clear. A folder that
  // already exists is no error either.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) {
    why = Shown(folder) + ": " + ec.message();
    return false;
  }
  return WriteWholeFile(path, token + "\r\n", FileAccess::kOwnerOnly, why);
}

}  // namespace zqpctl::serve
