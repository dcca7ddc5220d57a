// The per-device state store shared by every process that plays the
// simulated devices (zqpctl, the virtual cards): one state file per device,
// and beside it the device's flash file, in one folder:
//
//   $ZQP_SIM_STATE_DIR, when set (tests give each run a folder of its own);
//   else the user's state folder: $XDG_STATE_HOME/zqp or ~/.local/state/zqp on
//   the host, %LOCALAPPDATA%\zqp on Windows.
//
// Files are named after the device: sim:hd keeps sim-hd.state, its flash
// content in sim-hd.<token>.flash (a file per content, named by a random
// token that the state file's flash entry holds) and sim-hd.lock. Every read
// and every update holds the device's lock, and an update re-reads the state
// file before it writes, so that two processes changing one device at once
// keep both changes.
//
// A change never leaves a mix: a new flash content goes into a new file, the
// state file is then replaced in one step (a temporary file, sim-hd.<token>.tmp,
// created exclusively, flushed, renamed over it), and only then is the flash
// file it no longer names removed. A process killed at any point leaves the
// old state with its flash or the new one with its flash; since every write
// holds the lock, a temporary file or a flash file no state names, found
// under the lock, is a killed run's and a load removes it.
//
// Damage costs what is damaged: a damaged state file is kept aside
// (sim-hd.state.damaged, then .damaged.1, ..., never replacing one) and the
// device starts from its defaults, but an intact flash file stays the
// device's; a damaged flash file is kept aside the same way and the settings
// stay. A file this user may not read is no damage: the read fails for this
// run (defaults), nothing is moved, and an update refuses to write over it.
//
// Nothing here throws but std::bad_alloc: failures come back as texts.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/state/state_file.h"

namespace zqp::sim::state {

namespace platform {
class Files;
}

// The environment variable that chooses the folder.
inline constexpr const char* kFolderVariable = "ZQP_SIM_STATE_DIR";

// What a store operation has to say: warnings (damage found, a file moved
// aside) and, when it failed, why.
struct Outcome {
  bool ok = true;
  std::vector<std::string> warnings;
  std::string error;
};

// A device's stored state as read.
struct Stored {
  bool present = false;  // a state file was found (and was sound)
  Entries entries;       // settings, the flash entry among them when the flash is kept
  bool hasFlash = false;
  Bytes flash;
};

class StateStore {
 public:
  // The folder of the environment (see above). Without one, Folder() is
  // empty and every operation fails with FolderError().
  static StateStore FromEnvironment();
  explicit StateStore(std::filesystem::path folder);
  // With other file operations than the system's (a test's, which fails or
  // stops at one of them). `files` must not be null.
  StateStore(std::filesystem::path folder, std::shared_ptr<const platform::Files> files);

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& FolderError() const { return folderError_; }
  std::filesystem::path StatePath(const std::string& device) const;
  // The flash file the device's state file names now (read without the
  // lock); sim-hd.flash, the name of earlier versions, when it names none.
  std::filesystem::path FlashPath(const std::string& device) const;

  // Reads the device's state. A missing folder or file is no failure (the
  // defaults); a damaged file is a warning. With `quarantine` (a device
  // loading it) damage is kept aside and what survives it written back, and
  // what killed runs left behind is removed; without it (a look) nothing is
  // changed. Not ok, with the reason, when the lock or the state file cannot
  // be had (the defaults, for this run).
  Outcome Read(const std::string& device, Stored& stored, bool quarantine = true) const;
  // How a changed setting joins the one stored: the setting `name` as the
  // caller has it (`value`) and as it is stored now (`stored`, null when it
  // is not); returns what to write.
  using Merge =
      std::function<Bytes(const std::string& name, const Bytes* stored, const Bytes& value)>;
  // Under the lock: reads the stored state again, replaces the settings of
  // `changed` in it (with `merge`, by what it returns), and writes it back;
  // with `flash`, a new flash file too (first, so that a state file never
  // names a flash content that is not there). Writes nothing over a state
  // file it could not read, nor over a damaged one it could not keep aside.
  Outcome Update(const std::string& device, const Entries& changed, const Bytes* flash,
                 const Merge& merge = Merge()) const;
  // Removes the device's state file, then its flash files, what killed runs
  // left and the copies kept aside: the device is back to its defaults.
  // `removed` tells whether there was anything.
  Outcome Reset(const std::string& device, bool& removed) const;

 private:
  std::filesystem::path folder_;
  std::string folderError_;
  std::shared_ptr<const platform::Files> files_;
};

}  // namespace zqp::sim::state
