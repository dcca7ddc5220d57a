#include "sim/state/store.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sim/state/platform.h"

namespace zqp::sim::state {
namespace {

namespace fs = std::filesystem;
using platform::FileResult;
using platform::Files;
using platform::Listed;

// Names tried for a new file before giving up: with 48 random bits each, a
// collision means something else is wrong.
constexpr int kNameAttempts = 16;
// Copies kept aside of one file's damage (<file>.damaged, .damaged.1, ...).
constexpr int kAsideLimit = 1000;
// Flash files examined, newest first, for the one to keep beside a damaged
// state file that names none that can still be read.
constexpr std::size_t kFlashCandidates = 8;

// Marks the outcome failed with the reason; the warnings gathered stay.
Outcome& Failed(Outcome& outcome, std::string error) {
  outcome.ok = false;
  outcome.error = std::move(error);
  return outcome;
}

// "sim:hd" -> "sim-hd": a name every file system takes, and without a '.',
// so that the first '.' of a file's name ends its device's part.
std::string FileStem(const std::string& device) {
  std::string stem = device;
  for (char& c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) c = '-';
  }
  return stem;
}

fs::path WithSuffix(fs::path path, const std::string& suffix) {
  path += fs::u8path(suffix);
  return path;
}

std::string TokenText(std::uint64_t token) {
  char text[13];
  std::snprintf(text, sizeof(text), "%012llx",
                static_cast<unsigned long long>(token & kFlashTokenMask));
  return text;
}

bool ParseToken(const std::string& text, std::uint64_t& token) {
  if (text.size() != 12) return false;
  token = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    token = token << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

std::uint64_t NewToken() {
  return platform::RandomBits() & kFlashTokenMask;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a name in the folder is to a device, from the part after "<stem>.".
enum class Kind {
  State,      // state
  Lock,       // lock
  Flash,      // <token>.flash, or flash (earlier versions)
  Temporary,  // <token>.tmp, or state.tmp.* and flash.tmp.* (earlier versions)
  Aside,      // a copy of damage kept aside: *.damaged, *.damaged.<n>
  Other,
};

Kind KindOf(const std::string& rest) {
  if (rest == "state") return Kind::State;
  if (rest == "lock") return Kind::Lock;
  if (rest == "flash") return Kind::Flash;
  const std::size_t damaged = rest.find(".damaged");
  if (damaged != std::string::npos && (damaged + 8 == rest.size() || rest[damaged + 8] == '.')) {
    return Kind::Aside;
  }
  std::uint64_t token = 0;
  if (rest.size() == 18 && EndsWith(rest, ".flash") && ParseToken(rest.substr(0, 12), token)) {
    return Kind::Flash;
  }
  if (rest.size() == 16 && EndsWith(rest, ".tmp") && ParseToken(rest.substr(0, 12), token)) {
    return Kind::Temporary;
  }
  if (rest.rfind("state.tmp.", 0) == 0 || rest.rfind("flash.tmp.", 0) == 0) return Kind::Temporary;
  return Kind::Other;
}

// What reading a flash file found.
enum class FlashRead {
  Whole,
  Missing,
  Damaged,     // its content, or not a regular file: kept aside
  Unreadable,  // the system refused the read (permission, an I/O error): it may be whole
};

// What a read under the lock leaves for the write that may follow it.
struct Held {
  bool writable = true;           // the state file may be replaced
  std::string refusal;            // why not
  std::optional<fs::path> flash;  // the flash file the state names (or that survived its damage)
};

enum class Purpose {
  Look,    // a look: nothing changes
  Load,    // a device loads it: damage kept aside, leftovers removed
  Update,  // an update reads what to change: the flash file is not read
};

// The files of one device in the folder, and what is done with them under
// its lock.
class DeviceFiles {
 public:
  DeviceFiles(const Files& files, const fs::path& folder, const std::string& device)
      : files_(files), folder_(folder), device_(device), stem_(FileStem(device)) {}

  fs::path StatePath() const { return Named("state"); }
  fs::path LockPath() const { return Named("lock"); }
  fs::path FlashPath(const FlashRef& ref) const {
    return Named(ref.hasToken ? TokenText(ref.token) + ".flash" : "flash");
  }
  // The flash file the state file names, read without the lock.
  fs::path NamedFlashPath() const;

  std::unique_ptr<platform::FileLock> Lock(std::string& why) const {
    return files_.Lock(LockPath(), why);
  }
  Outcome ReadLocked(Purpose purpose, Stored& stored, Held& held) const;
  // Replaces the state file by one of `entries`. `replaced` tells whether
  // the new one is in place (also when a later step failed).
  bool WriteState(const Entries& entries, bool& replaced, std::string& why) const;
  // A new flash file of `content`; `ref` says what the state file's entry
  // must say of it.
  bool WriteFlash(const Bytes& content, FlashRef& ref, fs::path& path, std::string& why) const;
  void Remove(const fs::path& path) const {
    std::string why;
    files_.Remove(path, why);
  }
  Outcome Reset(bool& removed) const;

 private:
  fs::path Named(const std::string& rest) const { return folder_ / fs::u8path(stem_ + "." + rest); }
  // The device's names in the folder with their kinds.
  std::vector<std::pair<Listed, Kind>> Listing() const;
  // Removes the temporary files, and the flash files other than `keep`
  // (all of them when it is empty); with `flashToo` false, only the former.
  void RemoveLeftovers(const std::optional<fs::path>& keep, bool flashToo) const;
  // Moves `path` aside, or with `bytes` (its content) writes a copy aside and
  // leaves it in place; the name it is kept as, or empty with the reason.
  fs::path KeepAside(const fs::path& path, const Bytes* bytes, std::string& why) const;
  std::string AsideTail(const fs::path& path, const Bytes* bytes, bool& kept) const;
  // The flash content that survives a damaged state file: the one its text
  // still names, else the newest flash file that is whole.
  bool Survivor(const std::string& damagedText, Bytes& content, FlashRef& ref, fs::path& path,
                std::vector<std::string>& warnings) const;
  FlashRead ReadFlash(const fs::path& path, Bytes& content, std::string& problem) const;

  const Files& files_;
  fs::path folder_;
  std::string device_;
  std::string stem_;
};

fs::path DeviceFiles::NamedFlashPath() const {
  Bytes bytes;
  std::string why;
  StateFile file;
  FlashRef ref;
  if (files_.Read(StatePath(), kStateFileLimit, bytes, why) == FileResult::Done &&
      DecodeState(std::string(bytes.begin(), bytes.end()), file, why) && file.device == device_) {
    const auto entry = file.entries.find(kFlashEntry);
    if (entry != file.entries.end() && DecodeFlashEntry(entry->second, ref)) return FlashPath(ref);
  }
  return FlashPath(FlashRef());
}

std::vector<std::pair<Listed, Kind>> DeviceFiles::Listing() const {
  std::vector<Listed> names;
  std::string why;
  std::vector<std::pair<Listed, Kind>> listing;
  const std::string prefix = stem_ + ".";
  if (files_.List(folder_, prefix, names, why) != FileResult::Done) return listing;
  for (Listed& name : names) {
    const Kind kind = KindOf(name.name.substr(prefix.size()));
    listing.emplace_back(std::move(name), kind);
  }
  return listing;
}

void DeviceFiles::RemoveLeftovers(const std::optional<fs::path>& keep, bool flashToo) const {
  for (const auto& [name, kind] : Listing()) {
    const fs::path path = folder_ / fs::u8path(name.name);
    const bool leftover =
        kind == Kind::Temporary || (flashToo && kind == Kind::Flash && (!keep || path != *keep));
    if (leftover) Remove(path);
  }
}

fs::path DeviceFiles::KeepAside(const fs::path& path, const Bytes* bytes, std::string& why) const {
  for (int n = 0; n < kAsideLimit; ++n) {
    const fs::path aside =
        WithSuffix(path, n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n));
    const FileResult result = bytes != nullptr ? files_.WriteNew(aside, *bytes, why)
                                               : files_.Move(path, aside, false, why);
    if (result == FileResult::Done) {
      files_.SyncFolder(folder_, why);
      return aside;
    }
    if (result != FileResult::Exists) return fs::path();
  }
  why = std::to_string(kAsideLimit) + " copies are kept aside already; remove them";
  return fs::path();
}

std::string DeviceFiles::AsideTail(const fs::path& path, const Bytes* bytes, bool& kept) const {
  std::string why;
  const fs::path aside = KeepAside(path, bytes, why);
  kept = !aside.empty();
  if (!kept) return "; it could not be moved aside: " + why;
  return "; it is kept as " + aside.u8string();
}

FlashRead DeviceFiles::ReadFlash(const fs::path& path, Bytes& content, std::string& problem) const {
  Bytes file;
  std::string why;
  switch (files_.Read(path, kFlashFileLimit, file, why)) {
    case FileResult::Done:
      if (DecodeFlash(file, content, why)) return FlashRead::Whole;
      problem = "is damaged (" + why + ")";
      return FlashRead::Damaged;
    case FileResult::Missing:
      problem = "is missing";
      return FlashRead::Missing;
    case FileResult::NotRegular:
    case FileResult::TooLong:
      problem = "is unreadable (" + why + ")";
      return FlashRead::Damaged;
    default:
      problem = "cannot be read: " + why;
      return FlashRead::Unreadable;
  }
}

bool DeviceFiles::Survivor(const std::string& damagedText, Bytes& content, FlashRef& ref,
                           fs::path& path, std::vector<std::string>& warnings) const {
  std::string problem;
  FlashRef hint;
  std::optional<fs::path> hinted;
  if (SalvageFlashEntry(damagedText, hint)) {
    hinted = FlashPath(hint);
    if (ReadFlash(*hinted, content, problem) == FlashRead::Whole && hint.size == content.size() &&
        hint.crc == Crc32(content)) {
      ref = hint;
      path = *hinted;
      return true;
    }
  }
  std::vector<std::pair<Listed, Kind>> flashes;
  for (auto& entry : Listing()) {
    const fs::path candidate = folder_ / fs::u8path(entry.first.name);
    if (entry.second == Kind::Flash && entry.first.regular && candidate != hinted) {
      flashes.push_back(std::move(entry));
    }
  }
  std::sort(flashes.begin(), flashes.end(),
            [](const auto& a, const auto& b) { return a.first.modified > b.first.modified; });
  if (flashes.size() > kFlashCandidates) flashes.resize(kFlashCandidates);
  for (const auto& entry : flashes) {
    const fs::path candidate = folder_ / fs::u8path(entry.first.name);
    const FlashRead read = ReadFlash(candidate, content, problem);
    if (read == FlashRead::Whole) {
      const std::string rest = entry.first.name.substr(stem_.size() + 1);
      ref = FlashRef();
      ref.size = static_cast<std::uint32_t>(content.size());
      ref.crc = Crc32(content);
      ref.hasToken = ParseToken(rest.substr(0, 12), ref.token);
      path = candidate;
      return true;
    }
    // Whether this was the device's flash or a killed write's cannot be told:
    // what may be the only copy is kept.
    if (read == FlashRead::Damaged) {
      bool kept = false;
      warnings.push_back("the stored flash " + candidate.u8string() + " " + problem +
                         AsideTail(candidate, nullptr, kept));
    }
  }
  content.clear();
  return false;
}

Outcome DeviceFiles::ReadLocked(Purpose purpose, Stored& stored, Held& held) const {
  stored = Stored();
  held = Held();
  Outcome outcome;
  const fs::path path = StatePath();
  Bytes bytes;
  std::string why;
  const FileResult result = files_.Read(path, kStateFileLimit, bytes, why);
  if (result == FileResult::Denied || result == FileResult::Failed) {
    // Not damage (the system refused the read: permission, an I/O error):
    // the file may be whole. Nothing is moved, nothing written over it.
    held.writable = false;
    held.refusal = "the stored state " + path.u8string() + " cannot be read: " + why +
                   "; it is not written over";
    if (purpose == Purpose::Load) RemoveLeftovers(std::nullopt, false);
    return Failed(outcome, path.u8string() + ": " + why);
  }
  StateFile file;
  std::string damage;
  const char* verb = "is damaged";
  if (result == FileResult::Done) {
    if (!DecodeState(std::string(bytes.begin(), bytes.end()), file, why)) {
      damage = why;
    } else if (file.device != device_) {
      damage = "it belongs to " + file.device.substr(0, 64);
    }
  } else if (result != FileResult::Missing) {
    damage = why;
    verb = "is unreadable";
  }

  if (!damage.empty()) {
    std::string warning = "the stored state " + path.u8string() + " " + verb + " (" + damage +
                          "); the device starts from its defaults";
    if (purpose == Purpose::Look) {
      outcome.warnings.push_back(warning);
      return outcome;
    }
    std::vector<std::string> flashWarnings;
    Bytes content;
    FlashRef ref;
    fs::path flashPath;
    const bool survives = Survivor(
        result == FileResult::Done ? std::string(bytes.begin(), bytes.end()) : std::string(),
        content, ref, flashPath, flashWarnings);
    // With a flash to keep, the damaged file stays in place (a copy goes
    // aside) until a state naming that flash replaces it: there is no moment
    // without a state file that names it.
    bool kept = false;
    warning += AsideTail(path, survives && result == FileResult::Done ? &bytes : nullptr, kept);
    outcome.warnings.push_back(warning);
    outcome.warnings.insert(outcome.warnings.end(), flashWarnings.begin(), flashWarnings.end());
    if (!kept) {
      held.writable = false;
      held.refusal = "the stored state " + path.u8string() + " is damaged and could not be " +
                     "moved aside; it is not written over";
    }
    if (!survives) {
      if (purpose == Purpose::Load && kept) RemoveLeftovers(std::nullopt, true);
      return outcome;
    }
    outcome.warnings.push_back("the stored flash " + flashPath.u8string() +
                               " is whole: the device keeps its flash content");
    stored.hasFlash = true;
    stored.flash = std::move(content);
    held.flash = flashPath;
    const Entries survivor = {{kFlashEntry, EncodeFlashEntry(ref)}};
    if (purpose == Purpose::Update) {
      stored.entries = survivor;
      return outcome;
    }
    if (!kept) return outcome;
    // The flash stays the device's for the next runs too.
    bool replaced = false;
    if (!WriteState(survivor, replaced, why) && !replaced) {
      outcome.warnings.push_back("a state naming the flash " + flashPath.u8string() +
                                 " could not be written: " + why);
      return outcome;
    }
    RemoveLeftovers(held.flash, true);
    return outcome;
  }

  stored.present = result == FileResult::Done;
  stored.entries = std::move(file.entries);
  const auto flashEntry = stored.entries.find(kFlashEntry);
  if (flashEntry == stored.entries.end()) {
    if (purpose == Purpose::Load) RemoveLeftovers(std::nullopt, true);
    return outcome;
  }
  FlashRef ref;
  if (!DecodeFlashEntry(flashEntry->second, ref)) {
    // Not a form this program writes: which flash file it names cannot be
    // told, so none is removed, and an update keeps the entry as it is.
    if (purpose == Purpose::Update) return outcome;
    stored.entries.erase(flashEntry);
    outcome.warnings.push_back("the stored state " + path.u8string() +
                               " names its flash in a form this program does not read; the "
                               "flash starts from its defaults");
    if (purpose == Purpose::Load) RemoveLeftovers(std::nullopt, false);
    return outcome;
  }
  held.flash = FlashPath(ref);
  // A change of settings carries the flash entry on without reading the flash.
  if (purpose == Purpose::Update) return outcome;

  std::string problem;
  FlashRead read = ReadFlash(*held.flash, stored.flash, problem);
  if (read == FlashRead::Whole) {
    if (ref.size == stored.flash.size() && ref.crc == Crc32(stored.flash)) {
      stored.hasFlash = true;
      if (purpose == Purpose::Load) RemoveLeftovers(held.flash, true);
      return outcome;
    }
    problem = "is not the content the state file names";
    read = FlashRead::Damaged;
  }
  std::string warning = "the stored flash " + held.flash->u8string() + " " + problem +
                        "; the flash starts from its defaults";
  stored.entries.erase(kFlashEntry);
  stored.flash.clear();
  if (purpose == Purpose::Look || read == FlashRead::Unreadable) {
    // A file the system would not read stays named: it may be whole.
    outcome.warnings.push_back(warning + (read == FlashRead::Unreadable ? " for this run" : ""));
    if (purpose == Purpose::Load) RemoveLeftovers(held.flash, true);
    return outcome;
  }
  bool kept = true;
  if (read == FlashRead::Damaged) warning += AsideTail(*held.flash, nullptr, kept);
  outcome.warnings.push_back(warning);
  if (!kept) return outcome;
  // The state names its flash no more, so the next load is quiet.
  held.flash.reset();
  bool replaced = false;
  if (!WriteState(stored.entries, replaced, why) && !replaced) {
    outcome.warnings.push_back("the stored state " + path.u8string() +
                               " could not be written without its flash: " + why);
    return outcome;
  }
  RemoveLeftovers(std::nullopt, true);
  return outcome;
}

bool DeviceFiles::WriteState(const Entries& entries, bool& replaced, std::string& why) const {
  replaced = false;
  const std::string text = EncodeState(StateFile{device_, entries});
  const Bytes bytes(text.begin(), text.end());
  fs::path temporary;
  FileResult result = FileResult::Exists;
  for (int attempt = 0; attempt < kNameAttempts && result == FileResult::Exists; ++attempt) {
    temporary = Named(TokenText(NewToken()) + ".tmp");
    result = files_.WriteNew(temporary, bytes, why);
  }
  if (result != FileResult::Done) {
    why = "cannot write " + temporary.u8string() + ": " + why;
    return false;
  }
  if (files_.Move(temporary, StatePath(), true, why) != FileResult::Done) {
    why = "cannot rename " + temporary.u8string() + " to " + StatePath().u8string() + ": " + why;
    Remove(temporary);
    return false;
  }
  replaced = true;
  if (files_.SyncFolder(folder_, why) != FileResult::Done) {
    why = "cannot flush the folder " + folder_.u8string() + ": " + why;
    return false;
  }
  return true;
}

bool DeviceFiles::WriteFlash(const Bytes& content, FlashRef& ref, fs::path& path,
                             std::string& why) const {
  const Bytes file = EncodeFlash(content, ref);
  ref.hasToken = true;
  FileResult result = FileResult::Exists;
  for (int attempt = 0; attempt < kNameAttempts && result == FileResult::Exists; ++attempt) {
    ref.token = NewToken();
    path = FlashPath(ref);
    result = files_.WriteNew(path, file, why);
  }
  if (result != FileResult::Done) {
    why = "cannot write " + path.u8string() + ": " + why;
    return false;
  }
  // Its name reaches the disk before a state file names it.
  if (files_.SyncFolder(folder_, why) != FileResult::Done) {
    why = "cannot flush the folder " + folder_.u8string() + ": " + why;
    Remove(path);
    return false;
  }
  return true;
}

Outcome DeviceFiles::Reset(bool& removed) const {
  removed = false;
  Outcome outcome;
  std::string why;
  // The state file first: once it is gone the device is at its defaults,
  // whatever else is left for a later run to remove.
  const fs::path state = StatePath();
  switch (files_.Remove(state, why)) {
    case FileResult::Done:
      removed = true;
      if (files_.SyncFolder(folder_, why) != FileResult::Done) {
        return Failed(outcome, "cannot flush the folder " + folder_.u8string() + ": " + why);
      }
      break;
    case FileResult::Missing:
      break;
    default:
      return Failed(outcome, "cannot remove " + state.u8string() + ": " + why);
  }
  for (const auto& [name, kind] : Listing()) {
    if (kind != Kind::Flash && kind != Kind::Temporary && kind != Kind::Aside) continue;
    const fs::path path = folder_ / fs::u8path(name.name);
    const FileResult result = files_.Remove(path, why);
    if (result == FileResult::Done) {
      if (kind != Kind::Temporary) removed = true;
    } else if (result != FileResult::Missing) {
      Failed(outcome, "cannot remove " + path.u8string() + ": " + why);
    }
  }
  return outcome;
}

// Whether the folder is there to read; nothing there (or no folder in its
// place) is nothing stored, a failure to tell fails `outcome`.
bool FolderThere(const Files& files, const fs::path& folder, Outcome& outcome) {
  std::string why;
  switch (files.FindFolder(folder, why)) {
    case FileResult::Done:
      return true;
    case FileResult::Missing:
    case FileResult::NotRegular:
      return false;
    default:
      Failed(outcome, "cannot look for the folder " + folder.u8string() + ": " + why);
      return false;
  }
}

}  // namespace

StateStore StateStore::FromEnvironment() {
  // A folder named by the variable is taken as it is; neither its existence nor its form is
  // checked here.
  if (auto folder = platform::PathFromEnvironment(kFolderVariable)) return StateStore(*folder);
  std::string why;
  StateStore store(platform::UserStateFolder(why));
  // An empty folder_ marks a store without a place. Update and Reset test for it and answer with
  // folderError_.
  if (store.folder_.empty()) {
    store.folderError_ = "there is no folder for the simulated devices' state: " + why + " (" +
                         kFolderVariable + " names one)";
  }
  return store;
}

StateStore::StateStore(fs::path folder)
    // The system's operations live as long as the program: not owned.
    : StateStore(std::move(folder), std::shared_ptr<const Files>(std::shared_ptr<const Files>(),
                                                                 &platform::SystemFiles())) {}

StateStore::StateStore(fs::path folder, std::shared_ptr<const Files> files)
    : folder_(std::move(folder)), files_(std::move(files)) {}

fs::path StateStore::StatePath(const std::string& device) const {
  return DeviceFiles(*files_, folder_, device).StatePath();
}

fs::path StateStore::FlashPath(const std::string& device) const {
  return DeviceFiles(*files_, folder_, device).NamedFlashPath();
}

Outcome StateStore::Read(const std::string& device, Stored& stored, bool quarantine) const {
  stored = Stored();
  Outcome outcome;
  if (folder_.empty()) return outcome;  // nothing stored
  std::string why;
  if (!FolderThere(*files_, folder_, outcome)) return outcome;
  const DeviceFiles files(*files_, folder_, device);
  const std::unique_ptr<platform::FileLock> lock = files.Lock(why);
  if (!lock) {
    return Failed(outcome, why);
  }
  Held held;
  return files.ReadLocked(quarantine ? Purpose::Load : Purpose::Look, stored, held);
}

Outcome StateStore::Update(const std::string& device, const Entries& changed, const Bytes* flash,
                           const Merge& merge) const {
  Outcome outcome;
  if (folder_.empty()) {
    return Failed(outcome, folderError_);
  }
  std::string why;
  if (files_->MakeFolder(folder_, why) != FileResult::Done) {
    return Failed(outcome, "cannot create the folder " + folder_.u8string() + ": " + why);
  }
  const DeviceFiles files(*files_, folder_, device);
  const std::unique_ptr<platform::FileLock> lock = files.Lock(why);
  if (!lock) {
    return Failed(outcome, why);
  }
  // What another process stored since this one read is kept: only the
  // settings this one changed are replaced.
  Stored current;
  Held held;
  outcome = files.ReadLocked(Purpose::Update, current, held);
  if (!held.writable) {
    return Failed(outcome, held.refusal);
  }
  for (const auto& [name, value] : changed) {
    if (name == kFlashEntry) continue;
    if (!merge) {
      current.entries[name] = value;
      continue;
    }
    const auto stored = current.entries.find(name);
    current.entries[name] =
        merge(name, stored == current.entries.end() ? nullptr : &stored->second, value);
  }
  fs::path written;
  if (flash != nullptr) {
    FlashRef ref;
    if (!files.WriteFlash(*flash, ref, written, why)) {
      return Failed(outcome, why);
    }
    current.entries[kFlashEntry] = EncodeFlashEntry(ref);
  }
  bool replaced = false;
  if (!files.WriteState(current.entries, replaced, why)) {
    // Before the state file is replaced the new flash is no one's.
    if (!replaced && !written.empty()) files.Remove(written);
    return Failed(outcome, why);
  }
  // The state names the new flash: the one it named before is no one's.
  if (!written.empty() && held.flash && *held.flash != written) files.Remove(*held.flash);
  return outcome;
}

Outcome StateStore::Reset(const std::string& device, bool& removed) const {
  removed = false;
  Outcome outcome;
  if (folder_.empty()) {
    return Failed(outcome, folderError_);
  }
  if (!FolderThere(*files_, folder_, outcome)) return outcome;
  const DeviceFiles files(*files_, folder_, device);
  std::string why;
  const std::unique_ptr<platform::FileLock> lock = files.Lock(why);
  if (!lock) {
    return Failed(outcome, why);
  }
  return files.Reset(removed);
}

}  // namespace zqp::sim::state
