#include "vcard/server/cards.h"

#include <new>

#include "sim/facade/cvbs_facade.h"
#include "sim/facade/hd_facade.h"
#include "sim/facade/zal_facade.h"
#include "sim/state/binding.h"
#include "vcard/server/vcard.h"

namespace zqp::vcard {
namespace {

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

// A signal whose picture the pattern can draw in both formats (YUY2 takes
// pairs of samples) at a rate a graph can run.
bool Drawable(const CardSignal& s) {
  if (!s.present) return true;
  return s.width >= 16 && s.width <= 8192 && s.width % 2 == 0 && s.height >= 16 &&
         s.height <= 8192 && s.frameDuration >= 10000 && s.frameDuration <= 10000000;
}

template <class Device, class Facade>
std::unique_ptr<Card> MakeOf(const CardInfo& info) {
  auto device = std::make_unique<Device>();
  auto facade = std::make_unique<Facade>(*device);
  return std::make_unique<Card>(info, std::move(device), std::move(facade));
}

}  // namespace

Card::Card(const CardInfo& info, std::unique_ptr<sim::KsDevice> device,
           std::unique_ptr<sim::facade::Facade> facade)
    : info_(info),
      device_(std::move(device)),
      facade_(std::move(facade)),
      keeper_(*device_, info.stateName, facade_->Bind()) {}

CardState Card::Read() const {
  CardState state;
  state.device = facade_->Read();
  return state;
}

HRESULT Card::SetSignal(const CardSignal& wanted) {
  if (!Drawable(wanted)) return E_INVALIDARG;
  CardSignal signal = wanted;
  signal.interlaced = facade_->NativelyInterlaced();
  std::string why;
  return facade_->Apply(signal, why) ? S_OK : E_INVALIDARG;
}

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
        card = MakeOf<sim::CvbsDevice, sim::facade::CvbsFacade>(info);
        break;
      case CardKind::kHd:
        card = MakeOf<sim::HdDevice, sim::facade::HdFacade>(info);
        break;
      case CardKind::kZal:
        card = MakeOf<sim::ZalDevice, sim::facade::ZalFacade>(info);
        break;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!card) return nullptr;
  // A card is a device, not a test fixture: nothing keeps a journal of every call.
  card->Device().SetJournalEnabled(false);
  // What this device kept in an earlier process (or zqpctl set on it).
  card->Keeper().Load();
  return card;
}

}  // namespace zqp::vcard
