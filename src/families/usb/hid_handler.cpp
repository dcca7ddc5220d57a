#include "families/usb/hid_handler.h"

#include "families/usb/hid_discovery.h"

namespace zqp {

CZQHIDCapturePropertyHandler::CZQHIDCapturePropertyHandler(const char* devicePath,
                                                           IDeviceServices& services)
    : m_services(services), m_hid(OpenHidInterface(services, devicePath)) {}

CZQHIDCapturePropertyHandler::~CZQHIDCapturePropertyHandler() {
  if (m_hid != INVALID_HANDLE_VALUE) {
    m_services.CloseFile(m_hid);
    m_hid = INVALID_HANDLE_VALUE;
  }
}

std::int32_t CZQHIDCapturePropertyHandler::GetDeviceType() {
  return DEVICE_TYPE_HID;
}

HRESULT CZQHIDCapturePropertyHandler::Initialize() {
  if (PropertySet() == nullptr) return E_POINTER;
  return AcquireVideoProcAmp();
}

}  // namespace zqp
