// Flash access: detection, the image length of a configuration image, and
// block-wise reads and writes, odd driver answers included.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "firmware_fixture.h"
#include "ks/sets.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::TransferQuirk;

// Drives a flash handler directly, with no job around it, against a simulated device, and checks
// both its results and the driver calls it makes. A test starts with Make or Detect, which adopt a
// fresh handler and empty the device's journal, so that later counts cover only the calls under
// test. Flash content, faults and odd answers are then set on the device before the handler is
// called. The journal shows the address and count of each request, which is how block sizes and
// early ends are proved.
class Flash : public ::testing::Test {
 protected:
  // May be called repeatedly in one test: assigning handle_ gives up the previous handler. The
  // journal is cleared last, so that calls from the adoption are not counted.
  void Make(std::uint8_t flashType) {
    device_.SetFlashType(flashType);
    handler_ = new FlashHandler();
    handle_ = Adopt(handler_, device_);
    device_.ClearJournal();
  }
  // Detects the flash and forgets the detection's calls.
  void Detect(std::uint8_t flashType) {
    Make(flashType);
    // A failed ASSERT leaves only Detect; the test that called it runs on with the failure
    // recorded.
    ASSERT_TRUE(handler_->DetectFlash());
    device_.ClearJournal();
  }

  // The device is declared before handle_, so it is destroyed after it and is still there while
  // the handle closes.
  sim::HdDevice device_;
  FlashHandler* handler_ = nullptr;  // owned by handle_
  Handle handle_;
};

// --- detection

struct FlashTypeCase {
  std::uint8_t code;
  std::uint32_t size;  // 0: the detection fails
};
// Printed by value: as raw bytes the padding would be read uninitialised.
std::ostream& operator<<(std::ostream& out, const FlashTypeCase& c) {
  // The cast to int is needed because a std::uint8_t streams as a character; std::dec undoes
  // std::hex, which would otherwise stick to the stream.
  return out << "0x" << std::hex << int{c.code} << std::dec;
}

class FlashTypes : public Flash, public ::testing::WithParamInterface<FlashTypeCase> {};

TEST_P(FlashTypes, SizeFollowsTheTypeCode) {
  Make(GetParam().code);
  EXPECT_EQ(GetParam().size != 0, handler_->DetectFlash());
  // After a refused code the size must read 0, so this line checks the failing cases too.
  EXPECT_EQ(GetParam().size, handler_->Identity().flashSize);
  // Detection asks for the version byte, then the version information, and
  // touches no flash.
  const auto calls = device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE);
  // The count is two for the refused codes as well: they are turned down only after both answers
  // are in.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(static_cast<ULONG>(KSMETHOD_DEVICE_VERSION_BYTE), calls[0].id);
  EXPECT_EQ(static_cast<ULONG>(KSMETHOD_DEVICE_VERSION_INFO), calls[1].id);
}

// The accepted codes from 0x10 to 0x16 fit 1 << (code + 1): 0x12 is 18, giving 1 << 19 = 0x80000.
// The code 0x17 would fit the same rule but must fail, so a formula without a list of accepted
// codes would not pass.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashTypes,
    ::testing::Values(FlashTypeCase{0x10, 0x20000}, FlashTypeCase{0x82, 0x20000},
                      FlashTypeCase{0x12, 0x80000}, FlashTypeCase{0x14, 0x200000},
                      FlashTypeCase{0x94, 0x200000}, FlashTypeCase{0x16, 0x800000},
                      FlashTypeCase{0x40, 0x400000}, FlashTypeCase{0x80, 0x8000},
                      FlashTypeCase{0x81, 0x10000}, FlashTypeCase{0x17, 0}, FlashTypeCase{0x00, 0},
                      FlashTypeCase{0xFF, 0}));

