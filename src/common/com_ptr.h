// Owning pointer to a COM interface: holds exactly one reference and releases
// it when reset, reassigned or destroyed. A copy holds a reference of its own.
#pragma once

#include <utility>

#include "zqp_os.h"

namespace zqp {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) { Share(other.ptr_); }
  ComPtr& operator=(const ComPtr& other) {
    Share(other.ptr_);
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(other.Detach()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Releases the held reference, if any, and clears the pointer first, so a
  // re-entrant call during Release sees it empty.
  void Reset() {
    T* old = ptr_;
    ptr_ = nullptr;
    if (old != nullptr) old->Release();
  }
  // Takes over a reference the caller owns.
  void Attach(T* ptr) {
    Reset();
    ptr_ = ptr;
  }
  // Takes a reference of its own on `ptr`, which the caller keeps (null
  // empties the pointer). The new reference is taken before the old one goes,
  // so sharing what is already held keeps it.
  void Share(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    Attach(ptr);
  }
  // Hands out a new reference to what is held (null when empty), as an
  // interface method's output parameter does.
  void CopyTo(T** out) const {
    *out = ptr_;
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  T* Detach() {
    T* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

  // Output slot for QueryInterface: releases what is held and hands out the
  // address of the cleared pointer.
  void** PutVoid() {
    Reset();
    return reinterpret_cast<void**>(&ptr_);
  }

 private:
  T* ptr_ = nullptr;
};

// QueryInterface into an owning pointer. A success code without a pointer
// counts as a failure (E_NOINTERFACE); a failure code that still handed out a
// pointer has that reference released. The result code is passed through.
template <class T>
HRESULT QueryInto(IUnknown* from, REFIID iid, ComPtr<T>& into) {
  into.Reset();
  if (from == nullptr) return E_POINTER;
  void* raw = nullptr;
  const HRESULT hr = from->QueryInterface(iid, &raw);
  if (FAILED(hr)) {
    if (raw != nullptr) static_cast<IUnknown*>(raw)->Release();
    return hr;
  }
  if (raw == nullptr) return E_NOINTERFACE;
  into.Attach(static_cast<T*>(raw));
  return hr;
}

// QueryInterface as a value: empty when `from` is null or refuses `iid`.
template <class T>
ComPtr<T> Query(IUnknown* from, REFIID iid) {
  ComPtr<T> out;
  QueryInto(from, iid, out);
  return out;
}

}  // namespace zqp
