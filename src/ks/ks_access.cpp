/*
 * Answers from the driver's support flags alone, without reading the property; a null set counts
 * as unreadable.
 */
#include "ks/ks_access.h"

namespace zqp::ks {

bool IsReadable(IKsPropertySet* propertySet, REFGUID set, DWORD id) {
  if (propertySet == nullptr) return false;
  DWORD support = 0;
  const HRESULT hr = propertySet->QuerySupported(set, id, &support);
  return SUCCEEDED(hr) && (support & KSPROPERTY_SUPPORT_GET) != 0;
}

}  // namespace zqp::ks
