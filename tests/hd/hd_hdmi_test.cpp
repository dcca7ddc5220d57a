// HD family: HDMI extension (InfoFrames, AKSV, EDID, repeater mode, HDCP) and
// event notification.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "sim/hdmi_data.h"
#include "sim/le_bytes.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Fault;
using Bytes = std::vector<std::uint8_t>;

// Builds a fault for one property of the HDMI set. With perform set, the simulated driver carries
// the request out and then answers hr; without it the request has no effect.
Fault OnHdmi(CallKind kind, DWORD id, HRESULT hr, bool perform = false) {
  return sim::FaultOn(kind, PROPSETID_HDMI_CAPTURE, id, hr, -1, perform);
}

// Byte i is seed + 7 * i, modulo 256: Pattern(300, 3) starts 3, 10, 17 and wraps from 255 at index
// 36 to 6 at index 37. Since 7 is odd, the values repeat only after 256 bytes, so shifted or
// swapped data does not compare equal.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return b;
}

// Opens an HD handle through the normal detection, with a new device for each test, so changed
// EDIDs, faults and removed sets do not carry over.
class HdHdmi : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes the framework skip the test body, so the tests can use handle_
  // without checking it.
  void SetUp() override {
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(handle_));
    // Detection and setup talk to the driver as well; cleared here, the journal counts just what
    // the test itself causes.
    device_.ClearJournal();
  }
  // Returned by value, so the list stays valid after a later ClearJournal.
  std::vector<sim::Call> HdmiGets(DWORD id) const {
    return device_.Calls(CallKind::Get, PROPSETID_HDMI_CAPTURE, id);
  }
  std::vector<sim::Call> HdmiSets(DWORD id) const {
    return device_.Calls(CallKind::Set, PROPSETID_HDMI_CAPTURE, id);
  }

  // Must stay above handle_: members are destroyed in reverse order, and the handle releases its
  // interfaces on this device.
  sim::HdDevice device_;
  Handle handle_;
};

// --- InfoFrames and AKSV ---------------------------------------------------------------

TEST_F(HdHdmi, EachInfoFrameKindReadsItsOwnProperty) {
  // The caller's kind and the driver's property number are two different numberings: 1 to 5 map to
  // 5, 1, 3, 2 and 4. Only 3 is the same in both, so a kind passed straight through would read the
  // wrong record.
  struct Case {
    int kind;
    DWORD property;
    std::uint8_t type;  // what the card keeps there
  };
  const Case cases[] = {{1, 5, sim::hdmi::kVendorSpecific},
                        {2, 1, sim::hdmi::kAvi},
                        {3, 3, sim::hdmi::kSourceProduct},
                        {4, 2, sim::hdmi::kAudio},
                        {5, 4, sim::hdmi::kMpegSource}};
  for (const Case& c : cases) {
    device_.ClearJournal();
    ZQP_INFOFRAME frame;
    // Filled so that a part of the record the call leaves unwritten fails the comparison with the
    // stored one.
    std::memset(&frame, 0xA5, sizeof(frame));
    EXPECT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(handle_, c.kind, &frame)) << c.kind;
    const auto gets = HdmiGets(c.property);
    ASSERT_EQ(1u, gets.size()) << c.kind;
    // The whole record is requested in one read; 72 is also the size of ZQP_INFOFRAME, so no
    // conversion is needed.
    EXPECT_EQ(72u, gets[0].size);
    // The record as the driver delivered it, its checksum right.
    const Bytes stored = device_.PropValue(PROPSETID_HDMI_CAPTURE, c.property);
    EXPECT_EQ(0, std::memcmp(stored.data(), &frame, sizeof(frame))) << c.kind;
    EXPECT_EQ(1, frame.valid) << c.kind;
    EXPECT_EQ(c.type, frame.type) << c.kind;
    // Checked on the stored copy, which the comparison above has shown to equal the caller's
    // frame.
    EXPECT_TRUE(sim::hdmi::InfoFrameRecordChecksumOk(stored)) << c.kind;
  }
  ZQP_INFOFRAME avi;
  ASSERT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(handle_, 2, &avi));
  // An AVI InfoFrame has 13 data bytes. payload[0] is data byte 1, so payload[3] is data byte 4,
  // the video identification code.
  EXPECT_EQ(13, avi.length);
  EXPECT_EQ(16, avi.payload[3]);  // 1080p60
}

