/*
 * Keeps each simulated device's settings and flash in one folder and lets several processes change
 * them without losing each other's work. Read and Update take the device's lock and then share
 * ReadLocked, which loads the state file first and opens the flash file just when the state has an
 * entry for it. Update merges the caller's changes into what ReadLocked found and writes the flash
 * before the state that describes it. Damaged content becomes a warning and defaults, while a
 * missing folder path on Update or Reset, a failed lock, write or removal makes the Outcome fail.
 */
#include "sim/state/store.h"

#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "sim/state/platform.h"

namespace zqp::sim::state {
namespace {

namespace fs = std::filesystem;

// Marks the outcome failed with the reason; the warnings gathered stay.
Outcome& Failed(Outcome& outcome, std::string error) {
  outcome.ok = false;
  outcome.error = std::move(error);
  return outcome;
}

// "sim:hd" -> "sim-hd": a name every file system takes.
std::string FileStem(const std::string& device) {
  std::string stem = device;
  for (char& c : stem) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) c = '-';
  }
  return stem;
}

// Appends to the file name itself: sim-hd.state becomes sim-hd.state.damaged, where operator/
// would have made a path below it.
fs::path WithSuffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

enum class ReadResult { Read, Missing, Failed };

// The whole file, up to `limit` bytes.
ReadResult ReadWhole(const fs::path& path, std::size_t limit, Bytes& bytes, std::string& why) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before ec, because a library may set ec for a missing path too, and a missing file must
  // not count as a failure.
  if (status.type() == fs::file_type::not_found) return ReadResult::Missing;
  if (ec) {
    why = ec.message();
    return ReadResult::Failed;
  }
  if (status.type() != fs::file_type::regular) {
    why = "not a regular file";
    return ReadResult::Failed;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "cannot be opened";
    return ReadResult::Failed;
  }
  bytes.clear();
  char buffer[65536];
  // A short last read sets the stream's end and fail bits but still delivers its bytes, so
  // gcount() decides what is appended. A file whose size is a multiple of the buffer ends with a
  // read of 0 bytes.
  while (file) {
    file.read(buffer, sizeof(buffer));
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    // Checked before appending, so `bytes` never grows past the limit. With 262144 bytes allowed,
    // four full buffers fit exactly and a fifth read of one byte fails.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      why = "longer than " + std::to_string(limit) + " bytes";
      return ReadResult::Failed;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // Reaching the end sets eofbit and failbit; badbit alone tells a real read error from that.
  if (file.bad()) {
    why = "cannot be read";
    return ReadResult::Failed;
  }
  return ReadResult::Read;
}

