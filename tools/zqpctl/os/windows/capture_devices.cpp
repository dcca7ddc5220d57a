// The system's video capture devices: the DirectShow system device enumerator's
// video input category. Each moniker gives its capture filter (BindToObject)
// and its property bag (BindToStorage) with "FriendlyName" and "DevicePath".
#include "os/capture_devices.h"

#include <oleauto.h>
#include <uuids.h>

#include <climits>

namespace zqpctl {
namespace {

// An enumerator that never runs out is cut off here.
constexpr int kMaxDevices = 256;

// A VARIANT that is cleared when it goes.
struct Variant {
  VARIANT value;
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

std::string Narrow(const wchar_t* text, UINT length, UINT codePage) {
  if (text == nullptr || length == 0 || length > INT_MAX) return std::string();
  const int wide = static_cast<int>(length);
  const int size = WideCharToMultiByte(codePage, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<std::size_t>(size), '\0');
  const int written =
      WideCharToMultiByte(codePage, 0, text, wide, &result[0], size, nullptr, nullptr);
  result.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  // A BSTR may carry a NUL of its own inside its length.
  const std::size_t nul = result.find('\0');
  if (nul != std::string::npos) result.resize(nul);
  return result;
}

// A text of the property bag, or empty when it has none.
std::string ReadText(IPropertyBag* bag, const wchar_t* name, UINT codePage) {
  Variant variant;
  if (FAILED(bag->Read(name, &variant.value, nullptr))) return std::string();
  if (variant.value.vt != VT_BSTR || variant.value.bstrVal == nullptr) return std::string();
  return Narrow(variant.value.bstrVal, SysStringLen(variant.value.bstrVal), codePage);
}

void Describe(IMoniker* moniker, CaptureDevice& device) {
  void* raw = nullptr;
  const HRESULT storage = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &raw);
  const ComRef<IPropertyBag> bag(static_cast<IPropertyBag*>(raw));
  if (SUCCEEDED(storage) && bag) {
    device.friendlyName = ReadText(bag.get(), L"FriendlyName", CP_UTF8);
    device.devicePath = ReadText(bag.get(), L"DevicePath", CP_ACP);
  }
}

void Bind(IMoniker* moniker, CaptureDevice& device) {
  void* raw = nullptr;
  const HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &raw);
  ComRef<IUnknown> filter(static_cast<IUnknown*>(static_cast<IBaseFilter*>(raw)));
  if (FAILED(hr) || !filter) {
    device.bindResult = FAILED(hr) ? hr : E_NOINTERFACE;
    return;
  }
  device.filter = std::move(filter);
}

}  // namespace

ComApartment::ComApartment() {
  // The multithreaded apartment: a firmware job's worker thread calls the
  // filter beside the main thread.
  result_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  uninitialize_ = SUCCEEDED(result_);                 // S_FALSE too: COM was initialised already
  if (result_ == RPC_E_CHANGED_MODE) result_ = S_OK;  // usable in the thread's apartment
}

ComApartment::~ComApartment() {
  if (uninitialize_) CoUninitialize();
}

HRESULT EnumerateCaptureDevices(std::vector<CaptureDevice>& devices) {
  void* raw = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, &raw);
  const ComRef<ICreateDevEnum> enumerator(static_cast<ICreateDevEnum*>(raw));
  if (FAILED(hr)) return hr;
  if (!enumerator) return E_NOINTERFACE;

  IEnumMoniker* rawMonikers = nullptr;
  hr = enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &rawMonikers, 0);
  const ComRef<IEnumMoniker> monikers(rawMonikers);
  if (FAILED(hr)) return hr;
  // S_FALSE, and no enumerator: the category holds no device.
  if (hr != S_OK || !monikers) return S_OK;

  for (int i = 0; i < kMaxDevices; ++i) {
    IMoniker* rawMoniker = nullptr;
    ULONG fetched = 0;
    hr = monikers->Next(1, &rawMoniker, &fetched);
    const ComRef<IMoniker> moniker(rawMoniker);
    // S_FALSE ends the enumeration; so does an answer without a moniker.
    if (hr != S_OK || fetched != 1 || !moniker) break;
    CaptureDevice device;
    Describe(moniker.get(), device);
    Bind(moniker.get(), device);
    devices.push_back(std::move(device));
  }
  return S_OK;
}

}  // namespace zqpctl
