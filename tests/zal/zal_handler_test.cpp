// Zal family handler: construction and teardown, device information, event
// registrations, signal status and change detection, Initialize and the input
// types with their code translation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ks/sets.h"
#include "zal_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Iface;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Turns a plain number into an event handle. No event object stands behind it, so tests may pass
// it on and compare it, but nothing may wait on it or signal it.
HANDLE FakeEvent(std::uintptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

// --- open, Initialize, close ---------------------------------------------------

TEST(ZalOpen, ReadsTheDeviceInformationOnceAndKeepsOneReference) {
  // Opened by hand instead of through ZalTest, because that fixture clears the journal after
  // opening and the construction calls checked here would be lost.
  sim::ZalDevice device;
  Handle h = Open(device);
  ASSERT_NE(nullptr, h.get());
  EXPECT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(h));
  EXPECT_EQ(1, device.RefCount(Iface::Zal));  // the frame's test reference went back
  const auto info = ZalCalls(device, sim::kZalGetDeviceInfo);
  ASSERT_EQ(1u, info.size());
  // The journal holds the buffer as the handler passed it in, not the answer: the simulated card's
  // record carries a serial number, so its answer could not be 224 zero bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(224, 0), info[0].data);  // a zeroed record
}

// Initialize runs inside the open, so its progress shows in the journal. After the device
// information (3) it asks for the input timing (26), the signal status (27) and then position 28,
// and it stops at the first failure. A failed Initialize does not fail the open: the handle is
// expected in each row.
TEST(ZalOpen, InitializeAsksTheDeviceOnlyAfterTheHdStepSucceeded) {
  struct Case {
    const char* name;
    bool hdStatusReadable;
    ULONG failingPosition;  // 0: none
    std::vector<ULONG> positions;
  };
  const Case cases[] = {
      {"no HD status: the HD step fails first", false, 0, {3}},
      {"HD status readable", true, 0, {3, 26, 27, 28}},
      {"the signal status fails", true, sim::kZalGetVideoSignalStatus, {3, 26, 27}},
      {"the input timing fails", true, sim::kZalGetInputTiming, {3, 26}},
  };
  for (const Case& c : cases) {
    sim::ZalDevice device;
    // The HD step reads this property through the filter's property set. Without the property the
    // step fails, and the journal ends at position 3.
    if (c.hdStatusReadable) {
      device.SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS,
                     std::vector<std::uint8_t>(48, 0), KSPROPERTY_SUPPORT_GET);
    }
    // The fault has to be in place before Open, since the calls it is meant to hit are made while
    // the handle is being created.
    if (c.failingPosition != 0) device.AddFault(ZalFault(c.failingPosition, E_ACCESSDENIED));
    Handle h = Open(device);
    ASSERT_NE(nullptr, h.get()) << c.name;
    EXPECT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(h)) << c.name;
    EXPECT_EQ(c.positions, ZalPositions(device)) << c.name;
    // The HD step acquires the colour controls whatever follows.
    EXPECT_EQ(1, device.RefCount(Iface::VideoProcAmp)) << c.name;
  }
}

TEST(ZalClose, WithdrawsRegistrationsInOrderBeforeReleasing) {
  sim::ZalDevice device;
  Handle h = Open(device);
  int value = 0;
  ASSERT_HR(S_OK, ZQPHD_GetVideoProcParam(h, 0, &value));
  // Identifier 7 has no event bit and is registered with an empty mask. It still yields a cookie,
  // so the close has to withdraw it like the other two.
  for (unsigned id : {0u, 3u, 7u})
    ASSERT_HR(S_OK, ZQPHD_EnableEventNotify(h, id, FakeEvent(0x100 + id)));
  // The first withdrawal fails; the others are made all the same.
  device.AddFault(ZalFault(sim::kZalUnregisterNotification, E_FAIL, 1));
  // Copied before the close, which empties the device's list. The cookies in registration order
  // are what the withdrawals are compared with.
  const auto registered = device.Registrations();
  ASSERT_EQ(3u, registered.size());
  // From here on both logs show the close alone. Opening already gave back a test reference, which
  // would otherwise stand at the head of the release log.
  device.ClearJournal();
  device.ClearReleaseLog();

  // Closing destroys the handler. The checks below read the simulated device, which outlives it.
  h.reset();

  const auto unregisters = ZalCalls(device, sim::kZalUnregisterNotification);
  ASSERT_EQ(3u, unregisters.size());
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<std::int64_t>(registered[i].cookie), unregisters[i].value) << i;
  // The log holds registrations as well as withdrawals, hence the filter. Each entry carries the
  // interface's reference count at that moment; a handler that released the interface before
  // withdrawing would show 0 here.
  for (const sim::ZalRegistration& r : device.RegistrationLog()) {
    if (!r.registered) {
      EXPECT_EQ(1, r.references);  // the interface was still held
    }
  }
  EXPECT_THAT(device.ReleaseLog(),
              ElementsAre(Iface::Zal, Iface::VideoProcAmp, Iface::PropertySet, Iface::Control));
  // Nothing the handler acquired is left over. The count of 1 on the next line is the device's own
  // reference, so 0 there would mean the close had released something it did not own.
  EXPECT_EQ(0, device.OutstandingReferences());
  EXPECT_EQ(1, device.RefCount(Iface::Unknown));
  EXPECT_FALSE(device.OverReleased());
}

