// zqpctl's EDID and firmware verbs on the simulated devices, and the progress
// display of firmware jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "errors.h"
#include "interrupt.h"
#include "progress.h"
#include "run_tool.h"
#include "support/test_support.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;

// Copies the file byte for byte; binary mode keeps the stream from translating line ends. A file
// that cannot be opened gives an empty vector rather than an error, so callers check the size or
// compare the content.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>());
}

// An existing file is replaced whole, and an empty vector leaves a file of length zero. The stream
// is a temporary, closed at the end of the statement, so the bytes are in place before the next
// Zqpctl run opens the file.
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Returns the path it was given, so a test can write a state file and name it for --sim-state in
// one expression.
std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

TEST(ToolEdid, WhatGetWritesSetTakesBackByteForByte) {
  zqp::test::TempDir dir;
  // The Zal card's EDID differs from the HD card's: the HD card shows it only
  // when the set (or the state file) carried every byte.
  const std::string zal = dir.File("zal.bin");
  ASSERT_EQ(Zqpctl({"edid", "get", "-d", "sim:zal", zal}).status, 0);
  const std::vector<std::uint8_t> edid = ReadAll(zal);
  // Stops the test on a short read, because the next lines index into the vector.
  ASSERT_EQ(edid.size(), 256u);
  EXPECT_EQ(edid[0], 0x00);
  EXPECT_EQ(edid[1], 0xFF);

  const ToolRun set = Zqpctl({"--json", "edid", "set", "-d", "sim:hd", zal});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.Document()["verified"], true);

  // The state file names the EDID by its bare file name; both files lie in the same temporary
  // directory.
  const std::string state = WriteText(dir.File("state.json"), R"({"edid": "zal.bin"})");
  const std::string back = dir.File("back.bin");
  ASSERT_EQ(Zqpctl({"--sim-state", state, "edid", "get", "-d", "sim:hd", back}).status, 0);
  EXPECT_EQ(ReadAll(back), edid);

  // Hex text, both ways; the JSON document carries the bytes too.
  const std::string hex = dir.File("edid.hex");
  ASSERT_EQ(Zqpctl({"--sim-state", state, "edid", "get", "--hex", "-d", "sim:hd", hex}).status, 0);
  // Two digits and one separator for each byte, the last one included: 256 * 3 = 768 characters.
  EXPECT_EQ(ReadAll(hex).size(), 256u * 3);  // "xx" and a space or newline each
  EXPECT_EQ(Zqpctl({"edid", "set", "--hex", "-d", "sim:hd", hex}).status, 0);
  const ToolRun json = Zqpctl({"--json", "--sim-state", state, "edid", "get", "-d", "sim:hd"});
  EXPECT_EQ(json.Document()["length"], 256);
  // Eight bytes take 8 * 2 digits and 7 spaces, which makes the 23 characters compared here.
  EXPECT_EQ(json.Document()["edid"].get<std::string>().substr(0, 23), "00 ff ff ff ff ff ff 00");
}

TEST(ToolEdid, RefusesFilesThatHoldNoEdid) {
  zqp::test::TempDir dir;
  const std::string empty = dir.File("empty.bin");
  const std::string longer = dir.File("long.bin");
  const std::string text = dir.File("text.hex");
  WriteAll(empty, {});
  // One byte more than the 256 that the round trip above reads back, so the upper limit is tested
  // right at its edge.
  WriteAll(longer, std::vector<std::uint8_t>(257, 0x11));
  // "fg" fails on its second character: "f" is a hexadecimal digit and "g" is not.
  WriteText(text, "00 ff fg");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"edid", "set", "-d", "sim:hd", empty},
                                             {"edid", "set", "-d", "sim:hd", longer},
                                             {"edid", "set", "--hex", "-d", "sim:hd", text}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(Zqpctl(args).status, 2);
  }
}

