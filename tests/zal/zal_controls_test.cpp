// Zal family capture controls: scale and deinterlace translations with the
// read-modify-write of the processing settings, the constant controls, the
// sampling phase and count with their checks and bounds, clipping, and the
// HDMI operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/le_bytes.h"
#include "zal_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;

// The processing settings with the bytes of one field replaced.
std::vector<std::uint8_t> WithField(std::vector<std::uint8_t> bytes, std::size_t offset,
                                    std::int32_t value) {
  // The bytes were taken by value, so the caller's snapshot stays as it was and can be compared
  // again.
  sim::PutI32(bytes, offset, value);
  return bytes;
}

// --- scale and deinterlace ---------------------------------------------------------

// Scale and deinterlace: a field of the processing settings each, which a Set
// changes by reading the record and writing it back.
struct Setting {
  const char* name;
  long (*set)(void*, int);
  long (*get)(void*, int*);
  // Puts a code straight into the simulated device without going through the library, so codes the
  // library would never send can be set as well.
  void (sim::ZalDevice::*setCode)(std::int32_t);
  std::size_t offset;  // of the field in the record
  // Library type and device code.
  std::vector<std::pair<int, std::int32_t>> types;
  // Types without a device code and the Set's answer: S_OK for a type beyond
  // the library's (the record written back as read), E_FAIL for one the
  // device has no mode for (refused after the read).
  std::vector<std::pair<int, HRESULT>> untranslated;
  // Device codes that no library type has.
  std::vector<std::int32_t> unknownCodes;
};

// The two fields are neighbours: deinterlace takes bytes 41 to 44 and scale 45 to 48, so a write
// that is misplaced or too wide damages the other. Scale types 1 and 2 are swapped on the device,
// and deinterlace has a gap at type 2, which moves types 3 and 4 to codes 2 and 3. The unknown
// code 0x10000 has zero low bits, so cutting it to 16 bits would wrongly turn it into type 0.
const Setting kSettings[] = {
    {"scale",
     ZQPHD_SetScaleType,
     ZQPHD_GetScaleType,
     &sim::ZalDevice::SetScaleCode,
     45,
     {{0, 0}, {1, 2}, {2, 1}},
     {{7, S_OK}, {-1, S_OK}},
     {3, -1}},
    {"deinterlace",
     ZQPHD_SetDeinterlaceType,
     ZQPHD_GetDeinterlaceType,
     &sim::ZalDevice::SetDeinterlaceCode,
     41,
     {{0, 0}, {1, 1}, {3, 2}, {4, 3}},
     {{2, E_FAIL}, {5, S_OK}, {-1, S_OK}},
     {4, 0x10000}},
};

TEST_F(ZalTest, SettingTypesTranslateAndOnlyTheirFieldChanges) {
  for (const Setting& s : kSettings) {
    for (const auto& [type, code] : s.types) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(type));
      (device_.*s.setCode)(77 + type);  // anything else before
      // Taken after a code such as 77 + 2 = 79 was stored, so even type 0, whose code is 0, has to
      // change the field. The comparison below covers the whole record, which also proves that the
      // other bytes were left alone.
      const auto before = device_.ProcessingSettings();
      ASSERT_HR(S_OK, s.set(handle_, type));
      EXPECT_EQ(WithField(before, s.offset, code), device_.ProcessingSettings());
      int read = -1;
      ASSERT_HR(S_OK, s.get(handle_, &read));
      EXPECT_EQ(type, read);
    }
  }
}

TEST_F(ZalTest, SettingTypesWithoutADeviceCodeChangeNothing) {
  for (const Setting& s : kSettings) {
    for (const auto& [type, result] : s.untranslated) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(type));
      const auto before = device_.ProcessingSettings();
      // Cleared after the snapshot, so the journal holds the calls of the Set alone.
      device_.ClearJournal();
      EXPECT_HR(result, s.set(handle_, type));
      EXPECT_EQ(before, device_.ProcessingSettings());
      const auto writes = ZalCalls(device_, sim::kZalSetProcessingSettings);
      if (result == S_OK) {
        // An unknown type still leads to one write, with exactly the bytes that were read. Callers
        // therefore get S_OK although the setting did not change.
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(before, writes[0].data);
      } else {
        // The refusal comes between the read and the write, so the read is the one call in the
        // journal.
        EXPECT_EQ(std::vector<ULONG>{sim::kZalGetProcessingSettings}, ZalPositions(device_));
      }
    }
  }
}

TEST_F(ZalTest, DeviceCodesWithoutALibraryTypeAreReportedAsUnexpected) {
  for (const Setting& s : kSettings) {
    for (std::int32_t code : s.unknownCodes) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(code));
      (device_.*s.setCode)(code);
      // The value 99 belongs to no type. Finding it afterwards shows that a failing Get leaves the
      // caller's variable alone.
      int type = 99;
      EXPECT_HR(E_UNEXPECTED, s.get(handle_, &type));
      EXPECT_EQ(99, type);
    }
  }
}

