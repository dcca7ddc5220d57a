// zqpctl snapshot: the PNG it writes decodes, has the size of the frame the
// card delivers, and shows the card's settings at known pixels of the test
// pattern; on Windows, from the virtual cards' capture filters through a
// DirectShow graph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "output.h"
#include "state/environment.h"
#include "support/test_support.h"
#include "tool/run_tool.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb/stb_image.h"

namespace zqpctl::test {
namespace {

using ::testing::HasSubstr;

const zqp::test::StateFolderPerTest kStateFolders;

// The status of `zqpctl ARGS`, its output and its messages.
int Status(const std::vector<std::string>& args, std::string* out = nullptr,
           std::string* err = nullptr) {
  const ToolRun run = test::Zqpctl(args);
  if (out != nullptr) *out = run.out;
  if (err != nullptr) *err = run.err;
  return run.status;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture Decode(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Picture p;
  int channels = 0;
  stbi_uc* data =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                            static_cast<int>(bytes.size()), &p.width, &p.height, &channels, 3);
  if (data == nullptr) return Picture();
  p.rgb.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 3);
  stbi_image_free(data);
  return p;
}

// The middle of colour bar `bar` (0 white ... 7 black, 75 % each) in the
// upper quarter of the picture.
std::array<int, 3> Bar(const Picture& p, int bar) {
  return p.At(p.width * (2 * bar + 1) / 16, p.height / 4);
}

constexpr std::array<int, 3> kWhite75{191, 191, 191};
constexpr std::array<int, 3> kYellow75{191, 191, 0};
constexpr std::array<int, 3> kBlue75{0, 0, 191};
constexpr std::array<int, 3> kBlack{0, 0, 0};

TEST(Snapshot, TheSimulatedCardsPictureShowsItsSettings) {
  struct Row {
    const char* device;
    std::vector<std::string> set;  // set before the snapshot
    int width;
    int height;
    std::array<int, 3> bar1;  // what the second bar from the left shows
    std::array<int, 3> bar7;  // and the last
  };
  const Row rows[] = {
      {"sim:hd", {}, 1920, 1080, kYellow75, kBlack},
      {"sim:hd", {"scale=half"}, 960, 540, kYellow75, kBlack},
      {"sim:hd", {"flip=mirrored"}, 1920, 1080, kBlue75, kWhite75},
      {"sim:zal", {"scale=quarter"}, 480, 270, kYellow75, kBlack},
      {"sim:cvbs", {}, 720, 576, kYellow75, kBlack},
  };
  for (const Row& row : rows) {
    zqp::test::TempDir dir;
    zqp::test::SetEnvironment("ZQP_SIM_STATE_DIR", dir.File("state"));
    if (!row.set.empty()) {
      std::vector<std::string> set{"set", "-d", row.device};
      set.insert(set.end(), row.set.begin(), row.set.end());
      ASSERT_EQ(Status(set), 0) << row.device;
    }
    const std::string file = dir.File("picture.png");
    std::string out;
    ASSERT_EQ(Status({"--json", "snapshot", "-d", row.device, file}, &out), 0) << out;
    const Json report = Json::parse(out, nullptr, false);
    const Picture p = Decode(file);
    ASSERT_FALSE(p.rgb.empty()) << row.device << ": the PNG does not decode";
    EXPECT_EQ(p.width, row.width) << row.device;
    EXPECT_EQ(p.height, row.height) << row.device;
    EXPECT_EQ(report["width"], p.width);
    EXPECT_EQ(Bar(p, 1), row.bar1) << row.device;
    EXPECT_EQ(Bar(p, 7), row.bar7) << row.device;
  }
}

// The signal a script plays is the picture's size; without one, the card's
// "no signal" picture (dark blue) at its family's usual size.
TEST(Snapshot, TheSignalSetsTheSizeAndNoneShowsTheNoSignalPicture) {
  struct Row {
    const char* device;
    const char* signal;
    int width;
    int height;
    bool bars;
  };
  const Row rows[] = {
      {"sim:hd", "720p50", 1280, 720, true},
      {"sim:hd", "none", 1920, 1080, false},
      {"sim:zal", "none", 1920, 1080, false},
      {"sim:cvbs", "none", 720, 576, false},
  };
  for (const Row& row : rows) {
    zqp::test::TempDir dir;
    const std::string script = dir.File("script.json");
    std::ofstream(script) << "{\"signal\": \"" << row.signal << "\"}";
    const std::string file = dir.File("picture.png");
    std::string err;
    ASSERT_EQ(Status({"--sim-state", script, "snapshot", "-d", row.device, file}, nullptr, &err), 0)
        << row.device << " " << row.signal << ": " << err;
    const Picture p = Decode(file);
    ASSERT_FALSE(p.rgb.empty()) << row.device;
    EXPECT_EQ(p.width, row.width) << row.device << " " << row.signal;
    EXPECT_EQ(p.height, row.height) << row.device << " " << row.signal;
    if (row.bars) {
      EXPECT_EQ(Bar(p, 1), kYellow75) << row.device;
    } else {
      EXPECT_EQ(p.At(5, 5), (std::array<int, 3>{0, 0, 102})) << row.device << ": no signal";
    }
  }
}

TEST(Snapshot, BrightnessShowsAndADeviceWithoutAPictureIsSaidSo) {
  zqp::test::TempDir dir;
  const std::string file = dir.File("picture.png");
  ASSERT_EQ(Status({"set", "-d", "sim:hd", "brightness=64"}), 0);
  ASSERT_EQ(Status({"snapshot", "-d", "sim:hd", file}), 0);
  const Picture bright = Decode(file);
  ASSERT_FALSE(bright.rgb.empty());
  // A quarter of the range up: the black bar is grey.
  for (int c : Bar(bright, 7)) {
    EXPECT_GT(c, 40);
    EXPECT_LT(c, 100);
  }

  std::string err;
  EXPECT_EQ(Status({"snapshot", "-d", "sim:usb", dir.File("usb.png")}, nullptr, &err), 1);
  EXPECT_THAT(err, HasSubstr("sim:usb: no picture"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("usb.png")));
  EXPECT_EQ(Status({"snapshot", "-d", "sim:hd", dir.File("no folder/x.png")}, nullptr, &err), 1);
}

#ifdef _WIN32
// The registered virtual cards (tests/vcard), as an application finds them:
// the frame comes from the card's capture pin. Run in the cards' prefix
// (serve_vcard_snapshot), where they are registered.
TEST(VirtualCard, SnapshotTakesAFrameFromTheCaptureFilter) {
  const char* cards = std::getenv("ZQP_VIRTUAL_CARDS");
  if (cards == nullptr || std::string(cards) != "registered") {
    GTEST_SKIP() << "the virtual cards are registered in serve_vcard_snapshot's prefix";
  }
  std::string out;
  ASSERT_EQ(Status({"--json", "list"}, &out), 0);
  const Json list = Json::parse(out, nullptr, false);
  std::string hd;
  for (const Json& d : list["devices"]) {
    if (d["name"] == "ZQP Virtual HD Card") hd = d["id"].get<std::string>();
  }
  ASSERT_FALSE(hd.empty()) << out;
  zqp::test::TempDir dir;
  const std::string file = dir.File("card.png");
  std::string err;
  ASSERT_EQ(Status({"--json", "snapshot", "-d", hd, file}, &out, &err), 0) << err;
  Picture p = Decode(file);
  ASSERT_FALSE(p.rgb.empty());
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(Bar(p, 1), kYellow75);
  EXPECT_EQ(Bar(p, 6), kBlue75);

  // The card's scale, set by the tool, is the card's first format.
  ASSERT_EQ(Status({"set", "-d", hd, "scale=half"}), 0);
  ASSERT_EQ(Status({"snapshot", "-d", hd, file}), 0);
  p = Decode(file);
  EXPECT_EQ(p.width, 960);
  EXPECT_EQ(p.height, 540);
  EXPECT_EQ(Bar(p, 1), kYellow75);
}
#endif

}  // namespace
}  // namespace zqpctl::test
