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
HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, void* data, ULONG size);

// The same with a fixed-size record (a ByteRecord) as the method's data.
template <class Record>
HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, Record& record) {
  return CallMethod(control, set, id, record.data(), static_cast<ULONG>(record.size()));
}

// Event enable with an event handle: no control gives E_POINTER; otherwise the
// HRESULT of KsEvent, unchanged.
HRESULT EnableEvent(IKsControl* control, REFGUID set, ULONG id, HANDLE event);

}  // namespace zqp::ks
