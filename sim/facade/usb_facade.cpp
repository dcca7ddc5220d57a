#include "sim/facade/usb_facade.h"

#include "sim/facade/settings.h"
#include "sim/state/binding.h"

namespace zqp::sim::facade {
namespace {

constexpr std::uint32_t kValidSignal = 3;

}  // namespace

std::function<void()> UsbFacade::PrepareSignal(const Signal& wanted, std::string& why) const {
  if (wanted.width > 0xFFFF || wanted.height > 0xFFFF) {
    why = "reports sizes of 16 bits";
    return nullptr;
  }
  UsbSignal signal;
  signal.state = kValidSignal;
  signal.width = static_cast<std::uint16_t>(wanted.width);
  signal.height = static_cast<std::uint16_t>(wanted.height);
  signal.interlaced = wanted.interlaced;
  signal.frameDuration = static_cast<std::uint32_t>(wanted.frameDuration);
  UsbDevice& device = device_;
  return [&device, signal] { device.SetSignal(signal); };
}

std::function<void()> UsbFacade::PrepareNoSignal() const {
  UsbDevice& device = device_;
  return [&device] { device.SetSignal(UsbNoSignal()); };
}

Picture UsbFacade::Read() const {
  Picture p;
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  const UsbSignal s = device_.Signal();
  p.signal.present = s.state == kValidSignal && s.width > 0 && s.height > 0;
  p.signal.width = s.width;
  p.signal.height = s.height;
  p.signal.frameDuration = s.frameDuration;
  p.signal.interlaced = s.interlaced;
  p.clip = Window{0, 0, s.width, s.height};
  ReadColour(device_, 2, p);  // brightness and contrast
  return p;
}

std::unique_ptr<state::StateBinding> UsbFacade::Bind() const {
  return BindSettings(device_, {});
}

}  // namespace zqp::sim::facade
