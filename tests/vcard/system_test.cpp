// The registered server as applications find it: the system device
// enumerator's video input category, the property bag of each card, the
// filter bound from its moniker, opened with the library and streaming into
// a capture graph. Registered.* runs after regsvr32 registered the server
// (the vcard_registered fixture), Unregistered.* after regsvr32 /u.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vcard/rig.h"
#include "zqp.h"

// The server's GUIDs are defined here, as an application defines them.
#include <initguid.h>

#include "vcard/server/vcard.h"

namespace zqp::vcard::test {
namespace {

using namespace std::chrono_literals;

struct Expected {
  const wchar_t* friendlyName;
  const CLSID* clsid;
  const wchar_t* devicePathEnd;
  int deviceType;
};

const Expected kExpected[] = {
    {L"ZQP Virtual CVBS Card", &CLSID_ZqpVirtualCvbsCard, L"\\cvbs", DEVICE_TYPE_CVBS},
    {L"ZQP Virtual HD Card", &CLSID_ZqpVirtualHdCard, L"\\hd", DEVICE_TYPE_HD},
    {L"ZQP Virtual Zal Card", &CLSID_ZqpVirtualZalCard, L"\\zal", DEVICE_TYPE_ZAL},
};

struct Listed {
  ComPtr<IMoniker> moniker;
  std::wstring friendlyName;
  std::wstring devicePath;
};

std::wstring ReadText(IPropertyBag* bag, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::wstring out;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr)
    out.assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return out;
}

// Every device of the video input category, by friendly name.
std::map<std::wstring, Listed> VideoInputDevices() {
  std::map<std::wstring, Listed> out;
  ComPtr<ICreateDevEnum> devices =
      Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  EXPECT_TRUE(devices);
  if (!devices) return out;
  IEnumMoniker* raw = nullptr;
  const HRESULT hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &raw, 0);
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
  ComPtr<IEnumMoniker> monikers;
  monikers.Attach(raw);
  if (hr != S_OK || !monikers) return out;
  for (int i = 0; i < 64; ++i) {
    IMoniker* m = nullptr;
    if (monikers->Next(1, &m, nullptr) != S_OK || m == nullptr) break;
    Listed l;
    l.moniker.Attach(m);
    void* rawBag = nullptr;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &rawBag)) && rawBag) {
      ComPtr<IPropertyBag> bag;
      bag.Attach(static_cast<IPropertyBag*>(rawBag));
      l.friendlyName = ReadText(bag.Get(), L"FriendlyName");
      l.devicePath = ReadText(bag.Get(), L"DevicePath");
    }
    out[l.friendlyName] = std::move(l);
  }
  return out;
}

ComPtr<IBaseFilter> Bind(IMoniker* moniker) {
  void* raw = nullptr;
  ComPtr<IBaseFilter> filter;
  if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &raw)) && raw)
    filter.Attach(static_cast<IBaseFilter*>(raw));
  return filter;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring RegistryText(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return L"";
  return buffer;
}

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

class Registered : public ::testing::Test {
 protected:
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_HR(S_OK, LoadedServerCanUnloadNow()) << "server objects left alive";
  }
  ComScope com_;
};

TEST_F(Registered, TheCategoryListsEveryCardWithItsBag) {
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  for (const Expected& e : kExpected) {
    auto it = devices.find(e.friendlyName);
    ASSERT_NE(devices.end(), it) << Narrow(e.friendlyName) << " is not listed";
    EXPECT_TRUE(EndsWith(it->second.devicePath, e.devicePathEnd)) << Narrow(it->second.devicePath);
    EXPECT_EQ(0u, it->second.devicePath.find(L"\\\\?\\")) << Narrow(it->second.devicePath);
    // The class: the card's own, in process, free-threaded and apartment-threaded alike.
    const std::wstring key = L"CLSID\\" + GuidText(*e.clsid) + L"\\InprocServer32";
    EXPECT_EQ(L"Both", RegistryText(key, L"ThreadingModel"));
    EXPECT_TRUE(EndsWith(RegistryText(key, nullptr), L"zqpvcard.dll"));
  }
}

TEST_F(Registered, EachBoundCardOpensWithTheLibrary) {
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(Narrow(e.friendlyName));
    auto it = devices.find(e.friendlyName);
    ASSERT_NE(devices.end(), it);
    ComPtr<IBaseFilter> filter = Bind(it->second.moniker.Get());
    ASSERT_TRUE(filter);
    CLSID clsid = GUID_NULL;
    ASSERT_HR(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(*e.clsid, clsid));
    const std::string path = Narrow(it->second.devicePath);
    zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), path.c_str()));
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(e.deviceType, ZQP_GetDeviceType(h));
    DEVICE_HARDWARE_INFO info;
    char serial[SERIAL_NUMBER_SIZE] = {};
    EXPECT_HR(S_OK, ZQP_GetSerialNo(h, serial));
    if (e.deviceType == DEVICE_TYPE_CVBS) {
      EXPECT_HR(S_OK, ZQP_GetHardwareInfo(h, &info));
      EXPECT_HR(S_OK, ZQPCVBS_IsSignalPresent(h));
      EXPECT_HR(S_OK, ZQPCVBS_SetScaleType(h, 1));
      int type = 0;
      EXPECT_HR(S_OK, ZQPCVBS_GetScaleType(h, &type));
      EXPECT_EQ(1, type);
    } else {
      EXPECT_HR(S_OK, ZQPHD_IsSignalPresent(h));
      int length = 0;
      EXPECT_HR(S_OK, ZQPHD_GetEDID(h, nullptr, &length));
      EXPECT_GT(length, 0);
      EXPECT_HR(S_OK, ZQPHD_SetScaleType(h, 2));
      int type = 0;
      EXPECT_HR(S_OK, ZQPHD_GetScaleType(h, &type));
      EXPECT_EQ(2, type);
    }
  }
}

TEST_F(Registered, ACardFromItsMonikerStreamsIntoACaptureGraph) {
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  auto it = devices.find(L"ZQP Virtual HD Card");
  ASSERT_NE(devices.end(), it);
  ComPtr<IBaseFilter> filter = Bind(it->second.moniker.Get());
  ASSERT_TRUE(filter);
  ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
  ASSERT_TRUE(card);
  ASSERT_HR(S_OK, card->SetSignal(TRUE, 640, 360, 166667));
  zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), Narrow(it->second.devicePath).c_str()));
  ASSERT_NE(nullptr, h.get());
  {
    CaptureGraph g;
    ASSERT_HR(S_OK, g.Build(filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 8));
    const MediaType connected = g.Connected();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 3; }, 15s));
    // Contrast to zero through the library: every bar goes black.
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(h, 1, 0));
    EXPECT_TRUE(g.frames->WaitForFrame(
        g.frames->Count(),
        [&](const Frame& f) { return LumaAt(connected.Get(), f, 20, 160) <= 17; }, 15s));
    g.control->Stop();
  }
  h.reset();
  card.Reset();
  EXPECT_EQ(1u, RefCount(filter.Get()));
}

TEST(Unregistered, NothingOfTheServerIsLeft) {
  ComScope com;
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  for (const Expected& e : kExpected) {
    EXPECT_EQ(devices.end(), devices.find(e.friendlyName)) << Narrow(e.friendlyName);
    void* raw = nullptr;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(*e.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw));
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(*e.clsid)).c_str(), 0,
                            KEY_READ, &key));
  }
}

}  // namespace
}  // namespace zqp::vcard::test
