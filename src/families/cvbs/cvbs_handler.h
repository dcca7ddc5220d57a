// The CVBS family: composite-input cards whose driver answers
// PROPSETID_CVBS_CAPTURE.
//
// Signal and capture settings are read and written at the moment of the call;
// the only state kept is the signal status reported last, for change
// detection. Output pointers must not be null: a null one is refused with
// E_POINTER before the driver is asked.
#pragma once

#include <cstdint>

#include "device/property_handler.h"
#include "families/cvbs/cvbs_records.h"

namespace zqp {

class CZQCVBSPropertyHandler : public CZQVideoPropertyHandler {
 public:
  // Four colour controls: brightness, contrast, hue, saturation.
  CZQCVBSPropertyHandler() : CZQVideoPropertyHandler(DEVICE_TYPE_CVBS, 4) {}

  // S_OK when width and height are both nonzero.
  HRESULT IsSignalPresent() override;
  // S_OK when any byte of the status differs from the one reported last.
  HRESULT IsSignalChanged() override;
  // Width, height and frame duration (100 ns); S_FALSE and zeros without a
  // signal.
  HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                          std::int32_t* frameDuration) override;
  // Acquires the IAMVideoProcAmp and remembers the current signal status.
  HRESULT Initialize() override;

  // Reached by the ZQPCVBS_ exports directly after the type gate.
  HRESULT IsSquarePixelMode();
  HRESULT SetSquarePixelMode(std::int32_t mode);
  // The clipping rectangle inside the current signal.
  HRESULT GetClip(std::int32_t* x, std::int32_t* y, std::int32_t* cx, std::int32_t* cy);
  // x and y at most 128, cx at least 512, cy at least 320, all even;
  // E_INVALIDARG otherwise, without asking the driver.
  HRESULT SetClip(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy);
  HRESULT GetScaleType(std::int32_t* type);
  HRESULT SetScaleType(std::int32_t type);
  HRESULT GetDeinterlaceType(std::int32_t* type);
  HRESULT SetDeinterlaceType(std::int32_t type);

 private:
  // Reads KSPROPERTY_CVBS_SIGNAL_STATUS.
  HRESULT GetSignalStatus(cvbs::SignalStatus* status);

  cvbs::SignalStatus m_lastStatus;  // all zero until Initialize reads the driver's
};

}  // namespace zqp
