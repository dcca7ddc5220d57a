// The virtual cards' streaming benchmark (Windows; run under Wine by
// scripts/vcard-bench). For the HD card at 1080p60 and 720p60, in every
// pixel format the cards offer:
//   - a reference: one frame's bytes copied at the nominal rate on a thread
//     of its own, from memory not in the processor's caches (a pool of
//     frames eight times the size of the last-level cache, read in turn)
//     into one of four buffers, as an allocator's; its CPU time per copy;
//   - delivery: the card's pin connected straight to the platform's null
//     renderer, run for a while: frames delivered against the nominal rate,
//     and the streaming thread's CPU time per delivered frame, beside the
//     reference's;
//   - a client graph: the capture graph builder renders the capture pin into
//     a sample grabber and a null renderer; brightness is set through the
//     library every half second and the time from the export's return to the
//     first frame the grabber sees showing it is the latency.
// The server is loaded from the path given (no registration needed). The
// cards keep their state in a folder of the run's own (ZQP_SIM_STATE_DIR),
// removed afterwards: every run starts from the cards' defaults, and the
// user's state is left alone.
//
//   vcard_bench [--seconds N] [--only TEXT] <zqpvcard.dll>
//
// --only runs the cases whose name holds TEXT ("720p", "NV12", "1080p60 RGB24").
#include <qedit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/com_object.h"
#include "common/com_ptr.h"
#include "vcard/dshow/com_runtime.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/media_type.h"
#include "vcard/dshow/video_format.h"
#include "vcard/pattern/frame_layout.h"
#include "zqp.h"

// The server's GUIDs, defined here.
#include <initguid.h>

#include "vcard/server/vcard.h"

// Takes each entry of kCases through two separate measurements, each on a newly made card and
// graph, and prints one Markdown table row for it. MeasureDelivery compares two snapshots of the
// card's own counters. MeasureLatency changes brightness on one thread while a Watcher, called
// with each grabbed sample, times when the change shows. The order in main matters: the state
// folder is set before the server is loaded, and the server is unloaded before COM is shut down.
extern "C" const CLSID CLSID_NullRenderer;
extern "C" const CLSID CLSID_SampleGrabber;

namespace {

using zqp::ComInterface;
using zqp::ComObject;
using zqp::ComPtr;
using zqp::Query;
using zqp::dshow::Create;
using Clock = std::chrono::steady_clock;

using zqp::vcard::PixelFormat;

struct Case {
  std::string name;
  LONG width, height;
  PixelFormat format;
  const GUID& Subtype() const { return zqp::dshow::SubtypeGuid(format); }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const auto& size : {std::pair<LONG, LONG>{1920, 1080}, std::pair<LONG, LONG>{1280, 720}}) {
    for (PixelFormat f : zqp::vcard::kPixelFormats)
      cases.push_back(Case{std::string(size.second == 1080 ? "1080p60 " : "720p60 ") +
                               zqp::vcard::PixelFormatName(f),
                           size.first, size.second, f});
  }
  return cases;
}

zqp::vcard::FrameLayout LayoutOf(const Case& c) {
  zqp::vcard::FrameLayout l;
  l.format = c.format;
  l.width = static_cast<int>(c.width);
  l.height = static_cast<int>(c.height);
  l.bottomUp = zqp::vcard::IsRgb(c.format);  // as offered: a positive height
  return l;
}

// In units of 100 ns: 10,000,000 / 60 = 166,666.67, rounded up.
constexpr LONGLONG kDuration = 166667;
constexpr char kPath[] = "\\\\?\\root#zqp_vcard#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\hd";

