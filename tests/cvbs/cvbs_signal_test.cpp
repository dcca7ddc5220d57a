// CVBS family: signal presence, change detection and format.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cvbs/cvbs_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::CvbsSignal;

// --- change detection -------------------------------------------------------

TEST_F(CvbsTest, ChangeIsReportedOnceForEveryFlagsBit) {
  EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));  // the status seen at open
  const std::uint32_t base = device_.Signal().flags;
  for (int bit = 0; bit < 32; ++bit) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    // XOR flips the bit whether or not it is set in the base, so each step is a real change.
    // Restoring the base afterwards is a second change and must be reported too.
    device_.SetFlags(base ^ (1u << bit));
    EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(handle_));
    // Asking takes the new status over as the reference, which is why the same question gives
    // S_FALSE the second time.
    EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));
    device_.SetFlags(base);
    EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(handle_));
    EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));
  }
}

TEST_F(CvbsTest, ChangeOfSizeOrLossOfSignalIsReported) {
  // Order matters: each entry must differ from the one before it, or the first call after
  // SetSignal would rightly answer S_FALSE. The last entry also leaves a 576-line signal, so that
  // the 480-line one set after the loop is a change again.
  const std::vector<CvbsSignal> sequence = {
      sim::Cvbs480i30(),           // new size and rate
      CvbsSignal{0x03, 720, 482},  // height only
      CvbsSignal{0x03, 704, 482},  // width only
      sim::CvbsNoSignal(),        sim::Cvbs576i25(),
  };
  for (const CvbsSignal& s : sequence) {
    device_.SetSignal(s);
    EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(handle_)) << s.width << "x" << s.height;
    EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_)) << s.width << "x" << s.height;
  }
  // The HD family's export reaches the same operation and the same state.
  device_.SetSignal(sim::Cvbs480i30());
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  // The HD export has already consumed the change, so this S_FALSE proves that both exports share
  // one reference status.
  EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));
}

TEST_F(CvbsTest, FailedStatusReadIsReturnedAndKeepsTheLastStatus) {
  device_.SetSignal(sim::Cvbs480i30());
  // The fault lasts for one Get only. The next call reads the card again and can show whether the
  // failed read disturbed the stored status.
  device_.AddFault(
      CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_ACCESSDENIED, /*times=*/1));
  EXPECT_HR(E_ACCESSDENIED, ZQPCVBS_IsSignalChanged(handle_));
  EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(handle_));  // the change is still seen
  EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));
  // Without a change, the status read before the failure still stands.
  device_.AddFault(
      CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_ACCESSDENIED, /*times=*/1));
  EXPECT_HR(E_ACCESSDENIED, ZQPCVBS_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(handle_));

  SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_SET);
  device_.SetSignal(sim::Cvbs576i25());
  // The signal has changed, but a status that supports only SET is not read. The change stays
  // pending and is reported once GET support is back.
  EXPECT_HR(E_NOTIMPL, ZQPCVBS_IsSignalChanged(handle_));
  SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_GET);
  EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(handle_));
}

// The fault must be in place before Open, so each case builds its own device. With the read at
// open failed, the reference stays zero: a real signal then counts as a change, while an all-zero
// status equals the reference and does not.
TEST(CvbsInitialize, StatusUnreadableAtOpenLeavesAnAllZeroReference) {
  struct Case {
    const char* name;
    CvbsSignal signal;
    long firstAnswer;
  };
  const Case cases[] = {
      {"signal", sim::Cvbs576i25(), S_OK},
      {"no signal, all zero", sim::CvbsNoSignal(), S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CvbsDevice device;
    device.SetSignal(c.signal);
    // Initialize makes the first Get of the status.
    device.AddFault(CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_FAIL, 1));
    Handle h = Open(device);
    ASSERT_NE(nullptr, h.get());
    // Counted before the first question is asked: this single Get is the one that failed at open,
    // and it has used up the fault.
    EXPECT_EQ(1u, device.Calls(CallKind::Get, PROPSETID_CVBS_CAPTURE).size());
    EXPECT_HR(c.firstAnswer, ZQPCVBS_IsSignalChanged(h));
    EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalChanged(h));
  }
}

