/*
 * Models the card as byte records in the property store of KsDevice, plus a signal, its identifier
 * and two journals. The constructor creates the records and attaches handlers that check or merge
 * what the library writes. SetSignal then drives the rest: it stores the format, advances the
 * identifier and rewrites the status, clip, sampling, default and InfoFrame records from it. The
 * setters for tests write the records directly, past the handlers, so they can also plant values a
 * property write would be refused. The base class mutex is recursive, which lets methods that hold
 * it call setters that lock again.
 */
#include "sim/hd_device.h"

#include <algorithm>

#include "ks/sets.h"
#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// Byte records of the two property sets, as the card keeps them.
constexpr std::size_t kTypeRecordSize = 8;
constexpr std::size_t kRgbRecordSize = 28;
constexpr std::size_t kDefaultSettingsSize = 29;
constexpr std::size_t kSamplingInfoSize = 248;
constexpr std::size_t kEdidRecordSize = 260;
constexpr std::int32_t kEdidDataMax = 256;
constexpr std::size_t kRepeaterModeSize = 647;
constexpr std::uint8_t kPhaseAuto = 255;
constexpr std::uint8_t kDefaultPhase = 16;

// A processing record (scale, deinterlace, flip) whose value at offset 4 the
// card accepts from 0 to `highest`; the first field stays the card's own.
Property TypeRecord(std::int32_t initial, std::int32_t highest) {
  Property p;
  p.value.assign(kTypeRecordSize, 0);
  PutI32(p.value, 0, static_cast<std::int32_t>(kTypeRecordSize));
  PutI32(p.value, 4, initial);
  // The limit is captured by value because the handler outlives this call. It needs eight readable
  // bytes at data, and a refused value leaves the record as it was.
  p.onSet = [highest](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> sent(data, data + kTypeRecordSize);
    const std::int32_t v = GetI32(sent, 4);
    if (v < 0 || v > highest) return E_INVALIDARG;
    PutI32(value, 4, v);
    return S_OK;
  };
  return p;
}

// The CEA-861 video identification code of a format, 0 when it has none.
std::uint8_t VideoCode(const HdSignal& s) {
  if (!s.present) return 0;
  if (s.width == 1920 && s.height == 1080) {
    if (s.interlaced) return s.frameRate == 30 ? 5 : s.frameRate == 25 ? 20 : 0;
    switch (s.frameRate) {
      case 60:
        return 16;
      case 50:
        return 31;
      case 30:
        return 34;
      case 24:
        return 32;
      default:
        return 0;
    }
  }
  if (s.width == 1280 && s.height == 720 && !s.interlaced) {
    return s.frameRate == 60 ? 4 : s.frameRate == 50 ? 19 : 0;
  }
  if (s.width == 720 && s.height == 480 && !s.interlaced && s.frameRate == 60) return 3;
  if (s.width == 640 && s.height == 480 && !s.interlaced && s.frameRate == 60) return 1;
  return 0;
}

}  // namespace

// The member defaults of HdSignal already describe this format.
HdSignal Hd1080p60() {
  return HdSignal{};
}

HdSignal Hd720p50() {
  HdSignal s;
  s.width = 1280;
  s.height = 720;
  s.frameRate = 50;
  // One fiftieth of a second in 100 ns units: 10,000,000 / 50.
  s.frameDuration = 200000;
  s.lineTotal = 1980;
  return s;
}

// Size and line total stay at the 1080p defaults; only the rate and the scan differ.
HdSignal Hd1080i30() {
  HdSignal s;
  s.frameRate = 30;
  s.interlaced = true;
  // This is 1001/30000 of a second, so the exact rate is 29.97 frames, which the integer rate
  // field holds as 30.
  s.frameDuration = 333667;
  return s;
}

// Every number has to be cleared, because a default HdSignal is a full 1080p60. The records
// derived from the signal then carry zero sizes.
HdSignal HdNoSignal() {
  HdSignal s;
  s.present = false;
  s.width = 0;
  s.height = 0;
  s.frameRate = 0;
  s.frameDuration = 0;
  s.lineTotal = 0;
  return s;
}