TEST_F(ZalTest, ProcessingSettingsFailuresArePassedOn) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    int type = 99;
    device_.ClearJournal();
    // The fault is good for two calls: one is used up by the Get and the other by the read with
    // which the Set begins.
    device_.AddFault(ZalFault(sim::kZalGetProcessingSettings, E_ACCESSDENIED, 2));
    EXPECT_HR(E_ACCESSDENIED, s.get(handle_, &type));
    EXPECT_HR(E_ACCESSDENIED, s.set(handle_, 1));
    EXPECT_EQ(99, type);
    EXPECT_TRUE(ZalCalls(device_, sim::kZalSetProcessingSettings).empty());
    device_.AddFault(ZalFault(sim::kZalSetProcessingSettings, E_HANDLE, 1));
    EXPECT_HR(E_HANDLE, s.set(handle_, 1));
    // The device does the write here but answers S_FALSE. These setters turn that into S_OK,
    // unlike ZQPHD_SetSamplingCount, which hands S_FALSE on.
    device_.AddFault(ZalFault(sim::kZalSetProcessingSettings, S_FALSE, 1, /*perform=*/true));
    EXPECT_HR(S_OK, s.set(handle_, 1));
  }
}

// --- flip and RGB components -----------------------------------------------------

TEST_F(ZalTest, FlipAndRgbComponentsAreConstants) {
  int first = 7, second = 7;
  EXPECT_HR(S_OK, ZQPHD_GetFlipMode(handle_, &first, &second));
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, second);
  struct Flip {
    int first, second;
    HRESULT result;
  };
  // The flip mode reads as 0, 0, and that pair is the one the Set accepts. A nonzero value in
  // either place is refused.
  for (const Flip& f : {Flip{0, 0, S_OK}, Flip{1, 0, E_NOTIMPL}, Flip{0, -1, E_NOTIMPL}}) {
    EXPECT_HR(f.result, ZQPHD_SetFlipMode(handle_, f.first, f.second)) << f.first << f.second;
  }
  int v[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_HR(S_OK,
            ZQPHD_GetRGBComponentProcParam(handle_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]));
  EXPECT_THAT(v, ::testing::Each(0));
  EXPECT_HR(S_OK, ZQPHD_SetRGBComponentProcParam(handle_, 0, 0, 0, 0, 0, 0));
  // One component at a time is made nonzero, so a check that left out any of the six would be
  // noticed.
  for (int i = 0; i < 6; ++i) {
    int values[6] = {0, 0, 0, 0, 0, 0};
    values[i] = 1;
    EXPECT_HR(E_NOTIMPL, ZQPHD_SetRGBComponentProcParam(handle_, values[0], values[1], values[2],
                                                        values[3], values[4], values[5]))
        << i;
  }
  EXPECT_HR(E_NOTIMPL, ZQPHD_GetAKSV(handle_, reinterpret_cast<unsigned char*>(v)));
  EXPECT_HR(E_NOTIMPL, ZQPHD_SetRepeaterMode(handle_, reinterpret_cast<unsigned char*>(v)));
  // Accepted or refused, none of these calls reaches the device. The journal is not cleared in
  // this test, so it also relies on the fixture handing it over empty.
  EXPECT_TRUE(device_.Journal().empty());
}

// --- sampling: input and timing checks ---------------------------------------------

// The six sampling operations, each driven once.
struct SamplingOp {
  const char* name;
  // The result code is all that is kept. The lambdas capture nothing, which lets them convert to
  // this plain function pointer.
  long (*call)(void* handle);
};
// The arguments are acceptable in themselves, for example phase 5 of 0 to 63, so an error points
// to the input and timing checks and not to a bad argument.
const SamplingOp kSamplingOps[] = {
    {"GetSamplingPhaseRange",
     [](void* h) {
       unsigned char a = 0, b = 0, c = 0;
       return ZQPHD_GetSamplingPhaseRange(h, &a, &b, &c);
     }},
    {"GetSamplingPhase",
     [](void* h) {
       unsigned char a = 0;
       return ZQPHD_GetSamplingPhase(h, &a);
     }},
    {"SetSamplingPhase", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 5); }},
    {"GetSamplingCountRange",
     [](void* h) {
       int a = 0, b = 0, c = 0;
       return ZQPHD_GetSamplingCountRange(h, &a, &b, &c);
     }},
    {"GetSamplingCount",
     [](void* h) {
       int a = 0;
       return ZQPHD_GetSamplingCount(h, &a);
     }},
    {"SetSamplingCount", [](void* h) { return ZQPHD_SetSamplingCount(h, 2300); }},
};

