/*
 * Stores a firmware image as a header followed directly by the image bytes, and reads the same
 * layout back. Open must succeed before ReadImage, because it leaves the file position just behind
 * the header, where the image starts.
 */
#include "device/firmware_image.h"

namespace zqp::firmware {

HRESULT WriteImageFile(files::BackupTarget& target, const ImageHeader& header,
                       const std::uint8_t* image, std::uint32_t length,
                       const std::atomic<std::int32_t>& abort) {
  if (length == 0) return E_FAIL;
  // The pieces only point at the caller's header and image, which are written in this order
  // without being joined in memory first.
  const files::Bytes pieces[] = {{header.data(), header.size()}, {image, length}};
  return target.Commit(pieces, 2, abort);
}

bool ImageReader::Open(const char* path) {
  Close();
  // Only a regular file has a length to check, and the open of a FIFO would
  // wait for its writer, beyond any abort request.
  if (!files::IsRegularFile(path)) return false;
  file_.open(path, std::ios::binary);
  if (!file_.is_open()) return false;
  file_.seekg(0, std::ios::end);
  const std::streamoff size = file_.tellg();
  file_.seekg(0, std::ios::beg);
  if (size < 0 || !file_) return false;
  file_.read(reinterpret_cast<char*>(header_.data()), static_cast<std::streamsize>(kHeaderSize));
  if (file_.gcount() != static_cast<std::streamsize>(kHeaderSize)) return false;
  if (!header_.HasMagic()) return false;
  // The sum is 64-bit so that a stated length near 4 GiB cannot wrap. A stated 1000 bytes requires
  // a file of 1036.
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
  // Closing a stream keeps its end-of-file and failure bits, which a short read sets.
  file_.clear();
  header_.Clear();
}

}  // namespace zqp::firmware
