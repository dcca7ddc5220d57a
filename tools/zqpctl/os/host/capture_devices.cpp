// The host has no system video capture devices: only the simulated ones exist
// there, and those the tool makes itself.
#include "os/capture_devices.h"

namespace zqpctl {

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

HRESULT EnumerateCaptureDevices(std::vector<CaptureDevice>& /*devices*/) {
  return S_OK;
}

}  // namespace zqpctl