// The stages and percentages of a job's JSON lines: between the first line
// (the job) and the last (the result).
struct JobLines {
  Json job;
  // Stage name and percentage in the order of output, with repeated stages kept; Stages() folds
  // them.
  std::vector<std::pair<std::string, int>> progress;
  Json result;
};

// Output of fewer than two lines cannot hold both a job and a result, so it comes back with no
// progress and with job and result left at their defaults.
JobLines Parse(const ToolRun& run) {
  JobLines lines;
  const std::vector<Json> all = run.Lines();
  if (all.size() < 2) return lines;
  lines.job = all.front();
  lines.result = all.back();
  // Written as i + 1 < size so that the last line, the result, stays out of the progress. Lines
  // without a "stage" key, such as the note printed on an interrupt, are passed over.
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    if (all[i].contains("stage")) lines.progress.emplace_back(all[i]["stage"], all[i]["percent"]);
  }
  return lines;
}

// Folds only neighbouring repeats: reading 0, reading 50, done 0 becomes reading, done. A stage
// that came back later would be listed twice, so comparing the result with a fixed list checks the
// order as well.
std::vector<std::string> Stages(const JobLines& lines) {
  std::vector<std::string> stages;
  for (const auto& p : lines.progress) {
    if (stages.empty() || stages.back() != p.first) stages.push_back(p.first);
  }
  return stages;
}

// Compares neighbours of the same stage only, since a new stage starts its count again: reading
// 100 followed by done 0 is no error. Within a stage an equal percentage fails too, so a repeated
// report is caught as well as a falling one.
void ExpectRisingPercentages(const JobLines& lines) {
  for (std::size_t i = 1; i < lines.progress.size(); ++i) {
    if (lines.progress[i].first == lines.progress[i - 1].first) {
      EXPECT_GT(lines.progress[i].second, lines.progress[i - 1].second);
    }
  }
}

TEST(ToolFirmware, BackupAndUpgradeRoundTrip) {
  zqp::test::TempDir dir;
  // A flash content of whole 256-byte units without erased bytes comes back
  // exactly as the image.
  std::vector<std::uint8_t> flash(4 * 256);
  // 7 is odd, so the 256 bytes of a unit take every value once: 0x01, 0x08, 0x0F and so on. That
  // includes 0xFF, for example at i = 146, where 146 * 7 + 1 = 1023 = 0x3FF.
  for (std::size_t i = 0; i < flash.size(); ++i)
    flash[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // Takes out the erased value 0xFF that the formula produced, because the exact comparison with
  // the image below holds only for units without it.
  for (auto& b : flash)
    b = b == 0xFF ? 0x00 : b;
  WriteAll(dir.File("flash.bin"), flash);
  const std::string state = WriteText(dir.File("state.json"), R"({"flash": "flash.bin"})");
  const std::string image = dir.File("backup.zfb");

  const ToolRun backup =
      Zqpctl({"--json", "--sim-state", state, "firmware", "backup", "-d", "sim:hd", image});
  ASSERT_EQ(backup.status, 0) << backup.err;
  const JobLines b = Parse(backup);
  EXPECT_EQ(b.job["job"], "backup");
  EXPECT_EQ(Stages(b), (std::vector<std::string>{"reading", "done"}));
  ExpectRisingPercentages(b);
  // The last report is "done", so the one before it is the final "reading" report, which must have
  // reached 100.
  EXPECT_EQ(b.progress.at(b.progress.size() - 2).second, 100);
  EXPECT_EQ(b.result, Json::parse(R"({"result": "completed"})"));
  const std::vector<std::uint8_t> file = ReadAll(image);
  // The image is a 36-byte header followed by the flash content: 36 + 1024 = 1060 bytes. The
  // comparison after this starts at byte 36 and needs the size to be right, hence the ASSERT.
  ASSERT_EQ(file.size(), 36 + flash.size());
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), file.begin() + 36));

  const ToolRun upgrade = Zqpctl({"--json", "firmware", "upgrade", "--yes", "-d", "sim:hd", image});
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  const JobLines u = Parse(upgrade);
  EXPECT_EQ(u.job["image"]["image_length"], flash.size());
  EXPECT_EQ(u.job["image"]["model"], "ZQ-HD200");
  // The JSON gives the bytes as decimal numbers: 33 is the 0x21 that the text output below prints.
  EXPECT_EQ(u.job["checks"][0],
            Json::parse(R"({"value": "model_byte", "image": 33, "device": 33, "match": true})"));
  EXPECT_EQ(Stages(u), (std::vector<std::string>{"erasing", "programming", "verifying", "done"}));
  ExpectRisingPercentages(u);
  EXPECT_EQ(u.result["result"], "completed");

  // Off a terminal: one line per stage.
  const ToolRun text = Zqpctl({"firmware", "upgrade", "-y", "-d", "sim:hd", image});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.out, HasSubstr("Check: model byte 0x21 matches the device\n"
                                  "Check: version byte 0x07 matches the device\n"));
  EXPECT_THAT(text.out, HasSubstr("Stage: erasing\nStage: programming\nStage: verifying\n"
                                  "Stage: done\nUpgrade completed\n"));
}

