// The access pattern every family uses on the driver's sets.
#pragma once

#include "zqp_os.h"

namespace zqp::ks {

// Guarded read: no property set gives E_FAIL; a failing support query its
// code; no get support E_NOTIMPL; a failing Get its code; otherwise S_OK. The
// bytes the driver reports back are not looked at: a short answer counts as
// whole.
HRESULT GuardedGet(IKsPropertySet* propertySet, REFGUID set, DWORD id, void* data, DWORD size);

// Guarded write: as the read with the set-support bit; then the HRESULT of
// Set, success codes other than S_OK included.
HRESULT GuardedSet(IKsPropertySet* propertySet, REFGUID set, DWORD id, const void* data,
                   DWORD size);

// The same for a fixed-size record (a ByteRecord): the whole record is the
// property's payload.
template <class Record>
HRESULT GuardedGet(IKsPropertySet* propertySet, REFGUID set, DWORD id, Record& record) {
  return GuardedGet(propertySet, set, id, record.data(), static_cast<DWORD>(record.size()));
}
template <class Record>
HRESULT GuardedSet(IKsPropertySet* propertySet, REFGUID set, DWORD id, const Record& record) {
  return GuardedSet(propertySet, set, id, record.data(), static_cast<DWORD>(record.size()));
}

// True when the property can be read: QuerySupported succeeds (any success
// code) with the get-support bit. Used by family detection.
bool IsReadable(IKsPropertySet* propertySet, REFGUID set, DWORD id);

// Method call with flags KSMETHOD_TYPE_SEND: no control gives E_POINTER and
// the driver is not called; a failing KsMethod its code; otherwise S_OK. The
// answer is in `data`.
HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, void* data, ULONG size);

// Event enable with an event handle: no control gives E_POINTER; otherwise the
// HRESULT of KsEvent, unchanged.
HRESULT EnableEvent(IKsControl* control, REFGUID set, ULONG id, HANDLE event);

}  // namespace zqp::ks
