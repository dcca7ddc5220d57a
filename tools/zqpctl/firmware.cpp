// zqpctl firmware backup|upgrade: a firmware job on the library's worker
// thread, with its progress. Ctrl-C asks the job to abort and waits for it;
// the exit status says whether the job completed.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <thread>

#include "common/bytes.h"
#include "errors.h"
#include "files.h"
#include "interrupt.h"
#include "platform/console.h"
#include "progress.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr std::size_t kImageHeaderSize = 36;
constexpr std::size_t kImageFileLimit = (64u << 20) + kImageHeaderSize;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// What the header of an image file says, for the upgrade's summary. The
// library checks the file again, and the model against the device.
Json DescribeImage(const std::string& path) {
  const std::vector<std::uint8_t> file = ReadFileBytes(path, kImageFileLimit);
  const auto refuse = [&](const std::string& why) {
    throw ToolError(kExitUsage, path + " is not a firmware image file: " + why);
  };
  if (file.size() < kImageHeaderSize) refuse("shorter than its header");
  if (std::memcmp(file.data(), "ZFB1", 4) != 0) refuse("no ZFB1 magic");
  const std::uint32_t length = zqp::LoadLE<std::uint32_t>(file.data() + 28);
  if (file.size() - kImageHeaderSize != length) {
    refuse("its header gives " + std::to_string(length) + " image bytes, it holds " +
           std::to_string(file.size() - kImageHeaderSize));
  }
  std::uint32_t sum = 0;
  for (std::size_t i = kImageHeaderSize; i < file.size(); ++i)
    sum += file[i];
  if (sum != zqp::LoadLE<std::uint32_t>(file.data() + 32)) refuse("wrong checksum");
  const char* model = reinterpret_cast<const char*>(file.data() + 4);
  Json j;
  j["model"] = zqp::AnsiToUtf8(std::string(model, strnlen(model, 16)));
  j["model_byte"] = file[20];
  j["version_byte"] = file[21];
  j["firmware_value"] = zqp::LoadLE<std::uint32_t>(file.data() + 24);
  j["image_length"] = length;
  return j;
}

// Finishes a job with an abort request on a thread of its own.
struct Finisher {
  std::thread thread;
  std::atomic<bool> done{false};
  long result = 0;
  ~Finisher() {
    if (thread.joinable()) thread.join();
  }
};

int RunJob(Tool& tool, bool upgrade, const std::string& path) {
  const char* startName = upgrade ? "ZQP_UpgradeFirmware" : "ZQP_BackupFirmware";
  Json image;
  if (upgrade) image = DescribeImage(path);
  const std::unique_ptr<OpenDevice> device = tool.Open();
  void* h = device->handle();

  const ProgressStyle style = tool.options.json         ? ProgressStyle::JsonLines
                              : zqp::IsTerminal(stdout) ? ProgressStyle::Bar
                                                        : ProgressStyle::Lines;
  if (style == ProgressStyle::JsonLines) {
    Json j{{"device", Tool::DeviceJson(*device)},
           {"job", upgrade ? "upgrade" : "backup"},
           {"file", path}};
    if (upgrade) j["image"] = image;
    WriteJson(tool.out, j, true);
  } else {
    tool.out << (upgrade ? "Upgrading " : "Backing up ") << device->info().id << " ("
             << device->info().name << (upgrade ? ") from " : ") into ") << path << '\n';
    if (upgrade) {
      tool.out << "Image: model " << image["model"].get<std::string>() << ", model byte "
               << Hex(image["model_byte"].get<unsigned>(), 2) << ", version byte "
               << Hex(image["version_byte"].get<unsigned>(), 2) << ", firmware "
               << Hex(image["firmware_value"].get<unsigned>(), 8) << ", "
               << image["image_length"].get<unsigned>() << " bytes\n";
    }
  }

  JobReports reports;
  ProgressView view(tool.out, style);
  const InterruptScope interrupt;
  const long started = upgrade
                           ? ZQP_UpgradeFirmware(h, path.c_str(), &JobReports::Callback, &reports)
                           : ZQP_BackupFirmware(h, path.c_str(), &JobReports::Callback, &reports);
  if (Failed(started)) throw ExportError(startName, started, "the job did not start");

  // The main thread shows the reports; the worker ends the job with a final
  // stage, after which finishing does not wait. Ctrl-C finishes with an abort
  // request on a thread of its own, so the reports go on while it waits.
  Finisher finisher;
  bool interrupted = false;
  long result = 0;
  for (;;) {
    bool final = false;
    for (const auto& report : reports.Take()) {
      view.Report(report.first, report.second);
      final = final || IsFinalStage(report.first);
    }
    if (interrupted) {
      if (finisher.done.load()) break;
    } else if (final) {
      result = ZQP_FinishFirmwareOperations(h, 0);
      break;
    } else if (Interrupted()) {
      interrupted = true;
      view.Note("Interrupted: asking the job to stop, waiting for it to end");
      finisher.thread = std::thread([&finisher, h] {
        finisher.result = ZQP_FinishFirmwareOperations(h, 1);
        finisher.done.store(true);
      });
    }
    view.Tick();
    std::this_thread::sleep_for(kPollInterval);
  }
  if (finisher.thread.joinable()) {
    finisher.thread.join();
    result = finisher.result;
    for (const auto& report : reports.Take())
      view.Report(report.first, report.second);
  }
  view.Close();

  const bool completed = !Failed(result);
  if (style == ProgressStyle::JsonLines) {
    Json j{{"result", completed ? "completed" : interrupted ? "interrupted" : "failed"}};
    if (!completed) j["error"] = ExportError("ZQP_FinishFirmwareOperations", result).ToJson();
    WriteJson(tool.out, j, true);
  }
  if (completed) {
    if (style != ProgressStyle::JsonLines) {
      tool.out << (upgrade ? "Upgrade" : "Backup") << " completed";
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (!upgrade && !ec) tool.out << ": " << size << " bytes in " << path;
      tool.out << '\n';
    }
    return kExitOk;
  }
  tool.err << "zqpctl: "
           << ExportError("ZQP_FinishFirmwareOperations", result,
                          interrupted ? "the job was interrupted and did not complete"
                                      : "the job did not complete")
                  .what()
           << '\n';
  return interrupted ? kExitInterrupted : kExitFailed;
}

}  // namespace

void AddFirmwareCommand(CLI::App& app, Tool& tool) {
  CLI::App* firmware = app.add_subcommand("firmware", "Back the firmware up or upgrade it");
  firmware->require_subcommand(1);

  CLI::App* backup = firmware->add_subcommand(
      "backup", "Read the firmware into an image file (Ctrl-C aborts the read)");
  auto backupFile = std::make_shared<std::string>();
  backup->add_option("file", *backupFile, "The image file to write")->required();
  backup->callback([&tool, backupFile] {
    tool.action = [&tool, backupFile] { return RunJob(tool, false, *backupFile); };
  });

  CLI::App* upgrade = firmware->add_subcommand(
      "upgrade",
      "Erase the flash and write an image file, then verify it (Ctrl-C stops the verification; "
      "erasing and writing go on)");
  auto upgradeFile = std::make_shared<std::string>();
  upgrade->add_option("file", *upgradeFile, "The image file to write to the device")
      ->required()
      ->check(CLI::ExistingFile);
  upgrade->callback([&tool, upgradeFile] {
    tool.action = [&tool, upgradeFile] { return RunJob(tool, true, *upgradeFile); };
  });
}

}  // namespace zqpctl
