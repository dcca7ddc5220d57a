// HD family: processing controls (scale, deinterlace, flip, RGB components,
// sampling phase and count, clipping) and the colour controls.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "sim/le_bytes.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Fault;
using Bytes = std::vector<std::uint8_t>;

// Builds a fault for one HD property. With `perform` set, the simulated driver carries out the
// request and still returns `hr`, so a test can tell a result that is passed on from a call that
// never took place. An added fault stays in force until `ClearFaults`: the input type test adds
// one and expects six calls in a row to meet it.
Fault OnHd(CallKind kind, DWORD id, HRESULT hr, bool perform = false) {
  return sim::FaultOn(kind, PROPSETID_HD_CAPTURE, id, hr, -1, perform);
}

// Each test gets its own simulated card and a handle opened on it. Tests either plant raw property
// bytes with `Store` and call a getter, or call a setter and inspect the bytes that reached the
// driver through `SentRecord`. Checking the two directions apart matters, because a getter and a
// setter sharing the same wrong offset would still agree with each other.
class HdProcessing : public ::testing::Test {
 protected:
  // The input type is 1 because the sampling calls answer E_UNEXPECTED on the other types tried
  // below. The journal is cleared last, so the requests made while opening and identifying the
  // device do not count in a test that expects no traffic. A failed ASSERT here keeps the test
  // body from running.
  void SetUp() override {
    device_.SetInputType(1);  // the sampled input
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(handle_));
    device_.ClearJournal();
  }

  // The one Set of `id` since the journal was cleared.
  Bytes SentRecord(DWORD id) {
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. With
    // no Set recorded, the empty result makes a comparison with the expected bytes fail instead of
    // indexing an empty list.
    const auto sets = device_.Calls(CallKind::Set, PROPSETID_HD_CAPTURE, id);
    EXPECT_EQ(1u, sets.size()) << "property " << id;
    return sets.empty() ? Bytes{} : sets[0].data;
  }

  // Replaces the driver's bytes without going through the library, so a getter can be tested on
  // records that no setter would produce, such as a stale identifier or a filled first field.
  void Store(DWORD id, Bytes value) {
    device_.Prop(PROPSETID_HD_CAPTURE, id).value = std::move(value);
  }

  // The order matters: members are destroyed in reverse, so `handle_` goes before the device it
  // was opened on.
  sim::HdDevice device_;
  Handle handle_;
};

// --- records sent ------------------------------------------------------------------

TEST_F(HdProcessing, EveryRecordSentHasItsExactBytes) {
  // Read once before the loop because clip records carry it at offset 0. The signal does not
  // change during this test, so the value still matches the handler's.
  const std::int32_t id = device_.SignalId();  // the identifier the handler saw at open
  struct Case {
    const char* what;
    std::function<long(void*)> call;
    DWORD property;
    Bytes expected;
  };
  // An expected record is given as its size and {offset, value} pairs, with zeros elsewhere. For
  // flip, any nonzero argument counts as on: 5 gives bit 0 and -1 gives bit 1, so (5, 0) sends 1,
  // (0, -1) sends 2 and (1, 1) sends 3. For the phase, the automatic switch sends the single byte
  // 255 and the requested 5 is dropped.
  const Case cases[] = {
      // The first field of the type records is the driver's: sent as zero.
      {"scale 2", [](void* h) { return ZQPHD_SetScaleType(h, 2); }, KSPROPERTY_HD_SCALE_TYPE,
       Record(8, {{4, 2}})},
      {"deinterlace 4", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 4); },
       KSPROPERTY_HD_DEINTERLACE_TYPE, Record(8, {{4, 4}})},
      {"flip 5, 0", [](void* h) { return ZQPHD_SetFlipMode(h, 5, 0); }, KSPROPERTY_HD_FLIP_MODE,
       Record(8, {{4, 1}})},
      {"flip 0, -1", [](void* h) { return ZQPHD_SetFlipMode(h, 0, -1); }, KSPROPERTY_HD_FLIP_MODE,
       Record(8, {{4, 2}})},
      {"flip 1, 1", [](void* h) { return ZQPHD_SetFlipMode(h, 1, 1); }, KSPROPERTY_HD_FLIP_MODE,
       Record(8, {{4, 3}})},
      {"flip 0, 0", [](void* h) { return ZQPHD_SetFlipMode(h, 0, 0); }, KSPROPERTY_HD_FLIP_MODE,
       Record(8, {})},
      // Grouped by component in the call, all first values first in the record.
      {"rgb", [](void* h) { return ZQPHD_SetRGBComponentProcParam(h, 11, 12, 21, 22, 31, 32); },
       KSPROPERTY_HD_RGB_COMPONENT_PROC,
       Record(28, {{0, 255}, {4, 11}, {8, 21}, {12, 31}, {16, 12}, {20, 22}, {24, 32}})},
      // A fresh record: width, height, left, top; the sampling count left zero.
      {"clip", [](void* h) { return ZQPHD_SetClip(h, 16, 8, 1280, 720); },
       KSPROPERTY_HD_CLIP_SETTINGS,
       Record(28, {{0, id}, {4, 64}, {8, 0}, {12, 1280}, {16, 720}, {20, 16}, {24, 8}})},
      {"phase auto", [](void* h) { return ZQPHD_SetSamplingPhase(h, 1, 5); },
       KSPROPERTY_HD_SAMPLING_PHASE, Bytes{255}},
      {"phase 31", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 31); },
       KSPROPERTY_HD_SAMPLING_PHASE, Bytes{31}},
      {"phase 0", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 0); },
       KSPROPERTY_HD_SAMPLING_PHASE, Bytes{0}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since several cases write the same property and `SentRecord` accepts
    // exactly one Set.
    device_.ClearJournal();
    EXPECT_HR(S_OK, c.call(handle_)) << c.what;
    EXPECT_EQ(c.expected, SentRecord(c.property)) << c.what;
  }
}

