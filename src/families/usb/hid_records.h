// The HID input reports of the USB capture devices and the status record the
// handler makes of them, as byte layouts with fixed offsets.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace zqp {

// The USB vendor identifier of our own devices, whose later products answer
// the status report layout (reports 0x11 and 0x12). A configuration value of
// this library: chosen so as not to be any maker's identifier known to us.
inline constexpr std::uint16_t USB_VENDOR_ID_OWN = 0x3F5A;
// Our first product that answers the status report layout.
inline constexpr std::uint16_t USB_PRODUCT_STATUS_LAYOUT_FIRST = 4;

inline constexpr std::uint8_t HID_REPORT_STATUS = 0x11;
inline constexpr std::uint8_t HID_REPORT_STATUS_EXTRA = 0x12;
inline constexpr std::uint8_t HID_REPORT_SIGNAL = 0x40;

// The signal status, 18 bytes; also the content of input report 0x40.
struct HID_SIGNAL_STATUS : ByteRecord<18> {
  std::uint8_t reportId() const { return Get<std::uint8_t, 0>(); }
  std::uint8_t present() const { return Get<std::uint8_t, 1>(); }
  std::uint8_t valid() const { return Get<std::uint8_t, 2>(); }
  std::uint16_t value3() const { return Get<std::uint16_t, 3>(); }  // not interpreted
  std::uint8_t interlaced() const { return Get<std::uint8_t, 5>(); }
  // Field duration when interlaced, else frame duration; 100 ns units.
  std::uint32_t duration() const { return Get<std::uint32_t, 6>(); }
  std::uint16_t width() const { return Get<std::uint16_t, 10>(); }
  std::uint16_t height() const { return Get<std::uint16_t, 12>(); }
  std::uint32_t value14() const { return Get<std::uint32_t, 14>(); }  // not interpreted

  void setReportId(std::uint8_t v) { Put<std::uint8_t, 0>(v); }
  void setPresent(std::uint8_t v) { Put<std::uint8_t, 1>(v); }
  void setValid(std::uint8_t v) { Put<std::uint8_t, 2>(v); }
  void setValue3(std::uint16_t v) { Put<std::uint16_t, 3>(v); }
  void setInterlaced(std::uint8_t v) { Put<std::uint8_t, 5>(v); }
  void setDuration(std::uint32_t v) { Put<std::uint32_t, 6>(v); }
  void setWidth(std::uint16_t v) { Put<std::uint16_t, 10>(v); }
  void setHeight(std::uint16_t v) { Put<std::uint16_t, 12>(v); }
  void setValue14(std::uint32_t v) { Put<std::uint32_t, 14>(v); }
};

// Input report 0x11, 59 bytes with the report identifier.
struct HidStatusReport : ByteRecord<59> {
  // 0 no signal, 3 a valid signal, anything else a signal that is not valid.
  static constexpr std::uint32_t kStateNone = 0;
  static constexpr std::uint32_t kStateValid = 3;

  std::uint32_t signalState() const { return Get<std::uint32_t, 1>(); }
  std::uint16_t width() const { return Get<std::uint16_t, 13>(); }
  std::uint16_t height() const { return Get<std::uint16_t, 17>(); }
  std::uint8_t interlaced() const { return Get<std::uint8_t, 29>(); }
  std::uint32_t frameDuration() const { return Get<std::uint32_t, 30>(); }

  void setReportId(std::uint8_t v) { Put<std::uint8_t, 0>(v); }
  void setSignalState(std::uint32_t v) { Put<std::uint32_t, 1>(v); }
  void setWidth(std::uint16_t v) { Put<std::uint16_t, 13>(v); }
  void setHeight(std::uint16_t v) { Put<std::uint16_t, 17>(v); }
  void setInterlaced(std::uint8_t v) { Put<std::uint8_t, 29>(v); }
  void setFrameDuration(std::uint32_t v) { Put<std::uint32_t, 30>(v); }
};

// Input report 0x12, 34 bytes with the report identifier.
struct HidStatusExtraReport : ByteRecord<34> {
  std::uint32_t value5() const { return Get<std::uint32_t, 5>(); }  // copied unread

  void setReportId(std::uint8_t v) { Put<std::uint8_t, 0>(v); }
  void setValue5(std::uint32_t v) { Put<std::uint32_t, 5>(v); }
};

static_assert(sizeof(HID_SIGNAL_STATUS) == 18, "layout");
static_assert(sizeof(HidStatusReport) == 59, "layout");
static_assert(sizeof(HidStatusExtraReport) == 34, "layout");

}  // namespace zqp
