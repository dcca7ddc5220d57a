// The HD family: cards whose driver answers PROPSETID_HD_CAPTURE. Also the
// base of the Zal family's handler.
//
// Input selection and signal status: hd_signal.cpp. Processing controls:
// hd_processing.cpp. HDMI extension: hd_hdmi.cpp.
#pragma once

#include <cstdint>

#include "device/property_handler.h"

namespace zqp {

class CZQHDCapturePropertyHandler : public CZQVideoPropertyHandler {
 public:
  // Five colour controls: the four of every card and colour enable.
  CZQHDCapturePropertyHandler() : CZQHDCapturePropertyHandler(DEVICE_TYPE_HD) {}

  HRESULT IsSignalPresent() override;
  HRESULT IsSignalChanged() override;
  HRESULT IsSignalProgressive() override;
  HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                          std::int32_t* frameDuration) override;
  HRESULT Initialize() override;

  // Table positions 17 to 21: input selection.
  virtual HRESULT IsAutoDetectInputType();
  virtual HRESULT SetAutoDetectInputType(std::int32_t on);
  virtual HRESULT GetSupportedInputTypes(std::int32_t* mask);
  virtual HRESULT GetInputType(std::int32_t* type);
  virtual HRESULT SetInputType(std::int32_t type);
  // Table positions 22 to 38: processing controls.
  virtual HRESULT GetScaleType(std::int32_t* type);
  virtual HRESULT SetScaleType(std::int32_t type);
  virtual HRESULT GetDeinterlaceType(std::int32_t* type);
  virtual HRESULT SetDeinterlaceType(std::int32_t type);
  virtual HRESULT GetFlipMode(std::int32_t* first, std::int32_t* second);
  virtual HRESULT SetFlipMode(std::int32_t first, std::int32_t second);
  virtual HRESULT GetRGBComponentProcParam(std::int32_t* c1a, std::int32_t* c1b, std::int32_t* c2a,
                                           std::int32_t* c2b, std::int32_t* c3a, std::int32_t* c3b);
  virtual HRESULT SetRGBComponentProcParam(std::int32_t c1a, std::int32_t c1b, std::int32_t c2a,
                                           std::int32_t c2b, std::int32_t c3a, std::int32_t c3b);
  virtual HRESULT GetSamplingPhaseRange(std::uint8_t* minimum, std::uint8_t* maximum,
                                        std::uint8_t* defaultPhase);
  virtual HRESULT GetSamplingPhase(std::uint8_t* phase);
  virtual HRESULT SetSamplingPhase(std::int32_t automatic, std::uint8_t phase);
  virtual HRESULT GetSamplingCountRange(std::int32_t* minimum, std::int32_t* maximum,
                                        std::int32_t* defaultCount);
  virtual HRESULT GetSamplingCount(std::int32_t* count);
  virtual HRESULT SetSamplingCount(std::int32_t count);
  virtual HRESULT GetDefClip(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                             std::int32_t* height);
  virtual HRESULT GetClip(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                          std::int32_t* height);
  virtual HRESULT SetClip(std::int32_t left, std::int32_t top, std::int32_t width,
                          std::int32_t height);
  // Table positions 39 to 47: HDMI extension.
  virtual HRESULT IsHDMIPropertySupported();
  virtual HRESULT GetHDMIInfoFrame(std::int32_t kind, ZQP_INFOFRAME* record);
  virtual HRESULT GetAKSV(std::uint8_t* aksv);
  virtual HRESULT SetRepeaterMode(const std::uint8_t* record);
  virtual HRESULT SetEDID(const std::uint8_t* data, std::int32_t length);
  virtual HRESULT GetEDID(std::uint8_t* data, std::int32_t* length);
  virtual HRESULT GetHDCPStatus(std::int32_t* status);
  virtual HRESULT SetHDCPContent(std::int32_t content);
  virtual HRESULT GetHDCPContent(std::int32_t* content);

 protected:
  // For a family built on this one.
  explicit CZQHDCapturePropertyHandler(std::int32_t deviceType)
      : CZQVideoPropertyHandler(deviceType, 5) {}

  // The signal identifier seen last; -1 until Initialize reads one.
  std::int32_t LastSignalId() const { return m_lastSignalId; }

 private:
  std::int32_t m_lastSignalId = -1;
};

}  // namespace zqp
