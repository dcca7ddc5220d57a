// The one accessor of each property set the library reads and writes.
#pragma once

#include "ks/ks_access.h"
#include "ks/sets.h"

namespace zqp::ks {

inline constexpr PropertySetAccess kCvbsProperties{PROPSETID_CVBS_CAPTURE,
                                                   PropertySetAccess::WriteSuccess::Passed};
inline constexpr PropertySetAccess kHdProperties{PROPSETID_HD_CAPTURE,
                                                 PropertySetAccess::WriteSuccess::Passed};
// Every success of the driver on the HDMI set is S_OK to the caller.
inline constexpr PropertySetAccess kHdmiProperties{PROPSETID_HDMI_CAPTURE,
                                                   PropertySetAccess::WriteSuccess::AsOk};

}  // namespace zqp::ks
