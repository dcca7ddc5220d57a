// What the state store keeps of each simulated device: the settings the
// library's calls can change (inputs, processing, colour controls, EDID, HDCP
// content, the Zal card's settings record) and the flash content, never the
// signal a test or a script plays.
//
// The bindings are the families' facades' (sim/facade/): each reads those
// settings from its device and puts stored ones back through the path a set
// of the library takes, so that the device's own checks decide what it takes.
#pragma once

#include <memory>

#include "sim/state/binding.h"

namespace zqp::sim {
class CvbsDevice;
class HdDevice;
class UsbDevice;
class ZalDevice;
}  // namespace zqp::sim

namespace zqp::sim::state {

// The devices must outlive their bindings.
std::unique_ptr<StateBinding> BindCvbs(CvbsDevice& device);
std::unique_ptr<StateBinding> BindHd(HdDevice& device);
std::unique_ptr<StateBinding> BindZal(ZalDevice& device);
std::unique_ptr<StateBinding> BindUsb(UsbDevice& device);

}  // namespace zqp::sim::state
