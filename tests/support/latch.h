// Waiting between a test's threads with a deadline: a wait that would never
// end fails the test with a message when its time is up, instead of holding
// the test program until CTest's timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace zqp::test {

// What long enough means for a wait of a test: far beyond any normal wait,
// even under valgrind or a sanitizer on a loaded machine.
inline constexpr std::chrono::minutes kWaitLimit{1};

// A signal given once: Open() lets every wait through, from then on.
class Latch {
 public:
  void Open();
  bool IsOpen() const;
  // True once the latch is open; false when `timeout` passes first, with a
  // failure of the running test that says what was waited for.
  bool WaitFor(std::chrono::milliseconds timeout, const std::string& what) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// Polls `condition` until it holds (true) or `timeout` passes (false, with a
// failure of the running test that says what was waited for): for a state
// that no one signals.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               const std::string& what);

}  // namespace zqp::test
