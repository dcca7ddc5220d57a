// The platform's own headers, as the library is written against them.
// The host build has a stand-in with the same names (../host/zqp_os.h).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
// windows.h first; strmif.h before ksproxy.h, which builds on its interfaces.
#include <windows.h>
#include <strmif.h>
#include <ks.h>
#include <ksproxy.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

extern "C" {
#include <hidsdi.h>
}

#include <cstddef>
#include <cstdint>

#ifndef E_PROP_ID_UNSUPPORTED
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490L)
#endif
#ifndef E_PROP_SET_UNSUPPORTED
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492L)
#endif
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

static_assert(sizeof(KSMETHOD) == 24, "KSMETHOD is 24 bytes");
static_assert(sizeof(KSEVENTDATA) == 32, "KSEVENTDATA is 32 bytes");
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA is 32 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32, "SP_DEVICE_INTERFACE_DATA is 32 bytes");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8, "detail head is 8 bytes");
static_assert(sizeof(WCHAR) == 2, "WCHAR is a UTF-16 code unit");
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4, "LLP64");