TEST_F(HdProcessing, ValuesAreReadFromTheirOffsets) {
  // The first field of each type record holds something the library ignores.
  Store(KSPROPERTY_HD_SCALE_TYPE, Record(8, {{0, 0x7FFFFFFF}, {4, 2}}));
  // The two types get different values, 2 and 3, so reading one property in place of the other
  // would show.
  Store(KSPROPERTY_HD_DEINTERLACE_TYPE, Record(8, {{0, 0x7FFFFFFF}, {4, 3}}));
  int scale = -1, deinterlace = -1;
  EXPECT_HR(S_OK, ZQPHD_GetScaleType(handle_, &scale));
  EXPECT_HR(S_OK, ZQPHD_GetDeinterlaceType(handle_, &deinterlace));
  EXPECT_EQ(2, scale);
  EXPECT_EQ(3, deinterlace);

  // The record holds 11, 21, 31 and then 12, 22, 32, while the outputs pair them by component: 11,
  // 12, 21, 22, 31, 32. The 99 in front must not reach any output.
  Store(KSPROPERTY_HD_RGB_COMPONENT_PROC,
        Record(28, {{0, 99}, {4, 11}, {8, 21}, {12, 31}, {16, 12}, {20, 22}, {24, 32}}));
  int v[6] = {};
  EXPECT_HR(S_OK,
            ZQPHD_GetRGBComponentProcParam(handle_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
  EXPECT_EQ((std::vector<int>{11, 12, 21, 22, 31, 32}), std::vector<int>(v, v + 6));

  // Clip and sampling count share this record: the count is at offset 8, width and height at 12
  // and 16, left and top at 20 and 24. The identifier and marker are left zero here, and reading
  // succeeds without them.
  Store(KSPROPERTY_HD_CLIP_SETTINGS,
        Record(28, {{8, 2200}, {12, 1280}, {16, 720}, {20, 16}, {24, 8}}));
  int left = 0, top = 0, width = 0, height = 0, count = 0;
  EXPECT_HR(S_OK, ZQPHD_GetClip(handle_, &left, &top, &width, &height));
  EXPECT_EQ((std::vector<int>{16, 8, 1280, 720}), (std::vector<int>{left, top, width, height}));
  EXPECT_HR(S_OK, ZQPHD_GetSamplingCount(handle_, &count));
  EXPECT_EQ(2200, count);

  // The default settings have no padding: their 4-byte fields sit at odd offsets.
  Bytes defaults(29, 0xEE);
  defaults[4] = 7;
  sim::PutI32(defaults, 13, 1333);
  sim::PutI32(defaults, 17, 744);
  sim::PutI32(defaults, 21, 55);
  sim::PutI32(defaults, 25, 66);
  Store(KSPROPERTY_HD_DEFAULT_SETTINGS, defaults);
  EXPECT_HR(S_OK, ZQPHD_GetDefClip(handle_, &left, &top, &width, &height));
  EXPECT_EQ((std::vector<int>{55, 66, 1333, 744}), (std::vector<int>{left, top, width, height}));

  Store(KSPROPERTY_HD_SAMPLING_PHASE, Bytes{255});  // the card's own choice reads back as such
  unsigned char phase = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSamplingPhase(handle_, &phase));
  EXPECT_EQ(255, phase);
}

TEST_F(HdProcessing, FlipSwitchesAreBitsZeroAndOne) {
  struct Case {
    std::int32_t flags;
    int first, second;
  };
  // Only the two lowest bits count. -2 ends in binary 10, so it gives 0 and 1; 0x7FFFFFFD ends in
  // 01, so it gives 1 and 0. Higher bits must not leak into the outputs, which are exactly 0 or 1.
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {-2, 0, 1}, {0x7FFFFFFD, 1, 0}};
  for (const Case& c : cases) {
    // The first field is 3, so code reading the flags from offset 0 would report both switches on
    // in every case.
    Store(KSPROPERTY_HD_FLIP_MODE, Record(8, {{0, 3}, {4, c.flags}}));
    int first = -1, second = -1;
    EXPECT_HR(S_OK, ZQPHD_GetFlipMode(handle_, &first, &second));
    EXPECT_EQ(c.first, first) << c.flags;
    EXPECT_EQ(c.second, second) << c.flags;
  }
}