// Compares the reference counts after a full open and close when construction or registration goes
// wrong. An early exit that forgets a release leaves a count above zero, and one that releases
// twice shows up as an over-release.
TEST(ZalClose, EveryInterfaceIsBalancedWhateverTheDeviceAnswered) {
  struct Case {
    const char* name;
    ULONG failingPosition;
  };
  const Case cases[] = {
      {"normal", 0},
      {"device information fails", sim::kZalGetDeviceInfo},
      {"registration fails", sim::kZalRegisterNotification},
  };
  for (const Case& c : cases) {
    sim::ZalDevice device;
    if (c.failingPosition != 0) device.AddFault(ZalFault(c.failingPosition, E_FAIL));
    {
      Handle h = Open(device);
      ASSERT_NE(nullptr, h.get()) << c.name;
      // The results of these two calls are ignored on purpose, as they differ from row to row.
      // They are here to give the handler something to clean up, or a failed registration that it
      // must not try to keep.
      ZQPHD_EnableEventNotify(h, 1, FakeEvent(1));
      ZQPHD_IsSignalChanged(h);
    }
    EXPECT_EQ(0, device.OutstandingReferences()) << c.name;
    EXPECT_EQ(1, device.RefCount(Iface::Unknown)) << c.name;
    EXPECT_FALSE(device.OverReleased()) << c.name;
    EXPECT_TRUE(device.Registrations().empty()) << c.name;
  }
}

// --- a handle without the interface ---------------------------------------------

TEST(ZalWithoutInterface, EveryInterfaceOperationAnswersEFail) {
  // There are two ways to a handler without its interface: the filter never hands it out, or it
  // does and the first device information read fails, upon which the handler releases it. Both
  // must behave alike afterwards.
  struct Variant {
    const char* name;
    bool refuseInterface;  // else GetDeviceInfo fails
  };
  for (const Variant v : {Variant{"GetDeviceInfo failed", false},
                          Variant{"the filter refused the interface", true}}) {
    sim::ZalDevice device;
    Handle h;
    if (v.refuseInterface) {
      // The handler is built directly for the Zal type, so this variant does not depend on how
      // Open recognises a card whose interface is missing.
      device.SetAvailability(Iface::Zal, sim::kAbsent);
      h = MakeHandler(DEVICE_TYPE_ZAL, device);
    } else {
      // The fault applies once and is used up by the construction. Later calls would succeed if
      // they reached the device, so the E_FAIL answers below come from the missing interface and
      // not from the fault.
      device.AddFault(ZalFault(sim::kZalGetDeviceInfo, E_ACCESSDENIED, 1));
      h = Open(device);
    }
    ASSERT_NE(nullptr, h.get()) << v.name;
    EXPECT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(h)) << v.name;
    EXPECT_EQ(0, device.RefCount(Iface::Zal)) << v.name;  // released at construction
    // Cleared so that the empty list checked after the calls proves that none of them touched the
    // private interface.
    device.ClearJournal();

    int a = 7, b = 7, c = 7, d = 7;
    unsigned char p = 7, q = 7, r = 7;
    unsigned int u = 7;
    DEVICE_HARDWARE_INFO info{};
    ZQP_INFOFRAME frame{};
    unsigned char edid[256];
    char serial[SERIAL_NUMBER_SIZE] = "untouched";
    // The elements of a braced list are evaluated from left to right, so the index in a failure
    // message counts down this list from 0: "call 3" is ZQP_IsSignalPresent.
    const long results[] = {
        ZQP_GetHardwareInfo(h, &info),
        ZQP_GetFirmwareVerInfo(h, &p, &u, &q),
        ZQP_GetSerialNo(h, serial),
        ZQP_IsSignalPresent(h),
        ZQPHD_IsSignalProgressive(h),
        ZQPHD_IsSignalChanged(h),
        ZQPHD_GetSignalFormat(h, &a, &b, &c),
        ZQPHD_EnableEventNotify(h, 0, FakeEvent(1)),
        ZQPHD_IsAutoDetectInputType(h),
        ZQPHD_SetAutoDetectInputType(h, 1),
        ZQPHD_GetSupportedInputTypes(h, &a),
        ZQPHD_GetInputType(h, &a),
        ZQPHD_SetInputType(h, 0),
        ZQPHD_GetScaleType(h, &a),
        ZQPHD_SetScaleType(h, 0),
        ZQPHD_GetDeinterlaceType(h, &a),
        ZQPHD_SetDeinterlaceType(h, 0),
        ZQPHD_GetSamplingPhaseRange(h, &p, &q, &r),
        ZQPHD_GetSamplingPhase(h, &p),
        ZQPHD_SetSamplingPhase(h, 0, 1),
        ZQPHD_GetSamplingCountRange(h, &a, &b, &c),
        ZQPHD_GetSamplingCount(h, &a),
        ZQPHD_SetSamplingCount(h, 2200),
        ZQPHD_GetDefClip(h, &a, &b, &c, &d),
        ZQPHD_GetClip(h, &a, &b, &c, &d),
        ZQPHD_SetClip(h, 0, 0, 1, 1),
        ZQPHD_IsHDMIPropertySupported(h),
        ZQPHD_GetHDMIInfoFrame(h, 1, &frame),
        ZQPHD_SetEDID(h, edid, 128),
        ZQPHD_GetEDID(h, edid, &a),
    };
    for (std::size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i)
      EXPECT_HR(E_FAIL, results[i]) << v.name << ", call " << i;
    EXPECT_TRUE(device.Calls(CallKind::Zal).empty()) << v.name;
    EXPECT_EQ(7, a) << v.name;
    EXPECT_STREQ("untouched", serial) << v.name;
    // The handler method answers E_NOTIMPL while the export answers E_FAIL. The same pair is
    // expected from a handle that has the interface, so neither code tells whether it is there.
    EXPECT_HR(E_NOTIMPL, ZalHandler(h)->GetFeatureData(0, nullptr, 0)) << v.name;
    unsigned long long feature = 0;
    EXPECT_HR(E_FAIL, ZQP_GetFeatureData(h, 1, &feature)) << v.name;
  }
}

