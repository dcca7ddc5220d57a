#include "sim/state/keeper.h"

#include <utility>

namespace zqp::sim::state {

DeviceKeeper::DeviceKeeper(StateStore store, std::string device,
                           std::unique_ptr<StateBinding> binding)
    : store_(std::move(store)), device_(std::move(device)), binding_(std::move(binding)) {}

Outcome DeviceKeeper::Load() {
  Stored stored;
  Outcome outcome = store_.Read(device_, stored);
  if (stored.present) binding_->Restore(stored.entries, outcome.warnings);
  if (stored.hasFlash && !binding_->RestoreFlash(stored.flash)) {
    outcome.warnings.push_back("the stored flash content (" + std::to_string(stored.flash.size()) +
                               " bytes) does not fit the device's flash; it keeps its own");
  }
  // Captured after the restore, so the reference is what the device really holds; a setting it
  // refused does not look like a change at the next Commit.
  Rebase();
  return outcome;
}

void DeviceKeeper::Rebase() {
  reference_ = binding_->Capture();
  referenceFlashChanges_ = binding_->FlashChangeCount();
  referenceFlash_ = binding_->FlashContent();
}

Outcome DeviceKeeper::Commit() {
  const Entries now = binding_->Capture();
  Entries changed;
  for (const auto& [name, value] : now) {
    const auto before = reference_.find(name);
    if (before == reference_.end() || before->second != value) changed[name] = value;
  }
  // The count is read before the content: a change between the two is seen
  // again at the next commit.
  const std::uint64_t flashChanges = binding_->FlashChangeCount();
  Bytes flash;
  bool flashChanged = false;
  if (flashChanges != referenceFlashChanges_) {
    flash = binding_->FlashContent();
    flashChanged = flash != referenceFlash_;
  }
  if (changed.empty() && !flashChanged) {
    referenceFlashChanges_ = flashChanges;
    return Outcome();
  }
  // A record of several values takes only the fields this process changed
  // onto the stored one: another process's change of another field stays.
  const auto merge = [this](const std::string& name, const Bytes* stored, const Bytes& value) {
    const auto before = reference_.find(name);
    if (stored == nullptr || before == reference_.end()) return value;
    return binding_->Merge(name, *stored, before->second, value);
  };
  Outcome outcome = store_.Update(device_, changed, flashChanged ? &flash : nullptr, merge);
  if (outcome.ok) {
    reference_ = now;
    referenceFlashChanges_ = flashChanges;
    if (flashChanged) referenceFlash_ = std::move(flash);
  }
  return outcome;
}

}  // namespace zqp::sim::state
