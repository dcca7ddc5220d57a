// The virtual cards' formats, on the server loaded into the test: every
// offered media type's fields (subtype, format block, compression, bit
// depth, image size, stride, interlace flags and colour information), what
// the media-type checks take and refuse, frames captured through the
// capture graph builder in every format and orientation decoded back to the
// pattern's colours, and a snapshot program's RGB24 graph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/environment.h"
#include "vcard/dshow/video_format.h"
#include "vcard/frame_pixels.h"
#include "vcard/rig.h"

// The server's GUIDs are defined here, as an application defines them.
#include <initguid.h>

#include "vcard/server/vcard.h"

namespace zqp::vcard::test {
namespace {

using namespace std::chrono_literals;

// An upper bound, not a fixed delay: WaitFor gets a condition with it, and the test asserts that
// the condition came true.
constexpr auto kWait = 15s;

const zqp::test::StateFolderPerTest kStateFolders;

// What each pixel format's media type says, written out from the formats'
// definitions.
struct FormatCase {
  PixelFormat format;
  const char* name;
  GUID subtype;
  DWORD compression;
  WORD bits;
};

// FOURCC subtypes share one base GUID and carry the code in the first field. MAKEFOURCC puts the
// first character in the lowest byte, so 'YUY2' gives 0x32595559 there.
constexpr GUID FourCc(DWORD code) {
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The order is part of the test: offers are matched to rows by index modulo 6, and the media-type
// checks pick NV12 as offer 2 and RGB24 as offer 4. The bit counts are averages per pixel: 4:2:0
// has 8 bits of luma plus two chroma samples shared by four pixels, 8 + 16 / 4 = 12.
const FormatCase kFormats[] = {
    {PixelFormat::kYuy2, "YUY2", FourCc(MAKEFOURCC('Y', 'U', 'Y', '2')),
     MAKEFOURCC('Y', 'U', 'Y', '2'), 16},
    {PixelFormat::kUyvy, "UYVY", FourCc(MAKEFOURCC('U', 'Y', 'V', 'Y')),
     MAKEFOURCC('U', 'Y', 'V', 'Y'), 16},
    {PixelFormat::kNv12, "NV12", FourCc(MAKEFOURCC('N', 'V', '1', '2')),
     MAKEFOURCC('N', 'V', '1', '2'), 12},
    {PixelFormat::kI420, "I420", FourCc(MAKEFOURCC('I', '4', '2', '0')),
     MAKEFOURCC('I', '4', '2', '0'), 12},
    {PixelFormat::kRgb24, "RGB24", MEDIASUBTYPE_RGB24, BI_RGB, 24},
    {PixelFormat::kRgb32, "RGB32", MEDIASUBTYPE_RGB32, BI_RGB, 32},
};

// Returns a pointer into kFormats, or null for a subtype the table lacks; ExpectBars asserts on
// that before it decodes a frame.
const FormatCase* CaseOf(const GUID& subtype) {
  for (const FormatCase& c : kFormats)
    if (IsEqualGUID(c.subtype, subtype)) return &c;
  return nullptr;
}

// Compared for equality, so an extra flag fails as much as a lacking one.
// AMINTERLACE_1FieldPerSample is absent: a sample holds both fields, field 1 first.
constexpr DWORD kInterlaced = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First |
                              AMINTERLACE_FieldPatBothRegular | AMINTERLACE_DisplayModeBobOrWeave;
// dwControlFlags: AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT, the nominal
// range at bit 12 (1: 0-255, 2: 16-235), the transfer matrix at bit 15 (1:
// BT.709, 2: BT.601).
constexpr DWORD ColourInfo(DWORD range, DWORD matrix) {
  // Shifts bind tighter than |, so no brackets are needed. ColourInfo(2, 1) sets 0x2000 and 0x8000
  // beside the two flags. The range field is three bits wide; a value above 7 would run into the
  // matrix.
  return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | range << 12 | matrix << 15;
}

// The fields of either format block.
struct Info {
  // Stays false for a plain VIDEOINFOHEADER and also for a block that InfoOf could not read.
  bool videoInfo2 = false;
  REFERENCE_TIME avgTimePerFrame = 0;
  DWORD interlaceFlags = 0, aspectX = 0, aspectY = 0, controlFlags = 0;
  BITMAPINFOHEADER bih{};
};

// Reduces both block types to one set of fields. An unknown format type or a block too short for
// its type gives an Info of zeros, so the callers' comparisons fail instead of reading past the
// block.
Info InfoOf(const AM_MEDIA_TYPE& t) {
  Info info;
  if (IsEqualGUID(t.formattype, FORMAT_VideoInfo2) && t.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    VIDEOINFOHEADER2 v;
    // Copied out, not cast, so nothing depends on how pbFormat is aligned.
    std::memcpy(&v, t.pbFormat, sizeof(v));
    info.videoInfo2 = true;
    info.avgTimePerFrame = v.AvgTimePerFrame;
    info.interlaceFlags = v.dwInterlaceFlags;
    info.aspectX = v.dwPictAspectRatioX;
    info.aspectY = v.dwPictAspectRatioY;
    info.controlFlags = v.dwControlFlags;
    info.bih = v.bmiHeader;
  } else if (IsEqualGUID(t.formattype, FORMAT_VideoInfo) && t.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER v;
    std::memcpy(&v, t.pbFormat, sizeof(v));
    // VIDEOINFOHEADER has no interlace, aspect or control fields; those keep their zeros.
    info.avgTimePerFrame = v.AvgTimePerFrame;
    info.bih = v.bmiHeader;
  }
  return info;
}

// A media type with its format block changed through `edit`.
template <class Block, class Edit>
MediaType Edited(const MediaType& type, Edit edit) {
  // The edit works on a copy, so one offered type can serve many cases. Block must be the type's
  // real format block: its full size is read without looking at formattype or cbFormat.
  MediaType out(type.Get());
  Block block;
  std::memcpy(&block, out.Get().pbFormat, sizeof(block));
  edit(block);
  out.SetFormat(&block, sizeof(block));
  return out;
}

// One entry of the pin's capability list: the type, and the caps structure filled by the same
// GetStreamCaps call.
struct Offer {
  MediaType type;
  VIDEO_STREAM_CONFIG_CAPS caps;
};

class Formats : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use dll_ without
  // checking it again.
  void SetUp() override { ASSERT_TRUE(dll_.Loaded()) << "zqpvcard.dll not loaded"; }
  // Runs after the test body's local pointers are gone, so S_OK here means that no reference
  // leaked from the test or its graphs.
  void TearDown() override { EXPECT_HR(S_OK, dll_.CanUnloadNow()) << "server objects left alive"; }

  // The card with the signal given (for the HD card; the CVBS card keeps its 576i).
  ComPtr<IBaseFilter> Card(REFCLSID clsid, LONG width = 0, LONG height = 0, LONGLONG duration = 0) {
    ComPtr<IBaseFilter> f = dll_.CreateCard(clsid);
    EXPECT_TRUE(f);
    // A width of 0 leaves the card's own signal and ignores height and duration. After a failed
    // creation the null filter is returned for the caller to assert on.
    if (f && width != 0) {
      ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(f.Get(), IID_IZqpVirtualCard);
      // The duration is in units of 100 ns: 166667 is 16.67 ms, or 60 frames a second.
      EXPECT_HR(S_OK, card->SetSignal(TRUE, width, height, duration));
    }
    return f;
  }
  static std::vector<Offer> Offers(IBaseFilter* filter) {
    std::vector<Offer> out;
    ComPtr<IAMStreamConfig> config =
        Query<IAMStreamConfig>(FirstPin(filter).Get(), IID_IAMStreamConfig);
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      Offer o;
      // GetStreamCaps allocates the type and the caller must free it. A result other than S_OK
      // ends the list early, which shows up as a wrong count where the size is asserted.
      if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&o.caps)) != S_OK) break;
      // The copy has to be made before the next line frees the original together with its format
      // block.
      o.type = MediaType(*type);
      dshow::DeleteMediaTypeCopy(type);
      out.push_back(std::move(o));
    }
    return out;
  }

  // Declared before dll_, so it is constructed first and destroyed last: the server is loaded and
  // let go inside the apartment's lifetime.
  ComApartment com_;
  ServerDll dll_{ZQP_VCARD_DLL};
};

