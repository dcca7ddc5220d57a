// CVBS family: clipping, square-pixel sampling, scale and deinterlace types,
// and the guarded property access behind them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "cvbs/cvbs_fixture.h"
#include "families/cvbs/cvbs_handler.h"
#include "sim/le_bytes.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::CvbsMargins;

// --- SetClip ------------------------------------------------------------------

struct ClipCase {
  // The rectangle given to SetClip: offset, then size. The margins expected from it are what the
  // signal leaves over, right = 720 - x - cx and bottom = 576 - y - cy. For {128, 128, 512, 320}
  // that is 80 and 128.
  int x, y, cx, cy;
  std::optional<CvbsMargins> sent;  // nothing: refused before the driver
};

// On a 720 x 576 signal. Margins: left, right, top, bottom.
const ClipCase kClipCases[] = {
    {0, 0, 512, 320, CvbsMargins{0, 208, 0, 256}},  // smallest rectangle
    {128, 128, 512, 320, CvbsMargins{128, 80, 128, 128}},
    {8, 16, 704, 544, CvbsMargins{8, 8, 16, 16}},
    {0, 0, 720, 576, CvbsMargins{0, 0, 0, 0}},
    {-2, -4, 720, 576, CvbsMargins{-2, 2, -4, 4}},  // offsets are only bounded above
    {0, 0, 800, 600, CvbsMargins{0, -80, 0, -24}},  // larger than the signal: sent as it is
    {1, 0, 512, 320, std::nullopt},
    {0, 1, 512, 320, std::nullopt},
    {0, 0, 513, 320, std::nullopt},
    {0, 0, 512, 321, std::nullopt},
    {-1, 0, 512, 320, std::nullopt},
    {130, 0, 512, 320, std::nullopt},
    {0, 130, 512, 320, std::nullopt},
    {0, 0, 510, 320, std::nullopt},
    {0, 0, 512, 318, std::nullopt},
    {INT_MAX - 1, 0, 512, 320, std::nullopt},
    {0, 0, INT_MIN, 320, std::nullopt},
};

// A rectangle is refused for an odd number in any field, an offset of 130 (128 still passes), a
// width under 512 or a height under 320. INT_MAX - 1 and INT_MIN are even, so they reach the range
// checks instead of failing as odd.
TEST_F(CvbsTest, SetClipValidatesAndSendsTheMargins) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(::testing::Message()
                 << "SetClip(" << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy << ")");
    // No row expects these margins, so a refused call that wrote anyway would show.
    const CvbsMargins before{8, 8, 0, 0};
    device_.SetMargins(before);
    device_.ClearJournal();
    const long hr = ZQPCVBS_SetClip(handle_, c.x, c.y, c.cx, c.cy);
    if (!c.sent) {
      EXPECT_HR(E_INVALIDARG, hr);
      EXPECT_TRUE(NoDriverCall());
      EXPECT_EQ(before, device_.Margins());
      continue;
    }
    EXPECT_HR(S_OK, hr);
    const auto sets = device_.Calls(CallKind::Set);
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(KSPROPERTY_CVBS_CLIP, sets[0].id);
    // Four 32-bit margins make the 16 bytes: left, right, top and bottom at offsets 0, 4, 8 and
    // 12.
    EXPECT_EQ(16u, sets[0].size);
    EXPECT_EQ(0u, sets[0].requestSize);
    EXPECT_EQ(sim::CvbsMargins({sim::GetI32(sets[0].data, 0), sim::GetI32(sets[0].data, 4),
                                sim::GetI32(sets[0].data, 8), sim::GetI32(sets[0].data, 12)}),
              *c.sent);
    EXPECT_EQ(*c.sent, device_.Margins());
  }
}

