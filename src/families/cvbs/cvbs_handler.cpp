// CVBS family: signal status, clipping, sampling, scaling and deinterlacing
// over PROPSETID_CVBS_CAPTURE.
#include "families/cvbs/cvbs_handler.h"

#include <cstring>

#include "ks/property_sets.h"

namespace zqp {
namespace {

using I32 = std::int32_t;

// The caller's value is written only after a successful read; on failure it keeps what it held.
HRESULT ReadValue(IKsPropertySet* ps, DWORD id, I32* value) {
  if (value == nullptr) return E_POINTER;
  cvbs::Value32 record;
  const HRESULT hr = ks::kCvbsProperties.Read(ps, id, record);
  if (FAILED(hr)) return hr;
  *value = record.value();
  return S_OK;
}

// The value is passed on without a range check, so the result is whatever the driver answers.
HRESULT WriteValue(IKsPropertySet* ps, DWORD id, I32 value) {
  cvbs::Value32 record;
  record.setValue(value);
  return ks::kCvbsProperties.Write(ps, id, record);
}

// a - b - c in 32-bit two's complement: the driver's sizes and margins are
// not trusted to keep the result in range.
I32 Minus(I32 a, I32 b, I32 c) {
  // Unsigned subtraction wraps where signed overflow would be undefined. For example, 0 - 512 - 0
  // comes out as -512.
  return static_cast<I32>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b) -
                          static_cast<std::uint32_t>(c));
}

bool IsEven(I32 v) {
  // Comparing with zero also works for negative numbers: -3 % 2 is -1, which a test for 1 would
  // miss.
  return v % 2 == 0;
}

// The smallest rectangle and the largest offsets the card can capture.
constexpr I32 kMaxClipOffset = 128;
constexpr I32 kMinClipWidth = 512;
constexpr I32 kMinClipHeight = 320;

}  // namespace

HRESULT CZQCVBSPropertyHandler::GetSignalStatus(cvbs::SignalStatus* status) {
  if (status == nullptr) return E_POINTER;
  return ks::kCvbsProperties.Read(PropertySet(), KSPROPERTY_CVBS_SIGNAL_STATUS, *status);
}

HRESULT CZQCVBSPropertyHandler::Initialize() {
  if (PropertySet() == nullptr) return E_POINTER;
  const HRESULT hr = AcquireVideoProcAmp();
  if (FAILED(hr)) return hr;
  // The status seen at open is the reference for the first change query; a
  // status that cannot be read leaves the reference all zero.
  cvbs::SignalStatus status;
  // A failed read does not fail Initialize. With the reference still zero, the first successful
  // change query answers S_OK as soon as any status byte is nonzero.
  if (SUCCEEDED(GetSignalStatus(&status))) m_lastStatus = status;
  return S_OK;
}

HRESULT CZQCVBSPropertyHandler::IsSignalPresent() {
  cvbs::SignalStatus status;
  const HRESULT hr = GetSignalStatus(&status);
  if (FAILED(hr)) return hr;
  return status.hasSignal() ? S_OK : S_FALSE;
}

HRESULT CZQCVBSPropertyHandler::IsSignalChanged() {
  cvbs::SignalStatus status;
  const HRESULT hr = GetSignalStatus(&status);
  if (FAILED(hr)) return hr;
  // The whole record is compared, so a change in a field that GetSignalFormat does not return
  // counts too. A failed read returned earlier and left the reference alone, so the change is
  // still found by a later query.
  if (std::memcmp(status.data(), m_lastStatus.data(), status.size()) == 0) return S_FALSE;
  // Storing the new status makes a change count once: going from 720x480 to 720x576 gives S_OK on
  // the next query and S_FALSE on the one after. The reference belongs to the handler, so callers
  // sharing it also share that single report.
  m_lastStatus = status;
  return S_OK;
}

