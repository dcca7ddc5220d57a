/*
 * Walks a private copy of a list of pins or media types, handing items to a COM caller from a
 * moving position. Create starts at position 0, and Clone builds a second object over the same
 * list at the current position, after which the two move independently. Next and Skip advance the
 * position and Reset returns it to zero, so it stays between 0 and the list's size. Only the
 * reference counts are atomic; the position has no lock, so calls that move it on one object must
 * not overlap.
 */
#include "vcard/dshow/enumerators.h"

#include <new>

#include "vcard/dshow/module.h"

namespace zqp::dshow {
namespace {

// Next's argument rules, shared by both enumerators.
HRESULT CheckNext(ULONG count, const void* out, const ULONG* fetched) {
  if (out == nullptr) return E_POINTER;
  // With a single item asked for, S_OK or S_FALSE alone tells the caller whether it came, so the
  // count can be left out.
  if (fetched == nullptr && count != 1) return E_POINTER;
  return S_OK;
}

}  // namespace

// --- pins ---------------------------------------------------------------------

HRESULT PinEnumerator::Create(const std::vector<IPin*>& pins, IEnumPins** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) PinEnumerator(pins, 0);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

PinEnumerator::PinEnumerator(const std::vector<IPin*>& pins, std::size_t position)
    : pins_(pins), position_(position) {
  // Copying the vector copies bare pointers without counting them, so each pin needs its own
  // AddRef here to balance the destructor's Release.
  for (IPin* pin : pins_)
    pin->AddRef();
  LockModule();
}

PinEnumerator::~PinEnumerator() {
  for (IPin* pin : pins_)
    pin->Release();
  UnlockModule();
}

HRESULT PinEnumerator::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IEnumPins)) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PinEnumerator::AddRef() {
  return ++refs_;
}

ULONG PinEnumerator::Release() {
  // The result is kept in a local because refs_ no longer exists once delete has run, and because
  // only one thread can see the drop to zero.
  const ULONG now = --refs_;
  if (now == 0) delete this;
  return now;
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  const HRESULT check = CheckNext(count, pins, fetched);
  if (FAILED(check)) return check;
  ULONG n = 0;
  while (n < count && position_ < pins_.size()) {
    pins[n] = pins_[position_++];
    // This reference belongs to the caller and is separate from the one held for pins_, so it
    // outlives the enumerator.
    pins[n]->AddRef();
    ++n;
  }
  if (fetched != nullptr) *fetched = n;
  // With two pins left, Next(3) stores two and answers S_FALSE; Next(0) stores none and answers
  // S_OK.
  return n == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
  const std::size_t left = pins_.size() - position_;
  // With 3 pins and position 1, Skip(2) ends at 3 with S_OK, while Skip(3) also ends at 3 but
  // answers S_FALSE.
  if (count > left) {
    position_ = pins_.size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT PinEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) PinEnumerator(pins_, position_);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// --- media types -------------------------------------------------------------------

HRESULT MediaTypeEnumerator::Create(const std::vector<MediaType>& types, IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) MediaTypeEnumerator(types, 0);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

MediaTypeEnumerator::MediaTypeEnumerator(const std::vector<MediaType>& types, std::size_t position)
    : types_(types), position_(position) {
  // No reference loop is needed as for pins: copying the vector deep-copies each MediaType, and
  // its destructor frees the copies.
  LockModule();
}

MediaTypeEnumerator::~MediaTypeEnumerator() {
  UnlockModule();
}

HRESULT MediaTypeEnumerator::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IEnumMediaTypes)) {
    *object = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MediaTypeEnumerator::AddRef() {
  return ++refs_;
}

ULONG MediaTypeEnumerator::Release() {
  const ULONG now = --refs_;
  if (now == 0) delete this;
  return now;
}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  const HRESULT check = CheckNext(count, types, fetched);
  if (FAILED(check)) return check;
  ULONG n = 0;
  while (n < count && position_ < types_.size()) {
    AM_MEDIA_TYPE* copy = CreateMediaTypeCopy(types_[position_].Get());
    if (copy == nullptr) {
      // A failed call hands out nothing: the copies already stored by this call are freed and
      // their slots nulled, so the caller has nothing to clean up.
      for (ULONG i = 0; i < n; ++i) {
        DeleteMediaTypeCopy(types[i]);
        types[i] = nullptr;
      }
      if (fetched != nullptr) *fetched = 0;
      return E_OUTOFMEMORY;
    }
    types[n++] = copy;
    ++position_;
  }
  if (fetched != nullptr) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
  const std::size_t left = types_.size() - position_;
  if (count > left) {
    position_ = types_.size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT MediaTypeEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) MediaTypeEnumerator(types_, position_);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zqp::dshow
