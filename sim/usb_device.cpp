#include "sim/usb_device.h"

#include <cstdio>
#include <cstring>

#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

DeviceIdentity UsbIdentity() {
  DeviceIdentity id;
  id.modelByte = 0x35;
  id.modelName = "ZQ-UC5";
  id.serial = "UC5-2411-000457";
  id.hardwareText1 = u"ZQ UC5 USB capture";
  id.hardwareText2 = u"USB 3.0";
  id.hardwareValue32 = 0;
  return id;
}

// Changes ASCII letters alone, whatever the locale; digits and separators pass through.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The hardware part of the device's identifiers, for interface `mi`.
std::string HardwarePart(const char* bus, std::uint16_t vendor, std::uint16_t product, int mi) {
  char text[64];
  // The default device's capture interface gives usb#vid_3f5a&pid_0005&mi_00, 27 characters, well
  // within the buffer.
  std::snprintf(text, sizeof(text), "%s#vid_%04x&pid_%04x&mi_%02x", bus, vendor, product, mi);
  return text;
}

// A pattern of the device's own in every byte from 1 on, so that a field
// read from the wrong place shows.
template <std::size_t N>
void FillPattern(std::array<std::uint8_t, N>& bytes, std::uint8_t seed) {
  // Starts at 1 because byte 0 holds the report identifier. Call it before the fields are written,
  // or it overwrites them.
  for (std::size_t i = 1; i < N; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i);
}

constexpr int kCaptureInterface = 0;
constexpr int kHidInterface = 2;
constexpr const char* kInstance = "7&3f1c2d&0&0000";
constexpr const char* kHidInstanceOnUsb = "7&3f1c2d&0&0002";
constexpr const char* kHidInstance = "8&2c0fd64e&0&0000";

}  // namespace

UsbSignal Usb1080p60() {
  return UsbSignal{};
}

UsbSignal Usb1080i25() {
  UsbSignal s;
  s.interlaced = true;
  // 400000 units of 100 ns are 40 ms, so 25 frames or 50 fields a second. Width and height keep
  // the defaults, 1920 and 1080.
  s.frameDuration = 400000;
  return s;
}

UsbSignal UsbNoSignal() {
  UsbSignal s;
  s.state = 0;
  s.width = 0;
  s.height = 0;
  s.frameDuration = 0;
  return s;
}

UsbDevice::UsbDevice(std::uint16_t product, std::uint16_t vendor)
    : KsDevice(UsbIdentity()), vendor_(vendor), product_(product) {
  // The parts are joined by '#', as in a Windows device interface path. vendor_ and product_ are
  // already set by the initialiser list.
  path_ = "\\\\?\\" + HardwarePart("usb", vendor_, product_, kCaptureInterface) + "#" + kInstance +
          "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Colour controls of the capture filter: brightness and contrast.
  ProcAmp(VideoProcAmp_Brightness) =
      ProcAmpControl{-64, 64, 1, 0, VideoProcAmp_Flags_Manual, 0, VideoProcAmp_Flags_Manual};
  ProcAmp(VideoProcAmp_Contrast) =
      ProcAmpControl{0, 100, 1, 50, VideoProcAmp_Flags_Manual, 50, VideoProcAmp_Flags_Manual};
}