// --- device information ----------------------------------------------------------

// The text a name becomes in the 256-byte field: the longest run of whole
// characters from its start whose conversion fits 255 bytes.
std::string ExpectedNameField(const std::u16string& name) {
  // The handler offers the device a buffer of 260 code units, so whatever a longer name holds
  // beyond that can never reach the result.
  const std::u16string text = name.substr(0, std::min<std::size_t>(name.size(), 260));
  auto convert = [&](std::size_t units) {
    if (units == 0) return std::string();
    const auto* source = reinterpret_cast<const WCHAR*>(text.data());
    // The first call measures and the second converts. As the length is given explicitly, no
    // terminator is counted or written, and the string's size is exactly the number of text bytes.
    // The code page is the system's, which is why the expected text is computed and not written
    // out.
    const int size = WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(units), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, source, static_cast<int>(units), &out[0], size, nullptr,
                        nullptr);
    return out;
  };
  std::string best;
  for (std::size_t k = 1; k <= text.size(); ++k) {
    // A prefix ending on a high surrogate with another unit behind it would cut a character in
    // two, so that length is passed over. With 253 letters and then a pair, k = 254 is skipped and
    // k = 255 tries the pair as a whole.
    const bool splitsPair = k < text.size() && text[k - 1] >= 0xD800 && text[k - 1] <= 0xDBFF;
    if (splitsPair) continue;
    std::string converted = convert(k);
    // One of the 256 bytes belongs to the terminator. Where the code page is UTF-8, 253 letters
    // and a four-byte character make 257 bytes, so the loop ends and the 253 letters stand. Longer
    // prefixes need not be tried once one is too long.
    if (converted.size() > 255) break;
    best = std::move(converted);
  }
  return best;
}

// The record is filled with a pattern first, so untouched bytes can be told from bytes written as
// zero. After the 256-byte text, 40 bytes remain that the handler has to leave alone.
TEST_F(ZalTest, HardwareInfoFillsOnlyTheFirstText) {
  DEVICE_HARDWARE_INFO info;
  std::memset(&info, 0x5C, sizeof(info));
  ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &info));
  EXPECT_STREQ("ZAL 4K HDMI/VGA capture card", info.text1);
  const std::vector<std::uint8_t> rest(reinterpret_cast<std::uint8_t*>(&info) + 256,
                                       reinterpret_cast<std::uint8_t*>(&info) + sizeof(info));
  EXPECT_EQ(std::vector<std::uint8_t>(40, 0x5C), rest);
  const auto calls = ZalCalls(device_, sim::kZalGetDeviceName);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(260, calls[0].value);  // capacity in code units

  device_.AddFault(ZalFault(sim::kZalGetDeviceName, E_ACCESSDENIED));
  std::memset(&info, 0x5C, sizeof(info));
  // The device's E_ACCESSDENIED does not reach the caller, who gets E_FAIL and a record without a
  // single changed character at its start.
  EXPECT_HR(E_FAIL, ZQP_GetHardwareInfo(handle_, &info));
  EXPECT_EQ(0x5C, static_cast<unsigned char>(info.text1[0]));
}

TEST_F(ZalTest, ALongNameIsCutAtACharacterBoundaryAndTerminated) {
  struct Case {
    const char* name;
    std::u16string deviceName;
  };
  // The rows lie around two limits, 255 bytes of text and 260 units of buffer. In UTF-8, 250
  // letters and two accented ones take 254 bytes; a third would make 256, so the text ends one
  // byte short of the limit instead of within a character.
  const Case cases[] = {
      {"short", u"ZAL capture"},
      {"255 characters fit", std::u16string(255, u'B')},
      {"256 characters", std::u16string(256, u'C')},
      {"300 units, the buffer's 260 without a NUL", std::u16string(300, u'A')},
      {"two-byte characters at the end", std::u16string(250, u'A') + std::u16string(10, u'\u00E9')},
      {"a surrogate pair at the end", std::u16string(253, u'A') + u"\U0001F600" + u"Z"},
  };
  for (const Case& c : cases) {
    device_.SetDeviceName(c.deviceName);
    DEVICE_HARDWARE_INFO info;
    std::memset(&info, 'x', sizeof(info));
    ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &info)) << c.name;
    // The length is searched for within the field because a missing terminator would send strlen
    // past its end. The record was filled with 'x', so a NUL found here was written by the call.
    const std::size_t length = strnlen(info.text1, sizeof(info.text1));
    ASSERT_LT(length, sizeof(info.text1)) << c.name;  // terminated
    EXPECT_EQ(ExpectedNameField(c.deviceName), std::string(info.text1)) << c.name;
  }
}

