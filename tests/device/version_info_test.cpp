// Firmware version, version byte and serial number on HD and CVBS handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;

// The two codes differ, so the value returned tells which of the two requests failed.
constexpr HRESULT kVersionFailure = static_cast<HRESULT>(0x8007001Fu);
constexpr HRESULT kByteFailure = static_cast<HRESULT>(0x80070015u);  // device not ready

sim::Fault MethodFault(ULONG id, HRESULT hr) {
  return sim::FaultOn(CallKind::KsMethod, METHODSETID_DEVICE, id, hr);
}

// One row: which pointers are passed, which request fails, and then the result, the driver calls
// and the outputs to expect.
struct VersionCase {
  const char* name;
  bool outputs;      // value8, value32 (and value32b) given
  bool versionByte;  // version byte pointer given
  HRESULT versionFails, byteFails;
  long expected;
  // Method ids in the order sent: 0 is the version information, 4 the version byte. A row with {0}
  // alone asserts that the second request was never made.
  std::vector<ULONG> calls;
  bool firstWritten, byteWritten;
};

// The rows pin three rules. The version information is requested even when no output wants it. The
// version byte is requested only when its pointer is given and the first request succeeded. A
// failure of the second request is returned, yet the outputs of the first stay written.
const VersionCase kVersionCases[] = {
    {"everything", true, true, S_OK, S_OK, S_OK, {0, 4}, true, true},
    {"no version byte pointer", true, false, S_OK, S_OK, S_OK, {0}, true, false},
    {"version byte only", false, true, S_OK, S_OK, S_OK, {0, 4}, false, true},
    {"all pointers null", false, false, S_OK, S_OK, S_OK, {0}, false, false},
    {"version fails", true, true, kVersionFailure, S_OK, kVersionFailure, {0}, false, false},
    {"version fails, all null",
     false,
     false,
     kVersionFailure,
     S_OK,
     kVersionFailure,
     {0},
     false,
     false},
    {"version byte fails", true, true, S_OK, kByteFailure, kByteFailure, {0, 4}, true, false},
};

class Version : public DeviceTest {};

// Runs each row through both exported functions, the plain one first and then the Ex form, which
// has one more output.
TEST_P(Version, VersionThenVersionByte) {
  const sim::DeviceIdentity& id = device_->Identity();
  for (const bool ex : {false, true}) {
    for (const VersionCase& c : kVersionCases) {
      SCOPED_TRACE(std::string(ex ? "Ex, " : "") + c.name);
      // One device serves all rows, so a fault or a journal entry left from the previous row would
      // falsify this one.
      device_->ClearFaults();
      device_->ClearJournal();
      // S_OK in a fault column means that no fault is planted.
      if (c.versionFails != S_OK)
        device_->AddFault(MethodFault(KSMETHOD_DEVICE_VERSION_INFO, c.versionFails));
      if (c.byteFails != S_OK)
        device_->AddFault(MethodFault(KSMETHOD_DEVICE_VERSION_BYTE, c.byteFails));
      unsigned char value8 = kPattern, versionByte = kPattern;
      unsigned int value32 = 0xA5A5A5A5u, value32b = 0xA5A5A5A5u;
      // Null pointers leave the local variables at their fill values, so the checks below hold for
      // rows without outputs too.
      unsigned char* p8 = c.outputs ? &value8 : nullptr;
      unsigned int* p32 = c.outputs ? &value32 : nullptr;
      unsigned int* p32b = c.outputs ? &value32b : nullptr;
      unsigned char* pByte = c.versionByte ? &versionByte : nullptr;
      const long hr = ex ? ZQP_GetFirmwareVerInfoEx(handle_, p8, p32, p32b, pByte)
                         : ZQP_GetFirmwareVerInfo(handle_, p8, p32, pByte);
      EXPECT_HR(c.expected, hr);
      EXPECT_EQ(c.calls, MethodIds(METHODSETID_DEVICE));
      EXPECT_EQ(c.firstWritten ? id.modelByte : kPattern, value8);
      EXPECT_EQ(c.firstWritten ? id.firmwareValue : 0xA5A5A5A5u, value32);
      // Only the Ex form receives p32b. In the plain pass value32b must keep its fill even when
      // the other outputs are written.
      EXPECT_EQ(c.firstWritten && ex ? id.value4 : 0xA5A5A5A5u, value32b);
      EXPECT_EQ(c.byteWritten ? id.versionByte : kPattern, versionByte);
    }
  }
}

TEST_P(Version, RequestsAreSentWithTheirBufferSizes) {
  unsigned char value8 = 0, versionByte = 0;
  unsigned int value32 = 0;
  ASSERT_HR(S_OK, ZQP_GetFirmwareVerInfo(handle_, &value8, &value32, &versionByte));
  const auto calls = device_->Calls(CallKind::KsMethod);
  ASSERT_EQ(2u, calls.size());
  // 52 bytes hold the version answer, whose last text field starts at offset 27 and is 25 bytes
  // long; the version byte is fetched through a 4-byte buffer.
  EXPECT_EQ(52u, calls[0].size);
  EXPECT_EQ(4u, calls[1].size);
  for (const sim::Call& call : calls) {
    EXPECT_EQ(static_cast<ULONG>(KSMETHOD_TYPE_SEND), call.flags);
    // A KSMETHOD request is a 16-byte set GUID, a 4-byte id and 4 bytes of flags, 24 in all.
    EXPECT_EQ(24u, call.requestSize);
  }
}