TEST_F(ZalTest, SamplingNeedsInputTypeOneAndAValidTiming) {
  // Input type 0 (HDMI): nothing beyond the input source is asked.
  for (const SamplingOp& op : kSamplingOps) {
    device_.ClearJournal();
    EXPECT_HR(E_UNEXPECTED, op.call(handle_)) << op.name;
    EXPECT_EQ(std::vector<ULONG>{sim::kZalGetInputSource}, ZalPositions(device_)) << op.name;
  }
  int l = 7, t = 7, w = 7, h = 7;
  EXPECT_HR(S_OK, ZQPHD_GetDefClip(handle_, &l, &t, &w, &h));  // no input check
  EXPECT_EQ(1920, w);

  // With this source the input check passes, so the operations go on to read the timing. The
  // journal below fixes that order: source first, timing second.
  device_.SetInputSource(0x200);
  device_.SetTiming(sim::ZalNoTiming());
  for (const SamplingOp& op : kSamplingOps) {
    device_.ClearJournal();
    EXPECT_HR(E_FAIL, op.call(handle_)) << op.name;
    EXPECT_EQ((std::vector<ULONG>{sim::kZalGetInputSource, sim::kZalGetInputTiming}),
              ZalPositions(device_))
        << op.name;
  }
  // Given without a count, this fault stays in force for all six operations until ClearFaults
  // removes it.
  device_.AddFault(ZalFault(sim::kZalGetInputSource, E_ACCESSDENIED));
  for (const SamplingOp& op : kSamplingOps)
    EXPECT_HR(E_ACCESSDENIED, op.call(handle_)) << op.name;
  device_.ClearFaults();
  // A valid timing is put back so that the error below can only come from the failing read and not
  // from a missing signal.
  device_.SetTiming(sim::ZalTiming1080p60());
  device_.AddFault(ZalFault(sim::kZalGetInputTiming, E_HANDLE));
  for (const SamplingOp& op : kSamplingOps)
    EXPECT_HR(E_HANDLE, op.call(handle_)) << op.name;
}

// --- sampling phase ----------------------------------------------------------------

TEST_F(ZalSamplingTest, PhaseRangeIsZeroToSixtyThreeWithTheDevicesPhase) {
  device_.SetPhase(21);
  unsigned char minimum = 9, maximum = 9, def = 9;
  ASSERT_HR(S_OK, ZQPHD_GetSamplingPhaseRange(handle_, &minimum, &maximum, &def));
  EXPECT_EQ(0, minimum);
  EXPECT_EQ(63, maximum);
  EXPECT_EQ(21, def);
  const auto detail = ZalCalls(device_, sim::kZalGetTimingDetail);
  // The timing detail is requested once even for the phase range, although none of the three
  // values returned here comes from it.
  ASSERT_EQ(1u, detail.size());
  EXPECT_EQ(1, detail[0].value);                                 // the value set to 1
  EXPECT_EQ(std::vector<std::uint8_t>(224, 0), detail[0].data);  // the record zeroed

  // A failing default read is reported; the range is written all the same.
  device_.AddFault(ZalFault(sim::kZalGetTimingDetail, E_ACCESSDENIED, 1));
  // Reset to 9 so that the 63 and 21 found after the failing call must have been written by that
  // call.
  minimum = maximum = def = 9;
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSamplingPhaseRange(handle_, &minimum, &maximum, &def));
  EXPECT_EQ(63, maximum);
  EXPECT_EQ(21, def);
  device_.AddFault(ZalFault(sim::kZalGetPhase, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_GetSamplingPhaseRange(handle_, &minimum, &maximum, &def));
  EXPECT_EQ(63, maximum);

  unsigned char phase = 0;
  ASSERT_HR(S_OK, ZQPHD_GetSamplingPhase(handle_, &phase));
  EXPECT_EQ(21, phase);
  device_.AddFault(ZalFault(sim::kZalGetPhase, S_FALSE, 1, /*perform=*/true));
  EXPECT_HR(S_FALSE, ZQPHD_GetSamplingPhase(handle_, &phase));  // the device's answer
}

