// HD family: signal status, change detection and input selection.
#include <gtest/gtest.h>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "sim/le_bytes.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Fault;

// Checks what a caller learns about the input signal and how input selection travels to the
// driver. Most tests open a handle on a simulated device, change the signal, a property's support
// bits or its stored bytes, and compare results, outputs and journal. The handle keeps the last
// signal identifier it has read, and asking for a change compares it with the current one and
// replaces it, so the order of calls matters in the change tests. FailGet makes reads of one
// property fail, by default on every read and with a count of 1 on just the next one.
Fault FailGet(DWORD id, HRESULT hr = E_FAIL, int times = -1) {
  return sim::FaultOn(CallKind::Get, PROPSETID_HD_CAPTURE, id, hr, times);
}

class HdSignal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening reads the signal status and keeps its identifier, so the first question about a
    // change is measured against the signal the device had at this moment.
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(handle_));
    device_.ClearJournal();
  }
  sim::HdDevice device_;
  Handle handle_;
};

TEST_F(HdSignal, ChangeIsReportedOncePerNewIdentifier) {
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));  // unchanged since open
  device_.SetSignal(sim::Hd720p50());
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  // The call before has taken over the new identifier. A caller that drops its S_OK will not be
  // told of that change again.
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
}

TEST_F(HdSignal, OnlyTheIdentifierCounts) {
  const std::int32_t id = device_.SignalId();
  device_.SetSignal(sim::Hd720p50());
  // Giving the signal a new format also gave it a new identifier. Putting the old one back leaves
  // the format as the only difference.
  device_.SetSignalId(id);  // new format, same identifier
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
}

TEST_F(HdSignal, UnreadableStatusIsNeverAFailure) {
  // A count of 1 spoils just the next status read. The failed read must leave the kept identifier
  // alone, otherwise the second call could not recognise the change.
  device_.AddFault(FailGet(KSPROPERTY_HD_SIGNAL_STATUS, E_ACCESSDENIED, 1));
  device_.SetSignal(sim::Hd720p50());
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));  // nothing known, nothing changed
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));     // the change is seen once readable
  // Without a change, the identifier read before the failure still stands.
  device_.AddFault(FailGet(KSPROPERTY_HD_SIGNAL_STATUS, E_ACCESSDENIED, 1));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
}

TEST(HdSignalInitialize, StatusUnreadableAtOpenReportsTheFirstReadableStatus) {
  sim::HdDevice device;
  // Planted before opening, so the single failure is used up by the status read during Open. The
  // handle must come out usable all the same.
  device.AddFault(FailGet(KSPROPERTY_HD_SIGNAL_STATUS, E_FAIL, 1));
  Handle h = Open(device);
  ASSERT_NE(nullptr, h.get());
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(h));  // last identifier still -1
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));

  sim::HdDevice minusOne;  // a driver whose identifier is -1 looks unchanged
  // The kept identifier starts at -1 when the status could not be read, so the first readable -1
  // compares equal and counts as no change.
  minusOne.SetSignalId(-1);
  minusOne.AddFault(FailGet(KSPROPERTY_HD_SIGNAL_STATUS, E_FAIL, 1));
  Handle h2 = Open(minusOne);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h2));
}

TEST_F(HdSignal, PresenceAndScanType) {
  EXPECT_HR(S_OK, ZQPHD_IsSignalPresent(handle_));
  EXPECT_HR(S_OK, ZQP_IsSignalPresent(handle_));
  EXPECT_HR(S_OK, ZQPHD_IsSignalProgressive(handle_));
  device_.SetSignal(sim::Hd1080i30());
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_));
  device_.SetSignal(sim::HdNoSignal());
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalPresent(handle_));
  EXPECT_HR(S_FALSE, ZQP_IsSignalPresent(handle_));

  // Presence (offset 4 of the status) and the interlaced flag (offset 12)
  // are any nonzero value.
  for (const std::int32_t flag : {2, -1, 0x100}) {
    device_.SetSignal(sim::Hd1080p60());
    // A reference to the stored record, so the two writes below change what the library reads
    // next. Setting the signal at the top of each round starts from a regular status again.
    auto& status = device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS).value;
    sim::PutI32(status, 4, flag);
    sim::PutI32(status, 12, flag);
    EXPECT_HR(S_OK, ZQPHD_IsSignalPresent(handle_)) << flag;
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_)) << flag;
    int width = 0, height = 0, duration = 0;
    EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration)) << flag;
    EXPECT_EQ(1080, height) << flag;
  }
}

