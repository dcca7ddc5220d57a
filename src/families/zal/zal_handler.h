// The Zal family: cards whose capture filter implements IZalCaptureDevice.
//
// The handler derives from the HD handler, so the whole ZQPHD_ export family
// reaches it, but it answers nearly every operation through the private
// interface, translating the library's codes and records into the device's.
// It inherits the firmware operations, Uninitialize, the three HDCP
// operations (HDMI property set) and the colour controls (IAMVideoProcAmp).
//
// Construction, device information, events, signal and input: zal_handler.cpp.
// Capture controls and HDMI: zal_controls.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/com_ptr.h"
#include "families/hd/hd_handler.h"
#include "families/zal/zal_interface.h"

namespace zqp {

class CZalCapturePropertyHandler : public CZQHDCapturePropertyHandler {
 public:
  // Asks `filter` for IZalCaptureDevice and reads its device information.
  // Without the interface, or when the device information cannot be read, the
  // handler holds no interface and every operation that needs it answers
  // E_FAIL.
  explicit CZalCapturePropertyHandler(IUnknown* filter);
  // Withdraws the registrations and releases the interface, then the HD parts.
  ~CZalCapturePropertyHandler() override;

  HRESULT GetHardwareInfo(DEVICE_HARDWARE_INFO* info) override;
  // Registers `event` with the device for the mask of `eventId` (0 to 4; any
  // other identifier registers mask 0).
  HRESULT EnableEventNotify(const GUID* eventSet, ULONG eventId, HANDLE event) override;
  // Outputs 1 (9 bytes), 2 (5 bytes: the model code in hexadecimal), 3, 4, 5
  // and 8 (up to 18 bytes) from the device information; 6 and 7 are not
  // written.
  HRESULT GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                             std::uint32_t* value32, std::uint32_t* value32b,
                             std::uint32_t* value32c, std::uint8_t* flashType,
                             char* serial) override;
  HRESULT GetFeatureData(std::uint16_t tableIndex, void* buffer, std::uint32_t size) override;

  HRESULT IsSignalPresent() override;
  HRESULT IsSignalChanged() override;
  HRESULT IsSignalProgressive() override;
  HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                          std::int32_t* frameDuration) override;
  HRESULT Initialize() override;

  HRESULT IsAutoDetectInputType() override;
  HRESULT SetAutoDetectInputType(std::int32_t on) override;
  HRESULT GetSupportedInputTypes(std::int32_t* mask) override;
  HRESULT GetInputType(std::int32_t* type) override;
  HRESULT SetInputType(std::int32_t type) override;

  HRESULT GetScaleType(std::int32_t* type) override;
  HRESULT SetScaleType(std::int32_t type) override;
  HRESULT GetDeinterlaceType(std::int32_t* type) override;
  HRESULT SetDeinterlaceType(std::int32_t type) override;
  HRESULT GetFlipMode(std::int32_t* first, std::int32_t* second) override;
  HRESULT SetFlipMode(std::int32_t first, std::int32_t second) override;
  HRESULT GetRGBComponentProcParam(std::int32_t* c1a, std::int32_t* c1b, std::int32_t* c2a,
                                   std::int32_t* c2b, std::int32_t* c3a,
                                   std::int32_t* c3b) override;
  HRESULT SetRGBComponentProcParam(std::int32_t c1a, std::int32_t c1b, std::int32_t c2a,
                                   std::int32_t c2b, std::int32_t c3a, std::int32_t c3b) override;
  HRESULT GetSamplingPhaseRange(std::uint8_t* minimum, std::uint8_t* maximum,
                                std::uint8_t* defaultPhase) override;
  HRESULT GetSamplingPhase(std::uint8_t* phase) override;
  HRESULT SetSamplingPhase(std::int32_t automatic, std::uint8_t phase) override;
  HRESULT GetSamplingCountRange(std::int32_t* minimum, std::int32_t* maximum,
                                std::int32_t* defaultCount) override;
  HRESULT GetSamplingCount(std::int32_t* count) override;
  HRESULT SetSamplingCount(std::int32_t count) override;
  HRESULT GetDefClip(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                     std::int32_t* height) override;
  HRESULT GetClip(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                  std::int32_t* height) override;
  HRESULT SetClip(std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height) override;

  HRESULT IsHDMIPropertySupported() override;
  HRESULT GetHDMIInfoFrame(std::int32_t kind, ZQP_INFOFRAME* record) override;
  HRESULT GetAKSV(std::uint8_t* aksv) override;
  HRESULT SetRepeaterMode(const std::uint8_t* record) override;
  HRESULT SetEDID(const std::uint8_t* data, std::int32_t length) override;
  HRESULT GetEDID(std::uint8_t* data, std::int32_t* length) override;

 private:
  // The default sampling phase (GetPhase) and the default sampling count (the
  // sum of the timing detail's four parts). Returns the result of
  // GetTimingDetail, or the first failure.
  HRESULT ReadSamplingDefaults(std::uint8_t* defaultPhase, std::int32_t* defaultCount);

  // Unregisters every registration, first registered first, and releases the
  // interface. Does nothing without the interface.
  void ReleaseDevice();

  // The private interface; null when the filter did not offer it.
  IZalCaptureDevice* Device() const { return m_device.Get(); }
  // The checks every sampling operation begins with: input type 1, and a valid
  // input timing, which is handed back.
  HRESULT CheckSamplingInput(ZAL_INPUT_TIMING& timing);

  ComPtr<IZalCaptureDevice> m_device;
  std::uint8_t m_inputIndex = 0;
  std::vector<ULONGLONG> m_registrations;
  std::array<std::uint32_t, 4> m_lastSignature{};
};

}  // namespace zqp