// Owns the loaded DLL. Every object made from it must be released before the Server is destroyed,
// since their code lives in the module.
class Server {
 public:
  explicit Server(const char* path) : module_(LoadLibraryA(path)) {
    // When the load or the lookup fails, get_ stays null and MakeHdCard returns an empty pointer,
    // so the failure shows up in each case's row.
    if (module_ != nullptr)
      get_ = reinterpret_cast<decltype(get_)>(
          reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  }
  ~Server() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Asks the DLL's class factory directly, so COM never looks the class up in the registry. Each
  // call makes a new filter.
  ComPtr<IBaseFilter> MakeHdCard() const {
    ComPtr<IBaseFilter> filter;
    void* raw = nullptr;
    if (get_ == nullptr || FAILED(get_(CLSID_ZqpVirtualHdCard, IID_IClassFactory, &raw)))
      return filter;
    ComPtr<IClassFactory> factory;
    factory.Attach(static_cast<IClassFactory*>(raw));
    raw = nullptr;
    if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IBaseFilter, &raw)) && raw)
      filter.Attach(static_cast<IBaseFilter*>(raw));
    return filter;
  }

 private:
  HMODULE module_;
  HRESULT(STDAPICALLTYPE* get_)(REFCLSID, REFIID, void**) = nullptr;
};

// Takes whichever pin is enumerated first and does not check its direction, so it suits only
// filters whose first pin is the one wanted.
ComPtr<IPin> FirstPin(IBaseFilter* filter) {
  IEnumPins* raw = nullptr;
  ComPtr<IPin> pin;
  if (FAILED(filter->EnumPins(&raw)) || raw == nullptr) return pin;
  ComPtr<IEnumPins> pins;
  pins.Attach(raw);
  IPin* p = nullptr;
  // Next answers S_FALSE, also a success code, when there is no pin, hence the comparison with
  // S_OK.
  if (pins->Next(1, &p, nullptr) == S_OK) pin.Attach(p);
  return pin;
}

// The offered type of the case's subtype and size.
zqp::dshow::MediaType Offered(IPin* pin, const Case& c) {
  zqp::dshow::MediaType found;
  ComPtr<IAMStreamConfig> config = Query<IAMStreamConfig>(pin, IID_IAMStreamConfig);
  int count = 0, size = 0;
  if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return found;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)) != S_OK) break;
    zqp::dshow::MediaType t(*type);
    zqp::dshow::DeleteMediaTypeCopy(type);
    const VIDEOINFOHEADER* v = t.VideoInfo();
    if (v != nullptr && IsEqualGUID(t.Get().subtype, c.Subtype()) &&
        v->bmiHeader.biWidth == c.width && v->bmiHeader.biHeight == c.height)
      found = t;
  }
  return found;
}

ZQP_VCARD_STATISTICS Statistics(IBaseFilter* filter) {
  ZQP_VCARD_STATISTICS s{};
  ComPtr<IZqpVirtualCard> card = Query<IZqpVirtualCard>(filter, IID_IZqpVirtualCard);
  if (card) card->GetStatistics(&s);
  return s;
}

// The calling thread's CPU time, 100 ns units.
unsigned long long ThreadCpuTime() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto value = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

// Eight times the last-level cache of the machines the figures come from
// (32 MiB): a frame read from it has not been in the cache since the pool
// was last gone through.
constexpr std::size_t kPoolBytes = std::size_t{256} << 20;

struct Copy {
  bool ok = false;
  unsigned long long copies = 0;
  double cpuMsPerFrame = 0;   // the copying thread's CPU time per copy
  double wallMsPerFrame = 0;  // the copy's own duration
};

// The reference: a frame's bytes copied at the nominal rate on a thread of
// its own, from the frames of a pool far larger than the caches in turn
// (each one last read a pool ago), into four buffers in turn, as an
// allocator's. It runs beside the card's streaming thread, so that both see
// the same machine.
class ReferenceCopy {
 public:
  explicit ReferenceCopy(std::size_t frameBytes)
      : frameBytes_(frameBytes), frames_(std::max<std::size_t>(8, kPoolBytes / frameBytes)) {
    try {
      pool_.assign(frames_ * frameBytes_, 0x5A);  // written once: its pages are there
      buffers_.assign(4, std::vector<std::uint8_t>(frameBytes_, 0));
    } catch (const std::bad_alloc&) {
      pool_.clear();
    }
  }
  ~ReferenceCopy() { Stop(); }

