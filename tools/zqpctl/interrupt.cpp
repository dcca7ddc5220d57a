#include "interrupt.h"

#include <csignal>

namespace zqpctl {
namespace {

volatile std::sig_atomic_t interrupted = 0;

using Handler = void (*)(int);
Handler previous = SIG_DFL;

void OnInterrupt(int) {
  interrupted = 1;
}

}  // namespace

// A Ctrl-C before the scope meets the default handler, so the flag starts
// clear; it is cleared again when the scope ends.
InterruptScope::InterruptScope() {
  previous = std::signal(SIGINT, OnInterrupt);
  if (previous == SIG_ERR) previous = SIG_DFL;
}

InterruptScope::~InterruptScope() {
  std::signal(SIGINT, previous);
  interrupted = 0;
}

bool Interrupted() {
  return interrupted != 0;
}

void ClearInterrupt() {
  interrupted = 0;
}

void RequestInterrupt() {
  interrupted = 1;
}

}  // namespace zqpctl
