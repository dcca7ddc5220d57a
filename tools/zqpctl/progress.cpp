/*
 * Carries a firmware job's progress from its worker thread to the output. Reports enter JobReports
 * through Callback and wait in a queue until Take collects them; ProgressView turns pairs of stage
 * and percentage into a bar, plain lines or JSON lines. Only JobReports locks, so the calls to one
 * ProgressView must come from one thread at a time.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "output.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr int kBarWidth = 40;

}  // namespace

std::string StageName(int stage) {
  switch (stage) {
    case FIRMWARE_STAGE_IDLE:
      return "idle";
    case FIRMWARE_STAGE_READING:
      return "reading";
    case FIRMWARE_STAGE_ERASING:
      return "erasing";
    case FIRMWARE_STAGE_PROGRAMMING:
      return "programming";
    case FIRMWARE_STAGE_VERIFYING:
      return "verifying";
    case FIRMWARE_STAGE_FAILED:
      return "failed";
    case FIRMWARE_STAGE_DONE:
      return "done";
    default:
      return "stage " + std::to_string(stage);
  }
}

bool IsFinalStage(int stage) {
  return stage == FIRMWARE_STAGE_FAILED || stage == FIRMWARE_STAGE_DONE;
}

void JobReports::Callback(int stage, int percent, void* context) {
  if (context != nullptr) static_cast<JobReports*>(context)->Add(stage, percent);
}

void JobReports::Add(int stage, int percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A new stage may start at any percentage: of (erasing, 40), (erasing, 30) and (programming, 0),
  // only the second is dropped.
  if (stage == stage_ && percent <= percent_) return;
  stage_ = stage;
  percent_ = percent;
  pending_.emplace_back(stage, percent);
}

std::vector<std::pair<int, int>> JobReports::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<int, int>> reports;
  // The swap empties the queue but leaves stage_ and percent_ alone, so a repeat that arrives
  // after Take is still dropped.
  reports.swap(pending_);
  return reports;
}

void ProgressView::Report(int stage, int percent) {
  // Draw relies on this range: outside it, one of the bar's two parts would get a negative length.
  percent = std::clamp(percent, 0, 100);
  const bool newStage = stage != stage_;
  if (!newStage && percent <= percent_) return;
  if (newStage) {
    // Ends the old stage's line, which the new bar would otherwise overwrite.
    if (barOpen_) Close();
    stage_ = stage;
    percent_ = percent;
    stageStart_ = std::chrono::steady_clock::now();
  } else {
    percent_ = percent;
  }
  switch (style_) {
    case ProgressStyle::JsonLines:
      WriteJson(out_,
                Json{{"stage", StageName(stage)}, {"stage_code", stage}, {"percent", percent}},
                true);
      break;
    case ProgressStyle::Lines:
      if (newStage) out_ << "Stage: " << StageName(stage) << std::endl;
      break;
    case ProgressStyle::Bar:
      // A final stage gets a line of its own and no bar, so barOpen_ stays false and Tick draws
      // nothing more.
      if (IsFinalStage(stage)) {
        out_ << "Stage: " << StageName(stage) << std::endl;
      } else {
        Draw();
      }
      break;
  }
}

void ProgressView::Draw() {
  // The division rounds down: 99 percent fills 39 of the 40 cells, and only 100 fills them all.
  const int filled = percent_ * kBarWidth / 100;
  drawn_ = std::chrono::steady_clock::now();
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(drawn_ - stageStart_).count();
  char line[128];
  // The carriage return draws the bar over its previous state. The time is in minutes and seconds:
  // 75 seconds show as 1:15.
  std::snprintf(line, sizeof(line), "\r%-12s [%s%s] %3d%% %3lld:%02lld", StageName(stage_).c_str(),
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kBarWidth - filled), '.').c_str(), percent_,
                seconds / 60, seconds % 60);
  out_ << line << std::flush;
  barOpen_ = true;
}

void ProgressView::Tick() {
  if (style_ != ProgressStyle::Bar || !barOpen_) return;
  if (std::chrono::steady_clock::now() - drawn_ >= std::chrono::seconds(1)) Draw();
}

void ProgressView::Note(const std::string& text) {
  if (style_ == ProgressStyle::JsonLines) {
    WriteJson(out_, Json{{"note", text}}, true);
    return;
  }
  if (barOpen_) out_ << '\n';
  out_ << text << std::endl;
  if (barOpen_) Draw();
}

void ProgressView::Close() {
  if (barOpen_) out_ << std::endl;
  barOpen_ = false;
}

}  // namespace zqpctl
