/*
 * Negotiates a media type and an allocator with an input pin and hands the result to the stream
 * that delivers frames. Types are tested by Resolve against the source's formats;
 * AttemptConnection stores an agreed connection, Active copies it into the stream and
 * ClearConnection drops it. The filter's state lock serialises connecting, disconnecting and
 * SetFormat, and is taken before data_, which guards the stored connection and the chosen type.
 * data_ is a plain mutex, so methods that lock it, such as IsConnected and OfferedTypes, must be
 * called without holding it.
 */
#include "vcard/dshow/capture_pin.h"

#include <algorithm>
#include <cstring>

#include "vcard/dshow/capture_filter.h"
#include "vcard/dshow/com_runtime.h"
#include "vcard/dshow/enumerators.h"

namespace zqp::dshow {

CapturePin::CapturePin(CaptureFilter& filter, const wchar_t* name, FrameSource& source)
    : ComPart(static_cast<IBaseFilter&>(filter)),
      filter_(filter),
      name_(name != nullptr ? name : L""),
      source_(source),
      stream_(source, [&filter](long code, LONG_PTR param1, LONG_PTR param2) {
        // The filter is captured by reference, which holds because the filter owns this pin and
        // the pin owns the stream.
        filter.Notify(code, param1, param2);
      }) {}

CapturePin::~CapturePin() {
  // The stream goes first, since it works with the allocator that ClearConnection decommits.
  stream_.Stop();
  ClearConnection();
}

// --- formats --------------------------------------------------------------------

std::optional<VideoFormat> CapturePin::Resolve(const AM_MEDIA_TYPE& type,
                                               REFERENCE_TIME* interval) {
  // The first format in the source's order that accepts the type wins. The result is the asked
  // variant rather than the listed format, so its orientation may differ from the entry that
  // matched. Callers that only want a yes or no pass a null interval.
  for (const VideoFormat& f : source_.Formats()) {
    VideoFormat asked;  // with the orientation the type asks for
    if (Accepts(f, type, interval, &asked)) return asked;
  }
  return std::nullopt;
}

std::vector<MediaType> CapturePin::OfferedTypes() {
  std::vector<MediaType> types;
  std::optional<MediaType> chosen;
  {
    // Only the copy is made under the lock; the source is asked for its formats after it is
    // released.
    std::lock_guard<std::mutex> lock(data_);
    chosen = chosen_;
  }
  // A type chosen earlier is offered only while the source still has a format for it. With formats
  // A, B, C and B chosen, the list is B, A, C: the loop below skips the entry that equals the
  // front one.
  if (chosen && Resolve(chosen->Get(), nullptr)) types.push_back(*chosen);
  for (const VideoFormat& f : source_.Formats()) {
    MediaType t = MakeMediaType(f);
    if (!types.empty() && SameMediaType(types.front().Get(), t.Get())) continue;
    types.push_back(std::move(t));
  }
  return types;
}

// --- connection -----------------------------------------------------------------

bool CapturePin::IsConnected() const {
  std::lock_guard<std::mutex> lock(data_);
  return static_cast<bool>(connected_);
}

HRESULT CapturePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  // Both checks stay true for the rest of the call because the state lock is held throughout.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;

  // A complete type is tried alone: if it fails, nothing else is attempted and its own error is
  // returned.
  if (type != nullptr && IsComplete(*type)) {
    if (!Resolve(*type, nullptr)) return VFW_E_TYPE_NOT_ACCEPTED;
    return AttemptConnection(receivePin, *type);
  }
  // A partial type (or none): ours first, then what the input pin proposes.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (const MediaType& t : OfferedTypes()) {
    if (type != nullptr && !MatchesPartial(*type, t.Get())) continue;
    const HRESULT hr = AttemptConnection(receivePin, t.Get());
    if (SUCCEEDED(hr)) return hr;
    // The latest failure replaces earlier ones, so the error returned at the end belongs to the
    // last type that was really attempted. Types skipped by the filters leave it alone.
    last = hr;
  }
  IEnumMediaTypes* rawTypes = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&rawTypes)) && rawTypes != nullptr) {
    ComPtr<IEnumMediaTypes> theirs;
    theirs.Attach(rawTypes);
    // An enumerator that never ends is cut off.
    for (int i = 0; i < 256; ++i) {
      AM_MEDIA_TYPE* proposed = nullptr;
      ULONG fetched = 0;
      if (theirs->Next(1, &proposed, &fetched) != S_OK || fetched != 1 || proposed == nullptr)
        break;
      MediaType t(*proposed);
      // The proposal is freed as soon as it is copied, so none of the exits below can leak it.
      DeleteMediaTypeCopy(proposed);
      if (type != nullptr && !MatchesPartial(*type, t.Get())) continue;
      // A proposal the source cannot produce is dropped before the other pin is bothered with it.
      if (!Resolve(t.Get(), nullptr)) continue;
      const HRESULT hr = AttemptConnection(receivePin, t.Get());
      if (SUCCEEDED(hr)) return hr;
      last = hr;
    }
  }
  // A refusal of every type is reported as such; other failures as they came.
  return last == VFW_E_TYPE_NOT_ACCEPTED ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

