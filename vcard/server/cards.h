// The virtual cards: which simulated device each one is, how it is
// registered, and what its device shows the test pattern.
//
// Each card wraps one simulated family device (sim::CvbsDevice, HdDevice,
// ZalDevice) and its keeper (card_keeper.h): the settings kept from one
// process to the next in the simulator's state store, under the name zqpctl
// gives the same device (sim:cvbs, sim:hd, sim:zal). MakeCard is the one
// place a card's device is made and its stored state loaded; the keeper
// writes what changes and goes before the device. The USB family is not
// here: its status interface is an HID device the system's HID services
// find, which a COM server cannot supply.
#pragma once

#include <memory>
#include <string>

#include "sim/sim_filter.h"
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

// The input signal as a card describes it.
struct CardSignal {
  bool present = true;
  int width = 0;
  int height = 0;
  REFERENCE_TIME frameDuration = 0;
  bool operator==(const CardSignal& o) const {
    return present == o.present && width == o.width && height == o.height &&
           frameDuration == o.frameDuration;
  }
};

// What the device holds that the picture shows, read in one go.
struct CardState {
  CardSignal signal;
  Window clip;              // in the signal's samples and lines
  int scaleDivisor = 1;     // 1, 2 or 4: the size the scale setting asks for
  bool mirror = false;      // the HD card's first flip switch
  bool upsideDown = false;  // its second
  double brightness = 0.0;  // as Picture takes them
  double contrast = 1.0;
  double saturation = 1.0;
  double hue = 0.0;
};

class Card {
 public:
  virtual ~Card() = default;
  const CardInfo& Info() const { return info_; }
  virtual sim::SimFilter& Device() = 0;
  // The keeper of the device's stored state.
  virtual CardKeeper& Keeper() = 0;
  virtual CardState Read() = 0;
  // E_INVALIDARG for a signal the card cannot carry. Not kept in the store.
  virtual HRESULT SetSignal(const CardSignal& signal) = 0;

 protected:
  explicit Card(const CardInfo& info) : info_(info) {}

 private:
  const CardInfo& info_;
};

// The card with its stored state loaded; null when out of memory.
std::unique_ptr<Card> MakeCard(const CardInfo& info);

}  // namespace zqp::vcard
