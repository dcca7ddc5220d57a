// The output pin of a capture filter and its streaming thread.
//
// The pin offers the formats of a FrameSource (IEnumMediaTypes, and
// IAMStreamConfig with one VIDEO_STREAM_CONFIG_CAPS per format), answers
// AMPROPERTY_PIN_CATEGORY with PIN_CATEGORY_CAPTURE through its
// IKsPropertySet, connects to a downstream input pin and agrees an allocator
// with it through IMemInputPin: the input pin's own if it has one that takes
// the frame size, else a system memory allocator (CLSID_MemoryAllocator) the
// pin makes itself.
//
// Streaming is its StreamThread's (stream_thread.h): Paused from Stopped
// starts it on the connection, Running delivers, Stop joins it.
//
// The pin is a part of its filter (ComPart): its references are the
// filter's; its IUnknown is its own, the IPin pointer.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/frame_source.h"
#include "vcard/dshow/media_type.h"
#include "vcard/dshow/stream_thread.h"
#include "vcard/dshow/video_format.h"

namespace zqp::dshow {

class CaptureFilter;

class CapturePin final
    : public ComPart<ComInterface<IPin, IID_IPin>, ComInterface<IKsPropertySet, IID_IKsPropertySet>,
                     ComInterface<IAMStreamConfig, IID_IAMStreamConfig>> {
 public:
  // Buffers asked of an allocator at least.
  static constexpr long kBuffers = 4;

  CapturePin(CaptureFilter& filter, const wchar_t* name, FrameSource& source);
  ~CapturePin();
  CapturePin(const CapturePin&) = delete;
  CapturePin& operator=(const CapturePin&) = delete;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;

  // IKsPropertySet: AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, read only.
  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength) override;
  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength, DWORD* returned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // IAMStreamConfig. SetFormat takes one of the offered formats (with an
  // interval in its range); it is the first type EnumMediaTypes lists and
  // the one Connect tries first. While connected, a different format is
  // taken only if the downstream pin accepts it, and the graph reconnects.
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // --- for the filter, under its state lock
  HRESULT Active();
  void Run(REFERENCE_TIME start, IReferenceClock* clock);
  void PauseStream();
  void Inactive();

  const std::wstring& Name() const { return name_; }
  bool IsConnected() const;
  StreamStatistics Statistics() const { return stream_.Statistics(); }

 private:
  // The format `type` asks for among those offered, and the interval to deliver at.
  std::optional<VideoFormat> Resolve(const AM_MEDIA_TYPE& type, REFERENCE_TIME* interval);
  // The offered types in EnumMediaTypes order: the chosen one first.
  std::vector<MediaType> OfferedTypes();
  HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type);
  HRESULT DecideAllocator(IMemInputPin* input, DWORD frameBytes, ComPtr<IMemAllocator>& chosen);
  void ClearConnection();

  CaptureFilter& filter_;
  const std::wstring name_;
  FrameSource& source_;

  // The connection: changed under the filter's state lock, read under data_.
  mutable std::mutex data_;
  ComPtr<IPin> connected_;
  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
  MediaType mediaType_;
  VideoFormat format_;
  REFERENCE_TIME interval_ = 0;
  std::optional<MediaType> chosen_;  // by SetFormat

  StreamThread stream_;
};

}  // namespace zqp::dshow
