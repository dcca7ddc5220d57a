// A regular file read on Windows: a folder is opened too (backup semantics)
// so that it is told apart, a pipe client opens at once or not at all, and
// what was opened is judged by its handle (its type, then its attributes).
#include "os/regular_file.h"

#include "zqp_os.h"

namespace zqpctl {
namespace {

constexpr DWORD kChunk = 16 * 1024;

// A file handle, closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

RegularFileRead ReadIfRegular(const std::string& path, std::size_t limit) {
  using Outcome = RegularFileRead::Outcome;
  RegularFileRead read;
  // The names in the ANSI code page, as the C runtime's fopen takes them.
  const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    if (IsFolderAttribute(GetFileAttributesA(path.c_str()))) {
      read.outcome = Outcome::kNotRegular;
      read.kind = FileKind::kFolder;
    }
    return read;
  }
  switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION information;
      if (GetFileInformationByHandle(file.get(), &information) == 0) {
        read.outcome = Outcome::kCannotRead;
        return read;
      }
      read.kind =
          IsFolderAttribute(information.dwFileAttributes) ? FileKind::kFolder : FileKind::kRegular;
      break;
    }
    case FILE_TYPE_PIPE:
      read.kind = FileKind::kPipe;
      break;
    case FILE_TYPE_CHAR:
      read.kind = FileKind::kDevice;
      break;
    default:
      read.kind = FileKind::kOther;
      break;
  }
  if (read.kind != FileKind::kRegular) {
    read.outcome = Outcome::kNotRegular;
    return read;
  }
  // The file may grow while it is read, so the limit is checked on what
  // arrives.
  std::uint8_t chunk[kChunk];
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file.get(), chunk, kChunk, &got, nullptr) == 0) {
      read.outcome = Outcome::kCannotRead;
      read.bytes.clear();
      return read;
    }
    if (got == 0) break;
    if (read.bytes.size() + got > limit) {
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