  void Start() {
    if (pool_.empty()) return;
    thread_ = std::thread([this] { Main(); });
  }
  Copy Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    Copy c;
    c.copies = copies_;
    c.cpuMsPerFrame = copies_ > 0 ? static_cast<double>(cpu_) / 1e4 / copies_ : 0;
    c.wallMsPerFrame = copies_ > 0 ? wallMs_ / copies_ : 0;
    // What was copied is read, so no copy can be left out.
    c.ok = copies_ > 0 && buffers_[0][frameBytes_ / 2] == 0x5A;
    return c;
  }

 private:
  void Main() {
    const unsigned long long cpu0 = ThreadCpuTime();
    const auto period = std::chrono::nanoseconds(kDuration * 100);
    auto next = Clock::now();
    for (unsigned long long i = 0; !stop_; ++i) {
      const auto before = Clock::now();
      std::memcpy(buffers_[i % buffers_.size()].data(), &pool_[(i % frames_) * frameBytes_],
                  frameBytes_);
      wallMs_ += std::chrono::duration<double, std::milli>(Clock::now() - before).count();
      ++copies_;
      next += period;
      std::this_thread::sleep_until(next);
    }
    cpu_ = ThreadCpuTime() - cpu0;
  }

  const std::size_t frameBytes_;
  const std::size_t frames_;
  std::vector<std::uint8_t> pool_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  unsigned long long copies_ = 0, cpu_ = 0;
  double wallMs_ = 0;
};

struct Delivery {
  bool ok = false;
  double seconds = 0;
  unsigned long long delivered = 0, skipped = 0;
  double cpuMsPerFrame = 0;
  Copy copy;  // the reference, over the same time
};

