// The tool's whole-file write (os/whole_file.h), which the snapshot's PNG
// and the service's token file go through: the name holds the old content or
// the whole new one, and a failed write, even one cut short half-way, leaves
// nothing of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/whole_file.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace zqpctl::test {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().u8string());
  return names;
}

TEST(WholeFile, WritesAndReplacesLeavingNothingBeside) {
  const zqp::test::TempDir dir;
  const fs::path folder = fs::u8path(dir.path());
  const fs::path file = folder / "picture.png";
  const std::string big(1 << 20, 'b');
  for (const std::string& content : {std::string("first"), big, std::string()}) {
    std::string why;
    ASSERT_TRUE(WriteWholeFile(file, content, FileAccess::kDefault, why)) << why;
    EXPECT_EQ(Content(file), content);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"picture.png"});
  }
}

TEST(WholeFile, AFailedWriteLeavesTheNameAsItWas) {
  const zqp::test::TempDir dir;
  const fs::path folder = fs::u8path(dir.path());
  // A folder with a file in it where the file should go: the rename over it
  // fails after the new file was written.
  const fs::path taken = folder / "taken";
  fs::create_directories(taken / "inside");
  std::string why;
  EXPECT_FALSE(WriteWholeFile(taken, "new", FileAccess::kDefault, why));
  EXPECT_NE(why.find("taken"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"taken"});

  why.clear();
  EXPECT_FALSE(WriteWholeFile(folder / "no folder" / "x.png", "new", FileAccess::kDefault, why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Names(folder), std::vector<std::string>{"taken"});
}

#ifndef _WIN32
TEST(WholeFile, AnOwnerOnlyFileIsSoWhateverTheUmask) {
  const zqp::test::TempDir dir;
  const fs::path file = fs::u8path(dir.path()) / "token";
  const mode_t before = umask(0);
  std::string why;
  const bool written = WriteWholeFile(file, "secret", FileAccess::kOwnerOnly, why);
  umask(before);
  ASSERT_TRUE(written) << why;
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A write cut short half-way, as a kill in the middle of it would cut it
// (here by the file size limit): the name keeps its old content whole.
TEST(WholeFile, AWriteCutShortLeavesTheOldContent) {
  const zqp::test::TempDir dir;
  const fs::path folder = fs::u8path(dir.path());
  const fs::path file = folder / "picture.png";
  const std::string old(1 << 20, 'a');
  std::string why;
  ASSERT_TRUE(WriteWholeFile(file, old, FileAccess::kDefault, why)) << why;

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit half = saved;
  half.rlim_cur = old.size() / 2;
  void (*const action)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &half), 0);
  const bool written =
      WriteWholeFile(file, std::string(old.size(), 'b'), FileAccess::kDefault, why);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, action);

  EXPECT_FALSE(written);
  EXPECT_NE(why.find("picture.png"), std::string::npos) << why;
  EXPECT_TRUE(Content(file) == old) << "the old content is not whole";
  EXPECT_EQ(Names(folder), std::vector<std::string>{"picture.png"});
}
#endif

}  // namespace
}  // namespace zqpctl::test
