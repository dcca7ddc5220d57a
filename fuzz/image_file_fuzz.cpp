// Fuzz target: the upgrade's checks of an image file. The input is the file;
// the device is a simulated HD card with a 128 KiB flash. The outcome is
// checked against the file format, worked out here on its own:
//   - a file the device must refuse (short, wrong magic, wrong length, made
//     for another model, model byte or version byte, wrong checksum, empty
//     image): the job fails (stage 5, the finish answers E_FAIL) and the flash
//     is never erased;
//   - a file it must accept, with an image that fits the flash: the job
//     completes (stage 6, S_OK) and the flash holds the image, erased beyond;
// and in every case the file is left as it was, progress stays within
// 0 to 100, and no reference stays held.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/hd_device.h"
#include "zqp.h"

namespace zqp::fuzz {
namespace {

constexpr std::uint8_t kFlashType = 0x10;  // 128 KiB, with a length marker
constexpr std::size_t kHeaderSize = 36;

std::uint32_t U32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether the device of `identity`, with a flash of `flashSize` bytes, must
// accept the file. An image larger than the flash is refused before the erase.
bool Acceptable(const std::uint8_t* data, std::size_t size, const sim::DeviceIdentity& identity,
                std::size_t flashSize) {
  if (size < kHeaderSize || std::memcmp(data, "ZFB1", 4) != 0) return false;
  const std::uint32_t length = U32At(data + 28);
  if (length == 0 || size != kHeaderSize + static_cast<std::size_t>(length)) return false;
  if (length > flashSize) return false;
  const char* model = reinterpret_cast<const char*>(data + 4);
  if (std::memchr(model, '\0', 16) == nullptr || identity.modelName != model) return false;
  if (data[20] != identity.modelByte || data[21] != identity.versionByte) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = kHeaderSize; i < size; ++i)
    sum += data[i];
  return sum == U32At(data + 32);
}

struct Progress {
  std::atomic<int> lastStage{0};
  std::atomic<bool> erasing{false};
};

void OnProgress(int stage, int percent, void* context) {
  Require(percent >= 0 && percent <= 100, "progress is a percentage");
  auto* progress = static_cast<Progress*>(context);
  progress->lastStage.store(stage);
  if (stage == FIRMWARE_STAGE_ERASING) progress->erasing.store(true);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace
}  // namespace zqp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqp;
  using namespace zqp::fuzz;
  const std::string path = (ScratchDir() / "image.zfb").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  sim::HdDevice device;
  device.SetJournalEnabled(false);
  device.SetFlashType(kFlashType);
  const std::vector<std::uint8_t> before = device.Flash().Contents();
  const std::size_t flashSize = before.size();
  const bool acceptable = Acceptable(data, size, device.Identity(), flashSize);

  Progress progress;
  void* h = ZQP_OpenPropertyHandle(device.Unknown(), "");
  Require(h != nullptr, "the simulated card opens");
  Require(ZQP_UpgradeFirmware(h, path.c_str(), OnProgress, &progress) == 0, "the upgrade starts");
  const long finished = ZQP_FinishFirmwareOperations(h, 0);
  ZQP_ClosePropertyHandle(h);

  if (!acceptable) {
    Require(finished == static_cast<long>(E_FAIL), "a refused file fails the job");
    Require(progress.lastStage.load() == FIRMWARE_STAGE_FAILED, "a refused file ends in stage 5");
    Require(!progress.erasing.load() && device.Flash().EraseCount() == 0,
            "a refused file is refused before the erase");
    Require(device.Flash().Contents() == before, "a refused file leaves the flash as it was");
  } else {
    Require(finished == S_OK, "an acceptable file is programmed");
    Require(progress.lastStage.load() == FIRMWARE_STAGE_DONE, "a programmed file ends in stage 6");
    std::vector<std::uint8_t> expected(data + kHeaderSize, data + size);
    expected.resize(flashSize, 0xFF);
    Require(device.Flash().Contents() == expected, "the flash holds the image, erased beyond");
  }
  Require(ReadFile(path) == std::vector<std::uint8_t>(data, data + size),
          "the upgrade leaves its file as it was");
  Require(device.OutstandingReferences() == 0 && !device.OverReleased(),
          "every reference the library took is released once");

  std::error_code ec;
  std::filesystem::remove(path, ec);
  Require(Listing(ScratchDir()).empty(), "the upgrade leaves no file behind");
  return 0;
}
