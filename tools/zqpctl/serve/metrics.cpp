#include "serve/metrics.h"

#include <cstdio>
#include <functional>

#include "errors.h"
#include "names.h"
#include "output.h"
#include "report.h"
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

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

std::string DeviceLabels(const DeviceReading& d) {
  return "device=\"" + Escaped(d.id) + "\",family=\"" + Escaped(d.family) + "\",name=\"" +
         Escaped(d.name) + "\"";
}

class Writer {
 public:
  // A metric family: its help and type, then a sample per device that has one.
  void Family(
      const char* name, const char* type, const char* help,
      const std::vector<DeviceReading>& devices,
      const std::function<bool(const DeviceReading&, std::string& extra, double& value)>& sample) {
    std::string samples;
    for (const DeviceReading& d : devices) {
      std::string extra;
      double value = 0;
      if (!sample(d, extra, value)) continue;
      samples += std::string(name) + "{" + DeviceLabels(d) + extra + "} " + Number(value) + "\n";
    }
    Head(name, type, help);
    text += samples;
  }
  void Head(const char* name, const char* type, const char* help) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  std::string text;
};

}  // namespace

void ReadDevice(void* h, int family, DeviceReading& r) {
  const auto failed = [&](const ExportError& e) { r.failedExports.push_back(e.exportName()); };
  try {
    std::string text;
    const Json signal = ReadSignalJson(h, text);
    r.up = true;
    r.present = signal.value("present", false);
    r.width = signal.value("width", 0);
    r.height = signal.value("height", 0);
    r.frameRate = signal.value("frame_rate", 0.0);
    r.interlaced = signal.value("scan", std::string()) == "interlaced";
  } catch (const ExportError& e) {
    failed(e);
  }
  if (family == DEVICE_TYPE_HD || family == DEVICE_TYPE_ZAL) {
    int type = 0;
    const long hr = ZQPHD_GetInputType(h, &type);
    if (Failed(hr)) {
      r.failedExports.push_back("ZQPHD_GetInputType");
    } else {
      r.inputType = type;
      const ValueList names = InputTypes(family);
      const NamedValue* named = Find(names, type);
      r.inputName = named != nullptr ? named->token : "type" + std::to_string(type);
    }
    int status = 0;
    if (Failed(ZQPHD_GetHDCPStatus(h, &status))) {
      r.failedExports.push_back("ZQPHD_GetHDCPStatus");
    } else {
      r.hdcpStatus = status;
    }
  }
  if (family != DEVICE_TYPE_HID) {  // the USB family reports no firmware version
    unsigned char model = 0;
    unsigned int value = 0;
    unsigned int valueEx = 0;
    if (Failed(ZQP_GetFirmwareVerInfoEx(h, &model, &value, &valueEx, nullptr))) {
      r.failedExports.push_back("ZQP_GetFirmwareVerInfoEx");
    } else {
      r.firmwareValue = value;
      r.firmwareVersion = DottedVersion(value);
      r.modelByte = model;
    }
  }
}

std::string MetricsText(const std::vector<DeviceReading>& devices, const MetricsCounters& c) {
  Writer w;
  w.Family("zqp_device_up", "gauge",
           "Whether the device answered the signal exports at this scrape (1) or not (0).", devices,
           [](const DeviceReading& d, std::string& extra, double& v) {
             extra = ",simulated=\"" + std::string(d.simulated ? "true" : "false") + "\"";
             v = d.up ? 1 : 0;
             return true;
           });
  const auto signal = [&](const char* name, const char* help,
                          const std::function<double(const DeviceReading&)>& value) {
    w.Family(name, "gauge", help, devices, [&](const DeviceReading& d, std::string&, double& v) {
      if (!d.up) return false;
      v = value(d);
      return true;
    });
  };
  signal("zqp_signal_present", "Whether the device sees an input signal (1) or none (0).",
         [](const DeviceReading& d) { return d.present ? 1.0 : 0.0; });
  signal("zqp_signal_width", "The input signal's width in pixels (0 without a signal).",
         [](const DeviceReading& d) { return static_cast<double>(d.width); });
  signal("zqp_signal_height", "The input signal's height in lines (0 without a signal).",
         [](const DeviceReading& d) { return static_cast<double>(d.height); });
  signal("zqp_signal_frame_rate", "The input signal's frames per second (0 without a signal).",
         [](const DeviceReading& d) { return d.frameRate; });
  signal("zqp_signal_interlaced", "Whether the input signal is interlaced (1) or not (0).",
         [](const DeviceReading& d) { return d.interlaced ? 1.0 : 0.0; });
  w.Family("zqp_input_type", "gauge",
           "The input the device captures, by its type code; its name in the input label.", devices,
           [](const DeviceReading& d, std::string& extra, double& v) {
             if (!d.inputType) return false;
             extra = ",input=\"" + Escaped(d.inputName) + "\"";
             v = *d.inputType;
             return true;
           });
  w.Family("zqp_hdcp_status", "gauge",
           "The HDCP status of the input: 0 none, 1 HDCP 1.x, 2 HDCP 2.x.", devices,
           [](const DeviceReading& d, std::string&, double& v) {
             if (!d.hdcpStatus) return false;
             v = *d.hdcpStatus;
             return true;
           });
  w.Family("zqp_firmware_version", "gauge",
           "The firmware value the device reports (a version, a byte a part); the dotted "
           "version and the model byte in labels.",
           devices, [](const DeviceReading& d, std::string& extra, double& v) {
             if (!d.firmwareValue) return false;
             extra = ",version=\"" + Escaped(d.firmwareVersion) + "\",model_byte=\"" +
                     Hex(static_cast<std::uint64_t>(d.modelByte), 2) + "\"";
             v = *d.firmwareValue;
             return true;
           });

  w.Head("zqp_export_errors_total", "counter",
         "Failures the tool saw from each export of the library, by device, since it started.");
  for (const DeviceReading& d : devices) {
    for (const auto& e : c.exportErrors) {
      if (e.first.first != d.id) continue;
      w.text += "zqp_export_errors_total{" + DeviceLabels(d) + ",export=\"" +
                Escaped(e.first.second) + "\"} " + std::to_string(e.second) + "\n";
    }
  }
  w.Head("zqp_serve_live_clients", "gauge", "Pages connected for live updates.");
  w.text += "zqp_serve_live_clients " + std::to_string(c.liveStreams) + "\n";
  w.Head("zqp_serve_live_clients_limit", "gauge", "Pages this service updates live at most.");
  w.text += "zqp_serve_live_clients_limit " + std::to_string(c.liveLimit) + "\n";
  return w.text;
}

}  // namespace zqpctl::serve
