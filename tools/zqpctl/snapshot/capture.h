// A frame from a system device's capture filter: on Windows through a
// DirectShow graph (the filter's capture pin, a sample grabber asking for
// RGB32, a null renderer), the first frame it delivers; the host build has no
// system devices. One implementation per platform (host/, windows/).
#pragma once

#include <string>

#include "snapshot/snapshot.h"
#include "zqp_os.h"

namespace zqpctl::snapshot {

// False, with the reason, when the filter gives no frame within a few seconds.
bool GrabFrame(IUnknown* filter, Frame& frame, std::string& why);

}  // namespace zqpctl::snapshot
