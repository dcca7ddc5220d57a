/*
 * Carries signals, inputs, EDID and stored settings to the HD card and reads its state back as a
 * Picture. Signals become a step that runs later, while input and EDID changes go at once through
 * the card's property interface. Input and EDID checks live in helpers that both the direct
 * setters and the store's table call, so a script and a stored value meet the same refusals.
 */
#include "sim/facade/hd_facade.h"

#include <limits>

#include "ks/sets.h"
#include "sim/facade/settings.h"
#include "sim/facade/timing.h"
#include "sim/le_bytes.h"
#include "sim/state/binding.h"

namespace zqp::sim::facade {
namespace {

// Scale codes 0, 1 and 2: the whole, half and a quarter of the signal's size.
int DivisorOfScaleType(std::int32_t type) {
  return type == 1 ? 2 : type == 2 ? 4 : 1;
}

// The card's input types are those of its caps mask: type n is bit n. The
// driver itself takes any type the library sends.
std::string InputRefusal(const HdDevice& device, std::int32_t type) {
  // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
  // more is undefined. With caps 0x0A, type 3 gives 0x0A >> 3 = 1 and is accepted; type 2 gives 2,
  // whose lowest bit is 0, and is refused.
  if (type >= 0 && type < 32 && (device.InputCaps() >> type & 1u) != 0) return std::string();
  return "has no input of type " + std::to_string(type);
}

Bytes Value32(std::int32_t value) {
  Bytes bytes(4, 0);
  PutI32(bytes, 0, value);
  return bytes;
}

// The EDID as the card's record holds it: its length, then its bytes.
std::string WriteEdid(HdDevice& device, const Bytes& edid) {
  std::string why = EdidRefusal(edid);
  if (!why.empty()) return why;
  // The current record is read for its size, which fixes how long the new one must be; its content
  // is discarded.
  Bytes record = device.PropValue(PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID);
  if (record.size() < 4) return "has no EDID record";
  // Without the clearing, an EDID shorter than the last would leave the old one's tail in the
  // record.
  std::fill(record.begin(), record.end(), 0);
  PutI32(record, 0, static_cast<std::int32_t>(edid.size()));
  // The copy stops at the record's end, while the length field keeps the full size, so the device
  // judges the length that was asked for.
  std::copy_n(edid.begin(), std::min(edid.size(), record.size() - 4), record.begin() + 4);
  why = SetProperty(device, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID, record);
  // Replaces the HRESULT text with one that names the size.
  if (!why.empty()) why = "refuses an EDID of " + std::to_string(edid.size()) + " bytes";
  return why;
}

}  // namespace

std::function<void()> HdFacade::PrepareSignal(const Signal& wanted, std::string& why) const {
  const Totals totals = TotalsOf(wanted.width, wanted.height, wanted.frameDuration);
  // The card's line total is a 32-bit field, so a larger total has to be refused before the cast
  // below would change it.
  if (totals.samplesPerLine > std::numeric_limits<std::int32_t>::max()) {
    why = "reports sizes of 32 bits";
    return nullptr;
  }
  HdSignal signal;
  signal.present = true;
  signal.width = wanted.width;
  signal.height = wanted.height;
  signal.frameRate = WholeFramesPerSecond(wanted.frameDuration);
  signal.interlaced = wanted.interlaced;
  // The cast loses nothing: Prepare has already limited the duration to 1 to 2147483647.
  signal.frameDuration = static_cast<std::int32_t>(wanted.frameDuration);
  signal.lineTotal = static_cast<std::int32_t>(totals.samplesPerLine);
  HdDevice& device = device_;
  return [&device, signal] { device.SetSignal(signal); };
}

std::function<void()> HdFacade::PrepareNoSignal() const {
  HdDevice& device = device_;
  return [&device] { device.SetSignal(HdNoSignal()); };
}

Picture HdFacade::Read() const {
  Picture p;
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  const HdSignal s = device_.Signal();
  p.signal.present = s.present && s.width > 0 && s.height > 0;
  p.signal.width = s.width;
  p.signal.height = s.height;
  p.signal.frameDuration = s.frameDuration;
  p.signal.interlaced = s.interlaced;
  const HdClipWindow c = device_.ClipWindow();
  p.clip = Window{c.left, c.top, c.width, c.height};
  // Bit 0 mirrors and bit 1 turns upside down, independently: a value of 3 sets both.
  const std::int32_t flip = device_.FlipFlags();
  p.mirror = (flip & 1) != 0;
  p.upsideDown = (flip & 2) != 0;
  p.scaleDivisor = DivisorOfScaleType(device_.ScaleType());
  // Five controls take in colour enable, so switched-off colour reads as saturation 0.
  ReadColour(device_, 5, p);
  return p;
}

std::string HdFacade::SetInputType(int type) const {
  // Checked here because the driver would accept a type the card does not offer.
  std::string why = InputRefusal(device_, type);
  if (why.empty())
    why = SetProperty(device_, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE, Value32(type));
  return why;
}

std::string HdFacade::SetAutoInput(bool on) const {
  return SetProperty(device_, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_AUTO_DETECT_INPUT,
                     Value32(on ? 1 : 0));
}

std::string HdFacade::SetEdid(const Bytes& edid) const {
  return WriteEdid(device_, edid);
}

std::unique_ptr<state::StateBinding> HdFacade::Bind() const {
  const GUID& hd = PROPSETID_HD_CAPTURE;
  HdDevice& d = device_;
  std::vector<Setting> settings;
  // PropertySetting compares the size before it runs this check, so GetI32 reads from a value as
  // long as the property itself.
  settings.push_back(
      PropertySetting("hd.input", d, hd, KSPROPERTY_HD_INPUT_TYPE,
                      [&d](const Bytes& bytes) { return InputRefusal(d, GetI32(bytes, 0)); }));
  settings.push_back(PropertySetting("hd.auto_input", d, hd, KSPROPERTY_HD_AUTO_DETECT_INPUT));
  // The clip record carries the sampling count (offset 8) beside the window
  // (12 to 27): seven 32-bit fields.
  settings.push_back(PropertySetting("hd.clip", d, hd, KSPROPERTY_HD_CLIP_SETTINGS));
  // With each 32-bit value a field of its own, a process that changed only the sampling count
  // leaves a window stored by another process intact when the two are merged.
  for (std::size_t offset = 0; offset < 28; offset += 4)
    settings.back().fields.push_back(Field{offset, 4});
  settings.push_back(PropertySetting("hd.sampling_phase", d, hd, KSPROPERTY_HD_SAMPLING_PHASE));
  settings.push_back(PropertySetting("hd.scale", d, hd, KSPROPERTY_HD_SCALE_TYPE));
  settings.push_back(PropertySetting("hd.deinterlace", d, hd, KSPROPERTY_HD_DEINTERLACE_TYPE));
  settings.push_back(PropertySetting("hd.flip", d, hd, KSPROPERTY_HD_FLIP_MODE));
  settings.push_back(PropertySetting("hd.rgb", d, hd, KSPROPERTY_HD_RGB_COMPONENT_PROC));
  // Stored as the bare EDID without its length prefix. PropertySetting would demand the size of
  // the whole record, so this entry has its own pair of functions, and WriteEdid rebuilds the
  // record.
  settings.push_back({"hd.edid", [&d] { return d.Edid(); },
                      [&d](const Bytes& edid) { return WriteEdid(d, edid); }});
  settings.push_back(
      PropertySetting("hd.hdcp_content", d, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT));
  AddColourSettings(settings, d, 5);
  return BindSettings(d, std::move(settings));
}

}  // namespace zqp::sim::facade