TEST_F(HdHdmi, UnknownInfoFrameKindIsRefusedBeforeAnyCheck) {
  sim::HdDevice bare;  // a handler without IKsPropertySet as well
  // Set before the handler is made, so that it never gets the interface.
  bare.SetAvailability(sim::Iface::PropertySet, sim::kAbsent);
  Handle noPropertySet = MakeHandler(DEVICE_TYPE_HD, bare);
  // 0 and 6 lie just outside the valid range of 1 to 5; the extremes would expose a table index
  // computed without a range check.
  for (int kind : {0, 6, -1, INT_MIN, INT_MAX}) {
    ZQP_INFOFRAME frame;
    std::memset(&frame, 0xA5, sizeof(frame));
    EXPECT_HR(E_INVALIDARG, ZQPHD_GetHDMIInfoFrame(handle_, kind, &frame)) << kind;
    // This handler answers E_FAIL to a valid kind, so E_INVALIDARG here shows that the kind is
    // checked before the property set.
    EXPECT_HR(E_INVALIDARG, ZQPHD_GetHDMIInfoFrame(noPropertySet, kind, &frame)) << kind;
    EXPECT_EQ(static_cast<unsigned char>(0xA5), frame.type);
  }
  EXPECT_TRUE(device_.Journal().empty());
  // Kind 1 passes the first check, and the missing property set then decides, even though the
  // frame pointer is null.
  EXPECT_HR(E_FAIL, ZQPHD_GetHDMIInfoFrame(noPropertySet, 1, nullptr));
}

TEST_F(HdHdmi, AksvIsReadStraightIntoTheCallersBuffer) {
  // One byte more than the key selection vector needs. The 0x5A at the end is a guard that shows a
  // write past the fifth byte.
  unsigned char aksv[6] = {0, 0, 0, 0, 0, 0x5A};
  EXPECT_HR(S_OK, ZQPHD_GetAKSV(handle_, aksv));
  const auto expected = device_.Aksv();
  EXPECT_EQ(0, std::memcmp(expected.data(), aksv, 5));
  EXPECT_EQ(0x5A, aksv[5]);
  ASSERT_EQ(1u, HdmiGets(KSPROPERTY_HDMI_AKSV).size());
  EXPECT_EQ(5u, HdmiGets(KSPROPERTY_HDMI_AKSV)[0].size);
  int ones = 0;  // a key selection vector: twenty ones, twenty zeros
  for (int i = 0; i < 5; ++i) {
    for (int bit = 0; bit < 8; ++bit)
      ones += (aksv[i] >> bit) & 1;
  }
  EXPECT_EQ(20, ones);
}

// --- EDID ------------------------------------------------------------------------------

TEST_F(HdHdmi, EdidSizeIsNegotiated) {
  const Bytes edid = device_.Edid();
  ASSERT_EQ(256u, edid.size());
  EXPECT_TRUE(sim::hdmi::EdidIsWellFormed(edid));

  // An odd starting value: with a null buffer the incoming length is not a capacity and must not
  // matter.
  int length = -7;  // the size query
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, nullptr, &length));
  EXPECT_EQ(256, length);

  Bytes buffer(512, 0xAA);
  // Half of what the 256-byte EDID needs. The call fails but still reports 256, so a caller can
  // allocate and try again.
  length = 128;  // too small: the needed length, nothing copied
  EXPECT_HR(E_INVALIDARG, ZQPHD_GetEDID(handle_, buffer.data(), &length));
  EXPECT_EQ(256, length);
  // The whole buffer is compared, so even a partial copy of the first 128 bytes would be noticed.
  EXPECT_EQ(Bytes(512, 0xAA), buffer);

  length = 256;
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, buffer.data(), &length));
  EXPECT_EQ(256, length);
  EXPECT_EQ(edid, Bytes(buffer.begin(), buffer.begin() + 256));

  buffer.assign(512, 0xAA);
  // Success does not shorten length to the EDID's size: it stays 512. A caller who needs the real
  // size has to use the size query.
  length = 512;  // larger: 256 copied, the caller's length kept
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, buffer.data(), &length));
  EXPECT_EQ(512, length);
  EXPECT_EQ(edid, Bytes(buffer.begin(), buffer.begin() + 256));
  EXPECT_EQ(Bytes(256, 0xAA), Bytes(buffer.begin() + 256, buffer.end()));

  // Every call asks the driver anew, with the whole 260-byte record.
  const auto gets = HdmiGets(KSPROPERTY_HDMI_EDID);
  // One read for each of the four calls above: size query, too small, exact and larger. Nothing is
  // kept between calls, so an EDID changed in the meantime is seen.
  ASSERT_EQ(4u, gets.size());
  for (const auto& g : gets)
    EXPECT_EQ(260u, g.size);
}

