// A hostile driver: a hook over a simulated filter whose every answer comes
// from a fuzz input. For each driver call it decides, from the input, to let
// the simulated answer stand, to replace its result code, or to replace the
// outputs too (payloads, byte counts, support flags, colour control values);
// for each interface query, to hand the interface out or not and with which
// code. Once the input is used up every call fails, so no loop of the library
// runs on for ever.
#pragma once

#include "sim/hostile/fuzz_source.h"
#include "sim/sim_filter.h"

namespace zqp::sim {

class HostileDriver final : public DriverHook {
 public:
  explicit HostileDriver(FuzzSource& source) : source_(source) {}

  HRESULT Answer(const Call& call, HRESULT result, const CallOutputs& outputs) override;
  Availability Query(REFIID iid, const Availability& configured) override;

 private:
  void FillOutputs(const CallOutputs& outputs);

  FuzzSource& source_;
};

}  // namespace zqp::sim
