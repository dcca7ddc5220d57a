// Backup targets as Windows sees them: attributes, the read-only attribute,
// the path limit of the temporary file.
#include <filesystem>

#include "../backup_target.h"

namespace zqp::test {
namespace {

namespace fs = std::filesystem;

DWORD AttributesOf(const std::string& path) {
  return ::GetFileAttributesA(path.c_str());
}

TargetRow ReadOnlyFile() {
  TargetRow row = MakeRow("ReadOnlyFile", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    EXPECT_TRUE(::SetFileAttributesA(dir.File("old.zfb").c_str(), FILE_ATTRIBUTE_READONLY));
    return dir.File("old.zfb");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_NE(0u, AttributesOf(dir.File("old.zfb")) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesA(dir.File("old.zfb").c_str(), FILE_ATTRIBUTE_NORMAL);
  };
  return row;
}

TargetRow KeepsItsAttributes() {
  TargetRow row = MakeRow("ExistingFileKeepsItsAttributes", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    EXPECT_TRUE(::SetFileAttributesA(dir.File("old.zfb").c_str(), FILE_ATTRIBUTE_HIDDEN));
    return dir.File("old.zfb");
  });
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_NE(0u, AttributesOf(dir.File("old.zfb")) & FILE_ATTRIBUTE_HIDDEN);
  };
  return row;
}

// A target whose temporary file would pass the path limit is refused before
// anything happens, rather than written under a name cut short.
TargetRow TemporaryPathTooLong() {
  TargetRow row = MakeRow("TemporaryPathTooLong", [](const TempDir& dir) {
    std::string folder = dir.path();
    while (folder.size() < 240) {
      folder += "\\" + std::string(std::min<std::size_t>(60, 240 - folder.size()), 'd');
      fs::create_directory(folder);
    }
    return folder + "\\b.zfb";
  });
  row.start = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return row;
}

INSTANTIATE_TEST_SUITE_P(Windows, BackupTarget,
                         ::testing::Values(ReadOnlyFile(), KeepsItsAttributes(),
                                           TemporaryPathTooLong()),
                         [](const ::testing::TestParamInfo<TargetRow>& p) { return p.param.name; });

// A link is followed: the file it leads to gets the backup and the link
// stays. Needs the right to make a link (Wine makes none: its own links, those
// of the system beneath, show no attribute of a link at all and were tried by
// hand).
TEST(BackupTargetWindows, ALinkIsFollowedAndKept) {
  TempDir dir;
  fs::create_directory(dir.File("real"));
  WriteBytes(dir.File("real\\old.zfb"), {'o', 'l', 'd'});
  const std::string link = dir.File("link.zfb");
  ::CreateSymbolicLinkA(link.c_str(), dir.File("real\\old.zfb").c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD linkAttributes = AttributesOf(link);
  if (linkAttributes == INVALID_FILE_ATTRIBUTES ||
      (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no link can be made here";
  }
  sim::HdDevice device;
  Handle h = Open(device);
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, link.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_NE(0u, AttributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(DefaultBackup(), ReadBytes(dir.File("real\\old.zfb")));
  EXPECT_EQ((std::vector<std::string>{"link.zfb", "real"}), Entries(dir.path()));
  EXPECT_EQ(std::vector<std::string>{"old.zfb"}, Entries(dir.File("real")));
}

}  // namespace
}  // namespace zqp::test
