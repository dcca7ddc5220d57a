// IEnumPins and IEnumMediaTypes over a list fixed when the enumerator is made.
//
// Each enumerator is a COM object of its own with its own reference count (it
// starts at one, the creator's), holds a module lock while it lives, and for
// pins holds a reference on each pin. Next answers S_OK when it fetched all
// that was asked, S_FALSE when it ran out; a null count pointer is allowed for
// one element only (E_POINTER otherwise).
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"

namespace zqp::dshow {

class PinEnumerator final : public IEnumPins {
 public:
  // Takes a reference on every pin. Null entries are not allowed.
  static HRESULT Create(const std::vector<IPin*>& pins, IEnumPins** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

 private:
  explicit PinEnumerator(const std::vector<IPin*>& pins, std::size_t position);
  ~PinEnumerator();

  std::atomic<ULONG> refs_{1};
  std::vector<IPin*> pins_;
  std::size_t position_ = 0;
};

class MediaTypeEnumerator final : public IEnumMediaTypes {
 public:
  static HRESULT Create(const std::vector<MediaType>& types, IEnumMediaTypes** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Every type handed out is a CoTaskMemAlloc'd copy the caller deletes.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

 private:
  MediaTypeEnumerator(const std::vector<MediaType>& types, std::size_t position);
  ~MediaTypeEnumerator();

  std::atomic<ULONG> refs_{1};
  std::vector<MediaType> types_;
  std::size_t position_ = 0;
};

}  // namespace zqp::dshow
