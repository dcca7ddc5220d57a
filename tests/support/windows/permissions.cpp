// The read-only attribute refuses a write whoever runs the test.
#include "support/permissions.h"

namespace zqp::test {

PermissionBitsApply::PermissionBitsApply() : active_(true) {}

PermissionBitsApply::~PermissionBitsApply() = default;

}  // namespace zqp::test
