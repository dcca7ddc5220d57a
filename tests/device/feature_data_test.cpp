// ZQP_GetFeatureData: the search of the driver's feature table, on HD and
// CVBS handles.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/device_fixture.h"
#include "sim/le_bytes.h"

namespace zqp::test {
namespace {

using sim::CallKind;

// Tests the lookup of a 16-bit id in the driver's feature table, which yields a 64-bit value, on
// HD and CVBS handles alike. The fixture gives the card a table with empty, duplicate and
// byte-order-sensitive entries. Most tests go through the export; one calls the handler's
// operation directly to see how many bytes it copies. This pattern is the starting value of
// outputs, so that a failed search can be seen to write nothing.
constexpr unsigned long long kUntouchedValue = 0xA5A5A5A5A5A5A5A5ull;

class FeatureData : public DeviceTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, because it creates the device whose identity is changed
    // below.
    DeviceTest::SetUp();
    sim::DeviceIdentity& id = device_->Identity();
    // Empty entries carry values of their own, which must never be found.
    id.featureIds = {0x0001, 0xFFFF, 0x0005, 0x0005, 0xFFFF, 0x0000,
                     0x8000, 0xFFFF, 0x0100, 0x00FF, 0x0042};
    // Values pair with ids by position: 0x0005 stands at positions 2 and 3 and owns 55 and 56, and
    // the three 0xFFFF entries own 0xDEAD, 0xBEEF and 0xF00D.
    id.featureValues = {11,
                        0xDEAD,
                        55,
                        56,
                        0xBEEF,
                        7,
                        0x8000000000000001ull,
                        0xF00D,
                        0x0100000000000000ull,
                        0xFF,
                        0x4242424242424242ull};
  }
};

TEST_P(FeatureData, FirstEntryWithTheIdIsFound) {
  struct Case {
    unsigned short id;
    long expected;
    unsigned long long value;
  };
  const Case cases[] = {
      {0x0001, S_OK, 11},
      {0x0005, S_OK, 55},  // present twice: the lower entry
      {0x0000, S_OK, 7},
      {0x8000, S_OK, 0x8000000000000001ull},
      {0x0100, S_OK, 0x0100000000000000ull},
      {0x00FF, S_OK, 0xFF},
      {0x0042, S_OK, 0x4242424242424242ull},  // the last entry
      {0xFFFF, E_FAIL, kUntouchedValue},      // marks empty entries, never an id
      {0x0007, E_FAIL, kUntouchedValue},
      {0x4200, E_FAIL, kUntouchedValue},  // byte order matters
  };
  for (const Case& c : cases) {
    unsigned long long value = kUntouchedValue;
    EXPECT_HR(c.expected, ZQP_GetFeatureData(handle_, c.id, &value)) << c.id;
    EXPECT_EQ(c.value, value) << c.id;
  }
}

TEST_P(FeatureData, RequestAsksForTable0WithTheTableSize) {
  unsigned long long value = 0;
  ASSERT_HR(S_OK, ZQP_GetFeatureData(handle_, 1, &value));
  const auto calls = device_->Calls(CallKind::KsMethod);
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(IsEqualGUID(METHODSETID_FEATURE, calls[0].set));
  EXPECT_EQ(KSMETHOD_FEATURE_DATA, calls[0].id);
  EXPECT_EQ(static_cast<ULONG>(KSMETHOD_TYPE_SEND), calls[0].flags);
  // 262 bytes are a 2-byte table index, a 4-byte size and a 256-byte answer area.
  EXPECT_EQ(262u, calls[0].size);
  ASSERT_EQ(262u, calls[0].data.size());
  EXPECT_EQ(0, sim::GetU16(calls[0].data, 0));
  EXPECT_EQ(128, sim::GetI32(calls[0].data, 2));
  // The answer area must go out zeroed, because whatever a driver leaves unwritten is later read
  // as part of the table.
  for (std::size_t i = 6; i < 262; ++i)
    ASSERT_EQ(0, calls[0].data[i]) << "byte " << i;
}

