// The virtual cards: which simulated device each one is, how it is
// registered, and what its device shows the test pattern.
//
// Each card holds one simulated family device (sim::CvbsDevice, HdDevice,
// ZalDevice), the device's facade (sim/facade/), which decides what signal
// the card carries and reads what its picture shows, and its keeper
// (card_keeper.h): the settings kept from one process to the next in the
// simulator's state store, under the name zqpctl gives the same device
// (sim:cvbs, sim:hd, sim:zal), bound by the facade. MakeCard is the one
// place a card's device is made and its stored state loaded; the keeper
// writes what changes and goes before the device. The USB family is not
// here: its status interface is an HID device the system's HID services
// find, which a COM server cannot supply.
#pragma once

#include <memory>
#include <string>

#include "sim/facade/facade.h"
#include "sim/ks_device.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/pattern/pattern.h"
#include "vcard/server/card_keeper.h"

namespace zqp::vcard {

enum class CardKind { kCvbs, kHd, kZal };

struct CardInfo {
  CardKind kind;
  const CLSID* clsid;
  const wchar_t* friendlyName;
  const wchar_t* devicePath;  // the property bag's DevicePath, as the library takes it
  const char* family;         // the pattern's label
  const char* stateName;      // the device's name in the state store, as zqpctl names it
};

// The three cards, in registration order.
const CardInfo* Cards(std::size_t* count);
const CardInfo* FindCard(REFCLSID clsid);

// The input signal as a card describes it: the facade's, whose scan the card
// takes from its family.
using CardSignal = sim::facade::Signal;

// What the card shows: what its device holds that the picture shows, read in
// one go (the facade's Picture; vcard/pattern/card_picture.h draws it), and
// the test pattern the card draws (pattern.h names them) with the solid
// pattern's colour.
struct CardState {
  sim::facade::Picture device;
  PatternKind pattern = PatternKind::kBars;
  Rgb8 solid{128, 128, 128};
};

class Card {
 public:
  Card(const CardInfo& info, std::unique_ptr<sim::KsDevice> device,
       std::unique_ptr<sim::facade::Facade> facade);
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  const CardInfo& Info() const { return info_; }
  sim::SimFilter& Device() { return *device_; }
  // The keeper of the device's stored state.
  CardKeeper& Keeper() { return keeper_; }
  CardState Read() const;
  // E_INVALIDARG for a signal the card cannot draw or its family cannot
  // carry. Not kept in the store.
  HRESULT SetSignal(const CardSignal& signal);

 private:
  const CardInfo& info_;
  std::unique_ptr<sim::KsDevice> device_;
  std::unique_ptr<sim::facade::Facade> facade_;
  CardKeeper keeper_;  // after the device and its facade: it goes first
};

// The card with its stored state loaded; null when out of memory.
std::unique_ptr<Card> MakeCard(const CardInfo& info);

}  // namespace zqp::vcard
