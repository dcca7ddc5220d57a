#include "families/usb/hid_discovery.h"

namespace zqp {

HANDLE OpenHidInterface(IDeviceServices&, const char*) {
  return INVALID_HANDLE_VALUE;
}

}  // namespace zqp
