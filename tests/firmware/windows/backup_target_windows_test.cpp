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

}  // namespace
}  // namespace zqp::test
