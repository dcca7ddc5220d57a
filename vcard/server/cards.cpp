/*
 * Holds the table of the cards and translates between each simulated device's own signal, clip,
 * scale and colour values and the common CardState and CardSignal. MakeCard picks the class by
 * kind, builds the device with its keeper and loads the stored state before the card is handed
 * out. Read gathers its values under the device's recursive mutex, so they all belong to one
 * moment. SetSignal changes the device without calling the keeper; a caller keeps that change out
 * of the store by running it inside CardKeeper::Unkept.
 */
#include "vcard/server/cards.h"

#include <cmath>
#include <new>

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/state/device_state.h"
#include "sim/zal_device.h"
#include "vcard/server/vcard.h"

namespace zqp::vcard {
namespace {

// Durations count units of 100 ns: 400000 is 40 ms, or 25 frames a second, and 333667 gives about
// 29.97.
constexpr REFERENCE_TIME kCvbs25 = 400000;
constexpr REFERENCE_TIME kCvbs2997 = 333667;

// The category the device paths name: KSCATEGORY_CAPTURE, as capture drivers' paths do.
#define ZQP_VCARD_PATH(name) \
  L"\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\" name

// Cards and class factories hold references to these entries, so they must stay in static storage.
// The order matters too: registration leaves its created-key mark in the first entry's class key,
// and unregistration looks for it there.
const CardInfo kCards[] = {
    {CardKind::kCvbs, &CLSID_ZqpVirtualCvbsCard, L"ZQP Virtual CVBS Card", ZQP_VCARD_PATH(L"cvbs"),
     "CVBS", "sim:cvbs"},
    {CardKind::kHd, &CLSID_ZqpVirtualHdCard, L"ZQP Virtual HD Card", ZQP_VCARD_PATH(L"hd"), "HD",
     "sim:hd"},
    {CardKind::kZal, &CLSID_ZqpVirtualZalCard, L"ZQP Virtual Zal Card", ZQP_VCARD_PATH(L"zal"),
     "ZAL", "sim:zal"},
};

bool ValidSignal(const CardSignal& s) {
  // An absent signal is valid whatever its size and duration hold.
  if (!s.present) return true;
  // Durations run from 1 ms to 1 s, so 1e7 / frameDuration lies between 1 and 1000. The size limit
  // keeps the totals derived below within 16 bits: 8192 + 8192 / 7 is 9362. The width must be
  // even, as YUY2 stores pixels in pairs; the height may be odd.
  return s.width >= 16 && s.width <= 8192 && s.width % 2 == 0 && s.height >= 16 &&
         s.height <= 8192 && s.frameDuration >= 10000 && s.frameDuration <= 10000000;
}

// A colour control as the pattern takes it: brightness as a fraction of the
// control's range away from its default, gains as the ratio to the default,
// hue in the control's units (degrees) away from the default.
struct Colour {
  double brightness = 0.0, contrast = 1.0, saturation = 1.0, hue = 0.0;
};

Colour ReadColour(sim::SimFilter& device, bool colourEnable) {
  Colour c;
  std::lock_guard<std::recursive_mutex> lock(device.Mutex());
  const sim::ProcAmpControl b = device.ProcAmp(VideoProcAmp_Brightness);
  const sim::ProcAmpControl k = device.ProcAmp(VideoProcAmp_Contrast);
  const sim::ProcAmpControl h = device.ProcAmp(VideoProcAmp_Hue);
  const sim::ProcAmpControl s = device.ProcAmp(VideoProcAmp_Saturation);
  // An empty range would divide by zero, so brightness then stays at 0. With range 0 to 255 and
  // default 128, a value of 255 gives 127 / 255, about 0.5.
  if (b.maximum > b.minimum)
    c.brightness = static_cast<double>(b.value - b.defaultValue) / (b.maximum - b.minimum);
  // A gain needs a positive default to be a ratio; otherwise it stays at 1. A value of 192 with
  // default 128 gives 1.5.
  if (k.defaultValue > 0) c.contrast = static_cast<double>(k.value) / k.defaultValue;
  if (s.defaultValue > 0) c.saturation = static_cast<double>(s.value) / s.defaultValue;
  c.hue = static_cast<double>(h.value - h.defaultValue);
  // Comes after the saturation ratio because it overrides it: colour switched off means a grey
  // picture. Callers pass false to leave this control out.
  if (colourEnable && device.ProcAmp(VideoProcAmp_ColorEnable).value == 0) c.saturation = 0.0;
  return c;
}

void Apply(const Colour& c, CardState& state) {
  state.brightness = c.brightness;
  state.contrast = c.contrast;
  state.saturation = c.saturation;
  state.hue = c.hue;
}

// Scale codes 0, 1 and 2 of the CVBS and HD cards: the whole, half and a
// quarter of the signal's size.
int DivisorOfScaleType(std::int32_t type) {
  // Any code other than 1 and 2 means the whole size.
  return type == 1 ? 2 : type == 2 ? 4 : 1;
}

class CvbsCard final : public Card {
 public:
  // Members are built in declaration order, so device_ exists by the time the binding and the
  // keeper refer to it.
  explicit CvbsCard(const CardInfo& info)
      : Card(info), keeper_(device_, info.stateName, sim::state::BindCvbs(device_)) {}
  sim::SimFilter& Device() override { return device_; }
  CardKeeper& Keeper() override { return keeper_; }

