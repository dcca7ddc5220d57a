// What the state store keeps of each simulated device: the settings the
// library's calls can change (inputs, processing, colour controls, EDID, HDCP
// content, the Zal card's settings record) and the flash content, never the
// signal a test or a script plays.
//
// A binding reads those settings from its device as named byte strings and
// puts stored ones back, through the devices' public interface (typed
// accessors, the property store, the Zal card's own interface).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/state/state_file.h"

namespace zqp::sim {
class CvbsDevice;
class HdDevice;
class KsDevice;
class UsbDevice;
class ZalDevice;
}  // namespace zqp::sim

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
  Bytes FlashContent() const;
  bool RestoreFlash(const Bytes& content);

 protected:
  explicit StateBinding(KsDevice& device) : ks_(device) {}

 private:
  KsDevice& ks_;
};

// The devices must outlive their bindings.
std::unique_ptr<StateBinding> BindCvbs(CvbsDevice& device);
std::unique_ptr<StateBinding> BindHd(HdDevice& device);
std::unique_ptr<StateBinding> BindZal(ZalDevice& device);
std::unique_ptr<StateBinding> BindUsb(UsbDevice& device);

}  // namespace zqp::sim::state
