// zqpctl firmware backup|upgrade: a firmware job on the library's worker
// thread, with its progress. Before the job, the tool checks what it can
// itself: a backup's target file, an upgrade's image against the device, and
// an upgrade's confirmation. Ctrl-C asks the job to abort and waits for it;
// the exit status says whether the job completed, and a failed upgrade says
// whether the flash was touched.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "files.h"
#include "interrupt.h"
#include "os/console.h"
#include "progress.h"
#include "tool.h"
#include "tooling/image_file.h"
#include "zqp.h"

namespace zqpctl {
namespace {

using zqp::firmware::kHeaderSize;
constexpr std::size_t kImageFileLimit = (64u << 20) + kHeaderSize;
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// What the header of an image file says, for the upgrade's summary. The
// library checks the file again, and the model against the device.
Json DescribeImage(const std::string& path) {
  const std::vector<std::uint8_t> file = ReadFileBytes(path, kImageFileLimit);
  const auto refuse = [&](const std::string& why) {
    throw ToolError(kExitUsage, path + " is not a firmware image file: " + why);
  };
  if (file.size() < kHeaderSize) refuse("shorter than its header");
  zqp::firmware::ImageHeader header;
  std::memcpy(header.data(), file.data(), kHeaderSize);
  if (!header.HasMagic()) refuse("no ZFB1 magic");
  const std::uint32_t length = header.imageLength();
  if (file.size() - kHeaderSize != length) {
    refuse("its header gives " + std::to_string(length) + " image bytes, it holds " +
           std::to_string(file.size() - kHeaderSize));
  }
  if (zqp::firmware::ImageChecksum(file.data() + kHeaderSize, length) != header.checksum()) {
    refuse("wrong checksum");
  }
  char model[zqp::firmware::kModelNameWidth] = {};
  if (!header.ModelName(model)) refuse("its model name is not terminated");
  Json j;
  j["model"] = AnsiToUtf8(model);
  j["model_byte"] = header.modelByte();
  j["version_byte"] = header.versionByte();
  j["firmware_value"] = header.firmwareValue();
  j["image_length"] = length;
  return j;
}

// One value of the image's header held against what the device tells.
struct DeviceCheck {
  const char* key;    // JSON: "model_byte"
  const char* label;  // text: "model byte"
  Json image;         // the header's value
  Json device;        // the device's value; null when it does not tell
  std::string note;   // why the device's value is missing
};

std::string ShowValue(const Json& value) {
  return value.is_string() ? value.get<std::string>() : Hex(value.get<unsigned>(), 2);
}

// What the device tells of the values the library compares with the image
// before it erases anything: the model byte and the version byte (from the
// version exports), and the model name, which no export hands out (the
// hardware information carries a description, not the model name).
std::vector<DeviceCheck> CompareWithDevice(void* h, int family, const Json& image) {
  std::vector<DeviceCheck> checks;
  const std::string leftToLibrary = "; the library checks it";

  DeviceCheck model{"model_byte", "model byte", image["model_byte"], Json(), std::string()};
  if (family == DEVICE_TYPE_HID) {
    model.note = "the USB family reports no firmware version" + leftToLibrary;
  } else {
    unsigned char value = 0;
    const long hr = ZQP_GetFirmwareVerInfo(h, &value, nullptr, nullptr);
    if (Failed(hr)) {
      model.note = ExportError("ZQP_GetFirmwareVerInfo", hr).what() + leftToLibrary;
    } else {
      model.device = value;
    }
  }
  checks.push_back(model);

  DeviceCheck version{"version_byte", "version byte", image["version_byte"], Json(), std::string()};
  unsigned char versionByte = 0;
  const long hr = ZQP_GetFirmwareVerInfo(h, nullptr, nullptr, &versionByte);
  if (Failed(hr)) {
    version.note = ExportError("ZQP_GetFirmwareVerInfo", hr).what() + leftToLibrary;
  } else {
    version.device = versionByte;
  }
  checks.push_back(version);

  checks.push_back(DeviceCheck{"model_name", "model name", image["model"], Json(),
                               "the device does not tell its model name" + leftToLibrary});
  return checks;
}

// Refuses (kExitUsage) an image made for another device: a value the device
// tells that differs from the header's.
void RefuseMismatch(const std::string& path, const std::vector<DeviceCheck>& checks) {
  std::string mismatches;
  for (const DeviceCheck& c : checks) {
    if (c.device.is_null() || c.device == c.image) continue;
    if (!mismatches.empty()) mismatches += "; ";
    mismatches += std::string("image is for ") + c.label + " " + ShowValue(c.image) +
                  ", the device has " + ShowValue(c.device);
  }
  if (!mismatches.empty()) {
    throw ToolError(kExitUsage, path + ": " + mismatches + "; the upgrade was not started");
  }
}

Json ChecksJson(const std::vector<DeviceCheck>& checks) {
  Json list = Json::array();
  for (const DeviceCheck& c : checks) {
    Json j{{"value", c.key}, {"image", c.image}, {"device", c.device}};
    if (c.device.is_null()) {
      j["note"] = c.note;
    } else {
      j["match"] = c.device == c.image;
    }
    list.push_back(j);
  }
  return list;
}

// Asks on the terminal; true for yes. No answer (end of input) is no.
bool ConfirmUpgrade(Tool& tool) {
  tool.err << "The upgrade erases the flash and cannot be undone. Continue? [y/N] " << std::flush;
  std::string answer;
  if (tool.in.stream == nullptr || !std::getline(*tool.in.stream, answer)) {
    tool.err << '\n';
    return false;
  }
  const auto first = answer.find_first_not_of(" \t\r");
  const auto last = answer.find_last_not_of(" \t\r");
  answer = first == std::string::npos ? std::string() : answer.substr(first, last - first + 1);
  for (char& c : answer)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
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

// What the stages reported so far say about the flash. A stage 2 report
// (erasing) comes right before the erase, so a job without any report of
// stage 2, 3 or 4 has not touched the flash.
struct FlashState {
  bool touched = false;
  bool verifying = false;  // programming ended, verification began

  void See(int stage) {
    touched = touched || stage == FIRMWARE_STAGE_ERASING || stage == FIRMWARE_STAGE_PROGRAMMING ||
              stage == FIRMWARE_STAGE_VERIFYING;
    verifying = verifying || stage == FIRMWARE_STAGE_VERIFYING;
  }
  // What a failed upgrade left, and what to do.
  std::string Outcome(bool interrupted) const {
    if (!touched) return "nothing was erased";
    if (interrupted && verifying) {
      return "the image was written but not verified: run the upgrade again to verify it";
    }
    return "the flash is erased or partly written: run the upgrade again";
  }
};

constexpr const char* kBackupInterruptNote =
    "Interrupted: asking the job to stop, waiting for it to end";
constexpr const char* kUpgradeInterruptNote =
    "Interrupted: programming continues to its end, verification will be skipped; run the "
    "upgrade again to verify";

int RunJob(Tool& tool, bool upgrade, bool yes, const std::string& path) {
  const char* startName = upgrade ? "ZQP_UpgradeFirmware" : "ZQP_BackupFirmware";
  Json image;
  if (upgrade) {
    // The question needs a person at a terminal; without one, --yes stands
    // for the answer.
    if (!yes && tool.options.json) {
      throw ToolError(kExitUsage, "an upgrade with --json asks no question: --yes is needed");
    }
    if (!yes && !tool.in.terminal) {
      throw ToolError(kExitUsage,
                      "the upgrade asks for confirmation and standard input is not a terminal: "
                      "--yes is needed");
    }
    image = DescribeImage(path);
  } else {
    CheckBackupTarget(path);
  }
  const std::unique_ptr<OpenDevice> device = tool.Open();
  void* h = device->handle();
  std::vector<DeviceCheck> checks;
  if (upgrade) {
    checks = CompareWithDevice(h, device->family(), image);
    RefuseMismatch(path, checks);
  }

  const ProgressStyle style = tool.options.json    ? ProgressStyle::JsonLines
                              : IsTerminal(stdout) ? ProgressStyle::Bar
                                                   : ProgressStyle::Lines;
  if (style == ProgressStyle::JsonLines) {
    Json j{{"device", Tool::DeviceJson(*device)},
           {"job", upgrade ? "upgrade" : "backup"},
           {"file", path}};
    if (upgrade) {
      j["image"] = image;
      j["checks"] = ChecksJson(checks);
    }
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
      for (const DeviceCheck& c : checks) {
        tool.out << "Check: " << c.label << ' ' << ShowValue(c.image)
                 << (c.device.is_null() ? " not compared: " + c.note : " matches the device")
                 << '\n';
      }
      tool.out << std::flush;
      if (!yes && !ConfirmUpgrade(tool)) {
        throw ToolError(kExitFailed, "the upgrade was not confirmed; nothing was started");
      }
    }
  }

  JobReports reports;
  ProgressView view(tool.out, style);
  FlashState flash;
  const auto show = [&](const std::vector<std::pair<int, int>>& taken) {
    bool final = false;
    for (const auto& report : taken) {
      view.Report(report.first, report.second);
      flash.See(report.first);
      final = final || IsFinalStage(report.first);
    }
    return final;
  };
  const InterruptScope interrupt;
  const long started = upgrade
                           ? ZQP_UpgradeFirmware(h, path.c_str(), &JobReports::Callback, &reports)
                           : ZQP_BackupFirmware(h, path.c_str(), &JobReports::Callback, &reports);
  if (Failed(started)) {
    throw ExportError(
        startName, started,
        upgrade ? "the job did not start: nothing was erased" : "the job did not start");
  }

  // The main thread shows the reports; the worker ends the job with a final
  // stage, after which finishing does not wait. Ctrl-C finishes with an abort
  // request on a thread of its own, so the reports go on while it waits. An
  // upgrade's worker goes on erasing and programming, and stops only the
  // verification.
  Finisher finisher;
  bool interrupted = false;
  long result = 0;
  for (;;) {
    const bool final = show(reports.Take());
    if (interrupted) {
      if (finisher.done.load()) break;
    } else if (final) {
      result = ZQP_FinishFirmwareOperations(h, 0);
      break;
    } else if (tool.StopRequested()) {
      interrupted = true;
      view.Note(upgrade ? kUpgradeInterruptNote : kBackupInterruptNote);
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
  }
  show(reports.Take());
  view.Close();

  const bool completed = !Failed(result);
  std::string note =
      interrupted ? "the job was interrupted and did not complete" : "the job did not complete";
  if (upgrade) note += ": " + flash.Outcome(interrupted);
  const ExportError failure("ZQP_FinishFirmwareOperations", result, note);
  if (style == ProgressStyle::JsonLines) {
    Json j{{"result", completed ? "completed" : interrupted ? "interrupted" : "failed"}};
    if (!completed) {
      j["error"] = failure.ToJson();
      if (upgrade) j["flash_touched"] = flash.touched;
    }
    tool.KeepChanges(*device, j);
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
  tool.err << "zqpctl: " << failure.what() << '\n';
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
    tool.action = [&tool, backupFile] { return RunJob(tool, false, false, *backupFile); };
  });

  CLI::App* upgrade = firmware->add_subcommand(
      "upgrade",
      "Erase the flash and write an image file, then verify it (Ctrl-C stops the verification; "
      "erasing and writing go on). Asks for confirmation first");
  auto upgradeFile = std::make_shared<std::string>();
  auto yes = std::make_shared<bool>(false);
  upgrade->add_option("file", *upgradeFile, "The image file to write to the device")
      ->required()
      ->check(CLI::ExistingFile);
  upgrade->add_flag("-y,--yes", *yes,
                    "Upgrade without asking; needed when standard input is not a terminal and "
                    "with --json");
  upgrade->callback([&tool, upgradeFile, yes] {
    tool.action = [&tool, upgradeFile, yes] { return RunJob(tool, true, *yes, *upgradeFile); };
  });
}

}  // namespace zqpctl