TEST_F(ZalTest, FirmwareVersionComesFromTheDeviceInformation) {
  struct Case {
    std::uint16_t modelCode;
    const char* modelName;
    const char* codeText;
  };
  const Case cases[] = {
      {0x5A, "Zal-5a", "5a"},
      {0, "Zal-0", "0"},
      {0x1234, "Zal-1234", "1234"},
      {0xBEEF, "Zal-beef", "beef"},
  };
  for (const Case& c : cases) {
    // The identity changes after the card was opened. The expected texts can match only if the
    // call asks the device again instead of using the record read at construction.
    device_.Identity().modelCode = c.modelCode;
    char model[12];
    char text[8];
    char serial[SERIAL_NUMBER_SIZE];
    // The pattern marks what the call leaves alone. The longest name, "Zal-1234", takes 8
    // characters and a NUL, so index 9 is the first byte that must still hold 0x7F.
    std::memset(model, 0x7F, sizeof(model));
    std::memset(text, 0x7F, sizeof(text));
    // The two outputs preset to 0xEE are those the handler does not supply; the values must
    // survive a successful call.
    std::uint8_t value8 = 0, flashType = 0xEE;
    std::uint32_t value32 = 0, value32b = 0, value32c = 0xEEEEEEEE;
    ASSERT_HR(S_OK, handler()->GetFirmwareVerInfo(model, text, &value8, &value32, &value32b,
                                                  &value32c, &flashType, serial));
    EXPECT_STREQ(c.modelName, model);
    EXPECT_STREQ(c.codeText, text);
    EXPECT_EQ(0x7F, model[9]);  // at most 9 bytes
    EXPECT_EQ(0x03, value8);
    EXPECT_EQ(0x00020105u, value32);
    EXPECT_EQ(0x20241020u, value32b);
    EXPECT_STREQ("ZL5A-2410-00042", serial);
    EXPECT_EQ(0xEEEEEEEEu, value32c);  // outputs 6 and 7 are not written
    EXPECT_EQ(0xEE, flashType);
  }
  // Every output null: the device is asked all the same.
  device_.ClearJournal();
  EXPECT_HR(S_OK, handler()->GetFirmwareVerInfo(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<ULONG>{sim::kZalGetDeviceInfo}, ZalPositions(device_));
}

// The export combines two sources: three values come from the card's information record over the
// private interface, and the version byte comes from a kernel-streaming method of the driver.
TEST_F(ZalTest, VersionExportsTakeTheVersionByteFromTheDriver) {
  unsigned char value8 = 0, versionByte = 0;
  unsigned int value32 = 0, value32b = 0;
  ASSERT_HR(S_OK, ZQP_GetFirmwareVerInfoEx(handle_, &value8, &value32, &value32b, &versionByte));
  EXPECT_EQ(0x03, value8);
  EXPECT_EQ(0x00020105u, value32);
  EXPECT_EQ(0x20241020u, value32b);
  EXPECT_EQ(0x07, versionByte);  // KSMETHOD_DEVICE_VERSION_BYTE
  EXPECT_EQ(1u, device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE).size());

  device_.AddFault(ZalFault(sim::kZalGetDeviceInfo, E_ACCESSDENIED));
  // The journal is cleared so that the empty method list below covers the failing call alone. The
  // record is read first, and its failure ends the export before the driver is asked and before an
  // output is written.
  device_.ClearJournal();
  value8 = 0x55;
  EXPECT_HR(E_FAIL, ZQP_GetFirmwareVerInfo(handle_, &value8, &value32, &versionByte));
  EXPECT_EQ(0x55, value8);
  EXPECT_TRUE(device_.Calls(CallKind::KsMethod).empty());  // the version byte is not asked for
}

