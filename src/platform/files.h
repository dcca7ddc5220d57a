// File operations whose behaviour differs between the platforms.
//
// Image files are read and written with the C++ standard library; only the
// steps the two platforms do differently live here: creating a file that must
// not exist yet, replacing a file in one step, and finding a path's folder.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zqp::files {

// Creates `path` for binary writing. Null when the path exists already (an
// existing file is never truncated) or cannot be created.
std::FILE* CreateNewFile(const char* path);

// Moves `source` onto `target`, replacing a file there, in one step: after a
// failure both stay as they were. Both lie in the same folder.
bool RenameReplacing(const char* source, const char* target);

// The length of the folder part of `path`, up to and including its last
// separator; 0 for a name without a folder.
std::size_t FolderPartLength(const char* path);

}  // namespace zqp::files