TEST_F(HdHdmi, EdidLengthTheRecordCannotHoldIsRefused) {
  // The record has room for 256 bytes, so -1 and 257 are the nearest lengths outside it. The
  // length comes from the driver and has to be checked before it is used for a copy.
  for (std::int32_t bad : {-1, 257, INT_MAX, INT_MIN}) {
    device_.SetEdidLength(bad);
    int length = 1234;
    EXPECT_HR(E_UNEXPECTED, ZQPHD_GetEDID(handle_, nullptr, &length)) << bad;
    // Unlike the case of a buffer that is too small, the caller's length is left alone, since the
    // driver's number is no use as a size.
    EXPECT_EQ(1234, length) << bad;
    Bytes buffer(1024, 0xAA);
    // Large enough for 257 bytes, so the refusal is due to the record and not to the caller's
    // buffer. For INT_MAX it is too small, yet the answer is the same: the record is checked
    // first.
    length = 1024;
    EXPECT_HR(E_UNEXPECTED, ZQPHD_GetEDID(handle_, buffer.data(), &length)) << bad;
    EXPECT_EQ(1024, length);
    EXPECT_EQ(Bytes(1024, 0xAA), buffer) << bad;
  }
  // An empty EDID is a length like any other.
  device_.SetEdid({});
  int length = -1;
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, nullptr, &length));
  EXPECT_EQ(0, length);
  unsigned char one = 0x5A;
  // length is 0 from the size query, and a capacity of 0 is enough for 0 bytes: the call succeeds
  // and leaves the guard byte alone.
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, &one, &length));
  EXPECT_EQ(0x5A, one);
}

TEST_F(HdHdmi, EdidWithoutALengthPointerIsEPointer) {
  Bytes buffer(256);
  EXPECT_HR(E_POINTER, ZQPHD_GetEDID(handle_, nullptr, nullptr));
  EXPECT_HR(E_POINTER, ZQPHD_GetEDID(handle_, buffer.data(), nullptr));
  // The length pointer is checked before the driver is asked, with or without a buffer.
  EXPECT_TRUE(device_.Journal().empty());
}

TEST_F(HdHdmi, SetEdidSendsTheWholeRecord) {
  // 300 bytes, so that the refused length of 257 further down still describes memory that exists.
  const Bytes data = Pattern(300, 3);
  struct Case {
    std::int32_t length;
    HRESULT expected;  // the card refuses a negative length itself
  };
  for (const Case c :
       {Case{128, S_OK}, Case{256, S_OK}, Case{1, S_OK}, Case{0, S_OK}, Case{-5, E_INVALIDARG}}) {
    device_.ClearJournal();
    EXPECT_HR(c.expected, ZQPHD_SetEDID(handle_, data.data(), c.length)) << c.length;
    const auto sets = HdmiSets(KSPROPERTY_HDMI_EDID);
    ASSERT_EQ(1u, sets.size()) << c.length;
    ASSERT_EQ(260u, sets[0].data.size());
    // The record starts with the length as a 32-bit number, and the 256 data bytes follow at
    // offset 4, which makes 260. The -5 is sent as it is; the library's own limit is the upper
    // one.
    EXPECT_EQ(c.length, sim::GetI32(sets[0].data, 0));
    // A negative length copies nothing, so for -5 the expected data area is all zeros, as it is
    // for 0.
    const std::size_t n = c.length > 0 ? static_cast<std::size_t>(c.length) : 0;
    // The part after the copied bytes must be zero and not leftover memory. For length 1 the area
    // is a single 3 followed by 255 zeros.
    Bytes expectedArea(256, 0);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), expectedArea.begin());
    EXPECT_EQ(expectedArea, Bytes(sets[0].data.begin() + 4, sets[0].data.end())) << c.length;
  }

  device_.ClearJournal();
  // One more than the record holds. Here the library refuses by itself, as the empty journal below
  // confirms.
  EXPECT_HR(E_INVALIDARG, ZQPHD_SetEDID(handle_, data.data(), 257));
  EXPECT_HR(E_POINTER, ZQPHD_SetEDID(handle_, nullptr, 10));
  EXPECT_TRUE(device_.Journal().empty());
  EXPECT_HR(S_OK, ZQPHD_SetEDID(handle_, nullptr, 0));  // nothing to copy

  // The card presents what was written.
  Bytes custom = sim::hdmi::BuildEdid();
  // Keeps the first 128-byte block. Byte 126 holds the number of extension blocks, so it has to
  // become 0 once the second block is gone.
  custom.resize(128);
  custom[126] = 0;  // no extension
  // Computed last, because the checksum covers byte 126 as well and would be wrong if taken before
  // that change.
  custom[127] = sim::hdmi::EdidBlockChecksum(custom.data());
  ASSERT_TRUE(sim::hdmi::EdidIsWellFormed(custom));
  EXPECT_HR(S_OK, ZQPHD_SetEDID(handle_, custom.data(), 128));
  int length = 0;
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, nullptr, &length));
  EXPECT_EQ(128, length);
  Bytes back(128);
  // length still holds the 128 from the size query and now serves as the capacity.
  EXPECT_HR(S_OK, ZQPHD_GetEDID(handle_, back.data(), &length));
  EXPECT_EQ(custom, back);
}