// The field values all differ from one another, so an exchange of two fields would show.
TEST_F(Flash, DetectionKeepsTheIdentity) {
  device_.Identity().modelName = "ZQ-HD9";
  device_.Identity().modelByte = 0x5A;
  device_.Identity().versionByte = 0x3C;
  device_.Identity().firmwareValue = 0xA1B2C3D4;
  Make(0x12);
  ASSERT_TRUE(handler_->DetectFlash());
  const FirmwareIdentity& id = handler_->Identity();
  EXPECT_STREQ("ZQ-HD9", id.modelName);
  EXPECT_EQ(0x5A, id.modelByte);
  EXPECT_EQ(0x3C, id.versionByte);
  EXPECT_EQ(0xA1B2C3D4u, id.firmwareValue);
  EXPECT_EQ(0x12, id.flashType);
}

TEST_F(Flash, DetectionFailsWithoutVersionAnswers) {
  Make(0x14);
  sim::Fault versionByte;
  versionByte.kind = CallKind::KsMethod;
  versionByte.id = KSMETHOD_DEVICE_VERSION_BYTE;
  // One failure only: the second detection below must get past the version byte to reach the
  // version information.
  versionByte.times = 1;
  device_.AddFault(versionByte);
  EXPECT_FALSE(handler_->DetectFlash());
  EXPECT_EQ(1u, device_.Calls(CallKind::KsMethod).size());  // the version information is not asked

  sim::Fault versionInfo = versionByte;
  versionInfo.id = KSMETHOD_DEVICE_VERSION_INFO;
  device_.AddFault(versionInfo);
  EXPECT_FALSE(handler_->DetectFlash());

  device_.SetAvailability(sim::Iface::Control, sim::kAbsent);
  // Both faults are used up by now, so the absent control interface is what fails this detection.
  FlashHandler* noControl = new FlashHandler();
  Handle h = Adopt(noControl, device_);
  EXPECT_FALSE(noControl->DetectFlash());
}

TEST(FlashDetection, AFamilyWithoutFlashTypeCodeFails) {
  sim::HdDevice device;
  Handle h = Adopt(new NoFlashTypeHandler(), device);
  device.ClearJournal();
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(h, "unused.bin", nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_UpgradeFirmware(h, "unused.bin", nullptr, nullptr));
  EXPECT_TRUE(Transfers(device, KSMETHOD_DEVICE_FLASH_READ).empty());
  // Both starts were refused, so there is no job to collect.
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
}

// --- image length

TEST_F(Flash, WholeFlashTypesNeedNoMarker) {
  // 0x82 has the size of 0x10 and 0x94 that of 0x14, yet those two read a marker. The choice
  // therefore depends on the type code, not on the flash size.
  for (std::uint8_t code : {0x40, 0x80, 0x81, 0x82, 0x94}) {
    SCOPED_TRACE(static_cast<int>(code));
    Detect(code);
    EXPECT_EQ(sim::FlashSizeOfType(code), handler_->GetImageLength());
    EXPECT_TRUE(Transfers(device_, KSMETHOD_DEVICE_FLASH_READ).empty());
  }
}

TEST_F(Flash, ConfigurationTypesReadTheMarker) {
  for (std::uint8_t code : {0x10, 0x12, 0x14, 0x16}) {
    SCOPED_TRACE(static_cast<int>(code));
    Detect(code);  // the default content: the marker at 0
    EXPECT_EQ(sim::SimFlash::kDefaultImageLength, handler_->GetImageLength());
    // Each pair is address and count: the one marker byte at 0, then the four-byte length field
    // five bytes after it.
    EXPECT_EQ((std::vector<TransferRequest>{{0, 1}, {5, 4}}),
              Transfers(device_, KSMETHOD_DEVICE_FLASH_READ));
  }
}

struct MarkerCase {
  const char* name;
  std::uint8_t flashType;
  std::vector<std::uint8_t> leading;  // the flash from address 0
  std::uint32_t length;
  // Flash reads the probe may take: one for each byte examined, plus one if the length field is
  // read.
  std::size_t reads;
};
std::ostream& operator<<(std::ostream& out, const MarkerCase& c) {
  return out << c.name;
}

class Marker : public Flash, public ::testing::WithParamInterface<MarkerCase> {};

