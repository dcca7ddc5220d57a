// A simulated HD capture card with an HDMI input.
//
// It answers PROPSETID_HD_CAPTURE (inputs, signal status, sampling, clipping,
// scaling, deinterlacing, flipping, RGB components, default settings),
// PROPSETID_HDMI_CAPTURE (InfoFrames, AKSV, repeater mode, EDID, HDCP) and
// EVENTSETID_CAPTURE, whose enabled events it keeps in a journal. The signal
// identifier changes whenever the format does; the clip settings, the default
// settings, the sampling info and the InfoFrames then follow the new format.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/hdmi_data.h"
#include "sim/ks_device.h"

namespace zqp::sim {

// The input signal as the card sees it.
struct HdSignal {
  bool present = true;
  std::int32_t width = 1920;  // active samples per line
  std::int32_t height = 1080;
  std::int32_t frameRate = 60;
  bool interlaced = false;
  std::int32_t frameDuration = 166667;  // 100 ns units
  std::int32_t lineTotal = 2200;        // samples per line, blanking included

  bool operator==(const HdSignal& o) const {
    return present == o.present && width == o.width && height == o.height &&
           frameRate == o.frameRate && interlaced == o.interlaced &&
           frameDuration == o.frameDuration && lineTotal == o.lineTotal;
  }
  bool operator!=(const HdSignal& o) const { return !(*this == o); }
};

// The clip window as the card holds it: in samples and lines of the signal.
struct HdClipWindow {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Common signal formats.
HdSignal Hd1080p60();
HdSignal Hd720p50();
HdSignal Hd1080i30();
HdSignal HdNoSignal();

// The events of EVENTSETID_CAPTURE the card can signal.
enum HdEvent : ULONG {
  kHdEventSignalChanged = 0,
  kHdEventInputChanged = 1,
  kHdEventHdcpChanged = 2,
  kHdEventInfoFrameChanged = 3,
  kHdEventEdidChanged = 4,
};

// One event enable the card accepted, as the KSEVENTDATA carried it.
struct EnabledEvent {
  ULONG id = 0;
  ULONG notificationType = 0;
  HANDLE event = nullptr;
  ULONG_PTR reserved[2] = {0, 0};
};

// The InfoFrame records the card answers, by property id of PROPSETID_HDMI_CAPTURE.
enum : ULONG {
  kInfoFrameAvi = 1,
  kInfoFrameAudio = 2,
  kInfoFrameSourceProduct = 3,
  kInfoFrameMpegSource = 4,
  kInfoFrameVendorSpecific = 5,
};

class HdDevice : public KsDevice {
 public:
  HdDevice();

  // Changes the signal. The signal identifier changes whenever the signal
  // does, and the clip settings follow the new format.
  void SetSignal(const HdSignal& signal);
  HdSignal Signal() const;
  std::int32_t SignalId() const;
  // Sets the identifier without changing the signal (for change detection).
  void SetSignalId(std::int32_t id);

  // Inputs: bit n of the mask for input type n (0 HDMI, 1 analog component,
  // 2 DVI). Sampling phase and count belong to input 1.
  void SetInputCaps(std::uint32_t mask);
  std::uint32_t InputCaps() const;
  void SetInputType(std::int32_t type);
  std::int32_t InputType() const;
  void SetAutoDetect(std::int32_t value);
  std::int32_t AutoDetect() const;

  // Sampling of the analog input. The info and the defaults follow the signal
  // until the next SetSignal.
  void SetSamplingInfo(std::int32_t validity, std::int32_t defaultCount);
  void SetDefaultSettings(std::uint8_t phase, std::int32_t left, std::int32_t top,
                          std::int32_t width, std::int32_t height);
  std::uint8_t SamplingPhase() const;
  void SetSamplingPhase(std::uint8_t phase);

  // The stored clip settings record (28 bytes).
  std::vector<std::uint8_t> ClipSettings() const;
  // The window of the stored clip settings.
  HdClipWindow ClipWindow() const;

  // Processing values as the card holds them (the field at offset 4 of each
  // record; the six RGB values in record order).
  std::int32_t ScaleType() const;
  std::int32_t DeinterlaceType() const;
  std::int32_t FlipFlags() const;
  std::array<std::int32_t, 6> RgbComponents() const;

  // HDMI. The EDID the card presents (its significant bytes); SetEdid stores
  // one as if the library had written it.
  std::vector<std::uint8_t> Edid() const;
  void SetEdid(const std::vector<std::uint8_t>& edid);
  // Writes a raw length into the EDID record, as a faulty driver would.
  void SetEdidLength(std::int32_t length);
  void SetInfoFrame(ULONG id, const hdmi::InfoFrame& frame);
  std::array<std::uint8_t, 5> Aksv() const;
  void SetAksv(const std::array<std::uint8_t, 5>& aksv);
  void SetHdcpStatus(std::int32_t status);
  std::int32_t HdcpContent() const;
  // The last repeater-mode record written (empty before the first).
  std::vector<std::uint8_t> RepeaterMode() const;

  // Every event enable the card accepted, in order.
  std::vector<EnabledEvent> EnabledEvents() const;

 private:
  void InstallProcessing();
  void InstallHdmi();
  void InstallEvents();
  void WriteStatus();
  void ResetClipSettings();
  void ResetFormatRecords();
  void WriteInfoFrames();

  HdSignal signal_;
  std::int32_t signalId_ = 1;
  std::vector<std::uint8_t> repeaterMode_;
  std::vector<EnabledEvent> enabledEvents_;
};

}  // namespace zqp::sim
