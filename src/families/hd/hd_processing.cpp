// HD family: processing controls (scaling, deinterlacing, flipping, RGB
// components, sampling phase and count, clipping).
//
// Every value lives in the driver and is read anew at each call. Records the
// library sends are built from zero, so the fields it does not fill (the first
// field of the scale, deinterlace and flip records, the sampling count of a
// clip write) go to the driver as zero.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "families/hd/hd_handler.h"
#include "families/hd/hd_records.h"
#include "ks/property_sets.h"

namespace zqp {
namespace {

using I32 = std::int32_t;

template <class T>
void Store(T* out, T value) {
  if (out != nullptr) *out = value;
}

// The range of sampling counts the card can sample at.
constexpr I32 kMinimumSamplingCount = 320;
constexpr I32 kMaximumSamplingCount = 4000;
constexpr I32 kSampleRateLimit = 170000000;

// A result of clip arithmetic on driver values, brought back into 32 bits.
I32 Clamp32(std::int64_t v) {
  return static_cast<I32>(std::clamp<std::int64_t>(v, std::numeric_limits<I32>::min(),
                                                   std::numeric_limits<I32>::max()));
}

// Sampling phase and count exist only on input type 1. The handler's own
// input-type operation answers which input is selected.
constexpr I32 kSampledInputType = 1;

HRESULT CheckSamplingInput(CZQHDCapturePropertyHandler& handler) {
  I32 type = 0;
  const HRESULT hr = handler.GetInputType(&type);
  if (FAILED(hr)) return hr;
  return type == kSampledInputType ? S_OK : E_UNEXPECTED;
}

}  // namespace

// --- scale, deinterlace, flip ------------------------------------------------------

HRESULT CZQHDCapturePropertyHandler::GetScaleType(I32* type) {
  hd::TypeValue record;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SCALE_TYPE, record);
  if (FAILED(hr)) return hr;
  Store(type, record.value());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetScaleType(I32 type) {
  hd::TypeValue record;
  record.setValue(type);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_SCALE_TYPE, record);
}

HRESULT CZQHDCapturePropertyHandler::GetDeinterlaceType(I32* type) {
  hd::TypeValue record;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_DEINTERLACE_TYPE, record);
  if (FAILED(hr)) return hr;
  Store(type, record.value());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetDeinterlaceType(I32 type) {
  hd::TypeValue record;
  record.setValue(type);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_DEINTERLACE_TYPE, record);
}

HRESULT CZQHDCapturePropertyHandler::GetFlipMode(I32* first, I32* second) {
  hd::TypeValue record;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_FLIP_MODE, record);
  if (FAILED(hr)) return hr;
  Store(first, (record.value() & hd::kFlipFirst) != 0 ? 1 : 0);
  Store(second, (record.value() & hd::kFlipSecond) != 0 ? 1 : 0);
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetFlipMode(I32 first, I32 second) {
  hd::TypeValue record;
  record.setValue((first != 0 ? hd::kFlipFirst : 0) | (second != 0 ? hd::kFlipSecond : 0));
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_FLIP_MODE, record);
}

// --- RGB components ------------------------------------------------------------------

HRESULT CZQHDCapturePropertyHandler::GetRGBComponentProcParam(I32* c1a, I32* c1b, I32* c2a,
                                                              I32* c2b, I32* c3a, I32* c3b) {
  hd::RgbComponents record;
  const HRESULT hr =
      ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_RGB_COMPONENT_PROC, record);
  if (FAILED(hr)) return hr;
  Store(c1a, record.c1First());
  Store(c1b, record.c1Second());
  Store(c2a, record.c2First());
  Store(c2b, record.c2Second());
  Store(c3a, record.c3First());
  Store(c3b, record.c3Second());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetRGBComponentProcParam(I32 c1a, I32 c1b, I32 c2a, I32 c2b,
                                                              I32 c3a, I32 c3b) {
  hd::RgbComponents record;
  record.setMarker();
  record.setC1First(c1a);
  record.setC1Second(c1b);
  record.setC2First(c2a);
  record.setC2Second(c2b);
  record.setC3First(c3a);
  record.setC3Second(c3b);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_RGB_COMPONENT_PROC, record);
}

// --- sampling ------------------------------------------------------------------------

HRESULT CZQHDCapturePropertyHandler::GetSamplingPhaseRange(std::uint8_t* minimum,
                                                           std::uint8_t* maximum,
                                                           std::uint8_t* defaultPhase) {
  const HRESULT check = CheckSamplingInput(*this);
  if (FAILED(check)) return check;
  hd::DefaultSettings defaults;
  const HRESULT hr =
      ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_DEFAULT_SETTINGS, defaults);
  // The range is fixed; the outputs are written also when the defaults cannot
  // be read, the default phase then being 0 rather than whatever a failing
  // driver left in the buffer.
  if (FAILED(hr)) defaults.Clear();
  Store<std::uint8_t>(minimum, 0);
  Store<std::uint8_t>(maximum, hd::SamplingPhase::kMaximum);
  Store(defaultPhase, defaults.defaultPhase());
  return hr;
}

