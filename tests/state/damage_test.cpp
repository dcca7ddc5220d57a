// Damaged and unreadable files of a device's stored state (the state file,
// the flash file, the lock file, a name taken for what is kept aside): what
// survives each, what is said, what is kept aside, whether a change is then
// written, and what a later load finds once what can be fixed is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/state/store.h"
#include "state/process.h"
#include "state/store_files.h"
#include "support/permissions.h"
#include "support/test_support.h"

namespace zqp::sim::state {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using ::testing::HasSubstr;

constexpr const char* kDevice = "sim:hd";

const Bytes kFlash = Pattern(16 * 1024, 3);
const Bytes kOtherFlash = Pattern(16 * 1024, 4);
const Entries kSettings = {{"colour.brightness", FromI32(50)}, {"colour.contrast", FromI32(7)}};

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

// The device's files as the damage finds them.
struct Paths {
  fs::path folder;
  fs::path state;
  fs::path flash;  // the one the state names
  fs::path lock;
};

// Something a case holds while it lasts (a file kept from this process).
using Guard = std::shared_ptr<void>;

// A second whole flash file beside the named one, changed later than it.
void NewerFlashBeside(const Paths& f) {
  const fs::path other = f.folder / "sim-hd.00000000bbbb.flash";
  WriteBytes(other, EncodeFlash(kOtherFlash));
  fs::last_write_time(other, fs::last_write_time(f.flash) + std::chrono::hours(1));
}

// The state text cut just before its flash line.
std::string CutBeforeFlash(const Paths& f) {
  const Bytes bytes = ReadBytes(f.state);
  const std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find("\nflash ") + 1);
}

Guard Unreadable(const fs::path& path) {
  auto guard = std::make_shared<test::Unreadable>(path);
  return guard->Active() ? guard : nullptr;
}

// Permission bits that bind this process (as root too) while the case lasts.
Guard BitsApply() {
  auto guard = std::make_shared<test::PermissionBitsApply>();
  return guard->Active() ? guard : nullptr;
}

// What a load gives: whether it succeeds (otherwise: the defaults, for this
// run), the stored settings, the flash content.
struct Loaded {
  bool ok;
  bool settings;
  const Bytes* flash;
};

// What a load reads once what can be fixed is: the change made after the
// damage (or else the old brightness), the other old setting, the flash.
struct Fixed {
  bool change;
  bool contrast;
  const Bytes* flash;
};

struct Damage {
  const char* what;
  // Makes the damage; false when this platform or user cannot (skipped).
  std::function<bool(const Paths&, Guard&)> make;
  Loaded loaded;
  std::vector<std::string> said;  // parts of what the load says, warnings or error
  std::set<std::string> aside;    // what is kept aside after it, tokens as <token>
  bool changes;                   // a change of a setting is written after it
  Fixed fixed;
  // What fixes what is left (run after the guard is gone).
  std::function<void(const Paths&)> fix = [](const Paths&) {};
};

