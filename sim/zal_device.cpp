#include "sim/zal_device.h"

#include <algorithm>
#include <cstring>

#include "ks/sets.h"
#include "sim/hdmi_data.h"
#include "sim/le_bytes.h"
#include "sim/zal_object.h"

namespace zqp::sim {
namespace {

// Gives the byte that brings the sum over [from, to) to a multiple of 256. If the checksum's own
// position lies in that range, it must hold zero when this runs.
std::uint8_t Checksum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i)
    sum += bytes[i];
  // The outer mask matters when the sum is already a multiple of 256: 256 - 0 would be 256, and
  // the mask makes it 0.
  return static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}

// Fills the bytes the library does not interpret with a pattern of the
// device's own, so that a write-back that loses them shows.
void FillPattern(std::vector<std::uint8_t>& bytes, std::uint8_t seed) {
  // Values wrap at 256. As 7 is odd, no value repeats within 256 bytes, so even in the 224-byte
  // timing detail a shifted byte differs from the one expected. Seed 0x31 gives 0x31, 0x38, 0x3F
  // and so on.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
}

}  // namespace

ZalSignal Zal1080p60() {
  // The defaults of ZalSignal are the 1080p60 values, so changing a default in the header changes
  // this signal and what Zal720p60 inherits.
  return ZalSignal{};
}

ZalSignal Zal720p60() {
  // Only the fields that differ from 1080p60 are set. The state, the clip origin and the frame
  // duration carry over, the last because both run at 60 Hz: 10,000,000 / 60 is about 166667 units
  // of 100 ns.
  ZalSignal s;
  s.clipWidth = 1280;
  s.clipHeight = 720;
  s.samplingCount = 1650;
  s.height = 720;
  s.value46 = 0x0750;
  return s;
}

ZalSignal ZalNoSignal() {
  // The clip origin and the interlaced flag are zero by default, so clearing the other fields
  // leaves a signal with no nonzero value.
  ZalSignal s;
  s.state = 0;
  s.clipWidth = 0;
  s.clipHeight = 0;
  s.samplingCount = 0;
  s.height = 0;
  s.frameDuration = 0;
  s.value46 = 0;
  return s;
}

ZalTiming ZalTiming1080p60() {
  return ZalTiming{};
}

ZalTiming ZalTiming720p60() {
  // The two bounds add up to the samples per line: 1280 + 370 = 1650, as 1920 + 280 = 2200 does
  // for 1080p60. Keep that sum when adding a timing.
  ZalTiming t;
  t.linesPerFrame = 750;
  t.lowerBoundA = 1280;
  t.lowerBoundB = 370;
  t.samplingCount = 1650;
  return t;
}

ZalTiming ZalNoTiming() {
  ZalTiming t;
  t.valid = false;
  t.frameDuration = 0;
  t.linesPerFrame = 0;
  t.lowerBoundA = 0;
  t.lowerBoundB = 0;
  t.samplingCount = 0;
  return t;
}

// --- the device --------------------------------------------------------------------

