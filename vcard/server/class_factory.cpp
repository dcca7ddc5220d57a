// One class factory per card class. A factory holds a module lock while it
// lives, and so does every LockServer(TRUE) until its LockServer(FALSE).
#include "vcard/server/class_factory.h"

#include <new>

#include "common/com_object.h"
#include "vcard/dshow/module.h"
#include "vcard/server/card_filter.h"

namespace zqp::vcard {
namespace {

class ClassFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
 public:
  explicit ClassFactory(const CardInfo& card) : card_(card) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<CardFilter> filter;
    filter.Attach(CardFilter::Create(card_));
    if (!filter) return E_OUTOFMEMORY;
    // The creator's reference goes with `filter`: the caller's is the one asked for.
    return filter->QueryInterface(iid, object);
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
  ~ClassFactory() override = default;

  const dshow::ModuleLock moduleLock_;
  const CardInfo& card_;
};

}  // namespace

ComPtr<IClassFactory> MakeClassFactory(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  const CardInfo* card = FindCard(clsid);
  if (card != nullptr) factory.Attach(new (std::nothrow) ClassFactory(*card));
  return factory;
}

}  // namespace zqp::vcard