  CardState Read() override {
    CardState st;
    // ReadColour locks the same mutex again further down, which works because it is recursive.
    std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
    const sim::CvbsSignal s = device_.Signal();
    st.signal.present = s.width > 0 && s.height > 0;
    st.signal.width = s.width;
    st.signal.height = s.height;
    // One of the two durations is filled in even when present is false.
    st.signal.frameDuration = (s.flags & sim::kCvbsFlag25Fps) != 0 ? kCvbs25 : kCvbs2997;
    const sim::CvbsMargins m = device_.Margins();
    // Margins are distances from each edge, the window a corner and a size: 720 samples with 8 off
    // each side give left 8, width 704.
    st.clip = Window{m.left, m.top, s.width - m.left - m.right, s.height - m.top - m.bottom};
    st.scaleDivisor = DivisorOfScaleType(device_.ScaleType());
    Apply(ReadColour(device_, false), st);
    return st;
  }

  HRESULT SetSignal(const CardSignal& signal) override {
    if (!ValidSignal(signal)) return E_INVALIDARG;
    if (!signal.present) {
      device_.SetSignal(sim::CvbsNoSignal());
      return S_OK;
    }
    // The match is exact, since the device stores a flag and not a duration: 333666 is refused.
    if (signal.frameDuration != kCvbs25 && signal.frameDuration != kCvbs2997) return E_INVALIDARG;
    std::uint32_t flags = sim::kCvbsFlagLocked | sim::kCvbsFlagColour;
    if (signal.frameDuration == kCvbs25) flags |= sim::kCvbsFlag25Fps;
    device_.SetSignal(sim::CvbsSignal{flags, signal.width, signal.height});
    return S_OK;
  }

 private:
  sim::CvbsDevice device_;
  CardKeeper keeper_;  // after the device: it goes first
};

class HdCard final : public Card {
 public:
  explicit HdCard(const CardInfo& info)
      : Card(info), keeper_(device_, info.stateName, sim::state::BindHd(device_)) {}
  sim::SimFilter& Device() override { return device_; }
  CardKeeper& Keeper() override { return keeper_; }

  CardState Read() override {
    CardState st;
    std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
    const sim::HdSignal s = device_.Signal();
    st.signal.present = s.present && s.width > 0 && s.height > 0;
    st.signal.width = s.width;
    st.signal.height = s.height;
    st.signal.frameDuration = s.frameDuration;
    const sim::HdClipWindow c = device_.ClipWindow();
    st.clip = Window{c.left, c.top, c.width, c.height};
    // Two independent bits: a value of 3 both mirrors the picture and turns it upside down.
    const std::int32_t flip = device_.FlipFlags();
    st.mirror = (flip & 1) != 0;
    st.upsideDown = (flip & 2) != 0;
    st.scaleDivisor = DivisorOfScaleType(device_.ScaleType());
    Apply(ReadColour(device_, true), st);
    return st;
  }

  HRESULT SetSignal(const CardSignal& signal) override {
    if (!ValidSignal(signal)) return E_INVALIDARG;
    if (!signal.present) {
      device_.SetSignal(sim::HdNoSignal());
      return S_OK;
    }
    // Fields not assigned here, present among them, keep what HdSignal itself starts with.
    sim::HdSignal s;
    s.width = signal.width;
    s.height = signal.height;
    s.frameDuration = static_cast<std::int32_t>(signal.frameDuration);
    // The rate is rounded to whole frames, so 333667 becomes 30, while frameDuration keeps the
    // exact value.
    s.frameRate = static_cast<std::int32_t>(std::lround(1e7 / signal.frameDuration));
    s.lineTotal = signal.width + signal.width / 7;  // blanking of about an eighth of the line
    device_.SetSignal(s);
    return S_OK;
  }

