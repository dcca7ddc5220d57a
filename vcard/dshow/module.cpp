/*
 * Keeps one atomic count for the module, raised, lowered and read without locks.
 */
#include "vcard/dshow/module.h"

#include <atomic>

namespace zqp::dshow {
namespace {

std::atomic<long> g_locks{0};

}  // namespace

void LockModule() {
  ++g_locks;
}

void UnlockModule() {
  --g_locks;
}

long ModuleLocks() {
  return g_locks.load();
}

}  // namespace zqp::dshow
