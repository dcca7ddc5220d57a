// The COM server's entry points and registration (zqpvcard.dll).
#pragma once

#include "vcard/dshow/dshow_os.h"

namespace zqp::vcard {

// The server's module, as DllMain received it.
HMODULE ServerModule();

// Writes the classes and the category entries of every card; removes them.
HRESULT RegisterServer();
HRESULT UnregisterServer();

// A class factory for `clsid` with one reference, or null for another class.
IClassFactory* MakeClassFactory(REFCLSID clsid);

}  // namespace zqp::vcard
