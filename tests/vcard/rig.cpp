#include "vcard/rig.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vcard/dshow/enumerators.h"

namespace zqp::vcard::test {

VideoFormat Format(dshow::Subtype subtype, LONG width, LONG height, REFERENCE_TIME interval) {
  VideoFormat f;
  f.subtype = subtype;
  f.width = width;
  f.height = height;
  f.interval = interval;
  // One unit of slack on each side: an interval of 333333 gives the range 333332 to 333334, so a
  // rate of 30 converted by truncating or by rounding still lands inside.
  f.minInterval = interval - 1;
  f.maxInterval = interval + 1;
  return f;
}

MediaType WithVideoInfo(const MediaType& type, const std::function<void(VIDEOINFOHEADER&)>& edit) {
  MediaType out(type.Get());
  // Edits a local copy, since the block behind the format pointer is raw bytes. When the type has
  // no full header, the edit starts from zeros.
  VIDEOINFOHEADER vih = VideoInfoOf(out.Get());
  edit(vih);
  out.SetFormat(&vih, sizeof(vih));
  return out;
}

VIDEOINFOHEADER VideoInfoOf(const AM_MEDIA_TYPE& type) {
  VIDEOINFOHEADER vih;
  // A missing or short format block yields a header of zeros instead of an error. LumaAt relies on
  // this: width 0 makes it answer -1 for any pixel.
  std::memset(&vih, 0, sizeof(vih));
  if (type.pbFormat != nullptr && type.cbFormat >= sizeof(vih))
    std::memcpy(&vih, type.pbFormat, sizeof(vih));
  return vih;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it gets at least one try even with a zero
  // timeout. It runs on the calling thread, and a slow condition can overrun the timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// --- TestSource ---------------------------------------------------------------------

std::vector<VideoFormat> TestSource::Formats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return formats;
}

HRESULT TestSource::BeginStream(const VideoFormat&) {
  // Counted before the result is given, so a start that is told to fail still shows in `begun`.
  ++begun;
  return beginResult;
}

HRESULT TestSource::FillFrame(std::uint64_t number, BYTE* data, DWORD size) {
  // Frame numbers start wherever the caller starts them: with failAt = 3, numbers 0, 1 and 2 are
  // filled, and 3 and above return fillResult with the buffer untouched.
  if (number >= failAt) return fillResult;
  std::memset(data, 0x5A, size);
  // The stamp overwrites the start of the fill pattern in the machine's byte order. A buffer under
  // eight bytes gets only as much of it as fits. TestSink::Receive copies it back the same way.
  std::memcpy(data, &number, std::min<DWORD>(size, sizeof(number)));
  return S_OK;
}

void TestSource::EndStream() {
  ++ended;
}

TestFilter* TestFilter::Create() {
  return new TestFilter();
}

TestFilter::TestFilter() : CaptureFilter(GUID_NULL, L"Capture", source) {
  // `source` is a member and is constructed after the base, so its formats can be filled in only
  // here, in the constructor's body.
  source.formats = {Format(dshow::Subtype::kYuy2, 64, 48, k100Fps),
                    Format(dshow::Subtype::kRgb32, 32, 24, k100Fps)};
}

TestFilter::~TestFilter() {
  Stop();  // the stream calls `source`, which goes before the base
}

// --- FailingAllocator ------------------------------------------------------------------

class FailingAllocator final : public ComObject<ComInterface<IMemAllocator, IID_IMemAllocator>> {
 public:
  explicit FailingAllocator(TestSink& sink)
      : sink_(sink), inner_(Create<IMemAllocator>(CLSID_MemoryAllocator, IID_IMemAllocator)) {}

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override {
    if (FAILED(sink_.setPropertiesResult)) return sink_.setPropertiesResult;
    return inner_ ? inner_->SetProperties(request, actual) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override {
    return inner_->GetProperties(props);
  }
  HRESULT STDMETHODCALLTYPE Commit() override {
    if (FAILED(sink_.commitResult)) return sink_.commitResult;
    return inner_->Commit();
  }
  HRESULT STDMETHODCALLTYPE Decommit() override { return inner_->Decommit(); }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) override {
    if (handedOut_++ >= sink_.getBufferFailsAfter) {
      if (sample != nullptr) *sample = nullptr;
      return sink_.getBufferResult;
    }
    return inner_->GetBuffer(sample, start, stop, flags);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override {
    return inner_->ReleaseBuffer(sample);
  }

 private:
  ~FailingAllocator() override = default;
  TestSink& sink_;
  ComPtr<IMemAllocator> inner_;
  std::atomic<std::uint64_t> handedOut_{0};
};

// --- TestSink -------------------------------------------------------------------------

TestSink* TestSink::Create() {
  return new TestSink();
}

HRESULT TestSink::QueryInterface(REFIID iid, void** object) {
  if (!memInput && object != nullptr && IsEqualGUID(iid, IID_IMemInputPin)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(iid, object);
}

HRESULT TestSink::Connect(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;
}

HRESULT TestSink::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  if (QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard<std::mutex> lock(mutex_);
  if (connector_) return VFW_E_ALREADY_CONNECTED;
  connector_.Share(connector);
  type_ = MediaType(*type);
  return S_OK;
}

HRESULT TestSink::Disconnect() {
  ComPtr<IPin> old;
  ComPtr<IMemAllocator> allocator;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(connector_);
    allocator = std::move(notified_);
  }
  // Released outside the lock: a release may call back.
  return old ? S_OK : S_FALSE;
}

HRESULT TestSink::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  connector_.CopyTo(pin);
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT TestSink::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connector_) return VFW_E_NOT_CONNECTED;
  return dshow::CopyMediaTypeContents(*type, type_.Get());
}