TEST_F(HdProcessing, TheCardStoresWhatIsWritten) {
  EXPECT_HR(S_OK, ZQPHD_SetClip(handle_, 16, 8, 1280, 720));
  int left = 0, top = 0, width = 0, height = 0;
  EXPECT_HR(S_OK, ZQPHD_GetClip(handle_, &left, &top, &width, &height));
  EXPECT_EQ((std::vector<int>{16, 8, 1280, 720}), (std::vector<int>{left, top, width, height}));

  EXPECT_HR(S_OK, ZQPHD_SetFlipMode(handle_, 0, 1));
  int first = -1, second = -1;
  EXPECT_HR(S_OK, ZQPHD_GetFlipMode(handle_, &first, &second));
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, second);
  EXPECT_HR(S_OK, ZQPHD_SetRGBComponentProcParam(handle_, 1, 2, 3, 4, 5, 6));
  // The device decodes the record by itself, which catches a layout error that a matching Set and
  // Get would hide. Pairs (1, 2), (3, 4), (5, 6) arrive as the first values 1, 3, 5 and then the
  // second values 2, 4, 6.
  EXPECT_EQ((std::array<std::int32_t, 6>{1, 3, 5, 2, 4, 6}), device_.RgbComponents());
}

TEST_F(HdProcessing, WritesReturnTheDriversResult) {
  struct Case {
    const char* what;
    std::function<long(void*)> call;
    DWORD property;
  };
  const Case cases[] = {
      {"scale", [](void* h) { return ZQPHD_SetScaleType(h, 1); }, KSPROPERTY_HD_SCALE_TYPE},
      {"deinterlace", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 1); },
       KSPROPERTY_HD_DEINTERLACE_TYPE},
      {"flip", [](void* h) { return ZQPHD_SetFlipMode(h, 1, 0); }, KSPROPERTY_HD_FLIP_MODE},
      {"rgb", [](void* h) { return ZQPHD_SetRGBComponentProcParam(h, 1, 2, 3, 4, 5, 6); },
       KSPROPERTY_HD_RGB_COMPONENT_PROC},
      {"phase", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 3); },
       KSPROPERTY_HD_SAMPLING_PHASE},
      {"count", [](void* h) { return ZQPHD_SetSamplingCount(h, 2200); },
       KSPROPERTY_HD_CLIP_SETTINGS},
      {"clip", [](void* h) { return ZQPHD_SetClip(h, 0, 0, 1920, 1080); },
       KSPROPERTY_HD_CLIP_SETTINGS},
  };
  for (const Case& c : cases) {
    // S_FALSE shows that a success code is not flattened to S_OK, and E_ACCESSDENIED that a
    // failure is not replaced by another code.
    for (HRESULT hr : {S_FALSE, static_cast<HRESULT>(E_ACCESSDENIED)}) {
      device_.ClearFaults();
      device_.AddFault(OnHd(CallKind::Set, c.property, hr, /*perform=*/true));
      EXPECT_HR(hr, c.call(handle_)) << c.what;  // success codes included
    }
  }
  device_.ClearFaults();
  device_.ClearJournal();
  // The codes belong to the driver: one the card does not know it refuses itself.
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetScaleType(handle_, 9));
  // The record was sent although the call failed, so the refusal came from the driver and not from
  // a check in the library.
  EXPECT_EQ(Record(8, {{4, 9}}), SentRecord(KSPROPERTY_HD_SCALE_TYPE));
}