// The pin straight into a null renderer for `seconds`, the reference copy beside it.
Delivery MeasureDelivery(const Server& server, const Case& c, double seconds) {
  Delivery d;
  ReferenceCopy reference(LayoutOf(c).Size());
  ComPtr<IBaseFilter> card = server.MakeHdCard();
  ComPtr<IZqpVirtualCard> control = Query<IZqpVirtualCard>(card.Get(), IID_IZqpVirtualCard);
  ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ComPtr<IBaseFilter> renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  if (!card || !control || !graph || !renderer) return d;
  if (FAILED(control->SetSignal(TRUE, c.width, c.height, kDuration))) return d;
  graph->AddFilter(card.Get(), L"card");
  graph->AddFilter(renderer.Get(), L"null");
  ComPtr<IPin> out = FirstPin(card.Get());
  ComPtr<IPin> in = FirstPin(renderer.Get());
  zqp::dshow::MediaType type = Offered(out.Get(), c);
  if (FAILED(graph->ConnectDirect(out.Get(), in.Get(), &type.Get()))) return d;
  ComPtr<IMediaControl> media = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
  media->Run();
  // From the first frame on.
  while (Statistics(card.Get()).framesDelivered == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const ZQP_VCARD_STATISTICS first = Statistics(card.Get());
  const auto start = Clock::now();
  reference.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const ZQP_VCARD_STATISTICS last = Statistics(card.Get());
  d.copy = reference.Stop();
  d.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  media->Stop();
  d.delivered = last.framesDelivered - first.framesDelivered;
  d.skipped = last.framesSkipped - first.framesSkipped;
  const unsigned long long cpu = last.streamingCpuTime - first.streamingCpuTime;
  d.cpuMsPerFrame = d.delivered > 0 ? static_cast<double>(cpu) / 1e4 / d.delivered : 0;
  d.ok = d.copy.ok;
  return d;
}

// Watches one pixel of the black bar in every frame the grabber sees.
class Watcher final : public ComObject<ComInterface<ISampleGrabberCB, IID_ISampleGrabberCB>> {
 public:
  explicit Watcher(const Case& c) : c_(c) {}
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
    const auto now = Clock::now();
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
    // Luma in YUV (the first plane's Y), green in RGB.
    const zqp::vcard::FrameLayout l = LayoutOf(c_);
    const int x = l.width * 15 / 16;
    const int y = l.height * 45 / 100;
    const zqp::vcard::Plane first = l.PlaneAt(0);
    const std::size_t row = first.offset + static_cast<std::size_t>(l.MemoryRow(y)) * first.stride;
    std::size_t at = row + static_cast<std::size_t>(x);
    switch (c_.format) {
      case PixelFormat::kYuy2:
        at = row + static_cast<std::size_t>(x) * 2;
        break;
      case PixelFormat::kUyvy:
        at = row + static_cast<std::size_t>(x) * 2 + 1;
        break;
      case PixelFormat::kRgb24:
        at = row + static_cast<std::size_t>(x) * 3 + 1;
        break;
      case PixelFormat::kRgb32:
        at = row + static_cast<std::size_t>(x) * 4 + 1;
        break;
      default:  // the Y plane
        break;
    }
    if (static_cast<long>(at) >= sample->GetActualDataLength()) return S_OK;
    const int level = data[at];
    ++frames_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_ && (level > 40) == wantBright_) {
      latencies_.push_back(std::chrono::duration<double, std::milli>(now - asked_).count());
      waiting_ = false;
    }
    return S_OK;
  }
  void Expect(bool bright, Clock::time_point asked) {
    std::lock_guard<std::mutex> lock(mutex_);
    wantBright_ = bright;
    asked_ = asked;
    waiting_ = true;
  }
  std::vector<double> Latencies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latencies_;
  }
  unsigned long long Frames() const { return frames_.load(); }

 private:
  ~Watcher() override = default;

  const Case& c_;
  std::atomic<unsigned long long> frames_{0};
  std::mutex mutex_;
  bool waiting_ = false;
  bool wantBright_ = false;
  Clock::time_point asked_;
  std::vector<double> latencies_;
};

struct Latency {
  bool ok = false;
  double framesPerSecond = 0;  // at the grabber
  std::vector<double> ms;
};

Latency MeasureLatency(const Server& server, const Case& c, double seconds) {
  Latency l;
  ComPtr<IBaseFilter> card = server.MakeHdCard();
  ComPtr<IZqpVirtualCard> control = Query<IZqpVirtualCard>(card.Get(), IID_IZqpVirtualCard);
  ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ComPtr<ICaptureGraphBuilder2> builder =
      Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  ComPtr<IBaseFilter> grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  ComPtr<IBaseFilter> renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  if (!card || !control || !graph || !builder || !grabberFilter || !renderer) return l;
  ComPtr<ISampleGrabber> grabber = Query<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
  if (FAILED(control->SetSignal(TRUE, c.width, c.height, kDuration))) return l;
  struct Handle {
    void* h;
    ~Handle() { ZQP_ClosePropertyHandle(h); }
  } library{ZQP_OpenPropertyHandle(card.Get(), kPath)};
  void* handle = library.h;
  if (handle == nullptr) return l;
  builder->SetFiltergraph(graph.Get());
  graph->AddFilter(card.Get(), L"card");
  graph->AddFilter(grabberFilter.Get(), L"grabber");
  graph->AddFilter(renderer.Get(), L"null");
  ComPtr<IPin> out = FirstPin(card.Get());
  zqp::dshow::MediaType type = Offered(out.Get(), c);
  Query<IAMStreamConfig>(out.Get(), IID_IAMStreamConfig)->SetFormat(&type.Get());
  AM_MEDIA_TYPE wanted;
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = c.Subtype();
  grabber->SetMediaType(&wanted);
  ComPtr<Watcher> watcher;
  watcher.Attach(new Watcher(c));
  grabber->SetCallback(watcher.Get(), 0);
  HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card.Get(),
                                     grabberFilter.Get(), renderer.Get());
  if (SUCCEEDED(hr)) {
    ComPtr<IMediaControl> media = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    media->Run();
    while (watcher->Frames() == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const unsigned long long first = watcher->Frames();
    const auto start = Clock::now();
    bool bright = false;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      bright = !bright;
      ZQPHD_SetVideoProcParam(handle, 0, bright ? 64 : 0);
      watcher->Expect(bright, Clock::now());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    l.framesPerSecond = static_cast<double>(watcher->Frames() - first) / elapsed;
    media->Stop();
    l.ms = watcher->Latencies();
    l.ok = true;
  }
  grabber->SetCallback(nullptr, 0);
  return l;
}