HRESULT TestSink::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  // The sink belongs to no filter, so callers must be ready for a null filter here.
  info->pFilter = nullptr;
  info->dir = PINDIR_INPUT;
  // Three characters: the two letters and the terminating zero.
  std::memcpy(info->achName, L"In", 3 * sizeof(WCHAR));
  return S_OK;
}

HRESULT TestSink::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT TestSink::QueryId(LPWSTR*) {
  return E_NOTIMPL;
}

HRESULT TestSink::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // An empty list means no restriction. Otherwise only the subtype is compared; size, rate and
  // major type play no part.
  if (acceptedSubtypes.empty()) return S_OK;
  for (const GUID& g : acceptedSubtypes)
    if (IsEqualGUID(g, type->subtype)) return S_OK;
  return S_FALSE;
}

HRESULT TestSink::EnumMediaTypes(IEnumMediaTypes** types) {
  return dshow::MediaTypeEnumerator::Create(proposed, types);
}

HRESULT TestSink::QueryInternalConnections(IPin**, ULONG*) {
  return E_NOTIMPL;
}

HRESULT TestSink::EndOfStream() {
  ++endOfStreams_;
  return S_OK;
}

HRESULT TestSink::BeginFlush() {
  return S_OK;
}

HRESULT TestSink::EndFlush() {
  return S_OK;
}

HRESULT TestSink::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}

HRESULT TestSink::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  if (!offerAllocator) return VFW_E_NO_ALLOCATOR;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!own_) own_.Attach(new FailingAllocator(*this));
  own_.CopyTo(allocator);
  return S_OK;
}

HRESULT TestSink::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  if (FAILED(notifyResult)) return notifyResult;
  notifiedReadOnly_ = readOnly != FALSE;
  std::lock_guard<std::mutex> lock(mutex_);
  notified_.Share(allocator);
  return S_OK;
}

HRESULT TestSink::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  // Tells the output pin that the sink has no wishes about buffer size, count or alignment.
  return E_NOTIMPL;
}

HRESULT TestSink::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  // With receiveFailsAfter = 2 the first two samples are recorded and the third and later ones get
  // receiveResult. Refused samples leave no record, so SampleCount stays at 2.
  if (received_++ >= receiveFailsAfter) return receiveResult;
  ReceivedSample r;
  sample->GetTime(&r.start, &r.stop);
  sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  r.syncPoint = sample->IsSyncPoint() == S_OK;
  r.length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr) {
    // The bytes are copied because the buffer goes back to its allocator after the call. A
    // headBytes below eight also shortens the copied frame number, and its remaining bytes stay
    // zero.
    const std::size_t n = std::min<std::size_t>(headBytes, static_cast<std::size_t>(r.length));
    r.head.assign(data, data + n);
    std::memcpy(&r.number, data, std::min<std::size_t>(n, sizeof(r.number)));
  }
  // Called without the lock, so the callback may use Samples or SampleCount. The sample is
  // recorded only afterwards, so WaitForSamples cannot count it before its callback has returned.
  if (onReceive) onReceive(sample);
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.push_back(std::move(r));
  return S_OK;
}