// The bottom margin tells which height was used: 480 - 16 - 448 = 16, where a fixed 576 would give
// 112.
TEST_F(CvbsTest, SetClipReadsTheSignalSizeBeforeWriting) {
  device_.SetSignal(sim::Cvbs480i30());
  ASSERT_HR(S_OK, ZQPCVBS_SetClip(handle_, 8, 16, 704, 448));
  EXPECT_EQ(CvbsMargins({8, 8, 16, 16}), device_.Margins());
  const auto journal = device_.Journal();
  // The status read and the clip write each come second in a pair of calls, so the order is fixed
  // as well as the count.
  ASSERT_EQ(4u, journal.size());
  EXPECT_EQ(CallKind::Get, journal[1].kind);
  EXPECT_EQ(KSPROPERTY_CVBS_SIGNAL_STATUS, journal[1].id);
  EXPECT_EQ(CallKind::Set, journal[3].kind);
}

// The margins cannot be worked out without the signal size, so a failure at the status stops the
// call before any write. A failure of the write itself still leaves one Set in the journal, which
// is what sent records.
TEST_F(CvbsTest, SetClipFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    long expected;
    bool sent;
  };
  const Case cases[] = {
      {"status not readable",
       [&] { SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_SET); }, E_NOTIMPL,
       false},
      {"status read fails",
       [&] {
         device_.AddFault(CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_ACCESSDENIED));
       },
       E_ACCESSDENIED, false},
      {"clip not writable", [&] { SetSupport(KSPROPERTY_CVBS_CLIP, KSPROPERTY_SUPPORT_GET); },
       E_NOTIMPL, false},
      {"clip write fails",
       [&] { device_.AddFault(CvbsFault(CallKind::Set, KSPROPERTY_CVBS_CLIP, E_UNEXPECTED)); },
       E_UNEXPECTED, true},
      {"driver answers a success code",
       [&] {
         // S_FALSE is a success code, yet it must come back as it is and not be turned into S_OK.
         sim::Fault f = CvbsFault(CallKind::Set, KSPROPERTY_CVBS_CLIP, S_FALSE);
         f.perform = true;
         device_.AddFault(f);
       },
       S_FALSE, true},
  };
  for (const Case& c : cases) {
    // Faults and support flags outlast a row, so each row starts from a working device. This has
    // to precede arrange, which overrides part of it.
    device_.ClearFaults();
    SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_GET);
    SetSupport(KSPROPERTY_CVBS_CLIP, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    c.arrange();
    device_.ClearJournal();
    EXPECT_HR(c.expected, ZQPCVBS_SetClip(handle_, 8, 16, 704, 544)) << c.name;
    EXPECT_EQ(c.sent ? 1u : 0u, device_.Calls(CallKind::Set).size()) << c.name;
    // Validation comes before anything the driver could answer.
    device_.ClearJournal();
    // The row's arrangement has not been undone here, yet the odd offset 1 decides the answer.
    EXPECT_HR(E_INVALIDARG, ZQPCVBS_SetClip(handle_, 1, 16, 704, 544)) << c.name;
    EXPECT_TRUE(NoDriverCall()) << c.name;
  }
}

// --- GetClip ------------------------------------------------------------------

TEST_F(CvbsTest, GetClipIsTheRectangleInsideTheCurrentSignal) {
  // GetClip undoes the margin arithmetic: 720 - 8 - 8 = 704 and 576 - 16 - 16 = 544.
  ASSERT_HR(S_OK, ZQPCVBS_SetClip(handle_, 8, 16, 704, 544));
  int x = 0, y = 0, cx = 0, cy = 0;
  ASSERT_HR(S_OK, ZQPCVBS_GetClip(handle_, &x, &y, &cx, &cy));
  EXPECT_EQ(8, x);
  EXPECT_EQ(16, y);
  EXPECT_EQ(704, cx);
  EXPECT_EQ(544, cy);

  device_.SetSignal(sim::Cvbs480i30());  // the margins stay, the rectangle follows the size
  ASSERT_HR(S_OK, ZQPCVBS_GetClip(handle_, &x, &y, &cx, &cy));
  EXPECT_EQ(704, cx);
  EXPECT_EQ(448, cy);

  // Without a signal the size counts as 0 x 0, so the margins alone remain: 0 - 8 - 8 = -16 and 0
  // - 16 - 16 = -32. The result is neither clamped nor reported as an error.
  device_.SetSignal(sim::CvbsNoSignal());
  ASSERT_HR(S_OK, ZQPCVBS_GetClip(handle_, &x, &y, &cx, &cy));
  EXPECT_EQ(-16, cx);
  EXPECT_EQ(-32, cy);
}

