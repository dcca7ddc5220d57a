// Fuzz target: a hostile driver. A handle is opened on a simulated device of
// a family the input chooses, whose every answer also comes from the input
// (result codes, success codes other than S_OK, support flags, byte counts,
// payloads, interface queries); then exports are called in the order and with
// the arguments the input chooses, on output buffers of their exact sizes.
// After each input: no reference the library took is still held or was
// released twice, every registration with the private interface is withdrawn,
// every HID handle and device information set is given back, and no file but
// the image files stays in the scratch folder.
//
// Input: byte 0 the family (and its variant), byte 1 the device path, bytes 2
// and 3 the length L of the call script (little-endian), then L bytes of
// script (each call an export number and its arguments), then the answers of
// the driver, the private interface and the HID services.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/open.h"
#include "fuzz/fuzz_support.h"
#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/hid_bus.h"
#include "sim/hostile/fuzz_source.h"
#include "sim/hostile/hostile_driver.h"
#include "sim/hostile/hostile_services.h"
#include "sim/hostile/hostile_zal.h"
#include "sim/ks_device.h"
#include "sim/usb_device.h"
#include "sim/zal_device.h"
#include "zqp.h"

namespace zqp::fuzz {
namespace {

using sim::FuzzSource;

// --- arguments from the script -----------------------------------------------

// Mostly small values near the interesting boundaries, sometimes any value.
int Int(FuzzSource& in) {
  const std::uint8_t mode = in.Byte();
  if (mode % 4 == 0) return static_cast<int>(in.U32());
  return static_cast<int>(static_cast<std::int8_t>(in.Byte())) * (mode % 4 == 3 ? 64 : 1);
}

// A length as callers pass them: mostly the sizes of real buffers, around the
// EDID's 128-byte blocks and its 256-byte limit, sometimes any value.
int Length(FuzzSource& in) {
  static constexpr int kLengths[] = {0, 1, 4, 127, 128, 129, 255, 256, 257, 512, 1024, -1};
  const std::uint8_t choice = in.Byte();
  if (choice < 2 * std::size(kLengths)) return kLengths[choice % std::size(kLengths)];
  return Int(in);
}

// An output of type T, or null (one time in eight).
template <class T>
std::unique_ptr<T> Out(FuzzSource& in) {
  if (in.Byte() % 8 == 0) return nullptr;
  return std::make_unique<T>();
}

template <class T>
T* Get(const std::unique_ptr<T>& p) {
  return p.get();
}

// A heap buffer of exactly `size` bytes (so that any access past it is seen),
// filled from the script; null one time in eight.
std::unique_ptr<std::uint8_t[]> Bytes(FuzzSource& in, std::size_t size) {
  if (in.Byte() % 8 == 0) return nullptr;
  auto buffer = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
  in.Fill(buffer.get(), size);
  return buffer;
}

// --- firmware jobs -------------------------------------------------------------

struct Progress {
  std::atomic<int> lastStage{0};
};

void OnProgress(int stage, int percent, void* context) {
  Require(stage >= FIRMWARE_STAGE_READING && stage <= FIRMWARE_STAGE_DONE,
          "progress reports a known stage");
  Require(percent >= 0 && percent <= 100, "progress is a percentage");
  static_cast<Progress*>(context)->lastStage.store(stage);
}

std::string BackupPath() {
  return (ScratchDir() / "backup.zfb").string();
}
std::string ImagePath() {
  return (ScratchDir() / "image.zfb").string();
}

// A path the script chooses for a job.
std::string JobPath(FuzzSource& in, const std::string& usual) {
  switch (in.Byte() % 8) {
    case 0:
      return "";
    case 1:
      return std::string(IMAGE_FILE_PATH_MAX + 8, 'a');  // does not fit the job state
    case 2:
      return (ScratchDir() / "missing" / "image.zfb").string();
    default:
      return usual;
  }
}

// Writes an upgrade image file from the script: a header and some image bytes.
void WriteImageFile(FuzzSource& in) {
  std::vector<std::uint8_t> bytes(in.Byte() % 4 == 0 ? in.Byte() : 36 + in.Byte() * 4);
  in.Fill(bytes.data(), bytes.size());
  if (bytes.size() >= 4 && in.Byte() % 2 == 0) std::memcpy(bytes.data(), "ZFB1", 4);
  std::ofstream(ImagePath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

long Finish(void* h, FuzzSource& in) {
  return ZQP_FinishFirmwareOperations(h, in.Byte() % 4 == 0 ? 1 : 0);
}

// Starts a job and finishes it at once, so that the worker alone draws
// answers while it runs. The last report tells the outcome the finish tells.
template <class Start>
void RunJob(void* h, FuzzSource& in, Start&& start) {
  Progress progress;
  const bool callback = in.Byte() % 4 != 0;
  const long started = start(callback ? OnProgress : nullptr, &progress);
  const long finished = Finish(h, in);
  if (started != 0) {
    Require(finished == static_cast<long>(E_FAIL), "no job, nothing completed");
    Require(progress.lastStage.load() == 0, "a job that did not start reports nothing");
  } else if (callback) {
    Require(
        progress.lastStage.load() == (finished == 0 ? FIRMWARE_STAGE_DONE : FIRMWARE_STAGE_FAILED),
        "the last report tells the job's outcome");
  }
}

// --- the exports ---------------------------------------------------------------

using ExportCall = void (*)(void* h, FuzzSource& in);

const ExportCall kExports[] = {
    [](void* h, FuzzSource&) { ZQP_GetDeviceType(h); },
    [](void* h, FuzzSource& in) {
      auto info = Out<DEVICE_HARDWARE_INFO>(in);
      ZQP_GetHardwareInfo(h, Get(info));
    },
    [](void* h, FuzzSource& in) {
      auto v8 = Out<unsigned char>(in);
      auto v32 = Out<unsigned int>(in);
      auto vb = Out<unsigned char>(in);
      ZQP_GetFirmwareVerInfo(h, Get(v8), Get(v32), Get(vb));
    },
    [](void* h, FuzzSource& in) {
      auto v8 = Out<unsigned char>(in);
      auto v32 = Out<unsigned int>(in);
      auto v32b = Out<unsigned int>(in);
      auto vb = Out<unsigned char>(in);
      ZQP_GetFirmwareVerInfoEx(h, Get(v8), Get(v32), Get(v32b), Get(vb));
    },
    [](void* h, FuzzSource& in) {
      auto serial = Bytes(in, SERIAL_NUMBER_SIZE);
      ZQP_GetSerialNo(h, reinterpret_cast<char*>(serial.get()));
    },
    [](void* h, FuzzSource& in) {
      const auto id = static_cast<unsigned short>(in.U32());
      auto value = Out<unsigned long long>(in);
      ZQP_GetFeatureData(h, id, Get(value));
    },
    [](void* h, FuzzSource& in) {
      const std::string path = JobPath(in, BackupPath());
      RunJob(h, in, [&](FirmwareProgressCallback callback, void* context) {
        return ZQP_BackupFirmware(h, path.c_str(), callback, context);
      });
    },
    [](void* h, FuzzSource& in) {
      WriteImageFile(in);
      const std::string path = JobPath(in, ImagePath());
      RunJob(h, in, [&](FirmwareProgressCallback callback, void* context) {
        return ZQP_UpgradeFirmware(h, path.c_str(), callback, context);
      });
    },
    [](void* h, FuzzSource& in) { Finish(h, in); },
    [](void* h, FuzzSource&) { ZQP_IsSignalPresent(h); },
    [](void* h, FuzzSource& in) {
      auto w = Out<int>(in), ht = Out<int>(in), d = Out<int>(in);
      ZQP_GetSignalFormat(h, Get(w), Get(ht), Get(d));
    },
    // ZQPHD_
    [](void* h, FuzzSource&) { ZQPHD_IsAutoDetectInputType(h); },
    [](void* h, FuzzSource& in) { ZQPHD_SetAutoDetectInputType(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto mask = Out<int>(in);
      ZQPHD_GetSupportedInputTypes(h, Get(mask));
    },
    [](void* h, FuzzSource& in) {
      auto type = Out<int>(in);
      ZQPHD_GetInputType(h, Get(type));
    },
    [](void* h, FuzzSource& in) { ZQPHD_SetInputType(h, Int(in)); },
    [](void* h, FuzzSource&) { ZQPHD_IsSignalPresent(h); },
    [](void* h, FuzzSource&) { ZQPHD_IsSignalProgressive(h); },
    [](void* h, FuzzSource&) { ZQPHD_IsSignalChanged(h); },
    [](void* h, FuzzSource& in) {
      auto w = Out<int>(in), ht = Out<int>(in), d = Out<int>(in);
      ZQPHD_GetSignalFormat(h, Get(w), Get(ht), Get(d));
    },
    [](void* h, FuzzSource& in) {
      auto l = Out<int>(in), t = Out<int>(in), w = Out<int>(in), ht = Out<int>(in);
      ZQPHD_GetDefClip(h, Get(l), Get(t), Get(w), Get(ht));
    },
    [](void* h, FuzzSource& in) {
      auto l = Out<int>(in), t = Out<int>(in), w = Out<int>(in), ht = Out<int>(in);
      ZQPHD_GetClip(h, Get(l), Get(t), Get(w), Get(ht));
    },
    [](void* h, FuzzSource& in) {
      const int l = Int(in), t = Int(in), w = Int(in), ht = Int(in);
      ZQPHD_SetClip(h, l, t, w, ht);
    },
    [](void* h, FuzzSource& in) {
      auto lo = Out<unsigned char>(in), hi = Out<unsigned char>(in), def = Out<unsigned char>(in);
      ZQPHD_GetSamplingPhaseRange(h, Get(lo), Get(hi), Get(def));
    },
    [](void* h, FuzzSource& in) {
      auto phase = Out<unsigned char>(in);
      ZQPHD_GetSamplingPhase(h, Get(phase));
    },
    [](void* h, FuzzSource& in) {
      const int automatic = Int(in);
      ZQPHD_SetSamplingPhase(h, automatic, in.Byte());
    },
    [](void* h, FuzzSource& in) {
      auto lo = Out<int>(in), hi = Out<int>(in), def = Out<int>(in);
      ZQPHD_GetSamplingCountRange(h, Get(lo), Get(hi), Get(def));
    },
    [](void* h, FuzzSource& in) {
      auto count = Out<int>(in);
      ZQPHD_GetSamplingCount(h, Get(count));
    },
    [](void* h, FuzzSource& in) { ZQPHD_SetSamplingCount(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto type = Out<int>(in);
      ZQPHD_GetScaleType(h, Get(type));
    },
    [](void* h, FuzzSource& in) { ZQPHD_SetScaleType(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto type = Out<int>(in);
      ZQPHD_GetDeinterlaceType(h, Get(type));
    },
    [](void* h, FuzzSource& in) { ZQPHD_SetDeinterlaceType(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto a = Out<int>(in), b = Out<int>(in);
      ZQPHD_GetFlipMode(h, Get(a), Get(b));
    },
    [](void* h, FuzzSource& in) {
      const int a = Int(in), b = Int(in);
      ZQPHD_SetFlipMode(h, a, b);
    },
    [](void* h, FuzzSource& in) {
      const int index = Int(in);
      auto lo = Out<int>(in), hi = Out<int>(in), def = Out<int>(in);
      ZQPHD_GetVideoProcParamRange(h, index, Get(lo), Get(hi), Get(def));
    },
    [](void* h, FuzzSource& in) {
      const int index = Int(in);
      auto value = Out<int>(in);
      ZQPHD_GetVideoProcParam(h, index, Get(value));
    },
    [](void* h, FuzzSource& in) {
      const int index = Int(in), value = Int(in);
      ZQPHD_SetVideoProcParam(h, index, value);
    },
    [](void* h, FuzzSource& in) {
      auto a = Out<int>(in), b = Out<int>(in), c = Out<int>(in), d = Out<int>(in), e = Out<int>(in),
           f = Out<int>(in);
      ZQPHD_GetRGBComponentProcParam(h, Get(a), Get(b), Get(c), Get(d), Get(e), Get(f));
    },
    [](void* h, FuzzSource& in) {
      const int a = Int(in), b = Int(in), c = Int(in), d = Int(in), e = Int(in), f = Int(in);
      ZQPHD_SetRGBComponentProcParam(h, a, b, c, d, e, f);
    },
    [](void* h, FuzzSource&) { ZQPHD_IsHDMIPropertySupported(h); },
    [](void* h, FuzzSource& in) {
      const int kind = Int(in);
      auto record = Out<ZQP_INFOFRAME>(in);
      ZQPHD_GetHDMIInfoFrame(h, kind, Get(record));
    },
    [](void* h, FuzzSource& in) {
      auto aksv = Bytes(in, AKSV_SIZE);
      ZQPHD_GetAKSV(h, aksv.get());
    },
    [](void* h, FuzzSource& in) {
      auto record = Bytes(in, REPEATER_MODE_RECORD_SIZE);
      ZQPHD_SetRepeaterMode(h, record.get());
    },
    [](void* h, FuzzSource& in) {
      const int length = Length(in);
      // The caller's data holds `length` bytes; a length the library must
      // refuse comes with a single byte.
      const std::size_t size =
          length > 0 && length <= EDID_DATA_MAX * 4 ? static_cast<std::size_t>(length) : 1;
      auto data = Bytes(in, size);
      ZQPHD_SetEDID(h, data.get(), length);
    },
    [](void* h, FuzzSource& in) {
      // The caller's buffer holds as many bytes as its length says.
      auto length = Out<int>(in);
      const int room = std::min(Length(in), EDID_DATA_MAX * 4);
      if (length) *length = room;
      auto data = Bytes(in, room > 0 ? static_cast<std::size_t>(room) : 0);
      ZQPHD_GetEDID(h, data.get(), Get(length));
    },
    [](void* h, FuzzSource& in) {
      const auto id = static_cast<unsigned int>(Int(in));
      // An event handle the driver keeps; the library never uses it itself.
      void* event = in.Byte() % 4 == 0 ? nullptr : reinterpret_cast<void*>(std::uintptr_t{0x4E56});
      ZQPHD_EnableEventNotify(h, id, event);
    },
    [](void* h, FuzzSource& in) {
      auto status = Out<int>(in);
      ZQPHD_GetHDCPStatus(h, Get(status));
    },
    [](void* h, FuzzSource& in) { ZQPHD_SetHDCPContent(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto content = Out<int>(in);
      ZQPHD_GetHDCPContent(h, Get(content));
    },
    // ZQPCVBS_
    [](void* h, FuzzSource&) { ZQPCVBS_IsSignalPresent(h); },
    [](void* h, FuzzSource&) { ZQPCVBS_IsSignalChanged(h); },
    [](void* h, FuzzSource& in) {
      auto w = Out<int>(in), ht = Out<int>(in), d = Out<int>(in);
      ZQPCVBS_GetSignalFormat(h, Get(w), Get(ht), Get(d));
    },
    [](void* h, FuzzSource&) { ZQPCVBS_IsSquarePixelMode(h); },
    [](void* h, FuzzSource& in) { ZQPCVBS_SetSquarePixelMode(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto x = Out<int>(in), y = Out<int>(in), cx = Out<int>(in), cy = Out<int>(in);
      ZQPCVBS_GetClip(h, Get(x), Get(y), Get(cx), Get(cy));
    },
    [](void* h, FuzzSource& in) {
      const int x = Int(in), y = Int(in), cx = Int(in), cy = Int(in);
      ZQPCVBS_SetClip(h, x, y, cx, cy);
    },
    [](void* h, FuzzSource& in) {
      auto type = Out<int>(in);
      ZQPCVBS_GetScaleType(h, Get(type));
    },
    [](void* h, FuzzSource& in) { ZQPCVBS_SetScaleType(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      auto type = Out<int>(in);
      ZQPCVBS_GetDeinterlaceType(h, Get(type));
    },
    [](void* h, FuzzSource& in) { ZQPCVBS_SetDeinterlaceType(h, Int(in)); },
    [](void* h, FuzzSource& in) {
      const int index = Int(in);
      auto lo = Out<int>(in), hi = Out<int>(in), def = Out<int>(in);
      ZQPCVBS_GetVideoProcParamRange(h, index, Get(lo), Get(hi), Get(def));
    },
    [](void* h, FuzzSource& in) {
      const int index = Int(in);
      auto value = Out<int>(in);
      ZQPCVBS_GetVideoProcParam(h, index, Get(value));
    },
    [](void* h, FuzzSource& in) {
      const int index = Int(in), value = Int(in);
      ZQPCVBS_SetVideoProcParam(h, index, value);
    },
};
constexpr std::size_t kExportCount = sizeof(kExports) / sizeof(kExports[0]);

// --- devices and paths -----------------------------------------------------------

constexpr const char* kPciPath =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00101cd7&rev_01#4&2b2c6d0&0&00e0#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// A simulated device of one family with what the library reaches it through,
// every channel hostile: the driver (HostileDriver), the private interface
// (HostileZal) and the HID services (HostileServices).
struct Rig {
  std::unique_ptr<sim::KsDevice> device;
  std::unique_ptr<sim::HidBus> bus;
  std::unique_ptr<sim::HostileZal> zal;
  std::unique_ptr<IDeviceServices> services;
  std::string ownPath = kPciPath;

  // Byte 0: the family (value % 5) and its variant (value / 5).
  Rig(std::uint8_t choice, sim::FuzzSource& answers) {
    const int variant = choice / 5;
    switch (choice % 5) {
      case 0:
        device = std::make_unique<sim::CvbsDevice>();
        break;
      case 1: {
        auto hd = std::make_unique<sim::HdDevice>();
        hd->SetInputType(variant % 2 == 0 ? 1 : 0);  // the sampling controls need input 1
        device = std::move(hd);
        break;
      }
      case 2:
        device = std::make_unique<sim::ZalDevice>();
        zal = std::make_unique<sim::HostileZal>(*device, answers);
        break;
      case 3: {
        auto usb = std::make_unique<sim::UsbDevice>();
        bus = std::make_unique<sim::HidBus>();
        usb->AttachTo(
            *bus, variant % 2 == 0 ? sim::HidParent::OtherInterface : sim::HidParent::Uppercase);
        ownPath = usb->Path();
        device = std::move(usb);
        break;
      }
      default:  // answers neither property set and has no HID function
        device = std::make_unique<sim::KsDevice>();
        break;
    }
    // Small flashes keep the firmware jobs short: with and without a length marker.
    static constexpr std::uint8_t kFlashTypes[] = {0x80, 0x10, 0x81, 0x12};
    device->SetFlashType(kFlashTypes[(variant / 2) % 4]);
    if (bus) {
      services = std::make_unique<sim::HostileServices>(*bus, answers);
    } else {
      services = std::make_unique<sim::HostileServices>(SystemDeviceServices(), answers);
    }
    device->SetJournalEnabled(false);
  }

  const char* Path(std::uint8_t choice) const {
    switch (choice % 4) {
      case 0:
        return nullptr;
      case 1:
        return "";
      case 2:
        return ownPath.c_str();
      default:
        return kPciPath;
    }
  }

  // After close: nothing the library took is still held.
  void RequireNothingHeld() {
    device->SetDriverHook(nullptr);
    if (zal) {
      Require(zal->OpenRegistrations() == 0, "every notification registration is withdrawn");
      zal.reset();  // gives back its own reference on the device's object
    }
    Require(device->OutstandingReferences() == 0, "every reference the library took is released");
    Require(!device->OverReleased(), "no reference is released twice");
    Require(device->RefCount(sim::Iface::Unknown) == 1, "the filter keeps its owner's reference");
    if (bus) {
      Require(bus->OpenFileCount() == 0, "every HID handle is closed");
      Require(bus->OpenSetCount() == 0, "every device information set is destroyed");
      Require(bus->BadReleases() == 0, "no handle is closed twice or made up");
    }
  }
};

}  // namespace
}  // namespace zqp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqp;
  using namespace zqp::fuzz;
  if (size < 4) return 0;
  const std::size_t scriptLength = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4);
  sim::FuzzSource script(data + 4, scriptLength);
  sim::FuzzSource answers(data + 4 + scriptLength, size - 4 - scriptLength);

  Rig rig(data[0], answers);
  sim::HostileDriver hostile(answers);
  rig.device->SetDriverHook(&hostile);

  CZQPropertyHandler* handler =
      OpenPropertyHandle(rig.device->Unknown(), rig.Path(data[1]), *rig.services);
  if (handler != nullptr) {
    while (!script.Exhausted())
      kExports[script.Byte() % kExportCount](handler, script);
    ZQP_FinishFirmwareOperations(handler, 1);
    ZQP_ClosePropertyHandle(handler);
  }
  rig.RequireNothingHeld();

  std::error_code ec;
  std::filesystem::remove(ScratchDir() / "backup.zfb", ec);
  std::filesystem::remove(ScratchDir() / "image.zfb", ec);
  Require(Listing(ScratchDir()).empty(), "a job leaves no partial file behind");
  return 0;
}
