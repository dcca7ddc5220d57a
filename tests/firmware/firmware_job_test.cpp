// Firmware backup and upgrade jobs: stages and progress, the image file, the
// refusals of an image before anything is erased, abort, and the job's life.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "firmware_fixture.h"
#include "ks/sets.h"
#include "sim/cvbs_device.h"
#include "sim/hid_bus.h"
#include "sim/le_bytes.h"
#include "sim/usb_device.h"
#include "support/latch.h"

namespace zqp::test {
namespace {

using sim::CallKind;

constexpr int kReading = FIRMWARE_STAGE_READING;
constexpr int kErasing = FIRMWARE_STAGE_ERASING;
constexpr int kProgramming = FIRMWARE_STAGE_PROGRAMMING;
constexpr int kVerifying = FIRMWARE_STAGE_VERIFYING;
constexpr int kFailed = FIRMWARE_STAGE_FAILED;
constexpr int kDone = FIRMWARE_STAGE_DONE;

class FirmwareJob : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    target_ = dir_.File("backup.zfb");
  }

  // Runs a backup to `path` to its end; the result of the finish.
  HRESULT RunBackup(const std::string& path) {
    const HRESULT started = ZQP_BackupFirmware(handle_, path.c_str(), Recorder::Callback, &rec_);
    if (FAILED(started)) return started;
    EXPECT_TRUE(rec_.WaitForEnd());
    return ZQP_FinishFirmwareOperations(handle_, 0);
  }
  HRESULT RunUpgrade(const std::string& path) {
    const HRESULT started = ZQP_UpgradeFirmware(handle_, path.c_str(), Recorder::Callback, &rec_);
    if (FAILED(started)) return started;
    EXPECT_TRUE(rec_.WaitForEnd());
    return ZQP_FinishFirmwareOperations(handle_, 0);
  }

  std::size_t FlashCalls(ULONG id) const {
    return device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE, id).size();
  }

  // The recorder and the folder outlive the handle, whose close waits for a
  // worker that a failed test may have left running.
  sim::HdDevice device_;
  Recorder rec_;
  TempDir dir_;
  std::string target_;
  Handle handle_;
};

// --- backup

TEST_F(FirmwareJob, BackupReportsReadingThenDone) {
  device_.SetFlashType(0x10);
  device_.Flash().LoadConfigurationImage(1000);
  ASSERT_HR(S_OK, RunBackup(target_));
  EXPECT_EQ((std::vector<Report>{{kReading, 0},
                                 {kReading, 25},
                                 {kReading, 51},
                                 {kReading, 76},
                                 {kReading, 100},
                                 {kDone, 0}}),
            rec_.Reports());
  EXPECT_EQ(36u + 1000u, ReadBytes(target_).size());
}

TEST_F(FirmwareJob, BackupFileHeaderAndImage) {
  device_.Identity().firmwareValue = 0xA1B2C3D4;
  ASSERT_HR(S_OK, RunBackup(target_));  // default flash: 0x14 with its configuration image
  const std::uint32_t length = sim::SimFlash::kDefaultImageLength;
  const auto file = ReadBytes(target_);
  ASSERT_EQ(36u + length, file.size());
  const auto image = device_.Flash().Bytes(0, length);
  const std::uint32_t sum = std::accumulate(image.begin(), image.end(), std::uint32_t{0});
  const std::vector<std::uint8_t> header = {'Z',
                                            'F',
                                            'B',
                                            '1',  // magic
                                            'Z',
                                            'Q',
                                            '-',
                                            'H',
                                            'D',
                                            '2',
                                            '0',
                                            '0',
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,
                                            0,  // model name
                                            0x21,
                                            0x07,
                                            0,
                                            0,  // model, version byte
                                            0xD4,
                                            0xC3,
                                            0xB2,
                                            0xA1,  // firmware value
                                            static_cast<std::uint8_t>(length),
                                            static_cast<std::uint8_t>(length >> 8),
                                            0,
                                            0,
                                            static_cast<std::uint8_t>(sum),
                                            static_cast<std::uint8_t>(sum >> 8),
                                            static_cast<std::uint8_t>(sum >> 16),
                                            static_cast<std::uint8_t>(sum >> 24)};
  EXPECT_EQ(header, std::vector<std::uint8_t>(file.begin(), file.begin() + 36));
  EXPECT_EQ(image, std::vector<std::uint8_t>(file.begin() + 36, file.end()));
  // One read per 256-byte unit after the two reads of the length probe.
  EXPECT_EQ(2u + (length + 255) / 256, FlashCalls(KSMETHOD_DEVICE_FLASH_READ));
  EXPECT_EQ(0u, FlashCalls(KSMETHOD_DEVICE_FLASH_ERASE));
}

