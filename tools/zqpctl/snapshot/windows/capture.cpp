// A frame from a capture filter through a DirectShow graph of its own: the
// filter's first output pin, the sample grabber (qedit) set to RGB32, a null
// renderer. The grabber's callback copies the first frame; the graph stops and
// lets the filter go again, so that the filter serves the next graph (and the
// property handles the tool holds on it meanwhile).
//
// The COM objects are the project's own: the COM object base for the
// grabber's callback, ComPtr for every reference, the virtual cards' COM
// runtime for the apartment and the creations.
#include "vcard/dshow/com_runtime.h"
// After it (qedit.h needs the DirectShow headers before it).
#include <qedit.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "snapshot/capture.h"

// The sample grabber and the null renderer of qedit.dll (strmiids; the
// headers declare their interfaces, not their classes).
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

namespace zqpctl::snapshot {
namespace {

constexpr DWORD kFrameWaitMs = 5000;

std::string HresultText(const char* step, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof(text), "%s failed (0x%08lX)", step,
                static_cast<unsigned long>(static_cast<unsigned int>(hr)));
  return text;
}

using zqp::ComInterface;
using zqp::ComObject;
using zqp::ComPtr;
using zqp::Query;
using zqp::dshow::Create;

// The first pin of `filter` of that direction.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  IEnumPins* raw = nullptr;
  if (FAILED(filter->EnumPins(&raw)) || raw == nullptr) return ComPtr<IPin>();
  ComPtr<IEnumPins> pins;
  pins.Attach(raw);
  for (int i = 0; i < 64; ++i) {
    IPin* next = nullptr;
    if (pins->Next(1, &next, nullptr) != S_OK || next == nullptr) break;
    ComPtr<IPin> pin;
    pin.Attach(next);
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
  return ComPtr<IPin>();
}

void FreeFormat(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 && mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk != nullptr) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

// Keeps the first buffer the grabber hands over, on the streaming thread.
class FirstFrame final : public ComObject<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  // A new callback with one reference, the caller's.
  static ComPtr<FirstFrame> Create() {
    ComPtr<FirstFrame> made;
    made.Attach(new FirstFrame());
    return made;
  }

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
  FirstFrame() = default;
  ~FirstFrame() override = default;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> bytes_;
  bool got_ = false;
};

}  // namespace

bool GrabFrame(IUnknown* filterUnknown, Frame& frame, std::string& why) {
  // The calling thread joins the multithreaded apartment for the graph.
  const zqp::dshow::ComApartment apartment;
  const ComPtr<IBaseFilter> capture = Query<IBaseFilter>(filterUnknown, IID_IBaseFilter);
  if (!capture) {
    why = "the device's filter is no DirectShow filter";
    return false;
  }
  HRESULT hr = S_OK;
  const ComPtr<IGraphBuilder> graph =
      Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder, &hr);
  if (!graph) return why = HresultText("creating the filter graph", hr), false;
  const ComPtr<IBaseFilter> grabberFilter =
      Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter, &hr);
  if (!grabberFilter) return why = HresultText("creating the sample grabber", hr), false;
  const ComPtr<IBaseFilter> sink = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter, &hr);
  if (!sink) return why = HresultText("creating the null renderer", hr), false;
  const ComPtr<ISampleGrabber> grabber =
      Query<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
  if (!grabber) return why = "the sample grabber has no ISampleGrabber", false;

  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB32;
  wanted.formattype = FORMAT_VideoInfo;
  grabber->SetMediaType(&wanted);

  const ComPtr<FirstFrame> callback = FirstFrame::Create();
  bool ok = false;
  if (FAILED(hr = graph->AddFilter(capture.Get(), L"Capture"))) {
    why = HresultText("adding the capture filter to a graph", hr);
    return false;
  }
  graph->AddFilter(grabberFilter.Get(), L"Grabber");
  graph->AddFilter(sink.Get(), L"Sink");
  const ComPtr<IPin> out = PinOf(capture.Get(), PINDIR_OUTPUT);
  const ComPtr<IPin> grabberIn = PinOf(grabberFilter.Get(), PINDIR_INPUT);
  const ComPtr<IPin> grabberOut = PinOf(grabberFilter.Get(), PINDIR_OUTPUT);
  const ComPtr<IPin> sinkIn = PinOf(sink.Get(), PINDIR_INPUT);
  const ComPtr<IMediaControl> control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
  AM_MEDIA_TYPE connected{};
  if (!out || !grabberIn || !grabberOut || !sinkIn || !control) {
    why = "the capture filter or the grabber lacks a pin";
  } else if (FAILED(hr = graph->ConnectDirect(out.Get(), grabberIn.Get(), nullptr))) {
    why = HresultText("connecting the capture pin in RGB32", hr);
  } else if (FAILED(hr = graph->ConnectDirect(grabberOut.Get(), sinkIn.Get(), nullptr))) {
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
    grabber->SetCallback(callback.Get(), 1);
    std::vector<std::uint8_t> bytes;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
      why = "the connected format has no size";
    } else if (FAILED(hr = control->Run())) {
      why = HresultText("running the graph", hr);
    } else if (!callback->Wait(bytes)) {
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
  graph->RemoveFilter(sink.Get());
  graph->RemoveFilter(grabberFilter.Get());
  graph->RemoveFilter(capture.Get());
  return ok;
}

}  // namespace zqpctl::snapshot
