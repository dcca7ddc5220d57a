/*
 * Answers the calls on a simulated capture card's private interface from the state a ZalDevice
 * holds. A method copies what the caller passed into a call record, then hands Run a lambda that
 * checks the pointers and reads or changes the device; Run passes both to the owner's Dispatch.
 * Setters and getters meet only in the device's fields, so a getter reports what an earlier setter
 * left there. The lambdas capture arguments and locals by reference and must therefore run before
 * the method returns. ZalStub registers the same object with no device behind it.
 */
#include "sim/zal_object.h"

#include <algorithm>
#include <cstring>

#include "ks/sets.h"
#include "sim/le_bytes.h"
#include "sim/zal_device.h"

namespace zqp::sim {
namespace {

// The caller's record, filled as bytes at the card's own offsets (below) and
// of the card's own size (zal_device.h); its declaration is the library's.
template <class Record>
std::uint8_t* BytesOf(Record* record) {
  // Access through std::uint8_t, an unsigned char, may alias any object, so the record's bytes can
  // be read and written without knowing its fields.
  return reinterpret_cast<std::uint8_t*>(record);
}
template <class Record>
const std::uint8_t* BytesOf(const Record* record) {
  return reinterpret_cast<const std::uint8_t*>(record);
}

}  // namespace

// --- the dispatch of a call ---------------------------------------------------------

HRESULT ZalObject::Run(ULONG position, std::vector<std::uint8_t> sent, std::int64_t value,
                       const std::function<HRESULT()>& perform) {
  // The size must be read before `sent` is moved into the record below; afterwards the vector's
  // content is unspecified.
  const auto size = static_cast<ULONG>(sent.size());
  CallRecord record = CallRecord(CallKind::Zal)
                          .On(IID_IZalCaptureDevice, position)
                          .Buffer(size)
                          .Sent(std::move(sent))
                          .Value(value);
  // With no device `perform` is dropped, which is why the lambdas use device_ without a check. The
  // call still goes through Dispatch with its full record.
  if (device_ == nullptr) return owner_.Dispatch(std::move(record), [] { return E_NOTIMPL; });
  return owner_.Dispatch(std::move(record), perform);
}

// Runs before the dispatch and reads `size` bytes, so a non-null record must be readable for that
// length even where it is only an output. Null gives an empty vector, and the call goes on to its
// lambda, which returns E_POINTER.
template <class Record>
std::vector<std::uint8_t> ZalObject::Entry(const Record* record, std::size_t size) {
  if (record == nullptr) return {};
  return std::vector<std::uint8_t>(BytesOf(record), BytesOf(record) + size);
}

// The length comes from `bytes`, not from a constant: that many bytes are read from the caller's
// record and then overwritten, so the device's vector must not be longer than the record.
template <class Record>
HRESULT ZalObject::Answer(ULONG position, Record* record, const std::vector<std::uint8_t>& bytes) {
  return Run(position, Entry(record, bytes.size()), 0, [&] {
    if (record == nullptr) return E_POINTER;
    std::memcpy(BytesOf(record), bytes.data(), bytes.size());
    return S_OK;
  });
}

// Goes through Run instead of returning directly, so that the call reaches Dispatch under its own
// position.
HRESULT ZalObject::Unused(ULONG position) {
  return Run(position, {}, 0, [] { return E_NOTIMPL; });
}

// --- the positions ------------------------------------------------------------------

HRESULT ZalObject::GetDeviceInfo(ZAL_DEVICE_INFO* info) {
  return Run(kZalGetDeviceInfo, Entry(info, kZalDeviceInfoSize), 0, [&] {
    if (info == nullptr) return E_POINTER;
    const auto bytes = device_->DeviceInfoBytes();
    std::memcpy(BytesOf(info), bytes.data(), kZalDeviceInfoSize);
    return S_OK;
  });
}

HRESULT ZalObject::GetDeviceName(WCHAR* name, ULONG* capacity) {
  return Run(kZalGetDeviceName, {}, capacity ? *capacity : 0, [&] {
    if (name == nullptr || capacity == nullptr) return E_POINTER;
    const std::u16string& text = device_->nameOverride_ ? device_->name_ : device_->identity_.name;
    const std::size_t room = *capacity;
    // The count is in characters, without the NUL, and truncation is still S_OK. For a
    // five-character name, room 8 writes five and a NUL, room 5 writes five, room 3 writes three;
    // the capacity comes back as 5, 5 and 3.
    const std::size_t n = std::min(text.size(), room);
    for (std::size_t i = 0; i < n; ++i)
      name[i] = static_cast<WCHAR>(text[i]);
    if (n < room) name[n] = 0;  // a name that fills the buffer comes without its NUL
    *capacity = static_cast<ULONG>(n);
    return S_OK;
  });
}

HRESULT ZalObject::RegisterNotification(HANDLE event, ULONGLONG mask, ULONGLONG* cookie) {
  return Run(kZalRegisterNotification, {}, static_cast<std::int64_t>(mask), [&] {
    if (cookie == nullptr) return E_POINTER;
    // The cookie is taken from a running counter that unregistering does not turn back. The entry
    // also keeps the interface's reference count at this moment.
    ZalRegistration r{true, device_->nextCookie_++, mask, event, owner_.RefCount(Iface::Zal)};
    device_->registrations_.push_back(r);
    // registrations_ holds what is registered now, while the log keeps its entries after removal.
    device_->registrationLog_.push_back(r);
    *cookie = r.cookie;
    return S_OK;
  });
}

HRESULT ZalObject::UnregisterNotification(ULONGLONG cookie) {
  return Run(kZalUnregisterNotification, {}, static_cast<std::int64_t>(cookie), [&] {
    auto& list = device_->registrations_;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const ZalRegistration& r) { return r.cookie == cookie; });
    if (it == list.end()) return E_INVALIDARG;
    // Copied before the erase, which destroys the entry; the log then gets a second record with
    // the same cookie, mask and event, marked unregistered. An unknown or already removed cookie
    // logs nothing.
    ZalRegistration r = *it;
    r.registered = false;
    r.references = owner_.RefCount(Iface::Zal);
    device_->registrationLog_.push_back(r);
    list.erase(it);
    return S_OK;
  });
}