TEST_F(ZalSamplingTest, SetPhaseSendsTheFlagAndThePhase) {
  struct Sent {
    ULONG position;
    std::int64_t value;
    // Needed to compare the expected and the recorded vectors as a whole, which checks the order
    // of the calls too.
    bool operator==(const Sent& o) const { return position == o.position && value == o.value; }
  };
  struct Case {
    int automatic;
    unsigned char phase;
    HRESULT result;
    std::vector<Sent> sent;
  };
  // A phase of 64 is refused even in automatic mode, where the phase would not be sent. The flag 2
  // goes out as 2, but 0x100 has a zero low byte, and plain truncation would switch to manual; 1
  // is expected instead. The last row leaves the device at phase 63 in manual mode, which is
  // checked after the loop.
  const Case cases[] = {
      {0, 64, E_INVALIDARG, {}},
      {1, 64, E_INVALIDARG, {}},
      {1, 10, S_OK, {{sim::kZalSetAutoPhase, 1}}},
      {2, 10, S_OK, {{sim::kZalSetAutoPhase, 2}}},
      {0x100, 10, S_OK, {{sim::kZalSetAutoPhase, 1}}},  // still automatic
      {0, 31, S_OK, {{sim::kZalSetAutoPhase, 0}, {sim::kZalSetPhase, 31}}},
      {0, 63, S_OK, {{sim::kZalSetAutoPhase, 0}, {sim::kZalSetPhase, 63}}},
  };
  for (const Case& c : cases) {
    device_.ClearJournal();
    EXPECT_HR(c.result, ZQPHD_SetSamplingPhase(handle_, c.automatic, c.phase))
        << c.automatic << "/" << int{c.phase};
    std::vector<Sent> sent;
    for (const sim::Call& call : device_.Calls(CallKind::Zal)) {
      // The reads of the input source and timing are journalled as well. They are left out here so
      // that the list holds just the two kinds of write.
      if (call.id == sim::kZalSetAutoPhase || call.id == sim::kZalSetPhase)
        sent.push_back({call.id, call.value});
    }
    EXPECT_TRUE(c.sent == sent) << c.automatic << "/" << int{c.phase};
  }
  EXPECT_EQ(63, device_.Phase());
  EXPECT_EQ(0, device_.AutoPhase());

  device_.AddFault(ZalFault(sim::kZalSetAutoPhase, E_ACCESSDENIED, 1));
  device_.ClearJournal();
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_SetSamplingPhase(handle_, 0, 5));
  // In manual mode the flag is sent first, and if that fails the phase must not follow.
  EXPECT_TRUE(ZalCalls(device_, sim::kZalSetPhase).empty());
  device_.AddFault(ZalFault(sim::kZalSetPhase, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_SetSamplingPhase(handle_, 0, 5));
}

// --- sampling count ----------------------------------------------------------------

struct BoundsCase {
  const char* name;
  std::uint16_t lowerA, lowerB;
  std::uint32_t frameDuration;
  std::uint16_t lines;
  std::uint16_t defaultCount;  // the sum of the timing detail's parts
  int minimum, maximum, defaultResult;
};

// The minimum is the sum of the lower bounds, but at least 512: 1920 + 280 = 2200, while 100 + 200
// gives 512. The maxima agree with frameDuration x 16.5 / lines, rounded down and capped at 4095:
// 166667 x 16.5 / 1125 = 2444. The default is moved into the range, so 3000 becomes 2444 and 1000
// becomes 2200. When the range is inverted the minimum wins, and 2300 becomes 3000. The last row
// needs a product wider than 32 bits.
const BoundsCase kBounds[] = {
    {"1080p60", 1920, 280, 166667, 1125, 2200, 2200, 2444, 2200},
    {"default above the maximum", 1920, 280, 166667, 1125, 3000, 2200, 2444, 2444},
    {"default below the minimum", 1920, 280, 166667, 1125, 1000, 2200, 2444, 2200},
    {"small lower bound: 512", 100, 200, 166667, 750, 1650, 512, 3666, 1650},
    {"maximum capped to 4095", 100, 200, 400000, 625, 5000, 512, 4095, 4095},
    {"maximum below the minimum", 3000, 0, 166667, 1125, 2300, 3000, 2444, 3000},
    {"no overflow in the product", 0, 0, 0xFFFFFFFFu, 1, 700, 512, 4095, 700},
};

class ZalBounds : public ZalSamplingTest {
 protected:
  void Apply(const BoundsCase& c) {
    sim::ZalTiming t;
    t.lowerBoundA = c.lowerA;
    t.lowerBoundB = c.lowerB;
    t.frameDuration = c.frameDuration;
    t.linesPerFrame = c.lines;
    // The current count. It lies inside the range of the first row, and the tests below use 2300
    // as the value that needs no sending.
    t.samplingCount = 2300;
    device_.SetTiming(t);
    // Four parts that add up to the wanted default: 2200 is split into 1900 and three times 100. A
    // default below 300 would wrap in the cast; the smallest in the table is 700.
    device_.SetTimingDetailParts({static_cast<std::uint16_t>(c.defaultCount - 300), 100, 100, 100});
  }
};

TEST_F(ZalBounds, CountRangeWorkedValues) {
  for (const BoundsCase& c : kBounds) {
    Apply(c);
    int minimum = 0, maximum = 0, def = 0;
    ASSERT_HR(S_OK, ZQPHD_GetSamplingCountRange(handle_, &minimum, &maximum, &def)) << c.name;
    EXPECT_EQ(c.minimum, minimum) << c.name;
    EXPECT_EQ(c.maximum, maximum) << c.name;
    EXPECT_EQ(c.defaultResult, def) << c.name;
  }
}

