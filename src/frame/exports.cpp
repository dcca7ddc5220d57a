// The exported functions: the type gate of each family, then the handler.
//
// ZQP_ exports answer a null handle with 0 and forward any family. ZQPHD_
// exports admit HD and Zal handles, except the four signal functions (any
// family) and the three Set functions that are no-ops on USB handles. ZQPCVBS_
// exports admit CVBS handles only. No C++ exception leaves an export.
#include <cstdint>
#include <utility>

#include "families/cvbs/cvbs_handler.h"
#include "families/hd/hd_handler.h"
#include "frame/open.h"
#include "ks/sets.h"
#include "zqp.h"

namespace zqp {
namespace {

// Every gate goes through this cast. The handle is the CZQPropertyHandler pointer that
// OpenPropertyHandle returned, so it has to come back as exactly that type first; casting the void
// pointer straight to a family class would be wrong wherever the base part does not sit at the
// start of the object. Nothing here can recognise a foreign or closed handle: the caller must pass
// one that is still open.
CZQPropertyHandler* Handler(void* handle) {
  return static_cast<CZQPropertyHandler*>(handle);
}

// No C++ exception leaves an export: what escapes is E_FAIL.
template <class F>
long ExceptionBarrier(F&& body) {
  // The body runs inside the try, so a throw from the handler is caught as well as one from the
  // lambda itself. The kind of exception is lost: running out of memory also reads as E_FAIL.
  try {
    // Success codes pass through unchanged, so a body that answers S_FALSE gives the caller 1, not
    // 0. Callers that test for exactly S_OK depend on this.
    return static_cast<long>(body());
  } catch (...) {
    return static_cast<long>(E_FAIL);
  }
}

// ZQP_: null answers 0; every family is forwarded.
template <class F>
long AnyFamilyOrZero(void* handle, F&& body) {
  // 0 is also S_OK, so the return value alone does not tell a null handle from success. The body
  // has not run at this point, and the caller's output variables keep whatever they held.
  if (handle == nullptr) return 0;
  // The lambdas capture the export's parameters by reference. That holds because the body is
  // called before the export returns; a body kept for later would refer to dead parameters.
  return ExceptionBarrier([&] { return body(Handler(handle)); });
}

// ZQPHD_ signal functions: null is refused; every family is forwarded.
template <class F>
long AnyFamily(void* handle, F&& body) {
  // This is the one difference from AnyFamilyOrZero: the same null handle that gives 0 there gives
  // a failure code here.
  if (handle == nullptr) return static_cast<long>(E_INVALIDARG);
  return ExceptionBarrier([&] { return body(Handler(handle)); });
}

// A type added here is also handed to the downcast in HdFamily, so its handler class must derive
// from CZQHDCapturePropertyHandler.
bool IsHdOrZal(const CZQPropertyHandler* handler) {
  const std::int32_t type = handler->DeviceType();
  return type == DEVICE_TYPE_HD || type == DEVICE_TYPE_ZAL;
}

// Null and a handle of the wrong family give the same E_INVALIDARG, so the caller cannot tell them
// apart by the code. The null test has to come first because the type test already calls into the
// handler.
template <class F>
long HdFamily(void* handle, F&& body) {
  if (handle == nullptr) return static_cast<long>(E_INVALIDARG);
  CZQPropertyHandler* handler = Handler(handle);
  if (!IsHdOrZal(handler)) return static_cast<long>(E_INVALIDARG);
  // static_cast checks nothing at run time; the type test above is what makes this downcast valid.
  // Moving the cast before the test, or dropping the test, would call HD methods on an object of
  // another class.
  return ExceptionBarrier([&] { return body(static_cast<CZQHDCapturePropertyHandler*>(handler)); });
}

// The three ZQPHD_ Set functions that a USB handle answers with S_OK.
template <class F>
long HdFamilyUsbNoOp(void* handle, F&& body) {
  if (handle == nullptr) return static_cast<long>(E_INVALIDARG);
  // This has to be answered before HdFamily, which would refuse a USB handle with E_INVALIDARG.
  // The body is not run, so the argument of the Set function is neither checked nor stored. A CVBS
  // handle is not caught here and is refused by HdFamily.
  if (Handler(handle)->DeviceType() == DEVICE_TYPE_HID) return static_cast<long>(S_OK);
  return HdFamily(handle, std::forward<F>(body));
}

// Same order as HdFamily, but a single device type is admitted: an HD, Zal or USB handle gets
// E_INVALIDARG before the body is built into a call.
template <class F>
long CvbsFamily(void* handle, F&& body) {
  if (handle == nullptr) return static_cast<long>(E_INVALIDARG);
  CZQPropertyHandler* handler = Handler(handle);
  if (handler->DeviceType() != DEVICE_TYPE_CVBS) return static_cast<long>(E_INVALIDARG);
  return ExceptionBarrier([&] { return body(static_cast<CZQCVBSPropertyHandler*>(handler)); });
}

}  // namespace
}  // namespace zqp