std::vector<Damage> Damages() {
  const std::string unreadable = std::string(": ") + test::kUnreadableText;
  const std::set<std::string> stateAside = {"sim-hd.state.damaged"};
  return {
      // --- the state file
      {"state: not a state file",
       [](const Paths& f, Guard&) {
         WriteText(f.state, "\x01garbage");
         return true;
       },
       {true, false, &kFlash},
       {"sim-hd.state is damaged (no checksum line", "the device starts from its defaults",
        "it is kept as ", "is whole: the device keeps its flash content"},
       stateAside,
       true,
       {true, false, &kFlash}},
      {"state: damaged, its flash line whole, another whole flash newer",
       [](const Paths& f, Guard&) {
         Bytes bytes = ReadBytes(f.state);
         bytes[bytes.size() - 3] ^= 1;  // in the checksum line
         WriteBytes(f.state, bytes);
         NewerFlashBeside(f);
         return true;
       },
       {true, false, &kFlash},
       {"checksum", "is whole"},
       stateAside,
       true,
       {true, false, &kFlash}},
      {"state: cut short before its flash line, another whole flash newer",
       [](const Paths& f, Guard&) {
         const std::string cut = CutBeforeFlash(f);
         NewerFlashBeside(f);
         WriteText(f.state, cut);
         return true;
       },
       {true, false, &kOtherFlash},
       {"no checksum line", "sim-hd.00000000bbbb.flash is whole"},
       stateAside,
       true,
       {true, false, &kOtherFlash}},
      {"state: a folder in its place",
       [](const Paths& f, Guard&) {
         fs::remove(f.state);
         fs::create_directory(f.state);
         return true;
       },
       {true, false, &kFlash},
       {"sim-hd.state is unreadable (not a regular file)", "it is kept as ", "is whole"},
       stateAside,
       true,
       {true, false, &kFlash}},
      {"state: longer than any state file",
       [](const Paths& f, Guard&) {
         WriteText(f.state, std::string(kStateFileLimit + 1, 'x'));
         return true;
       },
       {true, false, &kFlash},
       {"is unreadable (longer than", "is whole"},
       stateAside,
       true,
       {true, false, &kFlash}},
      {"state: damaged, .damaged and .damaged.1 taken by earlier copies",
       [](const Paths& f, Guard&) {
         WriteText(f.state, "garbage");
         WriteText(f.folder / "sim-hd.state.damaged", "earlier");
         WriteText(f.folder / "sim-hd.state.damaged.1", "earlier");
         return true;
       },
       {true, false, &kFlash},
       {"it is kept as ", "sim-hd.state.damaged.2"},
       {"sim-hd.state.damaged", "sim-hd.state.damaged.1", "sim-hd.state.damaged.2"},
       true,
       {true, false, &kFlash}},
      {"state: this user may not read it",
       [](const Paths& f, Guard& guard) { return (guard = Unreadable(f.state)) != nullptr; },
       {false, false, nullptr},
       {"sim-hd.state" + unreadable},
       {},
       false,
       {false, true, &kFlash}},
      // --- the flash file
      {"flash: damaged",
       [](const Paths& f, Guard&) {
         Bytes bytes = ReadBytes(f.flash);
         bytes[100] ^= 0x10;
         WriteBytes(f.flash, bytes);
         return true;
       },
       {true, true, nullptr},
       {".flash is damaged (the flash file's checksum does not match its content); the flash "
        "starts from its defaults; it is kept as "},
       {"sim-hd.<token>.flash.damaged"},
       true,
       {true, true, nullptr}},
      {"flash: damaged, .damaged taken by an earlier copy",
       [](const Paths& f, Guard&) {
         WriteText(f.flash, "garbage");
         WriteText(f.flash.string() + ".damaged", "earlier");
         return true;
       },
       {true, true, nullptr},
       {".flash.damaged.1"},
       {"sim-hd.<token>.flash.damaged", "sim-hd.<token>.flash.damaged.1"},
       true,
       {true, true, nullptr}},
      {"flash: another content under its name",
       [](const Paths& f, Guard&) {
         WriteBytes(f.flash, EncodeFlash(kOtherFlash));
         return true;
       },
       {true, true, nullptr},
       {"is not the content the state file names"},
       {"sim-hd.<token>.flash.damaged"},
       true,
       {true, true, nullptr}},
      {"flash: missing",
       [](const Paths& f, Guard&) {
         fs::remove(f.flash);
         return true;
       },
       {true, true, nullptr},
       {".flash is missing; the flash starts from its defaults"},
       {},
       true,
       {true, true, nullptr}},
      {"flash: this user may not read it",
       [](const Paths& f, Guard& guard) { return (guard = Unreadable(f.flash)) != nullptr; },
       {true, true, nullptr},
       {".flash cannot be read" + unreadable + "; the flash starts from its defaults for this run"},
       {},
       true,
       {true, true, &kFlash}},
      // --- the lock file
      {"lock: an empty folder in its place",
       [](const Paths& f, Guard&) {
         fs::remove(f.lock);
         fs::create_directory(f.lock);
         return true;
       },
       {true, true, &kFlash},
       {},
       {},
       true,
       {true, true, &kFlash}},
      {"lock: a folder with a file in its place",
       [](const Paths& f, Guard&) {
         fs::remove(f.lock);
         fs::create_directory(f.lock);
         WriteText(f.lock / "note", "mine");
         return true;
       },
       {false, false, nullptr},
       {"sim-hd.lock is a folder with files in it", "remove it"},
       {},
       false,
       {false, true, &kFlash},
       [](const Paths& f) { fs::remove_all(f.lock); }},
      {"lock: without read and write permission for its owner",
       [](const Paths& f, Guard& guard) {
         return (guard = BitsApply()) != nullptr && test::TakeAwayPermissions(f.lock);
       },
       {true, true, &kFlash},
       {},
       {},
       true,
       {true, true, &kFlash}},
      {"lock: another user's, which this one may not open",
       [](const Paths& f, Guard& guard) {
         fs::permissions(f.lock, fs::perms::owner_read | fs::perms::owner_write);
         return test::GiveToAnotherUser(f.lock) && (guard = BitsApply()) != nullptr;
       },
       {false, false, nullptr},
       {"sim-hd.lock belongs to another user", "remove it"},
       {},
       false,
       {false, true, &kFlash},
       [](const Paths& f) { fs::remove(f.lock); }},
      {"lock: another user's, readable",
       [](const Paths& f, Guard& guard) {
         fs::permissions(f.lock, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
         return test::GiveToAnotherUser(f.lock) && (guard = BitsApply()) != nullptr;
       },
       {true, true, &kFlash},
       {},
       {},
       true,
       {true, true, &kFlash}},
  };
}

std::set<std::string> Asides(const fs::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : NamesIn(folder)) {
    if (IsAside(name)) names.insert(WithoutToken(name));
  }
  return names;
}

