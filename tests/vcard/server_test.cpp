// The virtual cards' server loaded into the test (no registration): class
// factories, one COM identity over the filter and its simulated device, the
// library opening each card, the formats, capture graphs of the platform's
// own objects showing what the library set, and what bad input gets. Every
// test has a state folder of its own: what one sets on a card is not kept for
// the next (state_test.cpp tests the keeping).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ks/sets.h"
#include "state/environment.h"
#include "vcard/dshow/media_type.h"
#include "vcard/pattern/pattern.h"
#include "vcard/rig.h"
#include "zqp.h"

// The server's GUIDs are defined here, as an application defines them.
#include <initguid.h>

#include "vcard/server/vcard.h"

namespace zqp::vcard::test {
namespace {

using namespace std::chrono_literals;
using zqp::test::TempDir;

// Upper bound of each wait in these tests. A wait ends as soon as its condition holds, so the long
// bound costs time only in a failing run.
constexpr auto kWait = 15s;

const zqp::test::StateFolderPerTest kStateFolders;

// What one card is expected to report. The tests loop over these rows, so a new card needs a row
// here and no test of its own for the common checks.
struct CardCase {
  const char* name;
  const CLSID* clsid;
  int deviceType;
  const char* devicePath;
  int width, height;  // the picture
  // In units of 100 ns: 400000 is 40 ms (25 frames a second), 166667 is a sixtieth of a second.
  REFERENCE_TIME duration;
  int formatWidth;  // the library's signal format (for Zal: samples per line)
};

// The order matters: tests that need one particular card take it by index, 0 for CVBS, 1 for HD
// and 2 for Zal.
const CardCase kCards[] = {
    {"CVBS", &CLSID_ZqpVirtualCvbsCard, DEVICE_TYPE_CVBS,
     "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\cvbs", 720, 576, 400000,
     720},
    {"HD", &CLSID_ZqpVirtualHdCard, DEVICE_TYPE_HD,
     "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\hd", 1920, 1080, 166667,
     1920},
    {"Zal", &CLSID_ZqpVirtualZalCard, DEVICE_TYPE_ZAL,
     "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\zal", 1920, 1080, 166667,
     2200},
};

// Loads the server for one test and checks afterwards that nothing of it is alive. TearDown runs
// once the locals of the test body are gone, so a reference leaked anywhere in a test fails here,
// even when the test checks no count itself.
class Server : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(dll_.Loaded()) << "zqpvcard.dll not loaded"; }
  void TearDown() override { EXPECT_HR(S_OK, dll_.CanUnloadNow()) << "server objects left alive"; }

  // A function that returns a value cannot use ASSERT, so a failed creation is recorded and null
  // is returned. Callers assert on the result before they use it.
  ComPtr<IBaseFilter> Card(const CardCase& c) {
    ComPtr<IBaseFilter> f = dll_.CreateCard(*c.clsid);
    EXPECT_TRUE(f) << c.name;
    return f;
  }
  static ComPtr<IAMStreamConfig> Config(IBaseFilter* filter) {
    return Query<IAMStreamConfig>(FirstPin(filter).Get(), IID_IAMStreamConfig);
  }
  // The video headers of the offered types, in the order of offering, which the tests rely on when
  // they index the result. A failing GetStreamCaps ends the list early, and the callers notice by
  // its size.
  static std::vector<VIDEOINFOHEADER> Caps(IAMStreamConfig* config) {
    std::vector<VIDEOINFOHEADER> out;
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) break;
      out.push_back(VideoInfoOf(*type));
      // The type belongs to the caller of GetStreamCaps. The header was copied out by value above,
      // so the format block can go now.
      dshow::DeleteMediaTypeCopy(type);
    }
    return out;
  }
  // The offered type of `subtype` and size.
  static MediaType Offered(IAMStreamConfig* config, const GUID& subtype, int width, int height) {
    // Returns the first exact match, or an empty MediaType when there is none; an empty one has no
    // VideoInfo. The height is compared with its sign, so a type with a negative height does not
    // match a positive one.
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps;
      if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) break;
      MediaType t(*type);
      dshow::DeleteMediaTypeCopy(type);
      const VIDEOINFOHEADER v = VideoInfoOf(t.Get());
      if (IsEqualGUID(t.Get().subtype, subtype) && v.bmiHeader.biWidth == width &&
          v.bmiHeader.biHeight == height)
        return t;
    }
    return MediaType();
  }

  // Declared before dll_, so COM is entered before the server is loaded and left after the server
  // object is destroyed.
  ComApartment com_;
  ServerDll dll_{ZQP_VCARD_DLL};
};

