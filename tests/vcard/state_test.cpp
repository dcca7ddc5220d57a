// The cards' settings kept across processes, seen from one process: what the
// library (or a DirectShow client) sets on a card is in the state store when
// the call returns, and a card made afterwards starts from it, as a card in
// the next process does; frames, reads and the signal write nothing; a
// firmware upgrade writes the flash once, at its end; a damaged or unreadable
// state gives the defaults and a message; a folder that cannot be made leaves
// the card working. Every test has a state folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "sim/state/state_file.h"
#include "sim/state/store.h"
#include "state/environment.h"
#include "vcard/rig.h"
#include "zqp.h"

// The server's GUIDs are defined here, as an application defines them.
#include <initguid.h>

#include "vcard/server/vcard.h"

namespace zqp::vcard::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::state::StateStore;

const zqp::test::StateFolderPerTest kStateFolders;

struct Family {
  const char* name;
  const CLSID* clsid;
  const char* path;
  const char* device;  // the state store's name, as zqpctl names the device
};

const Family kCvbs{"CVBS", &CLSID_ZqpVirtualCvbsCard,
                   "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\cvbs",
                   "sim:cvbs"};
const Family kHd{"HD", &CLSID_ZqpVirtualHdCard,
                 "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\hd", "sim:hd"};
const Family kZal{"Zal", &CLSID_ZqpVirtualZalCard,
                  "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\zal",
                  "sim:zal"};

// A card and a handle of the library on it (closed first).
struct OpenCard {
  ComPtr<IBaseFilter> filter;
  zqp::test::Handle h;

  void Close() {
    h.reset();
    filter.Reset();
  }
};

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

class State : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dll_.Loaded()) << "zqpvcard.dll not loaded"; }
  void TearDown() override { EXPECT_HR(S_OK, dll_.CanUnloadNow()) << "server objects left alive"; }

  OpenCard Open(const Family& family) {
    OpenCard card;
    card.filter = dll_.CreateCard(*family.clsid);
    EXPECT_TRUE(card.filter) << family.name;
    if (card.filter) card.h.reset(ZQP_OpenPropertyHandle(card.filter.Get(), family.path));
    EXPECT_NE(nullptr, card.h.get()) << family.name;
    return card;
  }

  // The card's state messages, one a line; `result` gets what the call answered.
  static std::string Messages(IBaseFilter* filter, HRESULT* result = nullptr) {
    ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter, IID_IZqpVirtualCard);
    BSTR text = nullptr;
    const HRESULT hr = card->GetStateMessages(&text);
    if (result != nullptr) *result = hr;
    const std::wstring wide = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
    SysFreeString(text);
    return Narrow(wide);
  }

  static StateStore Store() { return StateStore::FromEnvironment(); }
  static int Brightness(void* h) {
    int value = -1000;
    EXPECT_HR(S_OK, ZQPHD_GetVideoProcParam(h, 0, &value));
    return value;
  }

  ComApartment com_;
  ServerDll dll_{ZQP_VCARD_DLL};
};

// --- what a change keeps -----------------------------------------------------------------

using Values = std::vector<int>;

struct Kept {
  const char* what;
  const Family* family;
  std::function<long(IBaseFilter*, void*)> set;
  std::function<Values(void*)> read;
};

Values Ints(std::initializer_list<int> v) {
  return Values(v);
}

