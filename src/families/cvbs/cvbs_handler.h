// The CVBS family: composite-input cards whose driver answers
// PROPSETID_CVBS_CAPTURE.
#pragma once

#include <cstdint>

#include "frame/property_handler.h"

namespace zqp {

class CZQCVBSPropertyHandler : public CZQVideoPropertyHandler {
 public:
  CZQCVBSPropertyHandler() = default;

  std::int32_t GetDeviceType() override;
  HRESULT IsSignalPresent() override;
  HRESULT IsSignalChanged() override;
  HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                          std::int32_t* frameDuration) override;
  HRESULT Initialize() override;

  // Reached by the ZQPCVBS_ exports directly after the type gate.
  HRESULT IsSquarePixelMode();
  HRESULT SetSquarePixelMode(std::int32_t mode);
  HRESULT GetClip(std::int32_t* x, std::int32_t* y, std::int32_t* cx, std::int32_t* cy);
  HRESULT SetClip(std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy);
  HRESULT GetScaleType(std::int32_t* type);
  HRESULT SetScaleType(std::int32_t type);
  HRESULT GetDeinterlaceType(std::int32_t* type);
  HRESULT SetDeinterlaceType(std::int32_t type);
};

}  // namespace zqp
