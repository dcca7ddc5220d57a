// HD family: processing controls (scaling, deinterlacing, flipping, RGB
// components, sampling phase and count, clipping).
#include "families/hd/hd_handler.h"

namespace zqp {

using I32 = std::int32_t;

HRESULT CZQHDCapturePropertyHandler::GetScaleType(I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetScaleType(I32) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetDeinterlaceType(I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetDeinterlaceType(I32) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetFlipMode(I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetFlipMode(I32, I32) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetRGBComponentProcParam(I32*, I32*, I32*, I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetRGBComponentProcParam(I32, I32, I32, I32, I32, I32) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetSamplingPhaseRange(std::uint8_t*, std::uint8_t*,
                                                           std::uint8_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetSamplingPhase(std::uint8_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetSamplingPhase(I32, std::uint8_t) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetSamplingCountRange(I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetSamplingCount(I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetSamplingCount(I32) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetDefClip(I32*, I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetClip(I32*, I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetClip(I32, I32, I32, I32) {
  return E_NOTIMPL;
}

}  // namespace zqp