// --- sampling --------------------------------------------------------------------------

// Outputs of the sampling calls, with values the library never writes.
struct SamplingOutputs {
  unsigned char b[3] = {0xA5, 0xA5, 0xA5};
  int i[3] = {-77, -77, -77};
  bool Untouched() const {
    for (int k = 0; k < 3; ++k) {
      if (b[k] != 0xA5 || i[k] != -77) return false;
    }
    return true;
  }
};

// Gives the sampling calls one signature, so that both loops below can put them through the same
// preconditions. The setters ignore the outputs, which then stay untouched by nature.
struct SamplingOp {
  const char* name;
  std::function<long(void*, SamplingOutputs&)> call;
};

// The list is built on the first call and shared afterwards; the lambdas hold no state, so the
// order of use does not matter. `SetSamplingPhase` is given 40 on purpose: that alone would be
// E_INVALIDARG, so getting the input type's error proves that the type is tested before the
// argument.
const std::vector<SamplingOp>& SamplingOps() {
  static const std::vector<SamplingOp> ops = {
      {"GetSamplingPhaseRange",
       [](void* h, SamplingOutputs& o) {
         return ZQPHD_GetSamplingPhaseRange(h, &o.b[0], &o.b[1], &o.b[2]);
       }},
      {"GetSamplingPhase",
       [](void* h, SamplingOutputs& o) { return ZQPHD_GetSamplingPhase(h, &o.b[0]); }},
      {"SetSamplingPhase",
       [](void* h, SamplingOutputs&) { return ZQPHD_SetSamplingPhase(h, 0, 40); }},
      {"GetSamplingCountRange",
       [](void* h, SamplingOutputs& o) {
         return ZQPHD_GetSamplingCountRange(h, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"GetSamplingCount",
       [](void* h, SamplingOutputs& o) { return ZQPHD_GetSamplingCount(h, &o.i[0]); }},
      {"SetSamplingCount",
       [](void* h, SamplingOutputs&) { return ZQPHD_SetSamplingCount(h, 1000); }},
  };
  return ops;
}

TEST_F(HdProcessing, SamplingExistsOnlyOnInputTypeOne) {
  for (std::int32_t type : {0, 2, -1}) {
    device_.SetInputType(type);
    for (const SamplingOp& op : SamplingOps()) {
      device_.ClearJournal();
      SamplingOutputs out;
      EXPECT_HR(E_UNEXPECTED, op.call(handle_, out)) << op.name << " on input " << type;
      EXPECT_TRUE(out.Untouched()) << op.name;
      // Nothing but the input type was asked for (the phase test comes later too).
      for (const sim::Call& c : device_.Journal())
        EXPECT_EQ(static_cast<ULONG>(KSPROPERTY_HD_INPUT_TYPE), c.id) << op.name;
      // Both entries belong to the input type, so the library asks for it afresh on each call
      // instead of remembering what it saw at open. That is why changing the type on an open
      // handle takes effect at once.
      EXPECT_EQ(2u, device_.Journal().size()) << op.name;
    }
  }
  // An input type that cannot be read: its failure, unchanged.
  device_.SetInputType(1);
  device_.AddFault(OnHd(CallKind::Get, KSPROPERTY_HD_INPUT_TYPE, E_ACCESSDENIED));
  for (const SamplingOp& op : SamplingOps()) {
    SamplingOutputs out;
    EXPECT_HR(E_ACCESSDENIED, op.call(handle_, out)) << op.name;
    EXPECT_TRUE(out.Untouched()) << op.name;
  }
}

TEST_F(HdProcessing, SamplingPhaseAboveThirtyOneIsRefusedUnsent) {
  // The phase is checked even though the automatic mode would not use it. 255 is refused as well:
  // the automatic choice can be requested only through the switch, not by passing the byte that
  // stands for it in the record.
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetSamplingPhase(handle_, 1, 40));  // also when automatic
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetSamplingPhase(handle_, 0, 32));
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetSamplingPhase(handle_, 0, 255));
  EXPECT_TRUE(device_.Calls(CallKind::Set).empty());
  EXPECT_HR(S_OK, ZQPHD_SetSamplingPhase(handle_, 0, 12));
  EXPECT_EQ(12, device_.SamplingPhase());
}