HRESULT TestSink::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  for (long i = 0; i < count; ++i) {
    const HRESULT hr = Receive(samples[i]);
    // Stops at the first result other than S_OK, S_FALSE included, and leaves `processed` at the
    // number taken before it.
    if (hr != S_OK) return hr;
    ++*processed;
  }
  return S_OK;
}

HRESULT TestSink::ReceiveCanBlock() {
  // S_FALSE promises the caller that Receive does not block, so a callback in onReceive that waits
  // breaks that promise.
  return S_FALSE;
}

std::vector<ReceivedSample> TestSink::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

std::size_t TestSink::SampleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_.size();
}

bool TestSink::WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return SampleCount() >= count; }, timeout);
}

bool TestSink::IsConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<bool>(connector_);
}

MediaType TestSink::ConnectedType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_;
}

IMemAllocator* TestSink::NotifiedAllocator() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notified_.Get();
}

bool TestSink::NotifiedOwnAllocator() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notified_ && notified_.Get() == own_.Get();
}

// --- EventGraph ------------------------------------------------------------------------

EventGraph* EventGraph::Create() {
  return new EventGraph();
}

HRESULT EventGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(GraphEvent{code, param1, param2});
  return S_OK;
}

std::vector<GraphEvent> EventGraph::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool EventGraph::WaitForEvent(long code, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&] {
        // Searches a fresh copy of the whole log at each poll, so an event recorded before the
        // call counts too.
        for (const GraphEvent& e : Events())
          if (e.code == code) return true;
        return false;
      },
      timeout);
}

}  // namespace zqp::vcard::test

namespace zqp::vcard::test {

// --- ServerDll ---------------------------------------------------------------------------

ServerDll::ServerDll(const wchar_t* path) {
  module_ = LoadLibraryW(path);
  // Both function pointers stay null after a failed load, and ClassObject and CanUnloadNow then
  // answer E_UNEXPECTED.
  if (module_ == nullptr) return;
  getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
}

ServerDll::~ServerDll() {
  // May unload the code, so filters and factories made through this object have to be released
  // before it goes.
  if (module_ != nullptr) FreeLibrary(module_);
}

HRESULT ServerDll::ClassObject(REFCLSID clsid, REFIID iid, void** object) const {
  if (getClassObject_ == nullptr) return E_UNEXPECTED;
  return getClassObject_(clsid, iid, object);
}

ComPtr<IBaseFilter> ServerDll::CreateCard(REFCLSID clsid) const {
  ComPtr<IBaseFilter> filter;
  void* raw = nullptr;
  if (FAILED(ClassObject(clsid, IID_IClassFactory, &raw)) || raw == nullptr) return filter;
  ComPtr<IClassFactory> factory;
  factory.Attach(static_cast<IClassFactory*>(raw));
  // Cleared so that the old factory pointer cannot be taken for a filter when CreateInstance
  // fails.
  raw = nullptr;
  if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IBaseFilter, &raw)) && raw != nullptr)
    filter.Attach(static_cast<IBaseFilter*>(raw));
  return filter;
}

HRESULT ServerDll::CanUnloadNow() const {
  return canUnloadNow_ != nullptr ? canUnloadNow_() : E_UNEXPECTED;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter) {
  ComPtr<IPin> pin;
  IEnumPins* raw = nullptr;
  if (FAILED(filter->EnumPins(&raw)) || raw == nullptr) return pin;
  ComPtr<IEnumPins> pins;
  pins.Attach(raw);
  IPin* first = nullptr;
  if (pins->Next(1, &first, nullptr) == S_OK) pin.Attach(first);
  return pin;
}

HRESULT LoadedServerCanUnloadNow() {
  // Takes no reference on the module, so there is nothing to free and the query does not itself
  // keep the server loaded.
  HMODULE module = GetModuleHandleW(L"zqpvcard.dll");
  if (module == nullptr) return S_OK;
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return canUnload != nullptr ? canUnload() : E_UNEXPECTED;
}

// --- FrameGrabber ------------------------------------------------------------------------