TEST(ToolFirmware, AJobThatDoesNotCompleteEndsNonZero) {
  zqp::test::TempDir dir;
  const std::string cvbs = dir.File("cvbs.zfb");
  // This backup serves twice: as an image foreign to sim:hd, and, cut short, as a broken file for
  // sim:cvbs itself.
  ASSERT_EQ(Zqpctl({"firmware", "backup", "-d", "sim:cvbs", cvbs}).status, 0);

  // An image of another model is refused by the tool before any job; the
  // library's own refusal shows in UpgradeComparesTheImageWithTheDevice.
  const ToolRun other = Zqpctl({"--json", "firmware", "upgrade", "--yes", "-d", "sim:hd", cvbs});
  EXPECT_EQ(other.status, 2);
  EXPECT_THAT(other.err, HasSubstr("image is for model byte 0x11, the device has 0x21"));
  EXPECT_TRUE(other.Document().contains("error")) << other.out;  // one document, no job

  // A family whose flash cannot be detected does not start a job.
  const ToolRun usb = Zqpctl({"firmware", "backup", "-d", "sim:usb", dir.File("usb.zfb")});
  EXPECT_EQ(usb.status, 1);
  EXPECT_THAT(usb.err, HasSubstr("ZQP_BackupFirmware failed: 0x80004005"));

  // A file that is not an image is refused by the tool, before any job.
  std::vector<std::uint8_t> cut = ReadAll(cvbs);
  // One byte short, with the rest untouched. The cut file goes to the model it was made from, so a
  // model mismatch cannot be the reason for the refusal.
  cut.pop_back();
  WriteAll(dir.File("cut.zfb"), cut);
  const ToolRun broken =
      Zqpctl({"firmware", "upgrade", "--yes", "-d", "sim:cvbs", dir.File("cut.zfb")});
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, HasSubstr("is not a firmware image file"));
}

