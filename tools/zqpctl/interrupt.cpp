#include "interrupt.h"

#include <csignal>
#include <mutex>

namespace zqpctl {
namespace {

volatile std::sig_atomic_t interrupted = 0;

using Handler = void (*)(int);
Handler previous = SIG_DFL;
// Scopes may nest and overlap on several threads (the verbs zqpctl serve
// runs): the first installs the handler, the last restores it.
std::mutex scopeMutex;
int scopes = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

}  // namespace

// A Ctrl-C before the scope meets the default handler, so the flag starts
// clear; it is cleared again when the last scope ends.
InterruptScope::InterruptScope() {
  const std::lock_guard<std::mutex> lock(scopeMutex);
  if (scopes++ > 0) return;
  previous = std::signal(SIGINT, OnInterrupt);
  if (previous == SIG_ERR) previous = SIG_DFL;
}

InterruptScope::~InterruptScope() {
  const std::lock_guard<std::mutex> lock(scopeMutex);
  if (--scopes > 0) return;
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
