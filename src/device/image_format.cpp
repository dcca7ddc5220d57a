/*
 * Fills and checks the magic and model name of the image header, and sums the image bytes for its
 * checksum field. The two text fields are handled as fixed-width bytes inside the record.
 */
#include "device/image_format.h"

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
  // Stopping at 15 characters keeps the last field byte zero, so a 20-character name is cut and
  // ModelName still accepts it.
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

}  // namespace zqp::firmware
