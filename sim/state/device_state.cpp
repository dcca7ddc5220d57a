/*
 * Makes each family's binding through a temporary facade over the device. The facade is gone when
 * the function returns, so a binding must not refer back to it, only to the device.
 */
#include "sim/state/device_state.h"

#include "sim/facade/cvbs_facade.h"
#include "sim/facade/hd_facade.h"
#include "sim/facade/usb_facade.h"
#include "sim/facade/zal_facade.h"

namespace zqp::sim::state {

std::unique_ptr<StateBinding> BindCvbs(CvbsDevice& device) {
  return facade::CvbsFacade(device).Bind();
}

std::unique_ptr<StateBinding> BindHd(HdDevice& device) {
  return facade::HdFacade(device).Bind();
}

std::unique_ptr<StateBinding> BindZal(ZalDevice& device) {
  return facade::ZalFacade(device).Bind();
}

std::unique_ptr<StateBinding> BindUsb(UsbDevice& device) {
  return facade::UsbFacade(device).Bind();
}

}  // namespace zqp::sim::state
