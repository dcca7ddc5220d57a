// The system's video capture devices, as the command-line tool lists them.
//
// The tool's own platform code (the library is handed a filter; it does not
// look for one).
// Windows asks the DirectShow system device enumerator for its video input
// category; the host has no such devices and finds none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zqp_os.h"

namespace zqpctl {

// Releases the one reference it owns.
struct ComRelease {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
template <class T>
using ComRef = std::unique_ptr<T, ComRelease>;

// One video capture device: the capture filter bound from its moniker and the
// two texts of the moniker's property bag.
struct CaptureDevice {
  std::string friendlyName;   // UTF-8
  std::string devicePath;     // in the ANSI code page, as ZQP_OpenPropertyHandle takes it
  ComRef<IUnknown> filter;    // null when the filter could not be bound
  HRESULT bindResult = S_OK;  // the failure of binding the filter, if any
};

// Keeps COM usable on the constructing thread while it lives. Capture devices
// and their filters must not outlive it.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // The result of initialising COM (S_OK where there is nothing to initialise).
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_ = S_OK;
  bool uninitialize_ = false;
};

// Appends the system's video capture devices to `devices`, in the order the
// system enumerates them. Returns S_OK (also for none) or the failure of the
// enumeration itself; a device whose filter cannot be bound is still listed.
HRESULT EnumerateCaptureDevices(std::vector<CaptureDevice>& devices);

}  // namespace zqpctl
