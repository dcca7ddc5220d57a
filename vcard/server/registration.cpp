// Registration of the cards: each card's class (HKCR\CLSID\{clsid} with its
// InprocServer32, ThreadingModel Both) and its entry in the video input
// device category, written by the filter mapper (IFilterMapper2::
// RegisterFilter with CLSID_VideoInputDeviceCategory, instance named by the
// CLSID) with the card's DevicePath added to the entry's property bag.
// Unregistration removes exactly those: the category entry through the
// filter mapper (and its key, with the DevicePath value, if the mapper left
// it), then the class key. The category's Instance key, which the first
// registration in a fresh system creates, is removed too when registration
// created it (a value in the first card's class key says so) and it is empty.

#include "vcard/server/registration.h"

#include "common/com_ptr.h"
#include "vcard/dshow/com_runtime.h"
#include "vcard/server/cards.h"

namespace zqp::vcard {
namespace {

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring ClassKey(REFCLSID clsid) {
  return L"CLSID\\" + GuidText(clsid);
}

std::wstring InstanceKey(REFCLSID clsid) {
  return L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" + GuidText(clsid);
}

std::wstring CategoryInstances() {
  return L"CLSID\\" + GuidText(CLSID_VideoInputDeviceCategory) + L"\\Instance";
}

// Set in the first card's class key when registration created CategoryInstances().
constexpr wchar_t kCreatedInstancesValue[] = L"CreatedCategoryInstanceKey";

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool KeyEmpty(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD subkeys = 1, values = 1;
  const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                          nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

bool HasValue(const std::wstring& path, const wchar_t* name) {
  return RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS;
}

HRESULT FromWin32(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return FromWin32(
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

HRESULT WriteClass(const CardInfo& card, const std::wstring& modulePath) {
  HKEY key = nullptr;
  HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKey(*card.clsid).c_str(), 0,
                                         nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  if (FAILED(hr)) return hr;
  hr = SetText(key, nullptr, card.friendlyName);
  HKEY server = nullptr;
  if (SUCCEEDED(hr))
    hr = FromWin32(RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                   &server, nullptr));
  if (SUCCEEDED(hr)) {
    hr = SetText(server, nullptr, modulePath);
    if (SUCCEEDED(hr)) hr = SetText(server, L"ThreadingModel", L"Both");
    RegCloseKey(server);
  }
  RegCloseKey(key);
  return hr;
}

// Deletes a key and everything under it; a key that is not there is no failure.
HRESULT DeleteTree(const std::wstring& path) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(status);
}

HRESULT WriteDevicePath(IMoniker* moniker, const wchar_t* path) {
  void* raw = nullptr;
  HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &raw);
  ComPtr<IPropertyBag> bag;
  bag.Attach(static_cast<IPropertyBag*>(raw));
  if (FAILED(hr)) return hr;
  if (!bag) return E_NOINTERFACE;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(path);
  if (value.bstrVal == nullptr) return E_OUTOFMEMORY;
  hr = bag->Write(L"DevicePath", &value);
  VariantClear(&value);
  return hr;
}

HRESULT RegisterInCategory(IFilterMapper2* mapper, const CardInfo& card) {
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                               {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
  REGFILTERPINS2 pin = {};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = sizeof(types) / sizeof(types[0]);
  pin.lpMediaType = types;
  pin.nMediums = 0;
  pin.lpMedium = nullptr;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter = {};
  filter.dwVersion = 2;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;

  IMoniker* rawMoniker = nullptr;
  HRESULT hr = mapper->RegisterFilter(*card.clsid, card.friendlyName, &rawMoniker,
                                      &CLSID_VideoInputDeviceCategory, nullptr, &filter);
  ComPtr<IMoniker> moniker;
  moniker.Attach(rawMoniker);
  if (FAILED(hr)) return hr;
  if (!moniker) return E_UNEXPECTED;
  return WriteDevicePath(moniker.Get(), card.devicePath);
}

ComPtr<IFilterMapper2> FilterMapper() {
  return dshow::Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
}

}  // namespace

HRESULT RegisterServer(const std::wstring& modulePath) {
  const dshow::ComApartment com;
  ComPtr<IFilterMapper2> mapper = FilterMapper();
  if (!mapper) return REGDB_E_CLASSNOTREG;

  std::size_t count = 0;
  const CardInfo* cards = Cards(&count);
  const bool hadInstances = KeyExists(CategoryInstances());
  HRESULT hr = S_OK;
  for (std::size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
    hr = WriteClass(cards[i], modulePath);
    if (SUCCEEDED(hr)) hr = RegisterInCategory(mapper.Get(), cards[i]);
  }
  if (SUCCEEDED(hr) && !hadInstances) {
    const DWORD created = 1;
    hr = FromWin32(RegSetKeyValueW(HKEY_CLASSES_ROOT, ClassKey(*cards[0].clsid).c_str(),
                                   kCreatedInstancesValue, REG_DWORD, &created, sizeof(created)));
  }
  if (FAILED(hr)) {
    mapper.Reset();
    UnregisterServer();  // leaves nothing half written
  }
  return hr;
}

HRESULT UnregisterServer() {
  const dshow::ComApartment com;
  ComPtr<IFilterMapper2> mapper = FilterMapper();
  std::size_t count = 0;
  const CardInfo* cards = Cards(&count);
  const bool createdInstances = HasValue(ClassKey(*cards[0].clsid), kCreatedInstancesValue);
  HRESULT result = S_OK;
  for (std::size_t i = 0; i < count; ++i) {
    // The mapper's answer for an entry that is not there varies; the key
    // deletion below decides.
    if (mapper) mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, *cards[i].clsid);
    HRESULT hr = DeleteTree(InstanceKey(*cards[i].clsid));
    if (FAILED(hr)) result = hr;
    hr = DeleteTree(ClassKey(*cards[i].clsid));
    if (FAILED(hr)) result = hr;
  }
  if (createdInstances && KeyEmpty(CategoryInstances()))
    RegDeleteKeyW(HKEY_CLASSES_ROOT, CategoryInstances().c_str());
  return result;
}

}  // namespace zqp::vcard
