// Firmware backup and upgrade of 1, 2, 4 and 8 MiB images against the
// simulator. Per job: the driver method calls, the time (wall clock: the work
// runs on the job's worker thread), and the peak of the memory allocated
// while the job runs, counted by this program's operator new.
//
// The simulated driver answers at once; a real driver's latency per call adds
// calls × latency to each job.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "sim/hd_device.h"
#include "zqp.h"

// --- allocation counting --------------------------------------------------------

namespace {

std::atomic<std::size_t> g_allocated{0};  // bytes currently allocated through new
std::atomic<std::size_t> g_peak{0};       // the highest g_allocated since the last reset

constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* CountedAllocate(std::size_t size) noexcept {
  void* block = std::malloc(size + kPrefix);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof(size));
  const std::size_t now = g_allocated.fetch_add(size) + size;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kPrefix;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kPrefix;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof(size));
  g_allocated.fetch_sub(size);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = CountedAllocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void operator delete(void* p) noexcept {
  CountedFree(p);
}
void operator delete[](void* p) noexcept {
  CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  CountedFree(p);
}

// --- the jobs -------------------------------------------------------------------

namespace {

constexpr std::uint32_t kMiB = 1u << 20;
constexpr std::uint8_t kFlash8MiB = 0x16;

class Folder {
 public:
  Folder() {
    path_ = std::filesystem::temp_directory_path() / "zqp-firmware-bench";
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A device with an 8 MiB flash holding a configuration image of `length`
// bytes; the journal is off, so that the simulator keeps no record per call.
void PrepareDevice(zqp::sim::HdDevice& device, std::uint32_t length) {
  device.SetJournalEnabled(false);
  device.SetFlashType(kFlash8MiB);
  device.Flash().LoadConfigurationImage(length);
}

struct JobFigures {
  std::size_t calls = 0;
  std::size_t peakBytes = 0;
};

// Runs one job to its end and returns its figures; false when it failed.
template <class Start>
bool RunJob(zqp::sim::HdDevice& device, void* handle, Start&& start, JobFigures& figures) {
  const std::size_t callsBefore = device.DriverCallCount();
  const std::size_t baseline = g_allocated.load();
  g_peak.store(baseline);
  if (start(handle) != 0) return false;
  if (ZQP_FinishFirmwareOperations(handle, 0) != 0) return false;
  figures.calls = device.DriverCallCount() - callsBefore;
  figures.peakBytes = g_peak.load() - baseline;
  return true;
}

void Report(benchmark::State& state, const JobFigures& figures, std::uint32_t length) {
  const double mib = static_cast<double>(length) / kMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
  state.counters["driver_calls"] = static_cast<double>(figures.calls);
  state.counters["peak_MiB"] = static_cast<double>(figures.peakBytes) / kMiB;
  // Wall-clock seconds per MiB of image.
  state.counters["time_per_MiB"] =
      benchmark::Counter(mib * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Backup(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0)) * kMiB;
  zqp::sim::HdDevice device;
  PrepareDevice(device, length);
  Folder folder;
  const std::string target = folder.File("backup.zfb");
  void* handle = ZQP_OpenPropertyHandle(device.Unknown(), "bench");
  JobFigures figures;
  for (auto _ : state) {
    if (!RunJob(
            device, handle,
            [&](void* h) { return ZQP_BackupFirmware(h, target.c_str(), nullptr, nullptr); },
            figures)) {
      state.SkipWithError("the backup failed");
      break;
    }
  }
  ZQP_ClosePropertyHandle(handle);
  Report(state, figures, length);
}

void BM_Upgrade(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0)) * kMiB;
  zqp::sim::HdDevice device;
  PrepareDevice(device, length);
  Folder folder;
  const std::string image = folder.File("image.zfb");
  void* handle = ZQP_OpenPropertyHandle(device.Unknown(), "bench");
  JobFigures figures;
  // The image file: a backup of the device itself.
  if (!RunJob(
          device, handle,
          [&](void* h) { return ZQP_BackupFirmware(h, image.c_str(), nullptr, nullptr); },
          figures)) {
    state.SkipWithError("the image file could not be made");
  }
  for (auto _ : state) {
    if (!RunJob(
            device, handle,
            [&](void* h) { return ZQP_UpgradeFirmware(h, image.c_str(), nullptr, nullptr); },
            figures)) {
      state.SkipWithError("the upgrade failed");
      break;
    }
  }
  ZQP_ClosePropertyHandle(handle);
  Report(state, figures, length);
}

BENCHMARK(BM_Backup)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upgrade)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