ZalDevice::ZalDevice() : object_(std::make_unique<ZalObject>(*this, this)) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The filter receives a bare pointer; object_ keeps the ownership.
  RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, object_.get());

  // The input timing: pixel clock in 10 kHz, refresh rate and active lines
  // around the library's fields in part 1; sync widths, porches and polarity
  // around them in part 2.
  FillPattern(timing_, 0x31);
  // The patterned bytes are overwritten field by field from here on, so FillPattern has to come
  // first.
  timing_[0] = 1;
  // 2200 samples x 1125 lines x 60 Hz is 148.5 MHz, hence 14850 in units of 10 kHz. The sync width
  // 44 and porch 148 below, with a front porch of 88, make up the 280 blanking samples that
  // WriteTiming stores.
  PutU16(timing_, 5, 14850);
  PutU16(timing_, 7, 60);
  PutU16(timing_, 13, 1080);
  PutU16(timing_, 46, 44);
  PutU16(timing_, 48, 148);
  PutU16(timing_, 52, 5);
  PutU16(timing_, 56, 36);
  timing_[60] = 0x03;
  WriteTiming(ZalTiming1080p60());

  // Bytes outside the fields of WriteSignal stay zero here, unlike the other records, which carry
  // a pattern.
  signal_.assign(kZalSignalStatusSize, 0);
  WriteSignal(Zal1080p60());
  FillPattern(auxiliary_, 0x90);

  FillPattern(processing_, 0x11);
  PutI32(processing_, 4, 0);
  PutI32(processing_, 8, 0);
  // Offsets 12 and 16 hold the right and bottom edges, as ClipRect reads them. The same offsets in
  // the signal status are a width and a height, equal to the edges only when the clip starts at 0,
  // 0.
  PutI32(processing_, 12, 1920);
  PutI32(processing_, 16, 1080);
  PutI32(processing_, 41, 0);
  PutI32(processing_, 45, 0);

  FillPattern(timingDetail_, 0x55);
  // Takes the mutex again, which works because it is recursive. The parts add up to the 1080p60
  // line: 1920 + 88 + 44 + 148 = 2200.
  SetTimingDetailParts({1920, 88, 44, 148});

  // AVI, audio, source product description, vendor-specific and dynamic range
  // InfoFrames, by packet code.
  packets_[0] = MakeInfoFramePacket(0x82, 2, {0x10, 0x28, 0x00, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  packets_[1] = MakeInfoFramePacket(0x84, 1, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The source product payload is 25 bytes: 8 for the vendor name, 16 for the product description
  // and one for the source type. The texts are copied without a NUL and the zeros pad them.
  std::vector<std::uint8_t> spd(25, 0);
  std::memcpy(spd.data(), "ZQP", 3);
  std::memcpy(spd.data() + 8, "ZAL capture", 11);
  spd[24] = 0x09;
  packets_[2] = MakeInfoFramePacket(0x83, 1, spd);
  // The first three bytes are the HDMI identifier 0x000C03, low byte first.
  packets_[3] = MakeInfoFramePacket(0x81, 1, {0x03, 0x0C, 0x00, 0x00, 0x00});
  std::vector<std::uint8_t> drm(26, 0);
  drm[0] = 0x02;  // SMPTE ST 2084
  // Bytes 2 to 25 get the distinct values 0x42 to 0x59, so a swapped or shifted metadata field
  // shows.
  for (std::size_t i = 2; i < 26; ++i)
    drm[i] = static_cast<std::uint8_t>(0x40 + i);
  packets_[4] = MakeInfoFramePacket(0x87, 1, drm);

  edid_ = DefaultEdid();
  // HDMI (kind 1), analog (kind 2) and DVI (kind 4) inputs; HDMI is selected.
  sources_ = {0x100, 0x200, 0x400};
  source_ = 0x100;

  // The driver behind the filter: HDCP state of the HDMI set and colour
  // controls.
  std::vector<std::uint8_t> status(4, 0);
  // The property is created with a four-byte value, which SetHdcpStatus later rewrites in place.
  PutI32(status, 0, 1);
  SetProp(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_STATUS, status, KSPROPERTY_SUPPORT_GET);
  SetProp(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT, std::vector<std::uint8_t>(4, 0));
  ProcAmp(VideoProcAmp_Brightness) =
      ProcAmpControl{-128, 127, 1, 0, VideoProcAmp_Flags_Manual, 0, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Contrast) =
      ProcAmpControl{0, 255, 1, 128, VideoProcAmp_Flags_Manual, 128, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Hue) =
      ProcAmpControl{-90, 90, 1, 0, VideoProcAmp_Flags_Manual, 0, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Saturation) =
      ProcAmpControl{0, 255, 1, 128, VideoProcAmp_Flags_Manual, 128, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_ColorEnable) =
      ProcAmpControl{0, 1, 1, 1, VideoProcAmp_Flags_Manual, 1, VideoProcAmp_Flags_Manual};
}

// Defined here, where ZalObject is complete, because the header only declares it and the
// unique_ptr needs the full type to delete it.
ZalDevice::~ZalDevice() = default;

std::vector<std::uint8_t> ZalDevice::DeviceInfoBytes() const {
  // Once raw bytes are set, later changes through Identity() no longer reach GetDeviceInfo, apart
  // from the name, which that record does not hold.
  if (!deviceInfoOverride_.empty()) return deviceInfoOverride_;
  std::vector<std::uint8_t> b(kZalDeviceInfoSize, 0);
  // Writes four bytes, of which the next line replaces the last two with the model code. Swapping
  // the two lines would lose the model code.
  PutI32(b, 0, 224);  // record size, the device's own
  PutU16(b, 2, identity_.modelCode);
  b[4] = identity_.value8;
  PutU32(b, 6, identity_.value32);
  PutU32(b, 10, identity_.value32b);
  // The serial number ends with its NUL before the input index byte.
  const std::size_t n = std::min<std::size_t>(identity_.serial.size(), 223 - 206 - 1);
  std::memcpy(b.data() + 206, identity_.serial.data(), n);
  b[206 + n] = 0;
  b[223] = identity_.inputIndex;
  return b;
}

void ZalDevice::SetDeviceInfoBytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Shorter input is padded with zeros and longer input is cut. The stored vector is therefore
  // never empty, so an empty argument still counts as an override, a record of 224 zero bytes.
  bytes.resize(kZalDeviceInfoSize, 0);
  deviceInfoOverride_ = std::move(bytes);
}

void ZalDevice::SetDeviceName(std::u16string name) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // A separate flag, not a test for an empty name, so that a test can make the card answer an
  // empty name.
  nameOverride_ = true;
  name_ = std::move(name);
}

