// The cards' registration (DllRegisterServer, DllUnregisterServer).
#pragma once

#include <string>

#include "vcard/dshow/dshow_os.h"

namespace zqp::vcard {

// Writes the classes of every card, with `modulePath` (the server's DLL) as
// their in-process server, and their entries in the video input category;
// on a failure, removes what it wrote.
HRESULT RegisterServer(const std::wstring& modulePath);
// Removes what RegisterServer writes.
HRESULT UnregisterServer();

}  // namespace zqp::vcard