 private:
  sim::HdDevice device_;
  CardKeeper keeper_;  // after the device: it goes first
};

class ZalCard final : public Card {
 public:
  explicit ZalCard(const CardInfo& info)
      : Card(info), keeper_(device_, info.stateName, sim::state::BindZal(device_)) {}
  sim::SimFilter& Device() override { return device_; }
  CardKeeper& Keeper() override { return keeper_; }

  CardState Read() override {
    CardState st;
    std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
    const sim::ZalSignal s = device_.Signal();
    // A size alone is not enough: any state other than 3 counts as no signal.
    st.signal.present = s.state == 3 && s.clipWidth > 0 && s.clipHeight > 0;
    st.signal.width = s.clipWidth;
    st.signal.height = s.clipHeight;
    st.signal.frameDuration = s.frameDuration;
    const sim::ZalClipRect c = device_.ClipRect();
    // The device gives edges, the window takes a size: left 10 and right 650 make a width of 640.
    st.clip = Window{c.left, c.top, c.right - c.left, c.bottom - c.top};
    // The card's codes for the library's scale types 0, 1, 2 are 0, 2, 1.
    const std::int32_t code = device_.ScaleCode();
    // Code 2 halves and code 1 quarters, the reverse of DivisorOfScaleType, so that function
    // cannot be used here.
    st.scaleDivisor = code == 2 ? 2 : code == 1 ? 4 : 1;
    Apply(ReadColour(device_, true), st);
    return st;
  }

  HRESULT SetSignal(const CardSignal& signal) override {
    if (!ValidSignal(signal)) return E_INVALIDARG;
    // Held across both device calls, so a thread taking this mutex cannot find the new signal
    // beside the old timing.
    std::lock_guard<std::recursive_mutex> lock(device_.Mutex());
    if (!signal.present) {
      device_.SetSignal(sim::ZalNoSignal());
      device_.SetTiming(sim::ZalNoTiming());
      return S_OK;
    }
    // The signal and the timing must agree on this blanking. For 1920 x 1080 it is 274, giving
    // 2194 samples a line, and the timing below has 1080 + 45 = 1125 lines.
    const auto blank = static_cast<std::uint16_t>(signal.width / 7);
    sim::ZalSignal s;
    s.clipWidth = signal.width;
    s.clipHeight = signal.height;
    s.samplingCount = signal.width + blank;
    s.height = signal.height;
    s.frameDuration = static_cast<std::int32_t>(signal.frameDuration);
    device_.SetSignal(s);
    sim::ZalTiming t;
    t.frameDuration = static_cast<std::uint32_t>(signal.frameDuration);
    t.linesPerFrame = static_cast<std::uint16_t>(signal.height + signal.height / 24);
    t.lowerBoundA = static_cast<std::uint16_t>(signal.width);
    t.lowerBoundB = blank;
    t.samplingCount = static_cast<std::uint16_t>(signal.width + blank);
    device_.SetTiming(t);
    return S_OK;
  }

 private:
  sim::ZalDevice device_;
  CardKeeper keeper_;  // after the device: it goes first
};

}  // namespace

const CardInfo* Cards(std::size_t* count) {
  *count = sizeof(kCards) / sizeof(kCards[0]);
  return kCards;
}

// Gives null for an unknown CLSID, which MakeClassFactory passes on as having no factory.
const CardInfo* FindCard(REFCLSID clsid) {
  for (const CardInfo& c : kCards)
    if (IsEqualGUID(*c.clsid, clsid)) return &c;
  return nullptr;
}

std::unique_ptr<Card> MakeCard(const CardInfo& info) {
  std::unique_ptr<Card> card;
  try {
    switch (info.kind) {
      case CardKind::kCvbs:
        card = std::make_unique<CvbsCard>(info);
        break;
      case CardKind::kHd:
        card = std::make_unique<HdCard>(info);
        break;
      case CardKind::kZal:
        card = std::make_unique<ZalCard>(info);
        break;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Reached with no card when the kind matches none of the cases.
  if (!card) return nullptr;
  // A card is a device, not a test fixture: nothing keeps a journal of every call.
  card->Device().SetJournalEnabled(false);
  // What this device kept in an earlier process (or zqpctl set on it).
  card->Keeper().Load();
  // A stored state that could not be read does not stop the card: Load notes the problem in the
  // keeper's messages.
  return card;
}

}  // namespace zqp::vcard
