// PNG through stb_image_write (Debian's libstb-dev), into memory.
#include <mutex>

#include "snapshot/snapshot.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb/stb_image_write.h"

namespace zqpctl::snapshot {
namespace {

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<std::size_t>(size));
}

}  // namespace

bool EncodePng(const Frame& frame, std::string& png, std::string& why) {
  // Fast over small: a preview is encoded a few times a second. Set once,
  // before the first encode, and only read after.
  static std::once_flag level;
  std::call_once(level, [] { stbi_write_png_compression_level = 1; });
  if (frame.width < 1 || frame.height < 1 ||
      frame.rgb.size() != static_cast<std::size_t>(frame.width) * frame.height * 3) {
    why = "the frame has no picture";
    return false;
  }
  png.clear();
  if (stbi_write_png_to_func(&Append, &png, frame.width, frame.height, 3, frame.rgb.data(),
                             frame.width * 3) == 0) {
    why = "the PNG encoder failed";
    return false;
  }
  return true;
}

}  // namespace zqpctl::snapshot