HRESULT ZalObject::GetInputSourceCount(ULONG* count) {
  return Run(kZalGetInputSourceCount, {}, count ? *count : 0, [&] {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<ULONG>(device_->sources_.size());
    return S_OK;
  });
}

HRESULT ZalObject::GetInputSources(ULONG* codes, ULONG* count) {
  return Run(kZalGetInputSources, {}, count ? *count : 0, [&] {
    if (codes == nullptr || count == nullptr) return E_POINTER;
    // The caller's count is the room of its array.
    const std::size_t n = std::min<std::size_t>(*count, device_->sources_.size());
    std::copy_n(device_->sources_.begin(), n, codes);
    *count = static_cast<ULONG>(n);
    return S_OK;
  });
}

HRESULT ZalObject::SetAutoInputDetection(LONG value) {
  return Run(kZalSetAutoInputDetection, {}, value, [&] {
    device_->autoDetect_ = value;
    return S_OK;
  });
}

// Any nonzero setting reads back as the device's autoDetectFlag_, not as the value that was set; a
// zero setting reads back as 0.
HRESULT ZalObject::GetAutoInputDetection(BYTE* flag) {
  return Run(kZalGetAutoInputDetection, {}, flag ? *flag : 0, [&] {
    if (flag == nullptr) return E_POINTER;
    *flag = device_->autoDetect_ != 0 ? device_->autoDetectFlag_ : 0;
    return S_OK;
  });
}

HRESULT ZalObject::SetInputSource(ULONG code) {
  return Run(kZalSetInputSource, {}, code, [&] {
    const auto& list = device_->sources_;
    // Only a code listed in sources_ is accepted; a refused one leaves the current source as it
    // was.
    if (std::find(list.begin(), list.end(), code) == list.end()) return E_INVALIDARG;
    device_->source_ = code;
    return S_OK;
  });
}

HRESULT ZalObject::GetInputSource(ULONG* code) {
  return Run(kZalGetInputSource, {}, code ? *code : 0, [&] {
    if (code == nullptr) return E_POINTER;
    *code = device_->source_;
    return S_OK;
  });
}

HRESULT ZalObject::WriteEDID(const BYTE* data, std::int32_t length) {
  std::vector<std::uint8_t> sent;
  // The bytes are copied before the lambda validates anything, so the range is tested here too. A
  // length of 300 is recorded as the value with no bytes, and then refused.
  if (data != nullptr && length > 0 && length <= 256) sent.assign(data, data + length);
  return Run(kZalWriteEDID, std::move(sent), length, [&] {
    // The length is judged before the pointer: null with 300 gives E_INVALIDARG, null with 5
    // E_POINTER, and null with 0 empties the stored EDID.
    if (length < 0 || length > 256) return E_INVALIDARG;
    if (data == nullptr && length > 0) return E_POINTER;
    device_->edid_.assign(data, data + length);
    return S_OK;
  });
}

HRESULT ZalObject::ReadEDID(BYTE* data, std::int32_t* length) {
  return Run(kZalReadEDID, {}, length ? *length : 0, [&] {
    if (length == nullptr) return E_POINTER;
    const auto need = static_cast<std::int32_t>(device_->edid_.size());
    // Both cases report the needed size and copy nothing. With 256 bytes stored, a null buffer
    // gets S_OK and 256, a buffer of 128 gets kBufferTooSmall and 256.
    if (data == nullptr || *length < need) {
      const bool sizeQuery = data == nullptr;
      *length = need;
      return sizeQuery ? S_OK : kBufferTooSmall;
    }
    std::copy(device_->edid_.begin(), device_->edid_.end(), data);
    *length = need;
    return S_OK;
  });
}