TEST_F(ZalBounds, SetCountChecksTheBoundsAndSendsTheTiming) {
  Apply(kBounds[0]);  // 2200 to 2444, current 2300
  // Snapshot of the timing with count 2300. It is restored before each case, since an accepted
  // count changes what the device reports.
  const auto timing = device_.InputTimingBytes();
  struct Case {
    int count;
    HRESULT result;
    bool sent;
  };
  // Both limits are allowed, and one step beyond either is refused. 2300 + 65536 has the same low
  // 16 bits as the current count, so it would be accepted if the value were cut down before it was
  // checked.
  const Case cases[] = {
      {2200, S_OK, true},           {2444, S_OK, true},
      {2199, E_INVALIDARG, false},  {2445, E_INVALIDARG, false},
      {-2300, E_INVALIDARG, false}, {2300 + 65536, E_INVALIDARG, false},
  };
  for (const Case& c : cases) {
    device_.SetInputTimingBytes(timing);
    device_.ClearJournal();
    EXPECT_HR(c.result, ZQPHD_SetSamplingCount(handle_, c.count)) << c.count;
    const auto sent = ZalCalls(device_, sim::kZalSetTiming);
    ASSERT_EQ(c.sent ? 1u : 0u, sent.size()) << c.count;
    if (!c.sent) continue;
    // Timing parts 1 and 2 unchanged, the new count in place of bytes 58, 59.
    std::vector<std::uint8_t> expected(27, 0);
    std::copy(timing.begin() + 5, timing.begin() + 17, expected.begin());
    // The message has 27 bytes: timing bytes 5 to 16 fill the first 12, and bytes 46 to 60 the
    // other 15.
    std::copy(timing.begin() + 46, timing.begin() + 61, expected.begin() + 12);
    // Byte 58 of the timing is 12 bytes into the second part, which itself starts at 12, so the
    // count sits at offset 24.
    sim::PutU16(expected, 24, static_cast<std::uint16_t>(c.count));
    EXPECT_EQ(expected, sent[0].data) << c.count;
    EXPECT_EQ(c.count, device_.Timing().samplingCount);
    int count = 0;
    ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(handle_, &count));
    EXPECT_EQ(c.count, count);
  }
  // The current count again: nothing sent.
  device_.SetInputTimingBytes(timing);
  // The call must succeed without a write, because the device already has this count.
  device_.ClearJournal();
  EXPECT_HR(S_OK, ZQPHD_SetSamplingCount(handle_, 2300));
  EXPECT_TRUE(ZalCalls(device_, sim::kZalSetTiming).empty());

  device_.AddFault(ZalFault(sim::kZalSetTiming, E_ACCESSDENIED, 1));
  // 2400 is within the range and differs from 2300, so the call really gets as far as sending.
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_SetSamplingCount(handle_, 2400));
  device_.AddFault(ZalFault(sim::kZalSetTiming, S_FALSE, 1, /*perform=*/true));
  // The refused attempt above left the device at 2300. Had it changed to 2400, this call would
  // send nothing and could not return the device's S_FALSE.
  EXPECT_HR(S_FALSE, ZQPHD_SetSamplingCount(handle_, 2400));
}

TEST_F(ZalBounds, NoLinesPerFrameIsUnexpectedNotADivisionByZero) {
  BoundsCase c = kBounds[0];
  c.lines = 0;
  Apply(c);
  // With no lines the maximum cannot be computed. The call fails before it writes any of the three
  // results, so the 7s survive.
  int minimum = 7, maximum = 7, def = 7;
  EXPECT_HR(E_UNEXPECTED, ZQPHD_GetSamplingCountRange(handle_, &minimum, &maximum, &def));
  EXPECT_EQ(7, minimum);
  EXPECT_EQ(7, maximum);
  EXPECT_EQ(7, def);
  device_.ClearJournal();
  // The count differs from the current one, so the bounds are needed, and their failure stops the
  // call before anything is sent.
  EXPECT_HR(E_UNEXPECTED, ZQPHD_SetSamplingCount(handle_, 2400));
  EXPECT_TRUE(ZalCalls(device_, sim::kZalSetTiming).empty());
  EXPECT_HR(S_OK, ZQPHD_SetSamplingCount(handle_, 2300));  // the current count needs no bounds
  int count = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSamplingCount(handle_, &count));  // no bounds involved
}

