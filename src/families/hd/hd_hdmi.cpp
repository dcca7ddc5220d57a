// HD family: HDMI extension (InfoFrames, AKSV, EDID, repeater mode, HDCP).
#include "families/hd/hd_handler.h"

namespace zqp {

HRESULT CZQHDCapturePropertyHandler::IsHDMIPropertySupported() {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetHDMIInfoFrame(std::int32_t, ZQP_INFOFRAME*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetAKSV(std::uint8_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetRepeaterMode(const std::uint8_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetEDID(const std::uint8_t*, std::int32_t) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetEDID(std::uint8_t*, std::int32_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetHDCPStatus(std::int32_t*) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::SetHDCPContent(std::int32_t) {
  return E_NOTIMPL;
}
HRESULT CZQHDCapturePropertyHandler::GetHDCPContent(std::int32_t*) {
  return E_NOTIMPL;
}

}  // namespace zqp
