#include "bench_os.h"

namespace zqp::bench {

// callgrind counts the host's instructions (scripts/export-cost).
bool CountInstructions(void (*)(void*), void*, std::uint64_t*) {
  return false;
}

}  // namespace zqp::bench