TEST(ToolFirmware, InterruptAbortsTheBackupAndWaitsForIt) {
  zqp::test::TempDir dir;
  // A slow device: the abort request arrives long before the read ends.
  const std::string state = WriteText(dir.File("state.json"), R"({"call_delay_ms": 2})");
  // Has to come before the run: Zqpctl returns only when the command is over, so there is no later
  // moment in this thread to raise the request.
  RequestInterrupt();  // as a Ctrl-C would, seen at the first look
  const ToolRun run = Zqpctl(
      {"--json", "--sim-state", state, "firmware", "backup", "-d", "sim:hd", dir.File("b.zfb")});
  // The request is state of the whole process; if it stayed set, the next command run by these
  // tests would see it too.
  EXPECT_FALSE(Interrupted());  // the command's scope took it back
  EXPECT_EQ(run.status, kExitInterrupted) << run.out << run.err;
  const JobLines lines = Parse(run);
  EXPECT_EQ(lines.result["result"], "interrupted");
  ASSERT_FALSE(lines.progress.empty());
  EXPECT_EQ(lines.progress.back().first, "failed");
  // The raw string stops inside the note's text, so only its beginning is fixed here and not its
  // whole wording.
  EXPECT_THAT(run.out, HasSubstr(R"("note":"Interrupted)"));
}

// Builds the expected reason from the standard library's own message for the error code, so the
// tests do not fix a wording that differs between systems.
std::string SystemText(std::errc error) {
  return std::make_error_code(error).message();
}

TEST(ToolFirmware, BackupChecksItsTargetBeforeOpeningTheDevice) {
  namespace fs = std::filesystem;
  zqp::test::TempDir dir;
  fs::create_directory(dir.File("folder"));
  WriteAll(dir.File("old.zfb"), {1, 2, 3});
  // An ordinary file, used below as if it were a folder to bring about the "not a directory"
  // reason.
  WriteAll(dir.File("plain"), {});
  const std::string missing = dir.File("no-such-folder") + "/x.zfb";
  const std::string below = dir.File("plain") + "/x.zfb";
  // -d names no device: a target the tool accepts ends in the open (status
  // 3); a refused one ends before it, with the system's reason.
  const std::string accepted = "no simulated device sim:none";
  // The rows sit in a vector rather than an array because the link and /dev/null rows are added
  // only where the system has them.
  struct Row {
    std::string target;
    int status;
    std::string message;
  };
  std::vector<Row> rows = {
      {missing, 1,
       "cannot write the backup to " + missing + ": " +
           SystemText(std::errc::no_such_file_or_directory)},
      {dir.File("folder"), 1,
       "cannot write the backup to " + dir.File("folder") + ": " +
           SystemText(std::errc::is_a_directory)},
      {below, 1,
       "cannot write the backup to " + below + ": " + SystemText(std::errc::not_a_directory)},
      {dir.File("old.zfb"), 3, accepted},
      {dir.File("new.zfb"), 3, accepted},
      // An empty name (an unset variable) names no file.
      {"", 1, "cannot write the backup to : " + SystemText(std::errc::no_such_file_or_directory)},
  };
  // Symbolic links to an existing file and to a new one, where the system
  // makes them.
  std::error_code ec;
  // The link's target is relative and so is looked up from the link's own folder, where old.zfb
  // lies.
  fs::create_symlink("old.zfb", dir.File("link-old"), ec);
  // new.zfb does not exist, so this link dangles; the tool has to accept it like the plain new
  // name. Reusing ec means that the rows are added only when both links were made.
  if (!ec) fs::create_symlink("new.zfb", dir.File("link-new"), ec);
  if (!ec) {
    rows.push_back({dir.File("link-old"), 3, accepted});
    rows.push_back({dir.File("link-new"), 3, accepted});
  }
  // A device the user may write (FIFOs: tool_e2e_firmware).
  if (fs::is_character_file("/dev/null", ec)) rows.push_back({"/dev/null", 3, accepted});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const ToolRun run = Zqpctl({"firmware", "backup", "-d", "sim:none", row.target});
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(row.message));
  }
  // Two accepted rows lead to new.zfb, by name and through link-new. As the device never opened,
  // neither may leave a file behind, and in the same way old.zfb must keep its three bytes.
  EXPECT_FALSE(fs::exists(dir.File("new.zfb")));
  EXPECT_EQ(ReadAll(dir.File("old.zfb")), (std::vector<std::uint8_t>{1, 2, 3}));

  // Here the device exists, so the status 1 comes from the target alone, and with --json the
  // reason is in the error document.
  const ToolRun json = Zqpctl({"--json", "firmware", "backup", "-d", "sim:hd", missing});
  EXPECT_EQ(json.status, 1);
  EXPECT_THAT(json.Document()["error"]["message"].get<std::string>(),
              HasSubstr("cannot write the backup to"));
}