const Kept kKept[] = {
    {"CVBS brightness", &kCvbs,
     [](IBaseFilter*, void* h) { return ZQPCVBS_SetVideoProcParam(h, 0, 150); },
     [](void* h) {
       int v = 0;
       ZQPCVBS_GetVideoProcParam(h, 0, &v);
       return Ints({v});
     }},
    {"CVBS clip", &kCvbs, [](IBaseFilter*, void* h) { return ZQPCVBS_SetClip(h, 8, 4, 700, 560); },
     [](void* h) {
       int x = 0, y = 0, cx = 0, cy = 0;
       ZQPCVBS_GetClip(h, &x, &y, &cx, &cy);
       return Ints({x, y, cx, cy});
     }},
    {"CVBS deinterlace", &kCvbs,
     [](IBaseFilter*, void* h) { return ZQPCVBS_SetDeinterlaceType(h, 2); },
     [](void* h) {
       int t = 0;
       ZQPCVBS_GetDeinterlaceType(h, &t);
       return Ints({t});
     }},
    {"HD flip", &kHd, [](IBaseFilter*, void* h) { return ZQPHD_SetFlipMode(h, 1, 1); },
     [](void* h) {
       int a = 0, b = 0;
       ZQPHD_GetFlipMode(h, &a, &b);
       return Ints({a, b});
     }},
    {"HD clip", &kHd, [](IBaseFilter*, void* h) { return ZQPHD_SetClip(h, 100, 50, 1280, 720); },
     [](void* h) {
       int l = 0, t = 0, w = 0, hh = 0;
       ZQPHD_GetClip(h, &l, &t, &w, &hh);
       return Ints({l, t, w, hh});
     }},
    {"HD HDCP content", &kHd, [](IBaseFilter*, void* h) { return ZQPHD_SetHDCPContent(h, 1); },
     [](void* h) {
       int c = 0;
       ZQPHD_GetHDCPContent(h, &c);
       return Ints({c});
     }},
    {"HD contrast through IAMVideoProcAmp", &kHd,
     [](IBaseFilter* filter, void*) {
       ComPtr<IAMVideoProcAmp> amp = Query<IAMVideoProcAmp>(filter, IID_IAMVideoProcAmp);
       return static_cast<long>(amp->Set(VideoProcAmp_Contrast, 70, VideoProcAmp_Flags_Manual));
     },
     [](void* h) {
       int v = 0;
       ZQPHD_GetVideoProcParam(h, 1, &v);
       return Ints({v});
     }},
    {"Zal scale (its settings record)", &kZal,
     [](IBaseFilter*, void* h) { return ZQPHD_SetScaleType(h, 2); },
     [](void* h) {
       int t = 0;
       ZQPHD_GetScaleType(h, &t);
       return Ints({t});
     }},
    {"Zal automatic input", &kZal,
     [](IBaseFilter*, void* h) { return ZQPHD_SetAutoDetectInputType(h, 0); },
     [](void* h) { return Ints({static_cast<int>(ZQPHD_IsAutoDetectInputType(h))}); }},
    {"Zal input and sampling count (its timing)", &kZal,
     [](IBaseFilter*, void* h) {
       // Sampling needs the analog input.
       long hr = ZQPHD_SetInputType(h, 1);
       if (FAILED(hr)) return hr;
       int minimum = 0, maximum = 0, def = 0;
       hr = ZQPHD_GetSamplingCountRange(h, &minimum, &maximum, &def);
       if (FAILED(hr)) return hr;
       return ZQPHD_SetSamplingCount(h, def + 2 <= maximum ? def + 2 : def - 2);
     },
     [](void* h) {
       int type = -1, c = 0;
       ZQPHD_GetInputType(h, &type);
       ZQPHD_GetSamplingCount(h, &c);
       return Ints({type, c});
     }},
    {"Zal brightness", &kZal,
     [](IBaseFilter*, void* h) { return ZQPHD_SetVideoProcParam(h, 0, 40); },
     [](void* h) {
       int v = 0;
       ZQPHD_GetVideoProcParam(h, 0, &v);
       return Ints({v});
     }},
};

TEST_F(State, AChangeIsStoredAsTheCallReturnsAndALaterCardStartsFromIt) {
  for (const Kept& k : kKept) {
    SCOPED_TRACE(k.what);
    const Family& f = *k.family;
    const StateStore store = Store();
    bool removed = false;
    ASSERT_TRUE(store.Reset(f.device, removed).ok);

    OpenCard first = Open(f);
    ASSERT_NE(nullptr, first.h.get());
    const Values defaults = k.read(first.h);
    ASSERT_HR(S_OK, k.set(first.filter.Get(), first.h));
    const Values set = k.read(first.h);
    ASSERT_NE(defaults, set) << "the case must change something";
    EXPECT_TRUE(fs::exists(store.StatePath(f.device))) << "written as the call returned";

    // A card made while the first one is still open, and one after it went.
    {
      OpenCard second = Open(f);
      ASSERT_NE(nullptr, second.h.get());
      EXPECT_EQ(set, k.read(second.h));
      HRESULT hr = E_FAIL;
      EXPECT_EQ("", Messages(second.filter.Get(), &hr));
      EXPECT_HR(S_FALSE, hr);
    }
    first.Close();
    OpenCard third = Open(f);
    ASSERT_NE(nullptr, third.h.get());
    EXPECT_EQ(set, k.read(third.h));
  }
}

