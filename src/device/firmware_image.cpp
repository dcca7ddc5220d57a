#include "device/firmware_image.h"

#include <cstring>

namespace zqp::firmware {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'F', 'B', '1'};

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

HRESULT WriteImageFile(files::BackupTarget& target, const ImageHeader& header,
                       const std::uint8_t* image, std::uint32_t length,
                       const std::atomic<std::int32_t>& abort) {
  if (length == 0) return E_FAIL;
  const files::Bytes pieces[] = {{header.data(), header.size()}, {image, length}};
  return target.Commit(pieces, 2, abort);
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
