// zqpctl's EDID and firmware verbs on the simulated devices, and the progress
// display of firmware jobs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "errors.h"
#include "interrupt.h"
#include "progress.h"
#include "run_tool.h"
#include "support/test_support.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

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
  ASSERT_EQ(edid.size(), 256u);
  EXPECT_EQ(edid[0], 0x00);
  EXPECT_EQ(edid[1], 0xFF);

  const ToolRun set = Zqpctl({"--json", "edid", "set", "-d", "sim:hd", zal});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.Document()["verified"], true);

  const std::string state = WriteText(dir.File("state.json"), R"({"edid": "zal.bin"})");
  const std::string back = dir.File("back.bin");
  ASSERT_EQ(Zqpctl({"--sim-state", state, "edid", "get", "-d", "sim:hd", back}).status, 0);
  EXPECT_EQ(ReadAll(back), edid);

  // Hex text, both ways; the JSON document carries the bytes too.
  const std::string hex = dir.File("edid.hex");
  ASSERT_EQ(Zqpctl({"--sim-state", state, "edid", "get", "--hex", "-d", "sim:hd", hex}).status, 0);
  EXPECT_EQ(ReadAll(hex).size(), 256u * 3);  // "xx" and a space or newline each
  EXPECT_EQ(Zqpctl({"edid", "set", "--hex", "-d", "sim:hd", hex}).status, 0);
  const ToolRun json = Zqpctl({"--json", "--sim-state", state, "edid", "get", "-d", "sim:hd"});
  EXPECT_EQ(json.Document()["length"], 256);
  EXPECT_EQ(json.Document()["edid"].get<std::string>().substr(0, 23), "00 ff ff ff ff ff ff 00");
}

TEST(ToolEdid, RefusesFilesThatHoldNoEdid) {
  zqp::test::TempDir dir;
  const std::string empty = dir.File("empty.bin");
  const std::string longer = dir.File("long.bin");
  const std::string text = dir.File("text.hex");
  WriteAll(empty, {});
  WriteAll(longer, std::vector<std::uint8_t>(257, 0x11));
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
  std::vector<std::pair<std::string, int>> progress;
  Json result;
};

JobLines Parse(const ToolRun& run) {
  JobLines lines;
  const std::vector<Json> all = run.Lines();
  if (all.size() < 2) return lines;
  lines.job = all.front();
  lines.result = all.back();
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    if (all[i].contains("stage")) lines.progress.emplace_back(all[i]["stage"], all[i]["percent"]);
  }
  return lines;
}

std::vector<std::string> Stages(const JobLines& lines) {
  std::vector<std::string> stages;
  for (const auto& p : lines.progress) {
    if (stages.empty() || stages.back() != p.first) stages.push_back(p.first);
  }
  return stages;
}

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
  for (std::size_t i = 0; i < flash.size(); ++i)
    flash[i] = static_cast<std::uint8_t>(i * 7 + 1);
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
  EXPECT_EQ(b.progress.at(b.progress.size() - 2).second, 100);
  EXPECT_EQ(b.result, Json::parse(R"({"result": "completed"})"));
  const std::vector<std::uint8_t> file = ReadAll(image);
  ASSERT_EQ(file.size(), 36 + flash.size());
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), file.begin() + 36));

  const ToolRun upgrade = Zqpctl({"--json", "firmware", "upgrade", "-d", "sim:hd", image});
  ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  const JobLines u = Parse(upgrade);
  EXPECT_EQ(u.job["image"]["image_length"], flash.size());
  EXPECT_EQ(u.job["image"]["model"], "ZQ-HD200");
  EXPECT_EQ(Stages(u), (std::vector<std::string>{"erasing", "programming", "verifying", "done"}));
  ExpectRisingPercentages(u);
  EXPECT_EQ(u.result["result"], "completed");

  // Off a terminal: one line per stage.
  const ToolRun text = Zqpctl({"firmware", "upgrade", "-d", "sim:hd", image});
  EXPECT_EQ(text.status, 0);
  EXPECT_THAT(text.out, HasSubstr("Stage: erasing\nStage: programming\nStage: verifying\n"
                                  "Stage: done\nUpgrade completed\n"));
}

