#include "sim/zal_device.h"

#include <algorithm>
#include <cstring>

#include "families/zal/zal_interface.h"
#include "ks/sets.h"
#include "sim/hdmi_data.h"
#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// The caller's record, filled as bytes at the card's own offsets (below) and
// of the card's own size (zal_device.h); its declaration is the library's.
template <class Record>
std::uint8_t* BytesOf(Record* record) {
  return reinterpret_cast<std::uint8_t*>(record);
}
template <class Record>
const std::uint8_t* BytesOf(const Record* record) {
  return reinterpret_cast<const std::uint8_t*>(record);
}

std::uint8_t Checksum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i)
    sum += bytes[i];
  return static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
}

// Fills the bytes the library does not interpret with a pattern of the
// device's own, so that a write-back that loses them shows.
void FillPattern(std::vector<std::uint8_t>& bytes, std::uint8_t seed) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
}

}  // namespace

ZalSignal Zal1080p60() {
  return ZalSignal{};
}

ZalSignal Zal720p60() {
  ZalSignal s;
  s.clipWidth = 1280;
  s.clipHeight = 720;
  s.samplingCount = 1650;
  s.height = 720;
  s.value46 = 0x0750;
  return s;
}

ZalSignal ZalNoSignal() {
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

// --- the interface object --------------------------------------------------------

class ZalObject final : public IZalCaptureDevice {
 public:
  // Without a device every position answers E_NOTIMPL.
  ZalObject(SimFilter& filter, ZalDevice* device) : filter_(filter), device_(device) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return filter_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(Iface::Zal); }
  ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(Iface::Zal); }

  HRESULT STDMETHODCALLTYPE GetDeviceInfo(ZAL_DEVICE_INFO* info) override {
    return Run(kZalGetDeviceInfo, Entry(info, kZalDeviceInfoSize), 0, [&] {
      if (info == nullptr) return E_POINTER;
      const auto bytes = device_->DeviceInfoBytes();
      std::memcpy(BytesOf(info), bytes.data(), kZalDeviceInfoSize);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetDeviceName(WCHAR* name, ULONG* capacity) override {
    return Run(kZalGetDeviceName, {}, capacity ? *capacity : 0, [&] {
      if (name == nullptr || capacity == nullptr) return E_POINTER;
      const std::u16string& text =
          device_->nameOverride_ ? device_->name_ : device_->identity_.name;
      const std::size_t room = *capacity;
      const std::size_t n = std::min(text.size(), room);
      for (std::size_t i = 0; i < n; ++i)
        name[i] = static_cast<WCHAR>(text[i]);
      if (n < room) name[n] = 0;  // a name that fills the buffer comes without its NUL
      *capacity = static_cast<ULONG>(n);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE RegisterNotification(HANDLE event, ULONGLONG mask,
                                                 ULONGLONG* cookie) override {
    return Run(kZalRegisterNotification, {}, static_cast<std::int64_t>(mask), [&] {
      if (cookie == nullptr) return E_POINTER;
      ZalRegistration r{true, device_->nextCookie_++, mask, event, filter_.RefCount(Iface::Zal)};
      device_->registrations_.push_back(r);
      device_->registrationLog_.push_back(r);
      *cookie = r.cookie;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE UnregisterNotification(ULONGLONG cookie) override {
    return Run(kZalUnregisterNotification, {}, static_cast<std::int64_t>(cookie), [&] {
      auto& list = device_->registrations_;
      auto it = std::find_if(list.begin(), list.end(),
                             [&](const ZalRegistration& r) { return r.cookie == cookie; });
      if (it == list.end()) return E_INVALIDARG;
      ZalRegistration r = *it;
      r.registered = false;
      r.references = filter_.RefCount(Iface::Zal);
      device_->registrationLog_.push_back(r);
      list.erase(it);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputSourceCount(ULONG* count) override {
    return Run(kZalGetInputSourceCount, {}, count ? *count : 0, [&] {
      if (count == nullptr) return E_POINTER;
      *count = static_cast<ULONG>(device_->sources_.size());
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputSources(ULONG* codes, ULONG* count) override {
    return Run(kZalGetInputSources, {}, count ? *count : 0, [&] {
      if (codes == nullptr || count == nullptr) return E_POINTER;
      // The caller's count is the room of its array.
      const std::size_t n = std::min<std::size_t>(*count, device_->sources_.size());
      std::copy_n(device_->sources_.begin(), n, codes);
      *count = static_cast<ULONG>(n);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetAutoInputDetection(LONG value) override {
    return Run(kZalSetAutoInputDetection, {}, value, [&] {
      device_->autoDetect_ = value;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetAutoInputDetection(BYTE* flag) override {
    return Run(kZalGetAutoInputDetection, {}, flag ? *flag : 0, [&] {
      if (flag == nullptr) return E_POINTER;
      *flag = device_->autoDetect_ != 0 ? device_->autoDetectFlag_ : 0;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetInputSource(ULONG code) override {
    return Run(kZalSetInputSource, {}, code, [&] {
      const auto& list = device_->sources_;
      if (std::find(list.begin(), list.end(), code) == list.end()) return E_INVALIDARG;
      device_->source_ = code;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputSource(ULONG* code) override {
    return Run(kZalGetInputSource, {}, code ? *code : 0, [&] {
      if (code == nullptr) return E_POINTER;
      *code = device_->source_;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE WriteEDID(const BYTE* data, std::int32_t length) override {
    std::vector<std::uint8_t> sent;
    if (data != nullptr && length > 0 && length <= 256) sent.assign(data, data + length);
    return Run(kZalWriteEDID, std::move(sent), length, [&] {
      if (length < 0 || length > 256) return E_INVALIDARG;
      if (data == nullptr && length > 0) return E_POINTER;
      device_->edid_.assign(data, data + length);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE ReadEDID(BYTE* data, std::int32_t* length) override {
    return Run(kZalReadEDID, {}, length ? *length : 0, [&] {
      if (length == nullptr) return E_POINTER;
      const auto need = static_cast<std::int32_t>(device_->edid_.size());
      if (data == nullptr || *length < need) {
        const bool sizeQuery = data == nullptr;
        *length = need;
        return sizeQuery ? S_OK : kBufferTooSmall;
      }
      std::copy(device_->edid_.begin(), device_->edid_.end(), data);
      *length = need;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputTiming(ZAL_INPUT_TIMING* timing) override {
    return Answer(kZalGetInputTiming, timing, device_->timing_);
  }
  HRESULT STDMETHODCALLTYPE GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) override {
    return Answer(kZalGetVideoSignalStatus, status, device_->signal_);
  }
  HRESULT STDMETHODCALLTYPE GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) override {
    return Answer(kZalGetAuxiliaryStatus, status, device_->auxiliary_);
  }

  HRESULT STDMETHODCALLTYPE GetHDMIState(ULONG* state) override {
    return Run(kZalGetHDMIState, {}, 0, [&] {
      if (state == nullptr) return E_POINTER;
      *state = device_->hdmiState_;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInfoFramePacket(ULONG code, ZAL_INFOFRAME_PACKET* packet) override {
    return Run(kZalGetInfoFramePacket, Entry(packet, kZalInfoFramePacketSize), code, [&] {
      if (packet == nullptr) return E_POINTER;
      if (code >= device_->packets_.size()) return E_INVALIDARG;
      const auto& bytes = device_->packets_[code];
      if (bytes.empty()) return E_FAIL;  // no such InfoFrame received
      std::memcpy(BytesOf(packet), bytes.data(), kZalInfoFramePacketSize);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE
  SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) override {
    return Run(kZalSetProcessingSettings, Entry(settings, kZalProcessingSize), 0, [&] {
      if (settings == nullptr) return E_POINTER;
      std::memcpy(device_->processing_.data(), BytesOf(settings), kZalProcessingSize);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) override {
    return Answer(kZalGetProcessingSettings, settings, device_->processing_);
  }

  HRESULT STDMETHODCALLTYPE SetPhase(BYTE phase) override {
    return Run(kZalSetPhase, {}, phase, [&] {
      if (phase > 63) return E_INVALIDARG;
      device_->phase_ = phase;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetPhase(BYTE* phase) override {
    return Run(kZalGetPhase, {}, 0, [&] {
      if (phase == nullptr) return E_POINTER;
      *phase = device_->phase_;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetAutoPhase(BYTE automatic) override {
    return Run(kZalSetAutoPhase, {}, automatic, [&] {
      device_->autoPhase_ = automatic;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) override {
    return Run(kZalGetTimingDetail, Entry(detail, kZalTimingDetailSize), value ? *value : 0, [&] {
      if (detail == nullptr || value == nullptr) return E_POINTER;
      std::memcpy(BytesOf(detail), device_->timingDetail_.data(), kZalTimingDetailSize);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetTiming(const ZAL_TIMING_UPDATE* update) override {
    return Run(kZalSetTiming, Entry(update, kZalTimingUpdateSize), 0, [&] {
      if (update == nullptr) return E_POINTER;
      // The two timing stretches the card answered, with the new sampling
      // count at 24 in place of the timing's own.
      const std::vector<std::uint8_t> bytes(BytesOf(update),
                                            BytesOf(update) + kZalTimingUpdateSize);
      const std::uint16_t count = GetU16(bytes, 24);
      PutU16(device_->timing_, 58, count);
      PutI32(device_->signal_, 20, count);
      return S_OK;
    });
  }

  // Positions the library does not call.
  HRESULT STDMETHODCALLTYPE Reserved04() override { return Unused(4); }
  HRESULT STDMETHODCALLTYPE Reserved05() override { return Unused(5); }
  HRESULT STDMETHODCALLTYPE Reserved06() override { return Unused(6); }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return Unused(10); }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return Unused(13); }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return Unused(14); }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return Unused(17); }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return Unused(18); }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return Unused(19); }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return Unused(22); }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return Unused(23); }
  HRESULT STDMETHODCALLTYPE Reserved31() override { return Unused(31); }
  HRESULT STDMETHODCALLTYPE Reserved32() override { return Unused(32); }
  HRESULT STDMETHODCALLTYPE Reserved33() override { return Unused(33); }
  HRESULT STDMETHODCALLTYPE Reserved34() override { return Unused(34); }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return Unused(35); }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return Unused(36); }
  HRESULT STDMETHODCALLTYPE Reserved37() override { return Unused(37); }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return Unused(38); }
  HRESULT STDMETHODCALLTYPE Reserved39() override { return Unused(39); }
  HRESULT STDMETHODCALLTYPE Reserved42() override { return Unused(42); }
  HRESULT STDMETHODCALLTYPE Reserved43() override { return Unused(43); }
  HRESULT STDMETHODCALLTYPE Reserved44() override { return Unused(44); }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return Unused(45); }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return Unused(46); }
  HRESULT STDMETHODCALLTYPE Reserved47() override { return Unused(47); }
  HRESULT STDMETHODCALLTYPE Reserved48() override { return Unused(48); }
  HRESULT STDMETHODCALLTYPE Reserved49() override { return Unused(49); }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return Unused(50); }
  HRESULT STDMETHODCALLTYPE Reserved51() override { return Unused(51); }
  HRESULT STDMETHODCALLTYPE Reserved52() override { return Unused(52); }
  HRESULT STDMETHODCALLTYPE Reserved53() override { return Unused(53); }
  HRESULT STDMETHODCALLTYPE Reserved54() override { return Unused(54); }
  HRESULT STDMETHODCALLTYPE Reserved55() override { return Unused(55); }
  HRESULT STDMETHODCALLTYPE Reserved56() override { return Unused(56); }
  HRESULT STDMETHODCALLTYPE Reserved57() override { return Unused(57); }
  HRESULT STDMETHODCALLTYPE Reserved61() override { return Unused(61); }
  HRESULT STDMETHODCALLTYPE Reserved62() override { return Unused(62); }

 private:
  template <class Perform>
  HRESULT Run(ULONG position, std::vector<std::uint8_t> data, std::int64_t value,
              Perform&& perform) {
    const auto size = static_cast<ULONG>(data.size());
    CallRecord record = CallRecord(CallKind::Zal)
                            .On(IID_IZalCaptureDevice, position)
                            .Buffer(size)
                            .Sent(std::move(data))
                            .Value(value);
    if (device_ == nullptr) return filter_.Dispatch(std::move(record), [] { return E_NOTIMPL; });
    return filter_.Dispatch(std::move(record), perform);
  }

  // The `size` bytes of a record the library hands over, as it hands them over.
  template <class Record>
  static std::vector<std::uint8_t> Entry(const Record* record, std::size_t size) {
    if (record == nullptr) return {};
    return std::vector<std::uint8_t>(BytesOf(record), BytesOf(record) + size);
  }

  // Fills the caller's record with the card's `bytes`, a record of its own size.
  template <class Record>
  HRESULT Answer(ULONG position, Record* record, const std::vector<std::uint8_t>& bytes) {
    return Run(position, Entry(record, bytes.size()), 0, [&] {
      if (record == nullptr) return E_POINTER;
      std::memcpy(BytesOf(record), bytes.data(), bytes.size());
      return S_OK;
    });
  }

  HRESULT Unused(ULONG position) {
    return Run(position, {}, 0, [] { return E_NOTIMPL; });
  }

  SimFilter& filter_;
  ZalDevice* device_;
};

// --- the device --------------------------------------------------------------------

ZalDevice::ZalDevice() : object_(std::make_unique<ZalObject>(*this, this)) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, object_.get());

  // The input timing: pixel clock in 10 kHz, refresh rate and active lines
  // around the library's fields in part 1; sync widths, porches and polarity
  // around them in part 2.
  FillPattern(timing_, 0x31);
  timing_[0] = 1;
  PutU16(timing_, 5, 14850);
  PutU16(timing_, 7, 60);
  PutU16(timing_, 13, 1080);
  PutU16(timing_, 46, 44);
  PutU16(timing_, 48, 148);
  PutU16(timing_, 52, 5);
  PutU16(timing_, 56, 36);
  timing_[60] = 0x03;
  WriteTiming(ZalTiming1080p60());

  signal_.assign(kZalSignalStatusSize, 0);
  WriteSignal(Zal1080p60());
  FillPattern(auxiliary_, 0x90);

  FillPattern(processing_, 0x11);
  PutI32(processing_, 4, 0);
  PutI32(processing_, 8, 0);
  PutI32(processing_, 12, 1920);
  PutI32(processing_, 16, 1080);
  PutI32(processing_, 41, 0);
  PutI32(processing_, 45, 0);

  FillPattern(timingDetail_, 0x55);
  SetTimingDetailParts({1920, 88, 44, 148});

  // AVI, audio, source product description, vendor-specific and dynamic range
  // InfoFrames, by packet code.
  packets_[0] = MakeInfoFramePacket(0x82, 2, {0x10, 0x28, 0x00, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  packets_[1] = MakeInfoFramePacket(0x84, 1, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<std::uint8_t> spd(25, 0);
  std::memcpy(spd.data(), "ZQP", 3);
  std::memcpy(spd.data() + 8, "ZAL capture", 11);
  spd[24] = 0x09;
  packets_[2] = MakeInfoFramePacket(0x83, 1, spd);
  packets_[3] = MakeInfoFramePacket(0x81, 1, {0x03, 0x0C, 0x00, 0x00, 0x00});
  std::vector<std::uint8_t> drm(26, 0);
  drm[0] = 0x02;  // SMPTE ST 2084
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

ZalDevice::~ZalDevice() = default;

ZalStub::ZalStub(SimFilter& filter) : object_(std::make_unique<ZalObject>(filter, nullptr)) {
  filter.RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, object_.get());
}

ZalStub::~ZalStub() = default;

std::vector<std::uint8_t> ZalDevice::DeviceInfoBytes() const {
  if (!deviceInfoOverride_.empty()) return deviceInfoOverride_;
  std::vector<std::uint8_t> b(kZalDeviceInfoSize, 0);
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
  bytes.resize(kZalDeviceInfoSize, 0);
  deviceInfoOverride_ = std::move(bytes);
}

void ZalDevice::SetDeviceName(std::u16string name) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  nameOverride_ = true;
  name_ = std::move(name);
}

void ZalDevice::WriteSignal(const ZalSignal& s) {
  PutI32(signal_, 0, s.state);
  PutI32(signal_, 4, s.clipLeft);
  PutI32(signal_, 8, s.clipTop);
  PutI32(signal_, 12, s.clipWidth);
  PutI32(signal_, 16, s.clipHeight);
  PutI32(signal_, 20, s.samplingCount);
  PutI32(signal_, 24, s.height);
  signal_[28] = s.interlaced ? 1 : 0;
  PutI32(signal_, 29, s.frameDuration);
  PutI32(signal_, 46, s.value46);
}

void ZalDevice::WriteTiming(const ZalTiming& t) {
  timing_[0] = t.valid ? 1 : 0;
  PutU32(timing_, 9, t.frameDuration);
  PutU16(timing_, 15, t.linesPerFrame);
  PutU16(timing_, 50, t.lowerBoundA);
  PutU16(timing_, 54, t.lowerBoundB);
  PutU16(timing_, 58, t.samplingCount);
}

void ZalDevice::SetSignal(const ZalSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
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
  bytes.resize(kZalInputTimingSize, 0);
  timing_ = std::move(bytes);
}

std::vector<std::uint8_t> ZalDevice::ProcessingSettings() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return processing_;
}

void ZalDevice::SetProcessingSettings(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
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
  PutI32(processing_, 45, code);
}

void ZalDevice::SetDeinterlaceCode(std::int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(processing_, 41, code);
}

void ZalDevice::SetPhase(std::uint8_t phase) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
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
  if (code >= packets_.size()) return;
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
  const std::size_t n = std::min<std::size_t>(payload.size(), 28);
  p[0] = type;
  p[1] = version;
  p[2] = static_cast<std::uint8_t>(n);
  std::copy_n(payload.begin(), n, p.begin() + 4);
  p[3] = 0;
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
  return registrations_;
}

std::vector<ZalRegistration> ZalDevice::RegistrationLog() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return registrationLog_;
}

void ZalDevice::SetHdcpStatus(std::int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_STATUS).value, 0, status);
}

std::int32_t ZalDevice::HdcpContent() const {
  return GetI32(PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT), 0);
}

}  // namespace zqp::sim
