// zqpctl serve: the devices `list` shows, as a control panel page, an HTTP
// JSON API and Prometheus metrics (docs/serve.md).
//
// The service keeps one catalog whose simulated devices live as long as it
// does, so that every handle it opens on a device (one per API call, and one
// it keeps for watching the signal and for the metrics) reaches the same
// device, as handles on one card do; what a call changes is written to the
// state store as the tool's verbs write it, for the next `zqpctl` to see.
//
// Per device: the API calls run one at a time; the watching handle is used by
// one thread at a time; one firmware job runs at a time, and while it runs
// nothing else changes the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices.h"
#include "serve/access.h"
#include "serve/http_server.h"
#include "serve/live_hub.h"
#include "serve/metrics.h"

namespace zqpctl::serve {

inline constexpr std::uint16_t kDefaultPort = 9478;
// The largest flash of the devices the library knows, for the bound of an
// uploaded image; the library refuses an image larger than the device's own.
inline constexpr std::size_t kLargestFlash = 8u << 20;

struct ServiceOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = kDefaultPort;
  std::vector<std::string> hostNames;           // further names of the Host header
  std::string accessToken;                      // empty: none asked for
  std::size_t liveLimit = 32;                   // open event streams
  std::chrono::milliseconds pollInterval{200};  // of the signal's change query
  std::chrono::milliseconds heartbeat{15000};   // of the event streams
  ServerLimits limits;
};

class Service final : public Handler {
 public:
  explicit Service(ServiceOptions options);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Opens the devices, starts the watch and listens; throws std::runtime_error.
  void Start();
  std::uint16_t Port() const;
  // Aborts the firmware jobs and waits for them, then stops everything.
  void Stop();

  // The Prometheus text of every device.
  std::string Metrics();
  // The catalog whose devices it serves (a test slows a simulated one).
  DeviceCatalog& Catalog() { return catalog_; }

  // Handler
  Verdict Admit(const Request& header) override;
  Reply Handle(const Request& request) override;
  void StreamOpened(const Request& request, std::shared_ptr<EventStream> stream) override;

 private:
  struct Job;
  struct Slot;

  Slot* Find(const std::string& id);
  Reply DeviceCall(Slot& slot, const std::string& what, const Request& request);
  Reply Verb(Slot& slot, const std::vector<std::string>& args, const std::string& changed,
             std::istream* in = nullptr);
  Reply SetControls(Slot& slot, const Request& request);
  Reply EdidBytes(Slot& slot);
  Reply PlaySignal(Slot& slot, const Request& request);
  Reply StartJob(Slot& slot, const std::string& kind, const Request& request);
  Reply JobState(Slot& slot, bool abort);
  Reply Preview(Slot& slot);
  Reply Page(const std::string& name);
  Reply Session();
  void Watch();
  void ReadSignal(Slot& slot, bool announce);
  void CountErrors(const std::string& device, const Json& document);
  void CountError(const std::string& device, const std::string& exportName);

  ServiceOptions options_;
  Access access_;
  LiveHub hub_;
  DeviceCatalog catalog_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::unique_ptr<MetricsWriter> metrics_;
  std::unique_ptr<HttpServer> server_;
  std::filesystem::path uploads_;  // a private folder for uploaded images and backups

  std::mutex errorsMutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> exportErrors_;

  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool stopping_ = false;
  std::thread watcher_;
  bool started_ = false;
};

}  // namespace zqpctl::serve