TEST_F(HdProcessing, SamplingPhaseRangeIsFixedWithTheCardsDefault) {
  // The default phase is 7, different from both ends of the range, so swapped outputs would show.
  device_.SetDefaultSettings(7, 0, 0, 1920, 1080);
  unsigned char lo = 0xA5, hi = 0xA5, def = 0xA5;
  EXPECT_HR(S_OK, ZQPHD_GetSamplingPhaseRange(handle_, &lo, &hi, &def));
  EXPECT_EQ(0, lo);
  EXPECT_EQ(31, hi);
  EXPECT_EQ(7, def);

  // Written also when the defaults cannot be read; the default is then 0, not
  // what the failing driver left in the buffer.
  device_.AddFault(OnHd(CallKind::Get, KSPROPERTY_HD_DEFAULT_SETTINGS, E_ACCESSDENIED,
                        /*perform=*/true));
  // Filled again, because the first call left 0, 31 and 7 behind and an untouched output could
  // pass for a fresh one.
  lo = hi = def = 0xA5;
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSamplingPhaseRange(handle_, &lo, &hi, &def));
  EXPECT_EQ(0, lo);
  EXPECT_EQ(31, hi);
  EXPECT_EQ(0, def);
  device_.ClearFaults();
  // An unsupported property gives E_NOTIMPL instead of a driver error, and the upper end is still
  // written.
  device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_DEFAULT_SETTINGS).support = 0;
  lo = hi = def = 0xA5;
  EXPECT_HR(E_NOTIMPL, ZQPHD_GetSamplingPhaseRange(handle_, &lo, &hi, &def));
  EXPECT_EQ(31, hi);
}

TEST_F(HdProcessing, SamplingCountRangeWorkedValues) {
  struct Case {
    std::int32_t height, rate, defaultCount;
    int maximum, def;
  };
  // The maximum falls as height and rate grow and is capped at 4000. The default is first lowered
  // to the maximum and then raised to 320, in that order: at 2160 and 250 the 2200 drops to 314
  // and ends at 320, above the maximum. In the last case the product of height and rate would be
  // 2,500,000,000, more than a 32-bit signed integer holds; dividing twice avoids it and gives 0.
  const Case cases[] = {
      {1080, 60, 2200, 2623, 2200},
      {1080, 60, 5000, 2623, 2623},  // default lowered to the maximum
      {480, 60, 858, 4000, 858},     // q = 5902, capped at 4000
      {2160, 250, 2200, 314, 320},   // default 320 even above the maximum
      {720, 50, 300, 4000, 320},     // a default not above 320 becomes 320
      {1080, 60, 320, 2623, 320},
      {50000, 50000, 2200, 0, 320},  // one division after the other: no product overflows
  };
  for (const Case& c : cases) {
    sim::HdSignal s;
    s.height = c.height;
    s.frameRate = c.rate;
    device_.SetSignal(s);
    device_.SetSamplingInfo(1, c.defaultCount);
    int lo = -1, hi = -1, def = -1;
    EXPECT_HR(S_OK, ZQPHD_GetSamplingCountRange(handle_, &lo, &hi, &def)) << c.height;
    EXPECT_EQ(320, lo) << c.height;
    EXPECT_EQ(c.maximum, hi) << c.height << "@" << c.rate;
    EXPECT_EQ(c.def, def) << c.height << "@" << c.rate << " default " << c.defaultCount;
  }
}

TEST_F(HdProcessing, SamplingCountRangeWithoutARangeToGive) {
  // No signal: zeros and S_OK, without asking for the sampling info.
  device_.SetSignal(sim::HdNoSignal());
  device_.ClearJournal();
  int lo = -1, hi = -1, def = -1;
  EXPECT_HR(S_OK, ZQPHD_GetSamplingCountRange(handle_, &lo, &hi, &def));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), (std::vector<int>{lo, hi, def}));
  EXPECT_TRUE(
      device_.Calls(CallKind::Get, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SAMPLING_INFO).empty());

  // A signal the card has no range for, or one without a height or a frame
  // rate to divide by: E_UNEXPECTED, nothing written.
  struct Case {
    const char* what;
    std::int32_t validity, height, rate;
  };
  // Each case spoils one value and keeps the others usable, so the error has a single cause. The
  // two last ones would otherwise divide by zero.
  const Case cases[] = {{"validity 0", 0, 1080, 60},
                        {"validity -1", -1, 1080, 60},
                        {"height 0", 1, 0, 60},
                        {"frame rate 0", 1, 1080, 0}};
  for (const Case& c : cases) {
    sim::HdSignal s;
    s.height = c.height;
    s.frameRate = c.rate;
    device_.SetSignal(s);
    device_.SetSamplingInfo(c.validity, 2200);
    // -77 rather than zero, since zeros are the valid answer without a signal and must stay
    // distinct from outputs left alone.
    lo = hi = def = -77;
    EXPECT_HR(E_UNEXPECTED, ZQPHD_GetSamplingCountRange(handle_, &lo, &hi, &def)) << c.what;
    EXPECT_EQ((std::vector<int>{-77, -77, -77}), (std::vector<int>{lo, hi, def})) << c.what;
  }

  // A good signal again, and the sampling info keeps validity 1 from the last case, so only the
  // fault can make the call fail. The outputs still hold -77 from the loop.
  device_.SetSignal(sim::Hd1080p60());
  device_.AddFault(OnHd(CallKind::Get, KSPROPERTY_HD_SAMPLING_INFO, E_ACCESSDENIED));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSamplingCountRange(handle_, &lo, &hi, &def));
  EXPECT_EQ(-77, hi);
}

