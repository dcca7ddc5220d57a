// The Prometheus metrics of zqpctl serve (GET /metrics, text format 0.0.4):
// one series per device of each gauge, labelled with the device's id, family
// and name, read from the device at the scrape through the exports the tool
// uses, and the tool's own counts. docs/serve.md lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zqpctl::serve {

// What one scrape reads of one device.
struct DeviceReading {
  std::string id;
  std::string family;
  std::string name;
  bool simulated = false;
  bool up = false;  // the signal could be read
  bool present = false;
  int width = 0;
  int height = 0;
  double frameRate = 0;
  bool interlaced = false;
  std::optional<int> inputType;  // HD and Zal
  std::string inputName;
  std::optional<int> hdcpStatus;  // HD and Zal
  std::optional<std::uint32_t> firmwareValue;
  std::string firmwareVersion;
  int modelByte = 0;
  std::vector<std::string> failedExports;  // what failed during this reading
};

// Reads the device on `handle` (used by this thread alone meanwhile).
void ReadDevice(void* handle, int family, DeviceReading& reading);

struct MetricsCounters {
  std::map<std::pair<std::string, std::string>, std::uint64_t> exportErrors;  // (device, export)
  std::size_t liveStreams = 0;
  std::size_t liveLimit = 0;
};

std::string MetricsText(const std::vector<DeviceReading>& devices, const MetricsCounters& counters);

}  // namespace zqpctl::serve
