/*
 * Lets a test's threads wait for a flag or a polled condition with a deadline, and turns an
 * expired wait into a failure of the running test. The flag changes under the mutex, and the
 * condition variable then wakes its waiters.
 */
#include "support/latch.h"

#include <gtest/gtest.h>

#include <thread>

namespace zqp::test {
namespace {

void Expired(std::chrono::milliseconds timeout, const std::string& what) {
  ADD_FAILURE() << "waited " << timeout.count() << " ms for " << what << " in vain";
}

}  // namespace

void Latch::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool Latch::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool Latch::WaitFor(std::chrono::milliseconds timeout, const std::string& what) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (opened_.wait_for(lock, timeout, [this] { return open_; })) return true;
  // Reporting needs no lock, so Open() and IsOpen() are not held up meanwhile.
  lock.unlock();
  Expired(timeout, what);
  return false;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Expired(timeout, what);
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace zqp::test