using zqp::CZQCVBSPropertyHandler;
using zqp::CZQHDCapturePropertyHandler;
using zqp::CZQPropertyHandler;
using HdHandler = CZQHDCapturePropertyHandler;
using CvbsHandler = CZQCVBSPropertyHandler;
using BaseHandler = CZQPropertyHandler;

// --- ZQP_ ---------------------------------------------------------------------

void* ZQP_OpenPropertyHandle(void* filter, const char* devicePath) {
  // The result is a pointer, not a code, so ExceptionBarrier does not fit. An exception looks the
  // same to the caller as an undetected device: null.
  try {
    // The cast does no QueryInterface, so the caller must pass a real IUnknown pointer. The system
    // services live as long as the process, which meets the rule that they outlive the handler.
    return zqp::OpenPropertyHandle(static_cast<IUnknown*>(filter), devicePath,
                                   zqp::SystemDeviceServices());
  } catch (...) {
    return nullptr;
  }
}

// There is no result to report a failure with, so an exception ends here silently. Null needs no
// test because ClosePropertyHandle ignores it. The handle must not be used after this call, even
// when it is made from a firmware callback and the worker destroys the handler later.
void ZQP_ClosePropertyHandle(void* handle) {
  try {
    zqp::ClosePropertyHandle(zqp::Handler(handle));
  } catch (...) {
  }
}

int ZQP_GetDeviceType(void* handle) {
  // The answer is a device type, not an HRESULT, so null maps to the unknown type and not to an
  // error code.
  if (handle == nullptr) return DEVICE_TYPE_UNKNOWN;
  return zqp::Handler(handle)->DeviceType();
}

long ZQP_GetHardwareInfo(void* handle, DEVICE_HARDWARE_INFO* info) {
  return zqp::AnyFamilyOrZero(handle, [&](BaseHandler* h) {
    // The output is tested inside the body, after the handle. With both null the answer is
    // therefore 0; only a real handle with a null info gives E_POINTER.
    return info == nullptr ? E_POINTER : h->GetHardwareInfo(info);
  });
}

long ZQP_GetFirmwareVerInfo(void* handle, unsigned char* value8, unsigned int* value32,
                            unsigned char* versionByte) {
  return zqp::AnyFamilyOrZero(handle, [&](BaseHandler* h) {
    // The third output is passed as null because this form has no parameter for it; the Ex form
    // below passes all four. GetFirmwareVersion has to keep accepting null in that place.
    return h->GetFirmwareVersion(value8, value32, nullptr, versionByte);
  });
}

long ZQP_GetFirmwareVerInfoEx(void* handle, unsigned char* value8, unsigned int* value32,
                              unsigned int* value32b, unsigned char* versionByte) {
  return zqp::AnyFamilyOrZero(handle, [&](BaseHandler* h) {
    return h->GetFirmwareVersion(value8, value32, value32b, versionByte);
  });
}

