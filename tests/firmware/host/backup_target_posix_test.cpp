// Backup targets that only POSIX systems have: links, FIFOs, devices, modes.
//
// The rows that need permission bits to refuse a write (a read-only file, an
// unwritable folder) run with the bits binding even as root: CI runs as root,
// and PermissionBitsApply drops the capabilities that set the bits aside for
// the test's thread and the job's worker (tests/support/host/permissions.cpp).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "../backup_target.h"
#include "ks/sets.h"

namespace zqp::test {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  return st.st_mode;
}

void SetMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

TargetRow KeepsItsMode() {
  TargetRow row = MakeRow("ExistingFileKeepsItsMode", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    SetMode(dir.File("old.zfb"), 0600);
    return dir.File("old.zfb");
  });
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(0600u, ModeOf(dir.File("old.zfb")) & 07777);
  };
  return row;
}

// The set-user-ID, set-group-ID and sticky bits are part of the mode too
// (a change of owner would clear the first two).
TargetRow KeepsItsSpecialBits() {
  TargetRow row = MakeRow("ExistingFileKeepsItsSpecialBits", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    SetMode(dir.File("old.zfb"), 07750);
    return dir.File("old.zfb");
  });
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(07750u, ModeOf(dir.File("old.zfb")) & 07777);
  };
  return row;
}

TargetRow ReadOnlyFile() {
  TargetRow row = MakeRow("ReadOnlyFile", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    SetMode(dir.File("old.zfb"), 0444);
    return dir.File("old.zfb");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  row.permissions = true;
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(0444u, ModeOf(dir.File("old.zfb")) & 07777);
  };
  return row;
}

TargetRow UnwritableFolder() {
  TargetRow row = MakeRow("UnwritableFolder", [](const TempDir& dir) {
    fs::create_directory(dir.File("locked"));
    SetMode(dir.File("locked"), 0555);
    return dir.File("locked/new.zfb");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  row.permissions = true;
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_TRUE(Entries(dir.File("locked")).empty());
    SetMode(dir.File("locked"), 0755);  // so that the folder can go
  };
  return row;
}

// A file the caller may write in a folder that takes no new file: written in
// place, as a plain write would.
TargetRow WritableFileInUnwritableFolder() {
  TargetRow row = MakeRow("WritableFileInUnwritableFolder", [](const TempDir& dir) {
    fs::create_directory(dir.File("locked"));
    WriteBytes(dir.File("locked/old.zfb"), {'o', 'l', 'd'});
    SetMode(dir.File("locked"), 0555);
    return dir.File("locked/old.zfb");
  });
  row.permissions = true;
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(std::vector<std::string>{"old.zfb"}, Entries(dir.File("locked")));
    SetMode(dir.File("locked"), 0755);
  };
  return row;
}

TargetRow Symlink() {
  TargetRow row = MakeRow("SymlinkKeepsTheLink", [](const TempDir& dir) {
    fs::create_directory(dir.File("real"));
    WriteBytes(dir.File("real/old.zfb"), {'o', 'l', 'd'});
    SetMode(dir.File("real/old.zfb"), 0640);
    fs::create_symlink("real/old.zfb", dir.File("link.zfb"));
    return dir.File("link.zfb");
  });
  row.holder = [](const TempDir& dir) { return dir.File("real/old.zfb"); };
  row.check = [](const TempDir& dir, const std::string& target) {
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(fs::path("real/old.zfb"), fs::read_symlink(target));
    EXPECT_EQ(0640u, ModeOf(dir.File("real/old.zfb")) & 07777);
    EXPECT_EQ(std::vector<std::string>{"old.zfb"}, Entries(dir.File("real")));
  };
  return row;
}

// A dangling link leads to where its file is created, as a plain write would.
TargetRow DanglingSymlink() {
  TargetRow row = MakeRow("DanglingSymlink", [](const TempDir& dir) {
    fs::create_directory(dir.File("real"));
    fs::create_symlink(dir.File("real/new.zfb"), dir.File("link.zfb"));
    return dir.File("link.zfb");
  });
  row.holder = [](const TempDir& dir) { return dir.File("real/new.zfb"); };
  row.check = [](const TempDir&, const std::string& target) {
    EXPECT_TRUE(fs::is_symlink(target));
  };
  return row;
}

