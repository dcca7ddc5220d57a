// The registered server as applications find it: the system device
// enumerator's video input category, the property bag of each card, the
// filter bound from its moniker, opened with the library and streaming into
// a capture graph. Registered.* runs after regsvr32 registered the server
// (the vcard_registered fixture), Unregistered.* after regsvr32 /u.
// SharedState.* (with the server registered) runs zqpctl in processes of its
// own beside the cards this test binds: each side sees what the other set.
// Every test has a state folder of its own (ZQP_SIM_STATE_DIR, which the
// tool's processes inherit).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "sim/state/store.h"
#include "state/environment.h"
#include "vcard/rig.h"
#include "zqp.h"

// The server's GUIDs are defined here, as an application defines them.
#include <initguid.h>

#include "vcard/server/vcard.h"

namespace zqp::vcard::test {
namespace {

using namespace std::chrono_literals;

// Nothing refers to this object by name. It sits at namespace scope so that it is constructed
// before main starts the first test.
const zqp::test::StateFolderPerTest kStateFolders;

// One row per card. The class id is held by pointer because the GUID objects themselves are
// defined in this source file, through initguid.h.
struct Expected {
  const wchar_t* friendlyName;
  const CLSID* clsid;
  const wchar_t* devicePathEnd;
  int deviceType;
};

// The friendly names are used as exact map keys. The registered tests and the unregistered one
// walk the same rows, so a card added here is checked both for its presence and for its removal.
const Expected kExpected[] = {
    {L"ZQP Virtual CVBS Card", &CLSID_ZqpVirtualCvbsCard, L"\\cvbs", DEVICE_TYPE_CVBS},
    {L"ZQP Virtual HD Card", &CLSID_ZqpVirtualHdCard, L"\\hd", DEVICE_TYPE_HD},
    {L"ZQP Virtual Zal Card", &CLSID_ZqpVirtualZalCard, L"\\zal", DEVICE_TYPE_ZAL},
};

// Both texts stay empty when the property bag cannot be bound or lacks the property.
struct Listed {
  ComPtr<IMoniker> moniker;
  std::wstring friendlyName;
  std::wstring devicePath;
};

// A failed read, a value that is not a string and a null string all come back as empty text, so a
// caller cannot tell them apart.
std::wstring ReadText(IPropertyBag* bag, const wchar_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::wstring out;
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr)
    out.assign(v.bstrVal, SysStringLen(v.bstrVal));
  // This frees the string inside the variant, so its text has to be copied out first.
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
  // An empty category is answered with S_FALSE and no enumerator. That is a success code, so the
  // code below compares with S_OK instead of using SUCCEEDED.
  const HRESULT hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &raw, 0);
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
  ComPtr<IEnumMoniker> monikers;
  monikers.Attach(raw);
  if (hr != S_OK || !monikers) return out;
  // At most 64 monikers are taken, which ends the loop even if Next kept succeeding. A card listed
  // after those would count as absent.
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
    // The key is copied into the map before the entry is moved. A later device with the same name
    // replaces the earlier one, and devices without a readable name share the empty key.
    out[l.friendlyName] = std::move(l);
  }
  return out;
}

// A failed bind gives an empty pointer and records no test failure; the callers assert on the
// result.
ComPtr<IBaseFilter> Bind(IMoniker* moniker) {
  void* raw = nullptr;
  ComPtr<IBaseFilter> filter;
  if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &raw)) && raw)
    filter.Attach(static_cast<IBaseFilter*>(raw));
  return filter;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  // The length test must come first. A two-character text checked against "\hd" would otherwise
  // compute 2 - 3 as an unsigned size, and compare would throw for a position beyond the end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring RegistryText(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  // The size is passed in bytes, not characters: 260 wide characters make 520 bytes.
  DWORD bytes = sizeof(buffer);
  // A null name reads the key's default value. A missing value, one of another type and one too
  // long for the buffer all end in the empty text.
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return L"";
  return buffer;
}

std::wstring GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters, and with the terminator 39, so 40 are enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

