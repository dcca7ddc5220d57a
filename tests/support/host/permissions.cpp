// As root, permission bits are set aside by CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH. Capabilities belong to each thread, so dropping them
// from this thread's effective set (they stay permitted, and come back at the
// end) makes the bits bind this thread and those it starts, nothing else.
#include "support/permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zqp::test {
namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Capabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionBitsApply::PermissionBitsApply() {
  __user_cap_data_struct data[2] = {};
  if (!Capabilities(data)) return;
  if ((data[0].effective & kOverrides) == 0) {
    active_ = true;  // an ordinary user: the bits bind already
    return;
  }
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  data[0].effective &= ~kOverrides;
  if (!SetCapabilities(data)) return;
  restore_ = true;
  active_ = true;
}

PermissionBitsApply::~PermissionBitsApply() {
  if (!restore_) return;
  __user_cap_data_struct data[2] = {};
  if (!Capabilities(data)) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  SetCapabilities(data);
}

}  // namespace zqp::test