TEST_F(ZalTest, SerialNumberEndsAtItsNulOrAtTheRecordsEnd) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> field;  // bytes 206 to 223
    const char* expected;
  };
  // The field has 18 bytes, and all of them are filled here. The result is 17 characters, because
  // the last place goes to the terminator; the row with 17 letters and a NUL gives the same length
  // without losing anything.
  std::vector<std::uint8_t> unterminated(18, 'S');
  std::vector<std::uint8_t> nulInLastByte(17, 'T');
  nulInLastByte.push_back(0);
  const Case cases[] = {
      {"terminated", {'Z', 'L', '-', '1', 0, 'x', 'x'}, "ZL-1"},
      {"empty", {0, 'x'}, ""},
      {"NUL in the record's last byte", nulInLastByte, "TTTTTTTTTTTTTTTTT"},
      {"no NUL before the record's end", unterminated, "SSSSSSSSSSSSSSSSS"},
  };
  for (const Case& c : cases) {
    // The whole record is replaced, and the serial number is placed at offset 206, from where it
    // runs to the record's end at 224.
    std::vector<std::uint8_t> info(224, 0);
    std::copy(c.field.begin(), c.field.end(), info.begin() + 206);
    device_.SetDeviceInfoBytes(info);
    char serial[SERIAL_NUMBER_SIZE];
    std::memset(serial, 0x7F, sizeof(serial));
    ASSERT_HR(S_OK, ZQP_GetSerialNo(handle_, serial)) << c.name;
    EXPECT_STREQ(c.expected, serial) << c.name;
    // At most 18 bytes may be written, 17 characters and a NUL, so index 18 keeps the pattern.
    EXPECT_EQ(0x7F, serial[18]) << c.name;  // nothing written beyond the record's text
  }
}

TEST_F(ZalTest, FeatureDataIsNotImplemented) {
  unsigned long long value = 99;
  EXPECT_HR(E_FAIL, ZQP_GetFeatureData(handle_, 1, &value));
  EXPECT_EQ(99u, value);
  std::uint8_t table[128];
  EXPECT_HR(E_NOTIMPL, handler()->GetFeatureData(0, table, sizeof(table)));
  // The whole journal is checked, not just the private interface: both calls are answered without
  // any request to the device.
  EXPECT_TRUE(device_.Journal().empty());
}

// --- event notification -------------------------------------------------------------

TEST_F(ZalTest, EventIdentifiersBecomeBitsThirtyTwoToThirtySix) {
  struct Case {
    unsigned id;
    ULONGLONG mask;
  };
  const Case cases[] = {
      {0, 0x100000000ull},
      {1, 0x200000000ull},
      {2, 0x400000000ull},
      {3, 0x800000000ull},
      {4, 0x1000000000ull},
      {5, 0},
      {7, 0},
      {0xFFFFFFFFu, 0},
  };
  // An identifier up to 4 becomes bit 32 + id, so 3 gives 0x800000000. Anything above is not
  // refused but registered with mask 0. The low four bits of the identifier go into the event
  // value, which tells the registrations apart.
  for (const Case& c : cases) {
    ASSERT_HR(S_OK, ZQPHD_EnableEventNotify(handle_, c.id, FakeEvent(0xE0 + (c.id & 0xF)))) << c.id;
    const auto log = device_.RegistrationLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(c.mask, log.back().mask) << c.id;
    EXPECT_EQ(FakeEvent(0xE0 + (c.id & 0xF)), log.back().event) << c.id;
  }
  // The registrations add up, those with an empty mask included: a new one does not replace an
  // earlier one.
  EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), device_.Registrations().size());
  EXPECT_TRUE(device_.Calls(CallKind::KsEvent).empty());  // not the kernel-streaming event set
}

TEST_F(ZalTest, OnlySuccessfulRegistrationsAreKept) {
  // This fault answers in place of the device, so no registration comes about and no cookie may be
  // kept.
  device_.AddFault(ZalFault(sim::kZalRegisterNotification, E_ACCESSDENIED, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_EnableEventNotify(handle_, 0, FakeEvent(1)));
  // Here the device does register and answers S_FALSE. That is a success code, so the cookie has
  // to be kept; a test for S_OK alone would leave the registration behind at the close.
  device_.AddFault(ZalFault(sim::kZalRegisterNotification, S_FALSE, 1, /*perform=*/true));
  EXPECT_HR(S_FALSE, ZQPHD_EnableEventNotify(handle_, 1, FakeEvent(2)));
  // Another event set never reaches the device.
  EXPECT_HR(E_FAIL, handler()->EnableEventNotify(&PROPSETID_HD_CAPTURE, 0, FakeEvent(3)));
  EXPECT_HR(E_FAIL, handler()->EnableEventNotify(nullptr, 0, FakeEvent(3)));
  // The count is two for four calls: the foreign set and the null set were refused before the
  // private interface was reached.
  EXPECT_EQ(2u, ZalCalls(device_, sim::kZalRegisterNotification).size());

  const auto kept = device_.Registrations();
  ASSERT_EQ(1u, kept.size());
  device_.ClearJournal();
  handle_.reset();
  const auto unregisters = ZalCalls(device_, sim::kZalUnregisterNotification);
  // One withdrawal, with the cookie of the S_FALSE registration. The refused one must not lead to
  // a call with a cookie that was never issued.
  ASSERT_EQ(1u, unregisters.size());
  EXPECT_EQ(static_cast<std::int64_t>(kept[0].cookie), unregisters[0].value);
}

// --- signal ------------------------------------------------------------------------

TEST_F(ZalTest, PresenceAndScanTypeFromTheSignalStatus) {
  EXPECT_HR(S_OK, ZQPHD_IsSignalPresent(handle_));
  EXPECT_HR(S_OK, ZQP_IsSignalPresent(handle_));
  EXPECT_HR(S_OK, ZQPHD_IsSignalProgressive(handle_));
  sim::ZalSignal s = sim::Zal1080p60();
  s.interlaced = true;
  s.state = 2;  // any state but 3 is no signal
  device_.SetSignal(s);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalPresent(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_));

  // The interlaced flag (byte 28 of the status) is any nonzero byte.
  const std::uint8_t flags[] = {2, 0x80, 0xFF};
  for (const std::uint8_t flag : flags) {
    // Each round starts from a progressive signal and patches the raw status, so that the exact
    // byte reaches the handler. The values 2 and 0x80 have their lowest bit clear and would be
    // missed by a test of that bit or a comparison with 1.
    device_.SetSignal(sim::Zal1080p60());
    auto status = device_.SignalStatusBytes();
    status[28] = flag;
    device_.SetSignalStatusBytes(status);
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_)) << int{flag};
    EXPECT_HR(S_OK, ZQPHD_IsSignalPresent(handle_)) << int{flag};
  }

  // The fault stays in force for both calls, which treat it differently: the presence check passes
  // the device's code on, the scan type check turns it into E_FAIL.
  device_.AddFault(ZalFault(sim::kZalGetVideoSignalStatus, E_ACCESSDENIED));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_IsSignalPresent(handle_));
  EXPECT_HR(E_FAIL, ZQPHD_IsSignalProgressive(handle_));
}

