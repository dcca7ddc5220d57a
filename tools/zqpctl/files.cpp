#include "files.h"

#include <unistd.h>  // access(): POSIX, and in the C runtime of mingw-w64

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "errors.h"
#include "os/regular_file.h"

namespace zqpctl {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed to find where a new file goes, at most.
constexpr int kLinkHops = 40;

std::string SystemText(std::errc error) {
  return std::make_error_code(error).message();
}

// The system's text for a failed access() check of `path` for writing, or
// empty when the user may write it.
std::string WriteRefusal(const fs::path& path) {
  errno = 0;
  if (access(path.string().c_str(), W_OK) == 0) return std::string();
  return std::generic_category().message(errno != 0 ? errno : EACCES);
}

bool NoWriteBits(fs::perms perms) {
  return (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
         fs::perms::none;
}

// Where a new file named `path` is created: a dangling symbolic link is
// followed to the name it points at.
fs::path NewFileName(fs::path path) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

std::string KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kUnknown:
    case FileKind::kRegular:
      break;
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kPipe:
      return "a pipe";
    case FileKind::kDevice:
      return "a device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      return "neither a file nor a folder";
  }
  return "a file";
}

[[noreturn]] void Refuse(const std::string& what, const std::string& why) {
  throw ToolError(kExitFailed, "cannot " + what + ": " + why);
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ToolError(kExitFailed, "cannot open " + path + " for reading");
  std::vector<std::uint8_t> bytes;
  char buffer[4096];
  while (file) {
    file.read(buffer, sizeof(buffer));
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      throw ToolError(kExitUsage,
                      path + " is too long (more than " + std::to_string(limit) + " bytes)");
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (file.bad()) throw ToolError(kExitFailed, "cannot read " + path);
  return bytes;
}

std::vector<std::uint8_t> ReadRegularFile(const std::string& path, std::size_t limit) {
  ReadOnlyFile file(path);
  if (file.kind() != FileKind::kRegular && file.kind() != FileKind::kUnknown) {
    throw ToolError(kExitUsage, path + " is not a regular file (" + KindName(file.kind()) + ")");
  }
  if (!file.IsOpen()) throw ToolError(kExitFailed, "cannot open " + path + " for reading");
  // The file may grow while it is read: the limit holds for what arrives.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16 * 1024];
  for (;;) {
    const long long got = file.Read(chunk, sizeof(chunk));
    if (got < 0) throw ToolError(kExitFailed, "cannot read " + path);
    if (got == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      throw ToolError(kExitUsage,
                      path + " is too long (more than " + std::to_string(limit) + " bytes)");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw ToolError(kExitFailed, "cannot open " + path + " for writing");
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw ToolError(kExitFailed, "cannot write " + path);
}

void CheckBackupTarget(const std::string& path) {
  const std::string target = "write the backup to " + path;
  // An empty name would pass as a new file in the current folder.
  if (path.empty()) Refuse(target, SystemText(std::errc::no_such_file_or_directory));

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() != fs::file_type::not_found) {
    if (ec) Refuse(target, ec.message());
    switch (status.type()) {
      case fs::file_type::directory:
        Refuse(target, SystemText(std::errc::is_a_directory));
      case fs::file_type::socket:
        // What opening a socket answers.
        Refuse(target, SystemText(std::errc::no_such_device_or_address));
      default:
        break;
    }
    // A regular file, a device or a FIFO, written by the library as it is.
    const std::string why = WriteRefusal(path);
    if (!why.empty()) {
      Refuse(target + (NoWriteBits(status.permissions()) ? " (a read-only file)" : ""), why);
    }
    return;
  }
  // "x.zfb/y.zfb": Not a directory; anything else that is not a missing name.
  if (ec != std::errc::no_such_file_or_directory) Refuse(target, ec.message());

  // A new file: its folder must exist and take new files.
  const fs::path name = NewFileName(path);
  const fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
  const fs::file_status folderStatus = fs::status(folder, ec);
  if (folderStatus.type() == fs::file_type::not_found || ec) Refuse(target, ec.message());
  if (folderStatus.type() != fs::file_type::directory) {
    Refuse(target, SystemText(std::errc::not_a_directory));
  }
  const std::string why = WriteRefusal(folder);
  if (!why.empty()) {
    Refuse("create the backup " + path + " in the folder " + folder.string(), why);
  }
}

std::vector<std::uint8_t> ParseHexText(const std::string& text, const std::string& what) {
  std::vector<std::uint8_t> bytes;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == ',') {
      ++i;
      continue;
    }
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      i += 2;
    }
    if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0) {
      throw ToolError(kExitUsage,
                      what + " is not hexadecimal text (at offset " + std::to_string(i) + ")");
    }
    bytes.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
  }
  return bytes;
}

std::string FormatHexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return text;
}

}  // namespace zqpctl
