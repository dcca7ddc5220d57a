/*
 * Reads a device through the library's exports and renders the readings of many devices as
 * Prometheus text. ReadDevice fills a DeviceReading, marking which parts were obtained and which
 * exports failed. MetricsWriter builds the fixed start of each device's series once, and Text adds
 * the extra labels and values at each call. Readings and label sets are matched by index, so both
 * lists must keep the same device order.
 */
#include "serve/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "errors.h"
#include "names.h"
#include "output.h"
#include "zqp.h"

namespace zqpctl::serve {
namespace {

// A label value with backslash, double quote and line feed escaped.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

class Writer {
 public:
  Writer() { text.reserve(16 * 1024); }
  // Whole numbers below 1e15 go through long long, because the shortest form of a double may use
  // an exponent: 100000 would come out as "1e+05". Other values get the shortest digits that read
  // back the same, such as 59.94. The buffer is not null-terminated, hence the append by range.
  void Number(double value) {
    char digits[32];
    const auto r =
        value == std::floor(value) && std::fabs(value) < 1e15
            ? std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(value))
            : std::to_chars(digits, digits + sizeof(digits), value);
    text.append(digits, r.ptr);
  }
  std::string text;
};

// The signal exports serve every family (zqp.h): presence, then scan and
// format of a present signal.
void ReadSignal(void* h, DeviceReading& r) {
  const long present = ZQPHD_IsSignalPresent(h);
  if (Failed(present)) {
    // Failures are appended by name. One ReadDevice call adds at most five: two from the signal,
    // two from input and HDCP, one from the firmware; the array must have room for them.
    r.failed[r.failures++] = "ZQPHD_IsSignalPresent";
    return;
  }
  // Set as soon as the presence call succeeds, so a device without a signal is up, and so is one
  // whose later calls fail.
  r.up = true;
  r.present = present == 0;  // S_OK
  if (!r.present) return;
  const long progressive = ZQPHD_IsSignalProgressive(h);
  if (Failed(progressive)) {
    r.failed[r.failures++] = "ZQPHD_IsSignalProgressive";
  } else {
    // Only 0 means progressive; another successful result, such as S_FALSE, means interlaced.
    r.interlaced = progressive != 0;
  }
  int duration = 0;
  if (Failed(ZQPHD_GetSignalFormat(h, &r.width, &r.height, &duration))) {
    r.failed[r.failures++] = "ZQPHD_GetSignalFormat";
    // The call may have written one of the two before failing, so both go back to 0.
    r.width = r.height = 0;
  } else if (duration > 0) {
    // Rounds to thousandths of a frame: a duration of 166833 gives 59940.18, rounded to 59940,
    // then 59.94. A duration of 0 or less skips the division and leaves the rate as it was.
    r.frameRate = std::round(1e10 / duration) / 1000;  // as `signal` shows it
  }
}

}  // namespace

std::string DeviceLabels(const std::string& id, const std::string& family,
                         const std::string& name) {
  // Gives the labels without braces, so that more can follow after a comma.
  return "device=\"" + Escaped(id) + "\",family=\"" + Escaped(family) + "\",name=\"" +
         Escaped(name) + "\"";
}

// The parts are independent: a failure in one is recorded and the next is still read. The has
// flags are set only on success, and Text leaves out a series whose flag is not set.
void ReadDevice(void* h, int family, DeviceReading& r) {
  ReadSignal(h, r);
  if (family == DEVICE_TYPE_HD || family == DEVICE_TYPE_ZAL) {
    if (Failed(ZQPHD_GetInputType(h, &r.inputType))) {
      r.failed[r.failures++] = "ZQPHD_GetInputType";
    } else {
      r.hasInput = true;
      // Built on the first call and kept for the life of the process, since inputName holds a bare
      // pointer taken from an entry.
      static const ValueList hd = InputTypes(DEVICE_TYPE_HD);
      static const ValueList zal = InputTypes(DEVICE_TYPE_ZAL);
      const NamedValue* named = Find(family == DEVICE_TYPE_HD ? hd : zal, r.inputType);
      r.inputName = named != nullptr ? named->token : nullptr;
    }
    if (Failed(ZQPHD_GetHDCPStatus(h, &r.hdcpStatus))) {
      r.failed[r.failures++] = "ZQPHD_GetHDCPStatus";
    } else {
      r.hasHdcp = true;
    }
  }
  if (family != DEVICE_TYPE_HID) {  // the USB family reports no firmware version
    unsigned char model = 0;
    unsigned int valueEx = 0;
    if (Failed(ZQP_GetFirmwareVerInfoEx(h, &model, &r.firmwareValue, &valueEx, nullptr))) {
      r.failed[r.failures++] = "ZQP_GetFirmwareVerInfoEx";
    } else {
      r.hasFirmware = true;
      r.modelByte = model;
    }
  }
}

