#include "bench_os.h"
#include "zqp_os.h"

namespace zqp::bench {

// NtGetCurrentProcessorNumber; under Wine the system call dispatcher, then
// one getcpu system call, as on the host.
void OneSystemCall() {
  GetCurrentProcessorNumber();
}

}  // namespace zqp::bench