// The probe steps over 0xFF bytes until it meets 0x56 and reads the field five bytes further on.
// Each field byte has its bits reversed, the first byte is the lowest, and the result is a count
// of bits, rounded up to bytes and limited to the flash size.
TEST_P(Marker, Decodes) {
  Detect(GetParam().flashType);
  // Erasing removes the default marker and leaves 0xFF behind the bytes of the case.
  device_.Flash().EraseAll();
  device_.Flash().Load(0, GetParam().leading);
  EXPECT_EQ(GetParam().length, handler_->GetImageLength());
  EXPECT_EQ(GetParam().reads, Transfers(device_, KSMETHOD_DEVICE_FLASH_READ).size());
}

// Puts `rest` at address `erased`, with 0xFF in front of it.
std::vector<std::uint8_t> AfterErased(std::size_t erased, const std::vector<std::uint8_t>& rest) {
  std::vector<std::uint8_t> bytes(erased + rest.size(), 0xFF);
  std::copy(rest.begin(), rest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(erased));
  return bytes;
}

// MarkerAtTwo takes three single-byte reads and one of the field at 7. A first byte that is
// neither 0xFF nor 0x56 ends the probe after one read with the flash size. Without a marker,
// addresses 0 to 23 are read and the field is taken at 24 + 5 = 29, hence 25 reads. 0x90 reversed
// is 9 bits, so 2 bytes. For the all-ones field, adding 7 in 32 bits before dividing would wrap to
// a length of 0; the flash size is expected instead.
INSTANTIATE_TEST_SUITE_P(
    Examples, Marker,
    ::testing::Values(
        // 0x00 0x40 0x04 0x00 read as 0x00200200 bits: 0x40040 bytes
        MarkerCase{"MarkerAtTwo",
                   0x12,
                   {0xFF, 0xFF, 0x56, 1, 2, 3, 4, 0x00, 0x40, 0x04, 0x00},
                   0x40040,
                   4},
        MarkerCase{"LimitedToTheFlash",
                   0x10,
                   {0xFF, 0xFF, 0x56, 1, 2, 3, 4, 0x00, 0x40, 0x04, 0x00},
                   0x20000,
                   4},
        MarkerCase{"FirstByteNotErased", 0x10, {0x00, 0x56}, 0x20000, 1},
        // no marker in 24 erased bytes: the field at 29 (0x08 reversed: 0x1000 bits)
        MarkerCase{"NoMarker", 0x12, AfterErased(29, {0x00, 0x08, 0x00, 0x00}), 512, 25},
        MarkerCase{"ZeroLength", 0x14, {0x56, 9, 9, 9, 9, 0, 0, 0, 0}, 0, 2},
        MarkerCase{"PartialByteRoundsUp", 0x14, {0x56, 9, 9, 9, 9, 0x90, 0, 0, 0}, 2, 2},
        MarkerCase{
            "AllOnesIsLimited", 0x14, {0x56, 9, 9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF}, 0x200000, 2},
        MarkerCase{"ErasedFlash", 0x10, {}, 0x20000, 25}),
    [](const ::testing::TestParamInfo<MarkerCase>& param) { return param.param.name; });

TEST_F(Flash, FailedReadWhileProbingGivesTheFlashSize) {
  // The default image is shorter than 0x80000, so the expected value can only come from the
  // fallback.
  for (int skip : {0, 1}) {  // the marker byte, then the length field
    Detect(0x12);
    sim::Fault f;
    f.kind = CallKind::KsMethod;
    f.id = KSMETHOD_DEVICE_FLASH_READ;
    f.skip = skip;
    f.times = 1;
    device_.AddFault(f);
    EXPECT_EQ(0x80000u, handler_->GetImageLength());
    device_.ClearFaults();
  }
}

// --- reads and writes

