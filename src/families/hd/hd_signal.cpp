// HD family: construction, Initialize, signal status and input selection.
#include "families/hd/hd_handler.h"
#include "families/hd/hd_records.h"
#include "ks/property_sets.h"

namespace zqp {

// Takes the starting identifier that IsSignalChanged compares against and that clip writes send
// through LastSignalId. The member is assigned only after both steps succeed, so a failed call
// leaves it as it was, -1 on a first run.
HRESULT CZQHDCapturePropertyHandler::Initialize() {
  if (PropertySet() == nullptr) return E_POINTER;
  HRESULT hr = AcquireVideoProcAmp();
  if (FAILED(hr)) return hr;
  hd::SignalStatus status;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status);
  if (FAILED(hr)) return hr;
  m_lastSignalId = status.signalId();
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::IsSignalPresent() {
  hd::SignalStatus status;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status);
  if (FAILED(hr)) return hr;
  // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED holds for both
  // answers.
  return status.present() != 0 ? S_OK : S_FALSE;
}

HRESULT CZQHDCapturePropertyHandler::IsSignalProgressive() {
  hd::SignalStatus status;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status);
  if (FAILED(hr)) return hr;
  // The present field is not looked at here, so the answer describes a signal only while there is
  // one.
  return status.interlaced() == 0 ? S_OK : S_FALSE;
}

HRESULT CZQHDCapturePropertyHandler::IsSignalChanged() {
  hd::SignalStatus status;
  // Never a failure: a status that cannot be read tells nothing new, so it
  // answers "unchanged" and keeps the identifier seen last.
  if (FAILED(ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status)))
    return S_FALSE;
  if (status.signalId() == m_lastSignalId) return S_FALSE;
  // Storing the new identifier makes a change show once: after 7, a status with 8 gives S_OK and
  // the next one with 8 gives S_FALSE. Later clip writes carry the new value as well.
  m_lastSignalId = status.signalId();
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::GetSignalFormat(std::int32_t* width, std::int32_t* height,
                                                     std::int32_t* frameDuration) {
  hd::SignalStatus status;
  HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_SIGNAL_STATUS, status);
  if (FAILED(hr)) return hr;
  // No signal is not an error: the non-null outputs become zero and the clip record is not read.
  if (status.present() == 0) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (frameDuration != nullptr) *frameDuration = 0;
    return S_FALSE;
  }
  hd::ClipSettings clip;
  hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_CLIP_SETTINGS, clip);
  if (FAILED(hr)) return hr;
  // The width is the clip record's sampling count, not its clip width; height and duration come
  // from the status. Both reads are done by now, so a failed one leaves the outputs untouched.
  if (width != nullptr) *width = clip.samplingCount();
  if (height != nullptr) *height = status.height();
  if (frameDuration != nullptr) *frameDuration = status.frameDuration();
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::IsAutoDetectInputType() {
  hd::Value32 value;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_AUTO_DETECT_INPUT, value);
  if (FAILED(hr)) return hr;
  return value.value() != 0 ? S_OK : S_FALSE;
}

HRESULT CZQHDCapturePropertyHandler::SetAutoDetectInputType(std::int32_t on) {
  hd::Value32 value;
  // Sent as given, not reduced to 0 or 1.
  value.setValue(on);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_AUTO_DETECT_INPUT, value);
}

HRESULT CZQHDCapturePropertyHandler::GetSupportedInputTypes(std::int32_t* mask) {
  hd::InputCaps caps;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_INPUT_CAPS, caps);
  if (FAILED(hr)) return hr;
  if (mask != nullptr) *mask = static_cast<std::int32_t>(caps.mask());
  return S_OK;
}

// CheckSamplingInput calls this virtual method, so an override also decides when sampling phase
// and count are available.
HRESULT CZQHDCapturePropertyHandler::GetInputType(std::int32_t* type) {
  hd::Value32 value;
  const HRESULT hr = ks::kHdProperties.Read(PropertySet(), KSPROPERTY_HD_INPUT_TYPE, value);
  if (FAILED(hr)) return hr;
  if (type != nullptr) *type = value.value();
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetInputType(std::int32_t type) {
  hd::Value32 value;
  value.setValue(type);
  return ks::kHdProperties.Write(PropertySet(), KSPROPERTY_HD_INPUT_TYPE, value);
}

}  // namespace zqp
