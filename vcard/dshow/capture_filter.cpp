/*
 * Turns the graph's commands into calls on a single capture pin, which owns the stream. Stop,
 * Pause and Run move state_ and start, pause or stop the pin's stream under the state lock, so a
 * transition is complete before another begins. The clock set by SetSyncSource is handed on when
 * Run starts the stream. Events come back from the pin through Notify, which uses a lock of its
 * own.
 */
#include "vcard/dshow/capture_filter.h"

#include <cwchar>

#include "vcard/dshow/enumerators.h"

namespace zqp::dshow {
namespace {

// Copies `text` into a FILTER_INFO name, cut to fit.
void CopyName(const std::wstring& text, WCHAR (&out)[MAX_FILTER_NAME]) {
  // One slot is kept for the terminator: MAX_FILTER_NAME is 128, so a 200-character name keeps its
  // first 127 characters.
  const std::size_t n = std::min<std::size_t>(text.size(), MAX_FILTER_NAME - 1);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = text[i];
  out[n] = 0;
}

}  // namespace

CaptureFilter::CaptureFilter(REFCLSID clsid, const wchar_t* pinName, FrameSource& source)
    : clsid_(clsid), pin_(std::make_unique<CapturePin>(*this, pinName, source)) {}

CaptureFilter::~CaptureFilter() {
  // Nothing holds the filter now, so nothing can be streaming but a graph that
  // released it running; stop that stream before the pin goes.
  pin_->Inactive();
  pin_.reset();
}

HRESULT CaptureFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CaptureFilter::Stop() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // A filter already stopped leaves the pin alone, so repeated stops succeed without effect.
  if (state_ != State_Stopped) pin_->Inactive();
  state_ = State_Stopped;
  return S_OK;
}

HRESULT CaptureFilter::Pause() {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  if (state_ == State_Stopped) {
    // On failure state_ stays State_Stopped, so a later Pause tries to start the stream again.
    const HRESULT hr = pin_->Active();
    if (FAILED(hr)) return hr;
  } else if (state_ == State_Running) {
    pin_->PauseStream();
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CaptureFilter::Run(REFERENCE_TIME start) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  if (state_ == State_Stopped) {
    // A stopped filter passes through Pause to get its stream started. Pause takes the state lock
    // again, which works because the mutex is recursive, and leaves state_ at State_Paused, so the
    // test below then runs the pin.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (state_ != State_Running) pin_->Run(start, clock_.Get());
  state_ = State_Running;
  return S_OK;
}

HRESULT CaptureFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  *state = state_;
  return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CaptureFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  // The stream is not told here: a clock set while running reaches it with the next Run that
  // follows a pause or stop.
  clock_.Share(clock);
  return S_OK;
}

HRESULT CaptureFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  clock_.CopyTo(clock);
  return S_OK;
}

HRESULT CaptureFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  return PinEnumerator::Create({static_cast<IPin*>(pin_.get())}, pins);
}

HRESULT CaptureFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  // The id is the pin's name, the same string CapturePin::QueryId gives out.
  if (pin_->Name() != id) return VFW_E_NOT_FOUND;
  *pin = pin_.get();
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CaptureFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  CopyName(name_, info->achName);
  info->pGraph = graph_;
  // The caller receives a counted reference and must release it, although the filter itself holds
  // none.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT CaptureFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  graph_ = graph;
  name_ = name != nullptr ? name : L"";
  // The sink is held without a reference, like the graph.
  const ComPtr<IMediaEventSink> sink = Query<IMediaEventSink>(graph, IID_IMediaEventSink);
  std::lock_guard<std::mutex> sinkLock(sinkLock_);
  sink_ = sink.Get();
  return S_OK;
}

HRESULT CaptureFilter::QueryVendorInfo(LPWSTR* info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

ULONG CaptureFilter::GetMiscFlags() {
  return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

FILTER_STATE CaptureFilter::State() const {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  return state_;
}

IFilterGraph* CaptureFilter::Graph() const {
  std::lock_guard<std::recursive_mutex> lock(stateLock_);
  return graph_;
}

void CaptureFilter::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
  // The lock is kept during the call, so JoinFilterGraph cannot replace the uncounted sink pointer
  // while it is in use.
  std::lock_guard<std::mutex> lock(sinkLock_);
  if (sink_ != nullptr) sink_->Notify(code, param1, param2);
}

}  // namespace zqp::dshow