// --- repeater mode and HDCP --------------------------------------------------------------

TEST_F(HdHdmi, RepeaterModeRecordIsSentUnchanged) {
  const Bytes record = Pattern(647, 11);
  EXPECT_HR(S_OK, ZQPHD_SetRepeaterMode(handle_, record.data()));
  const auto sets = HdmiSets(KSPROPERTY_HDMI_REPEATER_MODE);
  ASSERT_EQ(1u, sets.size());
  // Vector equality covers the size too, so a record that was cut or padded would fail.
  EXPECT_EQ(record, sets[0].data);
  EXPECT_EQ(record, device_.RepeaterMode());
}

TEST_F(HdHdmi, HdcpValuesPassThrough) {
  device_.SetHdcpStatus(0x13);
  int status = 0;
  EXPECT_HR(S_OK, ZQPHD_GetHDCPStatus(handle_, &status));
  EXPECT_EQ(0x13, status);
  device_.ClearJournal();
  // A null output pointer is accepted here, but the read still takes place and its result is still
  // returned.
  EXPECT_HR(S_OK, ZQPHD_GetHDCPStatus(handle_, nullptr));  // still read
  EXPECT_EQ(1u, HdmiGets(KSPROPERTY_HDMI_HDCP_STATUS).size());

  // Four different bytes, so that the 4, 3, 2, 1 in the request shows the value going out as a
  // little-endian 32-bit number.
  EXPECT_HR(S_OK, ZQPHD_SetHDCPContent(handle_, 0x01020304));
  ASSERT_EQ(1u, HdmiSets(KSPROPERTY_HDMI_HDCP_CONTENT).size());
  EXPECT_EQ((Bytes{4, 3, 2, 1}), HdmiSets(KSPROPERTY_HDMI_HDCP_CONTENT)[0].data);
  EXPECT_EQ(0x01020304, device_.HdcpContent());
  int content = 0;
  EXPECT_HR(S_OK, ZQPHD_GetHDCPContent(handle_, &content));
  EXPECT_EQ(0x01020304, content);
  device_.ClearJournal();
  EXPECT_HR(S_OK, ZQPHD_GetHDCPContent(handle_, nullptr));
  EXPECT_EQ(1u, HdmiGets(KSPROPERTY_HDMI_HDCP_CONTENT).size());
}

// --- results -----------------------------------------------------------------------------

