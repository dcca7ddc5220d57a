// Test objects around the capture machinery and the virtual cards: a frame
// source and filter of the machinery, an input pin that records what it is
// sent and can refuse it, an allocator that fails on request, a graph
// stand-in that records events, and helpers for COM and media types.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "support/test_support.h"
#include "vcard/dshow/capture_filter.h"
#include "vcard/dshow/com_runtime.h"
#include "vcard/dshow/media_type.h"
#include "vcard/dshow/video_format.h"

#include <qedit.h>

// Defined in the platform's strmiids library, declared by no mingw-w64 header.
extern "C" const CLSID CLSID_NullRenderer;
extern "C" const CLSID CLSID_SampleGrabber;

namespace zqp::vcard::test {

using dshow::ComApartment;  // COM in the multithreaded apartment for one test
using dshow::Create;
using dshow::MediaType;
using dshow::VideoFormat;

// The reference count of an object, read by an AddRef and Release pair.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

VideoFormat Format(dshow::Subtype subtype, LONG width, LONG height, REFERENCE_TIME interval);
// 1e7 / rate truncated and rounded fall in a format's interval range.
inline constexpr REFERENCE_TIME k100Fps = 100000;

// A media type with a changed VIDEOINFOHEADER.
MediaType WithVideoInfo(const MediaType& type, const std::function<void(VIDEOINFOHEADER&)>& edit);
VIDEOINFOHEADER VideoInfoOf(const AM_MEDIA_TYPE& type);

// --- a source of the machinery -------------------------------------------------

class TestSource : public dshow::FrameSource {
 public:
  std::vector<VideoFormat> formats;
  // FillFrame fails with `fillResult` from frame `failAt` on.
  std::uint64_t failAt = UINT64_MAX;
  HRESULT fillResult = E_FAIL;
  HRESULT beginResult = S_OK;
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};

  std::vector<VideoFormat> Formats() override;
  HRESULT BeginStream(const VideoFormat& format) override;
  // Writes the frame number into the frame's first eight bytes.
  HRESULT FillFrame(std::uint64_t number, BYTE* data, DWORD size) override;
  void EndStream() override;

 private:
  std::mutex mutex_;
};

// A filter of the machinery over a TestSource (YUY2 64 x 48 and RGB32 32 x 24
// at 100 fps unless the test changes them). Created with one reference.
class TestFilter : public dshow::CaptureFilter {
 public:
  static TestFilter* Create();
  TestSource source;

 private:
  TestFilter();
  ~TestFilter() override;
};

// --- a downstream input pin ------------------------------------------------------

struct ReceivedSample {
  REFERENCE_TIME start = 0, stop = 0;
  LONGLONG mediaStart = 0, mediaStop = 0;
  bool discontinuity = false;
  bool syncPoint = false;
  long length = 0;
  std::uint64_t number = 0;        // the frame number TestSource wrote
  std::vector<std::uint8_t> head;  // the first bytes of the frame
};

class TestSink final
    : public ComObject<ComInterface<IPin, IID_IPin>, ComInterface<IMemInputPin, IID_IMemInputPin>> {
 public:
  // Behaviour, set before connecting.
  std::vector<GUID> acceptedSubtypes;  // empty: every subtype
  std::vector<MediaType> proposed;     // what EnumMediaTypes offers
  bool offerAllocator = false;         // GetAllocator gives one (else VFW_E_NO_ALLOCATOR)
  bool memInput = true;                // answers IMemInputPin
  HRESULT setPropertiesResult = S_OK;  // of the offered allocator, and of any given one
  HRESULT commitResult = S_OK;
  HRESULT notifyResult = S_OK;                     // of NotifyAllocator
  std::uint64_t getBufferFailsAfter = UINT64_MAX;  // buffers handed out before failing
  HRESULT getBufferResult = E_OUTOFMEMORY;
  std::uint64_t receiveFailsAfter = UINT64_MAX;  // samples taken before refusing
  HRESULT receiveResult = E_FAIL;
  std::size_t headBytes = 8;  // bytes of each sample kept
  // Called in Receive with the sample, on the streaming thread.
  std::function<void(IMediaSample*)> onReceive;

  static TestSink* Create();

  // IMemInputPin only while `memInput` holds.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override;

  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count,
                                            long* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // What happened.
  std::vector<ReceivedSample> Samples() const;
  std::size_t SampleCount() const;
  // Waits until `count` samples arrived (or `timeout` passed).
  bool WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) const;
  int EndOfStreams() const { return endOfStreams_.load(); }
  bool IsConnected() const;
  MediaType ConnectedType() const;
  // The allocator NotifyAllocator was given (its class, for the test to check).
  IMemAllocator* NotifiedAllocator() const;
  bool NotifiedOwnAllocator() const;
  // Whether NotifyAllocator said the samples are read-only.
  bool NotifiedReadOnly() const { return notifiedReadOnly_.load(); }

 private:
  TestSink() = default;
  ~TestSink() override = default;

  mutable std::mutex mutex_;
  ComPtr<IPin> connector_;
  MediaType type_;
  ComPtr<IMemAllocator> own_;  // the allocator GetAllocator hands out
  ComPtr<IMemAllocator> notified_;
  std::vector<ReceivedSample> samples_;
  std::atomic<int> endOfStreams_{0};
  std::atomic<bool> notifiedReadOnly_{false};
  std::atomic<std::uint64_t> received_{0};
};