// Moves a damaged file aside (replacing an older one); the warning's tail.
std::string Quarantine(const fs::path& path) {
  const fs::path aside = WithSuffix(path, ".damaged");
  std::error_code ec;
  fs::rename(path, aside, ec);
  // A failed move changes just the warning's text: the damaged file stays in place and the device
  // still starts from its defaults.
  if (ec) return "; it could not be moved aside: " + ec.message();
  return "; it is kept as " + aside.u8string();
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

StateStore::StateStore(fs::path folder) : folder_(std::move(folder)) {}

fs::path StateStore::StatePath(const std::string& device) const {
  return folder_ / (FileStem(device) + ".state");
}

fs::path StateStore::FlashPath(const std::string& device) const {
  return folder_ / (FileStem(device) + ".flash");
}

fs::path StateStore::LockFilePath(const std::string& device) const {
  // The lock has a file of its own because WriteReplacing puts a new file in place of the state
  // file, and a lock held on the old one would no longer guard the name.
  return folder_ / (FileStem(device) + ".lock");
}

Outcome StateStore::Read(const std::string& device, Stored& stored, bool quarantine) const {
  stored = Stored();
  Outcome outcome;
  std::error_code ec;
  // Returns before AcquireLock, which would try to create a lock file in the folder. The outcome
  // stays ok and `stored` stays empty.
  if (folder_.empty() || !fs::is_directory(folder_, ec)) return outcome;  // nothing stored
  std::string why;
  const std::unique_ptr<platform::FileLock> lock = platform::AcquireLock(LockFilePath(device), why);
  if (!lock) {
    return Failed(outcome, why);
  }
  return ReadLocked(device, stored, quarantine);
}

// The caller must hold the device's lock. Update calls this rather than Read, since taking the
// lock a second time through another handle would wait on itself.
Outcome StateStore::ReadLocked(const std::string& device, Stored& stored, bool quarantine) const {
  stored = Stored();
  Outcome outcome;
  const fs::path path = StatePath(device);
  Bytes bytes;
  std::string why;
  switch (ReadWhole(path, kStateFileLimit, bytes, why)) {
    case ReadResult::Missing:
      return outcome;
    case ReadResult::Failed:
      // An unreadable file is a warning and not a failure: ok stays true and `stored` stays empty,
      // so callers can go on with defaults.
      outcome.warnings.push_back("the stored state " + path.u8string() + " is unreadable (" + why +
                                 "); the device starts from its defaults" +
                                 (quarantine ? Quarantine(path) : std::string()));
      return outcome;
    case ReadResult::Read:
      break;
  }
  StateFile file;
  bool sound = DecodeState(std::string(bytes.begin(), bytes.end()), file, why);
  // FileStem gives sim:hd and sim-hd the same file name, so the device line inside the file
  // decides whose state it is. The foreign name is cut to 64 characters to keep the warning short.
  if (sound && file.device != device) {
    why = "it belongs to " + file.device.substr(0, 64);
    sound = false;
  }
  if (!sound) {
    outcome.warnings.push_back("the stored state " + path.u8string() + " is damaged (" + why +
                               "); the device starts from its defaults" +
                               (quarantine ? Quarantine(path) : std::string()));
    return outcome;
  }
  stored.present = true;
  stored.entries = std::move(file.entries);

  const auto flashEntry = stored.entries.find(kFlashEntry);
  // Without the entry a flash file lying in the folder is ignored, and hasFlash stays false.
  if (flashEntry == stored.entries.end()) return outcome;
  const fs::path flashPath = FlashPath(device);
  Bytes flashFile;
  std::string flashWhy;
  bool flashSound = false;
  switch (ReadWhole(flashPath, kFlashFileLimit, flashFile, flashWhy)) {
    case ReadResult::Missing:
      flashWhy = "is missing";
      break;
    case ReadResult::Failed:
      flashWhy = "is unreadable (" + flashWhy + ")";
      break;
    case ReadResult::Read:
      if (!DecodeFlash(flashFile, stored.flash, flashWhy)) {
        // An intact flash file can still be the wrong one: Update replaces the flash first, so if
        // it ends before the state file is written, the old entry meets new content. The size and
        // CRC-32 in the entry show that.
        flashWhy = "is damaged (" + flashWhy + ")";
      } else if (!MatchesFlashEntry(flashEntry->second, stored.flash)) {
        flashWhy = "is not the content the state file names";
      } else {
        flashSound = true;
      }
      break;
  }
  if (!flashSound) {
    outcome.warnings.push_back("the stored flash " + flashPath.u8string() + " " + flashWhy +
                               "; the flash starts from its defaults");
    // Entry, content and hasFlash must agree, so the entry goes and so does whatever DecodeFlash
    // put into stored.flash. The other settings are kept, and the flash file is not moved aside.
    stored.entries.erase(flashEntry);
    stored.flash.clear();
    return outcome;
  }
  stored.hasFlash = true;
  return outcome;
}

Outcome StateStore::Update(const std::string& device, const Entries& changed, const Bytes* flash,
                           const Merge& merge) const {
  Outcome outcome;
  if (folder_.empty()) {
    return Failed(outcome, folderError_);
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    return Failed(outcome, "cannot create the folder " + folder_.u8string() + ": " + ec.message());
  }
  std::string why;
  const std::unique_ptr<platform::FileLock> lock = platform::AcquireLock(LockFilePath(device), why);
  if (!lock) {
    return Failed(outcome, why);
  }
  // What another process stored since this one read is kept: only the
  // settings this one changed are replaced.
  Stored current;
  // Quarantines, because the write below would otherwise replace the damaged file. After such
  // damage `current` is empty and the new state file holds just the changed settings. The
  // assignment also carries the warnings into this outcome.
  outcome = ReadLocked(device, current, true);
  for (const auto& [name, value] : changed) {
    // The flash entry must describe the flash file, so a caller's value for it is dropped; it is
    // set from the content below.
    if (name == kFlashEntry) continue;
    if (!merge) {
      current.entries[name] = value;
      continue;
    }
    const auto stored = current.entries.find(name);
    // `stored` stays valid while operator[] adds a name, as inserting into a std::map moves no
    // other element.
    current.entries[name] =
        merge(name, stored == current.entries.end() ? nullptr : &stored->second, value);
  }
  // Null leaves the flash file and its entry as read; a pointer to empty Bytes stores an empty
  // flash.
  if (flash != nullptr) {
    if (!platform::WriteReplacing(FlashPath(device), EncodeFlash(*flash), why)) {
      // Stops before the state file is touched, so the settings in `changed` are not stored
      // either.
      return Failed(outcome, why);
    }
    current.entries[kFlashEntry] = FlashEntry(*flash);
  }
  const std::string text = EncodeState(StateFile{device, current.entries});
  if (!platform::WriteReplacing(StatePath(device), Bytes(text.begin(), text.end()), why)) {
    Failed(outcome, why);
  }
  return outcome;
}

Outcome StateStore::Reset(const std::string& device, bool& removed) const {
  removed = false;
  Outcome outcome;
  if (folder_.empty()) {
    return Failed(outcome, folderError_);
  }
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return outcome;
  std::string why;
  const std::unique_ptr<platform::FileLock> lock = platform::AcquireLock(LockFilePath(device), why);
  if (!lock) {
    return Failed(outcome, why);
  }
  const fs::path state = StatePath(device);
  const fs::path flash = FlashPath(device);
  // State goes before flash: if the loop is cut short between them, the flash left over has no
  // entry and is ignored. The lock file stays, since this process holds it and others may be
  // waiting on it.
  for (const fs::path& path : {state, flash, WithSuffix(state, ".damaged")}) {
    if (fs::remove(path, ec)) {
      removed = true;
    } else if (ec) {
      // Goes on with the remaining files; when several removals fail, the last error is the one
      // reported. A file that was not there leaves ec clear and is no error.
      Failed(outcome, "cannot remove " + path.u8string() + ": " + ec.message());
    }
  }
  return outcome;
}

}  // namespace zqp::sim::state
