#include "sim/facade/zal_facade.h"

#include <iterator>

#include "families/zal/zal_interface.h"
#include "ks/sets.h"
#include "sim/facade/settings.h"
#include "sim/facade/timing.h"
#include "sim/le_bytes.h"
#include "sim/state/binding.h"

namespace zqp::sim::facade {
namespace {

// The card's input kind of each of the library's input types 0 to 5; a
// source's code is its kind << 8 | its index.
constexpr ULONG kKindOfType[] = {1, 2, 8, 16, 32, 4};
constexpr std::int64_t kMax16 = 0xFFFF;
constexpr std::int32_t kValidSignal = 3;

// `call` on the card's own interface, as the library makes it.
template <class Call>
HRESULT OnInterface(ZalDevice& device, Call&& call) {
  IZalCaptureDevice* zal = nullptr;
  if (FAILED(device.QueryOwnInterface(IID_IZalCaptureDevice, reinterpret_cast<void**>(&zal))) ||
      zal == nullptr) {
    return E_NOINTERFACE;
  }
  const HRESULT result = call(*zal);
  zal->Release();
  return result;
}

// The card writes the lines of the frame at 46 of its signal status in
// decimal digits, one a nibble: 1125 lines as 0x1125.
std::int32_t DecimalNibbles(std::int64_t value) {
  std::int32_t out = 0;
  for (int shift = 0; value > 0 && shift < 32; shift += 4, value /= 10)
    out |= static_cast<std::int32_t>(value % 10) << shift;
  return out;
}

// The card's settings record at 4 to 19 (the clip rectangle), 41 and 45 (the
// deinterlace and scale codes), as separate values.
std::vector<Field> ProcessingFields() {
  std::vector<Field> fields;
  for (std::size_t offset : {4, 8, 12, 16, 41, 45})
    fields.push_back(Field{offset, 4});
  return fields;
}

std::string SetInputSource(ZalDevice& device, ULONG code) {
  std::string why = SetRefusal(
      OnInterface(device, [code](IZalCaptureDevice& zal) { return zal.SetInputSource(code); }));
  if (!why.empty()) why = "has no input source " + std::to_string(code);
  return why;
}

std::string WriteEdid(ZalDevice& device, const Bytes& edid) {
  std::string why = EdidRefusal(edid);
  if (!why.empty()) return why;
  why = SetRefusal(OnInterface(device, [&edid](IZalCaptureDevice& zal) {
    return zal.WriteEDID(edid.data(), static_cast<std::int32_t>(edid.size()));
  }));
  if (!why.empty()) why = "refuses an EDID of " + std::to_string(edid.size()) + " bytes";
  return why;
}

// A one-byte setter of the card's interface.
Setting ByteSetting(std::string name, std::function<std::uint8_t()> read,
                    std::function<HRESULT(IZalCaptureDevice&, BYTE)> set, ZalDevice& device) {
  return {std::move(name), [read] { return Bytes{read()}; },
          [&device, set](const Bytes& bytes) {
            std::string why = SizeRefusal(bytes.size(), 1);
            if (!why.empty()) return why;
            return SetRefusal(
                OnInterface(device, [&](IZalCaptureDevice& zal) { return set(zal, bytes[0]); }));
          }};
}

// Scale codes 0, 2 and 1 stand for the library's scale types 0, 1 and 2: the
// whole, half and a quarter of the signal's size.
int DivisorOfScaleCode(std::int32_t code) {
  return code == 2 ? 2 : code == 1 ? 4 : 1;
}

}  // namespace

std::function<void()> ZalFacade::PrepareSignal(const Signal& wanted, std::string& why) const {
  const Totals totals = TotalsOf(wanted.width, wanted.height, wanted.frameDuration);
  if (totals.samplesPerLine > kMax16 || totals.linesPerFrame > kMax16) {
    why = "reports sizes of 16 bits";
    return nullptr;
  }
  const auto samples = static_cast<std::uint16_t>(totals.samplesPerLine);
  const auto width = static_cast<std::uint16_t>(wanted.width);
  ZalSignal signal;
  signal.state = kValidSignal;
  signal.clipLeft = 0;
  signal.clipTop = 0;
  signal.clipWidth = wanted.width;
  signal.clipHeight = wanted.height;
  signal.samplingCount = samples;
  signal.height = wanted.height;
  signal.interlaced = wanted.interlaced;
  signal.frameDuration = static_cast<std::int32_t>(wanted.frameDuration);
  signal.value46 = DecimalNibbles(totals.linesPerFrame);
  ZalTiming timing;
  timing.valid = true;
  timing.frameDuration = static_cast<std::uint32_t>(wanted.frameDuration);
  timing.linesPerFrame = static_cast<std::uint16_t>(totals.linesPerFrame);
  timing.lowerBoundA = width;
  timing.lowerBoundB = static_cast<std::uint16_t>(samples - width);
  timing.samplingCount = samples;
  const std::array<std::int64_t, 3> blanking = BlankingParts(samples - width);
  const std::array<std::uint16_t, 4> detail = {width, static_cast<std::uint16_t>(blanking[0]),
                                               static_cast<std::uint16_t>(blanking[1]),
                                               static_cast<std::uint16_t>(blanking[2])};
  ZalDevice& device = device_;
  return [&device, signal, timing, detail] {
    std::lock_guard<std::recursive_mutex> lock(device.Mutex());
    device.SetTiming(timing);
    device.SetSignal(signal);
    device.SetTimingDetailParts(detail);
  };
}

std::function<void()> ZalFacade::PrepareNoSignal() const {
  ZalDevice& device = device_;
  return [&device] {
    std::lock_guard<std::recursive_mutex> lock(device.Mutex());
    device.SetTiming(ZalNoTiming());
    device.SetSignal(ZalNoSignal());
  };
}

Picture ZalFacade::Read() const {
  Picture p;
  std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
  const ZalSignal s = device_.Signal();
  p.signal.present = s.state == kValidSignal && s.clipWidth > 0 && s.clipHeight > 0;
  p.signal.width = s.clipWidth;
  p.signal.height = s.clipHeight;
  p.signal.frameDuration = s.frameDuration;
  p.signal.interlaced = s.interlaced;
  const ZalClipRect c = device_.ClipRect();
  p.clip = Window{c.left, c.top, c.right - c.left, c.bottom - c.top};
  p.scaleDivisor = DivisorOfScaleCode(device_.ScaleCode());
  ReadColour(device_, 5, p);
  return p;
}

std::string ZalFacade::SetInputType(int type) const {
  if (type >= 0 && type < static_cast<int>(std::size(kKindOfType))) {
    for (ULONG code : device_.InputSources()) {
      if ((code >> 8) == kKindOfType[type]) return SetInputSource(device_, code);
    }
  }
  return "has no input of type " + std::to_string(type);
}

std::string ZalFacade::SetAutoInput(bool on) const {
  return SetRefusal(OnInterface(
      device_, [on](IZalCaptureDevice& zal) { return zal.SetAutoInputDetection(on ? 1 : 0); }));
}

std::string ZalFacade::SetEdid(const Bytes& edid) const {
  return WriteEdid(device_, edid);
}

std::unique_ptr<state::StateBinding> ZalFacade::Bind() const {
  ZalDevice& d = device_;
  std::vector<Setting> settings;
  settings.push_back({"zal.input",
                      [&d] {
                        Bytes bytes(4, 0);
                        PutI32(bytes, 0, static_cast<std::int32_t>(d.InputSource()));
                        return bytes;
                      },
                      [&d](const Bytes& bytes) {
                        const std::string why = SizeRefusal(bytes.size(), 4);
                        if (!why.empty()) return why;
                        return SetInputSource(
                            d, static_cast<ULONG>(static_cast<std::uint32_t>(GetI32(bytes, 0))));
                      }});
  settings.push_back({"zal.auto_input",
                      [&d] {
                        Bytes bytes(4, 0);
                        PutI32(bytes, 0, d.AutoInputDetection());
                        return bytes;
                      },
                      [&d](const Bytes& bytes) {
                        const std::string why = SizeRefusal(bytes.size(), 4);
                        if (!why.empty()) return why;
                        const LONG value = GetI32(bytes, 0);
                        return SetRefusal(OnInterface(d, [value](IZalCaptureDevice& zal) {
                          return zal.SetAutoInputDetection(value);
                        }));
                      }});
  settings.push_back({"zal.settings", [&d] { return d.ProcessingSettings(); },
                      [&d](const Bytes& bytes) {
                        const std::string why = SizeRefusal(bytes.size(), kZalProcessingSize);
                        if (!why.empty()) return why;
                        // The record crosses the interface as the card's bytes.
                        const auto* record =
                            reinterpret_cast<const ZAL_PROCESSING_SETTINGS*>(bytes.data());
                        return SetRefusal(OnInterface(d, [record](IZalCaptureDevice& zal) {
                          return zal.SetProcessingSettings(record);
                        }));
                      },
                      ProcessingFields()});
  settings.push_back(ByteSetting(
      "zal.phase", [&d] { return d.Phase(); },
      [](IZalCaptureDevice& zal, BYTE v) { return zal.SetPhase(v); }, d));
  settings.push_back(ByteSetting(
      "zal.auto_phase", [&d] { return d.AutoPhase(); },
      [](IZalCaptureDevice& zal, BYTE v) { return zal.SetAutoPhase(v); }, d));
  // The sampling count the library sets lives in the timing and the signal
  // status; only a timing that has one takes it.
  settings.push_back(
      {"zal.sampling_count",
       [&d] {
         const std::uint16_t count = d.Timing().samplingCount;
         return Bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
       },
       [&d](const Bytes& bytes) {
         const std::string why = SizeRefusal(bytes.size(), 2);
         if (!why.empty()) return why;
         std::lock_guard<std::recursive_mutex> lock(d.Mutex());
         ZalTiming timing = d.Timing();
         if (!timing.valid) return std::string("has no timing to hold it");
         const auto count = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
         timing.samplingCount = count;
         d.SetTiming(timing);
         ZalSignal signal = d.Signal();
         signal.samplingCount = count;
         d.SetSignal(signal);
         return std::string();
       }});
  settings.push_back({"zal.edid", [&d] { return d.Edid(); },
                      [&d](const Bytes& edid) { return WriteEdid(d, edid); }});
  settings.push_back(
      PropertySetting("zal.hdcp_content", d, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT));
  AddColourSettings(settings, d, 5);
  return BindSettings(d, std::move(settings));
}

}  // namespace zqp::sim::facade