// The content of each copy kept aside that is a file.
std::map<std::string, Bytes> AsideContents(const fs::path& folder) {
  std::map<std::string, Bytes> contents;
  for (const std::string& name : NamesIn(folder)) {
    if (IsAside(name) && fs::is_regular_file(folder / name)) {
      contents[name] = ReadBytes(folder / name);
    }
  }
  return contents;
}

std::set<std::string> AllNames(const fs::path& folder) {
  const std::vector<std::string> names = NamesIn(folder);
  return std::set<std::string>(names.begin(), names.end());
}

std::string Said(const Outcome& outcome) {
  std::string text = outcome.error;
  for (const std::string& w : outcome.warnings)
    text += "\n" + w;
  return text;
}

// Whether `stored` holds `flash` (null: no flash content).
void ExpectFlash(const Stored& stored, const Bytes* flash) {
  EXPECT_EQ(stored.hasFlash, flash != nullptr);
  if (flash != nullptr) {
    EXPECT_EQ(stored.flash, *flash);
  }
}

TEST(StoreDamage, CostsOnlyWhatIsDamagedAndSaysWhat) {
  for (const Damage& c : Damages()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const StateStore store(fs::path(dir.path()) / "state");
    ASSERT_TRUE(store.Update(kDevice, kSettings, &kFlash).ok);
    const Paths files{store.Folder(), store.StatePath(kDevice), store.FlashPath(kDevice),
                      store.Folder() / "sim-hd.lock"};
    ASSERT_TRUE(fs::exists(files.flash));
    Guard guard;
    if (!c.make(files, guard)) {
      std::cout << "skipped here: " << c.what << "\n";
      continue;
    }

    // A look changes nothing.
    const std::set<std::string> before = AllNames(files.folder);
    Stored looked;
    store.Read(kDevice, looked, false);
    EXPECT_EQ(AllNames(files.folder), before);

    const std::map<std::string, Bytes> earlier = AsideContents(files.folder);
    Stored stored;
    const Outcome loaded = store.Read(kDevice, stored);
    EXPECT_EQ(loaded.ok, c.loaded.ok) << Said(loaded);
    if (c.said.empty()) {
      EXPECT_EQ(Said(loaded), "");
    }
    for (const std::string& part : c.said)
      EXPECT_THAT(Said(loaded), HasSubstr(part));
    EXPECT_EQ(stored.present, c.loaded.settings);
    if (c.loaded.settings) {
      EXPECT_EQ(stored.entries.at("colour.contrast"), FromI32(7));
    }
    ExpectFlash(stored, c.loaded.flash);
    EXPECT_EQ(Asides(files.folder), c.aside);
    // What was kept aside before stays as it was.
    for (const auto& [name, content] : earlier)
      EXPECT_EQ(ReadBytes(files.folder / name), content) << name;

    const Outcome changed = store.Update(kDevice, {{"colour.brightness", FromI32(60)}}, nullptr);
    EXPECT_EQ(changed.ok, c.changes) << changed.error;

    guard.reset();
    c.fix(files);
    Stored after;
    const Outcome reloaded = store.Read(kDevice, after);
    EXPECT_TRUE(reloaded.ok && reloaded.warnings.empty()) << Said(reloaded);
    EXPECT_EQ(after.entries.at("colour.brightness"), FromI32(c.fixed.change ? 60 : 50));
    EXPECT_EQ(after.entries.count("colour.contrast"), c.fixed.contrast ? 1u : 0u);
    ExpectFlash(after, c.fixed.flash);

    // A reset takes everything of the device, the copies kept aside too.
    bool removed = false;
    const Outcome reset = store.Reset(kDevice, removed);
    EXPECT_TRUE(reset.ok) << reset.error;
    EXPECT_TRUE(removed);
    EXPECT_EQ(AllNames(files.folder), std::set<std::string>{"sim-hd.lock"});
  }
}

TEST(StoreDamage, AResetRepairsAnEmptyFolderAtTheLocksNameAndExplainsAFullOne) {
  // A reset is the user's way out: it works first thing in each case a load
  // repairs.
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "a folder with a file" : "an empty folder");
    TempDir dir;
    const StateStore store(fs::path(dir.path()) / "state");
    ASSERT_TRUE(store.Update(kDevice, kSettings, &kFlash).ok);
    const fs::path lock = store.Folder() / "sim-hd.lock";
    fs::remove(lock);
    fs::create_directory(lock);
    if (withFile) WriteText(lock / "note", "mine");
    bool removed = false;
    const Outcome reset = store.Reset(kDevice, removed);
    EXPECT_EQ(reset.ok, !withFile) << reset.error;
    EXPECT_EQ(removed, !withFile);
    if (withFile) {
      EXPECT_THAT(reset.error, HasSubstr("is a folder with files in it"));
      EXPECT_TRUE(fs::exists(store.StatePath(kDevice)));
    }
  }
}

}  // namespace
}  // namespace zqp::sim::state