// The frames of a card made after the brightness and the scale were set on
// another one show them: a quarter of the picture, its black bar lightened.
TEST_F(State, ALaterCardShowsTheStoredSettingInItsFrames) {
  {
    OpenCard first = Open(kHd);
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(first.h, 0, 51));
    ASSERT_HR(S_OK, ZQPHD_SetScaleType(first.h, 2));
  }
  OpenCard card = Open(kHd);
  ASSERT_NE(nullptr, card.h.get());
  {
    CaptureGraph g;
    ASSERT_HR(S_OK, g.Build(card.filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 4));
    const MediaType connected = g.Connected();
    EXPECT_EQ(480, VideoInfoOf(connected.Get()).bmiHeader.biWidth)
        << "the stored scale offers a quarter of the picture first";
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    Frame frame;
    ASSERT_TRUE(g.frames->WaitForFrame(
        0, [](const Frame&) { return true; }, 15s, &frame));
    const int w = VideoInfoOf(connected.Get()).bmiHeader.biWidth;
    const int h = VideoInfoOf(connected.Get()).bmiHeader.biHeight;
    // Studio range: black is 16, and a fifth of the range lighter about 60.
    EXPECT_NEAR(60, LumaAt(connected.Get(), frame, w * 15 / 16, h * 45 / 100), 4)
        << "the black bar, lightened by a fifth of the range";
    g.control->Stop();
  }
}

TEST_F(State, FramesReadsAndTheSignalWriteNothing) {
  const StateStore store = Store();
  const fs::path file = store.StatePath(kHd.device);
  OpenCard card = Open(kHd);
  ASSERT_NE(nullptr, card.h.get());
  ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 40));
  ASSERT_TRUE(fs::exists(file));
  fs::remove(file);

  {
    CaptureGraph g;
    ASSERT_HR(S_OK, g.Build(card.filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 2));
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 10; }, 15s));
    g.control->Stop();
  }
  EXPECT_EQ(40, Brightness(card.h));
  int width = 0, height = 0, duration = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(card.h, &width, &height, &duration));
  ComPtr<IZqpVirtualCard> control = Query<IZqpVirtualCard>(card.filter.Get(), IID_IZqpVirtualCard);
  ASSERT_HR(S_OK, control->SetSignal(TRUE, 1280, 720, 200000));
  EXPECT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 40)) << "the value it has";
  EXPECT_FALSE(fs::exists(file)) << "frames, reads, the signal and an unchanged value wrote it";

  // The next change writes itself alone: the brightness went with the file.
  ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 1, 70));
  EXPECT_TRUE(fs::exists(file));
  control.Reset();
  card.Close();
  OpenCard later = Open(kHd);
  ASSERT_NE(nullptr, later.h.get());
  int contrast = 0;
  EXPECT_HR(S_OK, ZQPHD_GetVideoProcParam(later.h, 1, &contrast));
  EXPECT_EQ(70, contrast);
  EXPECT_EQ(0, Brightness(later.h));
  int w = 0, h = 0, d = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(later.h, &w, &h, &d));
  EXPECT_EQ(1920, w) << "the signal is not kept";
}

// The Zal card's sampling count lives in its timing, which a new signal
// replaces: what the signal brought is not written with the next change.
TEST_F(State, TheZalCardsSignalIsNotStoredWithItsSettings) {
  int defaultCount = 0;
  {
    OpenCard card = Open(kZal);
    ASSERT_NE(nullptr, card.h.get());
    ASSERT_HR(S_OK, ZQPHD_SetInputType(card.h, 1));  // sampling needs the analog input
    ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(card.h, &defaultCount));
    ComPtr<IZqpVirtualCard> control =
        Query<IZqpVirtualCard>(card.filter.Get(), IID_IZqpVirtualCard);
    ASSERT_HR(S_OK, control->SetSignal(TRUE, 1280, 720, 166667));
    int count = 0;
    ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(card.h, &count));
    ASSERT_NE(defaultCount, count);
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 40));
  }
  OpenCard later = Open(kZal);
  ASSERT_NE(nullptr, later.h.get());
  int count = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSamplingCount(later.h, &count));
  EXPECT_EQ(defaultCount, count);
  EXPECT_EQ(40, Brightness(later.h));
}

