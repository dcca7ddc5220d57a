// The capture filters the export benchmark opens: its own drivers
// (bench_driver.h) and, where the benchmark links the simulator (the host),
// the simulated HD card.
#pragma once

#include <cstddef>
#include <memory>

#include "zqp_os.h"

namespace zqp::bench {

class Card {
 public:
  virtual ~Card() = default;
  // The filter as the application holds it.
  virtual IUnknown* Filter() = 0;
  // Driver requests since the card was made.
  virtual std::size_t Requests() const = 0;
};

// The simulator's HD card with its journal off, or null where the benchmark
// is built without the simulator (the DLL's benchmark).
std::unique_ptr<Card> MakeSimulatedCard();

}  // namespace zqp::bench