TEST_F(Server, ClassFactories) {
  void* raw = nullptr;
  // A class of the platform that this server does not make.
  EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
            dll_.ClassObject(CLSID_SystemClock, IID_IClassFactory, &raw));
  EXPECT_EQ(nullptr, raw);
  EXPECT_HR(E_POINTER, dll_.ClassObject(CLSID_ZqpVirtualHdCard, IID_IClassFactory, nullptr));
  ASSERT_HR(S_OK, dll_.ClassObject(CLSID_ZqpVirtualHdCard, IID_IClassFactory, &raw));
  ComPtr<IClassFactory> factory;
  // Attach takes over the reference that ClassObject handed out; another AddRef would leave the
  // factory alive at TearDown.
  factory.Attach(static_cast<IClassFactory*>(raw));
  EXPECT_HR(S_FALSE, dll_.CanUnloadNow()) << "a factory keeps the server";

  // Aggregation is refused; a null out pointer is an error; an unknown IID is E_NOINTERFACE.
  IUnknown* outer = static_cast<IUnknown*>(factory.Get());
  // A pointer that is not null, so that the check after the call proves the call cleared it.
  raw = reinterpret_cast<void*>(1);
  EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &raw));
  EXPECT_EQ(nullptr, raw);
  EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr));
  // The card exists but is no class factory, so this request fails late. An object left behind by
  // the failure would show in TearDown.
  EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &raw));
  EXPECT_EQ(nullptr, raw);

  // The lock must outlive the factory it was set through: after the Reset below no object is left,
  // and the lock alone has to keep the server loaded.
  EXPECT_HR(S_OK, factory->LockServer(TRUE));
  factory.Reset();
  EXPECT_HR(S_FALSE, dll_.CanUnloadNow()) << "a server lock keeps it";
  // The lock belongs to the server and not to one factory, so a second factory can undo it.
  // Without the unlock, TearDown would get S_FALSE.
  ASSERT_HR(S_OK, dll_.ClassObject(CLSID_ZqpVirtualHdCard, IID_IClassFactory, &raw));
  factory.Attach(static_cast<IClassFactory*>(raw));
  EXPECT_HR(S_OK, factory->LockServer(FALSE));
}