TEST_F(Flash, ReadsInBlocksOfAtMost1024) {
  Detect(0x14);
  std::vector<std::uint8_t> out(3000);
  ASSERT_HR(S_OK, handler_->ReadFlash(out.data(), 0x100, 3000));
  // Blocks are counted from the start address, not aligned to 1024: 0x100 + 0x400 = 0x500, and
  // 3000 - 2 * 1024 leaves 952.
  EXPECT_EQ((std::vector<TransferRequest>{{0x100, 1024}, {0x500, 1024}, {0x900, 952}}),
            Transfers(device_, KSMETHOD_DEVICE_FLASH_READ));
  EXPECT_EQ(device_.Flash().Bytes(0x100, 3000), out);
}

TEST_F(Flash, WritesInBlocksOfAtMost1024) {
  Detect(0x14);
  device_.Flash().EraseAll();
  const auto image = TestImage(3000);
  ASSERT_HR(S_OK, handler_->WriteFlash(image.data(), 0x100, 3000));
  const auto writes =
      device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_WRITE);
  EXPECT_EQ((std::vector<TransferRequest>{{0x100, 1024}, {0x500, 1024}, {0x900, 952}}),
            Transfers(device_, KSMETHOD_DEVICE_FLASH_WRITE));
  ASSERT_EQ(3u, writes.size());
  // The last block carries 952 bytes but is sent at full size: 8 bytes in front of the data plus
  // 1024.
  EXPECT_EQ(1032u, writes[2].size);
  EXPECT_TRUE(std::equal(image.begin() + 2048, image.end(), writes[2].data.begin() + 8));
  EXPECT_EQ(image, device_.Flash().Bytes(0x100, 3000));
  // The 72 unused bytes of the last block must not be programmed.
  EXPECT_EQ(0xFF, device_.Flash().Bytes(0x100 + 3000, 1)[0]);
}

TEST_F(Flash, ShortAnswersContinueFromTheAnswer) {
  Detect(0x14);
  device_.Flash().SetMaxTransfer(100);
  std::vector<std::uint8_t> out(250);
  ASSERT_HR(S_OK, handler_->ReadFlash(out.data(), 10, 250));
  // Each request asks for all that remains, and 100 bytes are answered: 250, then 150, then 50,
  // with the address moving on by 100.
  EXPECT_EQ((std::vector<TransferRequest>{{10, 250}, {110, 150}, {210, 50}}),
            Transfers(device_, KSMETHOD_DEVICE_FLASH_READ));
  EXPECT_EQ(device_.Flash().Bytes(10, 250), out);

  device_.Flash().EraseAll();
  const auto image = TestImage(250);
  ASSERT_HR(S_OK, handler_->WriteFlash(image.data(), 10, 250));
  EXPECT_EQ(3u, Transfers(device_, KSMETHOD_DEVICE_FLASH_WRITE).size());
  EXPECT_EQ(image, device_.Flash().Bytes(10, 250));
}

TEST_F(Flash, ReadContinuesAtTheAnsweredAddress) {
  Detect(0x14);
  // The first read answers with its full count but with address 0x4000. The next request starts at
  // that address plus the count, 0x4000 + 0x400 = 0x4400, rather than at 0x400.
  device_.Flash().AddQuirk(TransferQuirk{KSMETHOD_DEVICE_FLASH_READ, 1, std::nullopt, 0x4000u});
  std::vector<std::uint8_t> out(2048);
  ASSERT_HR(S_OK, handler_->ReadFlash(out.data(), 0, 2048));
  EXPECT_EQ((std::vector<TransferRequest>{{0, 1024}, {0x4400, 1024}}),
            Transfers(device_, KSMETHOD_DEVICE_FLASH_READ));
}

struct OddCount {
  ULONG method;
  std::int32_t count;
};

class OddAnswers : public Flash, public ::testing::WithParamInterface<OddCount> {};

