// The token file on Windows: in the user's local application data folder,
// created with a protected access list that grants the file's owner alone
// (the OWNER RIGHTS entry), written into a temporary file that is flushed and
// moved into place.
#include "serve/token_file.h"

#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <cstdlib>
#include <random>
#include <system_error>

namespace zqpctl::serve {
namespace {

constexpr DWORD kTokenFileLimit = 4096;

std::string SystemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

std::string Shown(const std::filesystem::path& path) {
  return path.u8string();
}

// Closes the handle when it goes.
struct Handle {
  HANDLE value = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

}  // namespace

std::filesystem::path DefaultTokenFile(std::string& why) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || *local == L'\0') {
    why = "LOCALAPPDATA names no folder for the access token";
    return std::filesystem::path();
  }
  return std::filesystem::path(local) / L"zqp" / L"serve-token";
}

bool ReadTokenFile(const std::filesystem::path& path, std::string& token, bool& missing,
                   std::string& why) {
  missing = false;
  Handle file;
  file.value = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file.value == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    why = Shown(path) + ": " + SystemText(error);
    return false;
  }
  if (GetFileType(file.value) != FILE_TYPE_DISK) {
    why = Shown(path) + " is not a regular file";
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.value, &size) || size.QuadPart > kTokenFileLimit) {
    why = Shown(path) + " is larger than an access token file can be";
    return false;
  }
  char buffer[kTokenFileLimit];
  DWORD got = 0;
  if (!ReadFile(file.value, buffer, sizeof(buffer), &got, nullptr)) {
    why = Shown(path) + ": " + SystemText(GetLastError());
    return false;
  }
  token.assign(buffer, got);
  return true;
}

bool WriteTokenFile(const std::filesystem::path& path, const std::string& token, std::string& why) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) {
    why = Shown(folder) + ": " + ec.message();
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    why = "the token file's access list: " + SystemText(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  std::random_device random;
  const std::filesystem::path temporary =
      path.wstring() + L".tmp" + std::to_wstring(random() % 1000000u);
  bool ok = false;
  {
    Handle file;
    file.value = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.value == INVALID_HANDLE_VALUE) {
      why = Shown(temporary) + ": " + SystemText(GetLastError());
    } else {
      const std::string text = token + "\r\n";
      DWORD written = 0;
      ok = WriteFile(file.value, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file.value);
      if (!ok) why = Shown(temporary) + ": " + SystemText(GetLastError());
    }
  }
  LocalFree(descriptor);
  if (ok && !MoveFileExW(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = Shown(path) + ": " + SystemText(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

}  // namespace zqpctl::serve
