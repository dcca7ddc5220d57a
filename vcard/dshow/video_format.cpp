/*
 * Translates a VideoFormat into DirectShow's media type and capability structures, and tests a
 * caller's media type against one. Building and testing share the helpers for subtype, FOURCC,
 * interlace flags and aspect ratio, so a change to a helper moves the offered and the accepted
 * types together. Frame size and colour space come from the FrameLayout that Layout builds.
 * Accepts refuses an invalid VideoFormat first, while MakeMediaType and MakeCaps do not check it
 * and only guard their divisions. No state is kept between calls.
 */
#include "vcard/dshow/video_format.h"

#include <cstring>
#include <limits>
#include <numeric>

namespace zqp::dshow {
namespace {

// The FOURCC subtypes: {FOURCC-0000-0010-8000-00AA00389B71}.
constexpr GUID FourCcGuid(DWORD fourCc) {
  return GUID{fourCc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr GUID kYuy2 = FourCcGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
constexpr GUID kUyvy = FourCcGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
constexpr GUID kNv12 = FourCcGuid(MAKEFOURCC('N', 'V', '1', '2'));
constexpr GUID kI420 = FourCcGuid(MAKEFOURCC('I', '4', '2', '0'));

// What VIDEOINFOHEADER2's dwControlFlags say of the colour space: the
// DXVA_ExtendedFormat fields above its first 8 bits (nominal range at bit
// 12, transfer matrix at bit 15).
constexpr DWORD kNominalRangeShift = 12;
constexpr DWORD kTransferMatrixShift = 15;
constexpr DWORD kRange0To255 = 1;
constexpr DWORD kRange16To235 = 2;
constexpr DWORD kMatrixBt709 = 1;
constexpr DWORD kMatrixBt601 = 2;

// A YUV frame of 1080 lines gives range 2 << 12 = 0x2000 and matrix 1 << 15 = 0x8000, on top of
// the two AMCONTROL bits. RGB reports no matrix, so that field stays 0 and the range is the full
// one.
DWORD ColourFlags(const vcard::FrameLayout& layout) {
  const vcard::ColourSpace c = layout.Colours();
  DWORD matrix = 0;
  if (c.matrix == vcard::ColourMatrix::kBt601) matrix = kMatrixBt601;
  if (c.matrix == vcard::ColourMatrix::kBt709) matrix = kMatrixBt709;
  return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT |
         (c.fullRange ? kRange0To255 : kRange16To235) << kNominalRangeShift |
         matrix << kTransferMatrixShift;
}

DWORD InterlaceFlags(const VideoFormat& format) {
  if (!format.interlaced) return 0;
  return AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First | AMINTERLACE_FieldPatBothRegular |
         AMINTERLACE_DisplayModeBobOrWeave;
}

// Both terms must be set to be used. Otherwise the size is reduced by its greatest common divisor:
// 1920 x 1080 divides by 120 to 16:9, but 720 x 576 gives 5:4, so a signal whose pixels are not
// square needs aspectX and aspectY.
void AspectRatio(const VideoFormat& format, DWORD* x, DWORD* y) {
  if (format.aspectX != 0 && format.aspectY != 0) {
    *x = format.aspectX;
    *y = format.aspectY;
    return;
  }
  const DWORD w = static_cast<DWORD>(format.width);
  const DWORD h = static_cast<DWORD>(format.height);
  const DWORD g = std::gcd(w, h);
  *x = g != 0 ? w / g : 0;
  *y = g != 0 ? h / g : 0;
}

bool EmptyOrWhole(const RECT& r, LONG width, LONG height) {
  const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
  const bool whole = r.left == 0 && r.top == 0 && r.right == width && r.bottom == height;
  return empty || whole;
}

// A bit rate as the field holds it: rounded down, and the largest value when
// it does not fit (large frames at high rates exceed 2^31 and 2^32 bit/s).
template <class T>
T BitRate(double bitsPerSecond) {
  // The negated comparison also turns NaN into 0. The limit is tested before the cast because
  // converting a double beyond T's range is undefined: 1920 x 1080 RGB32 at 60 frames a second is
  // 3981312000 bit/s, which a DWORD holds but a LONG gives as 2147483647.
  if (!(bitsPerSecond > 0)) return 0;
  const double most = static_cast<double>(std::numeric_limits<T>::max());
  return bitsPerSecond >= most ? std::numeric_limits<T>::max() : static_cast<T>(bitsPerSecond);
}

// The fields VIDEOINFOHEADER and VIDEOINFOHEADER2 share, read from either.
struct CommonInfo {
  RECT source, target;
  REFERENCE_TIME avgTimePerFrame;
  BITMAPINFOHEADER bih;
};

}  // namespace

const GUID& SubtypeGuid(Subtype s) {
  switch (s) {
    case Subtype::kYuy2:
      return kYuy2;
    case Subtype::kUyvy:
      return kUyvy;
    case Subtype::kNv12:
      return kNv12;
    case Subtype::kI420:
      return kI420;
    case Subtype::kRgb24:
      return MEDIASUBTYPE_RGB24;
    case Subtype::kRgb32:
      // Leaves the switch to share the final return with values outside the enumeration, so a
      // reference is returned on every path.
      break;
  }
  return MEDIASUBTYPE_RGB32;
}

DWORD Compression(Subtype s) {
  switch (s) {
    case Subtype::kYuy2:
      return MAKEFOURCC('Y', 'U', 'Y', '2');
    case Subtype::kUyvy:
      return MAKEFOURCC('U', 'Y', 'V', 'Y');
    case Subtype::kNv12:
      return MAKEFOURCC('N', 'V', '1', '2');
    case Subtype::kI420:
      return MAKEFOURCC('I', '4', '2', '0');
    default:
      return BI_RGB;
  }
}

vcard::FrameLayout VideoFormat::Layout() const {
  vcard::FrameLayout l;
  l.format = subtype;
  l.width = static_cast<int>(width);
  l.height = static_cast<int>(height);
  // topDown counts for RGB only. For YUV it is dropped, which keeps the layout valid and makes
  // SameFrame treat YUV formats that differ in topDown alone as equal.
  l.bottomUp = vcard::IsRgb(subtype) && !topDown;
  return l;
}

bool VideoFormat::Valid() const {
  if (!Layout().Valid()) return false;
  // The positive minimum is what lets the range test in Accepts refuse negative durations too.
  return interval > 0 && minInterval > 0 && minInterval <= interval && interval <= maxInterval;
}

DWORD VideoFormat::FrameBytes() const {
  // The cast loses nothing: sides end at 8192, so the largest frame is 8192 x 8192 x 4 = 268435456
  // bytes. An invalid layout gives 0.
  return static_cast<DWORD>(Layout().Size());
}

MediaType MakeMediaType(const VideoFormat& format, REFERENCE_TIME interval) {
  MediaType type;
  AM_MEDIA_TYPE& mt = type.Get();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = SubtypeGuid(format.subtype);
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = format.FrameBytes();

  // The override is not held to the format's range here; Accepts would refuse a type whose
  // duration lies outside it.
  const REFERENCE_TIME perFrame = interval != 0 ? interval : format.interval;
  const double rate = perFrame > 0 ? 1e7 / static_cast<double>(perFrame) : 0;
  BITMAPINFOHEADER bih;
  std::memset(&bih, 0, sizeof(bih));
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = format.width;
  bih.biHeight = format.topDown ? -format.height : format.height;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(vcard::BitsPerPixel(format.subtype));
  bih.biCompression = Compression(format.subtype);
  bih.biSizeImage = format.FrameBytes();
  const DWORD bitRate = BitRate<DWORD>(static_cast<double>(format.FrameBytes()) * 8 * rate);

  if (format.videoInfo2) {
    mt.formattype = FORMAT_VideoInfo2;
    VIDEOINFOHEADER2 vih;
    // Zeroing leaves rcSource and rcTarget as the empty rectangles that EmptyOrWhole takes for the
    // whole frame.
    std::memset(&vih, 0, sizeof(vih));
    vih.AvgTimePerFrame = perFrame;
    vih.dwBitRate = bitRate;
    vih.dwInterlaceFlags = InterlaceFlags(format);
    AspectRatio(format, &vih.dwPictAspectRatioX, &vih.dwPictAspectRatioY);
    vih.dwControlFlags = ColourFlags(format.Layout());
    vih.bmiHeader = bih;
    type.SetFormat(&vih, sizeof(vih));
  } else {
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER vih;
    std::memset(&vih, 0, sizeof(vih));
    vih.AvgTimePerFrame = perFrame;
    vih.dwBitRate = bitRate;
    vih.bmiHeader = bih;
    type.SetFormat(&vih, sizeof(vih));
  }
  return type;
}

VIDEO_STREAM_CONFIG_CAPS MakeCaps(const VideoFormat& format) {
  VIDEO_STREAM_CONFIG_CAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.guid = format.videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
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
  // The longest frame duration gives the lowest bit rate, so the minimum divides by maxInterval
  // and the maximum by minInterval. 720 x 576 YUY2 has 6635520 bits a frame, which at 400000 units
  // a frame is 165888000 bit/s.
  caps.MinBitsPerSecond = format.maxInterval > 0
                              ? BitRate<LONG>(bits * 1e7 / static_cast<double>(format.maxInterval))
                              : 0;
  caps.MaxBitsPerSecond = format.minInterval > 0
                              ? BitRate<LONG>(bits * 1e7 / static_cast<double>(format.minInterval))
                              : 0;
  return caps;
}

// The output arguments are written only after the last test, so a refusal leaves the caller's
// variables as they were. Bit rate and dwControlFlags are not compared, so a type may differ in
// them and still be accepted.
bool Accepts(const VideoFormat& format, const AM_MEDIA_TYPE& type, REFERENCE_TIME* interval,
             VideoFormat* asked) {
  if (!format.Valid()) return false;
  if (!IsEqualGUID(type.majortype, MEDIATYPE_Video)) return false;
  if (!IsEqualGUID(type.subtype, SubtypeGuid(format.subtype))) return false;
  if (type.pbFormat == nullptr) return false;
  // The caller's block may be unaligned: the fields are copied out.
  CommonInfo info;
  if (format.videoInfo2) {
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo2)) return false;
    // Only a shorter block is refused, because the copy below reads the whole structure; extra
    // bytes after it are ignored.
    if (type.cbFormat < sizeof(VIDEOINFOHEADER2)) return false;
    VIDEOINFOHEADER2 vih;
    std::memcpy(&vih, type.pbFormat, sizeof(vih));
    if (vih.dwInterlaceFlags != InterlaceFlags(format)) return false;
    DWORD x = 0, y = 0;
    AspectRatio(format, &x, &y);
    // Only 0:0 counts as no ratio; 16:0 goes on to the comparison and fails. The terms are
    // compared as they stand, so 32:18 is refused where 16:9 is offered.
    const bool noAspect = vih.dwPictAspectRatioX == 0 && vih.dwPictAspectRatioY == 0;
    if (!noAspect && (vih.dwPictAspectRatioX != x || vih.dwPictAspectRatioY != y)) return false;
    info = CommonInfo{vih.rcSource, vih.rcTarget, vih.AvgTimePerFrame, vih.bmiHeader};
  } else {
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo)) return false;
    if (type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type.pbFormat, sizeof(vih));
    info = CommonInfo{vih.rcSource, vih.rcTarget, vih.AvgTimePerFrame, vih.bmiHeader};
  }
  const BITMAPINFOHEADER& bih = info.bih;
  if (bih.biWidth != format.width) return false;
  if (bih.biHeight != format.height && bih.biHeight != -format.height) return false;
  if (bih.biBitCount != vcard::BitsPerPixel(format.subtype)) return false;
  if (bih.biCompression != Compression(format.subtype)) return false;
  if (bih.biSizeImage != 0 && bih.biSizeImage != format.FrameBytes()) return false;
  if (!EmptyOrWhole(info.source, format.width, format.height) ||
      !EmptyOrWhole(info.target, format.width, format.height))
    return false;
  const REFERENCE_TIME wanted = info.avgTimePerFrame;
  if (wanted != 0 && (wanted < format.minInterval || wanted > format.maxInterval)) return false;
  if (interval != nullptr) *interval = wanted != 0 ? wanted : format.interval;
  if (asked != nullptr) {
    *asked = format;
    // Orientation is the one field that can differ from `format`: the caller's duration is
    // returned through `interval` alone. A negative height on YUV is accepted but sets no flag.
    asked->topDown = vcard::IsRgb(format.subtype) && bih.biHeight < 0;
  }
  return true;
}

}  // namespace zqp::dshow