TEST_F(ZalBounds, ADefaultsFailureWritesNoRange) {
  Apply(kBounds[0]);
  int minimum = 7, maximum = 7, def = 7;
  // Either read failing is enough to lose the whole range. This differs from the phase range,
  // where the limits are written even when one of these reads fails.
  for (ULONG position : {sim::kZalGetPhase, sim::kZalGetTimingDetail}) {
    device_.AddFault(ZalFault(position, E_ACCESSDENIED, 1));
    EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSamplingCountRange(handle_, &minimum, &maximum, &def));
    EXPECT_EQ(7, minimum);
    EXPECT_EQ(7, def);
  }
  // The current count depends on the signal status, so a failure of that read is passed on and the
  // result stays unwritten.
  device_.AddFault(ZalFault(sim::kZalGetVideoSignalStatus, E_HANDLE, 1));
  int count = 7;
  EXPECT_HR(E_HANDLE, ZQPHD_GetSamplingCount(handle_, &count));
  EXPECT_EQ(7, count);
}

// --- clipping ----------------------------------------------------------------------

TEST_F(ZalTest, ClipIsStoredAsLeftTopRightBottom) {
  const auto before = device_.ProcessingSettings();
  // The arguments are left, top, width and height, but the record holds the edges: right is 8 +
  // 1904 = 1912 and bottom is 4 + 1072 = 1076.
  ASSERT_HR(S_OK, ZQPHD_SetClip(handle_, 8, 4, 1904, 1072));
  auto expected = before;
  sim::PutI32(expected, 4, 8);
  sim::PutI32(expected, 8, 4);
  sim::PutI32(expected, 12, 1912);
  sim::PutI32(expected, 16, 1076);
  EXPECT_EQ(expected, device_.ProcessingSettings());  // nothing else changed
  int l = 0, t = 0, w = 0, h = 0;
  ASSERT_HR(S_OK, ZQPHD_GetClip(handle_, &l, &t, &w, &h));
  EXPECT_EQ(8, l);
  EXPECT_EQ(4, t);
  EXPECT_EQ(1904, w);
  EXPECT_EQ(1072, h);

  // Values the device or the caller chose at the ends of the range wrap.
  ASSERT_HR(S_OK, ZQPHD_SetClip(handle_, INT_MAX, INT_MIN, 2, -1));
  // The right edge INT_MAX + 2 wraps to INT_MIN + 1, and the bottom edge INT_MIN - 1 wraps to
  // INT_MAX.
  EXPECT_EQ(INT_MIN + 1, sim::GetI32(device_.ProcessingSettings(), 12));
  EXPECT_EQ(INT_MAX, sim::GetI32(device_.ProcessingSettings(), 16));
  ASSERT_HR(S_OK, ZQPHD_GetClip(handle_, &l, &t, &w, &h));
  // Subtracting the edges wraps back again, so the width and height come out as they were given.
  EXPECT_EQ(2, w);
  EXPECT_EQ(-1, h);

  device_.AddFault(ZalFault(sim::kZalGetProcessingSettings, E_ACCESSDENIED, 2));
  // When its read fails, the clip setter answers with a plain E_FAIL, whereas the getter below
  // passes on the device's own code. A failing write is passed on by the setter too.
  EXPECT_HR(E_FAIL, ZQPHD_SetClip(handle_, 0, 0, 1, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetClip(handle_, &l, &t, &w, &h));
  device_.AddFault(ZalFault(sim::kZalSetProcessingSettings, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_SetClip(handle_, 0, 0, 1, 1));
}

TEST_F(ZalTest, DefaultClipComesFromTheSignalStatus) {
  sim::ZalSignal s = sim::Zal1080p60();
  // Four different values, none of them the full picture size, so mixed-up fields or a constant
  // answer would be noticed.
  s.clipLeft = 3;
  s.clipTop = 5;
  s.clipWidth = 1910;
  s.clipHeight = 1070;
  device_.SetSignal(s);
  int l = 0, t = 0, w = 0, h = 0;
  ASSERT_HR(S_OK, ZQPHD_GetDefClip(handle_, &l, &t, &w, &h));
  EXPECT_EQ((std::vector<int>{3, 5, 1910, 1070}), (std::vector<int>{l, t, w, h}));
  // Each result pointer is optional, and a caller may ask for the top alone.
  EXPECT_HR(S_OK, ZQPHD_GetDefClip(handle_, nullptr, &t, nullptr, nullptr));

  device_.SetTiming(sim::ZalNoTiming());
  device_.ClearJournal();
  // Preset to 7 so that the zeros below are known to be written by the call. Having no timing is
  // not an error here, and the signal status is not even asked for.
  l = t = w = h = 7;
  ASSERT_HR(S_OK, ZQPHD_GetDefClip(handle_, &l, &t, &w, &h));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{l, t, w, h}));
  EXPECT_EQ(std::vector<ULONG>{sim::kZalGetInputTiming}, ZalPositions(device_));

  device_.AddFault(ZalFault(sim::kZalGetInputTiming, E_ACCESSDENIED, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetDefClip(handle_, &l, &t, &w, &h));
  // The valid timing is needed again, because without it the call would end before the read that
  // is made to fail next.
  device_.SetTiming(sim::ZalTiming1080p60());
  device_.AddFault(ZalFault(sim::kZalGetVideoSignalStatus, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_GetDefClip(handle_, &l, &t, &w, &h));
}

// --- HDMI --------------------------------------------------------------------------

TEST_F(ZalTest, HdmiSupportFollowsTheDevicesState) {
  EXPECT_HR(S_OK, ZQPHD_IsHDMIPropertySupported(handle_));
  device_.SetHdmiState(0);
  // S_FALSE is a success code, so a caller has to compare with S_OK to learn whether HDMI
  // properties are available.
  EXPECT_HR(S_FALSE, ZQPHD_IsHDMIPropertySupported(handle_));
  device_.AddFault(ZalFault(sim::kZalGetHDMIState, E_ACCESSDENIED, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_IsHDMIPropertySupported(handle_));
}

TEST_F(ZalTest, InfoFrameKindsAskForTheirPacketCodes) {
  struct Case {
    int kind;
    ULONG code;
  };
  // The library's kinds and the device's packet codes are numbered in different orders, so neither
  // can be computed from the other by a fixed offset.
  const Case cases[] = {{1, 4}, {2, 0}, {3, 2}, {4, 1}, {5, 3}};
  for (const Case& c : cases) {
    device_.ClearJournal();
    ZQP_INFOFRAME record;
    // The fill pattern makes it visible which bytes of the record the call wrote.
    std::memset(&record, 0xAB, sizeof(record));
    ASSERT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(handle_, c.kind, &record)) << c.kind;
    const auto calls = ZalCalls(device_, sim::kZalGetInfoFramePacket);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(c.code, static_cast<ULONG>(calls[0].value)) << c.kind;
    const auto packet = device_.InfoFramePacket(c.code);
    // The length is in the low five bits of the third header byte; the upper three are flags.
    const std::size_t length = packet[2] & 0x1F;
    EXPECT_EQ(1, record.valid) << c.kind;
    EXPECT_EQ(packet[0], record.type) << c.kind;
    EXPECT_EQ(packet[1], record.version) << c.kind;
    EXPECT_EQ(length, record.length) << c.kind;
    EXPECT_EQ(packet[3], record.checksum) << c.kind;
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + 4, packet.begin() + 4 + length),
              std::vector<std::uint8_t>(record.payload, record.payload + length))
        << c.kind;
    EXPECT_EQ(0xAB, record.payload[length]) << c.kind;  // the rest is not written
  }
  for (int kind : {0, 6, -1}) {
    device_.ClearJournal();
    ZQP_INFOFRAME record{};
    EXPECT_HR(E_INVALIDARG, ZQPHD_GetHDMIInfoFrame(handle_, kind, &record)) << kind;
    // A kind outside 1 to 5 is refused before the device is asked for anything.
    EXPECT_TRUE(device_.Journal().empty()) << kind;
  }
}

