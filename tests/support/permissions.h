// Permission bits in tests that may run as root.
#pragma once

namespace zqp::test {

// While alive, file permission bits bind the calling thread and the threads it
// starts, even in a process that runs as root (CI does): a read-only file then
// refuses a write as it would for any user. Where that cannot be arranged,
// Active() is false and a test skips its permission cases.
class PermissionBitsApply {
 public:
  PermissionBitsApply();
  ~PermissionBitsApply();
  PermissionBitsApply(const PermissionBitsApply&) = delete;
  PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  bool restore_ = false;
  unsigned saved_[2] = {0, 0};  // the effective capability words to restore
};

}  // namespace zqp::test