HRESULT CapturePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type) {
  REFERENCE_TIME interval = 0;
  const std::optional<VideoFormat> format = Resolve(type, &interval);
  if (!format) return VFW_E_TYPE_NOT_ACCEPTED;

  // The other pin accepts the type before the transport is settled, so each later failure has to
  // call Disconnect on it; otherwise it would go on believing it is connected. This pin's members
  // are written only once all steps have succeeded, so a failed attempt leaves nothing of itself
  // here and the next type can be tried.
  HRESULT hr = receivePin->ReceiveConnection(this, &type);
  if (FAILED(hr)) return hr;

  ComPtr<IMemInputPin> input;
  hr = QueryInto(receivePin, IID_IMemInputPin, input);
  if (FAILED(hr)) {
    receivePin->Disconnect();
    return VFW_E_NO_TRANSPORT;
  }
  ComPtr<IMemAllocator> allocator;
  hr = DecideAllocator(input.Get(), format->FrameBytes(), allocator);
  if (FAILED(hr)) {
    receivePin->Disconnect();
    return hr;
  }
  // Taken only now, so no call into the other pin is made while data_ is held.
  std::lock_guard<std::mutex> lock(data_);
  connected_.Share(receivePin);
  input_ = std::move(input);
  allocator_ = std::move(allocator);
  mediaType_ = MediaType(type);
  format_ = *format;
  interval_ = interval;
  return S_OK;
}

HRESULT CapturePin::DecideAllocator(IMemInputPin* input, DWORD frameBytes,
                                    ComPtr<IMemAllocator>& chosen) {
  // Zeroed first, so an input pin that states no requirements yields kBuffers buffers of one frame
  // each, alignment 1 and no prefix.
  ALLOCATOR_PROPERTIES request;
  std::memset(&request, 0, sizeof(request));
  input->GetAllocatorRequirements(&request);  // optional: E_NOTIMPL is common

  auto configure = [&](IMemAllocator* allocator) {
    ALLOCATOR_PROPERTIES props;
    props.cBuffers = std::max<long>(request.cBuffers, kBuffers);
    // The larger demand wins. A 1920 x 1080 frame at 4 bytes a pixel needs 8,294,400 bytes, so a
    // request for 4,096 is raised to that, while a request for 9,000,000 is kept.
    props.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(frameBytes));
    props.cbAlign = std::max<long>(request.cbAlign, 1);
    props.cbPrefix = std::max<long>(request.cbPrefix, 0);
    ALLOCATOR_PROPERTIES actual;
    std::memset(&actual, 0, sizeof(actual));
    HRESULT hr = allocator->SetProperties(&props, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed with less than was asked. Fewer buffers are tolerated down to one,
    // but a buffer smaller than a frame is not.
    if (actual.cbBuffer < static_cast<long>(frameBytes) || actual.cBuffers < 1) return E_FAIL;
    // Read-only: the source keeps what it wrote in a buffer and rewrites
    // only what changed when the buffer comes back.
    return input->NotifyAllocator(allocator, TRUE);
  };

  // The input pin's own allocator is preferred. If it cannot be configured its error is dropped
  // and the standard memory allocator is tried; only a failure of that one ends the attempt.
  IMemAllocator* theirs = nullptr;
  if (SUCCEEDED(input->GetAllocator(&theirs)) && theirs != nullptr) {
    ComPtr<IMemAllocator> allocator;
    allocator.Attach(theirs);
    if (SUCCEEDED(configure(allocator.Get()))) {
      chosen = std::move(allocator);
      return S_OK;
    }
  }
  ComPtr<IMemAllocator> own = Create<IMemAllocator>(CLSID_MemoryAllocator, IID_IMemAllocator);
  if (!own) return VFW_E_NO_ALLOCATOR;
  const HRESULT hr = configure(own.Get());
  if (FAILED(hr)) return hr;
  chosen = std::move(own);
  return S_OK;
}

