#include <sys/syscall.h>
#include <unistd.h>

#include "bench_os.h"

namespace zqp::bench {

// getcpu, called as a system call (not through the vDSO or glibc's cache).
void OneSystemCall() {
  unsigned cpu = 0;
  syscall(SYS_getcpu, &cpu, nullptr, nullptr);
}

}  // namespace zqp::bench