TEST(ToolFirmware, BackupRefusesATargetTheUserMayNotWrite) {
  namespace fs = std::filesystem;
  zqp::test::TempDir dir;
  const std::string file = dir.File("readonly.zfb");
  const std::string folder = dir.File("closed");
  WriteAll(file, {1});
  fs::create_directory(folder);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // Read and execute without write: the folder can be listed and entered, but no new file can be
  // made in it.
  const fs::perms closed =
      readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(file, readOnly);
  fs::permissions(folder, closed);
  // Gives the owner's rights back on every way out, the skip included. It is declared after dir
  // and therefore destroyed before it, so the rights are there again when the temporary directory
  // goes. The error-code overloads keep the destructor from throwing.
  struct Restore {
    std::string file, folder;
    ~Restore() {
      std::error_code ec;
      fs::permissions(file, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    }
  } restore{file, folder};
  // Permission bits do not stop root (CI runs as root), nor every system's
  // folders. tool_e2e_firmware runs these rows with the capabilities that
  // override the bits dropped.
  const bool fileStops = !std::ofstream(file, std::ios::app);
  const bool folderStops = !std::ofstream(folder + "/probe");
  if (!fileStops || !folderStops) {
    std::error_code ec;
    // Where the folder did not stop the write, the attempt left a file behind. If it did stop it
    // there is nothing to remove, which ec absorbs.
    fs::remove(folder + "/probe", ec);
    GTEST_SKIP() << "the permission bits do not stop this process's writes (root?); "
                    "tool_e2e_firmware covers these rows";
  }
  const std::string inFolder = folder + "/x.zfb";
  const std::string denied = SystemText(std::errc::permission_denied);
  // The two rows differ in what denies the write: the existing file itself, or the folder in which
  // a new file would have to be created. The message has to name the right one.
  const struct {
    std::string target;
    std::string message;
  } rows[] = {
      {file, "cannot write the backup to " + file + " (a read-only file): " + denied},
      {inFolder,
       "cannot create the backup " + inFolder + " in the folder " + folder + ": " + denied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const ToolRun run = Zqpctl({"firmware", "backup", "-d", "sim:none", row.target});
    // sim:none would end in status 3 if the tool got as far as opening it; status 1 shows that the
    // target was refused first.
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(row.message));
  }
}

// A backup of sim:hd's default flash: its configuration image.
std::string HdImage(const zqp::test::TempDir& dir) {
  const std::string image = dir.File("hd.zfb");
  const ToolRun run = Zqpctl({"firmware", "backup", "-d", "sim:hd", image});
  // ASSERT_EQ works only in a function returning void, so a failure is recorded here and the path
  // is returned all the same; callers then work with whatever file is there.
  EXPECT_EQ(run.status, 0) << run.err;
  return image;
}

TEST(ToolFirmware, UpgradeComparesTheImageWithTheDevice) {
  zqp::test::TempDir dir;
  const std::vector<std::uint8_t> image = ReadAll(HdImage(dir));
  // The rows write at offsets up to 21, inside the 36-byte header; a failed backup would leave an
  // empty vector to write into.
  ASSERT_GT(image.size(), 36u);
  const struct {
    const char* what;
    // For the model name, offset 9 is the sixth character: "ZQ-HD200" begins at byte 4, and 4 + 5
    // = 9 is its "2". Putting '3' there gives "ZQ-HD300".
    std::size_t offset;  // in the header
    std::uint8_t byte;
    int status;
    const char* message;
  } rows[] = {
      {"model byte", 20, 0x11, 2,
       "image is for model byte 0x11, the device has 0x21; the upgrade was not started"},
      {"version byte", 21, 0x09, 2, "image is for version byte 0x09, the device has 0x07"},
      // "ZQ-HD300": no export tells the device's model name, so the library
      // refuses the image, before it erases.
      {"model name", 9, '3', 1,
       "ZQP_FinishFirmwareOperations failed: 0x80004005 E_FAIL (the operation failed): the job "
       "did not complete: nothing was erased"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts again from the untouched image, so exactly one byte differs and the refusal
    // can be traced to it.
    std::vector<std::uint8_t> edited = image;
    edited[row.offset] = row.byte;
    const std::string path = dir.File("edited.zfb");
    WriteAll(path, edited);
    const ToolRun run = Zqpctl({"--json", "firmware", "upgrade", "--yes", "-d", "sim:hd", path});
    EXPECT_EQ(run.status, row.status);
    EXPECT_THAT(run.err, HasSubstr(row.message));
    // Status 2 is the tool's own refusal, made before a job line is printed. The other row gets
    // past the tool's checks and prints job, progress and result, which Parse can split.
    if (row.status == 2) {
      EXPECT_TRUE(run.Document().contains("error")) << run.out;  // one document, no job
      continue;
    }
    const JobLines lines = Parse(run);
    // No "erasing" stage came before the failure, which agrees with flash_touched being false
    // below.
    EXPECT_EQ(Stages(lines), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(lines.result["flash_touched"], false);
    EXPECT_EQ(lines.job["checks"][2]["device"], nullptr);
    EXPECT_THAT(lines.job["checks"][2]["note"].get<std::string>(),
                HasSubstr("the device does not tell its model name; the library checks it"));
  }

  // The USB family tells no model byte and has no flash the library finds.
  const ToolRun usb = Zqpctl({"firmware", "upgrade", "--yes", "-d", "sim:usb", dir.File("hd.zfb")});
  EXPECT_EQ(usb.status, 1);
  EXPECT_THAT(usb.out, HasSubstr("Check: model byte 0x21 not compared: the USB family reports no "
                                 "firmware version; the library checks it\n"
                                 "Check: version byte 0x07 matches the device\n"));
  EXPECT_THAT(usb.err, HasSubstr("ZQP_UpgradeFirmware failed: 0x80004005 E_FAIL (the operation "
                                 "failed): the job did not start: nothing was erased"));
}

TEST(ToolFirmware, UpgradeAsksForConfirmationOnATerminal) {
  zqp::test::TempDir dir;
  const std::string image = HdImage(dir);
  const std::vector<std::string> text{"firmware", "upgrade", "-d", "sim:hd", image};
  const std::vector<std::string> json{"--json", "firmware", "upgrade", "-d", "sim:hd", image};
  std::vector<std::string> textYes = text;
  textYes.push_back("--yes");
  const char* question = "The upgrade erases the flash and cannot be undone. Continue? [y/N] ";
  // The runs happen while this array is initialised, so all six commands are over before the loop
  // starts, and the loop only compares. The "yes" row shows that blanks, case and a carriage
  // return around the answer do not matter. The "--yes" row has an "n" waiting on the input, which
  // is not asked for and so changes nothing.
  const struct {
    const char* what;
    ToolRun run;
    int status;
    const char* err;  // expected in the error stream
    bool asked;
  } rows[] = {
      {"no terminal", Zqpctl(text), 2,
       "the upgrade asks for confirmation and standard input is not a terminal: --yes is needed",
       false},
      {"json", ZqpctlAtTerminal(json, "y\n"), 2,
       "an upgrade with --json asks no question: --yes is needed", false},
      {"no", ZqpctlAtTerminal(text, "n\n"), 1,
       "zqpctl: the upgrade was not confirmed; nothing was started", true},
      {"end of input", ZqpctlAtTerminal(text, ""), 1, "the upgrade was not confirmed", true},
      {"yes", ZqpctlAtTerminal(text, " Yes\r\n"), 0, "", true},
      {"--yes", ZqpctlAtTerminal(textYes, "n\n"), 0, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.run.status, row.status) << row.run.err;
    // An empty expected text is found in every string, so for the rows that succeed this line
    // checks nothing.
    EXPECT_THAT(row.run.err, HasSubstr(row.err));
    // The question goes to the error stream, which leaves standard output to the job's own lines.
    EXPECT_EQ(row.run.err.find(question) != std::string::npos, row.asked) << row.run.err;
    // Nothing starts without a yes.
    EXPECT_EQ(row.run.out.find("Stage: erasing") != std::string::npos, row.status == 0);
  }
}

TEST(ToolFirmware, AFailedUpgradeSaysWhetherTheFlashWasTouched) {
  zqp::test::TempDir dir;
  const std::string image = HdImage(dir);
  const char* touched =
      "the job did not complete: the flash is erased or partly written: run the "
      "upgrade again";
  const struct {
    const char* faults;
    std::vector<std::string> stages;
  } rows[] = {
      // The erase itself fails: the erasing report came first, so the flash
      // may be touched.
      {R"([{"call": "flash_erase"}])", {"erasing", "failed"}},
      {R"([{"call": "flash_write", "skip": 3, "result": "0x8007001F"}])",
       {"erasing", "programming", "failed"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.faults);
    // The same state.json is overwritten for each row, which is fine because each run ends before
    // the next row writes it.
    const std::string state =
        WriteText(dir.File("state.json"), std::string(R"({"faults": )") + row.faults + "}");
    const ToolRun run = Zqpctl(
        {"--json", "--sim-state", state, "firmware", "upgrade", "--yes", "-d", "sim:hd", image});
    EXPECT_EQ(run.status, 1);
    const JobLines lines = Parse(run);
    EXPECT_EQ(Stages(lines), row.stages);
    EXPECT_EQ(lines.result["result"], "failed");
    EXPECT_EQ(lines.result["flash_touched"], true);
    EXPECT_THAT(lines.result["error"]["message"].get<std::string>(), HasSubstr(touched));
    // The advice to run the upgrade again has to reach both readers: the one of the JSON result
    // and the one of the error stream.
    EXPECT_THAT(run.err, HasSubstr(touched));
  }

  // A backup says nothing of the flash.
  const std::string state =
      WriteText(dir.File("state.json"), R"({"faults": [{"call": "flash_read", "skip": 4}]})");
  const ToolRun backup = Zqpctl(
      {"--json", "--sim-state", state, "firmware", "backup", "-d", "sim:hd", dir.File("b.zfb")});
  EXPECT_EQ(backup.status, 1);
  const JobLines lines = Parse(backup);
  EXPECT_EQ(lines.result["result"], "failed");
  // A backup only reads, so its result leaves the key out altogether instead of setting it to
  // false.
  EXPECT_FALSE(lines.result.contains("flash_touched"));
  // The line end directly after "complete" is part of the check: an upgrade continues there with
  // ": " and the state of the flash, a backup must not.
  EXPECT_THAT(backup.err, HasSubstr("the job did not complete\n"));
}

TEST(ToolFirmware, InterruptLetsTheUpgradeProgramAndSkipsTheVerification) {
  zqp::test::TempDir dir;
  const std::string image = HdImage(dir);
  // A slow device (1 ms a driver call), so that the job is still running when
  // the tool first looks for the interrupt.
  const std::string slow = WriteText(dir.File("slow.json"), R"({"call_delay_ms": 1})");
  RequestInterrupt();  // as a Ctrl-C would, seen at the first look
  const ToolRun run = Zqpctl(
      {"--json", "--sim-state", slow, "firmware", "upgrade", "--yes", "-d", "sim:hd", image});
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(run.status, kExitInterrupted) << run.out << run.err;
  // The adjacent raw strings join into one text, the complete JSON line of the note with its
  // closing brace.
  EXPECT_THAT(run.out, HasSubstr(R"({"note":"Interrupted: programming continues to its end, )"
                                 R"(verification will be skipped; run the upgrade again to )"
                                 R"(verify"})"));
  const JobLines lines = Parse(run);
  // Programming went on to its end; the verification stopped at once.
  EXPECT_EQ(Stages(lines),
            (std::vector<std::string>{"erasing", "programming", "verifying", "failed"}));
  // The stage list alone would also fit programming that was cut short; the pair with 100 shows
  // that it reached its end.
  const auto programmed = std::find(lines.progress.begin(), lines.progress.end(),
                                    std::make_pair(std::string("programming"), 100));
  EXPECT_NE(programmed, lines.progress.end());
  EXPECT_EQ(lines.result["result"], "interrupted");
  // Unlike an interrupted backup, this one leaves a written flash, so the result has to say so
  // even though the user asked for the stop.
  EXPECT_EQ(lines.result["flash_touched"], true);
  EXPECT_THAT(run.err, HasSubstr("the job was interrupted and did not complete: the image was "
                                 "written but not verified: run the upgrade again to verify it"));
}

TEST(ProgressView, ShowsEachStageOnceAndPercentagesThatOnlyRise) {
  // The codes 1 and 6 are shown as "reading" and "done". The 30 falls back from 40 and the second
  // 40 does not rise, so both have to vanish from every style of output.
  const std::vector<std::pair<int, int>> reports = {{1, 0},  {1, 40},  {1, 30},
                                                    {1, 40}, {1, 100}, {6, 0}};
  std::ostringstream lines;
  std::ostringstream json;
  std::ostringstream bar;
  ProgressView linesView(lines, ProgressStyle::Lines);
  ProgressView jsonView(json, ProgressStyle::JsonLines);
  ProgressView barView(bar, ProgressStyle::Bar);
  for (const auto& r : reports) {
    linesView.Report(r.first, r.second);
    jsonView.Report(r.first, r.second);
    barView.Report(r.first, r.second);
  }
  barView.Close();
  // This style prints no percentages, so five reports of one stage shrink to a single line.
  EXPECT_EQ(lines.str(), "Stage: reading\nStage: done\n");
  EXPECT_EQ(json.str(),
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":0}\n"
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":40}\n"
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":100}\n"
            "{\"stage\":\"done\",\"stage_code\":6,\"percent\":0}\n");
  // The bar is 40 cells wide, so 40% fills 16 of them and leaves 24 dots.
  EXPECT_THAT(bar.str(),
              HasSubstr("\rreading      [################........................]  40%"));
  EXPECT_EQ(bar.str().find(" 30%"), std::string::npos);
  // The bar ends at 100% with a line end, so that the stage after it stands on a line of its own
  // instead of overwriting it.
  EXPECT_THAT(bar.str(), ::testing::EndsWith("100%   0:00\nStage: done\n"));
}

TEST(JobReports, DropsRepeatsThatDoNotRise) {
  // A drop in percentage counts only within a stage: 5 after 10 is left out in stage 3, while the
  // 0 that opens stage 4 is kept although 10 came before it.
  JobReports reports;
  for (const auto& r : std::vector<std::pair<int, int>>{
           {3, 0}, {3, 0}, {3, 10}, {3, 5}, {4, 0}, {4, 0}, {4, 100}}) {
    // The callback is called without an object, so the collector travels as its last argument.
    JobReports::Callback(r.first, r.second, &reports);
  }
  EXPECT_EQ(reports.Take(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 10}, {4, 0}, {4, 100}}));
  // Take hands over what has gathered and leaves nothing behind, so a caller that polls does not
  // see a report twice.
  EXPECT_TRUE(reports.Take().empty());
}

}  // namespace
}  // namespace zqpctl::test
