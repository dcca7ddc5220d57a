/*
 * Translates a VideoFormat into DirectShow's structures and checks proposals against it.
 * MakeMediaType and MakeCaps write out what a pin offers, while Accepts reads a caller's media
 * type field by field. Both directions take the subtype GUID, bit depth and compression code from
 * the same small helpers, so an offer and its check agree on them. The functions keep no state
 * between calls.
 */
#include "vcard/dshow/video_format.h"

#include <cstring>
#include <limits>

namespace zqp::dshow {
namespace {

constexpr LONG kMaxSide = 16384;
constexpr DWORD kFourCcYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

const GUID& SubtypeGuid(Subtype s) {
  return s == Subtype::kYuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB32;
}

// YUY2 packs two pixels into four bytes, since each pair shares its chroma, which makes 16 bits
// per pixel.
WORD BitCount(Subtype s) {
  return s == Subtype::kYuy2 ? 16 : 32;
}

DWORD Compression(Subtype s) {
  return s == Subtype::kYuy2 ? kFourCcYuy2 : BI_RGB;
}

// In a VIDEOINFOHEADER an all-zero rectangle stands for the whole picture, so both spellings pass;
// other rectangles would ask for cropping or placement.
bool EmptyOrWhole(const RECT& r, LONG width, LONG height) {
  const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
  const bool whole = r.left == 0 && r.top == 0 && r.right == width && r.bottom == height;
  return empty || whole;
}

// A bit rate as the field holds it: rounded down, and the largest value when
// it does not fit (large frames at high rates exceed 2^31 and 2^32 bit/s).
template <class T>
T BitRate(double bitsPerSecond) {
  // Written as a negated test so that NaN gives 0 too, along with zero and negative rates.
  if (!(bitsPerSecond > 0)) return 0;
  const double most = static_cast<double>(std::numeric_limits<T>::max());
  // The limit is tested before the cast because converting a double beyond T's range is undefined.
  return bitsPerSecond >= most ? std::numeric_limits<T>::max() : static_cast<T>(bitsPerSecond);
}

}  // namespace

bool VideoFormat::Valid() const {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  if (subtype == Subtype::kYuy2 && width % 2 != 0) return false;
  return interval > 0 && minInterval > 0 && minInterval <= interval && interval <= maxInterval;
}

// Yields 0 for sides out of range. Rows carry no padding: 1920 x 1080 in YUY2 is 1920 * 1080 * 16
// / 8 = 4147200 bytes.
DWORD VideoFormat::FrameBytes() const {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
  return static_cast<DWORD>(width) * static_cast<DWORD>(height) * BitCount(subtype) / 8;
}

MediaType MakeMediaType(const VideoFormat& format, REFERENCE_TIME interval) {
  MediaType type;
  AM_MEDIA_TYPE& mt = type.Get();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = SubtypeGuid(format.subtype);
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = format.FrameBytes();
  mt.formattype = FORMAT_VideoInfo;

  VIDEOINFOHEADER vih;
  std::memset(&vih, 0, sizeof(vih));
  vih.AvgTimePerFrame = interval != 0 ? interval : format.interval;
  const double rate = vih.AvgTimePerFrame > 0 ? 1e7 / static_cast<double>(vih.AvgTimePerFrame) : 0;
  vih.dwBitRate = BitRate<DWORD>(static_cast<double>(format.FrameBytes()) * 8 * rate);
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = format.width;
  vih.bmiHeader.biHeight = format.height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = BitCount(format.subtype);
  vih.bmiHeader.biCompression = Compression(format.subtype);
  vih.bmiHeader.biSizeImage = format.FrameBytes();
  type.SetFormat(&vih, sizeof(vih));
  return type;
}

VIDEO_STREAM_CONFIG_CAPS MakeCaps(const VideoFormat& format) {
  VIDEO_STREAM_CONFIG_CAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.guid = FORMAT_VideoInfo;
  caps.VideoStandard = 0;  // AnalogVideo_None
  const SIZE size{format.width, format.height};
  caps.InputSize = size;
  caps.MinCroppingSize = size;
  caps.MaxCroppingSize = size;
  caps.CropGranularityX = 1;
  caps.CropGranularityY = 1;
  caps.CropAlignX = 1;
  caps.CropAlignY = 1;
  caps.MinOutputSize = size;
  caps.MaxOutputSize = size;
  caps.OutputGranularityX = 0;  // one size only
  caps.OutputGranularityY = 0;
  caps.MinFrameInterval = format.minInterval;
  caps.MaxFrameInterval = format.maxInterval;
  const double bits = static_cast<double>(format.FrameBytes()) * 8;
  // The longest frame duration gives the lowest rate, so minimum and maximum cross over. 1920 x
  // 1080 RGB32 at a duration of 166667 needs about 3.98e9 bit/s, which a LONG cannot hold and
  // BitRate caps at 2147483647.
  caps.MinBitsPerSecond = format.maxInterval > 0
                              ? BitRate<LONG>(bits * 1e7 / static_cast<double>(format.maxInterval))
                              : 0;
  caps.MaxBitsPerSecond = format.minInterval > 0
                              ? BitRate<LONG>(bits * 1e7 / static_cast<double>(format.minInterval))
                              : 0;
  return caps;
}

bool Accepts(const VideoFormat& format, const AM_MEDIA_TYPE& type, REFERENCE_TIME* interval) {
  if (!format.Valid()) return false;
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video)) return false;
  if (!IsEqualGUID(type.subtype, SubtypeGuid(format.subtype))) return false;
  if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo)) return false;
  // A longer block passes, but only its leading VIDEOINFOHEADER is looked at.
  if (type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  VIDEOINFOHEADER vih;
  std::memcpy(&vih, type.pbFormat, sizeof(vih));  // the caller's block may be unaligned
  const BITMAPINFOHEADER& bih = vih.bmiHeader;
  // The height is compared with its sign, so a negative, top-down height is refused.
  if (bih.biWidth != format.width || bih.biHeight != format.height) return false;
  if (bih.biBitCount != BitCount(format.subtype)) return false;
  if (bih.biCompression != Compression(format.subtype)) return false;
  if (bih.biSizeImage != 0 && bih.biSizeImage != format.FrameBytes()) return false;
  if (!EmptyOrWhole(vih.rcSource, format.width, format.height) ||
      !EmptyOrWhole(vih.rcTarget, format.width, format.height))
    return false;
  const REFERENCE_TIME asked = vih.AvgTimePerFrame;
  if (asked != 0 && (asked < format.minInterval || asked > format.maxInterval)) return false;
  // Written only once the checks have passed, so a refused type leaves the caller's value alone.
  // With a range of 166666 to 166668, a request for 166666 is kept as asked, and 0 turns into the
  // nominal duration.
  if (interval != nullptr) *interval = asked != 0 ? asked : format.interval;
  return true;
}

}  // namespace zqp::dshow