TEST(CvbsInitialize, WithoutVideoProcAmpTheStatusIsNotRead) {
  sim::CvbsDevice device;
  device.SetAvailability(sim::Iface::VideoProcAmp, sim::kAbsent);
  Handle h = Open(device);
  ASSERT_NE(nullptr, h.get());  // the handle is returned all the same
  EXPECT_EQ(DEVICE_TYPE_CVBS, ZQP_GetDeviceType(h));
  EXPECT_TRUE(device.Calls(CallKind::Get).empty());
  EXPECT_HR(S_OK, ZQPCVBS_IsSignalChanged(h));  // compared with the all-zero reference
  int value = kUntouched;
  // Index 0 is valid, so E_POINTER here comes from the missing interface, and the output is not
  // written.
  EXPECT_HR(E_POINTER, ZQPCVBS_GetVideoProcParam(h, 0, &value));
  EXPECT_EQ(kUntouched, value);
}

// --- presence and format ----------------------------------------------------

struct FormatCase {
  const char* name;
  CvbsSignal signal;
  long result;  // of IsSignalPresent and GetSignalFormat
  // The duration of a frame is in units of 100 ns: 400000 is 40 ms, or 25 frames a second, and
  // 333667 is 1001/30000 s rounded.
  int width, height, duration;
};

// The rate depends on flag 0x20 alone, not on the line count: 576 lines without the flag still
// give 333667. A width or height of 0 counts as no signal even when flags are set, and then all
// three outputs are 0.
const FormatCase kFormats[] = {
    {"576 lines at 25", sim::Cvbs576i25(), S_OK, 720, 576, 400000},
    {"480 lines at 29.97", sim::Cvbs480i30(), S_OK, 720, 480, 333667},
    {"25 fps flag alone", CvbsSignal{0x20, 720, 576}, S_OK, 720, 576, 400000},
    {"every flag but 25 fps", CvbsSignal{~0x20u, 720, 576}, S_OK, 720, 576, 333667},
    {"every flag", CvbsSignal{~0u, 704, 576}, S_OK, 704, 576, 400000},
    {"no signal", sim::CvbsNoSignal(), S_FALSE, 0, 0, 0},
    {"width 0", CvbsSignal{0x23, 0, 576}, S_FALSE, 0, 0, 0},
    {"height 0", CvbsSignal{0x23, 720, 0}, S_FALSE, 0, 0, 0},
};

TEST_F(CvbsTest, PresenceAndFormatThroughEveryExportThatReachesThem) {
  using FormatExport = std::function<long(void*, int*, int*, int*)>;
  using PresenceExport = std::function<long(void*)>;
  const std::vector<std::pair<const char*, FormatExport>> formats = {
      {"ZQPCVBS_", ZQPCVBS_GetSignalFormat},
      {"ZQP_", [](void* h, int* w, int* ht, int* d) { return ZQP_GetSignalFormat(h, w, ht, d); }},
      {"ZQPHD_", ZQPHD_GetSignalFormat},
  };
  const std::vector<std::pair<const char*, PresenceExport>> presences = {
      {"ZQPCVBS_", ZQPCVBS_IsSignalPresent},
      {"ZQP_", [](void* h) { return ZQP_IsSignalPresent(h); }},
      {"ZQPHD_", ZQPHD_IsSignalPresent},
  };
  // Every signal goes through every export, so a family prefix that took another path or gave
  // another answer would show up under its name.
  for (const FormatCase& c : kFormats) {
    device_.SetSignal(c.signal);
    for (const auto& [prefix, presence] : presences) {
      EXPECT_HR(c.result, presence(handle_)) << c.name << ", " << prefix;
    }
    for (const auto& [prefix, format] : formats) {
      // Reset for each export, so that values written by the previous one cannot pass for this
      // one's. With S_FALSE the zeros must really be written, since the starting value is not 0.
      int w = kUntouched, h = kUntouched, d = kUntouched;
      EXPECT_HR(c.result, format(handle_, &w, &h, &d)) << c.name << ", " << prefix;
      EXPECT_EQ(c.width, w) << c.name << ", " << prefix;
      EXPECT_EQ(c.height, h) << c.name << ", " << prefix;
      EXPECT_EQ(c.duration, d) << c.name << ", " << prefix;
    }
  }
}

