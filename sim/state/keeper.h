// Keeps one simulated device's state across processes: loads the stored state
// into the device when it is made, and writes what changed since then.
//
//   auto hd = std::make_unique<sim::HdDevice>();
//   state::DeviceKeeper keeper(state::StateStore::FromEnvironment(), "sim:hd",
//                              state::BindHd(*hd));
//   keeper.Load();     // before the first handle is opened on the device
//   ...                // the library changes the device
//   keeper.Commit();   // after a change: only the changed settings are written
//
// Commit merges: settings another process stored in the meantime stay, the
// ones this process changed replace theirs; of a record that holds several
// values (a card's clip or processing record), only the fields this process
// changed.
#pragma once

#include <memory>
#include <string>

#include "sim/state/device_state.h"
#include "sim/state/store.h"

namespace zqp::sim::state {

class DeviceKeeper {
 public:
  DeviceKeeper(StateStore store, std::string device, std::unique_ptr<StateBinding> binding);

  const std::string& Device() const { return device_; }
  const StateStore& Store() const { return store_; }

  // Puts the stored state on the device; what the device then holds is the
  // reference for Commit. Damage and settings the device cannot take are
  // warnings: the device keeps its defaults for them.
  Outcome Load();
  // Takes what the device holds now as the reference, writing nothing.
  void Rebase();
  // Writes the settings (and the flash) that differ from the reference, then
  // takes them as the new reference. Nothing changed, nothing written.
  Outcome Commit();

 private:
  StateStore store_;
  std::string device_;
  std::unique_ptr<StateBinding> binding_;
  Entries reference_;
  Bytes referenceFlash_;
  // The flash's change count when referenceFlash_ was taken: while it stays,
  // the flash is not copied and compared again.
  std::uint64_t referenceFlashChanges_ = 0;
};

}  // namespace zqp::sim::state