struct TrailingCase {
  const char* name;
  std::uint32_t imageLength;     // of the configuration image
  std::uint32_t erasedFrom;      // image bytes from here on are 0xFF
  std::int64_t keptByte;         // a byte after erasedFrom that is not 0xFF (-1: none)
  std::uint32_t expectedLength;  // of the file's image
};
// By name: printed as raw bytes, the padding would be read uninitialised.
std::ostream& operator<<(std::ostream& out, const TrailingCase& c) {
  return out << c.name;
}

class TrailingErased : public FirmwareJob, public ::testing::WithParamInterface<TrailingCase> {};

TEST_P(TrailingErased, UnitsOfErasedFlashAtTheEndAreDropped) {
  const TrailingCase& c = GetParam();
  device_.SetFlashType(0x12);
  device_.Flash().LoadConfigurationImage(c.imageLength);
  device_.Flash().Load(c.erasedFrom, std::vector<std::uint8_t>(c.imageLength - c.erasedFrom, 0xFF));
  if (c.keptByte >= 0) device_.Flash().Load(static_cast<std::uint32_t>(c.keptByte), {0x00});
  ASSERT_HR(S_OK, RunBackup(target_));
  const auto file = ReadBytes(target_);
  ASSERT_EQ(36u + c.expectedLength, file.size());
  EXPECT_EQ(c.expectedLength, sim::GetI32(file, 28));
  EXPECT_EQ(device_.Flash().Bytes(0, c.expectedLength),
            std::vector<std::uint8_t>(file.begin() + 36, file.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TrailingErased,
    ::testing::Values(TrailingCase{"LastTwoWholeUnits", 4096, 4096 - 512, -1, 4096 - 512},
                      TrailingCase{"UnitsRunFromZero", 1000, 488, -1, 512},
                      TrailingCase{"OneByteKeepsItsUnit", 1000, 488, 767, 768},
                      TrailingCase{"NothingErased", 1000, 1000, -1, 1000}),
    [](const ::testing::TestParamInfo<TrailingCase>& param) { return param.param.name; });

TEST_F(FirmwareJob, WholeFlashTypeDropsTheErasedRest) {
  device_.SetFlashType(0x80);  // 32 KiB, no marker: the whole flash is read
  device_.Flash().LoadPattern(5000);
  ASSERT_HR(S_OK, RunBackup(target_));
  EXPECT_EQ(36u + 5120u, ReadBytes(target_).size());  // 5000 rounded up to its unit
  EXPECT_EQ(128u, FlashCalls(KSMETHOD_DEVICE_FLASH_READ));
}

TEST_F(FirmwareJob, BackupReplacesAnExistingFile) {
  WriteBytes(target_, {1, 2, 3});
  ASSERT_HR(S_OK, RunBackup(target_));
  EXPECT_EQ(36u + sim::SimFlash::kDefaultImageLength, ReadBytes(target_).size());
  EXPECT_EQ(std::vector<std::string>{"backup.zfb"}, Entries(dir_.path()));
}

// A backup is written whole or not at all: a failed one leaves the target as
// it was and nothing else behind.
TEST_F(FirmwareJob, FailedBackupLeavesTheTargetAsItWas) {
  WriteBytes(target_, {1, 2, 3});

  sim::Fault f;  // a read in the middle of the image
  f.kind = CallKind::KsMethod;
  f.id = KSMETHOD_DEVICE_FLASH_READ;
  f.skip = 50;
  f.times = 1;
  device_.AddFault(f);
  EXPECT_HR(E_FAIL, RunBackup(target_));
  EXPECT_EQ((Report{kFailed, 0}), rec_.Reports().back());

  // An erased flash leaves an empty image, which is no backup either.
  device_.SetFlashType(0x10);
  device_.Flash().EraseAll();
  EXPECT_HR(E_FAIL, RunBackup(target_));
  EXPECT_EQ((Report{kFailed, 0}), rec_.Reports().back());

  EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), ReadBytes(target_));
  EXPECT_EQ(std::vector<std::string>{"backup.zfb"}, Entries(dir_.path()));
}