// The order matters: records are first created with zeros and then filled from the signal.
// ResetFormatRecords comes after the install steps, since these put zeros into the sampling info,
// the default settings and the InfoFrames and would wipe values written earlier.
HdDevice::HdDevice() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Input caps: HDMI (0), analog component (1) and DVI (2).
  std::vector<std::uint8_t> caps(8, 0);
  PutI32(caps, 0, 3);  // input count, not interpreted by the library
  // Bits 0, 1 and 2, one for each input type named above.
  PutI32(caps, 4, 0x7);
  SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS, caps, KSPROPERTY_SUPPORT_GET);
  SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE, std::vector<std::uint8_t>(4, 0));
  std::vector<std::uint8_t> autoDetect(4, 0);
  PutI32(autoDetect, 0, 1);
  SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_AUTO_DETECT_INPUT, autoDetect);
  SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS, std::vector<std::uint8_t>(48, 0),
          KSPROPERTY_SUPPORT_GET);
  SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS, std::vector<std::uint8_t>(28, 0));
  WriteStatus();
  ResetClipSettings();
  InstallProcessing();
  InstallHdmi();
  InstallEvents();
  ResetFormatRecords();

  // Colour controls: brightness, contrast, hue, saturation, colour enable.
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

void HdDevice::SetSignal(const HdSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Setting the same signal again does nothing: the identifier stays, and so do clip settings,
  // sampling info or InfoFrames changed since the last real switch.
  if (signal == signal_) return;
  signal_ = signal;
  // Must come before the records are written, as both the status and the clip settings copy the
  // new identifier.
  ++signalId_;
  WriteStatus();
  ResetClipSettings();
  ResetFormatRecords();
}

HdSignal HdDevice::Signal() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signal_;
}

std::int32_t HdDevice::SignalId() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signalId_;
}

// Rewrites only the status record. The clip settings keep the identifier they were stored with, so
// the two can differ afterwards.
void HdDevice::SetSignalId(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  signalId_ = id;
  WriteStatus();
}

// Replaces the mask at offset 4 and leaves the input count at offset 0 unchanged, whatever the
// number of bits set.
void HdDevice::SetInputCaps(std::uint32_t mask) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS).value, 4,
         static_cast<std::int32_t>(mask));
}

std::uint32_t HdDevice::InputCaps() const {
  return static_cast<std::uint32_t>(
      GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS), 4));
}

void HdDevice::SetInputType(std::int32_t type) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE).value, 0, type);
}

std::int32_t HdDevice::InputType() const {
  return GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE), 0);
}

void HdDevice::SetAutoDetect(std::int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_AUTO_DETECT_INPUT).value, 0, value);
}

std::int32_t HdDevice::AutoDetect() const {
  return GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_AUTO_DETECT_INPUT), 0);
}

// Expects the caller to hold the mutex. Fields not written here read as zero. The starting signal
// gives identifier 1, present 1, rate 60, interlaced 0, width 1920, height 1080 and duration
// 166667.
void HdDevice::WriteStatus() {
  auto& v = Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS).value;
  v.assign(48, 0);
  PutI32(v, 0, signalId_);
  PutI32(v, 4, signal_.present ? 1 : 0);
  PutI32(v, 8, signal_.frameRate);
  PutI32(v, 12, signal_.interlaced ? 1 : 0);
  PutI32(v, 16, signal_.width);  // the card reports its active width here
  PutI32(v, 28, signal_.height);
  PutI32(v, 44, signal_.frameDuration);
}

// Expects the caller to hold the mutex. Offset 8 is the sampling count, 12 and 16 are the window's
// width and height, and the left and top at 20 and 24 stay zero, so the window covers the whole
// active picture. Only the value is replaced; the write handler stays attached.
void HdDevice::ResetClipSettings() {
  auto& v = Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS).value;
  v.assign(28, 0);
  PutI32(v, 0, signalId_);
  PutI32(v, 4, 64);
  PutI32(v, 8, signal_.width);
  PutI32(v, 12, signal_.width);
  PutI32(v, 16, signal_.height);
}

