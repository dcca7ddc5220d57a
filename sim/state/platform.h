// What the state store needs from the system: where a user's state lives, a
// lock that keeps two processes (or threads) from changing one device at
// once, and the few file operations the store is made of. One implementation
// per platform (host/, windows/), chosen by the build.
//
// The file operations are an interface (Files) so that a test can put its own
// in front of the system's: fail any one of them, or end the process there,
// and see what a later run reads back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zqp::sim::state::platform {

// The value of the environment variable `name`, as a path; nullopt when it is
// not set or empty.
std::optional<std::filesystem::path> PathFromEnvironment(const char* name);

// The folder the platform keeps a user's application state in, with the
// store's own folder "zqp" below it: $XDG_STATE_HOME/zqp, else
// ~/.local/state/zqp on the host; %LOCALAPPDATA%\zqp on Windows. Empty, with
// the reason, when the system tells none.
std::filesystem::path UserStateFolder(std::string& why);

// 64 bits from the system's source of randomness, for names that no other run
// repeats or can guess.
std::uint64_t RandomBits();

// An exclusive lock on a lock file, held while the object lives. Every
// process and thread that locks the same file waits for the others.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// How a file operation ended. Every operation but Lock answers one of these,
// with a reason beside it when it is not Done.
enum class FileResult {
  Done,
  Missing,     // the file (or its folder) is not there
  Exists,      // a file of the name is there already (WriteNew, a move without replacing)
  Denied,      // the system refuses this user the file (permission, or in use elsewhere)
  NotRegular,  // a folder or another kind of file where a file should be
  TooLong,     // longer than the read's limit
  Failed,      // anything else
};

// A name found in a folder.
struct Listed {
  std::string name;       // the name alone, UTF-8
  std::int64_t modified;  // last change, in the platform's ticks (only compared)
  bool regular;           // a regular file
};

class Files {
 public:
  virtual ~Files() = default;

  // Done when `path` is a folder, Missing when nothing is there (nor the
  // folders above it), NotRegular when something else is.
  virtual FileResult FindFolder(const std::filesystem::path& path, std::string& why) const = 0;
  // Creates the folder and those above it when they are missing.
  virtual FileResult MakeFolder(const std::filesystem::path& path, std::string& why) const = 0;
  // Opens (creating when needed) and locks the lock file, waiting for other
  // holders. A lock file left in a state that keeps it from locking (a folder
  // in its place, a file without read and write permission for its owner) is
  // repaired when that is safe; otherwise null, with the reason and the fix.
  virtual std::unique_ptr<FileLock> Lock(const std::filesystem::path& path,
                                         std::string& why) const = 0;
  // The whole regular file, up to `limit` bytes. Never blocks on a FIFO.
  virtual FileResult Read(const std::filesystem::path& path, std::size_t limit,
                          std::vector<std::uint8_t>& bytes, std::string& why) const = 0;
  // Creates `path`, which must not exist (Exists otherwise), writes `bytes`
  // and flushes them to the disk. On any failure nothing of the name is left.
  virtual FileResult WriteNew(const std::filesystem::path& path,
                              const std::vector<std::uint8_t>& bytes, std::string& why) const = 0;
  // Renames `from` to `to` in one step. With `replace`, a file at `to` is
  // replaced; without it, a taken `to` is Exists and nothing changes.
  virtual FileResult Move(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool replace, std::string& why) const = 0;
  // Removes a file, or a folder with what it holds; Missing when neither.
  virtual FileResult Remove(const std::filesystem::path& path, std::string& why) const = 0;
  // Flushes the folder's entries (names made, renamed, removed) to the disk.
  virtual FileResult SyncFolder(const std::filesystem::path& path, std::string& why) const = 0;
  // The names in `folder` that begin with `prefix`, at most kListLimit of
  // them (a later call finds the rest once some are gone).
  static constexpr std::size_t kListLimit = 4096;
  virtual FileResult List(const std::filesystem::path& folder, const std::string& prefix,
                          std::vector<Listed>& names, std::string& why) const = 0;
};

// The platform's file operations. Stateless; lives as long as the program.
const Files& SystemFiles();

// For the implementations of Read: the bytes of an open file of `size` bytes
// (as the system tells it; the file may have changed since), read through
// `readSome(data, count)`, which answers how many it read, 0 at the end, or
// a negative number after a failure (with the result and `why` in `failed`).
template <typename ReadSome>
FileResult ReadAll(std::uint64_t size, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   ReadSome readSome, FileResult& failed, std::string& why) {
  const auto tooLong = [&] {
    why = "longer than " + std::to_string(limit) + " bytes";
    bytes.clear();
    return FileResult::TooLong;
  };
  if (size > limit) return tooLong();
  // One byte more than the size shows a file that grew since.
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) return tooLong();
      bytes.resize(std::min(limit + 1, bytes.size() * 2));
    }
    const long long n = readSome(bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      bytes.clear();
      return failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return tooLong();
  bytes.resize(got);
  return FileResult::Done;
}

}  // namespace zqp::sim::state::platform