// The answer's count must lie in 1..requested; anything else ends the
// transfer at once, without copying from the answer.
TEST_P(OddAnswers, EndTheTransferWithFail) {
  Detect(0x14);
  const ULONG method = GetParam().method;
  device_.Flash().AddQuirk(TransferQuirk{method, 1, GetParam().count, std::nullopt});
  std::vector<std::uint8_t> buffer(256, 0xA5);  // exactly the request
  const HRESULT hr = method == KSMETHOD_DEVICE_FLASH_READ
                         ? handler_->ReadFlash(buffer.data(), 0, 256)
                         : handler_->WriteFlash(buffer.data(), 0, 256);
  EXPECT_HR(E_FAIL, hr);
  EXPECT_EQ(1u, Transfers(device_, method).size());
  EXPECT_EQ(std::vector<std::uint8_t>(256, 0xA5), buffer);
}

// 257 would fit a 1024-byte block but overrun the 256-byte buffer, so the limit has to be the
// request, not the block size. The negative counts would look huge if compared as unsigned.
INSTANTIATE_TEST_SUITE_P(Counts, OddAnswers,
                         ::testing::Values(OddCount{KSMETHOD_DEVICE_FLASH_READ, 0},
                                           OddCount{KSMETHOD_DEVICE_FLASH_READ, -1},
                                           OddCount{KSMETHOD_DEVICE_FLASH_READ, INT_MIN},
                                           OddCount{KSMETHOD_DEVICE_FLASH_READ, 257},
                                           OddCount{KSMETHOD_DEVICE_FLASH_READ, 1025},
                                           OddCount{KSMETHOD_DEVICE_FLASH_READ, INT_MAX},
                                           OddCount{KSMETHOD_DEVICE_FLASH_WRITE, 0},
                                           OddCount{KSMETHOD_DEVICE_FLASH_WRITE, -256},
                                           OddCount{KSMETHOD_DEVICE_FLASH_WRITE, 257},
                                           OddCount{KSMETHOD_DEVICE_FLASH_WRITE, 4096}));

TEST_F(Flash, OddAnswerLaterInATransfer) {
  Detect(0x14);
  // The second answer claims one byte more than the 1024 requested, so the third block is never
  // asked for.
  device_.Flash().AddQuirk(TransferQuirk{KSMETHOD_DEVICE_FLASH_READ, 2, 1025, std::nullopt});
  std::vector<std::uint8_t> out(3000);
  EXPECT_HR(E_FAIL, handler_->ReadFlash(out.data(), 0, 3000));
  EXPECT_EQ(2u, Transfers(device_, KSMETHOD_DEVICE_FLASH_READ).size());
}

TEST_F(Flash, DriverFailuresComeBackUnchanged) {
  Detect(0x14);
  sim::Fault f;
  f.kind = CallKind::KsMethod;
  f.result = E_ACCESSDENIED;
  // No id is set, so the fault meets the read, the write and the erase in turn, one failure each.
  f.times = 3;
  device_.AddFault(f);
  std::uint8_t byte = 0;
  EXPECT_HR(E_ACCESSDENIED, handler_->ReadFlash(&byte, 0, 1));
  EXPECT_HR(E_ACCESSDENIED, handler_->WriteFlash(&byte, 0, 1));
  EXPECT_HR(E_ACCESSDENIED, handler_->EraseFlash());
  const auto erase =
      device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_ERASE);
  ASSERT_EQ(1u, erase.size());
  EXPECT_EQ(0u, erase[0].size);  // no method data
}

TEST_F(Flash, AbortStopsReadsButNotWrites) {
  Detect(0x14);
  // The request stays in force for both calls below: the read ends before its first driver call,
  // while the write still completes. An upgrade relies on this to program its whole image after an
  // abort.
  handler_->RequestAbort();
  std::vector<std::uint8_t> bytes(512, 0);
  EXPECT_HR(E_FAIL, handler_->ReadFlash(bytes.data(), 0, 512));
  EXPECT_TRUE(Transfers(device_, KSMETHOD_DEVICE_FLASH_READ).empty());
  EXPECT_HR(S_OK, handler_->WriteFlash(bytes.data(), 0, 512));
  EXPECT_EQ(1u, Transfers(device_, KSMETHOD_DEVICE_FLASH_WRITE).size());
}

}  // namespace
}  // namespace zqp::test