// A new empty folder for the cards' state, named in ZQP_SIM_STATE_DIR; empty
// when none could be made (the cards then use the user's folder).
std::filesystem::path OwnStateFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  const std::filesystem::path folder =
      base / ("zqp-vcard-bench-" + std::to_string(GetCurrentProcessId()));
  // Clears what an earlier process with the same id may have left; create_directory returns false
  // for a folder that already exists.
  std::filesystem::remove_all(folder, ec);
  if (!std::filesystem::create_directory(folder, ec)) return {};
  SetEnvironmentVariableW(L"ZQP_SIM_STATE_DIR", folder.c_str());
  return folder;
}

// Nearest rank on a sorted copy. With 20 values, 0.5 gives index 0.5 * 19 + 0.5 = 10, the eleventh
// smallest, and 1.0 is held to the last index, the maximum. No values give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  const char* dll = nullptr;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      dll = argv[i];
    }
  }
  if (dll == nullptr || seconds <= 0) {
    std::fprintf(stderr, "usage: vcard_bench [--seconds N] [--only TEXT] <zqpvcard.dll>\n");
    return 2;
  }
  const std::filesystem::path stateFolder = OwnStateFolder();
  int status = 0;
  {
    const zqp::dshow::ComApartment com;
    Server server(dll);
    std::printf("Nominal rate 60 fps (frame duration %lld x 100 ns), %.0f s per run.\n\n",
                static_cast<long long>(kDuration), seconds);
    std::printf(
        "| Format | Delivered | Nominal | Held | Skipped | CPU per frame | Copy of a frame | "
        "Ratio | Copy's own time | At the grabber | Latency median | Latency max |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : Cases()) {
      if (!only.empty() && c.name.find(only) == std::string::npos) continue;
      const Delivery d = MeasureDelivery(server, c, seconds);
      const Latency l = MeasureLatency(server, c, seconds);
      const Copy& copy = d.copy;
      if (!d.ok || !l.ok) {
        std::printf("| %s | failed | | | | | | | | | | |\n", c.name.c_str());
        status = 1;
        continue;
      }
      const double nominal = d.seconds * 1e7 / kDuration;
      std::printf(
          "| %s | %llu | %.0f | %.1f %% | %llu | %.3f ms | %.3f ms | %.2f | %.3f ms | %.1f fps | "
          "%.1f ms | %.1f ms |\n",
          c.name.c_str(), d.delivered, nominal, 100.0 * static_cast<double>(d.delivered) / nominal,
          d.skipped, d.cpuMsPerFrame, copy.cpuMsPerFrame,
          copy.cpuMsPerFrame > 0 ? d.cpuMsPerFrame / copy.cpuMsPerFrame : 0, copy.wallMsPerFrame,
          l.framesPerSecond, Percentile(l.ms, 0.5), Percentile(l.ms, 1.0));
      std::fflush(stdout);
    }
  }
  if (!stateFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(stateFolder, ec);
  }
  return status;
}
