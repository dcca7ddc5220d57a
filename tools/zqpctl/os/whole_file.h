// Writing a file the tool makes (a snapshot's PNG, the service's access
// token) so that the name holds its old content or the whole new one, never a
// part, whatever ends the process: the bytes go into a new file beside it
// (created exclusively, never through a link), are flushed to the disk, and
// the new file is renamed over the name in one step; on POSIX the folder is
// flushed after. One implementation per platform (host/, windows/).
#pragma once

#include <filesystem>
#include <string>

namespace zqpctl {

enum class FileAccess {
  kDefault,    // as the user's new files are (POSIX: 0666 less the umask)
  kOwnerOnly,  // its owner alone may read or write it (POSIX: 0600; Windows: the owner's access
               // list)
};

// Writes `bytes` as the whole content of `path`. False, with the reason, when
// a step fails; the new file is then removed and `path` is as it was.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes, FileAccess access,
                    std::string& why);

}  // namespace zqpctl
