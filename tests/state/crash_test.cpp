// A change, an upgrade and a reset of a device's stored state, failed or
// ended at each of their file operations in turn (the end emulated in this
// process, and on the host a real kill of a child process): what a later run
// reads back is the whole old state or the whole new one, flash included;
// what the ended run left behind is gone after the next load; and the
// operation, run again, succeeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "sim/state/store.h"
#include "state/process.h"
#include "state/step_files.h"
#include "state/store_files.h"
#include "support/test_support.h"

namespace zqp::sim::state {
namespace {

namespace fs = std::filesystem;
using test::StepFiles;
using test::TempDir;
using Action = StepFiles::Action;

constexpr const char* kDevice = "sim:hd";

const Bytes kOldFlash = Pattern(64 * 1024, 1);
const Bytes kNewFlash = Pattern(64 * 1024, 2);

// What a device reads back.
struct Snapshot {
  bool present = false;
  Entries settings;  // the flash entry apart
  std::optional<Bytes> flash;
  bool operator==(const Snapshot& other) const {
    return present == other.present && settings == other.settings && flash == other.flash;
  }
};

std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  out << (s.present ? "stored:" : "defaults:");
  for (const auto& entry : s.settings)
    out << " " << entry.first;
  return out << (s.flash ? (*s.flash == kOldFlash   ? " +old flash"
                            : *s.flash == kNewFlash ? " +new flash"
                                                    : " +other flash")
                         : "");
}

// Loads the device's state as a device does, which also removes what ended
// runs left. A load after an ended operation has nothing to complain about.
Snapshot Load(const StateStore& store) {
  Stored stored;
  const Outcome outcome = store.Read(kDevice, stored);
  EXPECT_TRUE(outcome.ok) << outcome.error;
  EXPECT_THAT(outcome.warnings, ::testing::IsEmpty());
  Snapshot snapshot;
  snapshot.present = stored.present;
  snapshot.settings = stored.entries;
  snapshot.settings.erase(kFlashEntry);
  if (stored.hasFlash) snapshot.flash = stored.flash;
  return snapshot;
}

// The folder's names, each token of a name as <token>; the lock file and
// the copies of damage kept aside apart.
std::multiset<std::string> Names(const fs::path& folder) {
  std::multiset<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (name != "sim-hd.lock" && !IsAside(name)) names.insert(WithoutToken(name));
  }
  return names;
}

std::set<std::string> Asides(const fs::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (IsAside(name)) names.insert(name);
  }
  return names;
}

struct Scenario {
  const char* what;
  std::function<void(const StateStore&)> prepare;  // the old state
  std::function<Outcome(const StateStore&)> operate;
};

const Entries kOldSettings = {{"colour.brightness", FromI32(50)}, {"colour.contrast", FromI32(7)}};
const Entries kChange = {{"colour.brightness", FromI32(60)}};

void PrepareOld(const StateStore& store) {
  ASSERT_TRUE(store.Update(kDevice, kOldSettings, &kOldFlash).ok);
}

std::vector<Scenario> Scenarios() {
  return {
      {"a change of one setting", PrepareOld,
       [](const StateStore& s) { return s.Update(kDevice, kChange, nullptr); }},
      {"an upgrade with a setting", PrepareOld,
       [](const StateStore& s) { return s.Update(kDevice, kChange, &kNewFlash); }},
      {"a first upgrade", [](const StateStore&) {},
       [](const StateStore& s) { return s.Update(kDevice, kChange, &kNewFlash); }},
      {"an upgrade over the files of an earlier version",
       [](const StateStore& s) {
         // Its flash entry without a token, its flash in sim-hd.flash.
         Entries entries = kOldSettings;
         entries[kFlashEntry] = FlashEntry(kOldFlash);
         const std::string text = EncodeState(StateFile{kDevice, entries});
         fs::create_directories(s.Folder());
         WriteBytes(s.StatePath(kDevice), Bytes(text.begin(), text.end()));
         WriteBytes(s.Folder() / "sim-hd.flash", EncodeFlash(kOldFlash));
       },
       [](const StateStore& s) { return s.Update(kDevice, kChange, &kNewFlash); }},
      {"a reset",
       [](const StateStore& s) {
         PrepareOld(s);
         WriteBytes(s.Folder() / "sim-hd.state.damaged", {'x'});
       },
       [](const StateStore& s) {
         bool removed = false;
         return s.Reset(kDevice, removed);
       }},
  };
}