TEST_F(HdHdmi, OtherSuccessCodesBecomeSOkAndFailuresPassThrough) {
  // record and edid are captured by reference in the table below, so they must live until the loop
  // has ended.
  const Bytes record = Pattern(647, 1);
  const Bytes edid = device_.Edid();
  struct Case {
    const char* what;
    CallKind kind;
    DWORD property;
    std::function<long(void*)> call;
  };
  // The calls pass valid arguments, and the outputs go to locals that are thrown away: just the
  // returned code is of interest.
  const Case cases[] = {
      {"SetHDCPContent", CallKind::Set, KSPROPERTY_HDMI_HDCP_CONTENT,
       [](void* h) { return ZQPHD_SetHDCPContent(h, 1); }},
      {"SetEDID", CallKind::Set, KSPROPERTY_HDMI_EDID,
       [&](void* h) { return ZQPHD_SetEDID(h, edid.data(), 256); }},
      {"SetRepeaterMode", CallKind::Set, KSPROPERTY_HDMI_REPEATER_MODE,
       [&](void* h) { return ZQPHD_SetRepeaterMode(h, record.data()); }},
      {"IsHDMIPropertySupported", CallKind::Get, KSPROPERTY_HDMI_SUPPORT,
       [](void* h) { return ZQPHD_IsHDMIPropertySupported(h); }},
      {"GetHDMIInfoFrame", CallKind::Get, 1,
       [](void* h) {
         ZQP_INFOFRAME f;
         return ZQPHD_GetHDMIInfoFrame(h, 2, &f);
       }},
      {"GetAKSV", CallKind::Get, KSPROPERTY_HDMI_AKSV,
       [](void* h) {
         unsigned char a[5];
         return ZQPHD_GetAKSV(h, a);
       }},
      {"GetEDID", CallKind::Get, KSPROPERTY_HDMI_EDID,
       [](void* h) {
         int n = 0;
         return ZQPHD_GetEDID(h, nullptr, &n);
       }},
      {"GetHDCPStatus", CallKind::Get, KSPROPERTY_HDMI_HDCP_STATUS,
       [](void* h) { return ZQPHD_GetHDCPStatus(h, nullptr); }},
      {"GetHDCPContent", CallKind::Get, KSPROPERTY_HDMI_HDCP_CONTENT,
       [](void* h) { return ZQPHD_GetHDCPContent(h, nullptr); }},
  };
  for (const Case& c : cases) {
    // Removes the failure left by the previous case, so that one fault at a time is in force.
    device_.ClearFaults();
    // The request has to be performed: the getters then receive real data, and ZQPHD_GetEDID finds
    // a length it accepts. What is left to see is S_FALSE becoming S_OK.
    device_.AddFault(OnHdmi(c.kind, c.property, S_FALSE, /*perform=*/true));
    EXPECT_HR(S_OK, c.call(handle_)) << c.what;
    device_.ClearFaults();
    device_.AddFault(OnHdmi(c.kind, c.property, E_ACCESSDENIED));
    EXPECT_HR(E_ACCESSDENIED, c.call(handle_)) << c.what;
  }
}

TEST_F(HdHdmi, ACardWithoutTheHdmiSetAnswersWithAFailure) {
  EXPECT_HR(S_OK, ZQPHD_IsHDMIPropertySupported(handle_));
  // The property still exists but can no longer be read, which gives a different error from a set
  // that is missing altogether.
  device_.Prop(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_SUPPORT).support = KSPROPERTY_SUPPORT_SET;
  EXPECT_HR(E_NOTIMPL, ZQPHD_IsHDMIPropertySupported(handle_));
  device_.RemoveSet(PROPSETID_HDMI_CAPTURE);
  EXPECT_HR(E_PROP_SET_UNSUPPORTED, ZQPHD_IsHDMIPropertySupported(handle_));  // not S_FALSE
  int status = 0;
  EXPECT_HR(E_PROP_SET_UNSUPPORTED, ZQPHD_GetHDCPStatus(handle_, &status));
}

TEST(HdHdmiNoPropertySet, EveryHdmiOperationIsEFail) {
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::PropertySet, sim::kAbsent);
  // Made directly, because opening such a device yields no handle: detection itself needs
  // IKsPropertySet.
  Handle h = MakeHandler(DEVICE_TYPE_HD, device);
  ZQP_INFOFRAME frame;
  unsigned char bytes[647] = {};
  // Serves as the capacity for ZQPHD_GetEDID and as the output of the two HDCP getters.
  int i = 256;
  // The arguments are valid, so the missing interface is the reason for E_FAIL in each call.
  const std::function<long()> calls[] = {
      [&] { return ZQPHD_IsHDMIPropertySupported(h); },
      [&] { return ZQPHD_GetHDMIInfoFrame(h, 3, &frame); },
      [&] { return ZQPHD_GetAKSV(h, bytes); },
      [&] { return ZQPHD_SetRepeaterMode(h, bytes); },
      [&] { return ZQPHD_SetEDID(h, bytes, 16); },
      [&] { return ZQPHD_GetEDID(h, bytes, &i); },
      [&] { return ZQPHD_GetHDCPStatus(h, &i); },
      [&] { return ZQPHD_SetHDCPContent(h, 1); },
      [&] { return ZQPHD_GetHDCPContent(h, &i); },
  };
  int n = 0;
  for (const auto& call : calls)
    EXPECT_HR(E_FAIL, call()) << "call " << n++;
}

