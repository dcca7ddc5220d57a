// Ctrl-C while a firmware job or a watch runs. The signal handler only sets a
// flag; the main thread polls it.
#pragma once

namespace zqpctl {

// Catches SIGINT while it lives and restores the previous handler afterwards.
// Scopes nest, on one thread or several: the outermost one decides.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

bool Interrupted();
void ClearInterrupt();
// What the handler does; tests call it in place of a Ctrl-C (before the
// command: the command then sees it as soon as it polls).
void RequestInterrupt();

}  // namespace zqpctl