class Registered : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone. An interface pointer that a test leaked
  // therefore shows up here, as a server that refuses to unload.
  void TearDown() override {
    CoFreeUnusedLibraries();
    EXPECT_HR(S_OK, LoadedServerCanUnloadNow()) << "server objects left alive";
  }
  // As a fixture member this is constructed before SetUp and destroyed after TearDown, so COM is
  // still initialised when TearDown asks for unused libraries to be freed.
  ComApartment com_;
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
    // The default value of InprocServer32 is the path of the DLL. Its end is compared alone, since
    // the folder depends on where the server was registered from.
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
    // Declared after the filter, so on each pass of the loop it is destroyed before the filter is
    // released.
    zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), path.c_str()));
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(e.deviceType, ZQP_GetDeviceType(h));
    DEVICE_HARDWARE_INFO info;
    char serial[SERIAL_NUMBER_SIZE] = {};
    EXPECT_HR(S_OK, ZQP_GetSerialNo(h, serial));
    // The CVBS card has functions of its own, while the HD and Zal cards share the ZQPHD ones. In
    // both branches a value is set and read back.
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
      // Without a buffer the call reports the length of the EDID.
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
    // Waiting for three frames first makes the contrast change below act on a stream that is
    // already running.
    ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 3; }, 15s));
    // Contrast to zero through the library: every bar goes black.
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(h, 1, 0));
    // The current frame count is passed as the starting point, so that the wait looks at frames
    // from after the change. Black is 16 in studio range, and the limit of 17 leaves one step for
    // rounding.
    EXPECT_TRUE(g.frames->WaitForFrame(
        g.frames->Count(),
        [&](const Frame& f) { return LumaAt(connected.Get(), f, 20, 160) <= 17; }, 15s));
    g.control->Stop();
  }
  h.reset();
  card.Reset();
  // The graph, the library handle and the card interface are gone by now, so the one reference
  // left is the local filter pointer. A higher count means that one of them kept the filter alive.
  EXPECT_EQ(1u, RefCount(filter.Get()));
}

// --- the state shared with zqpctl ---------------------------------------------------

// A card bound from its moniker and opened with the library (closed first).
struct BoundCard {
  ComPtr<IBaseFilter> filter;
  zqp::test::Handle h;
  std::wstring devicePath;

  // Tests call this before assigning a new card to the same variable. The implicit move assignment
  // goes through the members in declaration order and would replace the filter while the old
  // handle was still open.
  void Close() {
    h.reset();
    filter.Reset();
  }
};

// Problems are recorded as non-fatal failures, because the fatal assertions cannot be used in a
// function that returns a value. Callers must assert that the handle is not null before they use
// the card.
BoundCard BindCard(const std::wstring& friendlyName) {
  BoundCard card;
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  auto it = devices.find(friendlyName);
  if (it == devices.end()) {
    ADD_FAILURE() << Narrow(friendlyName) << " is not listed";
    return card;
  }
  card.devicePath = it->second.devicePath;
  card.filter = Bind(it->second.moniker.Get());
  if (card.filter)
    card.h.reset(ZQP_OpenPropertyHandle(card.filter.Get(), Narrow(card.devicePath).c_str()));
  EXPECT_NE(nullptr, card.h.get()) << Narrow(friendlyName);
  return card;
}

int ColourValue(void* h, int index) {
  // If the call fails without writing, -1000 remains, and it matches no value the tests expect.
  int value = -1000;
  EXPECT_HR(S_OK, ZQPHD_GetVideoProcParam(h, index, &value));
  return value;
}

std::string StateMessages(IBaseFilter* filter) {
  ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter, IID_IZqpVirtualCard);
  BSTR text = nullptr;
  if (!card || FAILED(card->GetStateMessages(&text))) return "(no messages)";
  // A null string stands for empty text, and SysFreeString accepts null, so both cases share the
  // path below.
  const std::wstring wide = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return Narrow(wide);
}

