#include "sim/hostile/hostile_driver.h"

namespace zqp::sim {

HRESULT HostileDriver::Answer(const Call&, HRESULT result, const CallOutputs& outputs) {
  if (source_.Exhausted()) return E_FAIL;
  switch (source_.Byte() % 4) {
    case 0:  // the simulated answer stands
      return result;
    case 1:  // its outputs with another result
      return source_.Result();
    case 2:  // other outputs and another result
      FillOutputs(outputs);
      return source_.Result();
    default:  // other outputs, and success
      FillOutputs(outputs);
      return S_OK;
  }
}

Availability HostileDriver::Query(REFIID, const Availability& configured) {
  if (source_.Exhausted()) return kAbsent;
  switch (source_.Byte() % 8) {
    case 4:
      return kAbsent;
    case 5:  // a failure that still hands out a reference
      return {E_FAIL, true};
    case 6:  // another success code
      return {S_FALSE, true};
    case 7:  // success without an interface
      return {S_OK, false};
    default:
      return configured;
  }
}

void HostileDriver::FillOutputs(const CallOutputs& outputs) {
  source_.Fill(outputs.data, outputs.size);
  if (outputs.returned != nullptr) *outputs.returned = source_.U32();
  if (outputs.support != nullptr) *outputs.support = source_.U32();
  for (LONG* value : outputs.values) {
    if (value != nullptr) *value = static_cast<LONG>(source_.U32());
  }
}

}  // namespace zqp::sim
