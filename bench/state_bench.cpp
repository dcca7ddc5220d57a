// What keeping a change costs: DeviceKeeper::Commit of one changed setting of
// a simulated card (the lock, the state file read again, merged, written
// to a temporary file, flushed, renamed over the state file, the folder
// flushed) against a bare durable write of the same file beside it (a
// temporary file created, written, flushed, renamed over the file, the folder
// flushed: the system's calls and nothing else). And the store's own part,
// StateStore::Update of one setting, against the same.
//
// The two alternate within each iteration, so that the disk's moods fall on
// both alike; reported are the median time of each over the iterations and
// the ratio of the medians. With a flash content stored and without: a change
// of settings must not cost the stored flash.
//
// The folder is a new one below $ZQP_BENCH_DIR, else the system's temporary
// folder: what is measured is mostly that disk's flush.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/state/keeper.h"

namespace {

namespace fs = std::filesystem;
namespace state = zqp::sim::state;
using Clock = std::chrono::steady_clock;

// A folder of the benchmark's own, removed afterwards.
class Folder {
 public:
  Folder() {
    const char* base = std::getenv("ZQP_BENCH_DIR");
    std::random_device entropy;
    path_ = fs::path(base != nullptr && *base != '\0' ? base : fs::temp_directory_path()) /
            ("zqp-state-bench-" + std::to_string(entropy()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The bare durable write: what a program that writes one file safely does,
// in the system's calls.
bool BareWrite(const fs::path& folder, const fs::path& target,
               const std::vector<std::uint8_t>& bytes, std::uint64_t n) {
  const fs::path temporary = folder / ("bare." + std::to_string(n) + ".tmp");
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written =
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), target.c_str()) != 0) return false;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool flushed = fsync(dir) == 0;
  return close(dir) == 0 && flushed;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// One change of a setting per iteration, kept by `keep` (true when it was
// written), against a bare write of the state file it writes.
template <typename Keep>
void AgainstBareWrite(benchmark::State& run, const state::StateStore& store, const char* name,
                      const Keep& keep, const fs::path& folder) {
  // The same bytes as the state file the changes write.
  state::Stored stored;
  store.Read(name, stored);
  const std::string text = state::EncodeState(state::StateFile{name, stored.entries});
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  const fs::path bareFolder = folder / "bare";
  fs::create_directories(bareFolder);

  std::vector<double> kept, written;
  std::uint64_t n = 0;
  for (auto _ : run) {
    ++n;
    const auto start = Clock::now();
    const bool changed = keep(n);
    const auto middle = Clock::now();
    const bool bare = BareWrite(bareFolder, bareFolder / "sim-hd.state", bytes, n);
    const auto end = Clock::now();
    if (!changed || !bare) {
      run.SkipWithError("a write failed");
      return;
    }
    kept.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
    written.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
  }
  const double change = Median(kept);
  const double write = Median(written);
  run.counters["change_us"] = change;
  run.counters["bare_write_us"] = write;
  run.counters["ratio"] = write > 0 ? change / write : 0;
  run.counters["state_bytes"] = static_cast<double>(bytes.size());
}

// DeviceKeeper::Commit of one changed setting of a card (the HD card's flash
// holds 2 MiB, the CVBS card's 512 KiB), with its flash content stored or not.
template <typename Device>
void CommitOfOneSetting(benchmark::State& run, const char* name,
                        std::unique_ptr<state::StateBinding> (*bind)(Device&)) {
  Folder folder;
  const state::StateStore store(folder.path() / "state");
  Device device;
  state::DeviceKeeper keeper(store, name, bind(device));
  keeper.Load();
  if (run.range(0) != 0) device.Flash().LoadPattern(device.Flash().Size() / 2);
  device.ProcAmp(VideoProcAmp_Brightness).value = 1;
  if (!keeper.Commit().ok) {
    run.SkipWithError("the first commit failed");
    return;
  }
  run.counters["flash_KiB"] = device.Flash().Size() / 1024.0;
  AgainstBareWrite(
      run, store, name,
      [&](std::uint64_t n) {
        device.ProcAmp(VideoProcAmp_Brightness).value = static_cast<LONG>(n % 2 + 2);
        return keeper.Commit().ok;
      },
      folder.path());
}

// StateStore::Update of one setting: the store's own part of a commit, without
// the keeper's look at what changed on the device.
void UpdateOfOneSetting(benchmark::State& run) {
  Folder folder;
  const state::StateStore store(folder.path() / "state");
  const std::vector<std::uint8_t> flash(2u << 20, 0x5A);
  if (!store
           .Update("sim:hd", {{"colour.brightness", state::FromI32(1)}},
                   run.range(0) != 0 ? &flash : nullptr)
           .ok) {
    run.SkipWithError("the first update failed");
    return;
  }
  AgainstBareWrite(
      run, store, "sim:hd",
      [&](std::uint64_t n) {
        return store
            .Update("sim:hd", {{"colour.brightness", state::FromI32(static_cast<int>(n % 2))}},
                    nullptr)
            .ok;
      },
      folder.path());
}

// Without and with a flash content stored; 400 changes, 5 times.
void Cases(benchmark::internal::Benchmark* b) {
  b->ArgName("flash")->Arg(0)->Arg(1)->Iterations(400)->Repetitions(5)->Unit(
      benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(CommitOfOneSetting, hd, "sim:hd", &state::BindHd)->Apply(Cases);
BENCHMARK_CAPTURE(CommitOfOneSetting, cvbs, "sim:cvbs", &state::BindCvbs)->Apply(Cases);
BENCHMARK(UpdateOfOneSetting)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
