// CVBS family: colour controls through the filter's IAMVideoProcAmp, and the
// interfaces a handle holds.
#include <gtest/gtest.h>

#include <vector>

#include "cvbs/cvbs_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Iface;

// Drives the colour controls through the exports on a simulated card and compares results, outputs
// and the journal of interface calls. The table below pairs each index with its property and
// range, and the first test walks it through range, set and get. The later tests fix which error
// wins when several apply, and that refused or failed calls leave outputs alone. The last test
// counts the references a handle takes on the card's interfaces and the order in which closing
// drops them.
struct ColourCase {
  int index;
  LONG property;
  int minimum, maximum, defaultValue;  // as the simulated card sets them up
};

const ColourCase kColours[] = {
    {0, VideoProcAmp_Brightness, 0, 255, 128},
    {1, VideoProcAmp_Contrast, 0, 200, 100},
    {2, VideoProcAmp_Hue, -90, 90, 0},
    {3, VideoProcAmp_Saturation, 0, 127, 64},
};

TEST_F(CvbsTest, ColourIndexSelectsItsControl) {
  for (const ColourCase& c : kColours) {
    SCOPED_TRACE(c.index);
    // The journal is emptied on each pass, so the fixed positions used below refer to this
    // control's calls alone.
    device_.ClearJournal();
    int lo = kUntouched, hi = kUntouched, def = kUntouched;
    ASSERT_HR(S_OK, ZQPCVBS_GetVideoProcParamRange(handle_, c.index, &lo, &hi, &def));
    EXPECT_EQ(c.minimum, lo);
    EXPECT_EQ(c.maximum, hi);
    EXPECT_EQ(c.defaultValue, def);

    // One above the minimum is in range and differs from every default: 1 against 128, 100 and 64,
    // and -89 against 0 for hue. A get that answered with the default would fail.
    const int value = c.minimum + 1;
    ASSERT_HR(S_OK, ZQPCVBS_SetVideoProcParam(handle_, c.index, value));
    int read = kUntouched;
    ASSERT_HR(S_OK, ZQPCVBS_GetVideoProcParam(handle_, c.index, &read));
    EXPECT_EQ(value, read);

    const auto journal = device_.Journal();
    // Three exports give exactly three interface calls, in the order range, set, get. Entry 1 is
    // therefore the set, and a set makes no range query of its own.
    ASSERT_EQ(3u, journal.size());
    for (const sim::Call& call : journal)
      EXPECT_EQ(static_cast<ULONG>(c.property), call.id);
    EXPECT_EQ(CallKind::ProcAmpSet, journal[1].kind);
    EXPECT_EQ(value, journal[1].value);
    EXPECT_EQ(static_cast<ULONG>(VideoProcAmp_Flags_Manual), journal[1].flags);
  }
}

TEST_F(CvbsTest, RangeWithoutManualCapabilityIsNotImplemented) {
  struct Case {
    LONG caps;
    long expected;
  };
  // The second row shows that the manual bit is tested by itself: other bits beside it do no harm,
  // but without it the answer is E_NOTIMPL.
  const Case cases[] = {
      {VideoProcAmp_Flags_Manual, S_OK},
      {VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto, S_OK},
      {VideoProcAmp_Flags_Auto, E_NOTIMPL},
      {0, E_NOTIMPL},
  };
  for (const Case& c : cases) {
    device_.ProcAmp(VideoProcAmp_Saturation).caps = c.caps;
    int lo = kUntouched, hi = kUntouched, def = kUntouched;
    EXPECT_HR(c.expected, ZQPCVBS_GetVideoProcParamRange(handle_, 3, &lo, &hi, &def)) << c.caps;
    // The range is reported either way.
    EXPECT_EQ(0, lo) << c.caps;
    EXPECT_EQ(127, hi) << c.caps;
    EXPECT_EQ(64, def) << c.caps;
  }
}

TEST_F(CvbsTest, IndexOutsideTheFourControlsIsRefusedBeforeTheInterface) {
  // -1 and 4 are the nearest values on either side of the valid 0 to 3.
  for (const int index : {-1, 4, 5, 100}) {
    int a = kUntouched, b = kUntouched, c = kUntouched;
    EXPECT_HR(E_INVALIDARG, ZQPCVBS_GetVideoProcParamRange(handle_, index, &a, &b, &c)) << index;
    EXPECT_HR(E_INVALIDARG, ZQPCVBS_GetVideoProcParam(handle_, index, &a)) << index;
    EXPECT_HR(E_INVALIDARG, ZQPCVBS_SetVideoProcParam(handle_, index, 0)) << index;
    // Both arguments are wrong here, and E_INVALIDARG shows that the index is checked before the
    // pointer.
    EXPECT_HR(E_INVALIDARG, ZQPCVBS_GetVideoProcParam(handle_, index, nullptr)) << index;
    EXPECT_EQ(kUntouched, a);
  }
  EXPECT_TRUE(NoDriverCall());
}