// Creates the records here, while ResetFormatRecords fills the sampling info and the default
// settings later. The clip settings record already exists with its content, so only its handler is
// added.
void HdDevice::InstallProcessing() {
  const GUID& set = PROPSETID_HD_CAPTURE;
  SetProp(set, KSPROPERTY_HD_SAMPLING_INFO, std::vector<std::uint8_t>(kSamplingInfoSize, 0),
          KSPROPERTY_SUPPORT_GET);
  SetProp(set, KSPROPERTY_HD_DEFAULT_SETTINGS, std::vector<std::uint8_t>(kDefaultSettingsSize, 0),
          KSPROPERTY_SUPPORT_GET);

  // The phase: 0 to 31, or 255 for the card's own choice.
  Property& phase = Prop(set, KSPROPERTY_HD_SAMPLING_PHASE);
  phase.value.assign(1, kPhaseAuto);
  phase.onSet = [](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>& value) {
    // A value from 32 to 254 is refused and the phase held so far stays.
    if (data[0] > 31 && data[0] != kPhaseAuto) return E_INVALIDARG;
    value[0] = data[0];
    return S_OK;
  };

  // The clip settings as the library writes them; a sampling count of 0 or
  // below leaves the card's count as it is.
  Prop(set, KSPROPERTY_HD_CLIP_SETTINGS).onSet = [](const std::uint8_t* data, std::size_t,
                                                    std::vector<std::uint8_t>& value) {
    const std::vector<std::uint8_t> sent(data, data + value.size());
    // Has to be read before the record is overwritten. With 1920 held, a sent count of 0 leaves
    // 1920, while 2200 replaces it; all other fields, the identifier included, are taken as sent.
    const std::int32_t keptCount = GetI32(value, 8);
    value = sent;
    if (GetI32(sent, 8) <= 0) PutI32(value, 8, keptCount);
    return S_OK;
  };

  // Scale types 0 to 2, deinterlace types 0 to 4, the two flip bits.
  Prop(set, KSPROPERTY_HD_SCALE_TYPE) = TypeRecord(0, 2);
  Prop(set, KSPROPERTY_HD_DEINTERLACE_TYPE) = TypeRecord(1, 4);
  // Two bits make 0 to 3 every combination, 3 being both flips at once.
  Prop(set, KSPROPERTY_HD_FLIP_MODE) = TypeRecord(0, 3);

  // RGB components: gain 128 and offset 0 for each; any value is taken.
  Property& rgb = Prop(set, KSPROPERTY_HD_RGB_COMPONENT_PROC);
  rgb.value.assign(kRgbRecordSize, 0);
  // The gains lie at 4, 8 and 12; the offsets at 16, 20 and 24 are already zero.
  for (std::size_t offset : {4, 8, 12})
    PutI32(rgb.value, offset, 128);
  rgb.onSet = [](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>& value) {
    // Takes the 24 bytes of the six values and skips the first field, which stays the card's own.
    std::copy(data + 4, data + kRgbRecordSize, value.begin() + 4);
    return S_OK;
  };
}

// Creates the InfoFrame records empty; WriteInfoFrames fills them once the constructor reaches
// ResetFormatRecords.
void HdDevice::InstallHdmi() {
  const GUID& set = PROPSETID_HDMI_CAPTURE;
  std::vector<std::uint8_t> support(8, 0);
  PutI32(support, 0, 1);     // version of the set
  // Bit n stands for record n, so bits 1 to 5 make 0x3E.
  PutI32(support, 4, 0x3E);  // InfoFrame records 1 to 5
  SetProp(set, KSPROPERTY_HDMI_SUPPORT, support, KSPROPERTY_SUPPORT_GET);
  for (ULONG id = kInfoFrameAvi; id <= kInfoFrameVendorSpecific; ++id)
    SetProp(set, id, std::vector<std::uint8_t>(hdmi::kInfoFrameRecordSize, 0),
            KSPROPERTY_SUPPORT_GET);
  // A key selection vector has twenty ones and twenty zeros.
  SetProp(set, KSPROPERTY_HDMI_AKSV, {0xB4, 0x5E, 0x3C, 0x69, 0x83}, KSPROPERTY_SUPPORT_GET);

  Property& repeater = Prop(set, KSPROPERTY_HDMI_REPEATER_MODE);
  repeater.support = KSPROPERTY_SUPPORT_SET;
  repeater.value.assign(kRepeaterModeSize, 0);
  // The record goes to repeaterMode_ and not into the property's value. That keeps "nothing
  // written yet", an empty vector, apart from a written record of zeros.
  repeater.onSet = [this](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>&) {
    repeaterMode_.assign(data, data + kRepeaterModeSize);
    return S_OK;
  };

  // The EDID: a length of 0 to 256 and the bytes; beyond the length all zero.
  Property& edid = Prop(set, KSPROPERTY_HDMI_EDID);
  edid.value.assign(kEdidRecordSize, 0);
  edid.onSet = [](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>& value) {
    const std::vector<std::uint8_t> sent(data, data + kEdidRecordSize);
    const std::int32_t length = GetI32(sent, 0);
    if (length < 0 || length > kEdidDataMax) return E_INVALIDARG;
    // Clearing first drops both the old EDID and any bytes sent beyond the length. A length of 128
    // copies 132 bytes, the length field included, and the other 128 stay zero; a length of 0
    // leaves the whole record zero.
    value.assign(kEdidRecordSize, 0);
    std::copy(sent.begin(), sent.begin() + 4 + length, value.begin());
    return S_OK;
  };
  // Writes the record's value directly, so it must follow the assignment of the empty record
  // above.
  SetEdid(hdmi::BuildEdid());

  SetProp(set, KSPROPERTY_HDMI_HDCP_STATUS, std::vector<std::uint8_t>(4, 0),
          KSPROPERTY_SUPPORT_GET);
  SetProp(set, KSPROPERTY_HDMI_HDCP_CONTENT, std::vector<std::uint8_t>(4, 0));
}