// The rate comes from one flag: set means 25 fps, clear means 29.97. If the status cannot be read,
// the outputs stay untouched, unlike the no-signal case, which zeroes them.
HRESULT CZQCVBSPropertyHandler::GetSignalFormat(I32* width, I32* height, I32* frameDuration) {
  if (width == nullptr || height == nullptr || frameDuration == nullptr) return E_POINTER;
  cvbs::SignalStatus status;
  const HRESULT hr = GetSignalStatus(&status);
  if (FAILED(hr)) return hr;
  if (!status.hasSignal()) {
    *width = 0;
    *height = 0;
    *frameDuration = 0;
    return S_FALSE;
  }
  *width = status.width();
  *height = status.height();
  *frameDuration = (status.flags() & cvbs::CVBS_STATUS_FLAG_25FPS) != 0 ? cvbs::kFrameDuration25
                                                                        : cvbs::kFrameDuration2997;
  return S_OK;
}

HRESULT CZQCVBSPropertyHandler::IsSquarePixelMode() {
  I32 mode = 0;
  const HRESULT hr = ReadValue(PropertySet(), KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, &mode);
  if (FAILED(hr)) return hr;
  return mode != 0 ? S_OK : S_FALSE;
}

HRESULT CZQCVBSPropertyHandler::SetSquarePixelMode(I32 mode) {
  return WriteValue(PropertySet(), KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, mode);
}

// The driver keeps margins from each edge, so the size is worked out from the current signal. A
// 720x480 signal with margins left 8, right 16, top 2 and bottom 6 gives x 8, y 2, cx 696, cy 472.
HRESULT CZQCVBSPropertyHandler::GetClip(I32* x, I32* y, I32* cx, I32* cy) {
  if (x == nullptr || y == nullptr || cx == nullptr || cy == nullptr) return E_POINTER;
  cvbs::SignalStatus status;
  HRESULT hr = GetSignalStatus(&status);
  if (FAILED(hr)) return hr;
  cvbs::ClipMargins margins;
  hr = ks::kCvbsProperties.Read(PropertySet(), KSPROPERTY_CVBS_CLIP, margins);
  // Both reads must succeed before any output is written, so a failure never leaves a partly
  // filled rectangle.
  if (FAILED(hr)) return hr;
  *x = margins.left();
  *y = margins.top();
  *cx = Minus(status.width(), margins.right(), margins.left());
  *cy = Minus(status.height(), margins.bottom(), margins.top());
  return S_OK;
}

HRESULT CZQCVBSPropertyHandler::SetClip(I32 x, I32 y, I32 cx, I32 cy) {
  if (!IsEven(x) || !IsEven(y) || !IsEven(cx) || !IsEven(cy)) return E_INVALIDARG;
  if (x > kMaxClipOffset || y > kMaxClipOffset) return E_INVALIDARG;
  if (cx < kMinClipWidth || cy < kMinClipHeight) return E_INVALIDARG;
  cvbs::SignalStatus status;
  const HRESULT hr = GetSignalStatus(&status);
  if (FAILED(hr)) return hr;
  // The rectangle is not checked against the signal: the driver judges the
  // margins, negative ones included.
  cvbs::ClipMargins margins;
  margins.setLeft(x);
  // The reverse of GetClip: width 720 with x 8 and cx 696 gives a right margin of 16. If the
  // status reports width 0, x 0 and cx 512 give -512.
  margins.setRight(Minus(status.width(), cx, x));
  margins.setTop(y);
  margins.setBottom(Minus(status.height(), y, cy));
  return ks::kCvbsProperties.Write(PropertySet(), KSPROPERTY_CVBS_CLIP, margins);
}

HRESULT CZQCVBSPropertyHandler::GetScaleType(I32* type) {
  // ReadValue refuses a null type before the driver is asked.
  return ReadValue(PropertySet(), KSPROPERTY_CVBS_SCALE_TYPE, type);
}

HRESULT CZQCVBSPropertyHandler::SetScaleType(I32 type) {
  return WriteValue(PropertySet(), KSPROPERTY_CVBS_SCALE_TYPE, type);
}

HRESULT CZQCVBSPropertyHandler::GetDeinterlaceType(I32* type) {
  return ReadValue(PropertySet(), KSPROPERTY_CVBS_DEINTERLACE_TYPE, type);
}

HRESULT CZQCVBSPropertyHandler::SetDeinterlaceType(I32 type) {
  return WriteValue(PropertySet(), KSPROPERTY_CVBS_DEINTERLACE_TYPE, type);
}

}  // namespace zqp