// --- upgrade

class FirmwareUpgrade : public FirmwareJob {
 protected:
  void SetUp() override {
    FirmwareJob::SetUp();
    image_ = TestImage(1000);
    file_ = dir_.File("image.zfb");
    WriteBytes(file_, ImageFileBytes(device_.Identity(), image_));
  }
  std::vector<std::uint8_t> image_;
  std::string file_;
};

TEST_F(FirmwareUpgrade, ReportsEraseProgramVerifyThenDone) {
  ASSERT_HR(S_OK, RunUpgrade(file_));
  EXPECT_EQ((std::vector<Report>{{kErasing, 0},
                                 {kProgramming, 0},
                                 {kProgramming, 0},
                                 {kProgramming, 25},
                                 {kProgramming, 51},
                                 {kProgramming, 76},
                                 {kProgramming, 100},
                                 {kVerifying, 0},
                                 {kVerifying, 0},
                                 {kVerifying, 25},
                                 {kVerifying, 51},
                                 {kVerifying, 76},
                                 {kVerifying, 100},
                                 {kDone, 0}}),
            rec_.Reports());
  EXPECT_EQ(image_, device_.Flash().Bytes(0, 1000));
  EXPECT_EQ(std::vector<std::uint8_t>(device_.Flash().Size() - 1000, 0xFF),
            device_.Flash().Bytes(1000, device_.Flash().Size()));
  EXPECT_EQ(1u, device_.Flash().EraseCount());
  EXPECT_EQ(4u, FlashCalls(KSMETHOD_DEVICE_FLASH_WRITE));
  EXPECT_EQ(4u, FlashCalls(KSMETHOD_DEVICE_FLASH_READ));
}

TEST_F(FirmwareUpgrade, ABackupOfOneDeviceUpgradesAnotherOfTheSameModel) {
  sim::HdDevice source;
  source.SetFlashType(0x12);
  source.Identity().firmwareValue = 0x00020000;  // a newer firmware: not compared
  source.Flash().LoadPattern(40000);
  source.Flash().Load(0, {0x56, 1, 2, 3, 4});
  const auto field = sim::EncodeLengthBits(40000 * 8);
  source.Flash().Load(5, std::vector<std::uint8_t>(field.begin(), field.end()));
  {
    Handle h = Open(source);
    ASSERT_HR(S_OK, ZQP_BackupFirmware(h, target_.c_str(), nullptr, nullptr));
    ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  }
  device_.SetFlashType(0x12);
  ASSERT_HR(S_OK, RunUpgrade(target_));
  EXPECT_EQ(source.Flash().Contents(), device_.Flash().Contents());
}

