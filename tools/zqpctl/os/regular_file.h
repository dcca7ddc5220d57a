// Opening a file for reading without waiting on it: a FIFO or pipe without a
// writer, a device and a folder open at once (or not at all), and what was
// opened says what it is, so that a FIFO put under the name after an earlier
// look at it is told too. The read of a regular file (files.h) is built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqpctl {

// What a name turned out to be.
enum class FileKind { kUnknown, kRegular, kFolder, kPipe, kDevice, kSocket, kOther };

// A file open for reading, closed when it goes.
class ReadOnlyFile {
 public:
  // Opens `path` (a link is followed). When it does not open, IsOpen() is
  // false and kind() still says what the name is where the system tells (a
  // socket, a folder), kUnknown otherwise.
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return handle_ != kClosed; }
  FileKind kind() const { return kind_; }
  // Reads up to `size` bytes: their count, 0 at the end of the file, -1 when
  // the read fails. For a regular file only: anything else may wait.
  long long Read(std::uint8_t* buffer, std::size_t size);

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // the descriptor (POSIX) or the HANDLE (Windows)
  FileKind kind_ = FileKind::kUnknown;
};

}  // namespace zqpctl
