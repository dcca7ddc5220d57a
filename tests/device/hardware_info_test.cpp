// ZQP_GetHardwareInfo on HD and CVBS handles: the driver's UTF-16 record
// converted into the caller's ANSI record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_fixture.h"
#include "sim/le_bytes.h"

namespace zqp::test {
namespace {

using sim::CallKind;

// The record with a guard area behind it, to see writes past its end.
struct GuardedInfo {
  DEVICE_HARDWARE_INFO info;
  unsigned char guard[64];
  GuardedInfo() { std::memset(this, kPattern, sizeof(*this)); }
  bool GuardIntact() const {
    for (unsigned char b : guard)
      if (b != kPattern) return false;
    return true;
  }
  bool Untouched() const {
    GuardedInfo fresh;
    return std::memcmp(this, &fresh, sizeof(*this)) == 0;
  }
};

// A driver answer with raw UTF-16 fields: units beyond the text stay 0, so a
// text shorter than its field is terminated and one that fills it is not.
std::vector<std::uint8_t> HardwareAnswer(const std::u16string& text1, const std::u16string& text2,
                                         std::uint32_t value32 = 0x11223344,
                                         std::uint16_t value16a = 0x5566,
                                         std::uint16_t value16b = 0x7788) {
  std::vector<std::uint8_t> b(584, 0);
  for (std::size_t i = 0; i < text1.size() && i < 256; ++i)
    sim::PutU16(b, 2 * i, text1[i]);
  for (std::size_t i = 0; i < text2.size() && i < 32; ++i)
    sim::PutU16(b, 512 + 2 * i, text2[i]);
  sim::PutI32(b, 576, static_cast<std::int32_t>(value32));
  sim::PutU16(b, 580, value16a);
  sim::PutU16(b, 582, value16b);
  return b;
}

class HardwareInfo : public DeviceTest {};

TEST_P(HardwareInfo, TextsAreConvertedAndNumbersCopied) {
  const sim::DeviceIdentity& id = device_->Identity();
  GuardedInfo out;
  ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &out.info));
  EXPECT_EQ(Narrow(id.hardwareText1), out.info.text1);
  EXPECT_EQ(Narrow(id.hardwareText2), out.info.text2);
  EXPECT_EQ(id.hardwareValue32, out.info.value32);
  EXPECT_EQ(id.hardwareValue16a, out.info.value16a);
  EXPECT_EQ(id.hardwareValue16b, out.info.value16b);
  EXPECT_TRUE(out.GuardIntact());

  const auto calls = device_->Calls(CallKind::KsMethod);
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(IsEqualGUID(METHODSETID_DEVICE, calls[0].set));
  EXPECT_EQ(KSMETHOD_DEVICE_HARDWARE_INFO, calls[0].id);
  EXPECT_EQ(static_cast<ULONG>(KSMETHOD_TYPE_SEND), calls[0].flags);
  EXPECT_EQ(24u, calls[0].requestSize);
  EXPECT_EQ(584u, calls[0].size);
}

TEST_P(HardwareInfo, FailureIsReturnedAndTheRecordUntouched) {
  sim::Fault f;
  f.kind = CallKind::KsMethod;
  f.set = METHODSETID_DEVICE;
  f.id = KSMETHOD_DEVICE_HARDWARE_INFO;
  f.result = E_ACCESSDENIED;
  device_->AddFault(f);
  GuardedInfo out;
  EXPECT_HR(E_ACCESSDENIED, ZQP_GetHardwareInfo(handle_, &out.info));
  EXPECT_TRUE(out.Untouched());
}

TEST_P(HardwareInfo, NullRecordIsRefusedWithoutADriverCall) {
  EXPECT_HR(E_POINTER, ZQP_GetHardwareInfo(handle_, nullptr));
  EXPECT_TRUE(device_->Journal().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, HardwareInfo, ::testing::Values(kHdFamily, kCvbsFamily),
                         FamilyName);

// --- texts as the driver may write them ------------------------------------------

struct TextCase {
  const char* name;
  std::u16string text1;  // raw field content; 256 units or more: not terminated
  std::u16string text2;  // 32 units or more: not terminated
  const char* literal1;  // the expectation where it is the same on every code page
  const char* literal2;
};

std::u16string Repeat(const std::u16string& unit, std::size_t n) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i)
    s += unit;
  return s;
}

std::u16string Terminated(const std::u16string& text, std::size_t units) {
  const std::size_t n = text.find(u'\0');
  return text.substr(0, std::min(n == std::u16string::npos ? text.size() : n, units));
}