FrameGrabber* FrameGrabber::Create(std::size_t keep) {
  return new FrameGrabber(keep);
}

HRESULT FrameGrabber::SampleCB(double, IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  Frame f;
  sample->GetTime(&f.start, &f.stop);
  f.length = sample->GetActualDataLength();
  BYTE* data = nullptr;
  // The frame is copied before the lock is taken, so a test reading the records does not wait for
  // the copy. A sample without data is still recorded, with empty bytes.
  if (SUCCEEDED(sample->GetPointer(&data)) && data != nullptr && f.length > 0)
    f.bytes.assign(data, data + f.length);
  std::lock_guard<std::mutex> lock(mutex_);
  // Indexes count the frames seen, not the frames kept: with keep = 2, after five frames the queue
  // holds indexes 3 and 4. Numbering and appending under one lock keeps the queue in index order.
  f.index = count_++;
  frames_.push_back(std::move(f));
  while (frames_.size() > keep_)
    frames_.pop_front();
  return S_OK;
}

std::size_t FrameGrabber::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::vector<Frame> FrameGrabber::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<Frame>(frames_.begin(), frames_.end());
}

bool FrameGrabber::WaitForFrame(std::size_t after, const std::function<bool(const Frame&)>& test,
                                std::chrono::milliseconds timeout, Frame* found) const {
  // Lives across the polls, so `test` sees each frame at most once.
  std::size_t next = after;  // the first index not looked at
  return WaitFor(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Frame& f : frames_) {
          if (f.index < next) continue;
          next = f.index + 1;
          // Runs with the mutex held, so `test` must not call Count, Frames or WaitForFrame on
          // this grabber, and a slow one holds up the streaming thread in SampleCB.
          if (test(f)) {
            if (found != nullptr) *found = f;
            return true;
          }
        }
        return false;
      },
      timeout);
}

// --- CaptureGraph ------------------------------------------------------------------------

HRESULT CaptureGraph::Build(IBaseFilter* source, const GUID& subtype, const AM_MEDIA_TYPE* format,
                            std::size_t keep) {
  // Connects the graph but does not run it; the caller starts it through `control`. After a
  // failure the members made so far stay set, and Release or the destructor drops them.
  graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  builder = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  if (!graph || !builder || !grabberFilter || !renderer) return REGDB_E_CLASSNOTREG;
  grabber = Query<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
  control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
  events = Query<IMediaEvent>(graph.Get(), IID_IMediaEvent);
  if (!grabber || !control || !events) return E_NOINTERFACE;
  HRESULT hr = builder->SetFiltergraph(graph.Get());
  if (SUCCEEDED(hr)) hr = graph->AddFilter(source, L"capture");
  if (SUCCEEDED(hr)) hr = graph->AddFilter(grabberFilter.Get(), L"grabber");
  if (SUCCEEDED(hr)) hr = graph->AddFilter(renderer.Get(), L"null");
  if (FAILED(hr)) return hr;
  // Has to come after the source joined the graph and before RenderStream, so that the pin already
  // has the format when it is connected.
  if (format != nullptr) {
    void* raw = nullptr;
    hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                IID_IAMStreamConfig, &raw);
    if (FAILED(hr) || raw == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<IAMStreamConfig> config;
    config.Attach(static_cast<IAMStreamConfig*>(raw));
    hr = config->SetFormat(const_cast<AM_MEDIA_TYPE*>(format));
    if (FAILED(hr)) return hr;
  }
  AM_MEDIA_TYPE wanted;
  // Fields left at zero do not constrain the connection, so the grabber insists only on video of
  // the given subtype.
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = subtype;
  hr = grabber->SetMediaType(&wanted);
  if (SUCCEEDED(hr)) hr = grabber->SetBufferSamples(FALSE);
  // One-shot mode would stop the stream after the first sample. Buffering is off as well, because
  // FrameGrabber copies the frames itself.
  if (SUCCEEDED(hr)) hr = grabber->SetOneShot(FALSE);
  frames = FrameGrabber::Create(keep);
  // Mode 0 selects SampleCB, which gives access to the sample's times; mode 1 would call BufferCB,
  // which is not implemented here.
  if (SUCCEEDED(hr)) hr = grabber->SetCallback(frames, 0);
  if (FAILED(hr)) return hr;
  return builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, grabberFilter.Get(),
                               renderer.Get());
}

