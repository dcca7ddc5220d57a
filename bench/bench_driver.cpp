/*
 * Answers each driver call from fixed data, so a benchmark measures the caller's work rather than
 * the driver's. Each interface method first passes through Request(), which counts the call and
 * pays the configured cost, and then succeeds whatever its arguments. The constructor fills the
 * answer buffer and nothing writes it later, so a Set never alters what a following Get returns.
 */
#include "bench_driver.h"

#include <algorithm>
#include <cstring>

#include "ks/sets.h"

namespace zqp::bench {

void* (*volatile CopyBytes)(void*, const void*, std::size_t) = std::memcpy;

namespace {

bool Offered(REFGUID set) {
  return std::memcmp(&set, &PROPSETID_HD_CAPTURE, sizeof(GUID)) == 0 ||
         std::memcmp(&set, &PROPSETID_HDMI_CAPTURE, sizeof(GUID)) == 0;
}

}  // namespace

BenchDriver::BenchDriver(Cost cost) : cost_(cost) {
  // A signal identifier (and an EDID length) of 128, then nonzero bytes: a
  // signal is present.
  std::memset(answer_, 1, sizeof(answer_));
  // Must follow the memset, which would overwrite it. Bytes 4 to 7 stay 0x01010101, so
  // ManualGetSignalFormat sees a nonzero word there and goes on to its second read.
  const std::uint32_t first = 128;
  std::memcpy(answer_, &first, sizeof(first));
}

void BenchDriver::Request() {
  ++requests_;
  if (cost_ == Cost::OneSystemCall) OneSystemCall();
}

HRESULT BenchDriver::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  Request();
  return S_OK;
}

HRESULT BenchDriver::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                         DWORD* returned) {
  Request();
  // A 48-byte read gets 48 bytes; a 4096-byte one is cut to 1024, and *returned says so.
  const DWORD n = std::min<DWORD>(dataLength, sizeof(answer_));
  if (data != nullptr) CopyBytes(data, answer_, n);
  if (returned != nullptr) *returned = n;
  return S_OK;
}

HRESULT BenchDriver::QuerySupported(REFGUID set, DWORD, DWORD* support) {
  Request();
  // An unknown set still succeeds but with no support bits, which ManualRead turns into E_NOTIMPL.
  if (support != nullptr)
    *support = Offered(set) ? KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET : 0;
  return S_OK;
}

HRESULT BenchDriver::KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG* returned) {
  Request();
  if (returned != nullptr) *returned = 0;
  return S_OK;
}

HRESULT BenchDriver::KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG* returned) {
  Request();
  if (returned != nullptr) *returned = 0;
  return S_OK;
}

HRESULT BenchDriver::KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG* returned) {
  Request();
  if (returned != nullptr) *returned = 0;
  return S_OK;
}

HRESULT BenchDriver::GetRange(LONG, LONG* minimum, LONG* maximum, LONG* steppingDelta,
                              LONG* defaultValue, LONG* capsFlags) {
  Request();
  *minimum = 0;
  *maximum = 255;
  *steppingDelta = 1;
  *defaultValue = 128;
  *capsFlags = VideoProcAmp_Flags_Manual;
  return S_OK;
}

// The value is dropped: Get keeps reporting 128.
HRESULT BenchDriver::Set(LONG, LONG, LONG) {
  Request();
  return S_OK;
}

HRESULT BenchDriver::Get(LONG, LONG* value, LONG* flags) {
  Request();
  *value = 128;
  *flags = VideoProcAmp_Flags_Manual;
  return S_OK;
}

}  // namespace zqp::bench
