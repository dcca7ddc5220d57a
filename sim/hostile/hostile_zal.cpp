/*
 * Puts itself in the place of the filter's own IZalCaptureDevice for as long as it lives. Calls
 * that only send values pass straight through; those that return values call the inner object,
 * then draw whether to overwrite what it wrote, and hand back its result code unchanged. Identity
 * and reference counts stay with the filter, and the cookie map is the only record kept here,
 * under its own mutex. The filter must offer its interface before construction and outlive this
 * object.
 */
#include "sim/hostile/hostile_zal.h"

#include "ks/sets.h"
#include "sim/zal_device.h"

namespace zqp::sim {

HostileZal::HostileZal(SimFilter& filter, FuzzSource& source) : filter_(filter), source_(source) {
  void* raw = nullptr;
  // The query has to precede the registration below: afterwards the filter would answer this IID
  // with this very object, and calls would run in a circle.
  filter_.QueryInterface(IID_IZalCaptureDevice, &raw);
  inner_ = static_cast<IZalCaptureDevice*>(raw);
  filter_.RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, this);
}

HostileZal::~HostileZal() {
  if (inner_ != nullptr) {
    // The filter's own object goes back into the slot before the reference is given up. The slot
    // holds a plain pointer, so leaving this object there would leave it dangling.
    filter_.RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, inner_);
    inner_->Release();
  }
}

std::size_t HostileZal::OpenRegistrations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  // Invented cookies can coincide, hence a count for each: {5: 2, 9: 1} makes three open
  // registrations.
  for (const auto& entry : cookies_)
    n += entry.second;
  return n;
}

bool HostileZal::Replace() {
  // An odd byte replaces the outputs, an even one keeps them. A used-up source draws nothing and
  // lets the filter's outputs stand.
  return !source_.Exhausted() && source_.Byte() % 2 == 1;
}

void HostileZal::Fill(void* buffer, std::size_t size) {
  source_.Fill(buffer, size);
}

// References to this object are counted in the filter's Zal slot, so tests see them there;
// reaching zero does not delete this object.
HRESULT HostileZal::QueryInterface(REFIID iid, void** object) {
  return filter_.QueryInterface(iid, object);
}
ULONG HostileZal::AddRef() {
  return filter_.AddRef(Iface::Zal);
}
ULONG HostileZal::Release() {
  return filter_.Release(Iface::Zal);
}

HRESULT HostileZal::GetDeviceInfo(ZAL_DEVICE_INFO* info) {
  const HRESULT hr = inner_->GetDeviceInfo(info);
  // The draw does not look at the result, so a failed call can still leave changed outputs behind.
  if (Replace()) FillRecord(info, kZalDeviceInfoSize);
  return hr;
}

HRESULT HostileZal::GetDeviceName(WCHAR* name, ULONG* capacity) {
  // Read before the inner call, which may change the capacity. It counts characters, so the fill
  // below multiplies: room for 16 means 32 bytes. The replaced name need not be terminated, and
  // the replaced capacity may exceed the room.
  const ULONG room = capacity != nullptr ? *capacity : 0;
  const HRESULT hr = inner_->GetDeviceName(name, capacity);
  if (Replace()) {
    if (name != nullptr) Fill(name, room * sizeof(WCHAR));
    FillValue(capacity);
  }
  return hr;
}

HRESULT HostileZal::RegisterNotification(HANDLE event, ULONGLONG mask, ULONGLONG* cookie) {
  const HRESULT hr = inner_->RegisterNotification(event, mask, cookie);
  // Replaced before it is counted, so that the map is keyed by the cookie the library sees and
  // will hand back.
  if (Replace()) FillValue(cookie);
  // A failed registration leaves the library nothing to withdraw, so it is not counted.
  if (SUCCEEDED(hr) && cookie != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cookies_[*cookie];
  }
  return hr;
}

HRESULT HostileZal::UnregisterNotification(ULONGLONG cookie) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cookies_.find(cookie);
    // A cookie that was never given out changes nothing here. One given out twice goes from 2 to 1
    // and stays; the next withdrawal erases it.
    if (it != cookies_.end() && --it->second == 0) cookies_.erase(it);
  }
  // The inner object receives the cookie as the library passed it, which may be an invented one.
  // The withdrawal is already counted, whatever the answer.
  return inner_->UnregisterNotification(cookie);
}