TEST(ToolFirmware, AJobThatDoesNotCompleteEndsNonZero) {
  zqp::test::TempDir dir;
  const std::string cvbs = dir.File("cvbs.zfb");
  ASSERT_EQ(Zqpctl({"firmware", "backup", "-d", "sim:cvbs", cvbs}).status, 0);

  // The library refuses an image of another model before erasing.
  const ToolRun other = Zqpctl({"--json", "firmware", "upgrade", "-d", "sim:hd", cvbs});
  EXPECT_EQ(other.status, 1);
  const JobLines o = Parse(other);
  EXPECT_EQ(Stages(o), (std::vector<std::string>{"failed"}));
  EXPECT_EQ(o.result["result"], "failed");
  EXPECT_EQ(o.result["error"]["export"], "ZQP_FinishFirmwareOperations");
  EXPECT_THAT(other.err, HasSubstr("ZQP_FinishFirmwareOperations failed: 0x80004005 E_FAIL"));

  // A family whose flash cannot be detected does not start a job.
  const ToolRun usb = Zqpctl({"firmware", "backup", "-d", "sim:usb", dir.File("usb.zfb")});
  EXPECT_EQ(usb.status, 1);
  EXPECT_THAT(usb.err, HasSubstr("ZQP_BackupFirmware failed: 0x80004005"));

  // A file that is not an image is refused by the tool, before any job.
  std::vector<std::uint8_t> cut = ReadAll(cvbs);
  cut.pop_back();
  WriteAll(dir.File("cut.zfb"), cut);
  const ToolRun broken = Zqpctl({"firmware", "upgrade", "-d", "sim:cvbs", dir.File("cut.zfb")});
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, HasSubstr("is not a firmware image file"));
}

TEST(ToolFirmware, InterruptAbortsTheBackupAndWaitsForIt) {
  zqp::test::TempDir dir;
  // A slow device: the abort request arrives long before the read ends.
  const std::string state = WriteText(dir.File("state.json"), R"({"call_delay_ms": 2})");
  RequestInterrupt();  // as a Ctrl-C would, seen at the first look
  const ToolRun run = Zqpctl(
      {"--json", "--sim-state", state, "firmware", "backup", "-d", "sim:hd", dir.File("b.zfb")});
  EXPECT_FALSE(Interrupted());  // the command's scope took it back
  EXPECT_EQ(run.status, kExitInterrupted) << run.out << run.err;
  const JobLines lines = Parse(run);
  EXPECT_EQ(lines.result["result"], "interrupted");
  ASSERT_FALSE(lines.progress.empty());
  EXPECT_EQ(lines.progress.back().first, "failed");
  EXPECT_THAT(run.out, HasSubstr(R"("note":"Interrupted)"));
}

TEST(ProgressView, ShowsEachStageOnceAndPercentagesThatOnlyRise) {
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
  EXPECT_EQ(lines.str(), "Stage: reading\nStage: done\n");
  EXPECT_EQ(json.str(),
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":0}\n"
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":40}\n"
            "{\"stage\":\"reading\",\"stage_code\":1,\"percent\":100}\n"
            "{\"stage\":\"done\",\"stage_code\":6,\"percent\":0}\n");
  EXPECT_THAT(bar.str(),
              HasSubstr("\rreading      [################........................]  40%"));
  EXPECT_EQ(bar.str().find(" 30%"), std::string::npos);
  EXPECT_THAT(bar.str(), ::testing::EndsWith("100%   0:00\nStage: done\n"));
}

TEST(JobReports, DropsRepeatsThatDoNotRise) {
  JobReports reports;
  for (const auto& r : std::vector<std::pair<int, int>>{
           {3, 0}, {3, 0}, {3, 10}, {3, 5}, {4, 0}, {4, 0}, {4, 100}}) {
    JobReports::Callback(r.first, r.second, &reports);
  }
  EXPECT_EQ(reports.Take(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 10}, {4, 0}, {4, 100}}));
  EXPECT_TRUE(reports.Take().empty());
}

}  // namespace
}  // namespace zqpctl::test
