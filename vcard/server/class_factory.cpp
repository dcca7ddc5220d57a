// One class factory per card class. A factory holds a module lock while it
// lives, and so does every LockServer(TRUE) until its LockServer(FALSE).
#include <atomic>
#include <new>

#include "vcard/dshow/module.h"
#include "vcard/server/card_filter.h"
#include "vcard/server/server.h"

namespace zqp::vcard {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(const CardInfo& card) : card_(card) { dshow::LockModule(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG now = --refs_;
    if (now == 0) delete this;
    return now;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    CardFilter* filter = CardFilter::Create(card_);
    if (filter == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = filter->QueryInterface(iid, object);
    filter->Release();  // the creator's reference: the caller's is the one asked for
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      dshow::LockModule();
    } else {
      dshow::UnlockModule();
    }
    return S_OK;
  }

 private:
  ~ClassFactory() { dshow::UnlockModule(); }

  std::atomic<ULONG> refs_{1};
  const CardInfo& card_;
};

}  // namespace

IClassFactory* MakeClassFactory(REFCLSID clsid) {
  const CardInfo* card = FindCard(clsid);
  if (card == nullptr) return nullptr;
  return new (std::nothrow) ClassFactory(*card);
}

}  // namespace zqp::vcard
