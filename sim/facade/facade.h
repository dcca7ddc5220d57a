// One facade per simulated family: the rules every user of a simulated
// device shares (the tool's built-in devices, the virtual cards, the state
// store), so that a signal, a setting or a stored value means the same on
// every path.
//
// A facade stands over a device it does not own (the device must outlive it
// and everything it hands out) and does three things:
//
// - puts a signal on the device, once it has checked that the family can
//   carry it, deriving what the device reports beside it (line and frame
//   totals, rates, the default clip; timing.h) by one rule per value;
// - reads, in one go, what a picture of the device shows (Picture);
// - binds the device to the state store (Bind): its settings read as named
//   byte strings and put back through the path a library's set takes, so
//   that the device's own checks decide what it takes (settings.h).
//
// Requests a family cannot take come back with the reason, said of the
// device: "takes interlaced signals of 25 or 29.97 frames per second
// (576i50, 480i60)". The tool puts it after "the simulated CVBS device ", a
// virtual card answers E_INVALIDARG. Nothing here throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zqp::sim {
class KsDevice;
namespace state {
class StateBinding;
}
}  // namespace zqp::sim

namespace zqp::sim::facade {

using Bytes = std::vector<std::uint8_t>;

// A signal as every family describes it. A signal that is not present has no
// other value.
struct Signal {
  bool present = false;
  int width = 0;                   // active samples per line
  int height = 0;                  // active lines of a frame
  std::int64_t frameDuration = 0;  // 100 ns units
  bool interlaced = false;

  bool operator==(const Signal& o) const {
    return present == o.present && width == o.width && height == o.height &&
           frameDuration == o.frameDuration && interlaced == o.interlaced;
  }
  bool operator!=(const Signal& o) const { return !(*this == o); }
};

// A window in the signal's samples and lines.
struct Window {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  bool operator==(const Window& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
  bool operator!=(const Window& o) const { return !(*this == o); }
};

// What the device holds that its picture shows.
struct Picture {
  Signal signal;
  Window clip;              // in the signal's samples and lines
  int scaleDivisor = 1;     // 1, 2 or 4: the size the scale setting asks for
  bool mirror = false;      // the HD card's first flip switch
  bool upsideDown = false;  // its second
  // The colour controls as a picture takes them: brightness as a fraction of
  // the control's range away from its default, contrast and saturation as
  // the ratio to the default (saturation 0 while colour is off), hue in the
  // control's units (degrees) away from the default.
  double brightness = 0.0;
  double contrast = 1.0;
  double saturation = 1.0;
  double hue = 0.0;
};

class Facade {
 public:
  virtual ~Facade() = default;
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  // The family's name in messages: "CVBS", "HD", "Zal", "USB".
  const char* Family() const { return family_; }
  KsDevice& Device() const { return device_; }
  // The scan of the family's signals where a caller names none (a virtual
  // card's SetSignal): interlaced on the composite card.
  virtual bool NativelyInterlaced() const { return false; }

  // The step that puts `signal` on the device, once the family can carry
  // it; null, with the reason in `why`, when it cannot. The step may run
  // later and on another thread (the devices are thread-safe).
  std::function<void()> Prepare(const Signal& signal, std::string& why) const;
  // Prepare and its step at once: false, with the reason, when refused.
  bool Apply(const Signal& signal, std::string& why) const;

  // The device's signal and settings as a picture shows them, read under the
  // device's lock.
  virtual Picture Read() const = 0;

  // Settings a script puts on the device, through the same path and checks
  // as a stored value. Each answers the reason it is not taken ("has no EDID",
  // "has no input of type 3"), empty when it is.
  virtual std::string SetInputType(int type) const;
  virtual std::string SetAutoInput(bool on) const;
  virtual std::string SetEdid(const Bytes& edid) const;

  // What the state store keeps of the device (sim/state/), for as long as the
  // device lives; the facade may go before it.
  virtual std::unique_ptr<state::StateBinding> Bind() const = 0;

 protected:
  Facade(KsDevice& device, const char* family) : device_(device), family_(family) {}

  // The step for a present signal that has a picture and a frame duration
  // of 32 bits, or null with the reason.
  virtual std::function<void()> PrepareSignal(const Signal& signal, std::string& why) const = 0;
  // The step that takes the signal away.
  virtual std::function<void()> PrepareNoSignal() const = 0;

 private:
  KsDevice& device_;
  const char* family_;
};

}  // namespace zqp::sim::facade
