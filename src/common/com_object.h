// IUnknown written once for the project's own COM classes (the virtual
// cards, the test objects around them, the benchmarks' drivers): the
// reference count, and QueryInterface from a table of the interfaces a class
// implements. The library itself implements no COM object.
//
//   class Factory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {...};
//
// A ComInterface names an interface the class derives from and the IIDs it
// is handed out for: its own and those of the interfaces it extends that no
// other entry claims (IBaseFilter for IID_IBaseFilter, IID_IMediaFilter and
// IID_IPersist). IID_IUnknown is answered with the first entry's interface,
// from every interface alike: the object's identity. Every pointer handed
// out carries a reference; a refused IID leaves a null pointer and
// E_NOINTERFACE, a null output pointer gets E_POINTER.
//
// ComObject counts its own references (atomically: any thread may take or
// give one) and deletes itself as the last goes. ComPart is an object inside
// another one (an output pin inside its filter): an identity and table of
// its own, every reference its owner's. ComExtension adds interfaces to a
// class derived from a ComObject, with that class's count and identity.
#pragma once

#include <atomic>

#include "zqp_os.h"

namespace zqp {

template <class I, const IID&... iids>
struct ComInterface {
  using Interface = I;

  // `object` as this interface when `iid` is one of the entry's, else null.
  template <class Object>
  static void* Find(Object* object, REFIID iid) {
    if (!(IsEqualGUID(iid, iids) || ...)) return nullptr;
    return static_cast<I*>(object);
  }
};

namespace com_detail {

// `iid` among the entries, IUnknown not included.
template <class... Entries, class Object>
void* FindInterface(Object* object, REFIID iid) {
  void* found = nullptr;
  static_cast<void>((((found = Entries::Find(object, iid)) != nullptr) || ...));
  return found;
}

// The identity first, then the entries.
template <class First, class... Rest, class Object>
void* FindWithIdentity(Object* object, REFIID iid) {
  using Identity = typename First::Interface;
  if (IsEqualGUID(iid, IID_IUnknown)) return static_cast<IUnknown*>(static_cast<Identity*>(object));
  return FindInterface<First, Rest...>(object, iid);
}

}  // namespace com_detail

template <class... Entries>
class ComObject : public Entries::Interface... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = com_detail::FindWithIdentity<Entries...>(this, iid);
    if (*object == nullptr) return QueryMore(iid, object);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG now = --refs_;
    if (now == 0) delete this;
    return now;
  }

  // The count as it is now (for tests: other threads may change it).
  ULONG References() const { return refs_.load(); }

 protected:
  // With one reference, the creator's.
  ComObject() = default;
  virtual ~ComObject() = default;

  // Interfaces beyond the table (a contained object's): on S_OK `*object`
  // holds a pointer with a reference; otherwise null. Called with a valid
  // `object` for every IID the table lacks.
  virtual HRESULT QueryMore(REFIID, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

template <class... Entries>
class ComPart : public Entries::Interface... {
 public:
  ComPart(const ComPart&) = delete;
  ComPart& operator=(const ComPart&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = com_detail::FindWithIdentity<Entries...>(this, iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

 protected:
  // `owner` outlives the part (it holds it) and counts its references.
  explicit ComPart(IUnknown& owner) : owner_(owner) {}
  ~ComPart() = default;

 private:
  IUnknown& owner_;
};

template <class Base, class... Entries>
class ComExtension : public Base, public Entries::Interface... {
 public:
  using Base::Base;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return Base::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

 protected:
  ~ComExtension() override = default;

  // The added interfaces after the base's table, then the base's QueryMore.
  HRESULT QueryMore(REFIID iid, void** object) override {
    *object = com_detail::FindInterface<Entries...>(this, iid);
    if (*object == nullptr) return Base::QueryMore(iid, object);
    AddRef();
    return S_OK;
  }
};

}  // namespace zqp