TEST_P(FeatureData, AnyDriverFailureIsEFail) {
  for (const HRESULT hr : {E_ACCESSDENIED, E_NOTIMPL, static_cast<HRESULT>(0x8007001Fu)}) {
    device_->ClearFaults();
    sim::Fault f;
    f.kind = CallKind::KsMethod;
    f.set = METHODSETID_FEATURE;
    f.result = hr;
    device_->AddFault(f);
    unsigned long long value = kUntouchedValue;
    // The export folds every driver error into E_FAIL, so a caller cannot tell a failed call from
    // an id that is not in the table.
    EXPECT_HR(E_FAIL, ZQP_GetFeatureData(handle_, 1, &value));
    EXPECT_EQ(kUntouchedValue, value);
  }
}

TEST_P(FeatureData, NullValueIsRefusedWithoutADriverCall) {
  EXPECT_HR(E_POINTER, ZQP_GetFeatureData(handle_, 1, nullptr));
  EXPECT_TRUE(device_->Journal().empty());
}

TEST_P(FeatureData, TableOfEmptyEntriesOrZerosFindsNothingButId0) {
  // A driver that answers with an all-empty table, then with nothing at all.
  std::vector<std::uint8_t> request(262, 0);
  // The raw answer covers the request from its first byte, so the 6 header bytes are counted. The
  // 11 ids start 18 bytes into the answer area, at offsets 24, 26 and so on up to 44.
  for (std::size_t i = 0; i < 11; ++i)
    sim::PutU16(request, 6 + 18 + 2 * i, 0xFFFF);
  AnswerRaw(METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA, request);
  unsigned long long value = kUntouchedValue;
  EXPECT_HR(E_FAIL, ZQP_GetFeatureData(handle_, 0xFFFF, &value));
  EXPECT_HR(E_FAIL, ZQP_GetFeatureData(handle_, 0, &value));
  EXPECT_EQ(kUntouchedValue, value);

  AnswerRaw(METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA, {});  // writes no byte
  EXPECT_HR(S_OK, ZQP_GetFeatureData(handle_, 0, &value));    // a zeroed table has id 0
  EXPECT_EQ(0u, value);
}

TEST_P(FeatureData, OperationCopiesAtMostTheAnswerArea) {
  struct Case {
    std::uint32_t size;
    std::size_t copied;
  };
  const Case cases[] = {{0, 0}, {16, 16}, {256, 256}, {300, 256}, {0xFFFFFFFFu, 256}};
  const std::vector<std::uint8_t> table = sim::KsDevice::FeatureTableBytes(device_->Identity());
  for (const Case& c : cases) {
    device_->ClearJournal();
    // Larger than the 256-byte answer area, so that a copy running past it would overwrite the
    // pattern and be seen.
    std::array<std::uint8_t, 320> buffer;
    buffer.fill(kPattern);
    // A buffer of 0xFFFFFFFF bytes is only ever written up to the answer area.
    ASSERT_HR(S_OK, Handler()->GetFeatureData(0, buffer.data(), c.size)) << c.size;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      // Three zones: pattern from the copied length on, table bytes before that, and zeros where
      // the answer area extends past the table.
      const std::uint8_t expected = i >= c.copied ? kPattern : (i < table.size() ? table[i] : 0);
      ASSERT_EQ(expected, buffer[i]) << "size " << c.size << ", byte " << i;
    }
    const auto calls = device_->Calls(CallKind::KsMethod);
    ASSERT_EQ(1u, calls.size());
    // Only the copy is limited. The size sent to the driver is the caller's own, so 0xFFFFFFFF
    // arrives as -1, and a size of 0 still makes the call.
    EXPECT_EQ(static_cast<std::int32_t>(c.size), sim::GetI32(calls[0].data, 2));
  }
  // Another table index goes to the driver as it is; the card has none.
  std::array<std::uint8_t, 16> buffer;
  buffer.fill(kPattern);
  // Called directly, the operation returns the driver's own error, which the export would turn
  // into E_FAIL.
  EXPECT_HR(E_INVALIDARG, Handler()->GetFeatureData(3, buffer.data(), 16));
  for (const std::uint8_t b : buffer)
    EXPECT_EQ(kPattern, b);
}

INSTANTIATE_TEST_SUITE_P(Families, FeatureData, ::testing::Values(kHdFamily, kCvbsFamily),
                         FamilyName);

}  // namespace
}  // namespace zqp::test
