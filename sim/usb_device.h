// A simulated USB capture device: the capture filter, which answers the device
// and feature method sets but neither the CVBS nor the HD property set, and
// the HID function beside it, which reports the signal in input reports 0x11,
// 0x12 and 0x40 and carries a serial number string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/hid_bus.h"
#include "sim/ks_device.h"

namespace zqp::sim {

// The USB vendor identifier of our own devices. Our products from
// kFirstStatusProduct on have the status reports 0x11 and 0x12 besides 0x40.
inline constexpr std::uint16_t kOwnVendorId = 0x3F5A;
inline constexpr std::uint16_t kFirstStatusProduct = 4;

// The input reports the HID function answers, with their lengths (the report
// identifier included).
inline constexpr std::uint8_t kReportStatus = 0x11;
inline constexpr std::uint8_t kReportStatusExtra = 0x12;
inline constexpr std::uint8_t kReportSignal = 0x40;
inline constexpr std::size_t kReportStatusSize = 59;
inline constexpr std::size_t kReportStatusExtraSize = 34;
inline constexpr std::size_t kReportSignalSize = 18;

// The input signal as the device sees it.
struct UsbSignal {
  std::uint32_t state = 3;  // report 0x11: 0 none, 3 valid, others a signal that is not valid
  std::uint16_t width = 1920;
  std::uint16_t height = 1080;
  bool interlaced = false;
  std::uint32_t frameDuration = 166666;  // per frame, 100 ns units
  std::uint32_t extra = 0x00020001;      // report 0x12 at offset 5, not interpreted
  // The byte the device writes for a flag that is set (interlaced in report
  // 0x11; present, valid and interlaced in 0x40): 1, or another nonzero value.
  std::uint8_t flagByte = 1;
};

UsbSignal Usb1080p60();
UsbSignal Usb1080i25();  // interlaced, frame duration 400000
UsbSignal UsbNoSignal();

// How the HID function's parent identifier reads beside the capture path.
enum class HidParent {
  Lowercase,       // exactly the path's instance
  Uppercase,       // the same in upper case, as the configuration manager writes it
  OtherInterface,  // the HID function's own interface number and last segment
};

class UsbDevice : public KsDevice, public HidFunction {
 public:
  // A device of `vendor` with `product`: our own products from 4 on answer
  // the status reports; the others report 0x40 only.
  explicit UsbDevice(std::uint16_t product = 5, std::uint16_t vendor = kOwnVendorId);

  // The capture device's interface path, as the application passes it.
  const std::string& Path() const { return path_; }
  // The HID function as the bus enumerates it.
  HidBusDevice HidEntry(HidParent parent = HidParent::OtherInterface);
  // Puts the HID function on `bus`; returns its index there.
  std::size_t AttachTo(HidBus& bus, HidParent parent = HidParent::OtherInterface);

  void SetSignal(const UsbSignal& signal);
  UsbSignal Signal() const;
  // Makes report 0x40 answer these bytes instead of the signal's; nullopt for
  // the signal's again.
  void SetDirectReport(const std::optional<std::array<std::uint8_t, kReportSignalSize>>& report);
  void SetSerialNumber(const std::u16string& serial);

  // The reports as the device answers them for `signal`, laid out here.
  static std::array<std::uint8_t, kReportStatusSize> StatusReport(const UsbSignal& signal);
  static std::array<std::uint8_t, kReportStatusExtraSize> StatusExtraReport(
      const UsbSignal& signal);
  static std::array<std::uint8_t, kReportSignalSize> DirectReport(const UsbSignal& signal);

  // HidFunction
  bool InputReport(std::uint8_t* report, ULONG length) override;
  std::u16string SerialNumber() const override;

 private:
  std::uint16_t vendor_;
  std::uint16_t product_;
  std::string path_;
  UsbSignal signal_;
  std::optional<std::array<std::uint8_t, kReportSignalSize>> directReport_;
  std::u16string serial_ = u"UC5-2411-000457";
};

}  // namespace zqp::sim