TEST_F(ZalTest, SignalFormatReadsTimingThenStatus) {
  sim::ZalSignal s = sim::Zal720p60();
  s.frameDuration = 166833;
  device_.SetSignal(s);
  int width = 0, height = 0, duration = 0;
  ASSERT_HR(S_OK, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(1650, width);  // the sampling count, not the clip width
  EXPECT_EQ(720, height);
  EXPECT_EQ(166833, duration);
  // The timing is read first and decides whether there is anything to report; the status is asked
  // second.
  EXPECT_EQ((std::vector<ULONG>{26, 27}), ZalPositions(device_));
  EXPECT_HR(S_OK, ZQP_GetSignalFormat(handle_, nullptr, &height, nullptr));

  // No valid timing: zeros and S_OK, the status is not asked.
  device_.SetTiming(sim::ZalNoTiming());
  device_.ClearJournal();
  // Preset to 7 so that the zeros expected next must have been written by the call.
  width = height = duration = 7;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(0, width);
  EXPECT_EQ(0, height);
  EXPECT_EQ(0, duration);
  EXPECT_EQ(std::vector<ULONG>{26}, ZalPositions(device_));

  // The timing's valid flag (byte 0) is any nonzero byte.
  device_.SetTiming(sim::ZalTiming1080p60());
  // Timing and status disagree on purpose. The expected 1650 and 720 are those of the 720p status,
  // which shows that the timing serves as a gate and does not supply the values.
  device_.SetSignal(sim::Zal720p60());
  for (const std::uint8_t flag : {std::uint8_t{2}, std::uint8_t{0x80}}) {
    auto timing = device_.InputTimingBytes();
    timing[0] = flag;
    device_.SetInputTimingBytes(timing);
    width = height = duration = 7;
    EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration)) << int{flag};
    EXPECT_EQ(1650, width) << int{flag};
    EXPECT_EQ(720, height) << int{flag};
  }

  device_.SetTiming(sim::ZalTiming1080p60());
  width = 7;
  // A failing status read becomes E_FAIL, while a failing timing read further down keeps its own
  // code. In both cases the outputs stay as they were.
  device_.AddFault(ZalFault(sim::kZalGetVideoSignalStatus, E_ACCESSDENIED, 1));
  EXPECT_HR(E_FAIL, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(7, width);
  device_.AddFault(ZalFault(sim::kZalGetInputTiming, E_ACCESSDENIED, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSignalFormat(handle_, &width, &height, &duration));
  EXPECT_EQ(7, width);
}

TEST_F(ZalTest, ChangeDetectionComparesTheSignature) {
  // A valid signal at open: the signature starts at zero, so the first look
  // reports a change.
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));

  struct Step {
    const char* name;
    void (*change)(sim::ZalSignal&);
    HRESULT expected;
  };
  // The steps build on one another, each changing the signal the previous one left. They sort the
  // fields: the state, the value at 46, the default clip's size and the frame duration count as a
  // change; the scan flag, sampling count, height and clip position do not. Without a signal the
  // fields do not count either, so the width of 99 is reported only together with the signal's
  // return.
  const Step steps[] = {
      {"interlaced flag", [](sim::ZalSignal& s) { s.interlaced = !s.interlaced; }, S_FALSE},
      {"sampling count", [](sim::ZalSignal& s) { s.samplingCount += 8; }, S_FALSE},
      {"height at 24", [](sim::ZalSignal& s) { s.height += 2; }, S_FALSE},
      {"default clip left and top", [](sim::ZalSignal& s) { s.clipLeft = s.clipTop = 4; }, S_FALSE},
      {"value at 46", [](sim::ZalSignal& s) { s.value46 += 1; }, S_OK},
      {"default clip width", [](sim::ZalSignal& s) { s.clipWidth -= 8; }, S_OK},
      {"default clip height", [](sim::ZalSignal& s) { s.clipHeight -= 8; }, S_OK},
      {"frame duration", [](sim::ZalSignal& s) { s.frameDuration = 200000; }, S_OK},
      {"signal lost", [](sim::ZalSignal& s) { s.state = 0; }, S_OK},
      {"fields change without a signal", [](sim::ZalSignal& s) { s.clipWidth = 99; }, S_FALSE},
      {"signal back", [](sim::ZalSignal& s) { s.state = 3; }, S_OK},
  };
  for (const Step& step : steps) {
    sim::ZalSignal s = device_.Signal();
    step.change(s);
    device_.SetSignal(s);
    EXPECT_HR(step.expected, ZQPHD_IsSignalChanged(handle_)) << step.name;
    // Asking is not free of effects: the call stores the new signature, so a change is reported
    // once and the second look finds none.
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_)) << step.name << ", again";
  }

  // A failing status read is a failure and keeps the signature.
  device_.AddFault(ZalFault(sim::kZalGetVideoSignalStatus, E_ACCESSDENIED, 1));
  EXPECT_HR(E_FAIL, ZQPHD_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
}

