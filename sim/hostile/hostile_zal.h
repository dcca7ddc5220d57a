// A hostile private interface: stands in for the IZalCaptureDevice of a
// simulated filter (a ZalDevice), passes every call on to the filter's own
// object, then may replace what the call wrote (records, names, counts,
// codes, cookies) with bytes of a fuzz input, within the buffers the library
// gave. The result codes are the filter's, so a DriverHook on the filter
// (HostileDriver) makes them hostile too.
//
// It also keeps account of the notification cookies the library was given on
// success and of those it withdrew, so that a test can check that every
// registration was withdrawn. Installed on construction, removed (the filter's
// own object offered again) on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "families/zal/zal_interface.h"
#include "sim/hostile/fuzz_source.h"
#include "sim/sim_filter.h"

namespace zqp::sim {

class HostileZal final : public IZalCaptureDevice {
 public:
  HostileZal(SimFilter& filter, FuzzSource& source);
  ~HostileZal();
  HostileZal(const HostileZal&) = delete;
  HostileZal& operator=(const HostileZal&) = delete;

  // Registrations the library was told succeeded and has not withdrawn.
  std::size_t OpenRegistrations() const;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetDeviceInfo(ZAL_DEVICE_INFO* info) override;
  HRESULT STDMETHODCALLTYPE Reserved04() override { return inner_->Reserved04(); }
  HRESULT STDMETHODCALLTYPE Reserved05() override { return inner_->Reserved05(); }
  HRESULT STDMETHODCALLTYPE Reserved06() override { return inner_->Reserved06(); }
  HRESULT STDMETHODCALLTYPE GetDeviceName(WCHAR* name, ULONG* capacity) override;
  HRESULT STDMETHODCALLTYPE RegisterNotification(HANDLE event, ULONGLONG mask,
                                                 ULONGLONG* cookie) override;
  HRESULT STDMETHODCALLTYPE UnregisterNotification(ULONGLONG cookie) override;
  HRESULT STDMETHODCALLTYPE Reserved10() override { return inner_->Reserved10(); }
  HRESULT STDMETHODCALLTYPE GetInputSourceCount(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetInputSources(ULONG* codes, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE Reserved13() override { return inner_->Reserved13(); }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return inner_->Reserved14(); }
  HRESULT STDMETHODCALLTYPE SetAutoInputDetection(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetAutoInputDetection(BYTE* flag) override;
  HRESULT STDMETHODCALLTYPE Reserved17() override { return inner_->Reserved17(); }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return inner_->Reserved18(); }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return inner_->Reserved19(); }
  HRESULT STDMETHODCALLTYPE SetInputSource(ULONG code) override;
  HRESULT STDMETHODCALLTYPE GetInputSource(ULONG* code) override;
  HRESULT STDMETHODCALLTYPE Reserved22() override { return inner_->Reserved22(); }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return inner_->Reserved23(); }
  HRESULT STDMETHODCALLTYPE WriteEDID(const BYTE* data, std::int32_t length) override;
  HRESULT STDMETHODCALLTYPE ReadEDID(BYTE* data, std::int32_t* length) override;
  HRESULT STDMETHODCALLTYPE GetInputTiming(ZAL_INPUT_TIMING* timing) override;
  HRESULT STDMETHODCALLTYPE GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetHDMIState(ULONG* state) override;
  HRESULT STDMETHODCALLTYPE GetInfoFramePacket(ULONG code, ZAL_INFOFRAME_PACKET* packet) override;
  HRESULT STDMETHODCALLTYPE Reserved31() override { return inner_->Reserved31(); }
  HRESULT STDMETHODCALLTYPE Reserved32() override { return inner_->Reserved32(); }
  HRESULT STDMETHODCALLTYPE Reserved33() override { return inner_->Reserved33(); }
  HRESULT STDMETHODCALLTYPE Reserved34() override { return inner_->Reserved34(); }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return inner_->Reserved35(); }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return inner_->Reserved36(); }
  HRESULT STDMETHODCALLTYPE Reserved37() override { return inner_->Reserved37(); }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return inner_->Reserved38(); }
  HRESULT STDMETHODCALLTYPE Reserved39() override { return inner_->Reserved39(); }
  HRESULT STDMETHODCALLTYPE SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) override;
  HRESULT STDMETHODCALLTYPE GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) override;
  HRESULT STDMETHODCALLTYPE Reserved42() override { return inner_->Reserved42(); }
  HRESULT STDMETHODCALLTYPE Reserved43() override { return inner_->Reserved43(); }
  HRESULT STDMETHODCALLTYPE Reserved44() override { return inner_->Reserved44(); }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return inner_->Reserved45(); }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return inner_->Reserved46(); }
  HRESULT STDMETHODCALLTYPE Reserved47() override { return inner_->Reserved47(); }
  HRESULT STDMETHODCALLTYPE Reserved48() override { return inner_->Reserved48(); }
  HRESULT STDMETHODCALLTYPE Reserved49() override { return inner_->Reserved49(); }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return inner_->Reserved50(); }
  HRESULT STDMETHODCALLTYPE Reserved51() override { return inner_->Reserved51(); }
  HRESULT STDMETHODCALLTYPE Reserved52() override { return inner_->Reserved52(); }
  HRESULT STDMETHODCALLTYPE Reserved53() override { return inner_->Reserved53(); }
  HRESULT STDMETHODCALLTYPE Reserved54() override { return inner_->Reserved54(); }
  HRESULT STDMETHODCALLTYPE Reserved55() override { return inner_->Reserved55(); }
  HRESULT STDMETHODCALLTYPE Reserved56() override { return inner_->Reserved56(); }
  HRESULT STDMETHODCALLTYPE Reserved57() override { return inner_->Reserved57(); }
  HRESULT STDMETHODCALLTYPE SetPhase(BYTE phase) override;
  HRESULT STDMETHODCALLTYPE GetPhase(BYTE* phase) override;
  HRESULT STDMETHODCALLTYPE SetAutoPhase(BYTE automatic) override;
  HRESULT STDMETHODCALLTYPE Reserved61() override { return inner_->Reserved61(); }
  HRESULT STDMETHODCALLTYPE Reserved62() override { return inner_->Reserved62(); }
  HRESULT STDMETHODCALLTYPE GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) override;
  HRESULT STDMETHODCALLTYPE SetTiming(const ZAL_TIMING_UPDATE* update) override;

 private:
  // Whether this call's outputs are replaced (drawn from the input).
  bool Replace();
  void Fill(void* buffer, std::size_t size);
  // Fills the caller's record as bytes, `size` of them: the record's size as
  // the card lays it out (zal_device.h).
  template <class Record>
  void FillRecord(Record* record, std::size_t size) {
    if (record != nullptr) Fill(record, size);
  }
  template <class Value>
  void FillValue(Value* value) {
    if (value != nullptr) Fill(value, sizeof(Value));
  }

  SimFilter& filter_;
  FuzzSource& source_;
  IZalCaptureDevice* inner_ = nullptr;  // the filter's own object, one reference held
  mutable std::mutex mutex_;
  std::map<ULONGLONG, std::size_t> cookies_;  // cookie -> registrations not withdrawn
};

}  // namespace zqp::sim