// Checks the id first, then the notification type, then the handle, so a request wrong in several
// ways gets the error of the first. Accepted enables are only journalled, and enabling the same
// event twice makes two entries.
void HdDevice::InstallEvents() {
  SetEventSet(EVENTSETID_CAPTURE, [this](ULONG id, const KSEVENTDATA& data) {
    if (id > kHdEventEdidChanged) return E_PROP_ID_UNSUPPORTED;
    if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return E_INVALIDARG;
    if (data.EventHandle.Event == nullptr) return E_HANDLE;
    EnabledEvent e;
    e.id = id;
    e.notificationType = data.NotificationType;
    e.event = data.EventHandle.Event;
    e.reserved[0] = data.EventHandle.Reserved[0];
    e.reserved[1] = data.EventHandle.Reserved[1];
    enabledEvents_.push_back(e);
    return S_OK;
  });
}

// Replaces whatever tests put into these records since the last change. For 1080p60 the left edge
// is (2200 - 1920) / 2 = 140, for 720p50 it is (1980 - 1280) / 2 = 350. The lower bound of 0
// covers a line total smaller than the width, and without a signal all sizes are 0.
void HdDevice::ResetFormatRecords() {
  // Sampling info: the range exists while a signal is present; the default
  // count is the line length of the format.
  SetSamplingInfo(signal_.present ? 1 : 0, signal_.lineTotal);
  // Defaults: the active picture, centred in the blanking.
  SetDefaultSettings(kDefaultPhase,
                     std::max<std::int32_t>((signal_.lineTotal - signal_.width) / 2, 0), 0,
                     signal_.width, signal_.height);
  WriteInfoFrames();
}

void HdDevice::WriteInfoFrames() {
  const GUID& set = PROPSETID_HDMI_CAPTURE;
  // The records are zeroed at full size instead of removed, so a read still finds a record of the
  // usual length.
  if (!signal_.present) {  // no source, no packets
    for (ULONG id = kInfoFrameAvi; id <= kInfoFrameVendorSpecific; ++id)
      Prop(set, id).value.assign(hdmi::kInfoFrameRecordSize, 0);
    return;
  }
  // Only this frame depends on the format: 1080p60 passes code 16, and a format VideoCode does not
  // list passes 0.
  SetInfoFrame(kInfoFrameAvi, hdmi::AviInfoFrame(VideoCode(signal_)));
  SetInfoFrame(kInfoFrameAudio, hdmi::AudioInfoFrame());
  SetInfoFrame(kInfoFrameSourceProduct, hdmi::SourceProductInfoFrame());
  SetInfoFrame(kInfoFrameMpegSource, hdmi::MpegSourceInfoFrame());
  SetInfoFrame(kInfoFrameVendorSpecific, hdmi::VendorSpecificInfoFrame());
}

// Rebuilds the whole record. The height comes from the current signal and not from the caller, and
// everything after offset 15 is zero.
void HdDevice::SetSamplingInfo(std::int32_t validity, std::int32_t defaultCount) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  auto& v = Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SAMPLING_INFO).value;
  v.assign(kSamplingInfoSize, 0);
  PutI32(v, 0, static_cast<std::int32_t>(kSamplingInfoSize));
  PutI32(v, 4, validity);
  PutI32(v, 8, signal_.height);
  PutI32(v, 12, defaultCount);
}

// The record is packed: a 4-byte size, the phase byte at 4, then six 4-byte values from offset 5,
// which makes 4 + 1 + 24 = 29 bytes. Width and height come before left and top in the record, the
// reverse of the parameters.
void HdDevice::SetDefaultSettings(std::uint8_t phase, std::int32_t left, std::int32_t top,
                                  std::int32_t width, std::int32_t height) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  auto& v = Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_DEFAULT_SETTINGS).value;
  v.assign(kDefaultSettingsSize, 0);
  PutI32(v, 0, static_cast<std::int32_t>(kDefaultSettingsSize));
  v[4] = phase;
  PutI32(v, 5, signal_.lineTotal);  // the card's own: line length and lines
  PutI32(v, 9, signal_.height);
  PutI32(v, 13, width);
  PutI32(v, 17, height);
  PutI32(v, 21, left);
  PutI32(v, 25, top);
  v.resize(kDefaultSettingsSize);
}

