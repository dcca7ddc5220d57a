// The store's view of one simulated device: the settings the library's calls
// can change, as named byte strings read from the device and put back, and
// its flash content. Each family's facade (sim/facade/) provides one; the
// keeper (keeper.h) uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/ks_device.h"
#include "sim/state/state_file.h"

namespace zqp::sim::state {

class StateBinding {
 public:
  virtual ~StateBinding() = default;

  // Every setting the device holds now, by name (the flash apart).
  virtual Entries Capture() const = 0;
  // Puts the stored settings on the device. A setting of a name the binding
  // does not know, of the wrong size, or that the device cannot take is
  // left out, and a line saying so goes to `problems`; the device keeps its
  // own value for it.
  virtual void Restore(const Entries& entries, std::vector<std::string>& problems) = 0;
  // The setting `name` that this process changed from `before` to `now`,
  // joined with what is stored now (`stored`): a record that holds several
  // values takes the fields this process changed onto the stored record, so
  // that another process's change of another field stays; any other setting
  // (or a record of another size) is `now`.
  virtual Bytes Merge(const std::string& name, const Bytes& stored, const Bytes& before,
                      const Bytes& now) const = 0;

  // The flash content, and putting a stored one back (false when it does not
  // fit the device's flash).
  Bytes FlashContent() const { return ks_.Flash().Contents(); }
  // Grows with every change of the flash content (SimFlash::ChangeCount).
  std::uint64_t FlashChangeCount() const { return ks_.Flash().ChangeCount(); }
  bool RestoreFlash(const Bytes& content) {
    SimFlash& flash = ks_.Flash();
    if (content.size() != flash.Size()) return false;
    flash.Load(0, content);
    return true;
  }

 protected:
  explicit StateBinding(KsDevice& device) : ks_(device) {}

 private:
  KsDevice& ks_;
};

}  // namespace zqp::sim::state
