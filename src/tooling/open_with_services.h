// For the project's own tools: ZQP_OpenPropertyHandle with the device services
// the USB family's HID discovery uses given by the caller (a simulated HID bus)
// instead of the system's. `services` must outlive the handle, which is closed
// with ZQP_ClosePropertyHandle.
#pragma once

#include "platform/device_services.h"

namespace zqp {

void* OpenPropertyHandleWith(void* filter, const char* devicePath, IDeviceServices& services);

}  // namespace zqp
