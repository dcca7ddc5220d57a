#include "sim/hd_device.h"

#include "ks/sets.h"

namespace zqp::sim {

HdSignal Hd1080p60() {
  return HdSignal{};
}

HdSignal Hd720p50() {
  HdSignal s;
  s.width = 1280;
  s.height = 720;
  s.frameRate = 50;
  s.frameDuration = 200000;
  return s;
}

HdSignal Hd1080i30() {
  HdSignal s;
  s.frameRate = 30;
  s.interlaced = true;
  s.frameDuration = 333667;
  return s;
}

HdSignal HdNoSignal() {
  HdSignal s;
  s.present = false;
  s.width = 0;
  s.height = 0;
  s.frameRate = 0;
  s.frameDuration = 0;
  return s;
}

HdDevice::HdDevice() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Input caps: HDMI (0), analog component (1) and DVI (2).
  std::vector<std::uint8_t> caps(8, 0);
  PutI32(caps, 0, 3);  // input count, not interpreted by the library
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
  if (signal == signal_) return;
  signal_ = signal;
  ++signalId_;
  WriteStatus();
  ResetClipSettings();
}

HdSignal HdDevice::Signal() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signal_;
}

std::int32_t HdDevice::SignalId() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signalId_;
}

void HdDevice::SetSignalId(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  signalId_ = id;
  WriteStatus();
}

void HdDevice::SetInputCaps(std::uint32_t mask) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  PutI32(Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS).value, 4,
         static_cast<std::int32_t>(mask));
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

void HdDevice::ResetClipSettings() {
  auto& v = Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS).value;
  v.assign(28, 0);
  PutI32(v, 0, signalId_);
  PutI32(v, 4, 64);
  PutI32(v, 8, signal_.width);
  PutI32(v, 12, signal_.width);
  PutI32(v, 16, signal_.height);
}

}  // namespace zqp::sim