std::string InputLabel(const DeviceReading& r) {
  // Starts with a comma because it is appended to a prefix that already has labels. A code without
  // a name is labelled "unknown", and its number still appears as the value.
  return std::string(",input=\"") + (r.inputName != nullptr ? r.inputName : "unknown") + "\"";
}

std::string FirmwareLabels(const DeviceReading& r) {
  return ",version=\"" + DottedVersion(r.firmwareValue) + "\",model_byte=\"" +
         Hex(static_cast<std::uint64_t>(r.modelByte), 2) + "\"";
}

namespace {

// The head of each family of series, whole.
#define ZQP_HEAD(name, type, help) "# HELP " name " " help "\n# TYPE " name " " type "\n"
// Indexed by Family below, so the order here must match the enum; a head in the wrong place would
// describe another series.
constexpr const char* kHeads[] = {
    ZQP_HEAD("zqp_device_up", "gauge",
             "Whether the device answered the signal exports at this scrape (1) or not (0)."),
    ZQP_HEAD("zqp_signal_present", "gauge",
             "Whether the device sees an input signal (1) or none (0)."),
    ZQP_HEAD("zqp_signal_width", "gauge",
             "The input signal's width in pixels (0 without a signal)."),
    ZQP_HEAD("zqp_signal_height", "gauge",
             "The input signal's height in lines (0 without a signal)."),
    ZQP_HEAD("zqp_signal_frame_rate", "gauge",
             "The input signal's frames per second (0 without a signal)."),
    ZQP_HEAD("zqp_signal_interlaced", "gauge",
             "Whether the input signal is interlaced (1) or not (0)."),
    ZQP_HEAD("zqp_input_type", "gauge",
             "The input the device captures, by its type code; its name in the input label."),
    ZQP_HEAD("zqp_hdcp_status", "gauge",
             "The HDCP status of the input: 0 none, 1 HDCP 1.x, 2 HDCP 2.x."),
    ZQP_HEAD("zqp_firmware_version", "gauge",
             "The firmware value the device reports (a version, a byte a part); the dotted "
             "version and the model byte in labels."),
    ZQP_HEAD("zqp_export_errors_total", "counter",
             "Failures the tool saw from each export of the library, by device, since it "
             "started."),
    ZQP_HEAD("zqp_serve_live_clients", "gauge", "Pages connected for live updates."),
    ZQP_HEAD("zqp_serve_live_clients_limit", "gauge", "Pages this service updates live at most."),
};
#undef ZQP_HEAD
// The values index kHeads, kNames and the inner vectors of prefixes_. The last two have no device
// labels and so no entry in kNames: they must not be passed to sample.
enum Family {
  kUp,
  kPresent,
  kWidth,
  kHeight,
  kRate,
  kInterlaced,
  kInput,
  kHdcp,
  kFirmware,
  kErrors,
  kLive,
  kLiveLimit
};
constexpr const char* kNames[] = {
    "zqp_device_up",         "zqp_signal_present",     "zqp_signal_width", "zqp_signal_height",
    "zqp_signal_frame_rate", "zqp_signal_interlaced",  "zqp_input_type",   "zqp_hdcp_status",
    "zqp_firmware_version",  "zqp_export_errors_total"};

}  // namespace