TEST(ZalChange, WithoutASignalAtOpenNothingChangesUntilOneArrives) {
  sim::ZalDevice device;
  device.SetSignal(sim::ZalNoSignal());
  sim::ZalSignal noise = sim::ZalNoSignal();
  // The width is nonzero and the state is 1, not the 3 of a valid signal. A signature that took in
  // the width regardless would differ from the initial zeros and report a change at the first
  // look.
  noise.clipWidth = 640;  // not part of the signature without a valid state
  noise.state = 1;
  device.SetSignal(noise);
  Handle h = Open(device);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));
  device.SetSignal(sim::Zal1080p60());
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(h));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));
}

// --- input selection -------------------------------------------------------------

TEST_F(ZalTest, InputCodesTranslateToInputTypes) {
  struct Case {
    ULONG code;
    int type;
  };
  // The low byte is an index and is dropped for a known kind: 0x2003 has kind 0x20 and becomes
  // type 4, 0x107 becomes type 0. For an unknown kind the whole code comes back unchanged, so
  // 0x300 stays 0x300 and 0xFFFFFFFF reads as -1.
  const Case cases[] = {
      {0x100, 0}, {0x200, 1},     {0x800, 2}, {0x1000, 3},      {0x2003, 4},       {0x400, 5},
      {0x401, 5}, {0x300, 0x300}, {0x0, 0},   {0x4000, 0x4000}, {0xFFFFFFFFu, -1}, {0x107, 0},
  };
  for (const Case& c : cases) {
    device_.SetInputSource(c.code);
    int type = 12345;
    ASSERT_HR(S_OK, ZQPHD_GetInputType(handle_, &type)) << std::hex << c.code;
    EXPECT_EQ(c.type, type) << std::hex << c.code;
  }
  device_.AddFault(ZalFault(sim::kZalGetInputSource, E_ACCESSDENIED, 1));
  int type = 12345;
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetInputType(handle_, &type));
  EXPECT_EQ(12345, type);
}

TEST_F(ZalTest, SupportedInputsSetOneBitPerKnownKind) {
  std::vector<ULONG> many;
  for (ULONG i = 0; i < 16; ++i)
    many.push_back(0x100 | i);
  many.push_back(0x200);  // the 17th code lies beyond the 16 the library takes
  struct Case {
    const char* name;
    std::vector<ULONG> codes;
    int mask;
  };
  // Bit n stands for input type n, so 0x100 gives bit 0, while 0x400 and 0x401 both give bit 5,
  // together 0x21. An unknown kind sets no bit, not even code 0, which ZQPHD_GetInputType reports
  // as 0. With seventeen codes the last would add bit 1; the expected 0x01 shows it is not taken.
  const Case cases[] = {
      {"two codes of one kind", {0x100, 0x400, 0x401}, 0x21},
      {"every kind", {0x100, 0x200, 0x800, 0x1000, 0x2000, 0x400}, 0x3F},
      {"unknown kinds only", {0x300, 0x0, 0x4000}, 0},
      {"none", {}, 0},
      {"seventeen codes", many, 0x01},
  };
  for (const Case& c : cases) {
    device_.SetInputSources(c.codes);
    device_.ClearJournal();
    int mask = -1;
    ASSERT_HR(S_OK, ZQPHD_GetSupportedInputTypes(handle_, &mask)) << c.name;
    EXPECT_EQ(c.mask, mask) << c.name;
    const auto list = ZalCalls(device_, sim::kZalGetInputSources);
    // The list is requested even when the count is zero; the card with no inputs must see this
    // call too.
    ASSERT_EQ(1u, list.size()) << c.name;
    // The count handed over never exceeds the 16 codes the array holds.
    EXPECT_EQ(static_cast<std::int64_t>(std::min<std::size_t>(c.codes.size(), 16)), list[0].value)
        << c.name;
  }
  device_.AddFault(ZalFault(sim::kZalGetInputSourceCount, E_ACCESSDENIED, 1));
  int mask = -1;
  // The count and the list are two requests, and a failure of either is passed on with its own
  // code. The mask is written after both have succeeded, so it is still -1 at the end.
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_GetSupportedInputTypes(handle_, &mask));
  device_.AddFault(ZalFault(sim::kZalGetInputSources, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_GetSupportedInputTypes(handle_, &mask));
  EXPECT_EQ(-1, mask);
}