TargetRow SymlinkLoop() {
  TargetRow row = MakeRow("SymlinkLoop", [](const TempDir& dir) {
    fs::create_symlink("b", dir.File("a"));
    fs::create_symlink("a", dir.File("b"));
    return dir.File("a");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_CANT_RESOLVE_FILENAME);
  return row;
}

// A second name of the file sees the new content: written in place.
TargetRow HardLink() {
  TargetRow row = MakeRow("HardLink", [](const TempDir& dir) {
    WriteBytes(dir.File("old.zfb"), {'o', 'l', 'd'});
    fs::create_hard_link(dir.File("old.zfb"), dir.File("other.zfb"));
    return dir.File("old.zfb");
  });
  row.check = [](const TempDir& dir, const std::string&) {
    EXPECT_EQ(DefaultBackup(), ReadBytes(dir.File("other.zfb")));
    EXPECT_EQ(2u, fs::hard_link_count(dir.File("old.zfb")));
  };
  return row;
}

// A name longer than the file system takes, in a path that fits the job.
TargetRow OverLongName() {
  TargetRow row =
      MakeRow("OverLongName", [](const TempDir&) { return "/" + std::string(256, 'n'); });
  row.start = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  return row;
}

TargetRow CharacterDevice() {
  // As root a device of the null kind is made in the folder; otherwise the
  // system's own, which an ordinary user could never have replaced.
  TargetRow row = MakeRow("CharacterDevice", [](const TempDir& dir) {
    if (::geteuid() != 0) return std::string("/dev/null");
    EXPECT_EQ(0, ::mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
    return dir.File("null");
  });
  row.holder = [](const TempDir&) { return std::string(); };
  row.check = [](const TempDir&, const std::string& target) {
    EXPECT_TRUE(S_ISCHR(ModeOf(target)));
  };
  return row;
}

// A device that takes no byte fails the job, and stays what it is.
TargetRow FullDevice() {
  TargetRow row = MakeRow("FullDevice", [](const TempDir&) { return std::string("/dev/full"); });
  row.finish = E_FAIL;
  row.holder = [](const TempDir&) { return std::string(); };
  row.check = [](const TempDir&, const std::string& target) {
    EXPECT_TRUE(S_ISCHR(ModeOf(target)));
  };
  return row;
}

TargetRow Socket() {
  TargetRow row = MakeRow("Socket", [](const TempDir& dir) {
    EXPECT_EQ(0, ::mknod(dir.File("socket").c_str(), S_IFSOCK | 0666, 0));
    return dir.File("socket");
  });
  row.start = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  return row;
}

INSTANTIATE_TEST_SUITE_P(Posix, BackupTarget,
                         ::testing::Values(KeepsItsMode(), KeepsItsSpecialBits(), ReadOnlyFile(),
                                           UnwritableFolder(), WritableFileInUnwritableFolder(),
                                           Symlink(), DanglingSymlink(), SymlinkLoop(), HardLink(),
                                           OverLongName(), CharacterDevice(), FullDevice(),
                                           Socket()),
                         [](const ::testing::TestParamInfo<TargetRow>& p) { return p.param.name; });

// A FIFO is written in place once a reader comes; without one the job waits
// for its abort request. The FIFO stays a FIFO.
TEST(BackupTargetFifo, WrittenForItsReaderOrAborted) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  sim::HdDevice device;
  Handle h = Open(device);

  std::vector<std::uint8_t> received;
  std::thread reader([&] { received = ReadBytes(fifo); });
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, fifo.c_str(), nullptr, nullptr));
  EXPECT_HR(S_OK, ZQP_FinishFirmwareOperations(h, 0));
  reader.join();
  EXPECT_EQ(DefaultBackup(), received);

  Recorder rec;
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, fifo.c_str(), Recorder::Callback, &rec));
  while (rec.Reports().empty() || !(rec.Reports().back() == Report{FIRMWARE_STAGE_READING, 100}))
    std::this_thread::yield();
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 1));
  EXPECT_EQ((Report{FIRMWARE_STAGE_FAILED, 0}), rec.Reports().back());
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(std::vector<std::string>{"fifo"}, Entries(dir.path()));
}

