// The colour controls of the video handler: the exports' index, then the
// capture filter's IAMVideoProcAmp.
#include "device/property_handler.h"

namespace zqp {
namespace {

// The exports' index to the control; a family offers the first few.
constexpr LONG kColourControls[] = {VideoProcAmp_Brightness, VideoProcAmp_Contrast,
                                    VideoProcAmp_Hue, VideoProcAmp_Saturation,
                                    VideoProcAmp_ColorEnable};
constexpr std::int32_t kColourControlCount =
    static_cast<std::int32_t>(sizeof(kColourControls) / sizeof(kColourControls[0]));

}  // namespace

bool CZQVideoPropertyHandler::HasColourControl(std::int32_t index) const {
  return index >= 0 && index < m_colourControls && index < kColourControlCount;
}

HRESULT CZQVideoPropertyHandler::GetColourRange(std::int32_t index, std::int32_t* minimum,
                                                std::int32_t* maximum, std::int32_t* defaultValue) {
  if (!HasColourControl(index)) return E_INVALIDARG;
  IAMVideoProcAmp* amp = VideoProcAmp();
  if (amp == nullptr) return E_POINTER;
  LONG lo = 0, hi = 0, step = 0, def = 0, caps = 0;
  const HRESULT hr = amp->GetRange(kColourControls[index], &lo, &hi, &step, &def, &caps);
  if (FAILED(hr)) return hr;
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
  if (defaultValue != nullptr) *defaultValue = def;
  return (caps & VideoProcAmp_Flags_Manual) != 0 ? S_OK : E_NOTIMPL;
}

HRESULT CZQVideoPropertyHandler::GetColour(std::int32_t index, std::int32_t* value) {
  if (!HasColourControl(index)) return E_INVALIDARG;
  IAMVideoProcAmp* amp = VideoProcAmp();
  if (amp == nullptr) return E_POINTER;
  LONG current = 0, flags = 0;
  const HRESULT hr = amp->Get(kColourControls[index], &current, &flags);
  if (SUCCEEDED(hr) && value != nullptr) *value = current;
  return hr;
}

HRESULT CZQVideoPropertyHandler::SetColour(std::int32_t index, std::int32_t value) {
  if (!HasColourControl(index)) return E_INVALIDARG;
  IAMVideoProcAmp* amp = VideoProcAmp();
  if (amp == nullptr) return E_POINTER;
  return amp->Set(kColourControls[index], value, VideoProcAmp_Flags_Manual);
}

}  // namespace zqp