TEST_F(ZalTest, InfoFrameValidityIsTheChecksumOverHeaderAndPayload) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
    int valid;
    int length;
  };
  auto good = sim::ZalDevice::MakeInfoFramePacket(0x82, 2, {0x10, 0x28, 0, 16, 0, 0, 0, 0, 0});
  auto changed = good;
  // The byte goes from 16 to 4 while the checksum stays, so the packet no longer sums to zero. The
  // call still succeeds and delivers the data; only the valid field says that the sum is wrong.
  changed[4 + 3] = 4;  // one payload byte
  auto flagged = sim::ZalDevice::MakeInfoFramePacket(0x81, 1, {1, 2, 3, 4, 5});
  flagged[2] = static_cast<std::uint8_t>(flagged[2] | 0xE0);  // the top bits are summed too
  // Setting the three flag bits added 0xE0 to the sum, so taking the same amount off the checksum
  // keeps the total at zero modulo 256.
  flagged[3] = static_cast<std::uint8_t>(flagged[3] - 0xE0);
  auto beyond = good;  // a byte past the length does not count
  // Payload byte 20 lies past the length of 9, so it must not enter the sum.
  beyond[4 + 20] = 0x99;
  const Case cases[] = {
      {"correct checksum", good, 1, 9},
      {"one payload byte changed", changed, 0, 9},
      {"length bits below flag bits", flagged, 1, 5},
      {"bytes beyond the length", beyond, 1, 9},
  };
  for (const Case& c : cases) {
    // Packet code 2 is the one that kind 3, requested below, asks the device for.
    device_.SetInfoFramePacket(2, c.packet);
    ZQP_INFOFRAME record{};
    ASSERT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(handle_, 3, &record)) << c.name;
    EXPECT_EQ(c.valid, record.valid) << c.name;
    EXPECT_EQ(c.length, record.length) << c.name;
    EXPECT_EQ(c.packet[3], record.checksum) << c.name;
    EXPECT_EQ(c.packet[7], record.payload[3]) << c.name;
  }
}