TEST_F(HdSignal, FormatTakesWidthFromTheSamplingCount) {
  // The width is the sampling count of the clip settings, not the status's.
  auto clip = device_.PropValue(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS);
  sim::PutI32(clip, 8, 2200);
  device_.SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS, clip);
  int width = 0, height = 0, duration = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(2200, width);
  EXPECT_EQ(1080, height);
  // Frame duration in units of 100 nanoseconds: 10,000,000 / 60 = 166,666.67, rounded to 166,667.
  EXPECT_EQ(166667, duration);
  int w2 = 0, h2 = 0, d2 = 0;
  EXPECT_HR(S_OK, ZQP_GetSignalFormat(handle_, &w2, &h2, &d2));
  EXPECT_EQ(2200, w2);
}

TEST_F(HdSignal, FormatWithoutSignalIsZerosAndSFalse) {
  device_.SetSignal(sim::HdNoSignal());
  device_.ClearJournal();
  int width = 7, height = 7, duration = 7;
  // No signal is a regular answer, so the outputs are written as zeros. A failure, by contrast,
  // leaves them as they were.
  EXPECT_HR(S_FALSE, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(0, width);
  EXPECT_EQ(0, height);
  EXPECT_EQ(0, duration);
  // The status alone settles that there is no signal, so the clip settings that would supply the
  // width are not read.
  EXPECT_TRUE(
      device_.Calls(CallKind::Get, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS).empty());
}

TEST_F(HdSignal, FormatFailureLeavesOutputsUntouched) {
  // The status can still be read, but the clip settings cannot. The height is therefore known when
  // the second read fails, and it must still not be handed out.
  device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS).support = KSPROPERTY_SUPPORT_SET;
  int width = 7, height = 7, duration = 7;
  EXPECT_HR(E_NOTIMPL, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(7, width);
  EXPECT_EQ(7, height);
  EXPECT_EQ(7, duration);
  device_.AddFault(FailGet(KSPROPERTY_HD_SIGNAL_STATUS, E_ACCESSDENIED));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(7, width);
}

TEST_F(HdSignal, InputSelectionPassesValuesThrough) {
  int mask = 0;
  EXPECT_HR(S_OK, ZQPHD_GetSupportedInputTypes(handle_, &mask));
  EXPECT_EQ(0x7, mask);

  EXPECT_HR(S_OK, ZQPHD_SetInputType(handle_, 9));  // not in the mask: the driver decides
  EXPECT_EQ(9, device_.InputType());
  int type = -1;
  EXPECT_HR(S_OK, ZQPHD_GetInputType(handle_, &type));
  EXPECT_EQ(9, type);

  EXPECT_HR(S_OK, ZQPHD_SetAutoDetectInputType(handle_, 5));
  EXPECT_EQ(5, device_.AutoDetect());  // not reduced to 1
  // The stored 5 counts as on: the answer lies in the result, S_OK for a nonzero value and S_FALSE
  // for 0.
  EXPECT_HR(S_OK, ZQPHD_IsAutoDetectInputType(handle_));
  EXPECT_HR(S_OK, ZQPHD_SetAutoDetectInputType(handle_, 0));
  EXPECT_HR(S_FALSE, ZQPHD_IsAutoDetectInputType(handle_));
}

TEST_F(HdSignal, WritesSendExactlyTheValueWithoutInstanceData) {
  // Four different bytes make the length and the low-byte-first order of the data visible.
  EXPECT_HR(S_OK, ZQPHD_SetInputType(handle_, 0x01020304));
  const auto sets = device_.Calls(CallKind::Set, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE);
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ((std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}), sets[0].data);
  EXPECT_EQ(0u, sets[0].requestSize);  // instance length
  EXPECT_EQ(0, sets[0].value);         // instance pointer null
  // Support is asked before every access.
  const auto journal = device_.Journal();
  ASSERT_EQ(2u, journal.size());
  EXPECT_EQ(CallKind::QuerySupported, journal[0].kind);
  EXPECT_EQ(CallKind::Set, journal[1].kind);
}

