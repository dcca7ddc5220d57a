// The base of the handler class tree behind every handle.
//
// A handle is a pointer to one of these. The base holds the capture filter's
// kernel-streaming interfaces, the device type and the firmware job; its
// virtual operations are declared in a fixed order (their table positions are
// given beside them) that the family classes extend. Device information lives
// in device_info.cpp, flash access in flash.cpp, the firmware jobs in
// firmware_job.cpp and the colour range query in colour_controls.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/com_ptr.h"
#include "platform/files.h"
#include "zqp.h"
#include "zqp_os.h"

namespace zqp {

// What the flash detection learns of the device before a firmware job.
struct FirmwareIdentity {
  std::uint8_t modelByte = 0;
  std::uint8_t versionByte = 0;
  std::uint8_t flashType = 0;
  std::uint32_t firmwareValue = 0;
  std::uint32_t flashSize = 0;
  char modelName[16] = {};
};

// The firmware job of one handler. The stage and the abort flag are shared
// with the worker thread; the path, callback, context, identity and target are
// written before the worker starts and used by it afterwards; `callbackFailed`
// and `closing` belong to the worker thread alone.
struct FirmwareJobState {
  char path[IMAGE_FILE_PATH_MAX] = {};
  FirmwareProgressCallback callback = nullptr;
  void* context = nullptr;
  std::atomic<std::int32_t> stage{FIRMWARE_STAGE_IDLE};
  std::thread worker;
  std::atomic<std::int32_t> abort{0};
  FirmwareIdentity identity;
  // Where a backup goes, examined and prepared by the start.
  files::BackupTarget target;
  // Held while the start stores the worker's thread object, which the worker
  // waits for before it begins.
  std::mutex launch;
  // The callback threw: it is not called again and the job fails.
  bool callbackFailed = false;
  // The handle was closed from the callback: no more reports, and the worker
  // destroys the handler when it ends.
  bool closing = false;
};

class CZQPropertyHandler {
 public:
  // A handler of no family: what open uses while it detects one.
  CZQPropertyHandler() = default;
  CZQPropertyHandler(const CZQPropertyHandler&) = delete;
  CZQPropertyHandler& operator=(const CZQPropertyHandler&) = delete;

  // Table position 0: releases IKsPropertySet, then IKsControl.
  virtual ~CZQPropertyHandler();
  // Table position 1
  virtual HRESULT GetHardwareInfo(DEVICE_HARDWARE_INFO* info);
  // Table position 2
  virtual HRESULT EnableEventNotify(const GUID* eventSet, ULONG eventId, HANDLE event);
  // Table position 3: the family's DEVICE_TYPE_* code (DeviceType()).
  virtual std::int32_t GetDeviceType();
  // Table position 4: each output may be null. 1 model name (9 bytes), 2 a 4-byte text,
  // 3 8-bit value, 4 to 6 32-bit values, 7 flash type code, 8 serial number
  // (25 bytes).
  virtual HRESULT GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                                     std::uint32_t* value32, std::uint32_t* value32b,
                                     std::uint32_t* value32c, std::uint8_t* flashType,
                                     char* serial);
  // Table position 5
  virtual HRESULT GetFeatureData(std::uint16_t tableIndex, void* buffer, std::uint32_t size);
  // Table positions 6 to 8
  virtual HRESULT BackupFirmware(const char* path, FirmwareProgressCallback callback,
                                 void* context);
  virtual HRESULT UpgradeFirmware(const char* path, FirmwareProgressCallback callback,
                                  void* context);
  virtual HRESULT FinishFirmwareOperations(std::int32_t abort);
  // Table positions 9 to 12
  virtual HRESULT IsSignalPresent();
  virtual HRESULT IsSignalChanged();
  virtual HRESULT IsSignalProgressive();
  virtual HRESULT GetSignalFormat(std::int32_t* width, std::int32_t* height,
                                  std::int32_t* frameDuration);
  // Table positions 13, 14
  virtual HRESULT Initialize();
  virtual void Uninitialize();
  // Table positions 15, 16: the bodies of the firmware worker thread.
  virtual void BackupFirmwareWorker();
  virtual void UpgradeFirmwareWorker();

  // The family, fixed when the handler is made: what the type gates ask.
  std::int32_t DeviceType() const { return m_deviceType; }

  // Not virtual: asks the driver in every family.
  HRESULT GetVersionByte(std::uint8_t* versionByte);
  // The version information of ZQP_GetFirmwareVerInfo(Ex): outputs 3 to 5 of
  // GetFirmwareVerInfo, then the version byte when asked for. Each output may
  // be null.
  HRESULT GetFirmwareVersion(std::uint8_t* value8, std::uint32_t* value32, std::uint32_t* value32b,
                             std::uint8_t* versionByte);
  // The value of `featureId` in the device's feature table (table 0); E_FAIL
  // when the table cannot be read or holds no such id.
  HRESULT FindFeature(std::uint16_t featureId, unsigned long long* value);

