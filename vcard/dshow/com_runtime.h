// The COM runtime (ole32) for the virtual cards, their tests and their
// benchmark, and zqpctl's DirectShow graph: a thread's apartment for a
// scope, and a new instance of a class into a ComPtr. Windows only, like everything under vcard/;
// the library calls neither (its DLL does not import ole32).
#pragma once

#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"

namespace zqp::dshow {

// The calling thread in COM's multithreaded apartment while the guard lives.
// A thread already in it (S_FALSE) counts once more and is given back as
// much; a thread in another apartment (RPC_E_CHANGED_MODE) keeps it, and the
// guard then gives nothing back.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  HRESULT Result() const { return result_; }

 private:
  const HRESULT result_;
};

// A new in-process instance of `clsid` as `iid`; empty when it could not be
// made (a class not registered, an interface it lacks, no apartment), with
// the creation's answer in `result` when one is given.
template <class T>
ComPtr<T> Create(REFCLSID clsid, REFIID iid, HRESULT* result = nullptr) {
  ComPtr<T> out;
  void* raw = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw);
  if (SUCCEEDED(hr)) out.Attach(static_cast<T*>(raw));
  if (result != nullptr) *result = hr;
  return out;
}

}  // namespace zqp::dshow
