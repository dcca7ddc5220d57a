// Every driver call of a firmware job failing in turn: the job fails cleanly
// (stage 5, the finish answers E_FAIL), holds no reference afterwards, and
// leaves the files as they were.
#include <gtest/gtest.h>

#include <string>

#include "firmware_fixture.h"
#include "ks/sets.h"
#include "sim/le_bytes.h"

namespace zqp::test {
namespace {

using sim::CallKind;

void Prepare(sim::HdDevice& device) {
  device.SetFlashType(0x10);
  device.Flash().LoadConfigurationImage(3000);  // 12 units
}

// The driver calls a job makes on a prepared device, in order.
template <class Start>
std::vector<sim::Call> CleanRun(Start&& start) {
  sim::HdDevice device;
  Prepare(device);
  Handle h = Open(device);
  device.ClearJournal();
  const std::size_t before = device.DriverCallCount();
  EXPECT_HR(S_OK, start(h.get()));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  std::vector<sim::Call> calls;
  for (const sim::Call& c : device.Journal()) {
    if (c.kind != CallKind::QueryInterface) calls.push_back(c);
  }
  EXPECT_EQ(device.DriverCallCount() - before, calls.size());
  return calls;
}

bool IsMethod(const sim::Call& call, ULONG id) {
  return call.kind == CallKind::KsMethod && IsEqualGUID(call.set, METHODSETID_DEVICE) &&
         call.id == id;
}

// A read of the length probe (the marker byte or the length field).
bool IsProbeRead(const sim::Call& call) {
  const std::int32_t count = sim::GetI32(call.data, 4);
  return IsMethod(call, KSMETHOD_DEVICE_FLASH_READ) && (count == 1 || count == 4);
}

TEST(FirmwareFaults, EveryDriverCallOfABackupFailingInTurn) {
  TempDir dir;
  const std::string target = dir.File("backup.zfb");
  const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
  const auto calls =
      CleanRun([&](void* h) { return ZQP_BackupFirmware(h, target.c_str(), nullptr, nullptr); });
  ASSERT_EQ(2u + 2u + 12u, calls.size());  // detection, probe, units

  for (std::size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    WriteBytes(target, previous);
    sim::HdDevice device;
    Prepare(device);
    Recorder rec;
    {
      Handle h = Open(device);
      device.FailCallNumber(k);
      const HRESULT started = ZQP_BackupFirmware(h, target.c_str(), Recorder::Callback, &rec);
      if (k <= 2) {  // the detection: no job
        EXPECT_HR(E_FAIL, started);
        EXPECT_TRUE(rec.Reports().empty());
        EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
      } else if (IsProbeRead(calls[k - 1])) {
        // An unreadable length makes the whole flash the image.
        ASSERT_HR(S_OK, started);
        EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
        EXPECT_EQ(36u + 3072u, ReadBytes(target).size());
      } else {
        ASSERT_HR(S_OK, started);
        EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
        ASSERT_FALSE(rec.Reports().empty());
        EXPECT_EQ((Report{FIRMWARE_STAGE_FAILED, 0}), rec.Reports().back());
        EXPECT_EQ(previous, ReadBytes(target));
      }
    }
    EXPECT_EQ(0, device.OutstandingReferences());
    EXPECT_EQ(std::vector<std::string>{"backup.zfb"}, Entries(dir.path()));
  }
}

TEST(FirmwareFaults, EveryDriverCallOfAnUpgradeFailingInTurn) {
  TempDir dir;
  const std::string file = dir.File("image.zfb");
  const auto bytes = ImageFileBytes(sim::DeviceIdentity(), TestImage(3000));
  WriteBytes(file, bytes);
  const auto calls =
      CleanRun([&](void* h) { return ZQP_UpgradeFirmware(h, file.c_str(), nullptr, nullptr); });
  ASSERT_EQ(2u + 1u + 12u + 12u, calls.size());  // detection, erase, writes, reads

  for (std::size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    sim::HdDevice device;
    Prepare(device);
    const auto flashBefore = device.Flash().Contents();
    Recorder rec;
    {
      Handle h = Open(device);
      device.FailCallNumber(k);
      const HRESULT started = ZQP_UpgradeFirmware(h, file.c_str(), Recorder::Callback, &rec);
      if (k <= 2) {
        EXPECT_HR(E_FAIL, started);
        EXPECT_TRUE(rec.Reports().empty());
        EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
      } else {
        ASSERT_HR(S_OK, started);
        EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
        ASSERT_FALSE(rec.Reports().empty());
        EXPECT_EQ((Report{FIRMWARE_STAGE_FAILED, 0}), rec.Reports().back());
      }
      if (k <= 3) {  // the erase, or nothing, failed: the flash is untouched
        EXPECT_EQ(flashBefore, device.Flash().Contents());
      }
    }
    EXPECT_EQ(0, device.OutstandingReferences());
    EXPECT_EQ(bytes, ReadBytes(file));
    EXPECT_EQ(std::vector<std::string>{"image.zfb"}, Entries(dir.path()));
  }
}

}  // namespace
}  // namespace zqp::test