// Changes one hex digit of a sound state file's first setting: its checksum
// no longer matches.
void Damage(const std::filesystem::path& file) {
  std::string text;
  {
    // Binary mode keeps the line endings as stored, so exactly one byte of the file changes. The
    // inner scope closes this stream before the file is reopened for writing.
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t line = text.find("\ncolour.");
  // A fatal assertion leaves this function but not its caller, which is why the calls are wrapped
  // in ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(std::string::npos, line) << text;
  char& digit = text[text.find(' ', line) + 1];
  // Zero becomes one and anything else becomes zero, so the character differs whatever was stored:
  // a 'c' turns into '0'.
  digit = digit == '0' ? '1' : '0';
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

class SharedState : public Registered {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but TearDown still runs.
    if (std::wstring(ZQP_TOOL_EXE).empty()) GTEST_SKIP() << "built without zqpctl";
  }

  ProgramRun Tool(const std::wstring& arguments) {
    wchar_t program[MAX_PATH] = {};
    GetFullPathNameW(ZQP_TOOL_EXE, MAX_PATH, program, nullptr);
    return RunProgram(program, arguments, output_.path(), 240s);
  }
  // What `zqpctl --json get -d DEVICE CONTROL` reads; -1000 when it fails.
  int ToolValue(const std::wstring& device, const std::wstring& control,
                std::string* err = nullptr) {
    // The device is quoted because the friendly names contain spaces.
    const ProgramRun run = Tool(L"--json get -d \"" + device + L"\" " + control);
    // Copied before the status is checked, so the caller has the tool's error text even when the
    // run failed.
    if (err != nullptr) *err = run.err;
    std::smatch m;
    static const std::regex kValue("\"value\"\\s*:\\s*(-?[0-9]+)");
    if (run.status != 0 || !std::regex_search(run.out, m, kValue)) {
      ADD_FAILURE() << "zqpctl get -d " << Narrow(device) << " " << Narrow(control) << ": status "
                    << run.status << "\n"
                    << run.out << run.err;
      return -1000;
    }
    return std::stoi(m[1].str());
  }
  static std::filesystem::path StatePath(const char* device) {
    // The store is looked up anew on each call, because the folder named by the environment
    // changes from test to test.
    return sim::state::StateStore::FromEnvironment().StatePath(device);
  }

  zqp::test::TempDir output_;
};

TEST_F(SharedState, WhatTheToolSetsOnACardShowsInTheFramesOfAnotherProcess) {
  // The tool has finished before the card is bound, so the card must pick up the values from the
  // stored state.
  const ProgramRun set = Tool(L"set -d \"ZQP Virtual HD Card\" brightness=51 flip=1,0");
  ASSERT_EQ(0u, set.status) << set.out << set.err;
  EXPECT_EQ(51, ToolValue(L"sim:hd", L"brightness")) << "the tool's sim:hd is the same device";

  BoundCard card = BindCard(L"ZQP Virtual HD Card");
  ASSERT_NE(nullptr, card.h.get());
  EXPECT_EQ(51, ColourValue(card.h, 0));
  int first = 0, second = 0;
  EXPECT_HR(S_OK, ZQPHD_GetFlipMode(card.h, &first, &second));
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, second);
  ComPtr<IZqpVirtualCard> control = Query<IZqpVirtualCard>(card.filter.Get(), IID_IZqpVirtualCard);
  ASSERT_HR(S_OK, control->SetSignal(TRUE, 640, 360, 166667));
  {
    CaptureGraph g;
    ASSERT_HR(S_OK, g.Build(card.filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 4));
    const MediaType connected = g.Connected();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    Frame frame;
    ASSERT_TRUE(g.frames->WaitForFrame(
        0, [](const Frame&) { return true; }, 15s, &frame));
    // The sample points scale with the connected format. In a picture of 640 by 360 they are x =
    // 40 and x = 600 on row 162.
    const int w = VideoInfoOf(connected.Get()).bmiHeader.biWidth;
    const int h = VideoInfoOf(connected.Get()).bmiHeader.biHeight;
    // Mirrored: the black bar on the left, lightened by a fifth of the range
    // (studio range: black is 16, this about 60).
    EXPECT_NEAR(60, LumaAt(connected.Get(), frame, w / 16, h * 45 / 100), 4);
    // A bright bar at the opposite edge shows that the picture is mirrored and not simply dark.
    // The 60 expected on the left is 16 plus a fifth of the 219 studio steps, 59.8.
    EXPECT_GT(LumaAt(connected.Get(), frame, w * 15 / 16, h * 45 / 100), 150);
    g.control->Stop();
  }
  control.Reset();
  card.Close();
}

// The friendly name and the sim: name lead to the same stored state. The value is what the tool
// must print as a number after the library call.
struct LibrarySet {
  const wchar_t* card;
  const wchar_t* sim;
  std::function<long(void*)> set;
  const wchar_t* control;
  int value;
};

const LibrarySet kLibrarySets[] = {
    {L"ZQP Virtual CVBS Card", L"sim:cvbs",
     [](void* h) { return ZQPCVBS_SetVideoProcParam(h, 0, 150); }, L"brightness", 150},
    {L"ZQP Virtual HD Card", L"sim:hd", [](void* h) { return ZQPHD_SetScaleType(h, 2); }, L"scale",
     2},
    {L"ZQP Virtual Zal Card", L"sim:zal", [](void* h) { return ZQPHD_SetVideoProcParam(h, 1, 70); },
     L"contrast", 70},
};

