// A card's settings kept from one process to the next, in the simulator's
// per-device state store (sim/state/) under the name zqpctl gives the same
// simulated device (sim:cvbs, sim:hd, sim:zal): the tool and every capture
// application that opens a card share one device.
//
// The stored state is put on the device when the card is made (Load). After
// that, every change made through the card's interfaces is written while the
// call still holds the device's lock, so a process started after the call
// returned finds it: a property Set, a colour control Set, a setter of the Zal
// card's interface (input, automatic input, EDID, processing settings, phase,
// automatic phase, timing). Only what differs from what was last written goes
// to the store, merged into what other processes wrote meanwhile; a frame
// writes nothing. The flash is written once a job, not once a block: an erase
// or a write marks it changed, and it is written at the first flash read after
// them (an upgrade's verification begins), with the next setting written, or
// when the card goes. The signal (IZqpVirtualCard::SetSignal) is not kept:
// Unkept changes it outside the store.
//
// A damaged or unreadable state, a stored setting the device cannot take, or
// a write that fails is no failure of the card: the device keeps (or starts
// from) its defaults, and the text goes to the card's messages
// (IZqpVirtualCard::GetStateMessages) and to the debugger (OutputDebugString).
//
// The keeper is the device's driver hook (sim::DriverHook); it runs on
// whichever thread called the device, under the device's lock, which also
// guards the keeper itself.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_filter.h"
#include "sim/state/keeper.h"

namespace zqp::vcard {

class CardKeeper final : public sim::DriverHook {
 public:
  // The most messages kept; older ones make way for newer ones.
  static constexpr std::size_t kMessageLimit = 64;

  // `device` must outlive the keeper; nothing is read before Load.
  CardKeeper(sim::SimFilter& device, const char* name,
             std::unique_ptr<sim::state::StateBinding> binding);
  // Writes what is still unwritten (a flash job's content) and leaves the device.
  ~CardKeeper() override;
  CardKeeper(const CardKeeper&) = delete;
  CardKeeper& operator=(const CardKeeper&) = delete;

  // Puts the stored state on the device (from the environment's folder, see
  // sim/state/store.h), then watches the device's calls. Once, before the
  // device is handed out.
  void Load();
  // Runs `change`, a change of the device the store does not keep: what was
  // changed before is written first, and what the device holds afterwards is
  // the reference the next write compares with.
  void Unkept(const std::function<void()>& change);
  // What the store had to say, oldest first: the load's warnings, then those
  // of the writes, each beginning with the device name.
  std::vector<std::string> Messages() const;

  // sim::DriverHook
  HRESULT Answer(const sim::Call& call, HRESULT result, const sim::CallOutputs& outputs) override;

 private:
  enum class Change { kNone, kSetting, kFlash, kFlashRead };
  static Change Classify(const sim::Call& call);

  // Under the device's lock.
  void Commit();
  void Note(const std::string& message) noexcept;
  void NoteOutOfMemory(const char* during) noexcept;

  sim::SimFilter& device_;
  sim::state::DeviceKeeper keeper_;
  bool loaded_ = false;
  bool flashChanged_ = false;  // an erase or write not yet written to the store

  mutable std::mutex messagesMutex_;
  std::deque<std::string> messages_;
};

// UTF-8 as UTF-16 (the store's texts as the card's interface gives them).
std::wstring Utf16(const std::string& utf8);

}  // namespace zqp::vcard