long ZQP_GetSerialNo(void* handle, char* serial) {
  return zqp::AnyFamilyOrZero(handle, [&](BaseHandler* h) {
    // The serial number is the last of eight outputs of the handler's call, and the seven others
    // are declined with null. No length goes with the buffer, so the caller must supply one large
    // enough for what the handler writes.
    return h->GetFirmwareVerInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 serial);
  });
}

long ZQP_GetFeatureData(void* handle, unsigned short featureId, unsigned long long* value) {
  return zqp::AnyFamilyOrZero(handle,
                              [&](BaseHandler* h) { return h->FindFeature(featureId, value); });
}

long ZQP_BackupFirmware(void* handle, const char* path, FirmwareProgressCallback callback,
                        void* context) {
  // The callback and its context are handed on untouched, so both must stay valid for as long as
  // the job may call back. The callback may close the handle: ClosePropertyHandle then leaves the
  // destruction to the worker.
  return zqp::AnyFamilyOrZero(
      handle, [&](BaseHandler* h) { return h->BackupFirmware(path, callback, context); });
}

long ZQP_UpgradeFirmware(void* handle, const char* path, FirmwareProgressCallback callback,
                         void* context) {
  return zqp::AnyFamilyOrZero(
      handle, [&](BaseHandler* h) { return h->UpgradeFirmware(path, callback, context); });
}

long ZQP_FinishFirmwareOperations(void* handle, int abort) {
  return zqp::AnyFamilyOrZero(handle,
                              [&](BaseHandler* h) { return h->FinishFirmwareOperations(abort); });
}

long ZQP_IsSignalPresent(void* handle) {
  return zqp::AnyFamilyOrZero(handle, [](BaseHandler* h) { return h->IsSignalPresent(); });
}

long ZQP_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration) {
  return zqp::AnyFamilyOrZero(
      handle, [&](BaseHandler* h) { return h->GetSignalFormat(width, height, frameDuration); });
}

// --- ZQPHD_ -------------------------------------------------------------------

long ZQPHD_IsAutoDetectInputType(void* handle) {
  return zqp::HdFamily(handle, [](HdHandler* h) { return h->IsAutoDetectInputType(); });
}

long ZQPHD_SetAutoDetectInputType(void* handle, int on) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetAutoDetectInputType(on); });
}

long ZQPHD_GetSupportedInputTypes(void* handle, int* mask) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetSupportedInputTypes(mask); });
}

long ZQPHD_GetInputType(void* handle, int* type) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetInputType(type); });
}

long ZQPHD_SetInputType(void* handle, int type) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetInputType(type); });
}

long ZQPHD_IsSignalPresent(void* handle) {
  // The body takes the base class because CVBS and USB handles arrive here too; a method that only
  // the HD class has cannot be used. A CVBS handle is thus served here, yet refused by
  // ZQPHD_GetClip.
  return zqp::AnyFamily(handle, [](BaseHandler* h) { return h->IsSignalPresent(); });
}

long ZQPHD_IsSignalProgressive(void* handle) {
  return zqp::AnyFamily(handle, [](BaseHandler* h) { return h->IsSignalProgressive(); });
}

long ZQPHD_IsSignalChanged(void* handle) {
  return zqp::AnyFamily(handle, [](BaseHandler* h) { return h->IsSignalChanged(); });
}

long ZQPHD_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration) {
  return zqp::AnyFamily(
      handle, [&](BaseHandler* h) { return h->GetSignalFormat(width, height, frameDuration); });
}

long ZQPHD_GetDefClip(void* handle, int* left, int* top, int* width, int* height) {
  return zqp::HdFamily(handle,
                       [&](HdHandler* h) { return h->GetDefClip(left, top, width, height); });
}

long ZQPHD_GetClip(void* handle, int* left, int* top, int* width, int* height) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetClip(left, top, width, height); });
}

long ZQPHD_SetClip(void* handle, int left, int top, int width, int height) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetClip(left, top, width, height); });
}

long ZQPHD_GetSamplingPhaseRange(void* handle, unsigned char* minimum, unsigned char* maximum,
                                 unsigned char* defaultPhase) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    return h->GetSamplingPhaseRange(minimum, maximum, defaultPhase);
  });
}