// --- the flash -------------------------------------------------------------------------

struct Job {
  // The store whose flash file of the device is watched (each content has a
  // file of its own: the one the state names is looked up each time).
  const StateStore* store = nullptr;
  const char* device = nullptr;
  std::atomic<int> lastStage{FIRMWARE_STAGE_IDLE};
  std::atomic<int> programmingReports{0};
  std::atomic<bool> writtenWhileProgramming{false};
  static void Report(int stage, int, void* context) {
    Job& job = *static_cast<Job*>(context);
    job.lastStage = stage;
    if (stage == FIRMWARE_STAGE_PROGRAMMING) {
      ++job.programmingReports;
      std::error_code ec;
      if (fs::exists(job.store->FlashPath(job.device), ec)) job.writtenWhileProgramming = true;
    }
  }
};

TEST_F(State, AnUpgradeWritesTheFlashOnceAtItsEnd) {
  zqp::test::TempDir dir;
  const std::string backup = dir.File("backup.zfb");
  const std::string image = dir.File("image.zfb");
  const std::string again = dir.File("again.zfb");
  OpenCard card = Open(kHd);
  ASSERT_NE(nullptr, card.h.get());
  Job read;
  ASSERT_HR(S_OK, ZQP_BackupFirmware(card.h, backup.c_str(), &Job::Report, &read));
  ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(card.h, 0));

  // Another image of the same length and checksum: two different bytes of
  // the body swapped.
  std::vector<std::uint8_t> bytes = ReadFile(backup);
  ASSERT_GT(bytes.size(), 4096u);
  std::size_t i = bytes.size() / 2, j = i + 1;
  while (j < bytes.size() && bytes[j] == bytes[i])
    ++j;
  ASSERT_LT(j, bytes.size());
  std::swap(bytes[i], bytes[j]);
  WriteFile(image, std::string(bytes.begin(), bytes.end()));

  const StateStore store = Store();
  Job job;
  job.store = &store;
  job.device = kHd.device;
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(card.h, image.c_str(), &Job::Report, &job));
  ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(card.h, 0));
  EXPECT_EQ(FIRMWARE_STAGE_DONE, job.lastStage.load());
  EXPECT_GT(job.programmingReports.load(), 100) << "programmed in many blocks";
  EXPECT_FALSE(job.writtenWhileProgramming.load()) << "written before the programming ended";
  EXPECT_TRUE(fs::exists(store.FlashPath(kHd.device)))
      << "written when the job ended, the card still open";

  // A card made now holds the new image.
  OpenCard later = Open(kHd);
  ASSERT_NE(nullptr, later.h.get());
  Job check;
  ASSERT_HR(S_OK, ZQP_BackupFirmware(later.h, again.c_str(), &Job::Report, &check));
  ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(later.h, 0));
  EXPECT_EQ(bytes, ReadFile(again));
}

// --- damage -------------------------------------------------------------------------

struct Damage {
  const char* name;
  // Makes the damaged state in `store` for sim:hd.
  std::function<void(const StateStore& store)> make;
  const char* message;  // a part of the card's message
  bool movedAside;      // the damaged file is kept as .damaged
  Values kept;          // the flip mode the card starts with
  bool stays;           // the store keeps what no card takes: said again at every load
};

std::string SoundState(const std::string& device, const sim::state::Entries& entries) {
  return sim::state::EncodeState(sim::state::StateFile{device, entries});
}

