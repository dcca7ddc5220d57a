// Finding the HID interface that belongs to a capture device.
#pragma once

#include <cstddef>

#include "platform/device_services.h"

namespace zqp {

// Devices looked at per probe at most; an enumeration that never ends is cut
// there.
inline constexpr unsigned kMaxHidDevices = 4096;
// Largest interface detail record the probe allocates (a device path never
// comes near it).
inline constexpr std::size_t kMaxInterfaceDetailSize = 65536;

// The HID probe: an open handle to the HID interface whose parent device node
// is the capture device named by `devicePath`, or INVALID_HANDLE_VALUE.
//
// The present HID interfaces are enumerated in order; the first device whose
// parent identifier matches the path's instance identifier (InstanceMatches)
// and whose interface detail can be fetched decides: its interface is opened
// for overlapped reading and writing and the result of that open is returned,
// also when it fails. The device information set is released on every way out.
// A path that names no device instance, or does not fit a DEVICE_PATH_INFO, is
// refused before anything is enumerated. The caller owns the handle and closes
// it through `services`.
HANDLE OpenHidInterface(IDeviceServices& services, const char* devicePath);

}  // namespace zqp