TEST_F(CvbsTest, NullColourOutputIsRefusedBeforeTheInterface) {
  int a = 0, b = 0;
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParamRange(handle_, 0, nullptr, &a, &b));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParamRange(handle_, 0, &a, nullptr, &b));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParamRange(handle_, 0, &a, &b, nullptr));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParam(handle_, 0, nullptr));
  EXPECT_TRUE(NoDriverCall());
}

TEST_F(CvbsTest, InterfaceFailuresComeBackUnchanged) {
  sim::Fault f;
  f.result = static_cast<HRESULT>(0x8007001Fu);  // the device does not work
  for (const CallKind kind :
       {CallKind::ProcAmpGetRange, CallKind::ProcAmpGet, CallKind::ProcAmpSet}) {
    f.kind = kind;
    device_.AddFault(f);
  }
  int a = kUntouched, b = kUntouched, c = kUntouched;
  EXPECT_HR(f.result, ZQPCVBS_GetVideoProcParamRange(handle_, 1, &a, &b, &c));
  EXPECT_HR(f.result, ZQPCVBS_GetVideoProcParam(handle_, 1, &a));
  EXPECT_HR(f.result, ZQPCVBS_SetVideoProcParam(handle_, 1, 10));
  EXPECT_EQ(kUntouched, a);
  EXPECT_EQ(kUntouched, b);
  EXPECT_EQ(kUntouched, c);

  // The faults must go first, or the set below would get the injected error and not the card's own
  // answer.
  device_.ClearFaults();  // the card refuses a value outside its range
  device_.ClearJournal();
  EXPECT_HR(E_INVALIDARG, ZQPCVBS_SetVideoProcParam(handle_, 1, 201));
  // 201 is one above the maximum of contrast, 200. The recorded call shows that the value is
  // passed on and refused by the card, not by a range check in front of it.
  EXPECT_EQ(1u, device_.Calls(CallKind::ProcAmpSet).size());
}

TEST(CvbsColour, WithoutVideoProcAmpTheIndexIsCheckedFirst) {
  sim::CvbsDevice device;
  // The interface has to be missing before Open, so this test cannot use the fixture, which opens
  // its handle in SetUp.
  device.SetAvailability(Iface::VideoProcAmp, sim::kAbsent);
  Handle h = Open(device);
  ASSERT_NE(nullptr, h.get());
  int a = kUntouched, b = kUntouched, c = kUntouched;
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParamRange(h, 0, &a, &b, &c));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParam(h, 3, &a));
  EXPECT_HR(E_POINTER, ZQPCVBS_SetVideoProcParam(h, 2, 0));
  EXPECT_HR(E_INVALIDARG, ZQPCVBS_SetVideoProcParam(h, 4, 0));
  EXPECT_EQ(kUntouched, a);
}

// --- the interfaces a handle holds ---------------------------------------------

TEST(CvbsHandle, HoldsOneReferenceEachAndReleasesThemInOrder) {
  // The device is declared outside the inner block because it must outlive the handle: its counts
  // and release log are read after the handle has closed.
  sim::CvbsDevice device;
  {
    Handle h = Open(device);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(1, device.RefCount(Iface::PropertySet));
    EXPECT_EQ(1, device.RefCount(Iface::Control));
    EXPECT_EQ(1, device.RefCount(Iface::VideoProcAmp));
    // Calls take no lasting reference.
    int w = 0, ht = 0, d = 0, v = 0;
    ZQPCVBS_GetSignalFormat(h, &w, &ht, &d);
    ZQPCVBS_GetVideoProcParam(h, 0, &v);
    EXPECT_EQ(3, device.OutstandingReferences());
    // Cleared as the last step before the handle goes, so the log compared below holds only the
    // releases made by closing.
    device.ClearReleaseLog();
  }
  EXPECT_EQ(0, device.OutstandingReferences());
  EXPECT_FALSE(device.OverReleased());
  EXPECT_EQ((std::vector<Iface>{Iface::VideoProcAmp, Iface::PropertySet, Iface::Control}),
            device.ReleaseLog());
}

}  // namespace
}  // namespace zqp::test
