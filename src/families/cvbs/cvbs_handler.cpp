#include "families/cvbs/cvbs_handler.h"

namespace zqp {

using I32 = std::int32_t;

I32 CZQCVBSPropertyHandler::GetDeviceType() {
  return DEVICE_TYPE_CVBS;
}
HRESULT CZQCVBSPropertyHandler::IsSignalPresent() {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::IsSignalChanged() {
  return S_FALSE;
}
HRESULT CZQCVBSPropertyHandler::GetSignalFormat(I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::Initialize() {
  if (PropertySet() == nullptr) return E_POINTER;
  return AcquireVideoProcAmp();
}
HRESULT CZQCVBSPropertyHandler::IsSquarePixelMode() {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::SetSquarePixelMode(I32) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::GetClip(I32*, I32*, I32*, I32*) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::SetClip(I32, I32, I32, I32) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::GetScaleType(I32*) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::SetScaleType(I32) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::GetDeinterlaceType(I32*) {
  return E_NOTIMPL;
}
HRESULT CZQCVBSPropertyHandler::SetDeinterlaceType(I32) {
  return E_NOTIMPL;
}

}  // namespace zqp
