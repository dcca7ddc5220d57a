// A simulated device that the library reaches through kernel-streaming sets:
// the common part of the CVBS, HD and USB devices. It answers the device and
// feature method sets with an identity a test or the tool can change, and
// carries a flash of the identity's flash type behind the flash methods.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/flash.h"
#include "sim/sim_filter.h"

namespace zqp::sim {

struct DeviceIdentity {
  // KSMETHOD_DEVICE_VERSION_INFO
  std::uint32_t value0 = 1;                  // offset 0
  std::uint32_t value4 = 0x20241105;         // offset 4
  std::uint32_t firmwareValue = 0x00010203;  // offset 8
  std::uint8_t modelByte = 0x21;             // offset 12
  std::uint8_t flashType = 0x14;             // offset 13
  std::string modelName = "ZQ-HD200";        // offset 14, 9 bytes with the NUL
  std::string text4 = "A01";                 // offset 23, 4 bytes with the NUL
  std::string serial = "HD200-2410-000123";  // offset 27, 25 bytes with the NUL
  // KSMETHOD_DEVICE_VERSION_BYTE
  std::uint8_t versionByte = 0x07;
  // KSMETHOD_DEVICE_HARDWARE_INFO (UTF-16 texts)
  std::u16string hardwareText1 = u"ZQ HD200 HDMI capture card";
  std::u16string hardwareText2 = u"PCIe x1";
  std::uint32_t hardwareValue32 = 0x00101CD7;
  std::uint16_t hardwareValue16a = 0x0100;
  std::uint16_t hardwareValue16b = 0x0003;
  // KSMETHOD_FEATURE_DATA, table 0: 11 entries; 0xFFFF marks an empty one.
  std::array<std::uint16_t, 11> featureIds = {0x0001, 0x0002, 0x0010, 0x0011, 0xFFFF, 0xFFFF,
                                              0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::array<std::uint64_t, 11> featureValues = {1, 4, 0x0000000100000000ull, 3840, 0, 0, 0, 0, 0,
                                                 0, 0};
};

class KsDevice : public SimFilter {
 public:
  explicit KsDevice(const DeviceIdentity& identity = DeviceIdentity());

  DeviceIdentity& Identity() { return identity_; }
  const DeviceIdentity& Identity() const { return identity_; }

  // The flash behind KSMETHOD_DEVICE_FLASH_ERASE, _READ and _WRITE.
  SimFlash& Flash() { return flash_; }
  const SimFlash& Flash() const { return flash_; }
  // Reports `typeCode` as the flash type and gives the device a new flash of
  // that type with its default content.
  void SetFlashType(std::uint8_t typeCode);

  // The raw answers, as the driver writes them into the method data buffer.
  static std::vector<std::uint8_t> VersionInfoBytes(const DeviceIdentity& identity);
  static std::vector<std::uint8_t> HardwareInfoBytes(const DeviceIdentity& identity);
  static std::vector<std::uint8_t> FeatureTableBytes(const DeviceIdentity& identity);

 private:
  DeviceIdentity identity_;
  SimFlash flash_;
};

}  // namespace zqp::sim
