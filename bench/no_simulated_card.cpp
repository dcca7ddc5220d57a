// The DLL's export benchmark links the DLL alone: no simulator.
#include "cards.h"

namespace zqp::bench {

std::unique_ptr<Card> MakeSimulatedCard() {
  return nullptr;
}

}  // namespace zqp::bench
