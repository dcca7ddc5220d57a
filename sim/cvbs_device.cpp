#include "sim/cvbs_device.h"

#include "ks/sets.h"
#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// A property whose Set accepts codes 0 to count - 1 only.
std::function<HRESULT(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&)> CodeBelow(
    std::int32_t count) {
  return [count](const std::uint8_t* data, std::size_t, std::vector<std::uint8_t>& value) {
    const auto code = static_cast<std::int32_t>(LoadU32(data));
    if (code < 0 || code >= count) return E_INVALIDARG;
    PutI32(value, 0, code);
    return S_OK;
  };
}

std::vector<std::uint8_t> Value32(std::int32_t v) {
  std::vector<std::uint8_t> bytes(4, 0);
  PutI32(bytes, 0, v);
  return bytes;
}

}  // namespace

CvbsSignal Cvbs576i25() {
  return CvbsSignal{};
}

// Leaving out kCvbsFlag25Fps is what marks this signal as 29.97 frames per second; there is no
// separate rate field.
CvbsSignal Cvbs480i30() {
  return CvbsSignal{kCvbsFlagLocked | kCvbsFlagColour, 720, 480};
}

CvbsSignal CvbsNoSignal() {
  return CvbsSignal{0, 0, 0};
}

DeviceIdentity CvbsIdentity() {
  DeviceIdentity id;
  id.value0 = 1;
  id.value4 = 0x20240318;
  id.firmwareValue = 0x00020005;
  id.modelByte = 0x11;
  id.flashType = 0x12;
  id.modelName = "ZQ-SD104";
  id.text4 = "C03";
  id.serial = "SD104-2403-004711";
  id.versionByte = 0x03;
  id.hardwareText1 = u"ZQ SD104 4\u00D7 composite capture card";
  id.hardwareText2 = u"PCIe x1 \u00B7 rev C";
  id.hardwareValue32 = 0x00041CD7;
  id.hardwareValue16a = 0x0200;
  id.hardwareValue16b = 0x0004;
  // Identifiers and values are matched by position, eleven of each: 0x0020 pairs with 576 and
  // 0x0021 with 480. Insert or remove entries in both lists together.
  id.featureIds = {0x0001, 0x0003, 0xFFFF, 0x0020, 0x0021, 0xFFFF,
                   0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  id.featureValues = {1, 4, 0, 576, 480, 0, 0, 0, 0, 0, 0};
  return id;
}

CvbsDevice::CvbsDevice(const DeviceIdentity& identity) : KsDevice(identity) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_DEINTERLACE_TYPE, Value32(1));
  Prop(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_DEINTERLACE_TYPE).onSet =
      CodeBelow(kDeinterlaceTypes);
  // Unlike the deinterlace and scale codes, this mode gets no onSet handler, so no range is
  // imposed on it here.
  SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, Value32(0));
  SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SCALE_TYPE, Value32(0));
  Prop(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SCALE_TYPE).onSet = CodeBelow(kScaleTypes);
  SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_CLIP, std::vector<std::uint8_t>(16, 0));
  SetMargins(CvbsMargins{8, 8, 0, 0});  // 704 active samples of a 720-sample line
  // Registered for Get only, since the status is something the card reports. SetSignal still
  // changes it because it writes the stored bytes and does not go through a property Set.
  SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SIGNAL_STATUS, std::vector<std::uint8_t>(12, 0),
          KSPROPERTY_SUPPORT_GET);
  SetSignal(Cvbs576i25());

  // Colour controls, each with its own range so that a mix-up shows.
  ProcAmp(VideoProcAmp_Brightness) =
      ProcAmpControl{0, 255, 1, 128, VideoProcAmp_Flags_Manual, 128, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Contrast) =
      ProcAmpControl{0, 200, 1, 100, VideoProcAmp_Flags_Manual, 100, VideoProcAmp_Flags_Manual};
  // Hue is the one control with a signed range, centred on 0.
  ProcAmp(VideoProcAmp_Hue) =
      ProcAmpControl{-90, 90, 1, 0, VideoProcAmp_Flags_Manual, 0, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Saturation) =
      ProcAmpControl{0, 127, 1, 64, VideoProcAmp_Flags_Manual, 64, VideoProcAmp_Flags_Manual};
}

void CvbsDevice::SetSignal(const CvbsSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  auto& v = Prop(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SIGNAL_STATUS).value;
  // Resetting to twelve bytes first guarantees room for the three fields at offsets 0, 4 and 8.
  v.assign(12, 0);
  PutI32(v, 0, static_cast<std::int32_t>(signal.flags));
  PutI32(v, 4, signal.width);
  PutI32(v, 8, signal.height);
}

void CvbsDevice::SetFlags(std::uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Reading, changing and storing happen under one lock, so a size set by another thread in
  // between cannot be overwritten with the old one. SetSignal locks again, which the recursive
  // mutex permits.
  CvbsSignal s = Signal();
  s.flags = flags;
  SetSignal(s);
}

void CvbsDevice::SetSize(std::int32_t width, std::int32_t height) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  CvbsSignal s = Signal();
  s.width = width;
  s.height = height;
  SetSignal(s);
}

CvbsSignal CvbsDevice::Signal() const {
  const auto v = PropValue(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_SIGNAL_STATUS);
  return CvbsSignal{static_cast<std::uint32_t>(GetI32(v, 0)), GetI32(v, 4), GetI32(v, 8)};
}

CvbsMargins CvbsDevice::Margins() const {
  const auto v = PropValue(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_CLIP);
  return CvbsMargins{GetI32(v, 0), GetI32(v, 4), GetI32(v, 8), GetI32(v, 12)};
}

void CvbsDevice::SetMargins(const CvbsMargins& m) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  auto& v = Prop(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_CLIP).value;
  v.assign(16, 0);
  // The record holds edge margins in the order left, right, top, bottom, not a rectangle.
  // Margins() decodes the same offsets, so the two must change together.
  PutI32(v, 0, m.left);
  PutI32(v, 4, m.right);
  PutI32(v, 8, m.top);
  PutI32(v, 12, m.bottom);
}

std::int32_t CvbsDevice::Value(ULONG id) const {
  return GetI32(PropValue(PROPSETID_CVBS_CAPTURE, id), 0);
}

void CvbsDevice::SetValue(ULONG id, std::int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Bypasses the onSet check: SetScaleType(7) stores 7, although a property Set of 7 would be
  // refused.
  PutI32(Prop(PROPSETID_CVBS_CAPTURE, id).value, 0, value);
}

std::int32_t CvbsDevice::SquarePixelMode() const {
  return Value(KSPROPERTY_CVBS_SQUARE_PIXEL_MODE);
}
void CvbsDevice::SetSquarePixelMode(std::int32_t mode) {
  SetValue(KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, mode);
}
std::int32_t CvbsDevice::ScaleType() const {
  return Value(KSPROPERTY_CVBS_SCALE_TYPE);
}
void CvbsDevice::SetScaleType(std::int32_t type) {
  SetValue(KSPROPERTY_CVBS_SCALE_TYPE, type);
}
std::int32_t CvbsDevice::DeinterlaceType() const {
  return Value(KSPROPERTY_CVBS_DEINTERLACE_TYPE);
}
void CvbsDevice::SetDeinterlaceType(std::int32_t type) {
  SetValue(KSPROPERTY_CVBS_DEINTERLACE_TYPE, type);
}

}  // namespace zqp::sim