HRESULT CZQHDCapturePropertyHandler::GetSamplingPhase(std::uint8_t* phase) {
  HRESULT hr = CheckSamplingInput(*this);
  if (FAILED(hr)) return hr;
  hd::SamplingPhase record;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SAMPLING_PHASE, record);
  if (FAILED(hr)) return hr;
  Store(phase, record.value());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetSamplingPhase(I32 automatic, std::uint8_t phase) {
  const HRESULT hr = CheckSamplingInput(*this);
  if (FAILED(hr)) return hr;
  // Checked also when the card is to choose the phase itself.
  if (phase > hd::SamplingPhase::kMaximum) return E_INVALIDARG;
  hd::SamplingPhase record;
  record.setValue(automatic != 0 ? hd::SamplingPhase::kAuto : phase);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_SAMPLING_PHASE, record);
}

HRESULT CZQHDCapturePropertyHandler::GetSamplingCountRange(I32* minimum, I32* maximum,
                                                           I32* defaultCount) {
  HRESULT hr = CheckSamplingInput(*this);
  if (FAILED(hr)) return hr;
  hd::SignalStatus status;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status);
  if (FAILED(hr)) return hr;
  if (status.present() == 0) {
    Store(minimum, 0);
    Store(maximum, 0);
    Store(defaultCount, 0);
    return S_OK;
  }
  hd::SamplingInfo info;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SAMPLING_INFO, info);
  if (FAILED(hr)) return hr;
  if (info.validity() <= 0) return E_UNEXPECTED;
  // The maximum follows from the line rate: a signal without a height or a
  // frame rate has none.
  const I32 height = status.height();
  const I32 rate = status.frameRate();
  if (height == 0 || rate == 0) return E_UNEXPECTED;
  // Two divisions one after the other: no product that could overflow.
  const I32 q = kSampleRateLimit / height / rate;
  const I32 most = std::min(q, kMaximumSamplingCount);
  I32 def = std::min(info.defaultCount(), most);
  if (def <= kMinimumSamplingCount) def = kMinimumSamplingCount;
  Store(minimum, kMinimumSamplingCount);
  Store(maximum, most);
  Store(defaultCount, def);
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::GetSamplingCount(I32* count) {
  HRESULT hr = CheckSamplingInput(*this);
  if (FAILED(hr)) return hr;
  hd::ClipSettings clip;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
  if (FAILED(hr)) return hr;
  Store(count, clip.samplingCount());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetSamplingCount(I32 count) {
  HRESULT hr = CheckSamplingInput(*this);
  if (FAILED(hr)) return hr;
  hd::ClipSettings clip;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
  if (FAILED(hr)) return hr;
  clip.setSignalId(LastSignalId());
  clip.setMarker();
  clip.setSamplingCount(count);
  // Pull the clip inside the new line length. The arithmetic is done in 64
  // bits, so that no driver value can make it overflow.
  std::int64_t left = clip.left();
  std::int64_t width = clip.width();
  if (left >= count) left = std::max<std::int64_t>(count - width, 0);
  if (left + width > count) width = count - left;
  clip.setLeft(Clamp32(left));
  clip.setWidth(Clamp32(width));
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
}

// --- clipping ------------------------------------------------------------------------

HRESULT CZQHDCapturePropertyHandler::GetDefClip(I32* left, I32* top, I32* width, I32* height) {
  hd::DefaultSettings defaults;
  const HRESULT hr =
      ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_DEFAULT_SETTINGS, defaults);
  if (FAILED(hr)) return hr;
  Store(left, defaults.left());
  Store(top, defaults.top());
  Store(width, defaults.width());
  Store(height, defaults.height());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::GetClip(I32* left, I32* top, I32* width, I32* height) {
  hd::ClipSettings clip;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
  if (FAILED(hr)) return hr;
  Store(left, clip.left());
  Store(top, clip.top());
  Store(width, clip.width());
  Store(height, clip.height());
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetClip(I32 left, I32 top, I32 width, I32 height) {
  // A fresh record: the driver's is not read, and the sampling count stays 0.
  hd::ClipSettings clip;
  clip.setSignalId(LastSignalId());
  clip.setMarker();
  clip.setWidth(width);
  clip.setHeight(height);
  clip.setLeft(left);
  clip.setTop(top);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
}

}  // namespace zqp