MediaType CaptureGraph::Connected() const {
  MediaType type;
  // The result is not checked: before Build or after a failed connection the caller gets a default
  // MediaType.
  if (grabber) grabber->GetConnectedMediaType(&type.Get());
  return type;
}

void CaptureGraph::Release() {
  // The graph is stopped before the callback is removed and the objects are dropped. Each step
  // checks its pointer, so the destructor can run this again after an explicit call.
  if (control) control->Stop();
  if (grabber) grabber->SetCallback(nullptr, 0);
  events.Reset();
  control.Reset();
  grabber.Reset();
  grabberFilter.Reset();
  renderer.Reset();
  builder.Reset();
  graph.Reset();
  if (frames != nullptr) frames->Release();
  frames = nullptr;
}

int LumaAt(const AM_MEDIA_TYPE& type, const Frame& frame, int x, int y) {
  const VIDEOINFOHEADER vih = VideoInfoOf(type);
  const int w = vih.bmiHeader.biWidth;
  const int h = std::abs(vih.bmiHeader.biHeight);
  if (x < 0 || y < 0 || x >= w || y >= h) return -1;
  if (IsEqualGUID(type.subtype, MEDIASUBTYPE_YUY2)) {
    // Two bytes a pixel with luma first, so chroma is skipped: in a 64 x 48 frame, pixel (3, 2) is
    // at 2 * 64 * 2 + 3 * 2 = 262.
    const std::size_t at = static_cast<std::size_t>(y) * w * 2 + static_cast<std::size_t>(x) * 2;
    return at < frame.bytes.size() ? frame.bytes[at] : -1;
  }
  // A positive height means the bottom row is stored first. In a 32 x 24 frame, pixel (5, 0) is in
  // stored row 23, at byte (23 * 32 + 5) * 4 = 2964.
  const int row = vih.bmiHeader.biHeight > 0 ? h - 1 - y : y;
  const std::size_t at = (static_cast<std::size_t>(row) * w + x) * 4;
  if (at + 2 >= frame.bytes.size()) return -1;
  const int b = frame.bytes[at], g = frame.bytes[at + 1], r = frame.bytes[at + 2];
  // The weights add up to 1000, so white gives 255 and black 0; pure red gives 299 * 255 / 1000 =
  // 76, rounded down.
  return (299 * r + 587 * g + 114 * b) / 1000;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Works on single wchar_t units, so a character outside the basic plane, stored as two of them,
  // becomes two question marks.
  for (wchar_t c : text)
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

namespace {

std::string ReadAll(const std::wstring& path) {
  std::string out;
  // Sharing for writing lets the file be opened even while some process still has it open for
  // output. A file that cannot be opened reads as empty text.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    out.append(buffer, got);
  CloseHandle(file);
  // Turns CR LF line ends into plain LF, so tests can compare with "\n". Lone carriage returns go
  // too.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

}  // namespace

ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments,
                      const std::string& folder, std::chrono::milliseconds timeout) {
  ProgramRun run;
  static std::atomic<unsigned> counter{0};
  // The counter gives each run in this process its own pair of files, run0, run1 and so on. The
  // folder is widened byte by byte, which is right only for ASCII paths.
  const std::wstring base =
      std::wstring(folder.begin(), folder.end()) + L"\\run" + std::to_wstring(counter++);
  const std::wstring outPath = base + L".out";
  const std::wstring errPath = base + L".err";
  // TRUE makes the handles inheritable. Together with the inherit flag of CreateProcessW, this is
  // what lets the child use them as its standard streams.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const auto open = [&](const wchar_t* path, DWORD access, DWORD disposition) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE in = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = open(outPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = open(errPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The quotes keep a program path with spaces together as the first argument. The string is a
    // local, writable one because CreateProcessW may modify the buffer it is given.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
      if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) ==
          WAIT_OBJECT_0) {
        DWORD status = 0;
        if (GetExitCodeProcess(process.hProcess, &status)) run.status = status;
      } else {
        TerminateProcess(process.hProcess, 0xFFFFFFFFu);
        // Termination is only requested by the call above; waiting makes sure the process has
        // ended before its output is read. The status keeps its default, while the partial output
        // is still returned.
        WaitForSingleObject(process.hProcess, INFINITE);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

}  // namespace zqp::vcard::test
