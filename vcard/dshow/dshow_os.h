// The platform headers the DirectShow machinery is written against.
// (dshow.h itself is not used: it pulls strsafe.h, whose deprecation macros
// rename C library functions.)
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
// clang-format on

namespace zqp::dshow {

// The answers of a property set (HRESULT_FROM_WIN32 of ERROR_NOT_FOUND and
// ERROR_SET_NOT_FOUND), as kernel-streaming proxies give them.
inline constexpr HRESULT kPropIdUnsupported = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT kPropSetUnsupported = static_cast<HRESULT>(0x80070492u);

}  // namespace zqp::dshow