TEST_F(FirmwareUpgrade, AWriteTheFlashDidNotTakeFailsTheVerification) {
  sim::Fault f;  // the driver answers the third write without programming
  f.kind = CallKind::KsMethod;
  f.id = KSMETHOD_DEVICE_FLASH_WRITE;
  f.result = S_OK;
  f.skip = 2;
  f.times = 1;
  device_.AddFault(f);
  EXPECT_HR(E_FAIL, RunUpgrade(file_));
  const auto reports = rec_.Reports();
  EXPECT_EQ((Report{kFailed, 0}), reports.back());
  EXPECT_EQ((Report{kVerifying, 51}), reports[reports.size() - 2]);  // the third unit differs
}

struct Refusal {
  const char* name;
  std::function<void(std::vector<std::uint8_t>& file)> change;
};

class ImageRefusal : public FirmwareUpgrade, public ::testing::WithParamInterface<Refusal> {};

// Every refusal comes before the erase: the flash keeps what it held.
TEST_P(ImageRefusal, BeforeAnyErase) {
  auto bytes = ImageFileBytes(device_.Identity(), image_);
  GetParam().change(bytes);
  WriteBytes(file_, bytes);
  const auto before = device_.Flash().Contents();
  EXPECT_HR(E_FAIL, RunUpgrade(file_));
  EXPECT_EQ((std::vector<Report>{{kFailed, 0}}), rec_.Reports());
  EXPECT_EQ(0u, FlashCalls(KSMETHOD_DEVICE_FLASH_ERASE));
  EXPECT_EQ(0u, FlashCalls(KSMETHOD_DEVICE_FLASH_WRITE));
  EXPECT_EQ(before, device_.Flash().Contents());
}

void SetName(std::vector<std::uint8_t>& file, const std::string& name) {
  std::fill(file.begin() + 4, file.begin() + 20, 0);
  std::copy(name.begin(), name.end(), file.begin() + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRefusal,
    ::testing::Values(Refusal{"WrongMagic", [](auto& f) { f[3] = '2'; }},
                      Refusal{"OneByteLonger", [](auto& f) { f.push_back(0); }},
                      Refusal{"OneByteShorter", [](auto& f) { f.pop_back(); }},
                      Refusal{"ChecksumOffByOne", [](auto& f) { ++f[32]; }},
                      Refusal{"OtherModelName", [](auto& f) { SetName(f, "ZQ-HD100"); }},
                      Refusal{"ModelNameInOtherCase", [](auto& f) { SetName(f, "zq-hd200"); }},
                      Refusal{"ModelNameWithoutNul",
                              [](auto& f) { std::fill(f.begin() + 4, f.begin() + 20, 'Z'); }},
                      Refusal{"OtherModelByte", [](auto& f) { f[20] ^= 1; }},
                      Refusal{"OtherVersionByte", [](auto& f) { f[21] ^= 1; }},
                      Refusal{"HeaderAlone",
                              [](auto& f) {
                                f.resize(36);
                                std::fill(f.begin() + 28, f.end(), 0);  // length 0, checksum 0
                              }},
                      Refusal{"ShorterThanAHeader", [](auto& f) { f.resize(20); }},
                      Refusal{"Empty", [](auto& f) { f.clear(); }},
                      // A valid image that can never fit the 2 MiB flash.
                      Refusal{"LargerThanTheFlash",
                              [](auto& f) {
                                f = ImageFileBytes(sim::HdDevice().Identity(),
                                                   TestImage(0x200000 + 256));
                              }}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return param.param.name; });

// The bytes that are flashed are the bytes that passed every check, however
// the file changes meanwhile: while another thread keeps swapping an image of
// this model with one of another model, every upgrade either writes the right
// image or fails before the erase.
TEST_F(FirmwareUpgrade, AFileReplacedDuringTheStartNeverFlashesTheOtherImage) {
  const auto theirs = TestImage(256, 7);
  sim::DeviceIdentity other = device_.Identity();
  other.modelByte ^= 0x30;
  const std::string ours = dir_.File("ours.zfb");
  const std::string wrong = dir_.File("wrong.zfb");
  const auto oursBytes = ImageFileBytes(device_.Identity(), TestImage(256, 3));
  const auto wrongBytes = ImageFileBytes(other, theirs);
  WriteBytes(file_, oursBytes);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool flip = false; !stop.load(); flip = !flip) {
      const std::string& next = flip ? wrong : ours;
      WriteBytes(next, flip ? wrongBytes : oursBytes);
      std::error_code ec;
      std::filesystem::rename(next, file_, ec);  // replaces the file in one step
    }
  });
  int erasedForTheirs = 0;
  for (int i = 0; i < 300 && erasedForTheirs == 0; ++i) {
    device_.Flash().EraseAll();
    if (SUCCEEDED(ZQP_UpgradeFirmware(handle_, file_.c_str(), nullptr, nullptr))) {
      ZQP_FinishFirmwareOperations(handle_, 0);
    }
    if (device_.Flash().Bytes(0, 256) == theirs) ++erasedForTheirs;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(0, erasedForTheirs);
}