TEST_F(CvbsTest, StatusIsReadWhole12BytesWithoutInstanceData) {
  int w = 0, h = 0, d = 0;
  ASSERT_HR(S_OK, ZQPCVBS_GetSignalFormat(handle_, &w, &h, &d));
  const auto gets = device_.Calls(CallKind::Get, PROPSETID_CVBS_CAPTURE);
  // One format call makes one Get that fetches flags, width and height together, so the three
  // always belong to the same moment.
  ASSERT_EQ(1u, gets.size());
  EXPECT_EQ(KSPROPERTY_CVBS_SIGNAL_STATUS, gets[0].id);
  EXPECT_EQ(12u, gets[0].size);
  EXPECT_EQ(0u, gets[0].requestSize);
  EXPECT_EQ(0, gets[0].value);  // no instance pointer
  // The support query comes first.
  const auto journal = device_.Journal();
  // The whole exchange is two calls, the support query and the Get. The journal was cleared in
  // SetUp, so nothing from opening is counted.
  ASSERT_EQ(2u, journal.size());
  EXPECT_EQ(CallKind::QuerySupported, journal[0].kind);
}

TEST_F(CvbsTest, FailedStatusReadWritesNoFormatOutput) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    long expected;
  };
  const Case cases[] = {
      {"Get fails",
       [&] {
         // No count is given, so the default applies and the fault stays active. It has to,
         // because the loop makes both a format call and a presence call against it.
         device_.AddFault(CvbsFault(CallKind::Get, KSPROPERTY_CVBS_SIGNAL_STATUS, E_ACCESSDENIED));
       },
       E_ACCESSDENIED},
      {"support query fails",
       [&] {
         device_.AddFault(CvbsFault(CallKind::QuerySupported, KSPROPERTY_CVBS_SIGNAL_STATUS,
                                    E_PROP_ID_UNSUPPORTED));
       },
       E_PROP_ID_UNSUPPORTED},
      {"not readable", [&] { SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_SET); },
       E_NOTIMPL},
  };
  for (const Case& c : cases) {
    // Faults and support outlive a case, so both are put back before the next one is arranged.
    // Otherwise an earlier error would answer for a later case.
    device_.ClearFaults();
    SetSupport(KSPROPERTY_CVBS_SIGNAL_STATUS, KSPROPERTY_SUPPORT_GET);
    c.arrange();
    int w = kUntouched, h = kUntouched, d = kUntouched;
    // A failed read differs from a missing signal: no signal writes zeros and returns S_FALSE,
    // while a failure returns the error and writes nothing.
    EXPECT_HR(c.expected, ZQPCVBS_GetSignalFormat(handle_, &w, &h, &d)) << c.name;
    EXPECT_EQ(kUntouched, w) << c.name;
    EXPECT_EQ(kUntouched, h) << c.name;
    EXPECT_EQ(kUntouched, d) << c.name;
    EXPECT_HR(c.expected, ZQPCVBS_IsSignalPresent(handle_)) << c.name;
  }
}

TEST_F(CvbsTest, NullFormatOutputIsRefusedBeforeTheDriver) {
  int a = 0, b = 0;
  // Each output is null once while the other two are valid, so a missing check on any one of them
  // is noticed.
  EXPECT_HR(E_POINTER, ZQPCVBS_GetSignalFormat(handle_, nullptr, &a, &b));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetSignalFormat(handle_, &a, nullptr, &b));
  EXPECT_HR(E_POINTER, ZQPCVBS_GetSignalFormat(handle_, &a, &b, nullptr));
  EXPECT_HR(E_POINTER, ZQP_GetSignalFormat(handle_, nullptr, nullptr, nullptr));
  EXPECT_TRUE(NoDriverCall());
}

TEST_F(CvbsTest, NeverProgressive) {
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_));
  device_.SetSignal(sim::Cvbs480i30());
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_));
  // The answer stays S_FALSE after a change of signal and costs no driver call, so it does not
  // depend on the status.
  EXPECT_TRUE(NoDriverCall());
}

}  // namespace
}  // namespace zqp::test
