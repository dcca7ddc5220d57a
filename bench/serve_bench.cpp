// zqpctl serve's costs, each beside what it is held against
// (docs/performance.md, "zqpctl serve"):
//
// - a scrape of every device (the metrics' text, and GET /metrics over the
//   loopback interface) against the exports it calls, called by hand on
//   handles of the same devices;
// - the memory of a zqpctl serve process (its resident set, from /proc)
//   holding 0 to 200 live-update clients;
// - a 1080p preview (the picture of the simulated card as PNG, and GET
//   preview.png) against one PNG encode of the same frame.
//
// The simulated devices answer at once; a real card's exports cost a kernel
// call each, so the ratios here are the least favourable ones.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices.h"
#include "serve/service.h"
#include "snapshot/snapshot.h"
#include "zqp.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

const char* const kDevices[] = {"sim:cvbs", "sim:hd", "sim:zal", "sim:usb"};

// A service of this process on a free loopback port, with a state folder of
// its own.
struct Served {
  Served() {
    char folder[] = "/tmp/zqp-serve-bench-XXXXXX";
    state = mkdtemp(folder);
    setenv("ZQP_SIM_STATE_DIR", state.c_str(), 1);
    zqpctl::serve::ServiceOptions options;
    options.port = 0;
    options.pollInterval = std::chrono::hours(1);  // the watch stays out of the figures
    service = std::make_unique<zqpctl::serve::Service>(options);
    service->Start();
  }
  ~Served() {
    service->Stop();
    std::filesystem::remove_all(state);
  }
  std::string state;
  std::unique_ptr<zqpctl::serve::Service> service;
};

Served& Service() {
  static Served served;
  return served;
}

// A kept-alive connection that GETs `target` once per call.
class Client {
 public:
  explicit Client(std::uint16_t port) : stream_(io_), port_(port) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  std::size_t Get(const std::string& target) {
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    http::write(stream_, request);
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    if (response.result_int() != 200)
      throw std::runtime_error("status " + std::to_string(response.result_int()));
    return response.body().size();
  }

 private:
  net::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::uint16_t port_;
};

// --- a scrape against the exports it calls

// What ReadDevice (serve/metrics.cpp) asks of each device.
void CallScrapeExports(void* h, int family) {
  int w = 0, ht = 0, duration = 0, type = 0, status = 0;
  unsigned char model = 0;
  unsigned value = 0, valueEx = 0;
  benchmark::DoNotOptimize(ZQPHD_IsSignalPresent(h));
  benchmark::DoNotOptimize(ZQPHD_IsSignalProgressive(h));
  benchmark::DoNotOptimize(ZQPHD_GetSignalFormat(h, &w, &ht, &duration));
  if (family == DEVICE_TYPE_HD || family == DEVICE_TYPE_ZAL) {
    benchmark::DoNotOptimize(ZQPHD_GetInputType(h, &type));
    benchmark::DoNotOptimize(ZQPHD_GetHDCPStatus(h, &status));
  }
  if (family != DEVICE_TYPE_HID) {
    benchmark::DoNotOptimize(ZQP_GetFirmwareVerInfoEx(h, &model, &value, &valueEx, nullptr));
  }
}

void BM_ScrapeExportsByHand(benchmark::State& state) {
  Served& served = Service();
  std::vector<std::unique_ptr<zqpctl::OpenDevice>> devices;
  for (const char* id : kDevices)
    devices.push_back(served.service->Catalog().Open(id, nullptr));
  for (auto _ : state) {
    for (const auto& d : devices)
      CallScrapeExports(d->handle(), d->family());
  }
}
BENCHMARK(BM_ScrapeExportsByHand);

void BM_ScrapeMetricsText(benchmark::State& state) {
  Served& served = Service();
  for (auto _ : state)
    benchmark::DoNotOptimize(served.service->Metrics());
}
BENCHMARK(BM_ScrapeMetricsText);

void BM_ScrapeHttp(benchmark::State& state) {
  Client client(Service().service->Port());
  for (auto _ : state)
    benchmark::DoNotOptimize(client.Get("/metrics"));
}
BENCHMARK(BM_ScrapeHttp);

// --- a 1080p preview against one PNG encode of the frame

void BM_PngEncode1080p(benchmark::State& state) {
  const auto device = Service().service->Catalog().Open("sim:hd", nullptr);
  zqpctl::snapshot::Frame frame;
  std::string why;
  if (!zqpctl::snapshot::TakeFrame(*device, frame, why)) state.SkipWithError(why.c_str());
  std::string png;
  for (auto _ : state)
    zqpctl::snapshot::EncodePng(frame, png, why);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PngEncode1080p)->Unit(benchmark::kMillisecond);

void BM_Preview1080p(benchmark::State& state) {
  const auto device = Service().service->Catalog().Open("sim:hd", nullptr);
  std::string png;
  std::string why;
  for (auto _ : state)
    zqpctl::snapshot::TakePng(*device, png, why);
}
BENCHMARK(BM_Preview1080p)->Unit(benchmark::kMillisecond);

void BM_PreviewHttp1080p(benchmark::State& state) {
  Client client(Service().service->Port());
  for (auto _ : state)
    benchmark::DoNotOptimize(client.Get("/api/devices/sim:hd/preview.png"));
}
BENCHMARK(BM_PreviewHttp1080p)->Unit(benchmark::kMillisecond);

// --- live-update clients: the memory of a zqpctl serve process holding them

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A zqpctl serve of its own (the program beside this one), for as long as
// the benchmark runs.
struct Process {
  Process() {
    char folder[] = "/tmp/zqp-serve-bench-live-XXXXXX";
    state = mkdtemp(folder);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      setenv("ZQP_SIM_STATE_DIR", state.c_str(), 1);
      execl(ZQPCTL_PATH, "zqpctl", "--json", "serve", "--listen", "127.0.0.1:0", "--live-limit",
            "1000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string first;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      first += c;
    close(out[0]);
    const std::size_t at = first.find("\"port\":");
    if (at == std::string::npos) throw std::runtime_error("zqpctl serve did not start: " + first);
    port = static_cast<std::uint16_t>(std::stoi(first.substr(at + 7)));
  }
  ~Process() {
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(state);
  }
  std::string state;
  pid_t pid = 0;
  std::uint16_t port = 0;
};

void BM_LiveClients(benchmark::State& state) {
  static Process server;
  // Before any client: the process with its devices open.
  static const long base = ResidentKib(server.pid);
  const int clients = static_cast<int>(state.range(0));
  net::io_context io;
  long held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) + "\r\n\r\n";
    for (int i = 0; i < clients; ++i) {
      auto s = std::make_unique<tcp::socket>(io);
      s->connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port));
      net::write(*s, net::buffer(request));
      // The reply's header and first events: the stream is open.
      char buffer[4096];
      s->read_some(net::buffer(buffer));
      sockets.push_back(std::move(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = ResidentKib(server.pid);
    sockets.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.ResumeTiming();
  }
  state.counters["rss_kib"] = static_cast<double>(held);
  state.counters["growth_kib"] = static_cast<double>(held - base);
  if (clients > 0) state.counters["kib_per_client"] = static_cast<double>(held - base) / clients;
}
// Rising counts: the memory freed by fewer clients is used again by more, so
// each figure is what that many clients hold.
BENCHMARK(BM_LiveClients)->Arg(0)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