  // Open hands the filter's IKsPropertySet over to the new handler, which
  // queries it for IKsControl.
  void TakeOver(ComPtr<IKsPropertySet> propertySet);

  // Ends a running firmware job before the handle is destroyed: asks it to
  // abort and waits for the worker. Nothing happens without a job.
  void StopFirmwareJob();
  // Closing from the job's own callback, on the worker thread: asks the job to
  // abort and leaves the destruction to the worker, which cannot wait for
  // itself. True when the close is left to the worker; false on any other
  // thread.
  bool CloseFromWorker();

 protected:
  explicit CZQPropertyHandler(std::int32_t deviceType) : m_deviceType(deviceType) {}

  IKsPropertySet* PropertySet() const { return m_propertySet.Get(); }
  IKsControl* Control() const { return m_control.Get(); }

  // Flash access of the firmware jobs (flash.cpp).
  bool DetectFlash();
  std::uint32_t GetImageLength();
  HRESULT ReadFlash(std::uint8_t* destination, std::uint32_t address, std::uint32_t count);
  HRESULT WriteFlash(const std::uint8_t* source, std::uint32_t address, std::uint32_t count);
  HRESULT EraseFlash();

  FirmwareJobState& Job() { return m_job; }

 private:
  // The bodies of the two jobs: a failure ends them early, and the worker
  // reports it once.
  HRESULT BackUp();
  HRESULT Upgrade();
  bool OnWorkerThread() const;

  const std::int32_t m_deviceType = DEVICE_TYPE_UNKNOWN;
  ComPtr<IKsPropertySet> m_propertySet;
  ComPtr<IKsControl> m_control;
  FirmwareJobState m_job;
};

// Adds the capture filter's IAMVideoProcAmp and the colour controls the
// exports reach through it; never instantiated by itself.
class CZQVideoPropertyHandler : public CZQPropertyHandler {
 public:
  // Releases the IAMVideoProcAmp, then the base's interfaces.
  ~CZQVideoPropertyHandler() override;
  // Releases the IAMVideoProcAmp and clears the pointer.
  void Uninitialize() override;

  IAMVideoProcAmp* VideoProcAmp() const { return m_videoProcAmp.Get(); }

  // The colour controls by the exports' index: 0 brightness, 1 contrast, 2 hue,
  // 3 saturation, 4 colour enable; a family offers the first few of them.
  // An index it does not offer is refused with E_INVALIDARG; without an
  // IAMVideoProcAmp the calls answer E_POINTER.
  bool HasColourControl(std::int32_t index) const {
    return index >= 0 && index < m_colourControls && index < kColourControlCount;
  }
  // S_OK when the control can be set by hand, E_NOTIMPL when it cannot; the
  // outputs (each may be null) are written either way. In colour_controls.cpp.
  HRESULT GetColourRange(std::int32_t index, std::int32_t* minimum, std::int32_t* maximum,
                         std::int32_t* defaultValue);
  // The value and the setting, called as often as an application moves a
  // control, are defined here: their exports reach the interface directly.
  HRESULT GetColour(std::int32_t index, std::int32_t* value) {
    if (!HasColourControl(index)) return E_INVALIDARG;
    IAMVideoProcAmp* amp = VideoProcAmp();
    if (amp == nullptr) return E_POINTER;
    LONG current = 0, flags = 0;
    const HRESULT hr = amp->Get(kColourProperties[index], &current, &flags);
    if (SUCCEEDED(hr) && value != nullptr) *value = current;
    return hr;
  }
  HRESULT SetColour(std::int32_t index, std::int32_t value) {
    if (!HasColourControl(index)) return E_INVALIDARG;
    IAMVideoProcAmp* amp = VideoProcAmp();
    if (amp == nullptr) return E_POINTER;
    return amp->Set(kColourProperties[index], value, VideoProcAmp_Flags_Manual);
  }

 protected:
  CZQVideoPropertyHandler(std::int32_t deviceType, std::int32_t colourControls)
      : CZQPropertyHandler(deviceType), m_colourControls(colourControls) {}
  // Queries the IKsPropertySet for IAMVideoProcAmp into the handler.
  HRESULT AcquireVideoProcAmp();

 private:
  // The exports' index to the IAMVideoProcAmp property.
  static constexpr LONG kColourProperties[] = {VideoProcAmp_Brightness, VideoProcAmp_Contrast,
                                               VideoProcAmp_Hue, VideoProcAmp_Saturation,
                                               VideoProcAmp_ColorEnable};
  static constexpr std::int32_t kColourControlCount =
      static_cast<std::int32_t>(sizeof(kColourProperties) / sizeof(kColourProperties[0]));

  const std::int32_t m_colourControls;
  ComPtr<IAMVideoProcAmp> m_videoProcAmp;
};

}  // namespace zqp
