// Guarded access to PROPSETID_HD_CAPTURE records.
#pragma once

#include "ks/ks_access.h"
#include "ks/sets.h"

namespace zqp::hd {

// Record is deduced from the argument and nothing here ties it to id, so the caller must pair the
// two.
template <class Record>
HRESULT Read(IKsPropertySet* ps, DWORD id, Record& record) {
  return ks::GuardedGet(ps, PROPSETID_HD_CAPTURE, id, record);
}

template <class Record>
HRESULT Write(IKsPropertySet* ps, DWORD id, const Record& record) {
  return ks::GuardedSet(ps, PROPSETID_HD_CAPTURE, id, record);
}

}  // namespace zqp::hd
