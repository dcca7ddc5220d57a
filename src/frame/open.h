// Opening and closing handles.
#pragma once

#include "device/property_handler.h"
#include "platform/device_services.h"

namespace zqp {

// Detects the device family behind `filter` and returns its handler, or null.
// The tests are made in a fixed order (CVBS, HD, Zal, USB) and the first that
// passes decides. `services` serves the USB family's HID discovery and must
// outlive the handler. Every reference taken on a failed open is released.
CZQPropertyHandler* OpenPropertyHandle(IUnknown* filter, const char* devicePath,
                                       IDeviceServices& services);

// Ends a running firmware job and destroys the handler. Null is ignored.
// Called from the job's own callback, it asks the job to abort and the worker
// destroys the handler once it has returned.
void ClosePropertyHandle(CZQPropertyHandler* handler);

}  // namespace zqp
