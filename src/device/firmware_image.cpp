#include "device/firmware_image.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace zqp::firmware {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'F', 'B', '1'};

// Temporary names tried in the target's folder before giving up.
constexpr int kTemporaryNames = 100;

// Closes a file on every way out unless released.
struct FileCloser {
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// Creates a new file next to `path` (short name, so that it stays within the
// platform's path limits whenever the target does) and returns its name.
std::FILE* CreateTemporaryBeside(const char* path, std::string& name) {
  const std::string folder(path, files::FolderPartLength(path));
  for (int i = 0; i < kTemporaryNames; ++i) {
    char leaf[16];
    std::snprintf(leaf, sizeof(leaf), "~zqp%02d.tmp", i);
    name = folder + leaf;
    if (std::FILE* file = files::CreateNewFile(name.c_str())) return file;
  }
  return nullptr;
}

}  // namespace

void ImageHeader::SetMagic() {
  std::memcpy(Field<0, 4>(), kMagic, sizeof(kMagic));
}

bool ImageHeader::HasMagic() const {
  return std::memcmp(Field<0, 4>(), kMagic, sizeof(kMagic)) == 0;
}

void ImageHeader::SetModelName(const char* text) {
  std::uint8_t* field = Field<kModelNameOffset, kModelNameWidth>();
  std::memset(field, 0, kModelNameWidth);
  std::size_t n = 0;
  while (n + 1 < kModelNameWidth && text[n] != '\0')
    ++n;
  std::memcpy(field, text, n);
}

bool ImageHeader::ModelName(char (&text)[kModelNameWidth]) const {
  const std::uint8_t* field = Field<kModelNameOffset, kModelNameWidth>();
  if (std::memchr(field, 0, kModelNameWidth) == nullptr) return false;
  std::memcpy(text, field, kModelNameWidth);
  return true;
}

std::uint32_t ImageChecksum(const std::uint8_t* image, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i)
    sum += image[i];
  return sum;
}

bool WriteImageFile(const char* path, const ImageHeader& header, const std::uint8_t* image,
                    std::uint32_t length) {
  if (length == 0) return false;
  std::string temporary;
  FileCloser out{CreateTemporaryBeside(path, temporary)};
  if (out.file == nullptr) return false;
  bool written = std::fwrite(header.data(), header.size(), 1, out.file) == 1 &&
                 std::fwrite(image, length, 1, out.file) == 1;
  // Buffered bytes may fail only when they reach the file at close.
  written = std::fclose(out.file) == 0 && written;
  out.file = nullptr;
  if (written && files::RenameReplacing(temporary.c_str(), path)) return true;
  std::remove(temporary.c_str());
  return false;
}

bool ImageReader::Open(const char* path) {
  Close();
  file_.open(path, std::ios::binary);
  if (!file_.is_open()) return false;
  file_.seekg(0, std::ios::end);
  const std::streamoff size = file_.tellg();
  file_.seekg(0, std::ios::beg);
  if (size < 0 || !file_) return false;
  file_.read(reinterpret_cast<char*>(header_.data()), static_cast<std::streamsize>(kHeaderSize));
  if (file_.gcount() != static_cast<std::streamsize>(kHeaderSize)) return false;
  if (!header_.HasMagic()) return false;
  return static_cast<std::uint64_t>(size) ==
         static_cast<std::uint64_t>(header_.imageLength()) + kHeaderSize;
}

bool ImageReader::ReadImage(std::uint8_t* buffer, std::uint32_t length) {
  if (length == 0 || !file_.is_open()) return false;
  file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
  return file_.gcount() == static_cast<std::streamsize>(length);
}

void ImageReader::Close() {
  if (file_.is_open()) file_.close();
  file_.clear();
  header_.Clear();
}

}  // namespace zqp::firmware
