// IEnumPins and IEnumMediaTypes over a list fixed when the enumerator is made.
//
// Each enumerator is a COM object of its own with its own reference count (it
// starts at one, the creator's), holds a module lock while it lives, and for
// pins holds a reference on each pin. Next answers S_OK when it fetched all
// that was asked, S_FALSE when it ran out; a null count pointer is allowed for
// one element only (E_POINTER otherwise).
#pragma once

#include <cstddef>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"
#include "vcard/dshow/module.h"

namespace zqp::dshow {

class PinEnumerator final : public ComObject<ComInterface<IEnumPins, IID_IEnumPins>> {
 public:
  // Takes a reference on every pin. Null entries are not allowed.
  static HRESULT Create(const std::vector<IPin*>& pins, IEnumPins** out);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

 private:
  PinEnumerator(const std::vector<ComPtr<IPin>>& pins, std::size_t position);
  ~PinEnumerator() override = default;

  const ModuleLock moduleLock_;
  const std::vector<ComPtr<IPin>> pins_;
  std::size_t position_ = 0;
};

class MediaTypeEnumerator final
    : public ComObject<ComInterface<IEnumMediaTypes, IID_IEnumMediaTypes>> {
 public:
  static HRESULT Create(const std::vector<MediaType>& types, IEnumMediaTypes** out);

  // Every type handed out is a CoTaskMemAlloc'd copy the caller deletes.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

 private:
  MediaTypeEnumerator(const std::vector<MediaType>& types, std::size_t position);
  ~MediaTypeEnumerator() override = default;

  const ModuleLock moduleLock_;
  const std::vector<MediaType> types_;
  std::size_t position_ = 0;
};

}  // namespace zqp::dshow