TEST_F(Formats, EveryOfferedTypeDescribesItsFrame) {
  struct CardCase {
    const char* name;
    const CLSID* clsid;
    LONG width, height;  // set on the card (0: its own)
    // What the offered types must say. It differs from the size set on the card for CVBS, where 0
    // x 0 is passed and 720 x 576 expected.
    LONG pictureWidth, pictureHeight;
    REFERENCE_TIME duration;
    bool interlaced;
    DWORD aspectX, aspectY;  // of VIDEOINFOHEADER2
    DWORD yuvMatrix;         // in its colour information
  };
  // 1366 samples: RGB24 rows of 4098 bytes, padded to 4100.
  const CardCase cards[] = {
      {"HD 1366x768p60", &CLSID_ZqpVirtualHdCard, 1366, 768, 1366, 768, 166667, false, 0, 0, 0},
      {"CVBS 576i", &CLSID_ZqpVirtualCvbsCard, 0, 0, 720, 576, 400000, true, 4, 3, 2},
  };
  for (const CardCase& card : cards) {
    SCOPED_TRACE(card.name);
    ComPtr<IBaseFilter> filter =
        Card(*card.clsid, card.width, card.height, card.width != 0 ? card.duration : 0);
    ASSERT_TRUE(filter);
    const std::vector<Offer> offers = Offers(filter.Get());
    // Every pixel format with VIDEOINFOHEADER, YUY2 first; for an interlaced
    // signal every one again with VIDEOINFOHEADER2.
    ASSERT_EQ(card.interlaced ? 12u : 6u, offers.size());
    for (std::size_t i = 0; i < offers.size(); ++i) {
      // Offers 6 to 11 repeat the table in the same order: offer 8 is row 2, NV12 again, now with
      // VIDEOINFOHEADER2.
      const FormatCase& f = kFormats[i % 6];
      const AM_MEDIA_TYPE& t = offers[i].type.Get();
      const Info info = InfoOf(t);
      const std::string what = std::string(f.name) + (i >= 6 ? " VIDEOINFOHEADER2" : "");
      // Worked out by the test's own formulas. For 1366 x 768, RGB24 takes 4100 * 768 = 3148800
      // bytes and NV12 1366 * 768 + 2 * 683 * 384 = 1573632.
      const std::size_t size = test::FrameBytes(f.format, card.pictureWidth, card.pictureHeight);
      EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, t.majortype)) << what;
      EXPECT_TRUE(IsEqualGUID(f.subtype, t.subtype)) << what;
      EXPECT_EQ(i >= 6, info.videoInfo2) << what;
      EXPECT_TRUE(
          IsEqualGUID(info.videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo, offers[i].caps.guid))
          << what;
      EXPECT_TRUE(t.bFixedSizeSamples) << what;
      EXPECT_FALSE(t.bTemporalCompression) << what;
      EXPECT_EQ(size, t.lSampleSize) << what;
      EXPECT_EQ(card.pictureWidth, info.bih.biWidth) << what;
      EXPECT_EQ(card.pictureHeight, info.bih.biHeight) << what << ": positive, RGB bottom-up";
      EXPECT_EQ(1, info.bih.biPlanes) << what;
      EXPECT_EQ(f.bits, info.bih.biBitCount) << what;
      EXPECT_EQ(f.compression, info.bih.biCompression) << what;
      EXPECT_EQ(size, info.bih.biSizeImage) << what;
      // For 576i this is 400000, 40 ms: the time of a whole frame of two fields, not of one field.
      EXPECT_EQ(card.duration, info.avgTimePerFrame) << what;
      EXPECT_EQ(card.pictureWidth, offers[i].caps.MaxOutputSize.cx) << what;
      if (info.videoInfo2) {
        EXPECT_EQ(kInterlaced, info.interlaceFlags) << what;
        // 720:576 would reduce to 5:4. The ratio describes the picture as shown, 4:3, because the
        // pixels are not square.
        EXPECT_EQ(card.aspectX, info.aspectX) << what;
        EXPECT_EQ(card.aspectY, info.aspectY) << what;
        const bool rgb = f.format == PixelFormat::kRgb24 || f.format == PixelFormat::kRgb32;
        // RGB is full range and names no matrix; YUV is studio range with the matrix that goes
        // with its line count.
        EXPECT_EQ(rgb ? ColourInfo(1, 0) : ColourInfo(2, card.yuvMatrix), info.controlFlags)
            << what;
      }
    }
  }
  // What a 1080-line interlaced format says of its colours: BT.709.
  dshow::VideoFormat hd;
  // Neither card above offers a VIDEOINFOHEADER2 type with 1080 lines, so this one is built
  // directly from a VideoFormat.
  hd.subtype = PixelFormat::kNv12;
  hd.width = 1920;
  hd.height = 1080;
  hd.interlaced = hd.videoInfo2 = true;
  // 333667 units of 100 ns are about 29.97 frames a second.
  hd.interval = hd.minInterval = hd.maxInterval = 333667;
  const Info info = InfoOf(dshow::MakeMediaType(hd).Get());
  EXPECT_EQ(ColourInfo(2, 1), info.controlFlags);
  // 1920 and 1080 divided by 120 give 16 and 9.
  EXPECT_EQ(16u, info.aspectX);
  EXPECT_EQ(9u, info.aspectY);
}