// --- a graph stand-in -----------------------------------------------------------------

struct GraphEvent {
  long code;
  LONG_PTR param1, param2;
};

// IFilterGraph (nothing but reference counting) and IMediaEventSink, for a
// filter joined to it by hand.
class EventGraph final : public ComObject<ComInterface<IFilterGraph, IID_IFilterGraph>,
                                          ComInterface<IMediaEventSink, IID_IMediaEventSink>> {
 public:
  static EventGraph* Create();

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

  std::vector<GraphEvent> Events() const;
  bool WaitForEvent(long code, std::chrono::milliseconds timeout) const;

 private:
  EventGraph() = default;
  ~EventGraph() override = default;
  mutable std::mutex mutex_;
  std::vector<GraphEvent> events_;
};

// Polls `done` until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// --- the virtual cards' server ------------------------------------------------------

// zqpvcard.dll loaded into the test, its classes made through its own entry
// points (no registration needed).
class ServerDll {
 public:
  explicit ServerDll(const wchar_t* path);
  ~ServerDll();
  ServerDll(const ServerDll&) = delete;
  ServerDll& operator=(const ServerDll&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  HRESULT ClassObject(REFCLSID clsid, REFIID iid, void** object) const;
  ComPtr<IBaseFilter> CreateCard(REFCLSID clsid) const;
  // DllCanUnloadNow: S_OK once nothing of the server is alive.
  HRESULT CanUnloadNow() const;

 private:
  HMODULE module_ = nullptr;
  HRESULT(STDAPICALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
};

// The filter's first pin (a card's only one), or null.
ComPtr<IPin> FirstPin(IBaseFilter* filter);

// DllCanUnloadNow of the copy of zqpvcard.dll loaded in this process (by COM
// or by a ServerDll), or S_OK when none is loaded.
HRESULT LoadedServerCanUnloadNow();

// A frame as a sample grabber saw it: its times and a few pixels.
struct Frame {
  std::size_t index = 0;  // 0 for the first frame the grabber saw
  REFERENCE_TIME start = 0, stop = 0;
  long length = 0;
  std::vector<std::uint8_t> bytes;  // the whole frame, when kept
};

// ISampleGrabberCB keeping the last `keep` frames, on the streaming thread.
class FrameGrabber final : public ComObject<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  static FrameGrabber* Create(std::size_t keep);

  HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  std::size_t Count() const;          // frames seen
  std::vector<Frame> Frames() const;  // frames kept, oldest first
  // The first frame from index `after` on for which `test` holds, waiting up
  // to `timeout`; frames no longer kept are not looked at.
  bool WaitForFrame(std::size_t after, const std::function<bool(const Frame&)>& test,
                    std::chrono::milliseconds timeout, Frame* found = nullptr) const;

 private:
  explicit FrameGrabber(std::size_t keep) : keep_(keep) {}
  ~FrameGrabber() override = default;
  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::deque<Frame> frames_;
  std::size_t count_ = 0;
};

// A capture graph of the platform's objects: the capture graph builder
// renders the source's capture pin into a sample grabber (set to `subtype`)
// and a null renderer. `format`, when given, is set on the capture pin first
// through IAMStreamConfig (found by the builder's FindInterface).
struct CaptureGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  FrameGrabber* frames = nullptr;  // with a reference

  HRESULT Build(IBaseFilter* source, const GUID& subtype, const AM_MEDIA_TYPE* format,
                std::size_t keep = 64);
  // The media type the grabber was connected with.
  MediaType Connected() const;
  void Release();
  ~CaptureGraph() { Release(); }
};

// Pixels of a frame of `type` (YUY2 or RGB32, positive height): the luma at
// (x, y), top row 0.
int LumaAt(const AM_MEDIA_TYPE& type, const Frame& frame, int x, int y);

std::string Narrow(const std::wstring& text);

// --- another program ------------------------------------------------------------------

// What a run of a program wrote, and its exit status.
struct ProgramRun {
  DWORD status = 0xFFFFFFFFu;  // when it could not be started or did not end in time
  std::string out, err;
};

// Runs `program` with the command line `arguments` after its name, in this
// process's environment and current folder, its standard input empty and its
// standard output and error in files of `folder`; waits up to `timeout`.
ProgramRun RunProgram(const std::wstring& program, const std::wstring& arguments,
                      const std::string& folder, std::chrono::milliseconds timeout);

}  // namespace zqp::vcard::test
