// zqpctl snapshot -d DEVICE FILE.png, and the picture it takes.
#include "snapshot/snapshot.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>

#include "devices.h"
#include "errors.h"
#include "os/whole_file.h"
#include "sim_devices.h"
#include "snapshot/capture.h"
#include "tool.h"
#include "vcard/pattern/card_picture.h"

namespace zqpctl::snapshot {
namespace {

// The frame number of a simulated card: frames since the process started,
// so that the moving box moves from one picture to the next.
std::uint64_t FrameNumber(double frameDuration) {
  static const auto start = std::chrono::steady_clock::now();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e7;
  return frameDuration > 0 ? static_cast<std::uint64_t>(elapsed / frameDuration) : 0;
}

// The picture a virtual card of the device's family delivers: the device's
// state drawn by the cards' own rule (vcard/pattern/card_picture.h), at the
// card's first size. Without a signal, the "no signal" picture at the
// family's usual size, as a card shows it before it had a signal.
bool RenderSim(const SimDevice& sim, Frame& frame, std::string& why) {
  // The USB device has no virtual card.
  if (std::strcmp(sim.Family(), "USB") == 0) {
    why = "this simulated device delivers no picture";
    return false;
  }
  zqp::sim::facade::Picture state = sim.ReadPicture();
  if (!state.signal.present) {
    state.signal = zqp::vcard::UsualSignal(sim.Family());
    state.signal.present = false;
  }
  const zqp::vcard::FrameSize size =
      zqp::vcard::FrameSizes(state.signal, state.scaleDivisor).front();
  zqp::vcard::FrameLayout layout;
  layout.format = zqp::vcard::PixelFormat::kRgb32;
  layout.width = size.width;
  layout.height = size.height;
  zqp::vcard::PatternRenderer renderer;
  if (!renderer.Prepare(layout, zqp::vcard::PictureOf(state, sim.Family()))) {
    why = "the device's picture has no size (" + std::to_string(size.width) + "x" +
          std::to_string(size.height) + ")";
    return false;
  }
  std::vector<std::uint8_t> bgrx(layout.Size());
  const double frameDuration = static_cast<double>(state.signal.frameDuration);
  if (!renderer.Render(FrameNumber(frameDuration), bgrx.data(), bgrx.size())) {
    why = "the pattern could not be drawn";
    return false;
  }
  frame.width = layout.width;
  frame.height = layout.height;
  frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
  const std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    frame.rgb[i * 3] = bgrx[i * 4 + 2];
    frame.rgb[i * 3 + 1] = bgrx[i * 4 + 1];
    frame.rgb[i * 3 + 2] = bgrx[i * 4];
  }
  return true;
}

int RunSnapshot(Tool& tool, const std::string& path) {
  if (path.empty()) throw ToolError(kExitUsage, "snapshot needs a FILE.png");
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Frame frame;
  std::string png;
  std::string why;
  if (!TakeFrame(*device, frame, why) || !EncodePng(frame, png, why)) {
    throw ToolError(kExitFailed, device->info().id + ": no picture: " + why);
  }
  // Whole or not at all: a new file renamed over the old one.
  std::string failure;
  if (!WriteWholeFile(std::filesystem::u8path(path), png, FileAccess::kDefault, failure)) {
    throw ToolError(kExitFailed, "cannot write " + path + ": " + failure);
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)},
                             {"file", path},
                             {"width", frame.width},
                             {"height", frame.height},
                             {"bytes", png.size()}});
  } else {
    tool.out << "Snapshot of " << device->info().id << ": " << frame.width << "x" << frame.height
             << " in " << path << " (" << png.size() << " bytes)\n";
  }
  return kExitOk;
}

}  // namespace

bool TakeFrame(const OpenDevice& device, Frame& frame, std::string& why) {
  if (SimDevice* sim = device.simulated()) return RenderSim(*sim, frame, why);
  if (device.filter() != nullptr) return GrabFrame(device.filter(), frame, why);
  why = "the device has no capture filter";
  return false;
}

bool TakePng(const OpenDevice& device, std::string& png, std::string& why) {
  Frame frame;
  return TakeFrame(device, frame, why) && EncodePng(frame, png, why);
}

}  // namespace zqpctl::snapshot

namespace zqpctl {

void AddSnapshotCommand(CLI::App& app, Tool& tool) {
  CLI::App* snapshot = app.add_subcommand(
      "snapshot",
      "Write a still picture of what the device delivers into FILE.png: a system device's "
      "frame from its capture filter, a simulated device's test pattern");
  auto file = std::make_shared<std::string>();
  snapshot->add_option("file", *file, "The PNG file to write")->required();
  snapshot->callback([&tool, file] {
    tool.action = [&tool, file] { return snapshot::RunSnapshot(tool, *file); };
  });
}

}  // namespace zqpctl