const std::string k255A(255, 'A');
const std::string k31B(31, 'B');

const TextCase kTextCases[] = {
    {"ascii", u"ZQ SD104 composite capture card", u"PCI", "ZQ SD104 composite capture card", "PCI"},
    {"empty", u"", u"", "", ""},
    {"outside ASCII", u"Carte d'acquisition vid\u00E9o \u2013 4 entr\u00E9es \u00D7 CVBS",
     u"\u65E5\u672C\u8A9E \U0001F4F9 \u00B5", nullptr, nullptr},
    {"exactly fits", Repeat(u"A", 255), Repeat(u"B", 31), k255A.c_str(), k31B.c_str()},
    {"not terminated by the driver", Repeat(u"A", 256), Repeat(u"B", 32), k255A.c_str(),
     k31B.c_str()},
    {"two-byte characters, not terminated", Repeat(u"\u00E9", 256), Repeat(u"\u00FC", 32), nullptr,
     nullptr},
    {"surrogate pairs too long", u"a" + Repeat(u"\U0001F600", 127),
     u"b" + Repeat(u"\U0001F600", 15), nullptr, nullptr},
    {"three-byte characters too long", Repeat(u"\u20AC", 200), u"x" + Repeat(u"\u20AC", 20),
     nullptr, nullptr},
};

class HardwareTexts : public DeviceTest {};

TEST_P(HardwareTexts, FieldsHoldWholeCharactersAndAreTerminated) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    AnswerRaw(METHODSETID_DEVICE, KSMETHOD_DEVICE_HARDWARE_INFO, HardwareAnswer(c.text1, c.text2));
    GuardedInfo out;
    ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &out.info));
    const void* end1 = std::memchr(out.info.text1, 0, sizeof(out.info.text1));
    const void* end2 = std::memchr(out.info.text2, 0, sizeof(out.info.text2));
    ASSERT_NE(nullptr, end1);
    ASSERT_NE(nullptr, end2);
    EXPECT_EQ(LongestFit(Terminated(c.text1, 256), 255), out.info.text1);
    EXPECT_EQ(LongestFit(Terminated(c.text2, 32), 31), out.info.text2);
    if (c.literal1 != nullptr) {
      EXPECT_STREQ(c.literal1, out.info.text1);
    }
    if (c.literal2 != nullptr) {
      EXPECT_STREQ(c.literal2, out.info.text2);
    }
    EXPECT_EQ(0x11223344u, out.info.value32);
    EXPECT_EQ(0x5566, out.info.value16a);
    EXPECT_EQ(0x7788, out.info.value16b);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_P(HardwareTexts, TextsThatMustBeCutAreCutOnEveryCodePage) {
  // 256 two-byte characters on UTF-8 are 512 bytes, on a single-byte code page
  // 256: too long for 255 either way.
  AnswerRaw(METHODSETID_DEVICE, KSMETHOD_DEVICE_HARDWARE_INFO,
            HardwareAnswer(Repeat(u"\u00E9", 256), Repeat(u"\u00FC", 32)));
  GuardedInfo out;
  ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &out.info));
  const std::string full1 = Narrow(Repeat(u"\u00E9", 256));
  const std::size_t charSize = Narrow(u"\u00E9").size();
  const std::string text1 = out.info.text1;
  EXPECT_LE(text1.size(), 255u);
  EXPECT_GT(text1.size() + charSize, 255u);  // one character more would not fit
  EXPECT_EQ(0u, text1.size() % charSize);    // never half a character
  EXPECT_EQ(full1.substr(0, text1.size()), text1);
}

TEST_P(HardwareTexts, ShortAnswerLeavesEmptyTexts) {
  // A driver that writes only part of the record: the rest reads as zeros.
  std::vector<std::uint8_t> answer = HardwareAnswer(u"ZQ", u"");
  answer.resize(6);
  AnswerRaw(METHODSETID_DEVICE, KSMETHOD_DEVICE_HARDWARE_INFO, answer);
  GuardedInfo out;
  ASSERT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &out.info));
  EXPECT_STREQ("ZQ", out.info.text1);
  EXPECT_STREQ("", out.info.text2);
  EXPECT_EQ(0u, out.info.value32);
  EXPECT_EQ(0, out.info.value16a);
  EXPECT_EQ(0, out.info.value16b);
}

INSTANTIATE_TEST_SUITE_P(Families, HardwareTexts, ::testing::Values(kHdFamily, kCvbsFamily),
                         FamilyName);

}  // namespace
}  // namespace zqp::test
