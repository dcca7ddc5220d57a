// Where the access token of a non-loopback zqpctl serve lives: a file only its
// owner may read, given with --token-file or in the user's own folder
// (host: $XDG_CONFIG_HOME/zqp/serve-token, else ~/.config/zqp/serve-token;
// Windows: %LOCALAPPDATA%\zqp\serve-token). One implementation per platform
// (host/, windows/).
#pragma once

#include <filesystem>
#include <string>

namespace zqpctl::serve {

// The default token file; empty, with the reason, when the system tells no
// folder for it.
std::filesystem::path DefaultTokenFile(std::string& why);

// Reads the token from `path`. False, with the reason, when the file is not
// there (`missing` set), is not a regular file, is larger than a token can
// be, or others than its owner may read it.
bool ReadTokenFile(const std::filesystem::path& path, std::string& token, bool& missing,
                   std::string& why);

// Writes `token` into a new file at `path` (its folder made when needed)
// that only its owner may read or write, whole or not at all: a temporary
// file renamed into place. False, with the reason, when that fails.
bool WriteTokenFile(const std::filesystem::path& path, const std::string& token, std::string& why);

}  // namespace zqpctl::serve
