// The host build reaches no system capture devices (zqpctl list shows the
// simulated ones only).
#include "snapshot/capture.h"

namespace zqpctl::snapshot {

bool GrabFrame(IUnknown*, Frame&, std::string& why) {
  why = "this build reaches no system capture devices";
  return false;
}

}  // namespace zqpctl::snapshot