// --- event notification ------------------------------------------------------------------

void* FakeEvent() {
  // A made-up value that is passed along and compared. Its eight bytes all differ, so a wrong byte
  // order or offset would show.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x0123456789ABCDEFull));
}

TEST_F(HdHdmi, EventEnableSendsTheRequestAndTheCallersHandle) {
  EXPECT_HR(S_OK, ZQPHD_EnableEventNotify(handle_, sim::kHdEventInfoFrameChanged, FakeEvent()));
  const auto events = device_.Calls(CallKind::KsEvent);
  ASSERT_EQ(1u, events.size());
  const sim::Call& e = events[0];
  EXPECT_TRUE(IsEqualGUID(EVENTSETID_CAPTURE, e.set));
  EXPECT_EQ(static_cast<ULONG>(sim::kHdEventInfoFrameChanged), e.id);
  EXPECT_EQ(1u, e.flags);  // KSEVENT_TYPE_ENABLE
  // A KSEVENT is a 16-byte GUID followed by two 32-bit numbers, the identifier and the flags.
  EXPECT_EQ(24u, e.requestSize);
  EXPECT_EQ(32u, e.size);
  // KSEVENTDATA: KSEVENTF_EVENT_HANDLE, padding, the handle, two reserved zeros.
  Bytes expected(32, 0);
  expected[0] = 1;
  const auto handleValue = reinterpret_cast<std::uintptr_t>(FakeEvent());
  // The handle starts at offset 8, after 4 bytes of flags and 4 of padding, lowest byte first: in
  // a 64-bit build byte 8 is 0xEF and byte 15 is 0x01.
  for (int i = 0; i < 8; ++i)
    expected[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(handleValue) >> (8 * i));
  EXPECT_EQ(expected, e.data);

  // Looks at the device's state and not at the request: the event has been registered with the
  // caller's own handle.
  const auto enabled = device_.EnabledEvents();
  ASSERT_EQ(1u, enabled.size());
  EXPECT_EQ(static_cast<ULONG>(sim::kHdEventInfoFrameChanged), enabled[0].id);
  EXPECT_EQ(FakeEvent(), enabled[0].event);
}

TEST_F(HdHdmi, EventEnableReturnsExactlyWhatTheDriverAnswers) {
  // An identifier the card does not know goes to it unchanged.
  EXPECT_HR(E_PROP_ID_UNSUPPORTED, ZQPHD_EnableEventNotify(handle_, 77, FakeEvent()));
  ASSERT_EQ(1u, device_.Calls(CallKind::KsEvent).size());
  EXPECT_EQ(77u, device_.Calls(CallKind::KsEvent)[0].id);
  // With IKsControl present, a null event gives E_HANDLE; the E_POINTER of the last test stands
  // for the missing interface.
  EXPECT_HR(E_HANDLE, ZQPHD_EnableEventNotify(handle_, 0, nullptr));

  Fault f;
  f.kind = CallKind::KsEvent;
  f.result = S_FALSE;
  f.perform = true;
  // Applies to one call, so the next fault added below meets a driver that answers normally again.
  f.times = 1;
  device_.AddFault(f);
  // S_FALSE comes back unchanged, unlike in the property functions above, which turn it into S_OK.
  EXPECT_HR(S_FALSE, ZQPHD_EnableEventNotify(handle_, 0, FakeEvent()));
  f.result = E_ACCESSDENIED;
  f.perform = false;
  device_.AddFault(f);
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_EnableEventNotify(handle_, 1, FakeEvent()));
  // Four enables were tried. The unknown identifier and the null event were refused, and the
  // E_ACCESSDENIED one was not performed.
  EXPECT_EQ(1u, device_.EnabledEvents().size());  // the S_FALSE one
}

TEST(HdHdmiNoControl, EventEnableWithoutIKsControlIsEPointer) {
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::Control, sim::kAbsent);
  // Opening still works, since detection goes by the property sets; the loss of IKsControl shows
  // when an event is enabled.
  Handle h = Open(device);
  ASSERT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(h));
  EXPECT_HR(E_POINTER, ZQPHD_EnableEventNotify(h, 0, FakeEvent()));
  EXPECT_TRUE(device.Calls(CallKind::KsEvent).empty());
  EXPECT_TRUE(device.EnabledEvents().empty());
}

}  // namespace
}  // namespace zqp::test
