// The COM server's count of what keeps its code in use: live objects, class
// factory locks and running streaming threads. DllCanUnloadNow answers S_OK
// only at zero. The one process-wide value the machinery keeps.
//
// An object holds a ModuleLock member for its lifetime; LockModule and
// UnlockModule by hand are for IClassFactory::LockServer, whose lock and
// unlock are calls of their own.
#pragma once

namespace zqp::dshow {

void LockModule();
void UnlockModule();
long ModuleLocks();

// Holds one lock for its lifetime.
class ModuleLock {
 public:
  ModuleLock() { LockModule(); }
  ~ModuleLock() { UnlockModule(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace zqp::dshow