void ZalDevice::WriteSignal(const ZalSignal& s) {
  // Writes only the named fields and leaves the remaining bytes as they were, so raw bytes placed
  // by SetSignalStatusBytes outlast a later SetSignal. Signal() reads the same offsets, and the
  // two must change together.
  PutI32(signal_, 0, s.state);
  PutI32(signal_, 4, s.clipLeft);
  PutI32(signal_, 8, s.clipTop);
  PutI32(signal_, 12, s.clipWidth);
  PutI32(signal_, 16, s.clipHeight);
  PutI32(signal_, 20, s.samplingCount);
  PutI32(signal_, 24, s.height);
  signal_[28] = s.interlaced ? 1 : 0;
  // The one-byte flag at 28 puts this field at an odd offset, so it has to be written through the
  // byte helpers and not as an aligned integer.
  PutI32(signal_, 29, s.frameDuration);
  PutI32(signal_, 46, s.value46);
}

void ZalDevice::WriteTiming(const ZalTiming& t) {
  // Fields not listed here, such as the pixel clock at 5 and the active lines at 13, keep what the
  // constructor or SetInputTimingBytes put there.
  timing_[0] = t.valid ? 1 : 0;
  PutU32(timing_, 9, t.frameDuration);
  PutU16(timing_, 15, t.linesPerFrame);
  PutU16(timing_, 50, t.lowerBoundA);
  PutU16(timing_, 54, t.lowerBoundB);
  PutU16(timing_, 58, t.samplingCount);
}

void ZalDevice::SetSignal(const ZalSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The timing record has its own sampling count and is not touched, so a test that changes the
  // video mode calls SetTiming as well.
  WriteSignal(signal);
}

ZalSignal ZalDevice::Signal() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  ZalSignal s;
  s.state = GetI32(signal_, 0);
  s.clipLeft = GetI32(signal_, 4);
  s.clipTop = GetI32(signal_, 8);
  s.clipWidth = GetI32(signal_, 12);
  s.clipHeight = GetI32(signal_, 16);
  s.samplingCount = GetI32(signal_, 20);
  s.height = GetI32(signal_, 24);
  // Any nonzero byte reads as interlaced, so a raw value such as 2 comes back as true and would be
  // written again as 1.
  s.interlaced = signal_[28] != 0;
  s.frameDuration = GetI32(signal_, 29);
  s.value46 = GetI32(signal_, 46);
  return s;
}

void ZalDevice::SetTiming(const ZalTiming& timing) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  WriteTiming(timing);
}

ZalTiming ZalDevice::Timing() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  ZalTiming t;
  t.valid = timing_[0] != 0;
  t.frameDuration = GetU32(timing_, 9);
  t.linesPerFrame = GetU16(timing_, 15);
  t.lowerBoundA = GetU16(timing_, 50);
  t.lowerBoundB = GetU16(timing_, 54);
  t.samplingCount = GetU16(timing_, 58);
  return t;
}

std::vector<std::uint8_t> ZalDevice::SignalStatusBytes() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signal_;
}

void ZalDevice::SetSignalStatusBytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  bytes.resize(kZalSignalStatusSize, 0);
  signal_ = std::move(bytes);
}

std::vector<std::uint8_t> ZalDevice::InputTimingBytes() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return timing_;
}

void ZalDevice::SetInputTimingBytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The length must stay at 64 because GetInputTiming copies as many bytes as the vector holds,
  // and Timing() reads up to offset 59.
  bytes.resize(kZalInputTimingSize, 0);
  timing_ = std::move(bytes);
}

std::vector<std::uint8_t> ZalDevice::ProcessingSettings() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return processing_;
}

void ZalDevice::SetProcessingSettings(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Keeps the offsets used by ScaleCode, DeinterlaceCode and ClipRect in range, and gives the
  // interface's 56-byte copy a full target.
  bytes.resize(kZalProcessingSize, 0);
  processing_ = std::move(bytes);
}

std::int32_t ZalDevice::ScaleCode() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return GetI32(processing_, 45);
}

std::int32_t ZalDevice::DeinterlaceCode() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return GetI32(processing_, 41);
}