std::uint8_t HdDevice::SamplingPhase() const {
  const auto v = PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SAMPLING_PHASE);
  return v.empty() ? 0 : v[0];
}

// Skips the range check of the property handler, so a test can also store a phase from 32 to 254.
void HdDevice::SetSamplingPhase(std::uint8_t phase) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SAMPLING_PHASE).value.assign(1, phase);
}

std::vector<std::uint8_t> HdDevice::ClipSettings() const {
  return PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS);
}

// The record holds width and height (12, 16) ahead of left and top (20, 24), hence the order of
// the offsets.
HdClipWindow HdDevice::ClipWindow() const {
  const auto v = ClipSettings();
  return HdClipWindow{GetI32(v, 20), GetI32(v, 24), GetI32(v, 12), GetI32(v, 16)};
}

std::int32_t HdDevice::ScaleType() const {
  return GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SCALE_TYPE), 4);
}

std::int32_t HdDevice::DeinterlaceType() const {
  return GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_DEINTERLACE_TYPE), 4);
}

std::int32_t HdDevice::FlipFlags() const {
  return GetI32(PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_FLIP_MODE), 4);
}

// Returns the three gains first and then the three offsets, read from 4 to 24 in steps of four.
std::array<std::int32_t, 6> HdDevice::RgbComponents() const {
  const auto v = PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_RGB_COMPONENT_PROC);
  std::array<std::int32_t, 6> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = GetI32(v, 4 + 4 * i);
  return out;
}

std::vector<std::uint8_t> HdDevice::Edid() const {
  const auto v = PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID);
  // SetEdidLength can leave any number here, so the length is limited before it bounds the copy:
  // 300 reads as 256 and -1 as 0.
  const std::int32_t length = std::clamp(GetI32(v, 0), 0, kEdidDataMax);
  if (v.size() < kEdidRecordSize) return {};
  return std::vector<std::uint8_t>(v.begin() + 4, v.begin() + 4 + length);
}

// Keeps at most 256 bytes: from 300 the last 44 are dropped and the stored length says 256. A
// shorter EDID is followed by zeros.
void HdDevice::SetEdid(const std::vector<std::uint8_t>& edid) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  auto& v = Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID).value;
  const std::size_t length = std::min<std::size_t>(edid.size(), kEdidDataMax);
  v.assign(kEdidRecordSize, 0);
  PutI32(v, 0, static_cast<std::int32_t>(length));
  std::copy(edid.begin(), edid.begin() + static_cast<std::ptrdiff_t>(length), v.begin() + 4);
}

// Changes the length field only; the EDID bytes stay, so a later SetEdid is needed to make the two
// agree again.
void HdDevice::SetEdidLength(std::int32_t length) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID).value, 0, length);
}

// The frame stays until SetSignal gets a different signal, which rewrites all five records.
void HdDevice::SetInfoFrame(ULONG id, const hdmi::InfoFrame& frame) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  Prop(PROPSETID_HDMI_CAPTURE, id).value = hdmi::InfoFrameRecord(frame);
}

std::array<std::uint8_t, 5> HdDevice::Aksv() const {
  const auto v = PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_AKSV);
  std::array<std::uint8_t, 5> out{};
  // Copies no more than either side holds; a shorter record leaves zeros at the end of the result.
  std::copy_n(v.begin(), std::min(v.size(), out.size()), out.begin());
  return out;
}

void HdDevice::SetAksv(const std::array<std::uint8_t, 5>& aksv) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_AKSV).value.assign(aksv.begin(), aksv.end());
}

void HdDevice::SetHdcpStatus(std::int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_STATUS).value, 0, status);
}

std::int32_t HdDevice::HdcpContent() const {
  return GetI32(PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT), 0);
}

// Hands out a copy made under the lock, so a later write by the library does not alter what the
// caller holds.
std::vector<std::uint8_t> HdDevice::RepeaterMode() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return repeaterMode_;
}

// A copy as well: events enabled after the call do not appear in it.
std::vector<EnabledEvent> HdDevice::EnabledEvents() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return enabledEvents_;
}

}  // namespace zqp::sim