TEST_F(Formats, WhatTheMediaTypeChecksTakeAndRefuse) {
  ComPtr<IBaseFilter> cvbs = Card(CLSID_ZqpVirtualCvbsCard);
  ComPtr<IBaseFilter> hd = Card(CLSID_ZqpVirtualHdCard, 1366, 768, 166667);
  ASSERT_TRUE(cvbs && hd);
  const std::vector<Offer> interlaced = Offers(cvbs.Get());
  const std::vector<Offer> progressive = Offers(hd.Get());
  // These two counts guard the fixed indexes used below.
  ASSERT_EQ(12u, interlaced.size());
  ASSERT_EQ(6u, progressive.size());
  const MediaType& rgb24 = progressive[4].type;
  const MediaType& nv12 = progressive[2].type;
  // The first of the second round of offers: YUY2 at 576i, with VIDEOINFOHEADER2.
  const MediaType& yuy2Info2 = interlaced[6].type;
  using Vih = VIDEOINFOHEADER;
  using Vih2 = VIDEOINFOHEADER2;
  struct Case {
    const char* name;
    IBaseFilter* card;
    MediaType type;
    bool taken;
  };
  // Add new cases at the end: cases[0] and cases[3] are used again by index for SetFormat below.
  const Case cases[] = {
      {"RGB24 top-down", hd.Get(),
       Edited<Vih>(rgb24, [](Vih& v) { v.bmiHeader.biHeight = -v.bmiHeader.biHeight; }), true},
      {"NV12 with a negative height (YUV is top-down either way)", hd.Get(),
       Edited<Vih>(nv12, [](Vih& v) { v.bmiHeader.biHeight = -v.bmiHeader.biHeight; }), true},
      {"no image size, no interval", hd.Get(),
       Edited<Vih>(nv12,
                   [](Vih& v) {
                     // Zero means "not stated" for both fields, and the check must accept that. A
                     // value that is stated has to be right, as the two wrongly sized cases after
                     // this one show.
                     v.bmiHeader.biSizeImage = 0;
                     v.AvgTimePerFrame = 0;
                   }),
       true},
      {"RGB24 rows not padded", hd.Get(),
       Edited<Vih>(rgb24, [](Vih& v) { v.bmiHeader.biSizeImage = 1366 * 3 * 768; }), false},
      {"NV12 sized as 4:2:2", hd.Get(),
       Edited<Vih>(nv12, [](Vih& v) { v.bmiHeader.biSizeImage = 1366 * 768 * 2; }), false},
      {"RGB24 with 32 bits", hd.Get(),
       Edited<Vih>(rgb24, [](Vih& v) { v.bmiHeader.biBitCount = 32; }), false},
      {"NV12 with another FOURCC", hd.Get(),
       Edited<Vih>(nv12,
                   [](Vih& v) { v.bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2'); }),
       false},
      {"VIDEOINFOHEADER2 for a progressive signal", hd.Get(),
       [&] {
         // Takes the HD size and clears the image size, interval and interlace flags, so that none
         // of these contradicts the progressive signal.
         MediaType t = yuy2Info2;  // the 576i one, given the HD card's size
         return Edited<Vih2>(t, [](Vih2& v) {
           v.bmiHeader.biWidth = 1366;
           v.bmiHeader.biHeight = 768;
           v.bmiHeader.biSizeImage = 0;
           v.dwInterlaceFlags = 0;
           v.AvgTimePerFrame = 0;
         });
       }(),
       false},
      {"VIDEOINFOHEADER2 without an aspect ratio", cvbs.Get(),
       Edited<Vih2>(yuy2Info2, [](Vih2& v) { v.dwPictAspectRatioX = v.dwPictAspectRatioY = 0; }),
       true},
      {"VIDEOINFOHEADER2 at 16:9", cvbs.Get(),
       Edited<Vih2>(yuy2Info2,
                    [](Vih2& v) {
                      v.dwPictAspectRatioX = 16;
                      v.dwPictAspectRatioY = 9;
                    }),
       false},
      {"VIDEOINFOHEADER2 calling the signal progressive", cvbs.Get(),
       Edited<Vih2>(yuy2Info2, [](Vih2& v) { v.dwInterlaceFlags = 0; }), false},
      {"VIDEOINFOHEADER2 with one field a sample", cvbs.Get(),
       Edited<Vih2>(yuy2Info2, [](Vih2& v) { v.dwInterlaceFlags |= AMINTERLACE_1FieldPerSample; }),
       false},
  };
  for (const Case& c : cases) {
    ComPtr<IPin> pin = FirstPin(c.card);
    // QueryAccept refuses with S_FALSE, which is a success code, so the exact value is compared;
    // SUCCEEDED would not tell the two answers apart.
    EXPECT_HR(c.taken ? S_OK : S_FALSE, pin->QueryAccept(&c.type.Get())) << c.name;
  }
  // A block shorter than its format type says.
  MediaType cut = yuy2Info2;
  // formattype still names VIDEOINFOHEADER2, but the block holds 88 of its 112 bytes. The check
  // has to compare cbFormat before it reads the fields.
  cut.SetFormat(yuy2Info2.Get().pbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_HR(S_FALSE, FirstPin(cvbs.Get())->QueryAccept(&cut.Get()));
  // Every offered type is taken, and SetFormat takes what QueryAccept takes.
  for (const std::vector<Offer>* offers : {&interlaced, &progressive})
    for (const Offer& o : *offers)
      EXPECT_HR(
          S_OK,
          FirstPin(offers == &interlaced ? cvbs.Get() : hd.Get())->QueryAccept(&o.type.Get()));
  ComPtr<IAMStreamConfig> config =
      Query<IAMStreamConfig>(FirstPin(hd.Get()).Get(), IID_IAMStreamConfig);
  // Copies, because SetFormat takes a pointer to a non-const type and the cases are const. The
  // unpadded one claims 4098 bytes a row where DIB rows take 4100.
  MediaType topDown = cases[0].type, unpadded = cases[3].type;
  EXPECT_HR(S_OK, config->SetFormat(&topDown.Get()));
  // Unlike QueryAccept, SetFormat refuses with an error code.
  EXPECT_HR(VFW_E_INVALIDMEDIATYPE, config->SetFormat(&unpadded.Get()));
}

// The bars' colours in a captured frame of `type`, at the middle of each bar.
void ExpectBars(const AM_MEDIA_TYPE& type, const Frame& frame, const std::string& what) {
  // 75 % bars: 0.75 * 255 is 191. From the left: white, yellow, cyan, green, magenta, red, blue,
  // black.
  const Rgb bars[8] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
  const FormatCase* f = CaseOf(type.subtype);
  // A fatal assertion here leaves this function only; the calling test goes on with its next
  // frame.
  ASSERT_NE(nullptr, f) << what;
  const Info info = InfoOf(type);
  const int w = info.bih.biWidth;
  const int h = std::abs(info.bih.biHeight);
  const bool rgb = f->format == PixelFormat::kRgb24 || f->format == PixelFormat::kRgb32;
  // The sign of the height gives the row order for RGB alone. YUV rows are stored top first
  // whatever the sign.
  const bool bottomUp = rgb && info.bih.biHeight > 0;
  // Must come before the loop, since ColourAt indexes the buffer without a bounds check.
  ASSERT_EQ(test::FrameBytes(f->format, w, h), frame.bytes.size()) << what;
  for (int bar = 0; bar < 8; ++bar) {
    // With 1280 x 720 a bar is 160 pixels wide, so bar 0 is read at x = 80 and bar 7 at x = 1200,
    // on row 324. The middle keeps clear of the edges, where chroma may mix two bars.
    const Rgb c = test::ColourAt(f->format, w, h, bottomUp, frame.bytes.data(),
                                 w * (2 * bar + 1) / 16, h * 45 / 100);
    // The tolerance covers the rounding to 8-bit YUV and back.
    EXPECT_NEAR(bars[bar].r, c.r, 4) << what << " bar " << bar;
    EXPECT_NEAR(bars[bar].g, c.g, 4) << what << " bar " << bar;
    EXPECT_NEAR(bars[bar].b, c.b, 4) << what << " bar " << bar;
  }
}

TEST_F(Formats, EveryFormatAndOrientationCapturesThePatternsColours) {
  // Through the capture graph builder, its tee and a sample grabber, each
  // format set first: 720p (BT.709) on the HD card with every
  // VIDEOINFOHEADER format and RGB top-down, 576i (BT.601) on the CVBS card
  // with every VIDEOINFOHEADER2 format.
  struct Run {
    const CLSID* clsid;
    LONG width, height;
    // A half-open range: 0 to 6 are the VIDEOINFOHEADER types, 6 to 12 the VIDEOINFOHEADER2 ones.
    std::size_t first, end;  // offered types
    bool topDownToo;
  };
  const Run runs[] = {{&CLSID_ZqpVirtualHdCard, 1280, 720, 0, 6, true},
                      {&CLSID_ZqpVirtualCvbsCard, 0, 0, 6, 12, false}};
  for (const Run& run : runs) {
    // The interval counts for the HD card only; the CVBS run passes width 0, and Card then sets no
    // signal.
    ComPtr<IBaseFilter> filter = Card(*run.clsid, run.width, run.height, 166667);
    ASSERT_TRUE(filter);
    const std::vector<Offer> offers = Offers(filter.Get());
    std::vector<MediaType> types;
    for (std::size_t i = run.first; i < run.end && i < offers.size(); ++i) {
      types.push_back(offers[i].type);
      const Info info = InfoOf(offers[i].type.Get());
      // BI_RGB picks out RGB24 and RGB32, so the HD run captures 6 + 2 = 8 types and the CVBS run
      // 6.
      if (run.topDownToo && info.bih.biCompression == BI_RGB)
        types.push_back(Edited<VIDEOINFOHEADER>(offers[i].type, [](VIDEOINFOHEADER& v) {
          v.bmiHeader.biHeight = -v.bmiHeader.biHeight;
        }));
    }
    for (const MediaType& type : types) {
      const Info info = InfoOf(type.Get());
      const std::string what = std::string(CaseOf(type.Get().subtype)->name) +
                               (info.videoInfo2 ? " VIDEOINFOHEADER2" : "") +
                               (info.bih.biHeight < 0 ? " top-down" : "") + " " +
                               std::to_string(info.bih.biWidth);
      // Made anew for each type, so its lifetime ends before the next pass builds a graph round
      // the same filter.
      CaptureGraph g;
      ASSERT_HR(S_OK, g.Build(filter.Get(), type.Get().subtype, &type.Get(), 2)) << what;
      // The frames are decoded by `type` below; had the graph agreed on another one, the colours
      // would be judged by the wrong layout.
      EXPECT_TRUE(dshow::SameMediaType(type.Get(), g.Connected().Get())) << what;
      // Run may return S_FALSE while the filters are still changing state, so any success code
      // will do.
      ASSERT_TRUE(SUCCEEDED(g.control->Run())) << what;
      ASSERT_TRUE(WaitFor([&] { return g.frames->Count() >= 2; }, kWait)) << what;
      // Stopped before the frames are fetched, so the list is complete when it is read.
      g.control->Stop();
      // The second frame: written over the first's buffer in part, or whole.
      const std::vector<Frame> frames = g.frames->Frames();
      for (const Frame& f : frames)
        ExpectBars(type.Get(), f, what + " frame " + std::to_string(f.index));
    }
    filter.Reset();
  }
}

TEST_F(Formats, ASnapshotProgramsRgb24GraphConnectsAndCaptures) {
  // As older capture and snapshot programs do: the RGB24 type of the size
  // wanted from the stream capabilities, a sample grabber set to RGB24 that
  // buffers samples, the capture graph builder rendering the capture pin
  // into it, and the picture read with GetCurrentBuffer.
  ComPtr<IBaseFilter> filter = Card(CLSID_ZqpVirtualHdCard);  // 1080p60
  ASSERT_TRUE(filter);
  ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ComPtr<ICaptureGraphBuilder2> builder =
      Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  ComPtr<IBaseFilter> grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  ComPtr<IBaseFilter> renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  ASSERT_TRUE(graph && builder && grabberFilter && renderer);
  ComPtr<ISampleGrabber> grabber = Query<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
  // The builder has to be given this graph before it renders; otherwise it would make one of its
  // own, without the filters added below.
  ASSERT_HR(S_OK, builder->SetFiltergraph(graph.Get()));
  ASSERT_HR(S_OK, graph->AddFilter(filter.Get(), L"capture"));
  ASSERT_HR(S_OK, graph->AddFilter(grabberFilter.Get(), L"grabber"));
  ASSERT_HR(S_OK, graph->AddFilter(renderer.Get(), L"null"));

  void* raw = nullptr;
  ASSERT_HR(S_OK, builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.Get(),
                                         IID_IAMStreamConfig, &raw));
  ComPtr<IAMStreamConfig> config;
  // FindInterface already returned a counted reference. Attach takes it over without adding
  // another, which the reference count at the end relies on.
  config.Attach(static_cast<IAMStreamConfig*>(raw));
  int count = 0, size = 0;
  ASSERT_HR(S_OK, config->GetNumberOfCapabilities(&count, &size));
  bool set = false;
  for (int i = 0; i < count && !set; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_HR(S_OK, config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)));
    const Info info = InfoOf(*type);
    if (IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24) && info.bih.biWidth == 1920) {
      // Set before the graph is connected, so that RenderStream negotiates with this size already
      // chosen.
      ASSERT_HR(S_OK, config->SetFormat(type));
      set = true;
    }
    // Frees the type in each pass, chosen or not, after its last use.
    dshow::DeleteMediaTypeCopy(type);
  }
  ASSERT_TRUE(set) << "RGB24 at 1920 x 1080 offered";

  AM_MEDIA_TYPE wanted;
  // The zeroed fields leave size and format block open: the grabber insists on video and RGB24 and
  // accepts what the pin offers for the rest.
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_HR(S_OK, grabber->SetMediaType(&wanted));
  // Without buffering, GetCurrentBuffer has no sample to return.
  ASSERT_HR(S_OK, grabber->SetBufferSamples(TRUE));
  ASSERT_HR(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.Get(),
                                        grabberFilter.Get(), renderer.Get()));
  MediaType connected;
  // The partial type above has no format block. The connected one does, and ExpectBars needs its
  // size and the sign of its height.
  ASSERT_HR(S_OK, grabber->GetConnectedMediaType(&connected.Get()));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, connected.Get().subtype));

  ComPtr<IMediaControl> control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  long bytes = 0;
  // With a null buffer the call reports just the size, and it succeeds once a first sample has
  // been buffered.
  ASSERT_TRUE(WaitFor([&] { return grabber->GetCurrentBuffer(&bytes, nullptr) == S_OK; }, kWait));
  // A row of 1920 * 3 = 5760 bytes is already a multiple of 4, so there is no padding: 6220800
  // bytes in all.
  ASSERT_EQ(1920 * 3 * 1080, bytes);
  Frame frame;
  frame.bytes.resize(static_cast<std::size_t>(bytes));
  // `bytes` now goes in as the room available. The interface declares the buffer as long*, though
  // it is filled with plain bytes.
  ASSERT_HR(S_OK, grabber->GetCurrentBuffer(&bytes, reinterpret_cast<long*>(frame.bytes.data())));
  control->Stop();
  ExpectBars(connected.Get(), frame, "RGB24 snapshot");
  // All interfaces that may keep the graph or the card's pin alive are let go before the count;
  // `filter` should then hold the one reference left.
  grabber.Reset();
  grabberFilter.Reset();
  config.Reset();
  control.Reset();
  builder.Reset();
  graph.Reset();
  renderer.Reset();
  EXPECT_EQ(1u, RefCount(filter.Get())) << "the graph gave back every reference";
}

}  // namespace
}  // namespace zqp::vcard::test