// INT_MIN + INT_MAX is -1, which gives 720 + 1 = 721; 2 * INT_MAX wraps to -2, which gives 576 + 2
// = 578. Signed overflow is undefined in C++, so the subtraction must not be done in plain int.
TEST_F(CvbsTest, GetClipComputesIn32BitsWhateverTheDriverAnswers) {
  device_.SetMargins(CvbsMargins{INT_MIN, INT_MAX, INT_MAX, INT_MAX});
  int x = 0, y = 0, cx = 0, cy = 0;
  ASSERT_HR(S_OK, ZQPCVBS_GetClip(handle_, &x, &y, &cx, &cy));
  EXPECT_EQ(INT_MIN, x);
  EXPECT_EQ(INT_MAX, y);
  EXPECT_EQ(721, cx);  // 720 - INT_MAX - INT_MIN, modulo 2^32
  EXPECT_EQ(578, cy);  // 576 - 2 * INT_MAX, modulo 2^32
}

// The rectangle needs both the signal status and the margins. When only one of the reads fails,
// even x and y, which come from the margins alone, must stay unwritten.
TEST_F(CvbsTest, GetClipWritesNothingUnlessBothReadsSucceed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    long expected;
  };
  const Case cases[] = {
      {"status not readable",
       [&] { SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_SET); }, E_NOTIMPL},
      {"status read fails",
       [&] {
         device_.AddFault(CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_ACCESSDENIED));
       },
       E_ACCESSDENIED},
      {"clip not readable", [&] { SetSupport(KSPROPERTY_CVBS_CLIP, KSPROPERTY_SUPPORT_SET); },
       E_NOTIMPL},
      {"clip read fails",
       [&] { device_.AddFault(CvbsFault(CallKind::Get, KSPROPERTY_CVBS_CLIP, E_UNEXPECTED)); },
       E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    device_.ClearFaults();
    SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_GET);
    SetSupport(KSPROPERTY_CVBS_CLIP, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    c.arrange();
    // Every output starts at the marker value, so a partial write shows.
    int x = kUntouched, y = kUntouched, cx = kUntouched, cy = kUntouched;
    EXPECT_HR(c.expected, ZQPCVBS_GetClip(handle_, &x, &y, &cx, &cy)) << c.name;
    EXPECT_EQ(kUntouched, x) << c.name;
    EXPECT_EQ(kUntouched, y) << c.name;
    EXPECT_EQ(kUntouched, cx) << c.name;
    EXPECT_EQ(kUntouched, cy) << c.name;
  }
}

// --- square pixel, scale and deinterlace -------------------------------------

TEST_F(CvbsTest, SquarePixelModeIsAnyNonzeroValue) {
  // 0x100 would read as 0 if only the low byte were looked at, and -1 would fail a test for
  // greater than zero.
  for (const std::int32_t mode : {0, 1, 2, 0x100, -1}) {
    device_.SetSquarePixelMode(mode);
    EXPECT_HR(mode != 0 ? S_OK : S_FALSE, ZQPCVBS_IsSquarePixelMode(handle_)) << mode;
  }
  // Values are not reduced to 0 or 1 on the way: 7 arrives as 7.
  for (const std::int32_t mode : {1, 0, 7, -1}) {
    EXPECT_HR(S_OK, ZQPCVBS_SetSquarePixelMode(handle_, mode)) << mode;
    EXPECT_EQ(mode, device_.SquarePixelMode()) << "sent unchanged";
  }
}

