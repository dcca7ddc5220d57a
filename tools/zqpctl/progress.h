// Progress of a firmware job as zqpctl shows it: a bar with the stage name and
// percentage on a terminal, one line per stage change otherwise, one JSON
// object per line with --json. Percentages only go up within a stage.
#pragma once

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zqpctl {

// "reading", "erasing", ...; "stage N" for a code the library does not have.
std::string StageName(int stage);
bool IsFinalStage(int stage);

// Collects the reports of a job's worker thread for the main thread. A report
// that repeats its stage without a higher percentage is dropped.
class JobReports {
 public:
  // The library's progress callback; `context` is the JobReports.
  static void Callback(int stage, int percent, void* context);
  void Add(int stage, int percent);
  // The reports since the last call, in order.
  std::vector<std::pair<int, int>> Take();

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, int>> pending_;
  int stage_ = -1;
  int percent_ = -1;
};

enum class ProgressStyle { Bar, Lines, JsonLines };

class ProgressView {
 public:
  ProgressView(std::ostream& out, ProgressStyle style) : out_(out), style_(style) {}
  void Report(int stage, int percent);
  // Called while the job runs: a bar shows the time spent in the stage, so it
  // keeps moving through a long stage without reports (an erase).
  void Tick();
  // A message between reports (on its own line after a bar).
  void Note(const std::string& text);
  // Ends a bar's line.
  void Close();

 private:
  void Draw();

  std::ostream& out_;
  ProgressStyle style_;
  int stage_ = -1;
  int percent_ = -1;
  bool barOpen_ = false;
  std::chrono::steady_clock::time_point stageStart_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace zqpctl