// Checks COM's identity rules by asking from every interface for every other one: 10 by 10 queries
// for the CVBS and HD cards, 11 by 11 for the Zal card with its extra interface.
TEST_F(Server, OneIdentityOverFilterAndDevice) {
  struct Iface {
    const IID* iid;
    const char* name;
  };
  const Iface common[] = {
      {&IID_IUnknown, "IUnknown"},
      {&IID_IBaseFilter, "IBaseFilter"},
      {&IID_IMediaFilter, "IMediaFilter"},
      {&IID_IPersist, "IPersist"},
      {&IID_IAMFilterMiscFlags, "IAMFilterMiscFlags"},
      {&IID_IPersistPropertyBag, "IPersistPropertyBag"},
      {&IID_IZqpVirtualCard, "IZqpVirtualCard"},
      {&IID_IKsPropertySet, "IKsPropertySet"},
      {&IID_IKsControl, "IKsControl"},
      {&IID_IAMVideoProcAmp, "IAMVideoProcAmp"},
  };
  for (const CardCase& c : kCards) {
    ComPtr<IBaseFilter> filter = Card(c);
    ASSERT_TRUE(filter);
    std::vector<const Iface*> all;
    for (const Iface& i : common)
      all.push_back(&i);
    // Static, because the list keeps pointers to its entries and this one is declared after the
    // list.
    static const Iface zal{&IID_IZalCaptureDevice, "IZalCaptureDevice"};
    if (c.deviceType == DEVICE_TYPE_ZAL) all.push_back(&zal);
    ComPtr<IUnknown> identity = Query<IUnknown>(filter.Get(), IID_IUnknown);
    // Taken while identity is held, so its reference is part of the number that the count must
    // come back to.
    const ULONG before = RefCount(filter.Get());
    // From every interface, every other one, and the same IUnknown.
    for (const Iface* from : all) {
      ComPtr<IUnknown> a = Query<IUnknown>(filter.Get(), *from->iid);
      ASSERT_TRUE(a) << c.name << " " << from->name;
      EXPECT_EQ(identity.Get(), Query<IUnknown>(a.Get(), IID_IUnknown).Get())
          << c.name << " from " << from->name;
      for (const Iface* to : all) {
        EXPECT_TRUE(Query<IUnknown>(a.Get(), *to->iid))
            << c.name << " " << from->name << " to " << to->name;
      }
      // The inner queries have released their results by now, but a still holds one reference,
      // which must show in the filter's own count.
      EXPECT_GT(RefCount(filter.Get()), before) << "a reference on any interface is the filter's";
    }
    EXPECT_EQ(before, RefCount(filter.Get())) << c.name;
    if (c.deviceType != DEVICE_TYPE_ZAL) {
      EXPECT_FALSE(Query<IUnknown>(filter.Get(), IID_IZalCaptureDevice)) << c.name;
    }
    // A pin is an object with an identity of its own, reached through EnumPins and never through
    // QueryInterface on the filter.
    EXPECT_FALSE(Query<IUnknown>(filter.Get(), IID_IPin)) << c.name;
  }
}

// Opens each card by its filter and device path, then compares what the library reads with the
// card's row. The inner block ends the handle and the interface queried in it before the reference
// count is compared.
TEST_F(Server, TheLibraryOpensEveryCard) {
  for (const CardCase& c : kCards) {
    SCOPED_TRACE(c.name);
    ComPtr<IBaseFilter> filter = Card(c);
    ASSERT_TRUE(filter);
    const ULONG before = RefCount(filter.Get());
    {
      zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), c.devicePath));
      ASSERT_NE(nullptr, h.get());
      EXPECT_EQ(c.deviceType, ZQP_GetDeviceType(h));
      char serial[SERIAL_NUMBER_SIZE] = {};
      EXPECT_HR(S_OK, ZQP_GetSerialNo(h, serial));
      EXPECT_GT(std::strlen(serial), 0u);
      int width = 0, height = 0, duration = 0;
      // The CVBS card has its own family of functions; the HD functions serve both the HD and the
      // Zal card.
      const long format = c.deviceType == DEVICE_TYPE_CVBS
                              ? ZQPCVBS_GetSignalFormat(h, &width, &height, &duration)
                              : ZQPHD_GetSignalFormat(h, &width, &height, &duration);
      EXPECT_HR(S_OK, format);
      // For the Zal card this is 2200 although the picture is 1920 wide; the height is that of the
      // picture on all three cards.
      EXPECT_EQ(c.formatWidth, width);
      EXPECT_EQ(c.height, height);
      EXPECT_EQ(c.duration, duration);

      // A colour control set through the library is what DirectShow clients read.
      const long set = c.deviceType == DEVICE_TYPE_CVBS ? ZQPCVBS_SetVideoProcParam(h, 0, 150)
                                                        : ZQPHD_SetVideoProcParam(h, 0, 40);
      EXPECT_HR(S_OK, set);
      ComPtr<IAMVideoProcAmp> procAmp = Query<IAMVideoProcAmp>(filter.Get(), IID_IAMVideoProcAmp);
      LONG value = 0, flags = 0;
      EXPECT_HR(S_OK, procAmp->Get(VideoProcAmp_Brightness, &value, &flags));
      // The same number must come back unscaled through the other interface: parameter 0 of the
      // library is DirectShow's brightness.
      EXPECT_EQ(c.deviceType == DEVICE_TYPE_CVBS ? 150 : 40, value);
      EXPECT_GT(RefCount(filter.Get()), before) << "the handle holds the card";
    }
    EXPECT_EQ(before, RefCount(filter.Get())) << "closing the handle gave every reference back";
  }
}