HidBusDevice UsbDevice::HidEntry(HidParent parent) {
  HidBusDevice entry;
  std::string hardware = HardwarePart("usb", vendor_, product_, kCaptureInterface);
  std::string instance = kInstance;
  // This parent differs from the capture path in the interface number (mi_02 for mi_00) and the
  // last instance segment (0002 for 0000); vendor, product and the rest of the instance agree.
  if (parent == HidParent::OtherInterface) {
    hardware = HardwarePart("usb", vendor_, product_, kHidInterface);
    instance = kHidInstanceOnUsb;
  }
  entry.parentId = hardware + "\\" + instance;
  // Index 3 is the '#' after the three-letter bus name; an instance identifier has a backslash
  // there. In upper case the capture interface reads USB\VID_3F5A&PID_0005&MI_00\7&3F1C2D&0&0000.
  entry.parentId[3] = '\\';  // "usb\vid_..."
  if (parent != HidParent::Lowercase) entry.parentId = Upper(entry.parentId);

  std::string hid = HardwarePart("hid", vendor_, product_, kHidInterface);
  entry.deviceId = hid + "\\" + kHidInstance;
  entry.deviceId[3] = '\\';
  entry.deviceId = Upper(entry.deviceId);
  // Built from `hid`, which keeps its '#' and lower case; the changes above were made to the copy
  // in deviceId.
  entry.interfacePath =
      "\\\\?\\" + hid + "#" + kHidInstance + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // A plain pointer without ownership: this device must outlive the entry and a bus that uses it.
  entry.function = this;
  return entry;
}

std::size_t UsbDevice::AttachTo(HidBus& bus, HidParent parent) {
  return bus.AddDevice(HidEntry(parent));
}

void UsbDevice::SetSignal(const UsbSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  signal_ = signal;
}

UsbSignal UsbDevice::Signal() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return signal_;
}

void UsbDevice::SetDirectReport(const std::optional<std::array<std::uint8_t, 18>>& report) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Affects report 0x40 alone. The bytes are kept unchecked, the report identifier in byte 0
  // included.
  directReport_ = report;
}

void UsbDevice::SetSerialNumber(const std::u16string& serial) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  serial_ = serial;
}

std::u16string UsbDevice::SerialNumber() const {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return serial_;
}

std::array<std::uint8_t, kReportStatusSize> UsbDevice::StatusReport(const UsbSignal& s) {
  std::array<std::uint8_t, kReportStatusSize> r{};
  // Bytes the library does not read: the device fills them all the same.
  FillPattern(r, 0xC0);
  r[0] = kReportStatus;
  PutU32(r, 1, s.state);
  PutU16(r, 13, s.width);
  PutU16(r, 17, s.height);
  r[29] = s.interlaced ? s.flagByte : 0;
  PutU32(r, 30, s.frameDuration);
  return r;
}

std::array<std::uint8_t, kReportStatusExtraSize> UsbDevice::StatusExtraReport(const UsbSignal& s) {
  std::array<std::uint8_t, kReportStatusExtraSize> r{};
  FillPattern(r, 0x60);
  r[0] = kReportStatusExtra;
  r[1] = 0x5A;
  PutU32(r, 5, s.extra);
  return r;
}

std::array<std::uint8_t, kReportSignalSize> UsbDevice::DirectReport(const UsbSignal& s) {
  std::array<std::uint8_t, kReportSignalSize> r{};
  r[0] = kReportSignal;
  r[1] = s.state != 0 ? s.flagByte : 0;  // present
  r[2] = s.state == 3 ? s.flagByte : 0;  // valid
  PutU16(r, 3, 1);
  r[5] = s.interlaced ? s.flagByte : 0;
  // The duration of a field when interlaced, else of a frame.
  PutU32(r, 6, s.interlaced ? s.frameDuration / 2 : s.frameDuration);
  PutU16(r, 10, s.width);
  PutU16(r, 12, s.height);
  PutU32(r, 14, s.extra);
  return r;
}

// The caller puts the wanted report identifier into report[0], so the buffer needs at least one
// byte, and the answer overwrites it from there.
bool UsbDevice::InputReport(std::uint8_t* report, ULONG length) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  const auto answer = [&](const auto& record) {
    // The length must match exactly: 59, 34 or 18 bytes. On a mismatch the buffer is left as it
    // was.
    if (length != record.size()) return false;
    std::memcpy(report, record.data(), record.size());
    return true;
  };
  switch (report[0]) {
    case kReportStatus:
      return answer(StatusReport(signal_));
    case kReportStatusExtra:
      return answer(StatusExtraReport(signal_));
    case kReportSignal:
      return answer(directReport_ ? *directReport_ : DirectReport(signal_));
    default:
      return false;
  }
}

}  // namespace zqp::sim
