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
// Streaming: Paused from Stopped commits the allocator and starts the
// thread; Running delivers frame n at stream time n * interval of the
// filter's clock (the process's performance counter without one; at most a
// millisecond early, as fine as the system's waits go), with that
// start time, the next frame's as its stop time and media times n and n + 1.
// Frame times that pass while the thread is late are skipped (counted, and
// the next sample marked as a discontinuity), so the rate follows the clock.
// Pause keeps the frame count, and stream time continues where it stopped.
// A downstream Receive that fails, a buffer that cannot be had or a frame
// the source cannot fill ends delivery: EC_ERRORABORT with the failure goes
// to the graph's event sink, end of stream downstream, and the thread waits
// for Stop. A Receive answering S_FALSE (the input wants no more samples)
// ends delivery quietly. Stop decommits the allocator (which releases a
// thread waiting for a buffer), wakes the thread and joins it.
//
// The pin is a part of its filter (ComPart): its references are the
// filter's; its IUnknown is its own, the IPin pointer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"
#include "vcard/dshow/video_format.h"

namespace zqp::dshow {

class CaptureFilter;

// What a capture filter delivers. Formats may be asked from any thread; the
// stream calls come from the streaming thread, between Pause and Stop.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The formats offered now, the preferred first.
  virtual std::vector<VideoFormat> Formats() = 0;
  // Before the first frame after Stopped, in the connection's format.
  virtual HRESULT BeginStream(const VideoFormat& format) = 0;
  // Writes frame `number` (0 after BeginStream; skipped frames count) into
  // `data`, which holds at least the format's frame size (`size`).
  virtual HRESULT FillFrame(std::uint64_t number, BYTE* data, DWORD size) = 0;
  virtual void EndStream() = 0;
};

struct StreamStatistics {
  std::uint64_t delivered = 0;  // samples downstream accepted
  std::uint64_t skipped = 0;    // frame times that passed without a sample
  std::uint64_t cpuTime = 0;    // the streaming thread's CPU time, 100 ns
  bool threadAlive = false;     // a streaming thread exists (not yet joined)
  HRESULT error = S_OK;         // what ended delivery, if a failure did
};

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
  StreamStatistics Statistics() const;

 private:
  // The format `type` asks for among those offered, and the interval to deliver at.
  std::optional<VideoFormat> Resolve(const AM_MEDIA_TYPE& type, REFERENCE_TIME* interval);
  // The offered types in EnumMediaTypes order: the chosen one first.
  std::vector<MediaType> OfferedTypes();
  HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type);
  HRESULT DecideAllocator(IMemInputPin* input, DWORD frameBytes, ComPtr<IMemAllocator>& chosen);
  void ClearConnection();

  void StreamMain();
  REFERENCE_TIME StreamNow();
  // Waits until stream time `due` or a state change; false on a state change.
  bool WaitUntil(REFERENCE_TIME due, std::uint64_t generation);
  void EndDelivery(HRESULT error, bool notify);
  void JoinThread();
  void UpdateCpuTime();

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

  // The stream: shared with the streaming thread under stream_.
  mutable std::mutex stream_;
  std::condition_variable wake_;
  std::thread thread_;
  HANDLE wakeEvent_ = nullptr;  // auto-reset; set on every state change
  bool stopRequested_ = false;
  bool running_ = false;
  bool halted_ = false;  // delivery ended until Stop
  std::uint64_t generation_ = 0;
  ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME counterBase_ = 0;  // without a clock: the counter time at stream time 0
  REFERENCE_TIME pausedAt_ = 0;     // stream time when delivery last paused
  std::uint64_t nextFrame_ = 0;
  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> skipped_{0};
  std::atomic<std::uint64_t> cpuTime_{0};
  std::atomic<HRESULT> error_{S_OK};
  std::atomic<bool> threadAlive_{false};
};

}  // namespace zqp::dshow