// Each prefix is left open, as in zqp_signal_width{device="a",family="b",name="c", so that Text
// can add labels before the closing brace. The label strings are copied into it, so the pointers
// are needed only during this call.
MetricsWriter::MetricsWriter(const std::vector<const std::string*>& labels) {
  for (const std::string* l : labels) {
    std::vector<std::string> p;
    for (const char* name : kNames)
      p.push_back(std::string(name) + "{" + *l);
    prefixes_.push_back(std::move(p));
  }
}

std::string MetricsWriter::Text(const std::vector<DeviceReading>& devices,
                                const MetricsCounters& c) const {
  Writer w;
  // The shorter list decides, so a reading without a prefix is left out rather than indexed past
  // the end.
  const std::size_t n = std::min(devices.size(), prefixes_.size());
  // prefix `name{labels` + extra + `} ` + value
  const auto sample = [&](std::size_t i, int family, const std::string* extra, double value) {
    w.text += prefixes_[i][family];
    if (extra != nullptr) w.text += *extra;
    w.text += "} ";
    w.Number(value);
    w.text += '\n';
  };
  static const std::string simulated = ",simulated=\"true\"";
  static const std::string system = ",simulated=\"false\"";
  w.text += kHeads[kUp];
  for (std::size_t i = 0; i < n; ++i)
    sample(i, kUp, devices[i].simulated ? &simulated : &system, devices[i].up ? 1 : 0);
  // Writes the head even when no device is up; a device that is down has no sample here, and only
  // zqp_device_up shows it with 0.
  const auto signal = [&](int family, auto value) {
    w.text += kHeads[family];
    for (std::size_t i = 0; i < n; ++i) {
      if (devices[i].up) sample(i, family, nullptr, value(devices[i]));
    }
  };
  signal(kPresent, [](const DeviceReading& d) { return d.present ? 1.0 : 0.0; });
  signal(kWidth, [](const DeviceReading& d) { return static_cast<double>(d.width); });
  signal(kHeight, [](const DeviceReading& d) { return static_cast<double>(d.height); });
  signal(kRate, [](const DeviceReading& d) { return d.frameRate; });
  signal(kInterlaced, [](const DeviceReading& d) { return d.interlaced ? 1.0 : 0.0; });

  w.text += kHeads[kInput];
  for (std::size_t i = 0; i < n; ++i) {
    const DeviceReading& d = devices[i];
    if (!d.hasInput) continue;
    // A label prepared by the caller is used when there is one; otherwise it is built here, in a
    // string that lives until the sample is written.
    const std::string own = d.inputLabel != nullptr ? std::string() : InputLabel(d);
    sample(i, kInput, d.inputLabel != nullptr ? d.inputLabel : &own, d.inputType);
  }
  w.text += kHeads[kHdcp];
  for (std::size_t i = 0; i < n; ++i) {
    if (devices[i].hasHdcp) sample(i, kHdcp, nullptr, devices[i].hdcpStatus);
  }
  w.text += kHeads[kFirmware];
  for (std::size_t i = 0; i < n; ++i) {
    const DeviceReading& d = devices[i];
    if (!d.hasFirmware) continue;
    const std::string own = d.firmwareLabels != nullptr ? std::string() : FirmwareLabels(d);
    sample(i, kFirmware, d.firmwareLabels != nullptr ? d.firmwareLabels : &own, d.firmwareValue);
  }
  w.text += kHeads[kErrors];
  for (const auto& e : c.exportErrors) {
    // The key is a device index and an export name; a count for a device outside this output has
    // no prefix and is skipped.
    if (e.first.first >= n) continue;
    const std::string extra = ",export=\"" + Escaped(e.first.second) + "\"";
    sample(e.first.first, kErrors, &extra, static_cast<double>(e.second));
  }
  w.text += kHeads[kLive];
  // These two series describe the service and not a device, so they are written without labels.
  w.text += "zqp_serve_live_clients ";
  w.Number(static_cast<double>(c.liveStreams));
  w.text += '\n';
  w.text += kHeads[kLiveLimit];
  w.text += "zqp_serve_live_clients_limit ";
  w.Number(static_cast<double>(c.liveLimit));
  w.text += '\n';
  return w.text;
}

}  // namespace zqpctl::serve