TEST_P(Version, SerialNumber) {
  // The 8 bytes beyond the documented size are a guard area that shows a write past the end.
  char serial[SERIAL_NUMBER_SIZE + 8];
  std::memset(serial, kPattern, sizeof(serial));
  ASSERT_HR(S_OK, ZQP_GetSerialNo(handle_, serial));
  EXPECT_EQ(device_->Identity().serial, serial);
  EXPECT_EQ(std::vector<ULONG>{0}, MethodIds(METHODSETID_DEVICE));

  // A null buffer still asks the driver, and writes nothing.
  device_->ClearJournal();
  EXPECT_HR(S_OK, ZQP_GetSerialNo(handle_, nullptr));
  EXPECT_EQ(std::vector<ULONG>{0}, MethodIds(METHODSETID_DEVICE));

  // Planted only now, as the two calls above must succeed.
  device_->AddFault(MethodFault(KSMETHOD_DEVICE_VERSION_INFO, kVersionFailure));
  // The first call left a serial number here, so the fill is renewed before checking that a
  // failure writes nothing.
  std::memset(serial, kPattern, sizeof(serial));
  EXPECT_HR(kVersionFailure, ZQP_GetSerialNo(handle_, serial));
  for (const char ch : serial)
    EXPECT_EQ(static_cast<char>(kPattern), ch);
}

// The version answer with every text field filled to its end, no NUL.
std::vector<std::uint8_t> UnterminatedVersion(const sim::DeviceIdentity& id) {
  // Starts from a regular answer and overwrites only the texts, so the numeric fields stay valid.
  // The fields adjoin: 14 + 9 = 23, 23 + 4 = 27 and 27 + 25 = 52, the end of the answer. With no
  // NUL between them, a reader that ignores the widths would run from one text into the next.
  std::vector<std::uint8_t> b = sim::KsDevice::VersionInfoBytes(id);
  std::memset(b.data() + 14, 'M', 9);
  std::memset(b.data() + 23, 'T', 4);
  std::memset(b.data() + 27, 'S', 25);
  return b;
}

TEST_P(Version, TextsNotTerminatedWithinTheirFieldAreCutThere) {
  AnswerRaw(METHODSETID_DEVICE, KSMETHOD_DEVICE_VERSION_INFO,
            UnterminatedVersion(device_->Identity()));
  char serial[SERIAL_NUMBER_SIZE + 8];
  std::memset(serial, kPattern, sizeof(serial));
  ASSERT_HR(S_OK, ZQP_GetSerialNo(handle_, serial));
  // A 25-byte field gives 24 characters, its last place going to the terminator.
  EXPECT_EQ(std::string(24, 'S'), serial);
  for (std::size_t i = SERIAL_NUMBER_SIZE; i < sizeof(serial); ++i)
    EXPECT_EQ(static_cast<char>(kPattern), serial[i]) << "byte " << i;

  // Each buffer is its field's width plus 4 guard bytes.
  char model[9 + 4], text4[4 + 4];
  std::memset(model, kPattern, sizeof(model));
  std::memset(text4, kPattern, sizeof(text4));
  ASSERT_HR(S_OK, Handler()->GetFirmwareVerInfo(model, text4, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr));
  // The same cut as for the serial number: 9 bytes give 8 characters, 4 bytes give 3.
  EXPECT_EQ(std::string(8, 'M'), model);
  EXPECT_EQ(std::string(3, 'T'), text4);
  // From index 9 on lies the guard area, which must still hold the fill.
  for (std::size_t i = 9; i < sizeof(model); ++i)
    EXPECT_EQ(static_cast<char>(kPattern), model[i]) << "model byte " << i;
  for (std::size_t i = 4; i < sizeof(text4); ++i)
    EXPECT_EQ(static_cast<char>(kPattern), text4[i]) << "text byte " << i;
}

// Compares each output with its own member of the identity, so two outputs swapped in the handler
// show up wherever the identity's values differ.
TEST_P(Version, EveryOutputOfTheOperationHasItsField) {
  const sim::DeviceIdentity& id = device_->Identity();
  // These are the exact field widths without guard bytes, enough for the longest text and its NUL.
  char model[9], text4[4], serial[25];
  std::uint8_t value8 = 0, flashType = 0;
  std::uint32_t value32 = 0, value32b = 0, value32c = 0;
  ASSERT_HR(S_OK, Handler()->GetFirmwareVerInfo(model, text4, &value8, &value32, &value32b,
                                                &value32c, &flashType, serial));
  EXPECT_EQ(id.modelName, model);
  EXPECT_EQ(id.text4, text4);
  EXPECT_EQ(id.modelByte, value8);
  EXPECT_EQ(id.firmwareValue, value32);
  EXPECT_EQ(id.value4, value32b);
  EXPECT_EQ(id.value0, value32c);
  EXPECT_EQ(id.flashType, flashType);
  EXPECT_EQ(id.serial, serial);

  // Asked with every output null, the driver is called all the same.
  device_->ClearJournal();
  EXPECT_HR(S_OK, Handler()->GetFirmwareVerInfo(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr));
  // Only id 0 appears: this operation does not fetch the version byte, which the exported
  // functions request separately.
  EXPECT_EQ(std::vector<ULONG>{0}, MethodIds(METHODSETID_DEVICE));
}

INSTANTIATE_TEST_SUITE_P(Families, Version, ::testing::Values(kHdFamily, kCvbsFamily), FamilyName);

}  // namespace
}  // namespace zqp::test