TEST_F(HdProcessing, SamplingCountPullsTheClipInside) {
  struct Case {
    std::int32_t count, left, width;
    std::int32_t expectedLeft, expectedWidth;
  };
  // The left edge is settled first: if it is at or beyond the count, it becomes count - width, but
  // not below 0. Then the width is cut to count - left if the right edge passes the count. For
  // 1000, 1200, 800 the left becomes 200 and 200 + 800 just fits. For 500, 600, 800 the difference
  // is -300, so left is 0 and the width becomes 500. With INT_MIN, computing count - width in 32
  // bits would overflow.
  const Case cases[] = {
      {1000, 1200, 800, 200, 800},        // left beyond the count
      {1000, 300, 800, 300, 700},         // right edge beyond the count
      {500, 600, 800, 0, 500},            // count - width negative: left 0
      {1000, 1000, 800, 200, 800},        // left equal to the count counts as beyond
      {1000, 200, 800, 200, 800},         // right edge exactly on the count
      {100000, 0, 1920, 0, 1920},         // no range check
      {INT_MIN, 0, INT_MAX, 0, INT_MIN},  // values at the limits do not overflow
  };
  for (const Case& c : cases) {
    // The driver's record: a stale identifier, no marker, height and top to keep.
    Store(KSPROPERTY_HD_CLIP_SETTINGS,
          Record(28,
                 {{0, 999}, {4, 0}, {8, 2200}, {12, c.width}, {16, 1080}, {20, c.left}, {24, 7}}));
    device_.ClearJournal();
    EXPECT_HR(S_OK, ZQPHD_SetSamplingCount(handle_, c.count)) << c.count;
    // The setter reads the record, changes it and writes it back. Height 1080 and top 7 survive,
    // while the identifier 999 and the zero marker are replaced by the handler's identifier and
    // 64.
    EXPECT_EQ(Record(28, {{0, device_.SignalId()},
                          {4, 64},
                          {8, c.count},
                          {12, c.expectedWidth},
                          {16, 1080},
                          {20, c.expectedLeft},
                          {24, 7}}),
              SentRecord(KSPROPERTY_HD_CLIP_SETTINGS))
        << c.count << " " << c.left << " " << c.width;
  }

  // A record that cannot be read is not written.
  device_.AddFault(OnHd(CallKind::Get, KSPROPERTY_HD_CLIP_SETTINGS, E_ACCESSDENIED));
  // Clears the Set of the last case, so the empty list below speaks for the failed call alone.
  device_.ClearJournal();
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_SetSamplingCount(handle_, 1000));
  EXPECT_TRUE(device_.Calls(CallKind::Set).empty());
}

TEST_F(HdProcessing, ClipWritesCarryTheLastSignalIdentifierSeen) {
  // The handler stamps clip records with the identifier it remembers and does not ask the driver
  // at the time of writing.
  const std::int32_t seen = device_.SignalId();
  device_.SetSignal(sim::Hd720p50());  // the driver moves on; the handler has not looked yet
  ASSERT_NE(seen, device_.SignalId());
  EXPECT_HR(S_OK, ZQPHD_SetClip(handle_, 0, 0, 1280, 720));
  EXPECT_EQ(seen, sim::GetI32(SentRecord(KSPROPERTY_HD_CLIP_SETTINGS), 0));

  // This call makes the handler take over the new identifier, and the next clip record carries it.
  // Both ways of writing the record, `ZQPHD_SetClip` and `ZQPHD_SetSamplingCount`, are covered by
  // the two halves.
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  device_.ClearJournal();
  EXPECT_HR(S_OK, ZQPHD_SetSamplingCount(handle_, 1980));
  EXPECT_EQ(device_.SignalId(), sim::GetI32(SentRecord(KSPROPERTY_HD_CLIP_SETTINGS), 0));
}

