// A frame from a capture filter through a DirectShow graph of its own: the
// filter's first output pin, the sample grabber (qedit) set to RGB32, a null
// renderer. The grabber's callback copies the first frame; the graph stops and
// lets the filter go again, so that the filter serves the next graph (and the
// property handles the tool holds on it meanwhile).
//
// Not dshow.h: it includes an errors.h, and the tool has one of its own.
#include <windows.h>
// After windows.h.
#include <strmif.h>
// After strmif.h.
#include <amvideo.h>
#include <control.h>
#include <qedit.h>
#include <uuids.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/capture_devices.h"
#include "snapshot/capture.h"

namespace zqpctl::snapshot {
namespace {

// The sample grabber and the null renderer of qedit.dll (the headers declare
// their interfaces, not their classes).
const CLSID kSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

constexpr DWORD kFrameWaitMs = 5000;

std::string HresultText(const char* step, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s failed (0x%08lX)", step,
                static_cast<unsigned long>(static_cast<unsigned int>(hr)));
  return text;
}

template <class T>
ComRef<T> Query(IUnknown* object, REFIID iid) {
  void* raw = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &raw))) return ComRef<T>();
  return ComRef<T>(static_cast<T*>(raw));
}

template <class T>
ComRef<T> Create(REFCLSID clsid, REFIID iid, HRESULT& hr) {
  void* raw = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw);
  return ComRef<T>(SUCCEEDED(hr) ? static_cast<T*>(raw) : nullptr);
}

// The first pin of `filter` of that direction.
ComRef<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  IEnumPins* raw = nullptr;
  if (FAILED(filter->EnumPins(&raw)) || raw == nullptr) return ComRef<IPin>();
  const ComRef<IEnumPins> pins(raw);
  for (int i = 0; i < 64; ++i) {
    IPin* pin = nullptr;
    if (pins->Next(1, &pin, nullptr) != S_OK || pin == nullptr) break;
    ComRef<IPin> held(pin);
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return held;
  }
  return ComRef<IPin>();
}

void FreeFormat(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 && mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk != nullptr) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

// Keeps the first buffer the grabber hands over.
class FirstFrame final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISampleGrabberCB)) {
      *object = static_cast<ISampleGrabberCB*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }  // lives on the stack
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
  STDMETHODIMP BufferCB(double, BYTE* data, long size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!got_ && data != nullptr && size > 0) {
      bytes_.assign(data, data + size);
      got_ = true;
      arrived_.notify_all();
    }
    return S_OK;
  }

  bool Wait(std::vector<std::uint8_t>& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(kFrameWaitMs), [this] { return got_; });
    if (got_) bytes.swap(bytes_);
    return got_;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> bytes_;
  bool got_ = false;
};

}  // namespace

bool GrabFrame(IUnknown* filterUnknown, Frame& frame, std::string& why) {
  // The calling thread joins the multithreaded apartment for the graph.
  const ComApartment apartment;
  const ComRef<IBaseFilter> capture = Query<IBaseFilter>(filterUnknown, IID_IBaseFilter);
  if (!capture) {
    why = "the device's filter is no DirectShow filter";
    return false;
  }
  HRESULT hr = S_OK;
  const ComRef<IGraphBuilder> graph =
      Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder, hr);
  if (!graph) return why = HresultText("creating the filter graph", hr), false;
  const ComRef<IBaseFilter> grabberFilter =
      Create<IBaseFilter>(kSampleGrabber, IID_IBaseFilter, hr);
  if (!grabberFilter) return why = HresultText("creating the sample grabber", hr), false;
  const ComRef<IBaseFilter> sink = Create<IBaseFilter>(kNullRenderer, IID_IBaseFilter, hr);
  if (!sink) return why = HresultText("creating the null renderer", hr), false;
  const ComRef<ISampleGrabber> grabber =
      Query<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
  if (!grabber) return why = "the sample grabber has no ISampleGrabber", false;

  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB32;
  wanted.formattype = FORMAT_VideoInfo;
  grabber->SetMediaType(&wanted);

  FirstFrame callback;
  bool ok = false;
  if (FAILED(hr = graph->AddFilter(capture.get(), L"Capture"))) {
    why = HresultText("adding the capture filter to a graph", hr);
    return false;
  }
  graph->AddFilter(grabberFilter.get(), L"Grabber");
  graph->AddFilter(sink.get(), L"Sink");
  const ComRef<IPin> out = PinOf(capture.get(), PINDIR_OUTPUT);
  const ComRef<IPin> grabberIn = PinOf(grabberFilter.get(), PINDIR_INPUT);
  const ComRef<IPin> grabberOut = PinOf(grabberFilter.get(), PINDIR_OUTPUT);
  const ComRef<IPin> sinkIn = PinOf(sink.get(), PINDIR_INPUT);
  const ComRef<IMediaControl> control = Query<IMediaControl>(graph.get(), IID_IMediaControl);
  AM_MEDIA_TYPE connected{};
  if (!out || !grabberIn || !grabberOut || !sinkIn || !control) {
    why = "the capture filter or the grabber lacks a pin";
  } else if (FAILED(hr = graph->ConnectDirect(out.get(), grabberIn.get(), nullptr))) {
    why = HresultText("connecting the capture pin in RGB32", hr);
  } else if (FAILED(hr = graph->ConnectDirect(grabberOut.get(), sinkIn.get(), nullptr))) {
    why = HresultText("connecting the null renderer", hr);
  } else if (FAILED(hr = grabber->GetConnectedMediaType(&connected))) {
    why = HresultText("reading the connected format", hr);
  } else {
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    if (IsEqualGUID(connected.formattype, FORMAT_VideoInfo) &&
        connected.cbFormat >= sizeof(VIDEOINFOHEADER) && connected.pbFormat != nullptr) {
      const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
      width = info->bmiHeader.biWidth;
      height = info->bmiHeader.biHeight;
      bottomUp = height > 0;
      if (height < 0) height = -height;
    }
    FreeFormat(connected);
    grabber->SetBufferSamples(FALSE);
    grabber->SetOneShot(FALSE);
    grabber->SetCallback(&callback, 1);
    std::vector<std::uint8_t> bytes;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
      why = "the connected format has no size";
    } else if (FAILED(hr = control->Run())) {
      why = HresultText("running the graph", hr);
    } else if (!callback.Wait(bytes)) {
      why = "the capture filter delivered no frame within " + std::to_string(kFrameWaitMs) + " ms";
    } else if (bytes.size() < stride * static_cast<std::size_t>(height)) {
      why = "the frame is smaller than its format";
    } else {
      frame.width = width;
      frame.height = height;
      frame.rgb.resize(static_cast<std::size_t>(width) * height * 3);
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + stride * (bottomUp ? height - 1 - y : y);
        std::uint8_t* to = frame.rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
          to[x * 3] = row[x * 4 + 2];
          to[x * 3 + 1] = row[x * 4 + 1];
          to[x * 3 + 2] = row[x * 4];
        }
      }
      ok = true;
    }
    control->Stop();
    grabber->SetCallback(nullptr, 1);
  }
  // The filter leaves the graph, for the next one.
  graph->RemoveFilter(sink.get());
  graph->RemoveFilter(grabberFilter.get());
  graph->RemoveFilter(capture.get());
  return ok;
}

}  // namespace zqpctl::snapshot
