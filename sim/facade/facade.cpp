/*
 * Checks a signal against the limits shared by the families before PrepareSignal applies the
 * family's own, and supplies the refusals for families without inputs or EDID.
 */
#include "sim/facade/facade.h"

#include <limits>

namespace zqp::sim::facade {

std::function<void()> Facade::Prepare(const Signal& signal, std::string& why) const {
  why.clear();
  // Leaves before the range check, which the zero sizes of an absent signal would fail.
  if (!signal.present) return PrepareNoSignal();
  if (signal.width < 1 || signal.height < 1 || signal.frameDuration < 1 ||
      signal.frameDuration > std::numeric_limits<std::int32_t>::max()) {
    why =
        "takes signals of at least one sample and one line, with a frame duration of 1 to "
        "2147483647 units of 100 ns";
    return nullptr;
  }
  std::function<void()> step = PrepareSignal(signal, why);
  // `why` was cleared on entry, so text here can only come from this call's PrepareSignal.
  if (!step && why.empty()) why = "cannot carry the signal";
  return step;
}

bool Facade::Apply(const Signal& signal, std::string& why) const {
  const std::function<void()> step = Prepare(signal, why);
  if (!step) return false;
  step();
  return true;
}

std::string Facade::SetInputType(int) const {
  return "has no input selection";
}

std::string Facade::SetAutoInput(bool) const {
  return "has no automatic input detection";
}

std::string Facade::SetEdid(const Bytes&) const {
  return "has no EDID";
}

}  // namespace zqp::sim::facade