HRESULT ZalObject::GetInputTiming(ZAL_INPUT_TIMING* timing) {
  return Answer(kZalGetInputTiming, timing, device_->timing_);
}

HRESULT ZalObject::GetVideoSignalStatus(ZAL_SIGNAL_STATUS* status) {
  return Answer(kZalGetVideoSignalStatus, status, device_->signal_);
}

HRESULT ZalObject::GetAuxiliaryStatus(ZAL_AUXILIARY_STATUS* status) {
  return Answer(kZalGetAuxiliaryStatus, status, device_->auxiliary_);
}

HRESULT ZalObject::GetHDMIState(ULONG* state) {
  return Run(kZalGetHDMIState, {}, 0, [&] {
    if (state == nullptr) return E_POINTER;
    *state = device_->hdmiState_;
    return S_OK;
  });
}

HRESULT ZalObject::GetInfoFramePacket(ULONG code, ZAL_INFOFRAME_PACKET* packet) {
  return Run(kZalGetInfoFramePacket, Entry(packet, kZalInfoFramePacketSize), code, [&] {
    if (packet == nullptr) return E_POINTER;
    // The code is unsigned, so this one bound covers the whole index range.
    if (code >= device_->packets_.size()) return E_INVALIDARG;
    const auto& bytes = device_->packets_[code];
    if (bytes.empty()) return E_FAIL;  // no such InfoFrame received
    std::memcpy(BytesOf(packet), bytes.data(), kZalInfoFramePacketSize);
    return S_OK;
  });
}

HRESULT ZalObject::SetProcessingSettings(const ZAL_PROCESSING_SETTINGS* settings) {
  return Run(kZalSetProcessingSettings, Entry(settings, kZalProcessingSize), 0, [&] {
    if (settings == nullptr) return E_POINTER;
    // Overwrites in place without resizing, so processing_ must already hold at least
    // kZalProcessingSize bytes.
    std::memcpy(device_->processing_.data(), BytesOf(settings), kZalProcessingSize);
    return S_OK;
  });
}

HRESULT ZalObject::GetProcessingSettings(ZAL_PROCESSING_SETTINGS* settings) {
  return Answer(kZalGetProcessingSettings, settings, device_->processing_);
}

HRESULT ZalObject::SetPhase(BYTE phase) {
  return Run(kZalSetPhase, {}, phase, [&] {
    // Accepts 0 to 63; 64 is refused and the stored phase stays.
    if (phase > 63) return E_INVALIDARG;
    device_->phase_ = phase;
    return S_OK;
  });
}

HRESULT ZalObject::GetPhase(BYTE* phase) {
  return Run(kZalGetPhase, {}, 0, [&] {
    if (phase == nullptr) return E_POINTER;
    *phase = device_->phase_;
    return S_OK;
  });
}

HRESULT ZalObject::SetAutoPhase(BYTE automatic) {
  return Run(kZalSetAutoPhase, {}, automatic, [&] {
    device_->autoPhase_ = automatic;
    return S_OK;
  });
}

HRESULT ZalObject::GetTimingDetail(ZAL_TIMING_DETAIL* detail, ULONG* value) {
  return Run(kZalGetTimingDetail, Entry(detail, kZalTimingDetailSize), value ? *value : 0, [&] {
    if (detail == nullptr || value == nullptr) return E_POINTER;
    std::memcpy(BytesOf(detail), device_->timingDetail_.data(), kZalTimingDetailSize);
    return S_OK;
  });
}

HRESULT ZalObject::SetTiming(const ZAL_TIMING_UPDATE* update) {
  return Run(kZalSetTiming, Entry(update, kZalTimingUpdateSize), 0, [&] {
    if (update == nullptr) return E_POINTER;
    // The two timing stretches the card answered, with the new sampling
    // count at 24 in place of the timing's own.
    const std::vector<std::uint8_t> bytes(BytesOf(update), BytesOf(update) + kZalTimingUpdateSize);
    const std::uint16_t count = GetU16(bytes, 24);
    // The count goes into both records, so that GetInputTiming and GetVideoSignalStatus agree: an
    // update carrying 2200 stores 2200 as 16 bits in the timing and widened to 32 bits in the
    // signal status. The update's other bytes change nothing.
    PutU16(device_->timing_, 58, count);
    PutI32(device_->signal_, 20, count);
    return S_OK;
  });
}

// --- the stub -----------------------------------------------------------------------

ZalStub::ZalStub(SimFilter& filter) : object_(std::make_unique<ZalObject>(filter, nullptr)) {
  filter.RegisterInterface(Iface::Zal, IID_IZalCaptureDevice, object_.get());
}

// Defined where ZalObject is a complete type, which deleting it through object_ requires.
ZalStub::~ZalStub() = default;

}  // namespace zqp::sim
