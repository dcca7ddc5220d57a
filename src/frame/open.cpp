#include "frame/open.h"

#include <memory>
#include <new>
#include <utility>

#include "families/cvbs/cvbs_handler.h"
#include "families/hd/hd_handler.h"
#include "families/usb/hid_discovery.h"
#include "families/usb/hid_handler.h"
#include "families/zal/zal_handler.h"
#include "ks/ks_access.h"
#include "ks/sets.h"
#include "tooling/open_with_services.h"

namespace zqp {
namespace {

// Only the exact answer S_OK with an interface counts; the test reference is
// released at once, whatever the answer.
bool OffersZalInterface(IUnknown* filter) {
  void* raw = nullptr;
  const HRESULT hr = filter->QueryInterface(IID_IZalCaptureDevice, &raw);
  if (raw != nullptr) static_cast<IUnknown*>(raw)->Release();
  return hr == S_OK && raw != nullptr;
}

}  // namespace

CZQPropertyHandler* OpenPropertyHandle(IUnknown* filter, const char* devicePath,
                                       IDeviceServices& services) {
  if (filter == nullptr) return nullptr;

  // What the detection holds lives for this call only: on every way out the
  // IKsPropertySet is released first, then the IKsControl.
  ComPtr<IKsControl> control;
  ComPtr<IKsPropertySet> propertySet;
  if (FAILED(QueryInto(filter, IID_IKsPropertySet, propertySet))) return nullptr;
  QueryInto(propertySet.Get(), IID_IKsControl, control);

  std::unique_ptr<CZQPropertyHandler> handler;
  if (ks::IsReadable(propertySet.Get(), PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_DEINTERLACE_TYPE)) {
    handler.reset(new (std::nothrow) CZQCVBSPropertyHandler());
  } else if (ks::IsReadable(propertySet.Get(), PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS)) {
    handler.reset(new (std::nothrow) CZQHDCapturePropertyHandler());
  } else if (OffersZalInterface(filter)) {
    handler.reset(new (std::nothrow) CZalCapturePropertyHandler(filter));
  } else {
    const HANDLE hid = OpenHidInterface(services, devicePath);
    if (hid == INVALID_HANDLE_VALUE) return nullptr;
    services.CloseFile(hid);
    handler.reset(new (std::nothrow) CZQHIDCapturePropertyHandler(devicePath, services));
  }
  if (!handler) return nullptr;

  // The new handler asks its IKsPropertySet for IKsControl itself.
  control.Reset();
  handler->TakeOver(std::move(propertySet));
  handler->Initialize();  // its result does not decide: the handle is usable without it
  return handler.release();
}

void* OpenPropertyHandleWith(void* filter, const char* devicePath, IDeviceServices& services) {
  try {
    return OpenPropertyHandle(static_cast<IUnknown*>(filter), devicePath, services);
  } catch (...) {
    return nullptr;
  }
}

void ClosePropertyHandle(CZQPropertyHandler* handler) {
  if (handler == nullptr) return;
  // From the job's own callback: the worker destroys the handler when it ends.
  if (handler->CloseFromWorker()) return;
  handler->StopFirmwareJob();
  delete handler;
}

}  // namespace zqp