TEST_F(ZalTest, AnInfoFrameLengthBeyondThePacketTakesTwentyEightBytes) {
  // Length field 31 in a packet of 28 payload bytes; the checksum makes the
  // 32 bytes of the packet sum to zero.
  std::vector<std::uint8_t> packet(32, 0);
  packet[0] = 0x87;
  packet[1] = 1;
  packet[2] = 31;
  for (std::size_t i = 4; i < 32; ++i)
    packet[i] = static_cast<std::uint8_t>(i);
  unsigned sum = 0;
  for (std::uint8_t b : packet)
    sum += b;
  // The payload bytes 4 to 31 add up to 490 and the header to 135 + 1 + 31 = 167, together 657.
  // The low byte of that is 145, so the checksum is 111.
  packet[3] = static_cast<std::uint8_t>(256 - (sum & 0xFF));
  device_.SetInfoFramePacket(4, packet);

  ZQP_INFOFRAME record;
  std::memset(&record, 0xAB, sizeof(record));
  ASSERT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(handle_, 1, &record));
  EXPECT_EQ(1, record.valid);
  // The length field says 31, but the packet has room for 28 bytes after its header. The length is
  // cut to that, which keeps the copy and the sum inside the 32 bytes.
  EXPECT_EQ(28, record.length);  // what the record holds
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin() + 4, packet.end()),
            std::vector<std::uint8_t>(record.payload, record.payload + 28));
  // The remaining 36 of the 64 payload bytes still show the fill pattern.
  EXPECT_EQ(std::vector<std::uint8_t>(36, 0xAB),
            std::vector<std::uint8_t>(record.payload + 28, record.payload + 64));
}

TEST_F(ZalTest, InfoFrameFailureLeavesTheRecord) {
  device_.AddFault(ZalFault(sim::kZalGetInfoFramePacket, E_ACCESSDENIED, 1));
  ZQP_INFOFRAME record;
  std::memset(&record, 0xAB, sizeof(record));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetHDMIInfoFrame(handle_, 2, &record));
  // Even the valid field keeps its fill pattern, so after a failure a caller must go by the result
  // code and not by this field.
  EXPECT_EQ(static_cast<int>(0xABABABABu), record.valid);
  EXPECT_EQ(0xAB, record.type);
}

TEST_F(ZalTest, EdidGoesToTheDeviceUnchanged) {
  const auto edid = sim::ZalDevice::DefaultEdid();
  ASSERT_EQ(256u, edid.size());
  for (std::size_t block : {0u, 128u}) {  // a well-formed EDID: each block sums to 0
    unsigned sum = 0;
    for (std::size_t i = block; i < block + 128; ++i)
      sum += edid[i];
    EXPECT_EQ(0u, sum & 0xFF) << block;
  }

  int length = 0;
  ASSERT_HR(S_OK, ZQPHD_GetEDID(handle_, nullptr, &length));
  EXPECT_EQ(256, length);
  std::vector<std::uint8_t> buffer(256, 0);
  ASSERT_HR(S_OK, ZQPHD_GetEDID(handle_, buffer.data(), &length));
  EXPECT_EQ(edid, buffer);
  std::vector<std::uint8_t> small(128, 0);
  // Half of the 256 bytes the device holds. The call fails instead of returning a shortened EDID.
  length = 128;
  EXPECT_HR(E_FAIL, ZQPHD_GetEDID(handle_, small.data(), &length));  // the device refused

  std::vector<std::uint8_t> mine(128);
  // The pattern sums to 24384, which is 64 modulo 256, so it is not a well-formed block. That it
  // is stored as it stands shows that the checksum is not verified on the way.
  for (std::size_t i = 0; i < mine.size(); ++i)
    mine[i] = static_cast<std::uint8_t>(i * 3);
  device_.ClearJournal();
  ASSERT_HR(S_OK, ZQPHD_SetEDID(handle_, mine.data(), 128));
  EXPECT_EQ(mine, device_.Edid());
  const auto writes = ZalCalls(device_, sim::kZalWriteEDID);
  ASSERT_EQ(1u, writes.size());
  EXPECT_EQ(128, writes[0].value);
  // The length limit is the device's: 300 reaches it and is refused there.
  std::vector<std::uint8_t> large(300, 1);
  EXPECT_HR(E_FAIL, ZQPHD_SetEDID(handle_, large.data(), 300));
  EXPECT_EQ(300, ZalCalls(device_, sim::kZalWriteEDID).back().value);
  // The refused write has left the 128 bytes stored before in place.
  EXPECT_EQ(mine, device_.Edid());
}

}  // namespace
}  // namespace zqp::test