void CapturePin::ClearConnection() {
  ComPtr<IPin> connected;
  ComPtr<IMemInputPin> input;
  ComPtr<IMemAllocator> allocator;
  {
    std::lock_guard<std::mutex> lock(data_);
    // Moving the pointers out empties the members under the lock while the references live on in
    // the locals until return. chosen_ is kept on purpose of the reconnection in SetFormat: it
    // must survive the disconnect to be offered first afterwards.
    connected = std::move(connected_);
    input = std::move(input_);
    allocator = std::move(allocator_);
    mediaType_ = MediaType();
  }
  // Released outside the lock: a release may call back into the pin.
  if (allocator) allocator->Decommit();
}

HRESULT CapturePin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;  // an output pin connects; it is not connected to
}

HRESULT CapturePin::Disconnect() {
  // Only this side is cleared; the other pin is not told, as whoever breaks a connection
  // disconnects each pin in turn. A pin that was not connected answers S_FALSE, which still counts
  // as success.
  std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!IsConnected()) return S_FALSE;
  ClearConnection();
  return S_OK;
}

HRESULT CapturePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(data_);
  connected_.CopyTo(pin);
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CapturePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(data_);
  if (!connected_) {
    // Zeroed so that a caller who frees the type's contents despite the error finds null pointers.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaTypeContents(*type, mediaType_.Get());
}

HRESULT CapturePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = &filter_;
  // The reference belongs to the caller, who must release pFilter.
  filter_.AddRef();
  info->dir = PINDIR_OUTPUT;
  const std::size_t n = std::min<std::size_t>(name_.size(), MAX_PIN_NAME - 1);
  for (std::size_t i = 0; i < n; ++i)
    info->achName[i] = name_[i];
  info->achName[n] = 0;
  return S_OK;
}

HRESULT CapturePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT CapturePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  // The terminator is included: a 7-character name takes 8 x 2 = 16 bytes. The caller frees the
  // string with CoTaskMemFree.
  const std::size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

HRESULT CapturePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // S_FALSE passes SUCCEEDED, so callers must compare with S_OK, as SetFormat does when it asks
  // its peer.
  return Resolve(*type, nullptr) ? S_OK : S_FALSE;
}

HRESULT CapturePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  return MediaTypeEnumerator::Create(OfferedTypes(), types);
}

HRESULT CapturePin::QueryInternalConnections(IPin**, ULONG*) {
  return E_NOTIMPL;
}

HRESULT CapturePin::EndOfStream() {
  // End of stream and flushes are delivered to input pins by the pin upstream, so an output pin
  // refuses them.
  return E_UNEXPECTED;
}
HRESULT CapturePin::BeginFlush() {
  return E_UNEXPECTED;
}
HRESULT CapturePin::EndFlush() {
  return E_UNEXPECTED;
}
HRESULT CapturePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  return S_OK;
}

// --- IKsPropertySet -------------------------------------------------------------

HRESULT CapturePin::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID, DWORD) {
  // The set is checked before the id, so a caller can tell an unknown set from an unknown property
  // in a known one.
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return kPropSetUnsupported;
  (void)id;
  return kPropIdUnsupported;  // the category is read only
}

HRESULT CapturePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataLength,
                        DWORD* returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return kPropSetUnsupported;
  // The category is the one property served; it is how a capture graph builder recognises this as
  // a capture pin.
  if (id != AMPROPERTY_PIN_CATEGORY) return kPropIdUnsupported;
  if (data == nullptr) return E_POINTER;
  // A buffer below the 16 bytes of a GUID is refused rather than partly filled.
  if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  if (returned != nullptr) *returned = sizeof(GUID);
  return S_OK;
}

