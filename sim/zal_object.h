// The object a Zal card's filter offers as IZalCaptureDevice: the 65
// positions of the private interface, answered from the ZalDevice's state.
//
// It is one of the filter's interface objects (its references are counted as
// Iface::Zal's), and every call passes the filter's dispatch point as kind
// CallKind::Zal with the call's position as id, the bytes of a record the
// library hands over as its data and a scalar argument as its value, so that
// faults, the hook and the journal cover it. Without a device (ZalStub) every
// position answers E_NOTIMPL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "families/zal/zal_interface.h"
#include "sim/sim_filter.h"

namespace zqp::sim {

class ZalDevice;

class ZalObject final : public CountedInterface<IZalCaptureDevice, Iface::Zal, SimFilter> {
 public:
  ZalObject(SimFilter& filter, ZalDevice* device) : CountedInterface(filter), device_(device) {}

  HRESULT STDMETHODCALLTYPE GetDeviceInfo(ZAL_DEVICE_INFO* info) override;
  HRESULT STDMETHODCALLTYPE Reserved04() override { return Unused(4); }
  HRESULT STDMETHODCALLTYPE Reserved05() override { return Unused(5); }
  HRESULT STDMETHODCALLTYPE Reserved06() override { return Unused(6); }
  HRESULT STDMETHODCALLTYPE GetDeviceName(WCHAR* name, ULONG* capacity) override;
  HRESULT STDMETHODCALLTYPE RegisterNotification(HANDLE event, ULONGLONG mask,
                                                 ULONGLONG* cookie) override;
  HRESULT STDMETHODCALLTYPE UnregisterNotification(ULONGLONG cookie) override;
  HRESULT STDMETHODCALLTYPE Reserved10() override { return Unused(10); }
  HRESULT STDMETHODCALLTYPE GetInputSourceCount(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetInputSources(ULONG* codes, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE Reserved13() override { return Unused(13); }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return Unused(14); }
  HRESULT STDMETHODCALLTYPE SetAutoInputDetection(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetAutoInputDetection(BYTE* flag) override;
  HRESULT STDMETHODCALLTYPE Reserved17() override { return Unused(17); }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return Unused(18); }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return Unused(19); }
  HRESULT STDMETHODCALLTYPE SetInputSource(ULONG code) override;
  HRESULT STDMETHODCALLTYPE GetInputSource(ULONG* code) override;
  HRESULT STDMETHODCALLTYPE Reserved22() override { return Unused(22); }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return Unused(23); }
  HRESULT STDMETHODCALLTYPE WriteEDID(const BYTE* data, std::int32_t length) override;
  HRESULT STDMETHODCALLTYPE ReadEDID(BYTE* data, std::int32_t* length) override;
  HRESULT STDMETHODCALLTYPE GetInputTiming(ZAL_INPUT_TIMING* timing) override;
  HRESULT STDMETHODCALLTYPE GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetHDMIState(ULONG* state) override;
  HRESULT STDMETHODCALLTYPE GetInfoFramePacket(ULONG code, ZAL_INFOFRAME_PACKET* packet) override;
  HRESULT STDMETHODCALLTYPE Reserved31() override { return Unused(31); }
  HRESULT STDMETHODCALLTYPE Reserved32() override { return Unused(32); }
  HRESULT STDMETHODCALLTYPE Reserved33() override { return Unused(33); }
  HRESULT STDMETHODCALLTYPE Reserved34() override { return Unused(34); }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return Unused(35); }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return Unused(36); }
  HRESULT STDMETHODCALLTYPE Reserved37() override { return Unused(37); }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return Unused(38); }
  HRESULT STDMETHODCALLTYPE Reserved39() override { return Unused(39); }
  HRESULT STDMETHODCALLTYPE SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) override;
  HRESULT STDMETHODCALLTYPE GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) override;
  HRESULT STDMETHODCALLTYPE Reserved42() override { return Unused(42); }
  HRESULT STDMETHODCALLTYPE Reserved43() override { return Unused(43); }
  HRESULT STDMETHODCALLTYPE Reserved44() override { return Unused(44); }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return Unused(45); }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return Unused(46); }
  HRESULT STDMETHODCALLTYPE Reserved47() override { return Unused(47); }
  HRESULT STDMETHODCALLTYPE Reserved48() override { return Unused(48); }
  HRESULT STDMETHODCALLTYPE Reserved49() override { return Unused(49); }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return Unused(50); }
  HRESULT STDMETHODCALLTYPE Reserved51() override { return Unused(51); }
  HRESULT STDMETHODCALLTYPE Reserved52() override { return Unused(52); }
  HRESULT STDMETHODCALLTYPE Reserved53() override { return Unused(53); }
  HRESULT STDMETHODCALLTYPE Reserved54() override { return Unused(54); }
  HRESULT STDMETHODCALLTYPE Reserved55() override { return Unused(55); }
  HRESULT STDMETHODCALLTYPE Reserved56() override { return Unused(56); }
  HRESULT STDMETHODCALLTYPE Reserved57() override { return Unused(57); }
  HRESULT STDMETHODCALLTYPE SetPhase(BYTE phase) override;
  HRESULT STDMETHODCALLTYPE GetPhase(BYTE* phase) override;
  HRESULT STDMETHODCALLTYPE SetAutoPhase(BYTE automatic) override;
  HRESULT STDMETHODCALLTYPE Reserved61() override { return Unused(61); }
  HRESULT STDMETHODCALLTYPE Reserved62() override { return Unused(62); }
  HRESULT STDMETHODCALLTYPE GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) override;
  HRESULT STDMETHODCALLTYPE SetTiming(const ZAL_TIMING_UPDATE* update) override;

 private:
  // Passes the call at `position` through the filter's dispatch point, with
  // the bytes the library sent and a scalar argument.
  HRESULT Run(ULONG position, std::vector<std::uint8_t> sent, std::int64_t value,
              const std::function<HRESULT()>& perform);
  // The `size` bytes of a record the library hands over, as it hands them over.
  template <class Record>
  static std::vector<std::uint8_t> Entry(const Record* record, std::size_t size);
  // Fills the caller's record with the card's `bytes`, a record of its own size.
  template <class Record>
  HRESULT Answer(ULONG position, Record* record, const std::vector<std::uint8_t>& bytes);
  // A position the library does not call.
  HRESULT Unused(ULONG position);

  ZalDevice* device_;
};

}  // namespace zqp::sim
