// Host stand-in for the platform headers the library is written against.
//
// The library talks to COM interfaces of a DirectShow capture filter, to the
// kernel-streaming request structures and to a handful of Win32 services. On
// Windows those come from the system headers (see ../windows/zqp_os.h). On the
// host build this file declares the same names with the same layouts and the
// same virtual method order, so the library sources, the simulator and the
// tests compile unchanged. Only what the library and its tests use is here.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types, with the widths they have on 64-bit Windows.
using BYTE = std::uint8_t;
using BOOLEAN = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using HRESULT = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONGLONG = std::uint64_t;
using LPVOID = void*;
using PVOID = void*;
using HANDLE = void*;
using HWND = void*;
using HDEVINFO = void*;
using WCHAR = char16_t;  // UTF-16 code unit, as on Windows
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBOOL = BOOL*;
using CONFIGRET = DWORD;
using DEVINST = DWORD;

#define STDMETHODCALLTYPE
#define WINAPI

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// ---------------------------------------------------------------------------
// GUIDs.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using LPGUID = GUID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
inline bool operator==(REFGUID a, REFGUID b) {
  return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
  return !IsEqualGUID(a, b);
}

// ---------------------------------------------------------------------------
// HRESULT values.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT E_PROP_SET_UNSUPPORTED = static_cast<HRESULT>(0x80070492u);

// Windows error codes the library reports (as HRESULT_FROM_WIN32).
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_DIRECTORY_NOT_SUPPORTED = 336;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// ---------------------------------------------------------------------------
// COM interfaces the library calls, in their vtable order.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IKsPropertySet : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance,
                                        DWORD instanceLength, LPVOID data, DWORD dataLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance,
                                        DWORD instanceLength, LPVOID data, DWORD dataLength,
                                        DWORD* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;

 protected:
  ~IKsPropertySet() = default;
};

// KSIDENTIFIER: the request head of properties, methods and events (24 bytes).
struct KSIDENTIFIER {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(KSIDENTIFIER) == 24, "KSIDENTIFIER is 24 bytes");
using KSPROPERTY = KSIDENTIFIER;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;
using PKSMETHOD = KSMETHOD*;
using PKSEVENT = KSEVENT*;

// The union's member types are declared outside it: an anonymous union may
// define data members only.
struct KSEVENTDATA_EVENT_HANDLE {
  HANDLE Event;
  ULONG_PTR Reserved[2];
};
struct KSEVENTDATA_ALIGNMENT {
  PVOID Unused;
  LONG_PTR Alignment[2];
};
struct KSEVENTDATA {
  ULONG NotificationType;
  union {
    KSEVENTDATA_EVENT_HANDLE EventHandle;
    KSEVENTDATA_ALIGNMENT Alignment;
  };
};
static_assert(sizeof(KSEVENTDATA) == 32, "KSEVENTDATA is 32 bytes");

struct IKsControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength,
                                               LPVOID data, ULONG dataLength, ULONG* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data,
                                             ULONG dataLength, ULONG* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data,
                                            ULONG dataLength, ULONG* returned) = 0;

 protected:
  ~IKsControl() = default;
};

struct IAMVideoProcAmp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum,
                                             LONG* steppingDelta, LONG* defaultValue,
                                             LONG* capsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) = 0;

 protected:
  ~IAMVideoProcAmp() = default;
};

enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9
};
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 1, VideoProcAmp_Flags_Manual = 2 };

constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;
constexpr ULONG KSMETHOD_TYPE_SEND = 1;
constexpr ULONG KSEVENT_TYPE_ENABLE = 1;
constexpr ULONG KSEVENTF_EVENT_HANDLE = 1;

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IKsPropertySet = {
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr IID IID_IKsControl = {
    0x28F54685, 0x06FD, 0x11D2, {0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr IID IID_IAMVideoProcAmp = {
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// ---------------------------------------------------------------------------
// Device setup, configuration manager and file flags, as the HID probe uses them.
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA is 32 bytes");

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32, "SP_DEVICE_INTERFACE_DATA is 32 bytes");

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8, "detail head is 8 bytes");

using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;
constexpr CONFIGRET CR_SUCCESS = 0;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr ULONG MAX_DEVICE_ID_LEN = 200;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// ---------------------------------------------------------------------------
// Text conversion. The host's ANSI code page is UTF-8; CP_UTF8 names it too.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Same contract as the Win32 function: a source length of -1 includes the
// terminating NUL; an output size of 0 asks for the size needed; too small an
// output buffer fails with 0. Unpaired surrogates become U+FFFD.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                        LPSTR destination, int destinationSize, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);