// Progress of a firmware job, for the backup below.
struct Progress {
  // Atomic, so that the callback may write it on one thread while the test reads it on another.
  std::atomic<int> lastStage{FIRMWARE_STAGE_IDLE};
  // The context is the Progress given to ZQP_BackupFirmware, which therefore has to live until the
  // job has finished.
  static void Report(int stage, int, void* context) {
    static_cast<Progress*>(context)->lastStage = stage;
  }
};

TEST_F(Server, FirmwareBackupThroughACard) {
  TempDir dir;
  for (const CardCase& c : kCards) {
    SCOPED_TRACE(c.name);
    ComPtr<IBaseFilter> filter = Card(c);
    ASSERT_TRUE(filter);
    zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), c.devicePath));
    ASSERT_NE(nullptr, h.get());
    // One file per card, so that a backup left by an earlier round cannot pass for this one.
    const std::string path = dir.File(std::string(c.name) + ".zfb");
    Progress progress;
    if (c.deviceType == DEVICE_TYPE_ZAL) {
      // As on the simulated Zal card: the library finds no flash type and starts no job.
      EXPECT_HR(E_FAIL, ZQP_BackupFirmware(h, path.c_str(), &Progress::Report, &progress));
      continue;
    }
    ASSERT_HR(S_OK, ZQP_BackupFirmware(h, path.c_str(), &Progress::Report, &progress));
    // The stage and the file are looked at after this call, since the job started above may still
    // be running until then.
    EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
    EXPECT_EQ(FIRMWARE_STAGE_DONE, progress.lastStage.load());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    // The position at the end of the file is its size; the test asks for a file that is not empty,
    // not for particular contents.
    std::fseek(file, 0, SEEK_END);
    EXPECT_GT(std::ftell(file), 0);
    std::fclose(file);
  }
}

// One sequence on a single HD card, in which each step starts from the state the previous one
// left: full size, half size, a new signal, no signal.
TEST_F(Server, FormatsFollowTheSignalAndTheScaleSetting) {
  const CardCase& hd = kCards[1];
  ComPtr<IBaseFilter> filter = Card(hd);
  ASSERT_TRUE(filter);
  ComPtr<IAMStreamConfig> config = Config(filter.Get());
  ASSERT_TRUE(config);
  // Six pixel formats at the signal's size (formats_test.cpp tests each), YUY2 first.
  std::vector<VIDEOINFOHEADER> caps = Caps(config.Get());
  ASSERT_EQ(6u, caps.size()) << "every pixel format at the signal's size";
  EXPECT_EQ(1920, caps[0].bmiHeader.biWidth);
  EXPECT_EQ(MAKEFOURCC('Y', 'U', 'Y', '2'), caps[0].bmiHeader.biCompression);
  EXPECT_EQ(static_cast<DWORD>(BI_RGB), caps[5].bmiHeader.biCompression);
  EXPECT_EQ(1080, caps[5].bmiHeader.biHeight);
  EXPECT_EQ(166667, caps[5].AvgTimePerFrame);

  // The scale setting asks for a smaller picture: offered first.
  zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), hd.devicePath));
  ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 1));
  caps = Caps(config.Get());
  // Six formats at 960 x 540 come first, as entries 0 to 5, followed by the six at the signal's
  // size, as entries 6 to 11.
  ASSERT_EQ(12u, caps.size());
  EXPECT_EQ(960, caps[0].bmiHeader.biWidth);
  EXPECT_EQ(540, caps[5].bmiHeader.biHeight);
  EXPECT_EQ(1920, caps[6].bmiHeader.biWidth);

  // A new signal; then none: the last size stays.
  ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
  // Back to no scaling first; otherwise the smaller size would still be offered and the list below
  // would not have six entries.
  ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 0));
  ASSERT_HR(S_OK, card->SetSignal(TRUE, 1280, 720, 200000));
  int width = 0, height = 0, duration = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(h, &width, &height, &duration));
  EXPECT_EQ(1280, width);
  EXPECT_EQ(200000, duration);
  // With no signal present the zeros are accepted, while a present signal of width 0 is refused
  // (see BadInput).
  ASSERT_HR(S_OK, card->SetSignal(FALSE, 0, 0, 0));
  // S_FALSE is a success code, so the exact value has to be compared; SUCCEEDED would not tell the
  // two answers apart.
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalPresent(h));
  caps = Caps(config.Get());
  ASSERT_EQ(6u, caps.size());
  EXPECT_EQ(1280, caps[0].bmiHeader.biWidth);
  EXPECT_EQ(200000, caps[0].AvgTimePerFrame);
  // Starts as TRUE, so that FALSE afterwards shows that GetSignal wrote it.
  BOOL present = TRUE;
  LONG w = 0, hh = 0;
  LONGLONG d = 0;
  EXPECT_HR(S_OK, card->GetSignal(&present, &w, &hh, &d));
  EXPECT_FALSE(present);
}