sim::state::Bytes I32Pair(std::int32_t a, std::int32_t b) {
  sim::state::Bytes bytes = sim::state::FromI32(a);
  const sim::state::Bytes second = sim::state::FromI32(b);
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

// The HD card's flip record (its size, then a switch a bit): the first switch on.
const sim::state::Entries kFlipped = {{"hd.flip", I32Pair(8, 1)}};

const Damage kDamages[] = {
    {"not a state file",
     [](const StateStore& s) { WriteFile(s.StatePath("sim:hd"), "brightness=60\n"); }, "damaged",
     true, Ints({0, 0}), false},
    {"a checksum that does not match",
     [](const StateStore& s) {
       std::string text = SoundState("sim:hd", kFlipped);
       const std::string line = "hd.flip 0800000001";
       text[text.find(line) + line.size() - 1] = '0';  // the switch off, the checksum as it was
       WriteFile(s.StatePath("sim:hd"), text);
     },
     "damaged", true, Ints({0, 0}), false},
    {"cut short",
     [](const StateStore& s) {
       const std::string text = SoundState("sim:hd", kFlipped);
       WriteFile(s.StatePath("sim:hd"), text.substr(0, text.size() / 2));
     },
     "damaged", true, Ints({0, 0}), false},
    {"another device's file",
     [](const StateStore& s) { WriteFile(s.StatePath("sim:hd"), SoundState("sim:zal", kFlipped)); },
     "belongs to sim:zal", true, Ints({0, 0}), false},
    {"a folder in its place",
     [](const StateStore& s) { fs::create_directories(s.StatePath("sim:hd")); }, "unreadable", true,
     Ints({0, 0}), false},
    {"a setting outside the card's range beside a sound one",
     [](const StateStore& s) {
       sim::state::Entries entries = kFlipped;
       entries["colour.brightness"] = I32Pair(100000, 2);
       WriteFile(s.StatePath("sim:hd"), SoundState("sim:hd", entries));
     },
     "colour.brightness does not fit", false, Ints({1, 0}), false},
    {"a setting of another family",
     [](const StateStore& s) {
       sim::state::Entries entries = kFlipped;
       entries["cvbs.scale"] = sim::state::FromI32(1);
       WriteFile(s.StatePath("sim:hd"), SoundState("sim:hd", entries));
     },
     "cvbs.scale is not one of this device's", false, Ints({1, 0}), true},
};

class DamagedState : public State, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedState, GivesTheDefaultsAndAMessage) {
  const Damage& damage = GetParam();
  const StateStore store = Store();
  damage.make(store);

  OpenCard card = Open(kHd);
  ASSERT_NE(nullptr, card.h.get());
  HRESULT hr = E_FAIL;
  const std::string messages = Messages(card.filter.Get(), &hr);
  EXPECT_HR(S_OK, hr);
  EXPECT_EQ(0u, messages.find("sim:hd: ")) << messages;
  EXPECT_NE(std::string::npos, messages.find(damage.message)) << messages;
  int first = -1, second = -1;
  EXPECT_HR(S_OK, ZQPHD_GetFlipMode(card.h, &first, &second));
  EXPECT_EQ(damage.kept, Ints({first, second}));
  EXPECT_EQ(0, Brightness(card.h)) << "the default";
  fs::path aside = store.StatePath("sim:hd");
  aside += ".damaged";
  EXPECT_EQ(damage.movedAside, fs::exists(aside));
  EXPECT_EQ(damage.movedAside, !fs::exists(store.StatePath("sim:hd")));

  // The next change makes a sound state again, which the next card takes
  // quietly, unless it holds what no card of the family takes.
  ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 30));
  card.Close();
  OpenCard later = Open(kHd);
  ASSERT_NE(nullptr, later.h.get());
  EXPECT_EQ(30, Brightness(later.h));
  EXPECT_EQ(damage.stays ? messages : "", Messages(later.filter.Get(), &hr));
  EXPECT_HR(damage.stays ? S_OK : S_FALSE, hr);
}

INSTANTIATE_TEST_SUITE_P(States, DamagedState, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(State, AFolderThatCannotBeMadeLeavesTheCardWorking) {
  zqp::test::TempDir dir;
  WriteFile(dir.File("file"), "a file, not a folder");
  zqp::test::SetEnvironment("ZQP_SIM_STATE_DIR", dir.File("file") + "\\state");
  OpenCard card = Open(kHd);
  ASSERT_NE(nullptr, card.h.get());
  EXPECT_EQ("", Messages(card.filter.Get())) << "nothing stored is no failure";
  EXPECT_HR(S_OK, ZQPHD_SetVideoProcParam(card.h, 0, 40));
  EXPECT_EQ(40, Brightness(card.h));
  const std::string messages = Messages(card.filter.Get());
  EXPECT_NE(std::string::npos, messages.find("sim:hd: a change is not kept: ")) << messages;
}

}  // namespace
}  // namespace zqp::vcard::test
