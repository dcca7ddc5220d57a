// A simulated composite (CVBS) capture card.
//
// It answers PROPSETID_CVBS_CAPTURE: a signal status whose flags and picture
// size a test or the tool can change, stored clip margins, square-pixel mode,
// scale and deinterlace codes, and the four colour controls, besides the
// device and feature methods of every kernel-streaming device.
#pragma once

#include <cstdint>

#include "sim/ks_device.h"

namespace zqp::sim {

// Status flags as the card reports them. Only the 25 fps flag means anything
// to the library; the others take part in change detection.
inline constexpr std::uint32_t kCvbsFlagLocked = 0x01;  // horizontal and vertical lock
inline constexpr std::uint32_t kCvbsFlagColour = 0x02;  // colour burst found
inline constexpr std::uint32_t kCvbsFlag25Fps = 0x20;   // 25 frames per second, else 29.97

struct CvbsSignal {
  std::uint32_t flags = kCvbsFlagLocked | kCvbsFlagColour | kCvbsFlag25Fps;
  std::int32_t width = 720;
  std::int32_t height = 576;

  bool operator==(const CvbsSignal& o) const {
    return flags == o.flags && width == o.width && height == o.height;
  }
  bool operator!=(const CvbsSignal& o) const { return !(*this == o); }
};

// 720 x 576 at 25 frames per second, 720 x 480 at 29.97, and no signal.
CvbsSignal Cvbs576i25();
CvbsSignal Cvbs480i30();
CvbsSignal CvbsNoSignal();

// What the card cuts off each edge of the incoming picture.
struct CvbsMargins {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;

  bool operator==(const CvbsMargins& o) const {
    return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
  }
  bool operator!=(const CvbsMargins& o) const { return !(*this == o); }
};

// The identity of a four-input composite card.
DeviceIdentity CvbsIdentity();

class CvbsDevice : public KsDevice {
 public:
  // Scale codes 0 to kScaleTypes - 1 and deinterlace codes 0 to
  // kDeinterlaceTypes - 1 are known to the card; others are refused with
  // E_INVALIDARG.
  static constexpr std::int32_t kScaleTypes = 3;
  static constexpr std::int32_t kDeinterlaceTypes = 4;

  explicit CvbsDevice(const DeviceIdentity& identity = CvbsIdentity());

  void SetSignal(const CvbsSignal& signal);
  void SetFlags(std::uint32_t flags);
  void SetSize(std::int32_t width, std::int32_t height);
  CvbsSignal Signal() const;

  // The stored margins; the card takes whatever it is sent.
  CvbsMargins Margins() const;
  void SetMargins(const CvbsMargins& margins);

  std::int32_t SquarePixelMode() const;
  void SetSquarePixelMode(std::int32_t mode);
  std::int32_t ScaleType() const;
  void SetScaleType(std::int32_t type);
  std::int32_t DeinterlaceType() const;
  void SetDeinterlaceType(std::int32_t type);

 private:
  std::int32_t Value(ULONG id) const;
  void SetValue(ULONG id, std::int32_t value);
};

}  // namespace zqp::sim
