// Counting instructions by single-stepping: the trap flag makes the
// processor raise a single-step exception after every instruction; a
// vectored exception handler counts it and sets the flag again, until the
// thread reaches TrapOff.
#include <windows.h>

#include "bench_os.h"

namespace zqp::bench {
namespace {

constexpr DWORD kTrapFlag = 0x100;

std::uint64_t steps = 0;  // the one thread that steps writes it, in the handler

[[gnu::noinline]] void TrapOn() {
  asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}

[[gnu::noinline]] void TrapOff() {
  asm volatile("pushfq\n\tandq $-257, (%%rsp)\n\tpopfq" ::: "memory", "cc");
}

LONG CALLBACK OnStep(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_SEARCH;
  const auto at = reinterpret_cast<std::uintptr_t>(e->ExceptionRecord->ExceptionAddress);
  const auto off = reinterpret_cast<std::uintptr_t>(&TrapOff);
  if (at >= off && at < off + 16) {  // TrapOff reached: stop stepping
    e->ContextRecord->EFlags &= ~kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  ++steps;
  e->ContextRecord->EFlags |= kTrapFlag;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool CountInstructions(void (*body)(void*), void* context, std::uint64_t* count) {
  PVOID handler = AddVectoredExceptionHandler(1, OnStep);
  if (handler == nullptr) return false;
  steps = 0;
  TrapOn();
  body(context);
  TrapOff();
  RemoveVectoredExceptionHandler(handler);
  *count = steps;
  return true;
}

}  // namespace zqp::bench