TEST_F(Server, BadInput) {
  for (const CardCase& c : kCards) {
    SCOPED_TRACE(c.name);
    ComPtr<IBaseFilter> filter = Card(c);
    ASSERT_TRUE(filter);
    ComPtr<IAMStreamConfig> config = Config(filter.Get());
    EXPECT_HR(E_POINTER, config->SetFormat(nullptr));
    // An offered type made two pixels wider: well formed enough to be examined, but not among the
    // types on offer.
    MediaType other = WithVideoInfo(Offered(config.Get(), MEDIASUBTYPE_RGB32, c.width, c.height),
                                    [](VIDEOINFOHEADER& v) { v.bmiHeader.biWidth += 2; });
    EXPECT_HR(VFW_E_INVALIDMEDIATYPE, config->SetFormat(&other.Get()));
    ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
    struct Signal {
      BOOL present;
      LONG width, height;
      LONGLONG duration;
    };
    // Each row spoils one value of 720 x 576 at 400000: no width, an odd width, too many lines, a
    // frame time too short, one just over a second, and a width that is even but too small.
    const Signal refused[] = {{TRUE, 0, 576, 400000},     {TRUE, 721, 576, 400000},
                              {TRUE, 720, 8193, 400000},  {TRUE, 720, 576, 9999},
                              {TRUE, 720, 576, 10000001}, {TRUE, 14, 576, 400000}};
    for (const Signal& s : refused)
      EXPECT_HR(E_INVALIDARG, card->SetSignal(s.present, s.width, s.height, s.duration))
          << s.width << "x" << s.height << " " << s.duration;
    // The same signal is good for the HD and Zal cards, which shows that the refusal comes from
    // the card's own limits and not from the general ones above.
    EXPECT_HR(c.deviceType == DEVICE_TYPE_CVBS ? E_INVALIDARG : S_OK,
              card->SetSignal(TRUE, 1280, 720, 166667))
        << "the CVBS card has two frame rates only";
    EXPECT_HR(E_POINTER, card->GetSignal(nullptr, nullptr, nullptr, nullptr));
    EXPECT_HR(E_POINTER, card->GetStatistics(nullptr));
    EXPECT_HR(E_POINTER, card->GetStateMessages(nullptr));
    ComPtr<IPersistPropertyBag> bag =
        Query<IPersistPropertyBag>(filter.Get(), IID_IPersistPropertyBag);
    EXPECT_HR(E_POINTER, bag->Load(nullptr, nullptr));
    EXPECT_HR(E_POINTER, filter->GetClassID(nullptr));
  }
}

// --- capture graphs ---------------------------------------------------------------------

