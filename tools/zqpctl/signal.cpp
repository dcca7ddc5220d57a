// zqpctl signal: presence, scan type, width, height and frame rate; with
// --watch, every change until interrupted.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <thread>

#include "errors.h"
#include "interrupt.h"
#include "parse.h"
#include "report.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

// One reading of the input. Without a signal the other fields keep their defaults and mean
// nothing, so look at `present` first.
struct SignalState {
  bool present = false;
  bool progressive = false;
  int width = 0;
  int height = 0;
  int frameDuration = 0;  // 100 ns units
};

// The four signal exports serve every family.
SignalState ReadSignal(void* h) {
  SignalState s;
  s.present = CheckPredicate(ZQPHD_IsSignalPresent(h), "ZQPHD_IsSignalPresent");
  // Without a signal the scan type and format are not asked for.
  if (!s.present) return s;
  s.progressive = CheckPredicate(ZQPHD_IsSignalProgressive(h), "ZQPHD_IsSignalProgressive");
  Check(ZQPHD_GetSignalFormat(h, &s.width, &s.height, &s.frameDuration), "ZQPHD_GetSignalFormat");
  return s;
}

// 1e10 divided by the duration is the rate in thousandths: 400000 gives 25000, so 25; 333667 gives
// 29970 after rounding, so 29.97. A duration of zero or less gives 0 instead of a division by
// zero.
double FrameRate(const SignalState& s) {
  if (s.frameDuration <= 0) return 0;
  return std::round(1e10 / s.frameDuration) / 1000;  // three decimals
}

// Without a signal the object holds `present` alone, so a reader must not expect the other keys.
Json SignalJson(const SignalState& s) {
  Json j;
  j["present"] = s.present;
  if (!s.present) return j;
  j["scan"] = s.progressive ? "progressive" : "interlaced";
  j["width"] = s.width;
  j["height"] = s.height;
  j["frame_duration"] = s.frameDuration;
  j["frame_rate"] = FrameRate(s);
  // An interlaced signal sends two fields a frame.
  if (!s.progressive) j["field_rate"] = FrameRate(s) * 2;
  return j;
}

// "25", "29.97", "59.94": a rate with no more decimals than it has.
std::string RateNumber(double rate) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", rate);
  std::string t = text;
  // The decimal point stops this loop, so zeros of the whole part survive: "50.000" becomes "50."
  // and then "50", while "29.970" becomes "29.97".
  while (!t.empty() && t.back() == '0')
    t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// "60 frames per second"; "25 frames (50 fields) per second".
std::string RateText(const SignalState& s) {
  const double rate = FrameRate(s);
  if (s.progressive) return RateNumber(rate) + " frames per second";
  return RateNumber(rate) + " frames (" + RateNumber(rate * 2) + " fields) per second";
}

std::string SignalLine(const SignalState& s) {
  if (!s.present) return "no signal";
  return std::string(s.progressive ? "progressive" : "interlaced") + " " + std::to_string(s.width) +
         "x" + std::to_string(s.height) + ", " + RateText(s);
}

std::string SignalText(const SignalState& s) {
  std::string text = std::string("Signal     : ") + (s.present ? "present" : "none") + "\n";
  if (!s.present) return text;
  return text + "Scan       : " + (s.progressive ? "progressive" : "interlaced") + "\n" +
         "Width      : " + std::to_string(s.width) + "\n" +
         "Height     : " + std::to_string(s.height) + "\n" + "Frame rate : " + RateText(s) +
         " (frame duration " + std::to_string(s.frameDuration) + " x 100 ns)\n";
}

void PrintSignal(Tool& tool, const OpenDevice& device, const SignalState& s) {
  if (tool.options.json) {
    Json j;
    j["device"] = Tool::DeviceJson(device);
    // Merges the signal's fields in beside "device" rather than nesting them.
    j.update(SignalJson(s));
    WriteJson(tool.out, j);
    return;
  }
  tool.out << SignalText(s);
}

