// Flash access of the base handler over the device method set.
#include "frame/property_handler.h"

namespace zqp {

bool CZQPropertyHandler::DetectFlash() {
  return false;
}
std::uint32_t CZQPropertyHandler::GetImageLength() {
  return 0;
}
HRESULT CZQPropertyHandler::ReadFlash(std::uint8_t*, std::uint32_t, std::uint32_t) {
  return E_NOTIMPL;
}
HRESULT CZQPropertyHandler::WriteFlash(const std::uint8_t*, std::uint32_t, std::uint32_t) {
  return E_NOTIMPL;
}
HRESULT CZQPropertyHandler::EraseFlash() {
  return E_NOTIMPL;
}

}  // namespace zqp
