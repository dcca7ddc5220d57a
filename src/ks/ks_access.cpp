#include "ks/ks_access.h"

#include <cstring>

namespace zqp::ks {

bool IsReadable(IKsPropertySet* propertySet, REFGUID set, DWORD id) {
  if (propertySet == nullptr) return false;
  DWORD support = 0;
  const HRESULT hr = propertySet->QuerySupported(set, id, &support);
  return SUCCEEDED(hr) && (support & KSPROPERTY_SUPPORT_GET) != 0;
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
