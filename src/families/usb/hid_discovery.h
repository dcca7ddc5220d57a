// Finding the HID interface that belongs to a capture device.
#pragma once

#include "platform/device_services.h"

namespace zqp {

// The HID probe: an open handle to the HID interface whose parent device node
// is the capture device named by `devicePath`, or INVALID_HANDLE_VALUE. The
// caller owns the handle and closes it through `services`.
HANDLE OpenHidInterface(IDeviceServices& services, const char* devicePath);

}  // namespace zqp
