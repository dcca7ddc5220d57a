// What the benchmarks do differently on each platform (bench/os/<platform>/).
#pragma once

#include <cstdint>

namespace zqp::bench {

// One system call that changes nothing: getcpu on the host,
// GetCurrentProcessorNumber on Windows (under Wine the same getcpu behind the
// system call dispatcher).
void OneSystemCall();

// The instructions `body(context)` executes, counted by single-stepping the
// thread (Windows: the trap flag and a vectored exception handler, which
// Wine delivers as it delivers a debugger's steps). False where the platform
// has no counter of its own (the host: run the benchmark under callgrind,
// scripts/export-cost).
bool CountInstructions(void (*body)(void*), void* context, std::uint64_t* count);

}  // namespace zqp::bench
