// A script on the tool's simulated devices: the names it may give, and what
// it puts on a device before the device is opened.
#include <chrono>
#include <functional>

#include "sim/flash.h"  // the simulated flash and the method set it answers
#include "sim/sim_filter.h"
#include "sim_devices.h"
#include "sim_script.h"

namespace zqpctl {

SimScript LoadSimScript(const std::string& path) {
  return ReadSimScript(path, [](const std::string& name) { return FindSim(name) != nullptr; });
}

void ApplySimScript(const SimScript& script, SimDevice& device) {
  if (script.signal) {
    const std::function<void()> put = device.PrepareSignal(*script.signal);
    put();
  }
  if (script.inputType) device.SetInputType(*script.inputType);
  if (script.autoInput) device.SetAutoInput(*script.autoInput);
  if (script.hasEdid) device.SetEdid(script.edid);
  if (script.hasFlash) device.LoadFlash(script.flash);
  if (script.callDelayMs > 0) {
    device.Filter().SetCallDelay(std::chrono::milliseconds(script.callDelayMs));
  }
  for (const ScriptedFault& f : script.faults) {
    zqp::sim::Fault fault = zqp::sim::FaultOn(zqp::sim::CallKind::KsMethod, zqp::METHODSETID_DEVICE,
                                              f.method, f.result, f.times);
    fault.skip = f.skip;
    device.Filter().AddFault(fault);
  }
}

}  // namespace zqpctl
