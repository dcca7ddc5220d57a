// The simulated HD card for the host's export benchmark.
#include "cards.h"
#include "sim/hd_device.h"

namespace zqp::bench {
namespace {

class SimulatedCard final : public Card {
 public:
  SimulatedCard() { device_.SetJournalEnabled(false); }
  IUnknown* Filter() override { return device_.Unknown(); }
  std::size_t Requests() const override { return device_.DriverCallCount(); }

 private:
  sim::HdDevice device_;
};

}  // namespace

std::unique_ptr<Card> MakeSimulatedCard() {
  return std::make_unique<SimulatedCard>();
}

}  // namespace zqp::bench