class Capture : public Server {
 protected:
  // The luma of bar `bar` (0 white to 7 black) of the pattern in a frame of `type`.
  static int BarLuma(const AM_MEDIA_TYPE& type, const Frame& frame, int bar) {
    const VIDEOINFOHEADER v = VideoInfoOf(type);
    const int w = v.bmiHeader.biWidth;
    const int h = std::abs(v.bmiHeader.biHeight);
    // The middle of the bar: the picture is eight bars wide, so the middle of bar n lies at (2n +
    // 1) sixteenths. At 480 x 270, bar 0 is read at x = 30, bar 7 at x = 450, both in row 121.
    return LumaAt(type, frame, w * (2 * bar + 1) / 16, h * 45 / 100);
  }
};

TEST_F(Capture, FramesOfTheChosenFormatShowWhatTheLibrarySet) {
  const CardCase& hd = kCards[1];
  ComPtr<IBaseFilter> filter = Card(hd);
  ASSERT_TRUE(filter);
  zqp::test::Handle h(ZQP_OpenPropertyHandle(filter.Get(), hd.devicePath));
  ASSERT_NE(nullptr, h.get());
  // A quarter of the picture, in RGB32: the scale setting offers it.
  ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 2));
  ComPtr<IAMStreamConfig> config = Config(filter.Get());
  MediaType wanted = Offered(config.Get(), MEDIASUBTYPE_RGB32, 480, 270);
  ASSERT_TRUE(wanted.VideoInfo() != nullptr);
  // Given up now, so that it cannot count in the reference check at the end of the test.
  config.Reset();

  {
    CaptureGraph g;
    // Sixty frames are kept, more than the twenty whose times are compared at the end.
    ASSERT_HR(S_OK, g.Build(filter.Get(), MEDIASUBTYPE_RGB32, &wanted.Get(), 60));
    const MediaType connected = g.Connected();
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, connected.Get().subtype));
    EXPECT_EQ(480, VideoInfoOf(connected.Get()).bmiHeader.biWidth);
    EXPECT_EQ(270, VideoInfoOf(connected.Get()).bmiHeader.biHeight);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    Frame first;
    ASSERT_TRUE(g.frames->WaitForFrame(
        0, [](const Frame&) { return true; }, kWait, &first));
    EXPECT_EQ(480 * 270 * 4, first.length);
    EXPECT_EQ(0, BarLuma(connected.Get(), first, 7)) << "the black bar";
    // Three quarters of 255 is 191.25: the pattern's white bar is at 75 %, in full range for RGB.
    EXPECT_NEAR(191, BarLuma(connected.Get(), first, 0), 2) << "the white bar";

    // Brightness up through the library: the black bar lightens.
    ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(h, 0, 51));  // a fifth of the range
    // The count is also the index of the next frame, so frames seen before the change are passed
    // over. One made earlier may still arrive after this, which is why the wait tests the picture
    // instead of taking the next frame.
    const std::size_t afterBrightness = g.frames->Count();
    Frame lighter;
    ASSERT_TRUE(g.frames->WaitForFrame(
        afterBrightness, [&](const Frame& f) { return BarLuma(connected.Get(), f, 7) > 40; }, kWait,
        &lighter));
    EXPECT_NEAR(51, BarLuma(connected.Get(), lighter, 7), 3);

    // The first flip switch mirrors the picture: the black bar moves left.
    ASSERT_HR(S_OK, ZQPHD_SetFlipMode(h, 1, 0));
    const std::size_t afterFlip = g.frames->Count();
    // Black is at about 51 since the brightness was raised, so the limit is 60 and not something
    // near 0.
    ASSERT_TRUE(g.frames->WaitForFrame(
        afterFlip, [&](const Frame& f) { return BarLuma(connected.Get(), f, 0) < 60; }, kWait));

    // Unflipped, and the right half of the signal clipped: magenta where white was.
    ASSERT_HR(S_OK, ZQPHD_SetFlipMode(h, 0, 0));
    ASSERT_HR(S_OK, ZQPHD_SetClip(h, 960, 0, 960, 1080));
    const std::size_t afterClip = g.frames->Count();
    // With the right half filling the picture, x = 30 of 480 shows column 960 + 60 = 1020 of the
    // signal. Bars are 240 columns wide there, so that is bar 4, magenta. The range leaves out
    // both white (191 or more) and the lightened black (about 51).
    ASSERT_TRUE(g.frames->WaitForFrame(
        afterClip,
        [&](const Frame& f) {
          const int luma = BarLuma(connected.Get(), f, 0);
          return luma > 100 && luma < 170;
        },
        kWait));
    ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 20; }, kWait));
    // Stopped before the frames and statistics are read, so that neither changes between the two.
    ASSERT_HR(S_OK, g.control->Stop());

    // Increasing sample times a frame apart, unless a frame time was skipped.
    const std::vector<Frame> frames = g.frames->Frames();
    ASSERT_GE(frames.size(), 20u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
      EXPECT_GT(frames[i].start, frames[i - 1].start) << i;
      // A skipped frame time leaves a gap of a whole number of frames, such as 333334 for one
      // skipped.
      EXPECT_EQ(0, (frames[i].start - frames[i - 1].start) % 166667) << i;
      EXPECT_EQ(frames[i].start + 166667, frames[i].stop) << i;
    }
    ZQP_VCARD_STATISTICS stats;
    ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
    ASSERT_HR(S_OK, card->GetStatistics(&stats));
    EXPECT_GE(stats.framesDelivered, frames.size());
    EXPECT_EQ(0, stats.streaming) << "Stop joined the thread";
    EXPECT_HR(S_OK, stats.lastError);
  }
  // With the graph and the card interface gone at the end of the block, the handle is the last
  // other holder; afterwards the test's own reference must be the single one left.
  h.reset();
  EXPECT_EQ(1u, RefCount(filter.Get())) << "the graph gave back every reference";
}

