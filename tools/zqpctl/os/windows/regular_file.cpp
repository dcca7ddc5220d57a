// A file opened for reading on Windows: a folder opens too (backup
// semantics) so that it is told apart, a pipe's client opens at once or not
// at all, and what was opened is judged by its handle: its type, then its
// attributes.
#include "os/regular_file.h"

#include <climits>

#include "zqp_os.h"

namespace zqpctl {
namespace {

bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileKind KindOf(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION information;
      if (GetFileInformationByHandle(file, &information) == 0) return FileKind::kUnknown;
      return IsFolderAttribute(information.dwFileAttributes) ? FileKind::kFolder
                                                             : FileKind::kRegular;
    }
    case FILE_TYPE_PIPE:
      return FileKind::kPipe;
    case FILE_TYPE_CHAR:
      return FileKind::kDevice;
    default:
      return FileKind::kOther;
  }
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
  // The name in the ANSI code page, as the C runtime's fopen takes it.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (IsFolderAttribute(GetFileAttributesA(path.c_str()))) kind_ = FileKind::kFolder;
    return;
  }
  kind_ = KindOf(file);
  if (kind_ == FileKind::kUnknown) {
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

long long ReadOnlyFile::Read(std::uint8_t* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD wanted = size > UINT_MAX ? UINT_MAX : static_cast<DWORD>(size);
  if (ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &got, nullptr) == 0) return -1;
  return got;
}

}  // namespace zqpctl