TEST_F(FirmwareUpgrade, MissingFileIsRefused) {
  EXPECT_HR(E_FAIL, RunUpgrade(dir_.File("none.zfb")));
  EXPECT_EQ((std::vector<Report>{{kFailed, 0}}), rec_.Reports());
  EXPECT_EQ(0u, FlashCalls(KSMETHOD_DEVICE_FLASH_ERASE));
}

TEST_F(FirmwareUpgrade, OtherFirmwareValueIsAccepted) {
  sim::DeviceIdentity other = device_.Identity();
  other.firmwareValue ^= 0x01000000;
  WriteBytes(file_, ImageFileBytes(other, image_));
  EXPECT_HR(S_OK, RunUpgrade(file_));
}

TEST(FirmwareFamilies, ACompositeCardBacksUpAndUpgradesAsWell) {
  sim::CvbsDevice device;  // flash type 0x12
  TempDir dir;
  const std::string file = dir.File("cvbs.zfb");
  Handle h = Open(device);
  ASSERT_EQ(DEVICE_TYPE_CVBS, ZQP_GetDeviceType(h));
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, file.c_str(), nullptr, nullptr));
  ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  const auto before = device.Flash().Contents();
  device.Flash().EraseAll();
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(h, file.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_EQ(before, device.Flash().Contents());

  sim::HdDevice other;  // another model refuses the composite card's file
  Handle hd = Open(other);
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(hd, file.c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(hd, 0));
  EXPECT_EQ(0u, other.Flash().EraseCount());
}

TEST(FirmwareFamilies, AUsbDeviceCannotStartAJob) {
  sim::UsbDevice device;  // its version information is refused by the family
  sim::HidBus bus;
  device.AttachTo(bus);
  TempDir dir;
  Handle h = Open(device, device.Path().c_str(), bus);
  ASSERT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(h));
  device.ClearJournal();
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(h, dir.File("usb.zfb").c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_UpgradeFirmware(h, dir.File("usb.zfb").c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_TRUE(Transfers(device, KSMETHOD_DEVICE_FLASH_READ).empty());
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// --- the job's life

TEST_F(FirmwareJob, StartWhileUnfinishedIsRefused) {
  ASSERT_HR(S_OK, ZQP_BackupFirmware(handle_, target_.c_str(), Recorder::Callback, &rec_));
  ASSERT_TRUE(rec_.WaitForEnd());
  device_.ClearJournal();
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(handle_, target_.c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_UpgradeFirmware(handle_, target_.c_str(), nullptr, nullptr));
  EXPECT_TRUE(device_.Journal().empty());  // refused before the detection
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(handle_, 0));
  EXPECT_HR(S_OK, ZQP_BackupFirmware(handle_, target_.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(handle_, 0));
}

TEST_F(FirmwareJob, FinishWithoutAJobWaitsForNothing) {
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(handle_, 0));
  ASSERT_HR(S_OK, RunBackup(target_));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(handle_, 1));  // collected already
}