HRESULT HostileZal::GetInputSourceCount(ULONG* count) {
  const HRESULT hr = inner_->GetInputSourceCount(count);
  if (Replace()) FillValue(count);
  return hr;
}

HRESULT HostileZal::GetInputSources(ULONG* codes, ULONG* count) {
  // The entry count also has to be saved before the call; here each entry is a ULONG.
  const ULONG room = count != nullptr ? *count : 0;
  const HRESULT hr = inner_->GetInputSources(codes, count);
  if (Replace()) {
    if (codes != nullptr) Fill(codes, room * sizeof(ULONG));
    FillValue(count);
  }
  return hr;
}

// The setters have no outputs, so they draw nothing from the input.
HRESULT HostileZal::SetAutoInputDetection(LONG value) {
  return inner_->SetAutoInputDetection(value);
}

HRESULT HostileZal::GetAutoInputDetection(BYTE* flag) {
  const HRESULT hr = inner_->GetAutoInputDetection(flag);
  if (Replace()) FillValue(flag);
  return hr;
}

HRESULT HostileZal::SetInputSource(ULONG code) {
  return inner_->SetInputSource(code);
}

HRESULT HostileZal::GetInputSource(ULONG* code) {
  const HRESULT hr = inner_->GetInputSource(code);
  if (Replace()) FillValue(code);
  return hr;
}

HRESULT HostileZal::WriteEDID(const BYTE* data, std::int32_t length) {
  return inner_->WriteEDID(data, length);
}

HRESULT HostileZal::ReadEDID(BYTE* data, std::int32_t* length) {
  // The caller's buffer holds as many bytes as its length said on entry.
  const std::int32_t room = length != nullptr ? *length : 0;
  const HRESULT hr = inner_->ReadEDID(data, length);
  if (Replace()) {
    // The sign is tested before the cast, since a length of -1 would turn into a huge unsigned
    // size.
    if (data != nullptr && room > 0) Fill(data, static_cast<std::size_t>(room));
    // The length reported may come out negative or larger than the buffer.
    FillValue(length);
  }
  return hr;
}

HRESULT HostileZal::GetInputTiming(ZAL_INPUT_TIMING* timing) {
  const HRESULT hr = inner_->GetInputTiming(timing);
  if (Replace()) FillRecord(timing, kZalInputTimingSize);
  return hr;
}

HRESULT HostileZal::GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) {
  const HRESULT hr = inner_->GetVideoSignalStatus(status);
  if (Replace()) FillRecord(status, kZalSignalStatusSize);
  return hr;
}

HRESULT HostileZal::GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) {
  const HRESULT hr = inner_->GetAuxiliaryStatus(status);
  if (Replace()) FillRecord(status, kZalAuxiliaryStatusSize);
  return hr;
}

HRESULT HostileZal::GetHDMIState(ULONG* state) {
  const HRESULT hr = inner_->GetHDMIState(state);
  if (Replace()) FillValue(state);
  return hr;
}

HRESULT HostileZal::GetInfoFramePacket(ULONG code, ZAL_INFOFRAME_PACKET* packet) {
  const HRESULT hr = inner_->GetInfoFramePacket(code, packet);
  if (Replace()) FillRecord(packet, kZalInfoFramePacketSize);
  return hr;
}

HRESULT HostileZal::SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) {
  return inner_->SetProcessingSettings(settings);
}

HRESULT HostileZal::GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) {
  const HRESULT hr = inner_->GetProcessingSettings(settings);
  if (Replace()) FillRecord(settings, kZalProcessingSize);
  return hr;
}

HRESULT HostileZal::SetPhase(BYTE phase) {
  return inner_->SetPhase(phase);
}

HRESULT HostileZal::GetPhase(BYTE* phase) {
  const HRESULT hr = inner_->GetPhase(phase);
  if (Replace()) FillValue(phase);
  return hr;
}

HRESULT HostileZal::SetAutoPhase(BYTE automatic) {
  return inner_->SetAutoPhase(automatic);
}

HRESULT HostileZal::GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) {
  const HRESULT hr = inner_->GetTimingDetail(detail, value);
  // One draw decides for both outputs; the record takes its bytes before the value does.
  if (Replace()) {
    FillRecord(detail, kZalTimingDetailSize);
    FillValue(value);
  }
  return hr;
}

HRESULT HostileZal::SetTiming(const ZAL_TIMING_UPDATE* update) {
  return inner_->SetTiming(update);
}

}  // namespace zqp::sim