ZalClipRect ZalDevice::ClipRect() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return ZalClipRect{GetI32(processing_, 4), GetI32(processing_, 8), GetI32(processing_, 12),
                     GetI32(processing_, 16)};
}

void ZalDevice::SetScaleCode(std::int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Changes four bytes in place, at 45 to 48; the deinterlace code ends right before them, at 44.
  PutI32(processing_, 45, code);
}

void ZalDevice::SetDeinterlaceCode(std::int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(processing_, 41, code);
}

void ZalDevice::SetPhase(std::uint8_t phase) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Stored without the limit of 63 that the interface method applies.
  phase_ = phase;
}

std::uint8_t ZalDevice::Phase() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return phase_;
}

std::uint8_t ZalDevice::AutoPhase() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return autoPhase_;
}

void ZalDevice::SetTimingDetailParts(std::array<std::uint16_t, 4> parts) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  for (std::size_t i = 0; i < parts.size(); ++i)
    PutU16(timingDetail_, 12 + 2 * i, parts[i]);
}

void ZalDevice::SetInfoFramePacket(ULONG code, std::vector<std::uint8_t> packet) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // A code above 4 is ignored without any sign to the caller, and InfoFramePacket answers an empty
  // vector for it.
  if (code >= packets_.size()) return;
  // Empty is kept as empty because it means that no such packet was received, which
  // GetInfoFramePacket answers with E_FAIL. Padding it would turn it into a packet of zeros.
  if (!packet.empty()) packet.resize(kZalInfoFramePacketSize, 0);
  packets_[code] = std::move(packet);
}

std::vector<std::uint8_t> ZalDevice::InfoFramePacket(ULONG code) const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return code < packets_.size() ? packets_[code] : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ZalDevice::MakeInfoFramePacket(std::uint8_t type, std::uint8_t version,
                                                         const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> p(kZalInfoFramePacketSize, 0);
  // 32 bytes less the 4 of the header leave 28 for the payload. A longer payload is cut, and the
  // length byte states what was kept.
  const std::size_t n = std::min<std::size_t>(payload.size(), 28);
  p[0] = type;
  p[1] = version;
  p[2] = static_cast<std::uint8_t>(n);
  std::copy_n(payload.begin(), n, p.begin() + 4);
  p[3] = 0;
  // The sum covers header and payload but not the padding. For the default AVI packet the bytes
  // 0x82, 0x02, 0x0D, 0x10, 0x28 and 0x10 add up to 217, so the checksum is 39 (0x27) and the
  // total is 256.
  p[3] = Checksum(p, 0, 4 + n);
  return p;
}

void ZalDevice::SetHdmiState(ULONG state) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  hdmiState_ = state;
}

std::vector<std::uint8_t> ZalDevice::Edid() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return edid_;
}

void ZalDevice::SetEdid(std::vector<std::uint8_t> edid) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Any length is kept here, also beyond the 256 bytes WriteEDID accepts, and ReadEDID asks its
  // caller for that length.
  edid_ = std::move(edid);
}

std::vector<std::uint8_t> ZalDevice::DefaultEdid() {
  hdmi::EdidIdentity id;
  id.productCode = 0x5A01;
  id.serialNumber = 0x42;
  id.week = 42;
  id.monitorName = "ZAL CAPTURE";
  id.serialText = "ZL5A00042";
  return hdmi::BuildEdid(id);
}

void ZalDevice::SetInputSources(std::vector<ULONG> codes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // The current source is not adjusted. When the new list drops it, call SetInputSource too.
  sources_ = std::move(codes);
}

std::vector<ULONG> ZalDevice::InputSources() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return sources_;
}

void ZalDevice::SetInputSource(ULONG code) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  source_ = code;
}

ULONG ZalDevice::InputSource() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return source_;
}

void ZalDevice::SetAutoInputDetection(std::int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  autoDetect_ = value;
}

void ZalDevice::SetAutoInputDetectionFlag(std::uint8_t flag) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  autoDetectFlag_ = flag;
}

std::int32_t ZalDevice::AutoInputDetection() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return autoDetect_;
}

std::vector<ZalRegistration> ZalDevice::Registrations() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Returned as a copy made under the lock, so later registrations do not alter what the test
  // holds.
  return registrations_;
}

std::vector<ZalRegistration> ZalDevice::RegistrationLog() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return registrationLog_;
}

void ZalDevice::SetHdcpStatus(std::int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Changes the stored value directly, so it relies on the property that the constructor created.
  PutI32(Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_STATUS).value, 0, status);
}

std::int32_t ZalDevice::HdcpContent() const {
  return GetI32(PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT), 0);
}

}  // namespace zqp::sim
