// Reading a file that must be a regular one, without waiting on anything
// else. The file is opened so that a FIFO or pipe without a writer, a device
// and a folder open at once (or not at all), and it is judged by what was
// opened, not by an earlier look at its name: a FIFO put under the name
// after such a look is refused as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqpctl {

// What a name turned out to be.
enum class FileKind { kRegular, kFolder, kPipe, kDevice, kSocket, kOther };

struct RegularFileRead {
  enum class Outcome {
    kRead,        // `bytes` holds the whole file
    kCannotOpen,  // no such file, or it may not be read
    kNotRegular,  // `kind` says what it is instead
    kTooLong,     // more than the limit
    kCannotRead,  // opened, but a read failed
  };
  Outcome outcome = Outcome::kCannotOpen;
  FileKind kind = FileKind::kOther;
  std::vector<std::uint8_t> bytes;
};

// The content of `path` when it is a regular file (or a link to one) of at
// most `limit` bytes.
RegularFileRead ReadIfRegular(const std::string& path, std::size_t limit);

}  // namespace zqpctl