TEST_F(HdSignal, GuardedAccessResults) {
  // A read-only input type: the read works, the write is refused unsent.
  device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE).support = KSPROPERTY_SUPPORT_GET;
  int type = -1;
  EXPECT_HR(S_OK, ZQPHD_GetInputType(handle_, &type));
  EXPECT_HR(E_NOTIMPL, ZQPHD_SetInputType(handle_, 1));
  EXPECT_TRUE(device_.Calls(CallKind::Set).empty());

  // A write-only property is refused for reading, written normally.
  device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_AUTO_DETECT_INPUT).support =
      KSPROPERTY_SUPPORT_SET;
  EXPECT_HR(E_NOTIMPL, ZQPHD_IsAutoDetectInputType(handle_));
  EXPECT_HR(S_OK, ZQPHD_SetAutoDetectInputType(handle_, 1));

  // Failing support query, failing Get and a success code of Set pass through.
  Fault query;
  query.kind = CallKind::QuerySupported;
  query.id = KSPROPERTY_HD_INPUT_CAPS;
  query.result = E_ACCESSDENIED;
  query.times = 1;
  device_.AddFault(query);
  int mask = 0;
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSupportedInputTypes(handle_, &mask));
  device_.AddFault(FailGet(KSPROPERTY_HD_INPUT_CAPS, E_HANDLE, 1));
  // A value no earlier step produced, to show that a failing Get leaves the output alone.
  mask = 42;
  EXPECT_HR(E_HANDLE, ZQPHD_GetSupportedInputTypes(handle_, &mask));
  EXPECT_EQ(42, mask);

  // The first step left the input type read-only. Without the write bit the Set would be refused
  // with E_NOTIMPL before reaching the fault.
  device_.Prop(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE).support =
      KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  Fault setFalse;
  setFalse.kind = CallKind::Set;
  setFalse.id = KSPROPERTY_HD_INPUT_TYPE;
  setFalse.result = S_FALSE;
  // The write is carried out although its result is replaced, so the device must hold 2
  // afterwards.
  setFalse.perform = true;
  device_.AddFault(setFalse);
  EXPECT_HR(S_FALSE, ZQPHD_SetInputType(handle_, 2));
  EXPECT_EQ(2, device_.InputType());
}

TEST(HdSignalNoPropertySet, EveryPropertyAccessIsEFail) {
  // A handler that holds no IKsPropertySet (Initialize then answers E_POINTER).
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::PropertySet, sim::kAbsent);
  Handle h = MakeHandler(DEVICE_TYPE_HD, device);
  int value = 0;
  EXPECT_HR(E_FAIL, ZQPHD_IsSignalPresent(h));
  EXPECT_HR(E_FAIL, ZQPHD_IsSignalProgressive(h));
  // The odd one out: this call treats a status it cannot read as no change, so even without a
  // property set it answers S_FALSE rather than a failure.
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));
  EXPECT_HR(E_FAIL, ZQPHD_GetSignalFormat(h, &value, &value, &value));
  EXPECT_HR(E_FAIL, ZQPHD_GetInputType(h, &value));
  EXPECT_HR(E_FAIL, ZQPHD_SetInputType(h, 1));
  EXPECT_HR(E_FAIL, ZQPHD_IsAutoDetectInputType(h));
}

}  // namespace
}  // namespace zqp::test