TEST_F(FirmwareJob, NullCallbackRunsSilently) {
  ASSERT_HR(S_OK, ZQP_BackupFirmware(handle_, target_.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(handle_, 0));
  const auto file = ReadBytes(target_);
  EXPECT_EQ(36u + sim::SimFlash::kDefaultImageLength, file.size());

  device_.Flash().EraseAll();
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(handle_, target_.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(handle_, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 36, file.end()),
            device_.Flash().Bytes(0, sim::SimFlash::kDefaultImageLength));
}

TEST_F(FirmwareJob, FailedStartLeavesTheHandlerIdle) {
  device_.SetFlashType(0x17);  // no such flash
  device_.ClearJournal();
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(handle_, target_.c_str(), Recorder::Callback, &rec_));
  EXPECT_HR(E_FAIL, ZQP_UpgradeFirmware(handle_, target_.c_str(), Recorder::Callback, &rec_));
  EXPECT_TRUE(rec_.Reports().empty());
  EXPECT_EQ(0u, FlashCalls(KSMETHOD_DEVICE_FLASH_READ));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(handle_, 0));
  device_.SetFlashType(0x14);
  EXPECT_HR(S_OK, RunBackup(target_));
}

TEST_F(FirmwareJob, NoControlInterfaceFailsTheStart) {
  sim::HdDevice device;
  device.SetAvailability(sim::Iface::Control, sim::kAbsent);
  Handle h = Open(device);
  ASSERT_NE(nullptr, h.get());
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(h, target_.c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
}

// A path of 260 bytes or more with its NUL is refused before anything happens.
TEST_F(FirmwareJob, PathMustFitWithItsNul) {
  const std::string folder = dir_.path() + "/";
  const std::string longest = folder + std::string(258 - folder.size(), 'a');
  ASSERT_EQ(258u, longest.size());
  const std::string tooLong = longest + "a";

  device_.ClearJournal();
  EXPECT_HR(E_INVALIDARG, ZQP_BackupFirmware(handle_, tooLong.c_str(), Recorder::Callback, &rec_));
  EXPECT_HR(E_INVALIDARG, ZQP_UpgradeFirmware(handle_, tooLong.c_str(), Recorder::Callback, &rec_));
  EXPECT_HR(E_INVALIDARG, ZQP_BackupFirmware(handle_, nullptr, Recorder::Callback, &rec_));
  EXPECT_TRUE(device_.Journal().empty());
  EXPECT_TRUE(rec_.Reports().empty());
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(handle_, 0));  // still no job

  EXPECT_HR(S_OK, RunBackup(longest));
  EXPECT_TRUE(Exists(longest));
}

// Two starts racing on one handle: one job, and the other start answers
// E_FAIL.
TEST_F(FirmwareJob, RacingStartsMakeOneJob) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ready{0};
    HRESULT results[2] = {E_UNEXPECTED, E_UNEXPECTED};
    auto start = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2)
        std::this_thread::yield();
      results[i] = ZQP_BackupFirmware(handle_, target_.c_str(), nullptr, nullptr);
    };
    std::thread a(start, 0);
    std::thread b(start, 1);
    a.join();
    b.join();
    ASSERT_EQ(1, (results[0] == S_OK) + (results[1] == S_OK)) << "round " << round;
    EXPECT_HR(E_FAIL, results[0] == S_OK ? results[1] : results[0]);
    ASSERT_HR(S_OK, ZQP_FinishFirmwareOperations(handle_, 0));
  }
}