// --- colour controls -----------------------------------------------------------------

TEST_F(HdProcessing, VideoProcIndexesMapOntoTheFiltersProperties) {
  // Sharpness (4) exists too, so a wrong mapping of index 4 would not go unseen.
  device_.ProcAmp(VideoProcAmp_Sharpness) =
      sim::ProcAmpControl{0, 9, 1, 4, VideoProcAmp_Flags_Manual, 4, VideoProcAmp_Flags_Manual};
  // The library's index is not the filter's property number throughout: 0 to 3 agree, but 4 means
  // ColorEnable, whose number is 6, while the filter's 4 is Sharpness.
  const LONG properties[] = {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Hue,
                             VideoProcAmp_Saturation, VideoProcAmp_ColorEnable};
  for (int index = 0; index < 5; ++index) {
    const LONG property = properties[index];
    sim::ProcAmpControl& control = device_.ProcAmp(property);
    // Limits and default differ for each index, so an answer taken from a neighbouring control
    // cannot pass. The value written, index + 1, also differs from the default, so the getter
    // cannot succeed by returning the default.
    control.minimum = -10 - index;
    control.maximum = 100 + index;
    control.defaultValue = index;
    control.step = 3;
    device_.ClearJournal();

    EXPECT_HR(S_OK, ZQPHD_SetVideoProcParam(handle_, index, index + 1));
    const auto sets = device_.Calls(CallKind::ProcAmpSet);
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(static_cast<ULONG>(property), sets[0].id) << index;
    EXPECT_EQ(index + 1, sets[0].value);
    EXPECT_EQ(static_cast<ULONG>(VideoProcAmp_Flags_Manual), sets[0].flags);

    int value = -1, lo = 0, hi = 0, def = -1;
    EXPECT_HR(S_OK, ZQPHD_GetVideoProcParam(handle_, index, &value));
    EXPECT_EQ(index + 1, value);
    EXPECT_HR(S_OK, ZQPHD_GetVideoProcParamRange(handle_, index, &lo, &hi, &def));
    EXPECT_EQ((std::vector<int>{-10 - index, 100 + index, index}), (std::vector<int>{lo, hi, def}));
  }
}

TEST_F(HdProcessing, VideoProcRangeNeedsManualControl) {
  // With only the automatic capability, the call returns E_NOTIMPL after filling in the range, so
  // a caller cannot take a failure to mean untouched outputs here.
  device_.ProcAmp(VideoProcAmp_Hue).caps = VideoProcAmp_Flags_Auto;
  int lo = 0, hi = 0, def = 0;
  EXPECT_HR(E_NOTIMPL, ZQPHD_GetVideoProcParamRange(handle_, 2, &lo, &hi, &def));
  EXPECT_EQ(-90, lo);  // the range was delivered all the same
  EXPECT_EQ(90, hi);

  // The filter's failures pass through.
  device_.RemoveProcAmp(VideoProcAmp_Hue);
  EXPECT_HR(E_PROP_ID_UNSUPPORTED, ZQPHD_GetVideoProcParamRange(handle_, 2, &lo, &hi, &def));
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetVideoProcParam(handle_, 0, 1000));  // outside the range
}

TEST_F(HdProcessing, UnknownVideoProcIndexIsRefusedUnsent) {
  // 5 is the first index past the table. 5 and 6 are valid property numbers of the filter (Gamma
  // and ColorEnable), so passing an unknown index straight through could reach a real control. The
  // empty journal shows that nothing was asked.
  for (int index : {5, -1, 6, INT_MAX}) {
    int value = 0;
    EXPECT_HR(E_INVALIDARG, ZQPHD_GetVideoProcParamRange(handle_, index, &value, &value, &value));
    EXPECT_HR(E_INVALIDARG, ZQPHD_GetVideoProcParam(handle_, index, &value));
    EXPECT_HR(E_INVALIDARG, ZQPHD_SetVideoProcParam(handle_, index, 0));
  }
  EXPECT_TRUE(device_.Journal().empty());
}

