// The Prometheus metrics of zqpctl serve (GET /metrics, text format 0.0.4):
// one series per device of each gauge, labelled with the device's id, family
// and name, read from the device at the scrape through the exports the tool
// uses, and the tool's own counts. docs/serve.md lists them.
//
// A scrape costs little beside the exports it calls (docs/performance.md):
// each device's labels are escaped once, numbers are written with to_chars,
// and nothing is allocated per series but the text itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zqpctl::serve {

// A device as its series name it: `device="sim:hd",family="HD",name="..."`.
std::string DeviceLabels(const std::string& id, const std::string& family, const std::string& name);

// What one scrape reads of one device.
struct DeviceReading {
  bool simulated = false;
  bool up = false;  // the signal could be read
  bool present = false;
  int width = 0;
  int height = 0;
  double frameRate = 0;
  bool interlaced = false;
  bool hasInput = false;  // HD and Zal
  int inputType = 0;
  const char* inputName = nullptr;
  const std::string* inputLabel = nullptr;  // `,input="hdmi"`, by InputLabel
  bool hasHdcp = false;                     // HD and Zal
  int hdcpStatus = 0;
  bool hasFirmware = false;
  std::uint32_t firmwareValue = 0;
  int modelByte = 0;
  const std::string* firmwareLabels = nullptr;  // by FirmwareLabels
  // The exports that failed during this reading.
  const char* failed[6] = {};
  int failures = 0;
};

// Reads the device on `handle` (used by this thread alone meanwhile).
void ReadDevice(void* handle, int family, DeviceReading& reading);

// The labels a reading's input and firmware series carry beside the device's
// (kept by the caller from one scrape to the next: they rarely change).
std::string InputLabel(const DeviceReading& reading);
std::string FirmwareLabels(const DeviceReading& reading);

struct MetricsCounters {
  // (index of the device, export) -> failures
  std::map<std::pair<std::size_t, std::string>, std::uint64_t> exportErrors;
  std::size_t liveStreams = 0;
  std::size_t liveLimit = 0;
};

// The text of a scrape of the devices given once (their DeviceLabels, which
// must outlive the writer), each series' name and labels made beforehand.
class MetricsWriter {
 public:
  explicit MetricsWriter(const std::vector<const std::string*>& labels);
  // `devices` in the order of the labels.
  std::string Text(const std::vector<DeviceReading>& devices,
                   const MetricsCounters& counters) const;

 private:
  std::vector<std::vector<std::string>> prefixes_;  // per device, per family: `name{labels`
};

}  // namespace zqpctl::serve