long ZQPHD_GetSamplingPhase(void* handle, unsigned char* phase) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetSamplingPhase(phase); });
}

long ZQPHD_SetSamplingPhase(void* handle, int automatic, unsigned char phase) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetSamplingPhase(automatic, phase); });
}

long ZQPHD_GetSamplingCountRange(void* handle, int* minimum, int* maximum, int* defaultCount) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    return h->GetSamplingCountRange(minimum, maximum, defaultCount);
  });
}

long ZQPHD_GetSamplingCount(void* handle, int* count) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetSamplingCount(count); });
}

long ZQPHD_SetSamplingCount(void* handle, int count) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetSamplingCount(count); });
}

long ZQPHD_GetScaleType(void* handle, int* type) {
  // On a USB handle this getter answers E_INVALIDARG although ZQPHD_SetScaleType answers S_OK, so
  // a caller cannot confirm the setting by reading it back. The deinterlace and flip pairs behave
  // the same way.
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetScaleType(type); });
}

long ZQPHD_SetScaleType(void* handle, int type) {
  return zqp::HdFamilyUsbNoOp(handle, [&](HdHandler* h) { return h->SetScaleType(type); });
}

long ZQPHD_GetDeinterlaceType(void* handle, int* type) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetDeinterlaceType(type); });
}

long ZQPHD_SetDeinterlaceType(void* handle, int type) {
  return zqp::HdFamilyUsbNoOp(handle, [&](HdHandler* h) { return h->SetDeinterlaceType(type); });
}

long ZQPHD_GetFlipMode(void* handle, int* first, int* second) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetFlipMode(first, second); });
}

long ZQPHD_SetFlipMode(void* handle, int first, int second) {
  return zqp::HdFamilyUsbNoOp(handle, [&](HdHandler* h) { return h->SetFlipMode(first, second); });
}

long ZQPHD_GetVideoProcParamRange(void* handle, int index, int* minimum, int* maximum,
                                  int* defaultValue) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    // The index and the three pointers reach the handler untested, unlike in
    // ZQPCVBS_GetVideoProcParamRange, which checks both before it makes the same call.
    return h->GetColourRange(index, minimum, maximum, defaultValue);
  });
}

long ZQPHD_GetVideoProcParam(void* handle, int index, int* value) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetColour(index, value); });
}

long ZQPHD_SetVideoProcParam(void* handle, int index, int value) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetColour(index, value); });
}

long ZQPHD_GetRGBComponentProcParam(void* handle, int* c1a, int* c1b, int* c2a, int* c2b, int* c3a,
                                    int* c3b) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    // All six arguments have the same type, so a swapped pair would compile without a warning. The
    // order must stay the same here, in the setter below and in the handler.
    return h->GetRGBComponentProcParam(c1a, c1b, c2a, c2b, c3a, c3b);
  });
}

long ZQPHD_SetRGBComponentProcParam(void* handle, int c1a, int c1b, int c2a, int c2b, int c3a,
                                    int c3b) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    return h->SetRGBComponentProcParam(c1a, c1b, c2a, c2b, c3a, c3b);
  });
}

long ZQPHD_IsHDMIPropertySupported(void* handle) {
  return zqp::HdFamily(handle, [](HdHandler* h) { return h->IsHDMIPropertySupported(); });
}

long ZQPHD_GetHDMIInfoFrame(void* handle, int kind, ZQP_INFOFRAME* record) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetHDMIInfoFrame(kind, record); });
}

long ZQPHD_GetAKSV(void* handle, unsigned char* aksv) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetAKSV(aksv); });
}

long ZQPHD_SetRepeaterMode(void* handle, const unsigned char* record) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetRepeaterMode(record); });
}

long ZQPHD_SetEDID(void* handle, const unsigned char* data, int length) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetEDID(data, length); });
}

long ZQPHD_GetEDID(void* handle, unsigned char* data, int* length) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetEDID(data, length); });
}

