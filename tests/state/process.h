// What the store's tests need of the platform beyond files: a child process
// to end at any moment (host only), and files this process may not use.
// One implementation per platform (host/, windows/).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zqp::test {

// Whether RunInChild can run anything: false on Windows, where a test
// emulates the end of a process instead.
bool ChildProcesses();
// Runs `body` in a child process (fork) and tells whether the child was
// killed; a child that returns from `body` ends at once (no exit handlers).
// Call it with no other thread running.
bool KilledInChild(const std::function<void()>& body);
// Ends this process at once, by a kill from outside: in a child of
// KilledInChild the parent kills it (so that no tool running the child, such
// as valgrind, does anything more in it).
[[noreturn]] void KillThisProcess();

// How the store says a file the system refuses it (Unreadable's way).
extern const char* const kUnreadableText;

// While alive, `path` cannot be read by this process, as when it is another
// user's (host: mode 000 with the permission bits binding, even for root;
// Windows: the file opened by another handle that shares nothing). Active()
// is false where that cannot be arranged; the case is then skipped.
class Unreadable {
 public:
  explicit Unreadable(const std::filesystem::path& path);
  ~Unreadable();
  Unreadable(const Unreadable&) = delete;
  Unreadable& operator=(const Unreadable&) = delete;
  bool Active() const { return active_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  bool active_ = false;
};

// Takes the read and write permission of its owner from a file (host: mode
// 000; Windows: the read-only attribute). False when that fails.
bool TakeAwayPermissions(const std::filesystem::path& path);
// Gives the file to another user; false where a test cannot (not root, or
// Windows).
bool GiveToAnotherUser(const std::filesystem::path& path);

}  // namespace zqp::test