// Support is judged separately for each direction. With only SET allowed, the read is refused
// without a Get reaching the driver, and the other way round below.
TEST_F(CvbsTest, WriteOnlyPropertyIsRefusedForReadingAndWrittenNormally) {
  SetSupport(KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, KSPROPERTY_SUPPORT_SET);
  EXPECT_HR(E_NOTIMPL, ZQPCVBS_IsSquarePixelMode(handle_));
  EXPECT_TRUE(device_.Calls(CallKind::Get).empty());
  EXPECT_HR(S_OK, ZQPCVBS_SetSquarePixelMode(handle_, 1));
  EXPECT_EQ(1, device_.SquarePixelMode());

  SetSupport(KSPROPERTY_CVBS_SQUARE_PIXEL_MODE, KSPROPERTY_SUPPORT_GET);
  // Drops the successful Set from above, which would otherwise be found by the check for no Set.
  device_.ClearJournal();
  EXPECT_HR(E_NOTIMPL, ZQPCVBS_SetSquarePixelMode(handle_, 0));
  EXPECT_TRUE(device_.Calls(CallKind::Set).empty());
}

// One row per property whose value is a plain integer code, so the same test bodies run over each.
// get and set are the exported functions, and id is the property the driver must see.
struct CodeProperty {
  const char* name;
  DWORD id;
  long (*get)(void*, int*);
  long (*set)(void*, int);
  std::int32_t known;  // codes 0 to known - 1 are the card's
};

// The number of known codes comes from the simulated card, so the first refused code moves with
// it.
const CodeProperty kCodeProperties[] = {
    {"scale type", KSPROPERTY_CVBS_SCALE_TYPE, ZQPCVBS_GetScaleType, ZQPCVBS_SetScaleType,
     sim::CvbsDevice::kScaleTypes},
    {"deinterlace type", KSPROPERTY_CVBS_DEINTERLACE_TYPE, ZQPCVBS_GetDeinterlaceType,
     ZQPCVBS_SetDeinterlaceType, sim::CvbsDevice::kDeinterlaceTypes},
};

TEST_F(CvbsTest, CodesPassUnchangedAndTheDriverJudgesThem) {
  for (const CodeProperty& p : kCodeProperties) {
    SCOPED_TRACE(p.name);
    for (std::int32_t code = 0; code < p.known; ++code) {
      ASSERT_HR(S_OK, p.set(handle_, code));
      int read = kUntouched;
      ASSERT_HR(S_OK, p.get(handle_, &read));
      EXPECT_EQ(code, read);
    }
    // The library checks no range: the driver's refusal comes back.
    for (const std::int32_t code : {p.known, -1, INT_MAX}) {
      // p.known is the first code past the end. Exactly one Set in the journal shows that the
      // refusal came from the driver and not from a check ahead of it.
      device_.ClearJournal();
      EXPECT_HR(E_INVALIDARG, p.set(handle_, code)) << code;
      const auto sets = device_.Calls(CallKind::Set, PROPSETID_CVBS_CAPTURE, p.id);
      ASSERT_EQ(1u, sets.size());
      EXPECT_EQ(4u, sets[0].size);
      EXPECT_EQ(code, sim::GetI32(sets[0].data, 0));
    }
    // A value the driver reports is passed on as it is.
    device_.Prop(PROPSETID_CVBS_CAPTURE, p.id).value = Record(4, {{0, -12345}});
    // The value was planted directly in the simulated property, since the driver would refuse it
    // through set.
    int read = 0;
    EXPECT_HR(S_OK, p.get(handle_, &read));
    EXPECT_EQ(-12345, read);
  }
}

