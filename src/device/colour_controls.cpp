// The colour range query of the video handler: the exports' index, then the
// capture filter's IAMVideoProcAmp. The value and the setting are defined in
// property_handler.h.
#include "device/property_handler.h"

namespace zqp {

HRESULT CZQVideoPropertyHandler::GetColourRange(std::int32_t index, std::int32_t* minimum,
                                                std::int32_t* maximum, std::int32_t* defaultValue) {
  if (!HasColourControl(index)) return E_INVALIDARG;
  IAMVideoProcAmp* amp = VideoProcAmp();
  if (amp == nullptr) return E_POINTER;
  LONG lo = 0, hi = 0, step = 0, def = 0, caps = 0;
  const HRESULT hr = amp->GetRange(kColourProperties[index], &lo, &hi, &step, &def, &caps);
  if (FAILED(hr)) return hr;
  if (minimum != nullptr) *minimum = lo;
  if (maximum != nullptr) *maximum = hi;
  if (defaultValue != nullptr) *defaultValue = def;
  return (caps & VideoProcAmp_Flags_Manual) != 0 ? S_OK : E_NOTIMPL;
}

}  // namespace zqp
