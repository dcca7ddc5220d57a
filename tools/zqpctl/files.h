// Files the tool reads and writes itself (EDID, repeater-mode records, the
// --sim-state script and the files it names); firmware image files are the
// library's, which the tool only checks before a job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqpctl {

// The whole file, refused (ToolError) when it cannot be read or holds more
// than `limit` bytes.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::size_t limit);
// The same for a file that must be a regular one (a script and the files it
// names): anything else, a FIFO, a device or a folder, is refused (kExitUsage,
// "... is not a regular file (a pipe)") without being read or waited on.
std::vector<std::uint8_t> ReadRegularFile(const std::string& path, std::size_t limit);
// Writes the file anew; a ToolError when that fails.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Whether a firmware backup can be written to `path`, checked before the job
// starts. Accepted: an existing regular file the user may write, a new file in
// a folder the user may write, a symbolic link to either, and an existing
// device or FIFO the user may write (the library writes those in place).
// Refused with a ToolError (kExitFailed) that names what was checked and the
// system's error text: a missing folder, a folder, a socket, a file or folder
// the user may not write. Opens nothing: a FIFO would wait for its reader.
void CheckBackupTarget(const std::string& path);

// Hexadecimal text as bytes: pairs of digits, with white space, commas and
// "0x" prefixes allowed between bytes. A ToolError names what is wrong.
std::vector<std::uint8_t> ParseHexText(const std::string& text, const std::string& what);
// Bytes as hexadecimal text, 16 to a line, as EDID tools write it.
std::string FormatHexText(const std::vector<std::uint8_t>& bytes);

}  // namespace zqpctl