std::string ActionName(Action action) {
  switch (action) {
    case Action::Fail:
      return "failed";
    case Action::Stop:
      return "ended";
    case Action::Kill:
      return "killed";
    default:
      return "counted";
  }
}

TEST(StoreCrash, EveryStepOfAChangeAnUpgradeAndAResetLeavesTheOldOrTheNewState) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.what);
    // The two states, and the operations between them.
    TempDir reference;
    const fs::path referenceFolder = fs::path(reference.path()) / "state";
    const auto counter = std::make_shared<StepFiles>(Action::None, 0);
    const StateStore referenceStore(referenceFolder, counter);
    scenario.prepare(referenceStore);
    const int before = counter->Count();
    const Snapshot oldState = Load(referenceStore);
    fs::create_directories(referenceFolder);
    const std::multiset<std::string> oldNames = Names(referenceFolder);
    const std::set<std::string> oldAsides = Asides(referenceFolder);
    const int loaded = counter->Count();
    const Outcome done = scenario.operate(referenceStore);
    ASSERT_TRUE(done.ok) << done.error;
    const int steps = counter->Count() - loaded;
    const std::vector<std::string> stepNames(counter->Steps().begin() + loaded,
                                             counter->Steps().end());
    const Snapshot newState = Load(referenceStore);
    const std::multiset<std::string> newNames = Names(referenceFolder);
    ASSERT_FALSE(oldState == newState) << oldState;
    ASSERT_GT(steps, 3) << before;

    std::vector<Action> actions = {Action::Fail, Action::Stop};
    if (test::ChildProcesses()) actions.push_back(Action::Kill);
    for (const Action action : actions) {
      for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE(ActionName(action) + " at step " + std::to_string(at) + ", " +
                     stepNames[at - 1]);
        TempDir dir;
        const fs::path folder = fs::path(dir.path()) / "state";
        const StateStore store(folder);
        scenario.prepare(store);
        const auto files = std::make_shared<StepFiles>(action, at);
        const StateStore stepped(folder, files);
        if (action == Action::Kill) {
          EXPECT_TRUE(test::KilledInChild([&] { scenario.operate(stepped); }));
        } else {
          const Outcome outcome = scenario.operate(stepped);
          EXPECT_TRUE(files->Hit());
          // A failure before the change is in place is said; after it, it may be.
          if (outcome.ok) {
            EXPECT_EQ(Load(store), newState);
          }
        }

        const Snapshot after = Load(store);
        EXPECT_TRUE(after == oldState || after == newState) << after;
        fs::create_directories(folder);
        EXPECT_EQ(Names(folder), after == newState ? newNames : oldNames);
        // Nothing an ended run left is taken for damage (a reset ended
        // before it reached them leaves the copies of old damage).
        const std::set<std::string> asides = Asides(folder);
        EXPECT_TRUE(
            std::includes(oldAsides.begin(), oldAsides.end(), asides.begin(), asides.end()));
        if (after.flash) {
          EXPECT_TRUE(fs::exists(store.FlashPath(kDevice)));
        }

        const Outcome again = scenario.operate(store);
        EXPECT_TRUE(again.ok) << again.error;
        EXPECT_EQ(Load(store), newState);
        EXPECT_EQ(Names(folder), newNames);
      }
    }
  }
}