struct WatchOptions {
  bool watch = false;
  int intervalMs = 200;
  int count = 0;  // changes to wait for; 0 for no limit
  // Tells an explicit `--count 0` from no --count at all, which `count` alone cannot.
  bool countGiven = false;
};

// Prints the current signal, then polls the change query and prints a full reading after each
// reported change. Ends on a stop request or after `count` changes, both with kExitOk.
int Watch(Tool& tool, void* h, const WatchOptions& options) {
  const InterruptScope interrupt;
  // A steady clock, so setting the system time does not disturb the elapsed times.
  const auto start = std::chrono::steady_clock::now();
  const auto print = [&](const SignalState& s) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    if (tool.options.json) {
      Json j;
      j["elapsed_ms"] = elapsed;
      j.update(SignalJson(s));
      WriteJson(tool.out, j, true);
    } else {
      // Seconds and padded milliseconds since the start: 1234 ms prints as "+1.234s", 5 ms as
      // "+0.005s". The endl flushes, so that a reader at the other end of a pipe sees each change
      // at once.
      char stamp[32];
      std::snprintf(stamp, sizeof(stamp), "+%lld.%03llds", static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed % 1000));
      tool.out << stamp << "  " << SignalLine(s) << std::endl;
    }
  };

  // The first question may report the state the handle was opened with.
  Check(ZQPHD_IsSignalChanged(h), "ZQPHD_IsSignalChanged");
  print(ReadSignal(h));
  int changes = 0;
  while (!tool.StopRequested()) {
    // Sleeps in steps of 10 ms so that a stop request need not wait out an interval of up to a
    // minute. The interval is rounded up to whole steps: 15 ms waits two of them.
    for (int waited = 0; waited < options.intervalMs && !tool.StopRequested(); waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A stop that arrives during the wait ends the watch without another question to the device.
    if (tool.StopRequested()) break;
    if (!CheckPredicate(ZQPHD_IsSignalChanged(h), "ZQPHD_IsSignalChanged")) continue;
    print(ReadSignal(h));
    // The first reading is not a change: a count of 2 prints three states. With 0 the left side is
    // false, so `changes` is never raised and the watch has no limit.
    if (options.count > 0 && ++changes >= options.count) break;
  }
  return kExitOk;
}

int RunSignal(Tool& tool, const WatchOptions& options) {
  // Refused before the device is opened.
  if (options.countGiven && !options.watch) {
    throw ToolError(kExitUsage, "--count counts the changes --watch prints: give --watch too");
  }
  const std::unique_ptr<OpenDevice> device = tool.Open();
  if (options.watch) return Watch(tool, device->handle(), options);
  PrintSignal(tool, *device, ReadSignal(device->handle()));
  return kExitOk;
}

}  // namespace

// Text and JSON come from one reading, so they cannot disagree when the signal changes in between.
Json ReadSignalJson(void* h, std::string& text) {
  const SignalState s = ReadSignal(h);
  text = SignalText(s);
  return SignalJson(s);
}

void AddSignalCommand(CLI::App& app, Tool& tool) {
  CLI::App* signal =
      app.add_subcommand("signal", "Show the input signal: presence, scan type, size, frame rate");
  // Shared, because the parser writes into the options after this function has returned; the
  // callback and the action each hold a reference that keeps them alive.
  auto options = std::make_shared<WatchOptions>();
  signal->add_flag("-w,--watch", options->watch,
                   "Print the signal, then every change until interrupted (Ctrl-C)");
  signal->add_option("--interval", options->intervalMs, "Milliseconds between two looks")
      ->check(StrictInteger())
      ->check(CLI::Range(10, 60000));
  CLI::Option* count =
      signal->add_option("--count", options->count, "With --watch: stop after this many changes")
          ->check(StrictInteger())
          ->check(CLI::Range(0, 1000000));
  signal->callback([&tool, options, count] {
    options->countGiven = count->count() > 0;
    // Only stored here: the device is not touched while the command line is being parsed.
    tool.action = [&tool, options] { return RunSignal(tool, *options); };
  });
}

}  // namespace zqpctl
