// A simulated Zal capture card: a filter whose capture filter implements the
// private interface IZalCaptureDevice.
//
// Its kernel-streaming driver answers the device method set (version byte,
// flash) like every card, the HDCP properties of the HDMI set and the colour
// controls, but neither the CVBS nor the HD property set, so the library finds
// it by its private interface. The object implementing that interface
// (ZalObject, zal_object.h) answers from the device's state; every call of it
// passes the filter's dispatch point (kind CallKind::Zal, id = the vtable
// position), so faults and the journal cover it.
//
// The records the device answers are built at their byte offsets here, not
// through the library's record types, so a layout mistake on either side shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/ks_device.h"

namespace zqp::sim {

struct ZalIdentity {
  std::u16string name = u"ZAL 4K HDMI/VGA capture card";
  std::uint16_t modelCode = 0x5A;          // GetDeviceInfo offset 2
  std::uint8_t value8 = 0x03;              // offset 4
  std::uint32_t value32 = 0x00020105;      // offset 6
  std::uint32_t value32b = 0x20241020;     // offset 10
  std::string serial = "ZL5A-2410-00042";  // offset 206, to its NUL
  std::uint8_t inputIndex = 0;             // offset 223
};

// The input signal as the card reports it (GetVideoSignalStatus).
struct ZalSignal {
  std::int32_t state = 3;  // 3: a valid signal
  std::int32_t clipLeft = 0;
  std::int32_t clipTop = 0;
  std::int32_t clipWidth = 1920;
  std::int32_t clipHeight = 1080;
  std::int32_t samplingCount = 2200;  // samples per line
  std::int32_t height = 1080;
  bool interlaced = false;
  std::int32_t frameDuration = 166667;  // 100 ns units
  std::int32_t value46 = 0x1125;        // a further value of the signal's description
};

// The timing of the current input (GetInputTiming).
struct ZalTiming {
  bool valid = true;
  std::uint32_t frameDuration = 166667;  // 100 ns units
  std::uint16_t linesPerFrame = 1125;
  std::uint16_t lowerBoundA = 1920;  // active samples
  std::uint16_t lowerBoundB = 280;   // blanking samples
  std::uint16_t samplingCount = 2200;
};

// The clip rectangle of the processing settings, as the card holds it.
struct ZalClipRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// Common signals and timings.
ZalSignal Zal1080p60();
ZalSignal Zal720p60();
ZalSignal ZalNoSignal();
ZalTiming ZalTiming1080p60();
ZalTiming ZalTiming720p60();
ZalTiming ZalNoTiming();

// One notification registration, and what happened to it.
struct ZalRegistration {
  bool registered = true;  // false: the entry records an unregistration
  ULONGLONG cookie = 0;
  ULONGLONG mask = 0;
  HANDLE event = nullptr;
  long references = 0;  // references on the interface held when the call came
};

// Sizes of the records the private interface exchanges, as the card lays
// them out (the offsets of their fields are in zal_device.cpp and zal_object.cpp).
inline constexpr std::size_t kZalDeviceInfoSize = 224;
inline constexpr std::size_t kZalInputTimingSize = 64;
inline constexpr std::size_t kZalSignalStatusSize = 64;
inline constexpr std::size_t kZalAuxiliaryStatusSize = 40;
inline constexpr std::size_t kZalProcessingSize = 56;
inline constexpr std::size_t kZalTimingDetailSize = 224;
inline constexpr std::size_t kZalTimingUpdateSize = 27;
inline constexpr std::size_t kZalInfoFramePacketSize = 32;

// Vtable positions of the private interface, for the journal.
enum ZalPosition : ULONG {
  kZalGetDeviceInfo = 3,
  kZalGetDeviceName = 7,
  kZalRegisterNotification = 8,
  kZalUnregisterNotification = 9,
  kZalGetInputSourceCount = 11,
  kZalGetInputSources = 12,
  kZalSetAutoInputDetection = 15,
  kZalGetAutoInputDetection = 16,
  kZalSetInputSource = 20,
  kZalGetInputSource = 21,
  kZalWriteEDID = 24,
  kZalReadEDID = 25,
  kZalGetInputTiming = 26,
  kZalGetVideoSignalStatus = 27,
  kZalGetAuxiliaryStatus = 28,
  kZalGetHDMIState = 29,
  kZalGetInfoFramePacket = 30,
  kZalSetProcessingSettings = 40,
  kZalGetProcessingSettings = 41,
  kZalSetPhase = 58,
  kZalGetPhase = 59,
  kZalSetAutoPhase = 60,
  kZalGetTimingDetail = 63,
  kZalSetTiming = 64,
};

class ZalObject;

// Offers IZalCaptureDevice on any simulated filter, answering E_NOTIMPL at
// every position: for tests that need only the interface's presence. Must
// outlive every handle opened on the filter.
class ZalStub {
 public:
  explicit ZalStub(SimFilter& filter);
  ~ZalStub();
  ZalStub(const ZalStub&) = delete;
  ZalStub& operator=(const ZalStub&) = delete;

 private:
  std::unique_ptr<ZalObject> object_;
};

class ZalDevice : public KsDevice {
 public:
  ZalDevice();
  ~ZalDevice() override;

