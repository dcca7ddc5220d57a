// The picture state of the simulated devices, read through their own
// accessors as the virtual cards' Read does (vcard/server/cards.cpp), so that
// a snapshot on the host shows what a virtual card of the same settings
// delivers under Windows.
#include "snapshot/picture_state.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/zal_device.h"
#include "sim_devices.h"

namespace zqpctl::snapshot {
namespace {

constexpr double kCvbs25 = 400000;
constexpr double kCvbs2997 = 333667;

struct Colour {
  double brightness = 0.0, contrast = 1.0, saturation = 1.0, hue = 0.0;
};

// Brightness as a fraction of the control's range away from its default,
// gains as the ratio to the default, hue in the control's units (degrees).
Colour ReadColour(zqp::sim::SimFilter& device, bool colourEnable) {
  Colour c;
  const zqp::sim::ProcAmpControl b = device.ProcAmp(VideoProcAmp_Brightness);
  const zqp::sim::ProcAmpControl k = device.ProcAmp(VideoProcAmp_Contrast);
  const zqp::sim::ProcAmpControl h = device.ProcAmp(VideoProcAmp_Hue);
  const zqp::sim::ProcAmpControl s = device.ProcAmp(VideoProcAmp_Saturation);
  if (b.maximum > b.minimum) {
    c.brightness = static_cast<double>(b.value - b.defaultValue) / (b.maximum - b.minimum);
  }
  if (k.defaultValue > 0) c.contrast = static_cast<double>(k.value) / k.defaultValue;
  if (s.defaultValue > 0) c.saturation = static_cast<double>(s.value) / s.defaultValue;
  c.hue = static_cast<double>(h.value - h.defaultValue);
  if (colourEnable && device.ProcAmp(VideoProcAmp_ColorEnable).value == 0) c.saturation = 0.0;
  return c;
}

int DivisorOfScaleType(std::int32_t type) {
  return type == 1 ? 2 : type == 2 ? 4 : 1;
}

}  // namespace

bool ReadSimPicture(SimDevice& sim, SimPicture& out, std::string& why) {
  zqp::sim::SimFilter& filter = sim.Filter();
  std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
  zqp::vcard::Picture& p = out.picture;
  const char* family = nullptr;
  bool present = false;
  int width = 0;
  int height = 0;
  int divisor = 1;
  Colour colour;
  if (auto* cvbs = dynamic_cast<zqp::sim::CvbsDevice*>(&filter)) {
    family = "CVBS";
    const zqp::sim::CvbsSignal s = cvbs->Signal();
    present = s.width > 0 && s.height > 0;
    width = present ? s.width : 720;
    height = present ? s.height : 576;
    out.frameDuration = (s.flags & zqp::sim::kCvbsFlag25Fps) != 0 ? kCvbs25 : kCvbs2997;
    const zqp::sim::CvbsMargins m = cvbs->Margins();
    p.clip = {m.left, m.top, s.width - m.left - m.right, s.height - m.top - m.bottom};
    divisor = DivisorOfScaleType(cvbs->ScaleType());
    colour = ReadColour(filter, false);
  } else if (auto* zal = dynamic_cast<zqp::sim::ZalDevice*>(&filter)) {
    family = "ZAL";
    const zqp::sim::ZalSignal s = zal->Signal();
    present = s.state == 3 && s.clipWidth > 0 && s.clipHeight > 0;
    width = present ? s.clipWidth : 1920;
    height = present ? s.clipHeight : 1080;
    out.frameDuration = s.frameDuration;
    const zqp::sim::ZalClipRect c = zal->ClipRect();
    p.clip = {c.left, c.top, c.right - c.left, c.bottom - c.top};
    // The card's codes for the library's scale types 0, 1, 2 are 0, 2, 1.
    const std::int32_t code = zal->ScaleCode();
    divisor = code == 2 ? 2 : code == 1 ? 4 : 1;
    colour = ReadColour(filter, true);
  } else if (auto* hd = dynamic_cast<zqp::sim::HdDevice*>(&filter)) {
    family = "HD";
    const zqp::sim::HdSignal s = hd->Signal();
    present = s.present && s.width > 0 && s.height > 0;
    width = present ? s.width : 1920;
    height = present ? s.height : 1080;
    out.frameDuration = s.frameDuration;
    const zqp::sim::HdClipWindow c = hd->ClipWindow();
    p.clip = {c.left, c.top, c.width, c.height};
    const std::int32_t flip = hd->FlipFlags();
    p.mirror = (flip & 1) != 0;
    p.upsideDown = (flip & 2) != 0;
    divisor = DivisorOfScaleType(hd->ScaleType());
    colour = ReadColour(filter, true);
  } else {
    why = "this simulated device delivers no picture";
    return false;
  }
  p.signal = present;
  p.sourceWidth = width;
  p.sourceHeight = height;
  p.brightness = colour.brightness;
  p.contrast = colour.contrast;
  p.saturation = colour.saturation;
  p.hue = colour.hue;
  char label[64];
  const double rate = out.frameDuration > 0 ? 1e7 / out.frameDuration : 0;
  std::snprintf(label, sizeof(label), "%s %dX%d %.2f", family, width, height, rate);
  p.label = label;
  // The card offers the scaled size first where the scale asks for one.
  out.width = width;
  out.height = height;
  if (divisor > 1 && (width / divisor & ~1) >= 2 && height / divisor >= 1) {
    out.width = width / divisor & ~1;
    out.height = height / divisor;
  }
  return true;
}

}  // namespace zqpctl::snapshot