TEST(StoreCrash, LeftoversOfEndedRunsAreRemovedByTheNextLoad) {
  TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "state";
  const StateStore store(folder);
  PrepareOld(store);
  // What earlier versions left: temporary files of a pid and a counter.
  WriteBytes(folder / "sim-hd.state.tmp.4242.0", {'x'});
  WriteBytes(folder / "sim-hd.flash.tmp.4242.1", {'x'});
  // Another device's files are not this one's to remove.
  WriteBytes(folder / "sim-cvbs.0123456789ab.tmp", {'x'});
  WriteBytes(folder / "sim-cvbs.0123456789ab.flash", {'x'});
  const std::multiset<std::string> kept = {"sim-hd.state", "sim-hd.<token>.flash",
                                           "sim-cvbs.<token>.tmp", "sim-cvbs.<token>.flash"};

  // Upgrades ended while their flash file or their state file was being
  // written, or after the new flash was in place but not yet named.
  for (int round = 0; round < 12; ++round) {
    const int at = 4 + round % 3;  // WriteNew of the flash, SyncFolder, WriteNew of the state
    const auto files = std::make_shared<StepFiles>(Action::Stop, at);
    EXPECT_FALSE(StateStore(folder, files).Update(kDevice, kChange, &kNewFlash).ok);
  }
  EXPECT_GT(Names(folder).size(), kept.size() + 8);
  Snapshot old = Load(store);
  EXPECT_EQ(old.flash, kOldFlash);
  EXPECT_EQ(old.settings.at("colour.brightness"), FromI32(50));
  EXPECT_EQ(Names(folder), kept);

  // With a load between them they never pile up.
  for (int round = 0; round < 12; ++round) {
    const auto files = std::make_shared<StepFiles>(Action::Stop, 4 + round % 3);
    StateStore(folder, files).Update(kDevice, kChange, &kNewFlash);
    Load(store);
    EXPECT_EQ(Names(folder), kept);
  }
}

// Answers the first `taken` exclusive creations as a name already taken.
class TakenNames final : public platform::Files {
 public:
  explicit TakenNames(int taken) : taken_(taken) {}
  mutable std::vector<fs::path> tried;

  platform::FileResult FindFolder(const fs::path& p, std::string& why) const override {
    return real_.FindFolder(p, why);
  }
  platform::FileResult MakeFolder(const fs::path& p, std::string& why) const override {
    return real_.MakeFolder(p, why);
  }
  std::unique_ptr<platform::FileLock> Lock(const fs::path& p, std::string& why) const override {
    return real_.Lock(p, why);
  }
  platform::FileResult Read(const fs::path& p, std::size_t limit, Bytes& bytes,
                            std::string& why) const override {
    return real_.Read(p, limit, bytes, why);
  }
  platform::FileResult WriteNew(const fs::path& p, const Bytes& bytes,
                                std::string& why) const override {
    tried.push_back(p);
    if (static_cast<int>(tried.size()) <= taken_) return platform::FileResult::Exists;
    return real_.WriteNew(p, bytes, why);
  }
  platform::FileResult Move(const fs::path& from, const fs::path& to, bool replace,
                            std::string& why) const override {
    return real_.Move(from, to, replace, why);
  }
  platform::FileResult Remove(const fs::path& p, std::string& why) const override {
    return real_.Remove(p, why);
  }
  platform::FileResult SyncFolder(const fs::path& p, std::string& why) const override {
    return real_.SyncFolder(p, why);
  }
  platform::FileResult List(const fs::path& folder, const std::string& prefix,
                            std::vector<platform::Listed>& names, std::string& why) const override {
    return real_.List(folder, prefix, names, why);
  }

 private:
  const platform::Files& real_ = platform::SystemFiles();
  int taken_;
};

TEST(StoreCrash, ATakenNameIsNeverWrittenOverAndNamesAreNotRepeated) {
  TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "state";
  // The first three names tried are taken.
  const auto files = std::make_shared<TakenNames>(3);
  ASSERT_TRUE(StateStore(folder, files).Update(kDevice, kChange, &kNewFlash).ok);
  ASSERT_TRUE(StateStore(folder, files).Update(kDevice, kOldSettings, nullptr).ok);
  const std::set<fs::path> distinct(files->tried.begin(), files->tried.end());
  EXPECT_EQ(distinct.size(), files->tried.size());
  static const std::regex kName("sim-hd\\.[0-9a-f]{12}\\.(flash|tmp)");
  for (const fs::path& name : files->tried)
    EXPECT_TRUE(std::regex_match(name.filename().string(), kName)) << name;
  EXPECT_EQ(Load(StateStore(folder)).flash, kNewFlash);
}

}  // namespace
}  // namespace zqp::sim::state