// A reader that goes away early fails the job; the process is not killed by
// the broken pipe.
TEST(BackupTargetFifo, AReaderThatLeavesFailsTheJob) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  sim::HdDevice device;  // an image larger than what the pipe holds
  device.SetFlashType(0x12);
  device.Flash().LoadPattern(0x80000);
  Handle h = Open(device);
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char first[16];
    EXPECT_EQ(16, ::read(fd, first, sizeof(first)));
    ::close(fd);
  });
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, fifo.c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  reader.join();
}

// A disk without room for the file fails the job before the flash is read
// (the two reads of the length probe aside). Needs a small file system of its
// own, which only root can mount.
TEST(BackupTargetDisk, AFullDiskFailsBeforeTheRead) {
  TempDir dir;
  const std::string small = dir.File("small");
  fs::create_directory(small);
  if (::mount("zqp-test", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{small};
  sim::HdDevice device;  // a 49,000-byte image
  Handle h = Open(device);
  Recorder rec;
  const std::string target = small + "/backup.zfb";
  device.ClearJournal();
  ASSERT_HR(S_OK, ZQP_BackupFirmware(h, target.c_str(), Recorder::Callback, &rec));
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(h, 0));
  EXPECT_EQ((std::vector<Report>{{FIRMWARE_STAGE_FAILED, 0}}), rec.Reports());
  EXPECT_EQ(2u, Transfers(device, KSMETHOD_DEVICE_FLASH_READ).size());
  EXPECT_TRUE(Entries(small).empty());
}

// A target that turns into a FIFO between its examination and its opening
// neither hangs the start (a FIFO without a reader blocks a plain open) nor
// is taken for the file it was. Another thread keeps swapping a file and a
// FIFO under the name; every start answers at once.
TEST(BackupTargetFifo, AFileTurningIntoAFifoDuringTheStart) {
  TempDir dir;
  const std::string target = dir.File("target.zfb");
  const std::string fifo = dir.File("fifo");
  const std::string keep = dir.File("fifo-keep");  // the FIFO's second name
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, ::link(fifo.c_str(), keep.c_str()));
  const std::string file = dir.File("file");
  sim::HdDevice device;
  device.SetFlashType(0x80);  // a small image: a fast job
  Handle h = Open(device);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      WriteBytes(file, {'o', 'l', 'd'});
      ::rename(file.c_str(), target.c_str());
      ::link(keep.c_str(), fifo.c_str());
      ::rename(fifo.c_str(), target.c_str());
    }
  });
  int hung = 0;
  for (int i = 0; i < 2000 && hung == 0; ++i) {
    auto started = std::async(std::launch::async, [&] {
      const HRESULT hr = ZQP_BackupFirmware(h, target.c_str(), nullptr, nullptr);
      if (SUCCEEDED(hr)) ZQP_FinishFirmwareOperations(h, 1);
      return hr;
    });
    if (started.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ++hung;
      // A reader frees the open (and the job, which then writes to it).
      std::thread drain([&] { (void)ReadBytes(keep); });
      started.wait();
      drain.join();
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(0, hung);
}

// An upgrade from a FIFO is refused at once, before anything is erased: the
// open would wait for a writer, and the finish and the close with it.
TEST(UpgradeImageFifo, IsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  sim::HdDevice device;
  Handle h = Open(device);
  ASSERT_HR(S_OK, ZQP_UpgradeFirmware(h, fifo.c_str(), nullptr, nullptr));
  auto finished =
      std::async(std::launch::async, [&] { return ZQP_FinishFirmwareOperations(h, 1); });
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the job waits for a writer";
    ::close(::open(fifo.c_str(), O_WRONLY));  // frees it
  }
  EXPECT_HR(E_FAIL, finished.get());
  EXPECT_EQ(0u, device.Flash().EraseCount());
}

}  // namespace
}  // namespace zqp::test