TEST_F(Capture, EveryCardStreamsItsNativeFormat) {
  for (const CardCase& c : kCards) {
    SCOPED_TRACE(c.name);
    ComPtr<IBaseFilter> filter = Card(c);
    ASSERT_TRUE(filter);
    CaptureGraph g;
    // No format is given, so the connection settles on what the card offers by itself, which must
    // be its native size and rate.
    ASSERT_HR(S_OK, g.Build(filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 4));
    const MediaType connected = g.Connected();
    EXPECT_EQ(c.width, VideoInfoOf(connected.Get()).bmiHeader.biWidth);
    EXPECT_EQ(c.height, VideoInfoOf(connected.Get()).bmiHeader.biHeight);
    EXPECT_EQ(c.duration, VideoInfoOf(connected.Get()).AvgTimePerFrame);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // Also makes sure that Frames is not empty when its front is taken below.
    ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 3; }, kWait));
    const Frame f = g.frames->Frames().front();
    // YUY2 takes two bytes a pixel: 720 x 576 gives 829440 bytes, 1920 x 1080 gives 4147200.
    EXPECT_EQ(c.width * c.height * 2, f.length);
    // Studio range puts black at 16 and white at 235, so 75 % is 16 + 0.75 x 219 = 180.25.
    EXPECT_NEAR(180, BarLuma(connected.Get(), f, 0), 2) << "75 % white in studio range";

    // Losing the signal: the "no signal" picture (dark blue) at the same size.
    ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
    ASSERT_HR(S_OK, card->SetSignal(FALSE, 0, 0, 0));
    Frame blue;
    ASSERT_TRUE(g.frames->WaitForFrame(
        g.frames->Count(), [&](const Frame& fr) { return BarLuma(connected.Get(), fr, 0) < 40; },
        kWait, &blue));
    EXPECT_EQ(f.length, blue.length);
    // Its luma: BT.601 at 576 lines, BT.709 at 1080.
    EXPECT_NEAR(c.height < 720 ? 26 : 22, BarLuma(connected.Get(), blue, 0), 2);
    card.Reset();
    // Released by hand because the count is checked while g is still in scope; its destructor then
    // calls Release a second time.
    g.Release();
    EXPECT_EQ(1u, RefCount(filter.Get()));
  }
}

