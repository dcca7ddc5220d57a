// What a card's frame shows of its device (vcard/pattern/card_picture.h),
// the rule the virtual cards and zqpctl's snapshot share: the sizes offered,
// the picture handed to the pattern, and the size shown before any signal.
#include <gtest/gtest.h>

#include <vector>

#include "vcard/pattern/card_picture.h"

namespace zqp::vcard {
namespace {

sim::facade::Picture State(int width, int height) {
  sim::facade::Picture state;
  state.signal = sim::facade::Signal{true, width, height, 200000, false};
  state.clip = sim::facade::Window{0, 0, width, height};
  return state;
}

TEST(CardPicture, TheScaledSizeIsOfferedFirstWhereTheScaleAsksForOne) {
  struct Row {
    int width, height, divisor;
    std::vector<FrameSize> sizes;
  };
  const Row rows[] = {
      {1920, 1080, 1, {{1920, 1080}}},
      {1920, 1080, 2, {{960, 540}, {1920, 1080}}},
      {1920, 1080, 4, {{480, 270}, {1920, 1080}}},
      // An odd scaled width is made even (YUY2 takes pairs of samples).
      {726, 576, 2, {{362, 288}, {726, 576}}},
      // Too small to scale: the signal's size alone.
      {6, 3, 4, {{6, 3}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FrameSizes(State(row.width, row.height).signal, row.divisor), row.sizes)
        << row.width << "x" << row.height << " / " << row.divisor;
  }
}

TEST(CardPicture, ThePatternShowsTheStateLabelledWithTheFamily) {
  sim::facade::Picture state = State(1280, 720);
  state.clip = sim::facade::Window{10, 20, 640, 360};
  state.mirror = true;
  state.brightness = 0.25;
  state.contrast = 1.5;
  state.saturation = 0.0;
  state.hue = -30;
  const Picture p = PictureOf(state, "Zal");
  EXPECT_TRUE(p.signal);
  EXPECT_EQ(p.sourceWidth, 1280);
  EXPECT_EQ(p.sourceHeight, 720);
  EXPECT_EQ(p.clip, (Window{10, 20, 640, 360}));
  EXPECT_TRUE(p.mirror);
  EXPECT_FALSE(p.upsideDown);
  EXPECT_EQ(p.brightness, 0.25);
  EXPECT_EQ(p.contrast, 1.5);
  EXPECT_EQ(p.saturation, 0.0);
  EXPECT_EQ(p.hue, -30);
  EXPECT_EQ(p.label, "ZAL 1280X720 50.00");
  EXPECT_EQ(p.pattern, PatternKind::kBars);
  const Picture solid = PictureOf(state, "Zal", PatternKind::kSolid, Rgb8{1, 2, 3});
  EXPECT_EQ(solid.pattern, PatternKind::kSolid);
  EXPECT_EQ(solid.solid, (Rgb8{1, 2, 3}));

  // Without a signal: the "no signal" picture, at the size the state gives.
  state.signal.present = false;
  const Picture none = PictureOf(state, "HD");
  EXPECT_FALSE(none.signal);
  EXPECT_EQ(none.sourceWidth, 1280);
  EXPECT_EQ(none.label, "HD 1280X720 50.00");
}

}  // namespace
}  // namespace zqp::vcard
