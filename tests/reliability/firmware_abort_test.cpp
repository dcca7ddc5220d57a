// The abort request arriving at every point of a firmware job, while the
// worker runs on: at the k-th driver call of the job for every k (the call
// signals the test's thread and goes on), and after random delays. Whenever
// the abort lands, the outcome is one of the two a job can have, and
// consistent: done (stage 6, S_OK, the whole file or image written) or failed
// (stage 5, E_FAIL, an existing backup file as it was, no partial file); an
// upgrade's writes go on whatever the abort, so the flash always ends up
// holding the image. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_fixture.h"
#include "sim/hd_device.h"

namespace zqp::test {
namespace {

constexpr std::uint32_t kImageLength = 3000;  // 12 units of 256 bytes

// Tells the test's thread when the worker makes its k-th driver call; the
// call itself goes on at once.
class CallSignal final : public sim::DriverHook {
 public:
  explicit CallSignal(std::size_t k) : k_(k) {}
  HRESULT Answer(const sim::Call&, HRESULT result, const sim::CallOutputs&) override {
    if (std::this_thread::get_id() != caller_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (++calls_ == k_) changed_.notify_all();
    }
    return result;
  }
  // True once the call was made (false if the job ended before it).
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_ >= k_; });
  }
  std::size_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  const std::thread::id caller_ = std::this_thread::get_id();
  const std::size_t k_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t calls_ = 0;
};

void Prepare(sim::HdDevice& device) {
  device.SetFlashType(0x10);
  device.Flash().LoadConfigurationImage(kImageLength);
}

enum class Job { Backup, Upgrade };

struct Outcome {
  HRESULT finished = S_OK;
  std::vector<Report> reports;
};

// One job on a fresh device; `abort` is called on the test's thread while the
// job runs, then the job is finished with an abort request.
class AbortRun {
 public:
  explicit AbortRun(Job job) : job_(job) {
    Prepare(device_);
    target_ = dir_.File("backup.zfb");
    image_ = dir_.File("image.zfb");
    if (job_ == Job::Backup) {
      WriteBytes(target_, previous_);
    } else {
      imageBytes_ = TestImage(kImageLength);
      WriteBytes(image_, ImageFileBytes(device_.Identity(), imageBytes_));
    }
  }

  template <class DuringJob>
  Outcome Run(sim::DriverHook* hook, DuringJob&& duringJob) {
    Outcome outcome;
    {
      Handle h = Open(device_);
      EXPECT_NE(nullptr, h.get());
      device_.SetDriverHook(hook);
      const std::string& path = job_ == Job::Backup ? target_ : image_;
      const HRESULT started = job_ == Job::Backup
                                  ? ZQP_BackupFirmware(h, path.c_str(), Recorder::Callback, &rec_)
                                  : ZQP_UpgradeFirmware(h, path.c_str(), Recorder::Callback, &rec_);
      EXPECT_HR(S_OK, started);
      duringJob(rec_);
      outcome.finished = ZQP_FinishFirmwareOperations(h, 1);
      device_.SetDriverHook(nullptr);
    }
    outcome.reports = rec_.Reports();
    return outcome;
  }

  // The outcome is one a job can have, and what it left behind matches it.
  void ExpectConsistent(const Outcome& outcome, const std::string& trace) {
    SCOPED_TRACE(trace);
    ASSERT_FALSE(outcome.reports.empty());
    const int last = outcome.reports.back().stage;
    for (const Report& r : outcome.reports) {
      EXPECT_GE(r.percent, 0);
      EXPECT_LE(r.percent, 100);
    }
    if (outcome.finished == S_OK) {
      EXPECT_EQ(FIRMWARE_STAGE_DONE, last);
    } else {
      EXPECT_HR(E_FAIL, outcome.finished);
      EXPECT_EQ(FIRMWARE_STAGE_FAILED, last);
    }
    if (job_ == Job::Backup) {
      const auto expected =
          outcome.finished == S_OK
              ? ImageFileBytes(device_.Identity(), device_.Flash().Bytes(0, kImageLength))
              : previous_;
      EXPECT_EQ(expected, ReadBytes(target_));
      EXPECT_EQ(std::vector<std::string>{"backup.zfb"}, Entries(dir_.path()));
    } else {
      EXPECT_EQ(imageBytes_, device_.Flash().Bytes(0, kImageLength));  // writes never stop
      EXPECT_EQ(std::vector<std::string>{"image.zfb"}, Entries(dir_.path()));
    }
    EXPECT_EQ(0, device_.OutstandingReferences());
    EXPECT_FALSE(device_.OverReleased());
  }

  sim::HdDevice& device() { return device_; }

 private:
  Job job_;
  sim::HdDevice device_;
  TempDir dir_;
  Recorder rec_;
  std::string target_;
  std::string image_;
  const std::vector<std::uint8_t> previous_ = {'o', 'l', 'd'};
  std::vector<std::uint8_t> imageBytes_;
};

// The driver calls the worker of a clean job makes.
std::size_t WorkerCalls(Job job) {
  AbortRun run(job);
  CallSignal counter(0);
  // The abort comes after the job's end: the job runs whole.
  const Outcome outcome = run.Run(&counter, [](Recorder& rec) { EXPECT_TRUE(rec.WaitForEnd()); });
  EXPECT_HR(S_OK, outcome.finished);
  return counter.Calls();
}

class FirmwareAbortAnywhere : public ::testing::TestWithParam<Job> {};

TEST_P(FirmwareAbortAnywhere, AtEveryDriverCallOfTheJob) {
  const std::size_t calls = WorkerCalls(GetParam());
  // Backup: 2 length probe reads and 12 unit reads; upgrade: the erase, 12
  // writes and 12 verifying reads.
  ASSERT_EQ(GetParam() == Job::Backup ? 14u : 25u, calls);
  for (std::size_t k = 1; k <= calls; ++k) {
    for (int round = 0; round < 3; ++round) {
      AbortRun run(GetParam());
      CallSignal signal(k);
      const Outcome outcome = run.Run(&signal, [&](Recorder&) { EXPECT_TRUE(signal.Wait()); });
      run.ExpectConsistent(outcome, "abort at worker call " + std::to_string(k));
    }
  }
}

TEST_P(FirmwareAbortAnywhere, AfterRandomDelays) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Each driver call takes at least 20 microseconds, so a job lasts a few
  // milliseconds and the delays spread the abort over all of it and beyond.
  std::uniform_int_distribution<int> delay(0, 4000);
  for (int i = 0; i < 40; ++i) {
    AbortRun run(GetParam());
    run.device().SetCallDelay(std::chrono::microseconds(20));
    const int us = delay(random);
    const Outcome outcome = run.Run(
        nullptr, [&](Recorder&) { std::this_thread::sleep_for(std::chrono::microseconds(us)); });
    run.ExpectConsistent(outcome, "abort after " + std::to_string(us) + " us");
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, FirmwareAbortAnywhere, ::testing::Values(Job::Backup, Job::Upgrade),
                         [](const ::testing::TestParamInfo<Job>& job) {
                           return job.param == Job::Backup ? "Backup" : "Upgrade";
                         });

}  // namespace
}  // namespace zqp::test