// A failing support query gives its own code back from both get and set, unlike the E_NOTIMPL for
// a direction the driver does not offer.
TEST_F(CvbsTest, CodePropertyFailures) {
  for (const CodeProperty& p : kCodeProperties) {
    SCOPED_TRACE(p.name);
    device_.ClearFaults();
    device_.AddFault(CvbsFault(CallKind::QuerySupported, p.id, E_PROP_ID_UNSUPPORTED));
    int read = kUntouched;
    EXPECT_HR(E_PROP_ID_UNSUPPORTED, p.get(handle_, &read));
    EXPECT_HR(E_PROP_ID_UNSUPPORTED, p.set(handle_, 0));
    // The query fault has to go first, or it would answer before the Get fault is reached.
    device_.ClearFaults();
    device_.AddFault(CvbsFault(CallKind::Get, p.id, E_ACCESSDENIED));
    EXPECT_HR(E_ACCESSDENIED, p.get(handle_, &read));
    EXPECT_EQ(kUntouched, read);
    device_.ClearJournal();
    // The Get fault is still set, but the null output is noticed before any call that could meet
    // it.
    EXPECT_HR(E_POINTER, p.get(handle_, nullptr));
    EXPECT_TRUE(NoDriverCall());
  }
}

// Each position is null once while the others are valid, so a check left out for one output would
// show.
TEST_F(CvbsTest, NullClipOutputIsRefusedBeforeTheDriver) {
  int a = 0, b = 0, c = 0;
  EXPECT_HR(E_POINTER, ZQPCVBS_GetClip(handle_, nullptr, &a, &b, &c));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetClip(handle_, &a, nullptr, &b, &c));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetClip(handle_, &a, &b, nullptr, &c));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetClip(handle_, &a, &b, &c, nullptr));
  EXPECT_TRUE(NoDriverCall());
}

// --- a handler without the filter's interfaces ---------------------------------

TEST(CvbsHandler, WithoutPropertySetEveryPropertyOperationFails) {
  // Built directly, with no filter behind it. Initialize fails, and the object must still answer
  // later calls with an error instead of using a missing interface.
  CZQCVBSPropertyHandler handler;
  EXPECT_EQ(DEVICE_TYPE_CVBS, handler.GetDeviceType());
  EXPECT_HR(E_POINTER, handler.Initialize());
  std::int32_t a = kUntouched, b = kUntouched, c = kUntouched, d = kUntouched;
  EXPECT_HR(E_FAIL, handler.IsSignalPresent());
  EXPECT_HR(E_FAIL, handler.IsSignalChanged());
  EXPECT_HR(E_FAIL, handler.GetSignalFormat(&a, &b, &c));
  EXPECT_HR(E_FAIL, handler.IsSquarePixelMode());
  EXPECT_HR(E_FAIL, handler.SetSquarePixelMode(1));
  EXPECT_HR(E_FAIL, handler.GetClip(&a, &b, &c, &d));
  EXPECT_HR(E_FAIL, handler.SetClip(0, 0, 720, 576));
  // The odd offset is refused before the missing property set is noticed, so this differs from the
  // valid rectangle above.
  EXPECT_HR(E_INVALIDARG, handler.SetClip(1, 0, 720, 576));
  EXPECT_HR(E_FAIL, handler.GetScaleType(&a));
  EXPECT_HR(E_FAIL, handler.SetScaleType(1));
  EXPECT_HR(E_FAIL, handler.GetDeinterlaceType(&a));
  EXPECT_HR(E_FAIL, handler.SetDeinterlaceType(1));
  // The exception among these calls: it answers no, not a failure.
  EXPECT_HR(S_FALSE, handler.IsSignalProgressive());
  // a went through four failing getters, and d was GetClip's last output.
  EXPECT_EQ(kUntouched, a);
  EXPECT_EQ(kUntouched, d);
}

}  // namespace
}  // namespace zqp::test