// A card without the colour interface still opens as an HD device; only these three calls fail,
// and with E_POINTER.
TEST(HdProcessingNoProcAmp, ColourControlsAnswerEPointer) {
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::VideoProcAmp, sim::kAbsent);
  Handle h = Open(device);
  ASSERT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(h));
  int value = 0;
  EXPECT_HR(E_POINTER, ZQPHD_GetVideoProcParamRange(h, 0, &value, &value, &value));
  EXPECT_HR(E_POINTER, ZQPHD_GetVideoProcParam(h, 4, &value));
  EXPECT_HR(E_POINTER, ZQPHD_SetVideoProcParam(h, 1, 0));
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetVideoProcParam(h, 5, 0));  // the index is checked first
  // The rest of the handle works.
  EXPECT_HR(S_OK, ZQPHD_SetScaleType(h, 1));
}

// --- families and interfaces -----------------------------------------------------------

TEST(HdProcessingUsb, TheThreeSettersAreNoOpsOnAUsbHandle) {
  sim::HdDevice device;
  // The USB handler is put on the simulated HD card, so a setter that wrongly went through would
  // leave an entry in the journal and change the card's scale type.
  Handle usb = MakeHandler(DEVICE_TYPE_HID, device);
  ASSERT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(usb));
  device.ClearJournal();
  EXPECT_HR(S_OK, ZQPHD_SetScaleType(usb, 2));
  EXPECT_HR(S_OK, ZQPHD_SetDeinterlaceType(usb, 3));
  EXPECT_HR(S_OK, ZQPHD_SetFlipMode(usb, 1, 1));
  EXPECT_TRUE(device.Journal().empty());
  EXPECT_EQ(0, device.ScaleType());
  // Their Get counterparts and the other setters have no such exception.
  int a = 7, b = 7;
  EXPECT_HR(E_INVALIDARG, ZQPHD_GetScaleType(usb, &a));
  EXPECT_HR(E_INVALIDARG, ZQPHD_GetDeinterlaceType(usb, &a));
  EXPECT_HR(E_INVALIDARG, ZQPHD_GetFlipMode(usb, &a, &b));
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetClip(usb, 0, 0, 1, 1));
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetRGBComponentProcParam(usb, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(7, a);
  EXPECT_TRUE(device.Journal().empty());
}

// The arguments are ones the setters would otherwise accept or pass on, and the missing property
// set is met before the input type can be read. So the sampling calls also answer E_FAIL here, not
// E_UNEXPECTED.
TEST(HdProcessingNoPropertySet, EveryControlIsEFail) {
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::PropertySet, sim::kAbsent);
  Handle h = MakeHandler(DEVICE_TYPE_HD, device);
  int i = 0;
  unsigned char b = 0;
  // The lambdas capture by reference and share `i` and `b` as outputs, even for several parameters
  // of one call. Only the result codes are checked, so the overlap does no harm.
  const std::function<long()> calls[] = {
      [&] { return ZQPHD_GetScaleType(h, &i); },
      [&] { return ZQPHD_SetScaleType(h, 0); },
      [&] { return ZQPHD_GetDeinterlaceType(h, &i); },
      [&] { return ZQPHD_SetDeinterlaceType(h, 0); },
      [&] { return ZQPHD_GetFlipMode(h, &i, &i); },
      [&] { return ZQPHD_SetFlipMode(h, 0, 0); },
      [&] { return ZQPHD_GetRGBComponentProcParam(h, &i, &i, &i, &i, &i, &i); },
      [&] { return ZQPHD_SetRGBComponentProcParam(h, 0, 0, 0, 0, 0, 0); },
      [&] { return ZQPHD_GetSamplingPhaseRange(h, &b, &b, &b); },
      [&] { return ZQPHD_GetSamplingPhase(h, &b); },
      [&] { return ZQPHD_SetSamplingPhase(h, 0, 0); },
      [&] { return ZQPHD_GetSamplingCountRange(h, &i, &i, &i); },
      [&] { return ZQPHD_GetSamplingCount(h, &i); },
      [&] { return ZQPHD_SetSamplingCount(h, 0); },
      [&] { return ZQPHD_GetDefClip(h, &i, &i, &i, &i); },
      [&] { return ZQPHD_GetClip(h, &i, &i, &i, &i); },
      [&] { return ZQPHD_SetClip(h, 0, 0, 0, 0); },
  };
  int n = 0;
  for (const auto& call : calls)
    EXPECT_HR(E_FAIL, call()) << "call " << n++;
}

}  // namespace
}  // namespace zqp::test
