// A DirectShow capture source filter with one output pin (CapturePin).
//
// IBaseFilter (with IMediaFilter and IPersist) and IAMFilterMiscFlags
// (AM_FILTER_MISC_FLAGS_IS_SOURCE). One reference count for the filter and
// its pin (a ComObject and its ComPart); the object deletes itself at zero
// and holds a module lock while it lives. A derived filter adds interfaces
// of its own as a ComExtension, and those of objects it contains through
// QueryMore.
//
// The graph is held without a reference (the graph holds the filter), as is
// its IMediaEventSink; the clock is held with one. State changes, connection
// changes and IAMStreamConfig calls are serialised by the state lock, which
// the streaming thread never takes, so a Stop may join it while holding the
// lock. GetState answers VFW_S_CANT_CUE while paused: a live source delivers
// nothing before it runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "vcard/dshow/capture_pin.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/module.h"

namespace zqp::dshow {

class CaptureFilter
    : public ComObject<ComInterface<IBaseFilter, IID_IBaseFilter, IID_IMediaFilter, IID_IPersist>,
                       ComInterface<IAMFilterMiscFlags, IID_IAMFilterMiscFlags>> {
 public:
  // `source` must outlive the filter (a derived filter passes itself or a member).
  CaptureFilter(REFCLSID clsid, const wchar_t* pinName, FrameSource& source);
  CaptureFilter(const CaptureFilter&) = delete;
  CaptureFilter& operator=(const CaptureFilter&) = delete;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

  // --- for the pin and derived filters
  CapturePin& Pin() { return *pin_; }
  FILTER_STATE State() const;
  std::recursive_mutex& StateLock() { return stateLock_; }
  // The graph the filter is in (no reference taken), or null.
  IFilterGraph* Graph() const;
  // Sends an event to the graph's event sink, if the filter is in a graph.
  // Safe from the streaming thread.
  void Notify(long code, LONG_PTR param1, LONG_PTR param2);
  long References() const { return static_cast<long>(ComObject::References()); }

 protected:
  ~CaptureFilter() override;

 private:
  const ModuleLock moduleLock_;
  const CLSID clsid_;
  mutable std::recursive_mutex stateLock_;
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
  mutable std::mutex sinkLock_;
  IMediaEventSink* sink_ = nullptr;
  std::unique_ptr<CapturePin> pin_;
};

}  // namespace zqp::dshow
