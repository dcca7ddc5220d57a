// Writing and reading firmware image files (image_format.h): the backup's
// file through its BackupTarget, the upgrade's file in one read.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>

#include "device/image_format.h"
#include "platform/files.h"

namespace zqp::firmware {

// Stores the header and `length` image bytes as the backup's file (see
// platform/files.h for what that does to the target). An empty image is a
// failure: nothing is written.
HRESULT WriteImageFile(files::BackupTarget& target, const ImageHeader& header,
                       const std::uint8_t* image, std::uint32_t length,
                       const std::atomic<std::int32_t>& abort);

// Reads an image file for the upgrade.
class ImageReader {
 public:
  // Opens the file and reads its header: true when the header is whole, carries
  // the magic, and the file is exactly 36 bytes longer than the image it states.
  bool Open(const char* path);
  const ImageHeader& header() const { return header_; }
  // Reads `length` image bytes in one read; a read of fewer bytes, or of none,
  // fails.
  bool ReadImage(std::uint8_t* buffer, std::uint32_t length);
  void Close();

 private:
  std::ifstream file_;
  ImageHeader header_;
};

}  // namespace zqp::firmware
