/*
 * Turns a requested signal into a step that later stores it on the composite card, and reads the
 * card back as a Picture. The frame rate survives only as the 25 fps flag, so a reading yields one
 * of two nominal durations and not the one requested. Settings reach the state store by a separate
 * path, a table of named properties followed by four colour controls.
 */
#include "sim/facade/cvbs_facade.h"

#include <cmath>

#include "ks/sets.h"
#include "sim/facade/settings.h"
#include "sim/facade/timing.h"
#include "sim/state/binding.h"

namespace zqp::sim::facade {
namespace {

// The frame durations the card reports: its 25 fps flag set, and clear.
constexpr std::int64_t kDuration25 = 400000;
constexpr std::int64_t kDuration2997 = 333667;
// How far a rate may lie from a standard's, in frames per second.
constexpr double kRateTolerance = 0.01;

bool Near(double rate, double standard) {
  return std::fabs(rate - standard) < kRateTolerance;
}

// Scale codes 0, 1 and 2: the whole, half and a quarter of the signal's size.
int DivisorOfScaleType(std::int32_t type) {
  return type == 1 ? 2 : type == 2 ? 4 : 1;
}

}  // namespace

std::function<void()> CvbsFacade::PrepareSignal(const Signal& wanted, std::string& why) const {
  const double rate = FramesPerSecond(wanted.frameDuration);
  const bool pal = Near(rate, 25);
  // 30 lies about 0.03 from 30000 / 1001, three times the tolerance, so it needs a test of its own
  // to pass as NTSC.
  const bool ntsc = Near(rate, 30000.0 / 1001) || Near(rate, 30);
  if (!wanted.interlaced || (!pal && !ntsc)) {
    why = "takes interlaced signals of 25 or 29.97 frames per second (576i50, 480i60)";
    return nullptr;
  }
  const CvbsSignal signal{kCvbsFlagLocked | kCvbsFlagColour | (pal ? kCvbsFlag25Fps : 0u),
                          wanted.width, wanted.height};
  // The step captures the device and not `this`, so it may run after the facade is gone, as long
  // as the device lives.
  CvbsDevice& device = device_;
  return [&device, signal] { device.SetSignal(signal); };
}

std::function<void()> CvbsFacade::PrepareNoSignal() const {
  CvbsDevice& device = device_;
  return [&device] { device.SetSignal(CvbsNoSignal()); };
}

Picture CvbsFacade::Read() const {
  Picture p;
  // Held across all the getters, so that signal, margins and scale belong to the same moment.
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  const CvbsSignal s = device_.Signal();
  p.signal.present = s.width > 0 && s.height > 0;
  p.signal.width = s.width;
  p.signal.height = s.height;
  p.signal.frameDuration = (s.flags & kCvbsFlag25Fps) != 0 ? kDuration25 : kDuration2997;
  p.signal.interlaced = true;
  const CvbsMargins m = device_.Margins();
  // Margins become a window: 720 x 576 with 8 off the left and right and 2 off the top and bottom
  // gives 704 x 572 at (8, 2).
  p.clip = Window{m.left, m.top, s.width - m.left - m.right, s.height - m.top - m.bottom};
  p.scaleDivisor = DivisorOfScaleType(device_.ScaleType());
  ReadColour(device_, 4, p);
  return p;
}

std::unique_ptr<state::StateBinding> CvbsFacade::Bind() const {
  const GUID& cvbs = PROPSETID_CVBS_CAPTURE;
  std::vector<Setting> settings;
  settings.push_back(PropertySetting("cvbs.margins", device_, cvbs, KSPROPERTY_CVBS_CLIP));
  settings.push_back(
      PropertySetting("cvbs.square_pixel", device_, cvbs, KSPROPERTY_CVBS_SQUARE_PIXEL_MODE));
  settings.push_back(PropertySetting("cvbs.scale", device_, cvbs, KSPROPERTY_CVBS_SCALE_TYPE));
  settings.push_back(
      PropertySetting("cvbs.deinterlace", device_, cvbs, KSPROPERTY_CVBS_DEINTERLACE_TYPE));
  AddColourSettings(settings, device_, 4);
  return BindSettings(device_, std::move(settings));
}

}  // namespace zqp::sim::facade
