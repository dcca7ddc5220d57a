// The access pattern every family uses on the driver's sets.
//
// The guarded read and write, the method call and the event enable are
// defined here, inline: they are a few instructions around the driver calls,
// and every export that reaches the driver goes through one of them, so they
// belong in the operation that uses them rather than in a call of their own
// (a call more between the caller and the driver costs a return the
// processor mispredicts after every system call; docs/performance.md).
#pragma once

#include <cstring>

#include "zqp_os.h"

namespace zqp::ks {

// S_OK when QuerySupported succeeds (any success code) with `bit`, E_NOTIMPL
// when it succeeds without it, otherwise its failure code.
inline HRESULT CheckSupport(IKsPropertySet* propertySet, REFGUID set, DWORD id, DWORD bit) {
  DWORD support = 0;
  const HRESULT hr = propertySet->QuerySupported(set, id, &support);
  if (FAILED(hr)) return hr;
  return (support & bit) != 0 ? S_OK : E_NOTIMPL;
}

// Guarded read: no property set gives E_FAIL; a failing support query its
// code; no get support E_NOTIMPL; a failing Get its code; otherwise S_OK. The
// bytes the driver reports back are not looked at: a short answer counts as
// whole.
inline HRESULT GuardedGet(IKsPropertySet* propertySet, REFGUID set, DWORD id, void* data,
                          DWORD size) {
  if (propertySet == nullptr) return E_FAIL;
  HRESULT hr = CheckSupport(propertySet, set, id, KSPROPERTY_SUPPORT_GET);
  if (FAILED(hr)) return hr;
  DWORD returned = 0;
  hr = propertySet->Get(set, id, nullptr, 0, data, size, &returned);
  return FAILED(hr) ? hr : S_OK;
}

// Guarded write: as the read with the set-support bit; then the HRESULT of
// Set, success codes other than S_OK included.
inline HRESULT GuardedSet(IKsPropertySet* propertySet, REFGUID set, DWORD id, const void* data,
                          DWORD size) {
  if (propertySet == nullptr) return E_FAIL;
  const HRESULT hr = CheckSupport(propertySet, set, id, KSPROPERTY_SUPPORT_SET);
  if (FAILED(hr)) return hr;
  // The interface takes a non-const buffer; the driver only reads it.
  return propertySet->Set(set, id, nullptr, 0, const_cast<void*>(data), size);
}

// The guarded reads and writes of one property set, with the record forms.
// Each set the library uses has one (property_sets.h).
class PropertySetAccess {
 public:
  // What a write answers when the driver's Set succeeds: its own code, or
  // S_OK for every success.
  enum class WriteSuccess { Passed, AsOk };

  constexpr PropertySetAccess(REFGUID set, WriteSuccess writeSuccess)
      : set_(set), writeSuccess_(writeSuccess) {}

  REFGUID set() const { return set_; }

  HRESULT Read(IKsPropertySet* propertySet, DWORD id, void* data, DWORD size) const {
    return GuardedGet(propertySet, set_, id, data, size);
  }
  HRESULT Write(IKsPropertySet* propertySet, DWORD id, const void* data, DWORD size) const {
    const HRESULT hr = GuardedSet(propertySet, set_, id, data, size);
    return writeSuccess_ == WriteSuccess::AsOk && SUCCEEDED(hr) ? S_OK : hr;
  }
  // The whole record is the property's payload.
  template <class Record>
  HRESULT Read(IKsPropertySet* propertySet, DWORD id, Record& record) const {
    return Read(propertySet, id, record.data(), static_cast<DWORD>(record.size()));
  }
  template <class Record>
  HRESULT Write(IKsPropertySet* propertySet, DWORD id, const Record& record) const {
    return Write(propertySet, id, record.data(), static_cast<DWORD>(record.size()));
  }

 private:
  REFGUID set_;
  WriteSuccess writeSuccess_;
};

// True when the property can be read: QuerySupported succeeds (any success
// code) with the get-support bit. Used by family detection.
bool IsReadable(IKsPropertySet* propertySet, REFGUID set, DWORD id);

// Method call with flags KSMETHOD_TYPE_SEND: no control gives E_POINTER and
// the driver is not called; a failing KsMethod its code; otherwise S_OK. The
// answer is in `data`.
inline HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, void* data, ULONG size) {
  if (control == nullptr) return E_POINTER;
  KSMETHOD method{};
  method.Set = set;
  method.Id = id;
  method.Flags = KSMETHOD_TYPE_SEND;
  ULONG returned = 0;
  const HRESULT hr = control->KsMethod(&method, sizeof(method), data, size, &returned);
  return FAILED(hr) ? hr : S_OK;
}

// The same with a fixed-size record (a ByteRecord) as the method's data.
template <class Record>
HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, Record& record) {
  return CallMethod(control, set, id, record.data(), static_cast<ULONG>(record.size()));
}

// Event enable with an event handle: no control gives E_POINTER; otherwise the
// HRESULT of KsEvent, unchanged.
inline HRESULT EnableEvent(IKsControl* control, REFGUID set, ULONG id, HANDLE event) {
  if (control == nullptr) return E_POINTER;
  KSEVENT request{};
  request.Set = set;
  request.Id = id;
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data;
  std::memset(&data, 0, sizeof(data));  // padding included: the driver sees no stale bytes
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  data.EventHandle.Reserved[0] = 0;
  data.EventHandle.Reserved[1] = 0;
  ULONG returned = 0;
  return control->KsEvent(&request, sizeof(request), &data, sizeof(data), &returned);
}

}  // namespace zqp::ks