// Tears a running graph down after 0, 15, 30 and so on up to 105 ms. With frames 40 ms apart, this
// reaches the streaming thread at different points, from its start to some frames in.
TEST_F(Capture, ReleasingTheGraphAtAnyMomentJoinsTheThread) {
  const CardCase& cvbs = kCards[0];
  for (int i = 0; i < 8; ++i) {
    ComPtr<IBaseFilter> filter = Card(cvbs);
    ASSERT_TRUE(filter);
    {
      CaptureGraph g;
      ASSERT_HR(S_OK, g.Build(filter.Get(), MEDIASUBTYPE_YUY2, nullptr, 1));
      ASSERT_TRUE(SUCCEEDED(g.control->Run()));
      std::this_thread::sleep_for(std::chrono::milliseconds(15 * i));
      g.control.Reset();  // released without a Stop
      g.Release();
    }
    // The filter outlives the graph through the test's reference, so it can still be asked whether
    // its thread has ended.
    ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
    ZQP_VCARD_STATISTICS stats;
    ASSERT_HR(S_OK, card->GetStatistics(&stats));
    EXPECT_EQ(0, stats.streaming) << i;
    card.Reset();
    EXPECT_EQ(1u, RefCount(filter.Get())) << i;
  }
}

// Works without the platform's graph: the test joins the filter to an event recorder, connects the
// pins and starts the filter itself, so it must also undo each of these steps itself.
TEST_F(Capture, ARefusingDownstreamPinEndsTheStreamWithAnEvent) {
  // The card's pin straight to a recording pin that refuses its fourth sample.
  const CardCase& zal = kCards[2];
  ComPtr<IBaseFilter> filter = Card(zal);
  ASSERT_TRUE(filter);
  ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter.Get(), IID_IZqpVirtualCard);
  // A small picture keeps the frames cheap; the size does not matter to what is tested.
  ASSERT_HR(S_OK, card->SetSignal(TRUE, 320, 240, 166667));
  EventGraph* graph = EventGraph::Create();
  TestSink* sink = TestSink::Create();
  // Samples 1 to 3 are taken and the fourth gets receiveResult, the code that must then turn up in
  // the event and in the statistics.
  sink->receiveFailsAfter = 3;
  sink->receiveResult = VFW_E_WRONG_STATE;
  ASSERT_HR(S_OK, filter->JoinFilterGraph(graph, L"capture"));
  IEnumPins* raw = nullptr;
  ASSERT_HR(S_OK, filter->EnumPins(&raw));
  ComPtr<IEnumPins> pins;
  pins.Attach(raw);
  IPin* pin = nullptr;
  ASSERT_HR(S_OK, pins->Next(1, &pin, nullptr));
  ComPtr<IPin> out;
  out.Attach(pin);
  // Without a media type the two pins agree on one themselves.
  ASSERT_HR(S_OK, out->Connect(sink, nullptr));
  ASSERT_HR(S_OK, filter->Run(0));
  EXPECT_TRUE(graph->WaitForEvent(EC_ERRORABORT, kWait));
  // Exactly one event: the failure is reported once, and the stream does not go on to report more.
  ASSERT_EQ(1u, graph->Events().size());
  EXPECT_HR(VFW_E_WRONG_STATE, static_cast<HRESULT>(graph->Events()[0].param1));
  EXPECT_EQ(3u, sink->SampleCount());
  ASSERT_HR(S_OK, filter->Stop());
  ZQP_VCARD_STATISTICS stats;
  ASSERT_HR(S_OK, card->GetStatistics(&stats));
  EXPECT_EQ(0, stats.streaming);
  // The error is still there after Stop, so a client can read it once the stream is over.
  EXPECT_HR(VFW_E_WRONG_STATE, stats.lastError);
  // Disconnect acts on one end of a connection, so both are called. The sink holds a reference on
  // the card's pin while connected, which would keep the server from unloading.
  out->Disconnect();
  sink->Disconnect();
  // By DirectShow's rule a filter holds no reference on its graph, so it has to leave the graph
  // before the graph is released below.
  filter->JoinFilterGraph(nullptr, nullptr);
  sink->Release();
  graph->Release();
}

}  // namespace
}  // namespace zqp::vcard::test