// Closing the handle from the job's own callback: the job is asked to abort,
// nothing more is reported, and the handle is freed once the worker returns.
TEST(FirmwareCallback, CloseFromTheCallbackFreesTheHandleAfterTheWorker) {
  sim::HdDevice device;
  TempDir dir;
  Recorder rec;
  void* h = Open(device).release();
  // The worker's end is seen from a thread-local object it gets in the
  // callback: its destructor runs once the thread is done.
  struct OnThreadExit {
    std::promise<void>* exited;
    ~OnThreadExit() { exited->set_value(); }
  };
  std::promise<void> exited;
  std::future<void> workerGone = exited.get_future();
  rec.onReport = [h, &exited](const Report& r) {
    if (r.stage == kReading && r.percent > 0) {
      thread_local OnThreadExit onExit{&exited};
      (void)onExit;
      ZQP_ClosePropertyHandle(h);
    }
  };
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("b.zfb").c_str(), Recorder::Callback, &rec));
  ASSERT_EQ(std::future_status::ready, workerGone.wait_for(std::chrono::minutes(1)));
  EXPECT_EQ(0, device.OutstandingReferences());
  // The first report above 0 percent closed the handle, and was the last.
  EXPECT_EQ((std::vector<Report>{{kReading, 0}, {kReading, 0}, {kReading, 1}}), rec.Reports());
  EXPECT_TRUE(Entries(dir.path()).empty());
}

// From the callback a finish cannot wait for its own worker: it records the
// abort request and answers at once; the job then fails.
TEST(FirmwareCallback, FinishFromTheCallbackOnlyAsksForTheAbort) {
  sim::HdDevice device;
  TempDir dir;
  Recorder rec;
  Handle h = Open(device);
  HRESULT fromCallback = S_OK;
  rec.onReport = [&](const Report& r) {
    if (r.stage == kReading && r.percent > 0 && fromCallback == S_OK) {
      fromCallback = ZQP_FinishFirmwareOperations(h, 1);
    }
  };
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("b.zfb").c_str(), Recorder::Callback, &rec));
  ASSERT_TRUE(rec.WaitForEnd());
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_HR(E_FAIL, fromCallback);
  EXPECT_EQ((Report{kFailed, 0}), rec.Reports().back());
}

// A callback that throws is not called again and fails the job; nothing
// escapes the worker. The upgrade goes on programming, as after an abort
// request, and skips the verification.
TEST(FirmwareCallback, AThrowingCallbackFailsTheJob) {
  struct Count {
    std::atomic<int> calls{0};
  };
  const FirmwareProgressCallback throwing = [](int, int, void* context) {
    static_cast<Count*>(context)->calls.fetch_add(1);
    throw std::runtime_error("callback");
  };
  sim::HdDevice device;
  TempDir dir;
  Handle h = Open(device);

  Count backup;
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("b.zfb").c_str(), throwing, &backup));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_EQ(1, backup.calls.load());
  EXPECT_TRUE(Entries(dir.path()).empty());

  const auto image = TestImage(1000);
  WriteBytes(dir.File("u.zfb"), ImageFileBytes(device.Identity(), image));
  device.ClearJournal();
  Count upgrade;
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(h, dir.File("u.zfb").c_str(), throwing, &upgrade));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_EQ(1, upgrade.calls.load());
  EXPECT_EQ(image, device.Flash().Bytes(0, 1000));
  EXPECT_TRUE(Transfers(device, KSMETHOD_DEVICE_FLASH_READ).empty());
}

// Waits in the worker's callback at the `nth` report of `stage` until the job
// has been asked to abort, so that the abort lands in the middle of the job;
// opens `reached` when it gets there.
void HoldUntilAbort(Recorder& rec, FlashHandler* handler, int stage, int nth, Latch& reached) {
  auto seen = std::make_shared<int>(0);
  rec.onReport = [handler, stage, nth, seen, &reached](const Report& r) {
    if (r.stage != stage || ++*seen != nth) return;
    reached.Open();
    WaitUntil([handler] { return handler->AbortRequested(); }, kWaitLimit,
              "the abort request in the worker's callback");
  };
}

constexpr const char* kHeldReport = "the report at which the callback holds the job";