  ZalIdentity& Identity() { return identity_; }
  // The raw answer of GetDeviceInfo; when set, it replaces the one built from
  // the identity (a device that does not terminate its serial number, ...).
  void SetDeviceInfoBytes(std::vector<std::uint8_t> bytes);
  // The name exactly as GetDeviceName writes it, up to the caller's capacity;
  // a name of the capacity or longer is written without a NUL.
  void SetDeviceName(std::u16string name);

  void SetSignal(const ZalSignal& signal);
  ZalSignal Signal() const;
  void SetTiming(const ZalTiming& timing);
  ZalTiming Timing() const;
  // The raw records, for tests that need bytes the typed setters do not set.
  std::vector<std::uint8_t> SignalStatusBytes() const;
  void SetSignalStatusBytes(std::vector<std::uint8_t> bytes);
  std::vector<std::uint8_t> InputTimingBytes() const;
  void SetInputTimingBytes(std::vector<std::uint8_t> bytes);

  // Processing settings (56 bytes): clip left, top, right, bottom at 4 to 16,
  // deinterlace code at 41, scale code at 45; the other bytes are the device's
  // own and must come back unchanged.
  std::vector<std::uint8_t> ProcessingSettings() const;
  void SetProcessingSettings(std::vector<std::uint8_t> bytes);
  std::int32_t ScaleCode() const;
  std::int32_t DeinterlaceCode() const;
  ZalClipRect ClipRect() const;
  void SetScaleCode(std::int32_t code);
  void SetDeinterlaceCode(std::int32_t code);

  // Sampling phase (0 to 63) and the automatic phase flag.
  void SetPhase(std::uint8_t phase);
  std::uint8_t Phase() const;
  std::uint8_t AutoPhase() const;
  // The four parts of the default sampling count in the timing detail.
  void SetTimingDetailParts(std::array<std::uint16_t, 4> parts);

  // InfoFrame packets by packet code 0 to 4 (32 bytes each).
  void SetInfoFramePacket(ULONG code, std::vector<std::uint8_t> packet);
  std::vector<std::uint8_t> InfoFramePacket(ULONG code) const;
  // A packet with the given header and payload and a correct checksum.
  static std::vector<std::uint8_t> MakeInfoFramePacket(std::uint8_t type, std::uint8_t version,
                                                       const std::vector<std::uint8_t>& payload);
  void SetHdmiState(ULONG state);

  // The EDID the card presents; at first a well-formed 256-byte EDID of the
  // simulator's EDID builder (hdmi_data.h) naming the Zal card.
  std::vector<std::uint8_t> Edid() const;
  void SetEdid(std::vector<std::uint8_t> edid);
  static std::vector<std::uint8_t> DefaultEdid();

  // Input sources: codes kind << 8 | index. The current one must be listed.
  void SetInputSources(std::vector<ULONG> codes);
  std::vector<ULONG> InputSources() const;
  void SetInputSource(ULONG code);
  ULONG InputSource() const;
  void SetAutoInputDetection(std::int32_t value);
  std::int32_t AutoInputDetection() const;
  // The byte GetAutoInputDetection answers while detection is on (1 unless
  // set; a card may answer any other nonzero value).
  void SetAutoInputDetectionFlag(std::uint8_t flag);

  // Notification registrations: those in force, and every register and
  // unregister in call order.
  std::vector<ZalRegistration> Registrations() const;
  std::vector<ZalRegistration> RegistrationLog() const;

  // HDCP values of the HDMI property set.
  void SetHdcpStatus(std::int32_t status);
  std::int32_t HdcpContent() const;

 private:
  friend class ZalObject;

  std::vector<std::uint8_t> DeviceInfoBytes() const;
  void WriteSignal(const ZalSignal& signal);
  void WriteTiming(const ZalTiming& timing);

  std::unique_ptr<ZalObject> object_;
  ZalIdentity identity_;
  std::vector<std::uint8_t> deviceInfoOverride_;
  bool nameOverride_ = false;
  std::u16string name_;
  std::vector<std::uint8_t> signal_ = std::vector<std::uint8_t>(kZalSignalStatusSize, 0);
  std::vector<std::uint8_t> timing_ = std::vector<std::uint8_t>(kZalInputTimingSize, 0);
  std::vector<std::uint8_t> auxiliary_ = std::vector<std::uint8_t>(kZalAuxiliaryStatusSize, 0);
  std::vector<std::uint8_t> processing_ = std::vector<std::uint8_t>(kZalProcessingSize, 0);
  std::vector<std::uint8_t> timingDetail_ = std::vector<std::uint8_t>(kZalTimingDetailSize, 0);
  std::array<std::vector<std::uint8_t>, 5> packets_;
  std::vector<std::uint8_t> edid_;
  std::vector<ULONG> sources_;
  ULONG source_ = 0;
  std::int32_t autoDetect_ = 1;
  std::uint8_t autoDetectFlag_ = 1;
  std::uint8_t phase_ = 16;
  std::uint8_t autoPhase_ = 0;
  ULONG hdmiState_ = 1;
  ULONGLONG nextCookie_ = 0x5A4C000100000001ull;
  std::vector<ZalRegistration> registrations_;
  std::vector<ZalRegistration> registrationLog_;
};

}  // namespace zqp::sim
