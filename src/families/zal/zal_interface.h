// IZalCaptureDevice: the private COM interface that the capture filter of the
// Zal card family implements (IID_IZalCaptureDevice in ks/sets.h).
//
// The filter implements it; the library only calls it. Every method sits at a
// fixed position of the vtable (IUnknown takes 0 to 2), so every position up to
// the last one the library calls is declared here in order; the positions the
// library has no use for are declared as Reserved methods and never called.
// The records it exchanges are the packed byte layouts of zal_records.h,
// declared here only by name: the interface is the whole contract between the
// library and a filter, and a filter lays the records out from its own offsets.
#pragma once

#include <cstdint>

#include "zqp_os.h"

namespace zqp {

struct ZAL_DEVICE_INFO;
struct ZAL_INPUT_TIMING;
struct ZAL_SIGNAL_STATUS;
struct ZAL_AUXILIARY_STATUS;
struct ZAL_PROCESSING_SETTINGS;
struct ZAL_TIMING_DETAIL;
struct ZAL_TIMING_UPDATE;
struct ZAL_INFOFRAME_PACKET;

namespace zal {
// Positions 0 to 64.
inline constexpr ULONG kPositionCount = 65;
// Capacity, in UTF-16 code units, of the name buffer given to GetDeviceName.
inline constexpr ULONG kDeviceNameUnits = 260;
// Size of the code array given to GetInputSources.
inline constexpr ULONG kMaxInputSources = 16;
}  // namespace zal

struct IZalCaptureDevice : IUnknown {
  // Vtable position 3: fills the caller's zeroed record.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(ZAL_DEVICE_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved04() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved05() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved06() = 0;
  // Vtable position 7: the device's name in UTF-16; capacity in code units on entry.
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(WCHAR* name, ULONG* capacity) = 0;
  // Vtable position 8: has `event` signalled for the events of `mask`; answers a cookie.
  virtual HRESULT STDMETHODCALLTYPE RegisterNotification(HANDLE event, ULONGLONG mask,
                                                         ULONGLONG* cookie) = 0;
  // Vtable position 9: withdraws the registration of `cookie`.
  virtual HRESULT STDMETHODCALLTYPE UnregisterNotification(ULONGLONG cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  // Vtable position 11
  virtual HRESULT STDMETHODCALLTYPE GetInputSourceCount(ULONG* count) = 0;
  // Vtable position 12: `count` holds the array's room on entry and the codes written after.
  virtual HRESULT STDMETHODCALLTYPE GetInputSources(ULONG* codes, ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  // Vtable positions 15, 16
  virtual HRESULT STDMETHODCALLTYPE SetAutoInputDetection(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAutoInputDetection(BYTE* flag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;
  // Vtable positions 20, 21: input code = kind << 8 | index.
  virtual HRESULT STDMETHODCALLTYPE SetInputSource(ULONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputSource(ULONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved22() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved23() = 0;
  // Vtable positions 24, 25
  virtual HRESULT STDMETHODCALLTYPE WriteEDID(const BYTE* data, std::int32_t length) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadEDID(BYTE* data, std::int32_t* length) = 0;
  // Vtable positions 26 to 30
  virtual HRESULT STDMETHODCALLTYPE GetInputTiming(ZAL_INPUT_TIMING* timing) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHDMIState(ULONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInfoFramePacket(ULONG code,
                                                       ZAL_INFOFRAME_PACKET* packet) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved31() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved32() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved33() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved34() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved35() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved36() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved37() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved38() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved39() = 0;
  // Vtable positions 40, 41
  virtual HRESULT STDMETHODCALLTYPE
  SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved42() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved43() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved44() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved45() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved46() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved47() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved48() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved49() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved50() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved51() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved52() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved53() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved54() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved55() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved56() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved57() = 0;
  // Vtable positions 58 to 60
  virtual HRESULT STDMETHODCALLTYPE SetPhase(BYTE phase) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPhase(BYTE* phase) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutoPhase(BYTE automatic) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved61() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved62() = 0;
  // Vtable position 63: `value` is 1 on entry.
  virtual HRESULT STDMETHODCALLTYPE GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) = 0;
  // Vtable position 64
  virtual HRESULT STDMETHODCALLTYPE SetTiming(const ZAL_TIMING_UPDATE* update) = 0;

 protected:
  ~IZalCaptureDevice() = default;
};

}  // namespace zqp
