#include "vcard/dshow/enumerators.h"

#include <new>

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
  *out = nullptr;
  std::vector<ComPtr<IPin>> held(pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i)
    held[i].Share(pins[i]);
  *out = new (std::nothrow) PinEnumerator(held, 0);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

PinEnumerator::PinEnumerator(const std::vector<ComPtr<IPin>>& pins, std::size_t position)
    : pins_(pins), position_(position) {}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  const HRESULT check = CheckNext(count, pins, fetched);
  if (FAILED(check)) return check;
  ULONG n = 0;
  while (n < count && position_ < pins_.size()) {
    pins_[position_++].CopyTo(&pins[n]);
    ++n;
  }
  if (fetched != nullptr) *fetched = n;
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
    : types_(types), position_(position) {}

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
