// The drivers of the export benchmark: a capture filter whose driver costs
// nothing (it answers at once from a fixed answer), and the same filter with
// one system call in every request, the least a real driver's request costs.
//
// One object answers IKsPropertySet, IKsControl and IAMVideoProcAmp. It
// offers the HD and HDMI property sets (every property readable and
// writable, so the library opens it as an HD card), answers every Get with
// the bytes of its answer buffer and every method, event and colour control
// with success. It counts requests (every call but QueryInterface, AddRef
// and Release), so a benchmark can show that both sides make the same calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench_os.h"
#include "common/com_object.h"
#include "zqp_os.h"

namespace zqp::bench {

// The C library's memcpy, called through a pointer the compiler cannot see
// through: the driver's answers and the hand-written forms' copies cost the
// same whatever the build's flags for fixed-size copies (cmake/ZqpOptions.cmake),
// so that only the library changes between two builds.
extern void* (*volatile CopyBytes)(void* to, const void* from, std::size_t size);

class BenchDriver final : public ComObject<ComInterface<IKsPropertySet, IID_IKsPropertySet>,
                                           ComInterface<IKsControl, IID_IKsControl>,
                                           ComInterface<IAMVideoProcAmp, IID_IAMVideoProcAmp>> {
 public:
  enum class Cost { Nothing, OneSystemCall };

  // With one reference, its owner's.
  explicit BenchDriver(Cost cost);

  IUnknown* Unknown() { return static_cast<IKsPropertySet*>(this); }
  std::size_t Requests() const { return requests_; }

  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // IKsControl
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                       ULONG dataLength, ULONG* returned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data,
                                     ULONG dataLength, ULONG* returned) override;
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data,
                                    ULONG dataLength, ULONG* returned) override;

  // IAMVideoProcAmp
  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum,
                                     LONG* steppingDelta, LONG* defaultValue,
                                     LONG* capsFlags) override;
  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override;

 private:
  ~BenchDriver() override = default;
  // Counts the request and pays its cost.
  void Request();

  const Cost cost_;
  std::size_t requests_ = 0;
  // What every Get answers (up to its size): a signal present, the same
  // signal identifier every time.
  std::uint8_t answer_[1024];
};

}  // namespace zqp::bench
