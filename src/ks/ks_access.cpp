#include "ks/ks_access.h"

#include <cstring>

namespace zqp::ks {
namespace {

HRESULT CheckSupport(IKsPropertySet* propertySet, REFGUID set, DWORD id, DWORD bit) {
  DWORD support = 0;
  const HRESULT hr = propertySet->QuerySupported(set, id, &support);
  if (FAILED(hr)) return hr;
  return (support & bit) != 0 ? S_OK : E_NOTIMPL;
}

}  // namespace

HRESULT GuardedGet(IKsPropertySet* propertySet, REFGUID set, DWORD id, void* data, DWORD size) {
  if (propertySet == nullptr) return E_FAIL;
  HRESULT hr = CheckSupport(propertySet, set, id, KSPROPERTY_SUPPORT_GET);
  if (FAILED(hr)) return hr;
  DWORD returned = 0;
  hr = propertySet->Get(set, id, nullptr, 0, data, size, &returned);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GuardedSet(IKsPropertySet* propertySet, REFGUID set, DWORD id, const void* data,
                   DWORD size) {
  if (propertySet == nullptr) return E_FAIL;
  const HRESULT hr = CheckSupport(propertySet, set, id, KSPROPERTY_SUPPORT_SET);
  if (FAILED(hr)) return hr;
  // The interface takes a non-const buffer; the driver only reads it.
  return propertySet->Set(set, id, nullptr, 0, const_cast<void*>(data), size);
}

bool IsReadable(IKsPropertySet* propertySet, REFGUID set, DWORD id) {
  if (propertySet == nullptr) return false;
  DWORD support = 0;
  const HRESULT hr = propertySet->QuerySupported(set, id, &support);
  return SUCCEEDED(hr) && (support & KSPROPERTY_SUPPORT_GET) != 0;
}

HRESULT CallMethod(IKsControl* control, REFGUID set, ULONG id, void* data, ULONG size) {
  if (control == nullptr) return E_POINTER;
  KSMETHOD method{};
  method.Set = set;
  method.Id = id;
  method.Flags = KSMETHOD_TYPE_SEND;
  ULONG returned = 0;
  const HRESULT hr = control->KsMethod(&method, sizeof(method), data, size, &returned);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT EnableEvent(IKsControl* control, REFGUID set, ULONG id, HANDLE event) {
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