TEST_F(SharedState, WhatTheLibrarySetsOnACardShowsInALaterTool) {
  for (const LibrarySet& c : kLibrarySets) {
    SCOPED_TRACE(Narrow(c.card));
    BoundCard card = BindCard(c.card);
    ASSERT_NE(nullptr, card.h.get());
    // The card is closed only after both tool runs, so the value must be in the shared state once
    // the Set has returned, not when the card closes.
    ASSERT_HR(S_OK, c.set(card.h));
    // The card still open in this process: the tool's own card and its sim: device.
    EXPECT_EQ(c.value, ToolValue(c.card, c.control));
    EXPECT_EQ(c.value, ToolValue(c.sim, c.control));
    card.Close();
  }
}

TEST_F(SharedState, ADamagedStateGivesTheDefaultsAndAWarningOnEitherSide) {
  // Creates the state file that the next line damages.
  ASSERT_EQ(0u, Tool(L"set -d sim:hd brightness=60").status);
  ASSERT_NO_FATAL_FAILURE(Damage(StatePath("sim:hd")));
  {
    BoundCard card = BindCard(L"ZQP Virtual HD Card");
    ASSERT_NE(nullptr, card.h.get());
    // The stored brightness was 60. The whole setting is given up once the checksum fails, so the
    // default 0 is read.
    EXPECT_EQ(0, ColourValue(card.h, 0));
    const std::string messages = StateMessages(card.filter.Get());
    EXPECT_EQ(0u, messages.find("sim:hd: the stored state ")) << messages;
    EXPECT_NE(std::string::npos, messages.find("is damaged")) << messages;
    // Setting a value again writes a sound file, which the second round of damage below needs.
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 60));
    card.Close();
  }
  ASSERT_NO_FATAL_FAILURE(Damage(StatePath("sim:hd")));
  std::string err;
  // ToolValue also requires exit status 0, so a damaged state is a warning for the tool and not an
  // error.
  EXPECT_EQ(0, ToolValue(L"sim:hd", L"brightness", &err));
  EXPECT_NE(std::string::npos, err.find("zqpctl: warning: sim:hd: the stored state ")) << err;
  EXPECT_NE(std::string::npos, err.find("is damaged")) << err;
}

TEST_F(SharedState, ResetGivesTheDefaults) {
  const wchar_t* zal = L"ZQP Virtual Zal Card";
  BoundCard card = BindCard(zal);
  ASSERT_NE(nullptr, card.h.get());
  // The defaults are read from a card whose state folder is still untouched, so the test does not
  // depend on their values.
  const int brightness = ColourValue(card.h, 0);
  int scale = -1;
  ASSERT_HR(S_OK, ZQPHD_GetScaleType(card.h, &scale));
  card.Close();

  const ProgramRun set = Tool(L"set -d \"ZQP Virtual Zal Card\" brightness=40 scale=quarter");
  ASSERT_EQ(0u, set.status) << set.out << set.err;
  card = BindCard(zal);
  ASSERT_NE(nullptr, card.h.get());
  // Without this check the test could pass although the tool's settings never reached the card and
  // the reset had nothing to undo.
  ASSERT_EQ(40, ColourValue(card.h, 0));
  card.Close();

  const ProgramRun reset = Tool(L"sim reset");
  ASSERT_EQ(0u, reset.status) << reset.out << reset.err;
  card = BindCard(zal);
  ASSERT_NE(nullptr, card.h.get());
  EXPECT_EQ(brightness, ColourValue(card.h, 0));
  int now = -1;
  EXPECT_HR(S_OK, ZQPHD_GetScaleType(card.h, &now));
  EXPECT_EQ(scale, now);
  card.Close();
  EXPECT_EQ(brightness, ToolValue(zal, L"brightness"));
}

TEST(Unregistered, NothingOfTheServerIsLeft) {
  // This test uses no fixture, so it initialises COM itself.
  ComApartment com;
  const std::map<std::wstring, Listed> devices = VideoInputDevices();
  for (const Expected& e : kExpected) {
    EXPECT_EQ(devices.end(), devices.find(e.friendlyName)) << Narrow(e.friendlyName);
    void* raw = nullptr;
    EXPECT_HR(REGDB_E_CLASSNOTREG,
              CoCreateInstance(*e.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw));
    HKEY key = nullptr;
    // The class key itself must be gone, not just the InprocServer32 key below it.
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(*e.clsid)).c_str(), 0,
                            KEY_READ, &key));
  }
}

}  // namespace
}  // namespace zqp::vcard::test
