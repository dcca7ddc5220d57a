#include "platform/files.h"

#include <cstring>

namespace zqp::files {

std::FILE* CreateNewFile(const char* path) {
  return std::fopen(path, "wbx");
}

bool RenameReplacing(const char* source, const char* target) {
  // rename() replaces an existing target atomically.
  return std::rename(source, target) == 0;
}

std::size_t FolderPartLength(const char* path) {
  const char* last = std::strrchr(path, '/');
  return last == nullptr ? 0 : static_cast<std::size_t>(last - path) + 1;
}

}  // namespace zqp::files