long ZQPHD_EnableEventNotify(void* handle, unsigned int eventId, void* event) {
  return zqp::HdFamily(handle, [&](HdHandler* h) {
    // The event set is fixed, so the caller chooses only the id within it. The event handle is
    // passed on without being duplicated or closed here.
    return h->EnableEventNotify(&zqp::EVENTSETID_CAPTURE, eventId, static_cast<HANDLE>(event));
  });
}

long ZQPHD_GetHDCPStatus(void* handle, int* status) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetHDCPStatus(status); });
}

long ZQPHD_SetHDCPContent(void* handle, int content) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->SetHDCPContent(content); });
}

long ZQPHD_GetHDCPContent(void* handle, int* content) {
  return zqp::HdFamily(handle, [&](HdHandler* h) { return h->GetHDCPContent(content); });
}

// --- ZQPCVBS_ -----------------------------------------------------------------

long ZQPCVBS_IsSignalPresent(void* handle) {
  // A CVBS handle reaches this query through three exports: ZQP_, ZQPHD_ and this one. They differ
  // in what they refuse: this one turns away HD, Zal and USB handles, which the other two forward.
  return zqp::CvbsFamily(handle, [](CvbsHandler* h) { return h->IsSignalPresent(); });
}

long ZQPCVBS_IsSignalChanged(void* handle) {
  return zqp::CvbsFamily(handle, [](CvbsHandler* h) { return h->IsSignalChanged(); });
}

long ZQPCVBS_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration) {
  return zqp::CvbsFamily(
      handle, [&](CvbsHandler* h) { return h->GetSignalFormat(width, height, frameDuration); });
}

long ZQPCVBS_IsSquarePixelMode(void* handle) {
  return zqp::CvbsFamily(handle, [](CvbsHandler* h) { return h->IsSquarePixelMode(); });
}

long ZQPCVBS_SetSquarePixelMode(void* handle, int mode) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->SetSquarePixelMode(mode); });
}

long ZQPCVBS_GetClip(void* handle, int* x, int* y, int* cx, int* cy) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->GetClip(x, y, cx, cy); });
}

long ZQPCVBS_SetClip(void* handle, int x, int y, int cx, int cy) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->SetClip(x, y, cx, cy); });
}

long ZQPCVBS_GetScaleType(void* handle, int* type) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->GetScaleType(type); });
}

long ZQPCVBS_SetScaleType(void* handle, int type) {
  // There is no USB exception in this family: a USB handle gets E_INVALIDARG here, where
  // ZQPHD_SetScaleType answers S_OK.
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->SetScaleType(type); });
}

long ZQPCVBS_GetDeinterlaceType(void* handle, int* type) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->GetDeinterlaceType(type); });
}

long ZQPCVBS_SetDeinterlaceType(void* handle, int type) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->SetDeinterlaceType(type); });
}

long ZQPCVBS_GetVideoProcParamRange(void* handle, int index, int* minimum, int* maximum,
                                    int* defaultValue) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) {
    // The CVBS getters refuse null outputs, after the index and before the
    // interface is asked.
    if (!h->HasColourControl(index)) return E_INVALIDARG;
    // One null among the three is enough to refuse, and none of the outputs has been written by
    // then. An index without a control and a null minimum together give E_INVALIDARG; a good index
    // with a null maximum gives E_POINTER.
    if (minimum == nullptr || maximum == nullptr || defaultValue == nullptr) return E_POINTER;
    return h->GetColourRange(index, minimum, maximum, defaultValue);
  });
}

long ZQPCVBS_GetVideoProcParam(void* handle, int index, int* value) {
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) {
    // All return statements of this lambda must have the same type, since its return type is
    // deduced from them; a plain int among them would not compile.
    if (!h->HasColourControl(index)) return E_INVALIDARG;
    if (value == nullptr) return E_POINTER;
    return h->GetColour(index, value);
  });
}

long ZQPCVBS_SetVideoProcParam(void* handle, int index, int value) {
  // With no output to protect, the index is not tested here and goes to SetColour as it came.
  return zqp::CvbsFamily(handle, [&](CvbsHandler* h) { return h->SetColour(index, value); });
}