TEST(FirmwareAbort, AbortDuringABackupFailsItAfterTheBlockInProgress) {
  sim::HdDevice device;
  TempDir dir;
  Recorder rec;
  Latch reached;
  auto* handler = new FlashHandler();
  Handle h = Adopt(handler, device);
  HoldUntilAbort(rec, handler, kReading, 2, reached);  // the first unit's report
  device.ClearJournal();
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("b.zfb").c_str(), Recorder::Callback, &rec));
  ASSERT_TRUE(reached.WaitFor(kWaitLimit, kHeldReport));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 1));
  EXPECT_EQ((std::vector<Report>{{kReading, 0}, {kReading, 0}, {kFailed, 0}}), rec.Reports());
  EXPECT_EQ(2u + 1u, Transfers(device, KSMETHOD_DEVICE_FLASH_READ).size());  // probe, one unit
  EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(FirmwareAbort, AbortDuringAnUpgradeStopsOnlyTheVerification) {
  sim::HdDevice device;
  TempDir dir;
  const auto image = TestImage(1000);
  WriteBytes(dir.File("u.zfb"), ImageFileBytes(device.Identity(), image));
  Recorder rec;
  Latch reached;
  auto* handler = new FlashHandler();
  Handle h = Adopt(handler, device);
  HoldUntilAbort(rec, handler, kProgramming, 3, reached);  // the first unit's report
  device.ClearJournal();
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(h, dir.File("u.zfb").c_str(), Recorder::Callback, &rec));
  ASSERT_TRUE(reached.WaitFor(kWaitLimit, kHeldReport));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 1));
  const auto reports = rec.Reports();
  EXPECT_EQ(
      (std::vector<Report>{{kProgramming, 100}, {kVerifying, 0}, {kVerifying, 0}, {kFailed, 0}}),
      std::vector<Report>(reports.end() - 4, reports.end()));
  EXPECT_EQ(4u, Transfers(device, KSMETHOD_DEVICE_FLASH_WRITE).size());
  EXPECT_TRUE(Transfers(device, KSMETHOD_DEVICE_FLASH_READ).empty());
  EXPECT_EQ(image, device.Flash().Bytes(0, 1000));
}

// Closing a handle while its job runs stops the job and waits for the worker
// before the handler goes.
TEST(FirmwareAbort, CloseWhileAJobRunsWaitsForTheWorker) {
  sim::HdDevice device;
  TempDir dir;
  Recorder rec;
  Latch reached;
  {
    auto* handler = new FlashHandler();
    Handle h = Adopt(handler, device);
    HoldUntilAbort(rec, handler, kReading, 2, reached);
    ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("b.zfb").c_str(), Recorder::Callback, &rec));
    ASSERT_TRUE(reached.WaitFor(kWaitLimit, kHeldReport));
  }  // ZQP_ClosePropertyHandle
  EXPECT_EQ((Report{kFailed, 0}), rec.Reports().back());
  EXPECT_EQ(0, device.OutstandingReferences());
  EXPECT_TRUE(Entries(dir.path()).empty());

  // Closing after a finished but uncollected job is as quiet.
  Handle h = Open(device);
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, dir.File("c.zfb").c_str(), nullptr, nullptr));
  h.reset();
  EXPECT_EQ(0, device.OutstandingReferences());
}

// The waits of these tests: one whose signal never comes ends at its deadline
// and fails the test with what it waited for, instead of holding the program.
TEST(TestWaits, AWaitInVainEndsAtItsDeadlineAndFailsTheTest) {
  using std::chrono::milliseconds;
  Latch latch;
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(latch.WaitFor(milliseconds(20), "a report")),
                          "for a report in vain");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(WaitUntil([] { return false; }, milliseconds(20), "a flag")),
                          "for a flag in vain");
  std::thread opener([&latch] { latch.Open(); });
  EXPECT_TRUE(latch.WaitFor(kWaitLimit, "the other thread"));
  opener.join();
  EXPECT_TRUE(latch.WaitFor(milliseconds(0), "an open latch"));
}

}  // namespace
}  // namespace zqp::test
