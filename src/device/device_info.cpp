// Device information of the base handler: hardware information, version
// information, version byte and feature data, over the device and feature
// method sets.
#include "frame/property_handler.h"

namespace zqp {

HRESULT CZQPropertyHandler::GetHardwareInfo(DEVICE_HARDWARE_INFO*) {
  return E_NOTIMPL;
}

HRESULT CZQPropertyHandler::GetFirmwareVerInfo(char*, char*, std::uint8_t*, std::uint32_t*,
                                               std::uint32_t*, std::uint32_t*, std::uint8_t*,
                                               char*) {
  return E_NOTIMPL;
}

HRESULT CZQPropertyHandler::GetFeatureData(std::uint16_t, void*, std::uint32_t) {
  return E_NOTIMPL;
}

HRESULT CZQPropertyHandler::GetVersionByte(std::uint8_t*) {
  return E_NOTIMPL;
}

}  // namespace zqp
