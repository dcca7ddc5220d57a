// The class factories of the cards (DllGetClassObject).
#pragma once

#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"

namespace zqp::vcard {

// A class factory for `clsid`; empty for another class, or when out of memory.
ComPtr<IClassFactory> MakeClassFactory(REFCLSID clsid);

}  // namespace zqp::vcard
