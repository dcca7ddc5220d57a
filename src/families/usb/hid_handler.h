// The USB family: devices whose signal status comes from their HID interface.
#pragma once

#include <cstdint>

#include "frame/property_handler.h"
#include "platform/device_services.h"

namespace zqp {

class CZQHIDCapturePropertyHandler : public CZQVideoPropertyHandler {
 public:
  // Opens the HID interface of `devicePath` and keeps it. `services` must
  // outlive the handler.
  CZQHIDCapturePropertyHandler(const char* devicePath, IDeviceServices& services);
  ~CZQHIDCapturePropertyHandler() override;

  std::int32_t GetDeviceType() override;
  HRESULT Initialize() override;

 private:
  IDeviceServices& m_services;
  HANDLE m_hid = INVALID_HANDLE_VALUE;
};

}  // namespace zqp