TEST(ZalInput, SetInputTypeSendsTheKindAndTheInputIndexByte) {
  struct Case {
    const char* name;
    int type;
    std::uint8_t inputIndex;
    HRESULT result;
    ULONG sent;  // 0: nothing sent
  };
  // The code sent is the kind shifted left by 8 with the index byte below it: type 0 has kind 1,
  // and with index 3 that makes 0x103. The type must be range-checked before it is used as a shift
  // count, since on x86 a shift by 32 acts like a shift by 0 and would pass for type 0, which is
  // offered here.
  const Case cases[] = {
      {"type 5 is kind 4", 5, 0, S_OK, 0x400},
      {"type 2 is kind 8", 2, 0, S_OK, 0x800},
      {"the index byte is the low byte", 0, 3, S_OK, 0x103},
      {"type 1 not offered", 1, 0, E_FAIL, 0},
      {"type 6", 6, 0, E_FAIL, 0},
      {"type 32", 32, 0, E_FAIL, 0},
      {"type -1", -1, 0, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    sim::ZalDevice device;
    // This has to precede Open: the handler takes the index byte from the record it reads at
    // construction and does not ask for it again when the input is set.
    device.Identity().inputIndex = c.inputIndex;
    device.SetInputSources({0x100, 0x103, 0x400, 0x800});
    Handle h = Open(device);
    device.ClearJournal();
    EXPECT_HR(c.result, ZQPHD_SetInputType(h, c.type)) << c.name;
    const auto sent = ZalCalls(device, sim::kZalSetInputSource);
    if (c.sent == 0) {
      EXPECT_TRUE(sent.empty()) << c.name;
    } else {
      ASSERT_EQ(1u, sent.size()) << c.name;
      EXPECT_EQ(c.sent, static_cast<ULONG>(sent[0].value)) << c.name;
      EXPECT_EQ(c.sent, device.InputSource()) << c.name;
    }
  }
}

TEST_F(ZalTest, SetInputTypePassesDeviceFailuresOn) {
  device_.AddFault(ZalFault(sim::kZalSetInputSource, E_ACCESSDENIED, 1));
  EXPECT_HR(E_ACCESSDENIED, ZQPHD_SetInputType(handle_, 0));
  // The device performs the switch and answers S_FALSE, and the caller must see that code instead
  // of a plain S_OK.
  device_.AddFault(ZalFault(sim::kZalSetInputSource, S_FALSE, 1, /*perform=*/true));
  EXPECT_HR(S_FALSE, ZQPHD_SetInputType(handle_, 5));
  // The offered inputs are checked before anything is sent, so a failing count request already
  // decides the result.
  device_.AddFault(ZalFault(sim::kZalGetInputSourceCount, E_HANDLE, 1));
  EXPECT_HR(E_HANDLE, ZQPHD_SetInputType(handle_, 0));
}

TEST_F(ZalTest, AutomaticInputDetection) {
  // The card's flag byte: on is any nonzero value.
  const std::uint8_t flags[] = {1, 2, 0x80, 0xFF};
  for (const std::uint8_t flag : flags) {
    device_.SetAutoInputDetectionFlag(flag);
    EXPECT_HR(S_OK, ZQPHD_IsAutoDetectInputType(handle_)) << int{flag};
  }
  ASSERT_HR(S_OK, ZQPHD_SetAutoDetectInputType(handle_, 5));
  EXPECT_EQ(5, device_.AutoInputDetection());  // the caller's value, unchanged
  ASSERT_HR(S_OK, ZQPHD_SetAutoDetectInputType(handle_, 0));
  EXPECT_HR(S_FALSE, ZQPHD_IsAutoDetectInputType(handle_));
  // Both faults stay in force. Unlike the input type calls, these two report E_FAIL in place of
  // the device's code.
  device_.AddFault(ZalFault(sim::kZalGetAutoInputDetection, E_ACCESSDENIED));
  device_.AddFault(ZalFault(sim::kZalSetAutoInputDetection, E_ACCESSDENIED));
  EXPECT_HR(E_FAIL, ZQPHD_IsAutoDetectInputType(handle_));
  EXPECT_HR(E_FAIL, ZQPHD_SetAutoDetectInputType(handle_, 1));
}

TEST_F(ZalTest, ColourControlsUseTheFiltersVideoProcAmp) {
  int value = 0;
  EXPECT_HR(S_OK, ZQPHD_GetVideoProcParam(handle_, 1, &value));
  EXPECT_EQ(128, value);
  EXPECT_HR(S_OK, ZQPHD_SetVideoProcParam(handle_, 0, 10));
  // Parameter 0 is the brightness of the filter's own control interface, so the new value is read
  // back there. The empty list that follows shows that the private interface had no part in it.
  EXPECT_EQ(10, device_.ProcAmp(VideoProcAmp_Brightness).value);
  EXPECT_TRUE(device_.Calls(CallKind::Zal).empty());
}

}  // namespace
}  // namespace zqp::test