HRESULT CapturePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return kPropSetUnsupported;
  if (id != AMPROPERTY_PIN_CATEGORY) return kPropIdUnsupported;
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// --- IAMStreamConfig ------------------------------------------------------------

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  ComPtr<IPin> peer;
  {
    std::lock_guard<std::recursive_mutex> lock(filter_.StateLock());
    if (!Resolve(*type, nullptr)) return VFW_E_INVALIDMEDIATYPE;
    // Without a connection the type is just remembered, and OfferedTypes puts it first at the next
    // Connect.
    if (!IsConnected()) {
      std::lock_guard<std::mutex> data(data_);
      chosen_ = MediaType(*type);
      return S_OK;
    }
    {
      std::lock_guard<std::mutex> data(data_);
      // The connection already uses this type, so it is remembered without a reconnection, and
      // this works even while streaming.
      if (SameMediaType(mediaType_.Get(), *type)) {
        chosen_ = MediaType(*type);
        return S_OK;
      }
      // Copied so that the peer can be questioned after data_ is released, with a reference that
      // keeps it alive.
      peer = connected_;
    }
    if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    // The peer is asked before chosen_ changes, so a refusal leaves both the connection and the
    // earlier choice as they were.
    if (peer->QueryAccept(type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    if (filter_.Graph() == nullptr) return VFW_E_NOT_IN_GRAPH;
    std::lock_guard<std::mutex> data(data_);
    chosen_ = MediaType(*type);
  }
  // The graph disconnects both pins and connects them again, this pin trying
  // the chosen type first; outside the state lock, as it calls back here.
  IFilterGraph* graph = filter_.Graph();
  ComPtr<IFilterGraph2> graph2;
  if (graph == nullptr || FAILED(QueryInto(graph, IID_IFilterGraph2, graph2)))
    return VFW_E_NOT_IN_GRAPH;
  return graph2->ReconnectEx(this, type);
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  {
    std::lock_guard<std::mutex> lock(data_);
    // While connected the answer is the type in use, even if another was chosen since.
    if (connected_) {
      *type = CreateMediaTypeCopy(mediaType_.Get());
      return *type != nullptr ? S_OK : E_OUTOFMEMORY;
    }
  }
  // OfferedTypes locks data_ itself, so the block above has to end first. Its front entry is the
  // chosen type if that is still valid, otherwise the source's first format.
  const std::vector<MediaType> offered = OfferedTypes();
  if (offered.empty()) return VFW_E_NOT_CONNECTED;
  *type = CreateMediaTypeCopy(offered.front().Get());
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::GetNumberOfCapabilities(int* count, int* size) {
  // The count is that of the source's formats, the list GetStreamCaps indexes; a type set by
  // SetFormat neither adds to it nor reorders it.
  if (count == nullptr || size == nullptr) return E_POINTER;
  *count = static_cast<int>(source_.Formats().size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (type == nullptr || caps == nullptr) return E_POINTER;
  *type = nullptr;
  if (index < 0) return E_INVALIDARG;
  const std::vector<VideoFormat> formats = source_.Formats();
  // The end of the list is S_FALSE, not an error: with 5 formats, indexes 0 to 4 give a type, 5
  // gives S_FALSE and -1 gives E_INVALIDARG.
  if (static_cast<std::size_t>(index) >= formats.size()) return S_FALSE;
  const VideoFormat& f = formats[static_cast<std::size_t>(index)];
  *type = CreateMediaTypeCopy(MakeMediaType(f).Get());
  if (*type == nullptr) return E_OUTOFMEMORY;
  const VIDEO_STREAM_CONFIG_CAPS c = MakeCaps(f);
  // Copied bytewise because the caller's buffer is a plain BYTE pointer with no promised
  // alignment.
  std::memcpy(caps, &c, sizeof(c));
  return S_OK;
}

// --- streaming ----------------------------------------------------------------

HRESULT CapturePin::Active() {
  StreamConnection connection;
  {
    std::lock_guard<std::mutex> lock(data_);
    // Success here lets the filter pause and run with its pin unconnected.
    if (!connected_) return S_OK;  // an unconnected pin has nothing to stream
    // The stream gets references of its own, so its allocator and input pin stay alive for as long
    // as it keeps them.
    connection.allocator = allocator_;
    connection.input = input_;
    connection.peer = connected_;
    connection.format = format_;
    connection.interval = interval_;
  }
  // Started after data_ is released. A failure travels back through the filter's Pause, which then
  // stays stopped.
  return stream_.Start(std::move(connection));
}

void CapturePin::Run(REFERENCE_TIME start, IReferenceClock* clock) {
  // The filter calls this for an unconnected pin too, so the stream must accept Run, Pause and
  // Stop without a Start before them.
  stream_.Run(start, clock);
}

void CapturePin::PauseStream() {
  stream_.Pause();
}

void CapturePin::Inactive() {
  // Reached from the filter's Stop with the state lock held, so nothing the stream waits for here
  // may need that lock.
  stream_.Stop();
}

}  // namespace zqp::dshow
