// The USB family: devices whose signal status comes from their HID interface.
#pragma once

#include <cstdint>

#include "device/property_handler.h"
#include "families/usb/device_path.h"
#include "families/usb/hid_records.h"
#include "platform/device_services.h"

namespace zqp {

class CZQHIDCapturePropertyHandler : public CZQVideoPropertyHandler {
 public:
  // Opens the HID interface of `devicePath` and keeps it; when none opens, the
  // handler still exists and every status read fails. `services` must outlive
  // the handler.
  CZQHIDCapturePropertyHandler(const char* devicePath, IDeviceServices& services);
  // Closes the HID interface, then releases the interfaces.
  ~CZQHIDCapturePropertyHandler() override;

  // Only the serial number (output 8), from the HID interface; asking for any
  // other output fails with E_FAIL.
  HRESULT GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                             std::uint32_t* value32, std::uint32_t* value32b,
                             std::uint32_t* value32c, std::uint8_t* flashType,
                             char* serial) override;
  HRESULT IsSignalPresent() override;
  // S_OK when the status differs in any of its 18 bytes from the one last
  // reported as changed.
  HRESULT IsSignalChanged() override;
  HRESULT IsSignalProgressive() override;
  // The frame duration: twice the field duration of an interlaced signal.
  HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                          std::int32_t* frameDuration) override;
  // Acquires the IAMVideoProcAmp; reads nothing from the device.
  HRESULT Initialize() override;

  // Reads the device's status into `status`, or only checks that it can be
  // read when `status` is null. S_OK or E_FAIL.
  HRESULT ReadStatus(HID_SIGNAL_STATUS* status);

  const DEVICE_PATH_INFO& DevicePath() const { return m_devicePath; }

 private:
  bool UsesStatusReports() const;

  IDeviceServices& m_services;
  UniqueServiceFile m_hid;
  DEVICE_PATH_INFO m_devicePath{};
  HID_SIGNAL_STATUS m_lastStatus;
};

}  // namespace zqp
