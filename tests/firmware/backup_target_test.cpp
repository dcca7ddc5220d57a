// Where a backup may go: the table of targets every platform shares, and the
// one test that runs every row (the rows of each platform are instantiated
// beside it, in host/ and windows/).
//
// A refused target fails the start at once: no flash read, no report, no file
// left behind. A failed job leaves an existing target exactly as it was.
#include "backup_target.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "ks/sets.h"
#include "support/permissions.h"

namespace zqp::test {

std::ostream& operator<<(std::ostream& out, const TargetRow& row) {
  return out << row.name;
}

std::vector<std::uint8_t> DefaultBackup() {
  sim::HdDevice device;
  return ImageFileBytes(device.Identity(),
                        device.Flash().Bytes(0, sim::SimFlash::kDefaultImageLength));
}

namespace {

std::vector<std::uint8_t> ContentOf(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? ReadBytes(path) : std::vector<std::uint8_t>();
}

TEST_P(BackupTarget, Outcome) {
  const TargetRow& row = GetParam();
  TempDir dir;
  const std::string target = row.make(dir);
  // Empty: a device or FIFO, whose content is not read back.
  const std::string holder = row.holder ? row.holder(dir) : target;
  const std::vector<std::string> entriesBefore = Entries(dir.path());
  const std::vector<std::uint8_t> before = ContentOf(holder);

  sim::HdDevice device;
  Handle h = Open(device);
  Recorder rec;
  HRESULT started = E_FAIL;
  HRESULT finished = E_FAIL;
  {
    const PermissionBitsApply bits;
    if (row.permissions && !bits.Active()) GTEST_SKIP() << "permission bits cannot bind here";
    device.ClearJournal();
    started = ZQP_BackupFirmware(h, target.c_str(), Recorder::Callback, &rec);
    if (SUCCEEDED(started)) {
      EXPECT_TRUE(rec.WaitForEnd());
      finished = ZQP_FinishFirmwareOperations(h, 0);
    }
  }
  ASSERT_HR(row.start, started);

  if (FAILED(started)) {
    // Refused before the flash was read, and before anything was written.
    EXPECT_TRUE(Transfers(device, KSMETHOD_DEVICE_FLASH_READ).empty());
    EXPECT_TRUE(rec.Reports().empty());
    EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));  // no job
  } else {
    EXPECT_HR(row.finish, finished);
  }

  std::vector<std::string> expected = entriesBefore;
  if (SUCCEEDED(finished)) {
    EXPECT_EQ((Report{FIRMWARE_STAGE_DONE, 0}), rec.Reports().back());
    if (!holder.empty()) {
      EXPECT_EQ(DefaultBackup(), ReadBytes(holder));
    }
    // Nothing but the file, where it was new in the folder.
    const std::string leaf = std::filesystem::path(holder).filename().string();
    if (!holder.empty() &&
        std::filesystem::path(holder).parent_path() == std::filesystem::path(dir.path()) &&
        std::find(expected.begin(), expected.end(), leaf) == expected.end()) {
      expected.push_back(leaf);
      std::sort(expected.begin(), expected.end());
    }
  } else {
    EXPECT_EQ(before, ContentOf(holder));
  }
  EXPECT_EQ(expected, Entries(dir.path()));
  if (row.check) row.check(dir, target);
}

TargetRow NewFile() {
  TargetRow row = MakeRow("NewFile", [](const TempDir& dir) { return dir.File("new.zfb"); });
  return row;
}

TargetRow ExistingFile() {
  TargetRow row = MakeRow("ExistingFile", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    return dir.File("old.zfb");
  });
  return row;
}

TargetRow Directory() {
  TargetRow row = MakeRow("Directory", [](const TempDir& dir) {
    std::filesystem::create_directory(dir.File("folder"));
    WriteBytes(dir.File("folder/inside"), {1});
    return dir.File("folder");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED);
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
    EXPECT_EQ(std::vector<std::string>{"inside"}, Entries(dir.File("folder")));
  };
  return row;
}

TargetRow MissingFolder() {
  TargetRow row =
      MakeRow("MissingFolder", [](const TempDir& dir) { return dir.File("missing/new.zfb"); });
  row.start = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  return row;
}

// The leftovers of killed processes of the past neither block a backup nor
// are touched by one.
TargetRow Leftovers() {
  TargetRow row = MakeRow("HundredLeftovers", [](const TempDir& dir) {
    for (int i = 0; i < 100; ++i) {
      char leaf[16];
      std::snprintf(leaf, sizeof(leaf), "~zqp%02d.tmp", i);
      WriteBytes(dir.File(leaf), {static_cast<std::uint8_t>(i)});
    }
    return dir.File("new.zfb");
  });
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(std::vector<std::uint8_t>{42}, ReadBytes(dir.File("~zqp42.tmp")));
  };
  return row;
}

INSTANTIATE_TEST_SUITE_P(Common, BackupTarget,
                         ::testing::Values(NewFile(), ExistingFile(), Directory(), MissingFolder(),
                                           Leftovers()),
                         [](const ::testing::TestParamInfo<TargetRow>& p) { return p.param.name; });

// A relative name is the file it names when the backup starts: a change of
// the working folder while the job runs (a file dialog makes one) neither
// moves the file nor leaves the temporary file behind.
TEST(BackupTargetRelative, TheWorkingFolderChangingDuringTheJob) {
  TempDir first;
  TempDir second;
  const std::filesystem::path original = std::filesystem::current_path();
  std::filesystem::current_path(first.path());
  sim::HdDevice device;
  Handle h = Open(device);
  Recorder rec;
  bool moved = false;
  rec.onReport = [&](const Report&) {
    if (moved) return;
    moved = true;
    std::filesystem::current_path(second.path());
  };
  const HRESULT started = ZQP_BackupFirmware(h, "relative.zfb", Recorder::Callback, &rec);
  HRESULT finished = E_UNEXPECTED;
  if (SUCCEEDED(started)) finished = ZQP_FinishFirmwareOperations(h, 0);
  std::filesystem::current_path(original);
  ASSERT_HR(S_OK, started);
  EXPECT_HR(S_OK, finished);
  EXPECT_EQ(std::vector<std::string>{"relative.zfb"}, Entries(first.path()));
  EXPECT_TRUE(Entries(second.path()).empty());
}

}  // namespace
}  // namespace zqp::test
