// What the state store needs from the system: where a user's state lives, a
// lock that keeps two processes (or threads) from updating one device at once,
// and the replacement of a file by a new one in a single step. One
// implementation per platform (host/, windows/), chosen by the build.
#pragma once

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

// An exclusive lock on a lock file, held while the object lives. Every
// process and thread that locks the same file waits for the others.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
// Creates the lock file when needed and waits for the lock; null, with the
// reason, when the file cannot be opened or locked.
std::unique_ptr<FileLock> AcquireLock(const std::filesystem::path& path, std::string& why);

// Writes `bytes` into a new temporary file beside `target`, flushes it to the
// disk and renames it over `target` (which need not exist), so that a reader
// sees the old file or the new one, never a part. False, with the reason,
// when any step fails; the temporary file is then removed.
bool WriteReplacing(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes,
                    std::string& why);

}  // namespace zqp::sim::state::platform
