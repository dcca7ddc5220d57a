// The per-device state store shared by every process that plays the
// simulated devices (zqpctl, the virtual cards): one state file per device,
// and beside it the device's flash file, in one folder:
//
//   $ZQP_SIM_STATE_DIR, when set (tests give each run a folder of its own);
//   else the user's state folder: $XDG_STATE_HOME/zqp or ~/.local/state/zqp on
//   the host, %LOCALAPPDATA%\zqp on Windows.
//
// Files are named after the device: sim:hd keeps sim-hd.state, sim-hd.flash
// and sim-hd.lock. Every read and every update holds the device's lock, and an
// update re-reads the state file before it writes, so that two processes
// changing one device at once keep both changes. Files are replaced whole
// (temporary file, then rename). A damaged state file is moved aside as
// <name>.state.damaged and the device starts from its defaults.
//
// Nothing here throws but std::bad_alloc: failures come back as texts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/state/state_file.h"

namespace zqp::sim::state {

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

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& FolderError() const { return folderError_; }
  std::filesystem::path StatePath(const std::string& device) const;
  std::filesystem::path FlashPath(const std::string& device) const;

  // Reads the device's state. A missing folder or file is no failure (the
  // defaults); a damaged file is a warning, moved aside when `quarantine`.
  Outcome Read(const std::string& device, Stored& stored, bool quarantine = true) const;
  // How a changed setting joins the one stored: the setting `name` as the
  // caller has it (`value`) and as it is stored now (`stored`, null when it
  // is not); returns what to write.
  using Merge =
      std::function<Bytes(const std::string& name, const Bytes* stored, const Bytes& value)>;
  // Under the lock: reads the stored state again, replaces the settings of
  // `changed` in it (with `merge`, by what it returns), and writes it back;
  // with `flash`, the flash file too (first, so that a state file never
  // names a flash content that is not there).
  Outcome Update(const std::string& device, const Entries& changed, const Bytes* flash,
                 const Merge& merge = Merge()) const;
  // Removes the device's state and flash files: the device is back to its
  // defaults. `removed` tells whether there was anything.
  Outcome Reset(const std::string& device, bool& removed) const;

 private:
  Outcome ReadLocked(const std::string& device, Stored& stored, bool quarantine) const;
  std::filesystem::path LockFilePath(const std::string& device) const;

  std::filesystem::path folder_;
  std::string folderError_;
};

}  // namespace zqp::sim::state
