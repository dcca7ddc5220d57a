// The signal rules of each family's facade: what it takes and refuses (with
// the reason), and what the library then reads from the device through the
// exports, so that a rule and the device's report of it are checked together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/facade/cvbs_facade.h"
#include "sim/facade/hd_facade.h"
#include "sim/facade/usb_facade.h"
#include "sim/facade/zal_facade.h"
#include "sim/hid_bus.h"
#include "support/test_support.h"
#include "zqp.h"

namespace zqp::sim::facade {
namespace {

using test::Handle;
using ::testing::HasSubstr;

// Durations are in units of 100 ns, so 10,000,000 divided by the duration is the frame rate:
// 400000 gives 25 and 166667 gives 60.
Signal Progressive(int width, int height, std::int64_t duration) {
  return Signal{true, width, height, duration, false};
}
// The duration is that of a whole frame, not of a field: 1080i50 is passed as 400000, which is 25
// frames or 50 fields a second.
Signal Interlaced(int width, int height, std::int64_t duration) {
  return Signal{true, width, height, duration, true};
}
// Applied as the loss of the signal; the tests then expect S_FALSE when the library is asked
// whether one is present.
const Signal kNone{};

// Applies `signal`; true when taken, else checks the reason.
bool Take(const Facade& facade, const Signal& signal, const char* refusal) {
  // Starts empty and must still be empty after a taken signal, so a facade that accepts a signal
  // but leaves a reason behind fails.
  std::string why;
  const bool taken = facade.Apply(signal, why);
  if (refusal == nullptr) {
    EXPECT_TRUE(taken) << why;
    EXPECT_EQ(why, "");
  } else {
    EXPECT_FALSE(taken);
    EXPECT_THAT(why, HasSubstr(refusal));
  }
  // Returns the facade's real answer, not the expected one. The checks above do not end the test,
  // so on a mismatch the caller carries on along the branch that matches what the device was
  // given.
  return taken;
}

// The rows sit close to the tolerance around the two rates: 399900 is 25.006 fps and taken, 400200
// is 24.9875 fps and refused. 333500 is 29.985 fps, about 0.015 from both 29.97 and 30, and
// refused as well.
TEST(FacadeSignal, CvbsTakesInterlacedPalAndNtscRatesAndReportsTheStandardsDuration) {
  const struct {
    const char* name;
    Signal signal;
    const char* refusal;  // null: taken
    // Not always the duration applied: 399900 is reported as 400000, and 333333 as 333667.
    int duration;         // what ZQPCVBS_GetSignalFormat reports
  } cases[] = {
      {"576i50", Interlaced(720, 576, 400000), nullptr, 400000},
      {"480i60", Interlaced(720, 480, 333667), nullptr, 333667},
      {"30 frames count as NTSC", Interlaced(720, 480, 333333), nullptr, 333667},
      {"within 0.01 fps of 25", Interlaced(720, 576, 399900), nullptr, 400000},
      {"a picture of any size", Interlaced(640, 480, 400000), nullptr, 400000},
      {"progressive", Progressive(720, 576, 400000), "takes interlaced signals of 25 or 29.97", 0},
      {"24.9875 fps", Interlaced(720, 576, 400200), "takes interlaced signals", 0},
      {"29.985 fps", Interlaced(720, 480, 333500), "takes interlaced signals", 0},
      {"50 fps", Interlaced(720, 576, 200000), "takes interlaced signals", 0},
      {"no picture", Interlaced(0, 576, 400000), "at least one sample and one line", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CvbsDevice device;
    const CvbsFacade facade(device);
    device.SetSignal(Cvbs480i30());  // neither the 576i50 it starts with nor none
    const CvbsSignal before = device.Signal();
    if (!Take(facade, c.signal, c.refusal)) {
      EXPECT_EQ(device.Signal(), before) << "a refused signal changed the device";
      continue;
    }
    const Handle h = test::Open(device);
    ASSERT_NE(h.get(), nullptr);
    int width = 0, height = 0, duration = 0;
    EXPECT_HR(S_OK, ZQPCVBS_GetSignalFormat(h, &width, &height, &duration));
    EXPECT_EQ(std::vector<int>({width, height, duration}),
              std::vector<int>({c.signal.width, c.signal.height, c.duration}));
    // The facade, too, reads back the standard's duration and not the one it was given, so the
    // row's duration is used here in place of the signal's.
    EXPECT_EQ(facade.Read().signal, Interlaced(c.signal.width, c.signal.height, c.duration));
  }
  // The loss of the signal is tested outside the table because the loop compares sizes and a
  // duration, which this case does not have.
  CvbsDevice device;
  const CvbsFacade facade(device);
  ASSERT_TRUE(Take(facade, kNone, nullptr));
  const Handle h = test::Open(device);
  EXPECT_HR(S_FALSE, ZQPCVBS_IsSignalPresent(h));
  EXPECT_FALSE(facade.Read().signal.present);
}

TEST(FacadeSignal, HdReportsTheFormatsTotalsAndWholeRate) {
  const struct {
    const char* name;
    Signal signal;
    const char* refusal;
    // Half of what the whole line has beyond the picture: for 1080p60 (2200 - 1920) / 2 = 140, for
    // 1080p24 (2750 - 1920) / 2 = 415.
    int defaultLeft;   // GetDefClip: the picture centred in the line's blanking
    int defaultCount;  // GetSamplingCountRange: the whole line, within the card's maximum
    // The 59.94 row must give the same code as 60, because 166833 counts as 60 whole frames. A 0
    // stands where no code is expected, as for 1366x768 and for 720p30, although the latter has a
    // line total of its own.
    int videoCode;     // of the AVI InfoFrame, from the whole frame rate
  } cases[] = {
      {"1080p60", Progressive(1920, 1080, 166667), nullptr, 140, 2200, 16},
      {"1080p59.94", Progressive(1920, 1080, 166833), nullptr, 140, 2200, 16},
      {"1080p50", Progressive(1920, 1080, 200000), nullptr, 360, 2640, 31},
      {"1080p24", Progressive(1920, 1080, 416667), nullptr, 415, 2750, 32},
      {"1080i50", Interlaced(1920, 1080, 400000), nullptr, 360, 2640, 20},
      {"720p60", Progressive(1280, 720, 166667), nullptr, 185, 1650, 4},
      {"720p30", Progressive(1280, 720, 333667), nullptr, 1010, 3300, 0},
      // No format of its own: the blanking of 1080p60 in proportion.
      {"1366x768p60", Progressive(1366, 768, 166667), nullptr, 100, 1566, 0},
      {"no frame duration", Progressive(1920, 1080, 0), "a frame duration of 1 to", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HdDevice device;
    const HdFacade facade(device);
    if (!Take(facade, c.signal, c.refusal)) {
      // The device starts with this signal, so equality means that the refused one left no trace.
      EXPECT_EQ(device.Signal(), Hd1080p60()) << "a refused signal changed the device";
      continue;
    }
    const Handle h = test::Open(device);
    ASSERT_NE(h.get(), nullptr);
    int width = 0, height = 0, duration = 0;
    EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(h, &width, &height, &duration));
    EXPECT_EQ(std::vector<int>({width, height, duration}),
              std::vector<int>(
                  {c.signal.width, c.signal.height, static_cast<int>(c.signal.frameDuration)}));
    EXPECT_HR(c.signal.interlaced ? S_FALSE : S_OK, ZQPHD_IsSignalProgressive(h));
    int left = -1, top = -1, defWidth = -1, defHeight = -1;
    EXPECT_HR(S_OK, ZQPHD_GetDefClip(h, &left, &top, &defWidth, &defHeight));
    // Just the left edge is moved by the blanking; the top stays 0 and the size is that of the
    // picture.
    EXPECT_EQ(std::vector<int>({left, top, defWidth, defHeight}),
              std::vector<int>({c.defaultLeft, 0, c.signal.width, c.signal.height}));
    ASSERT_HR(S_OK, ZQPHD_SetInputType(h, 1));  // the sampled input
    int minimum = 0, maximum = 0, count = 0;
    EXPECT_HR(S_OK, ZQPHD_GetSamplingCountRange(h, &minimum, &maximum, &count));
    EXPECT_EQ(count, c.defaultCount);
    ZQP_INFOFRAME avi;
    ASSERT_HR(S_OK, ZQPHD_GetHDMIInfoFrame(h, 2, &avi));
    // In an AVI InfoFrame the video code is in data byte 4, which is index 3 when the payload is
    // counted from 0.
    EXPECT_EQ(avi.payload[3], c.videoCode);
    // Unlike the CVBS facade, this one gives back the exact duration applied: 166833 stays 166833
    // even though the video code was chosen from the whole rate.
    EXPECT_EQ(facade.Read().signal, c.signal);
  }
  HdDevice device;
  const HdFacade facade(device);
  ASSERT_TRUE(Take(facade, kNone, nullptr));
  const Handle h = test::Open(device);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalPresent(h));
}

TEST(FacadeSignal, ZalReportsTheWholeLineAsItsSamplingCountAndTheFramesLines) {
  const struct {
    const char* name;
    Signal signal;
    const char* refusal;
    int samples;  // GetSignalFormat's width, the count's minimum and default
    // The rows agree with 165 million samples a second shared out over all lines of the frame,
    // rounded down and held to 4095. For 1080p60 that is 165,000,000 x 0.0166667 s / 1125 lines =
    // 2444; for 1080i50 it would be 5866, so 4095 is expected.
    int maximum;  // of the count: from the frame duration and the frame's lines
  } cases[] = {
      {"1080p60", Progressive(1920, 1080, 166667), nullptr, 2200, 2444},
      {"720p60", Progressive(1280, 720, 166667), nullptr, 1650, 3666},
      {"1080i50", Interlaced(1920, 1080, 400000), nullptr, 2640, 4095},
      {"640x480p60", Progressive(640, 480, 166667), nullptr, 800, 4095},
      {"1366x768p60", Progressive(1366, 768, 166667), nullptr, 1566, 3437},
      {"a line beyond 16 bits", Progressive(60000, 480, 166667), "reports sizes of 16 bits", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZalDevice device;
    const ZalFacade facade(device);
    if (!Take(facade, c.signal, c.refusal)) {
      // Both records are compared with those of a new device, since a signal is spread over the
      // status and the input timing and a refusal must leave both alone.
      EXPECT_EQ(device.SignalStatusBytes(), ZalDevice().SignalStatusBytes());
      EXPECT_EQ(device.InputTimingBytes(), ZalDevice().InputTimingBytes());
      continue;
    }
    const Handle h = test::Open(device);
    ASSERT_NE(h.get(), nullptr);
    int width = 0, height = 0, duration = 0;
    EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(h, &width, &height, &duration));
    EXPECT_EQ(
        std::vector<int>({width, height, duration}),
        std::vector<int>({c.samples, c.signal.height, static_cast<int>(c.signal.frameDuration)}));
    EXPECT_HR(c.signal.interlaced ? S_FALSE : S_OK, ZQPHD_IsSignalProgressive(h));
    int left = -1, top = -1, defWidth = -1, defHeight = -1;
    EXPECT_HR(S_OK, ZQPHD_GetDefClip(h, &left, &top, &defWidth, &defHeight));
    // The clip has the width of the picture, 1920 for 1080p60, although the signal format above
    // gives the whole line of 2200. It starts at 0, where the HD card's is centred.
    EXPECT_EQ(std::vector<int>({left, top, defWidth, defHeight}),
              std::vector<int>({0, 0, c.signal.width, c.signal.height}));
    ASSERT_HR(S_OK, ZQPHD_SetInputType(h, 1));  // the sampled input
    int minimum = 0, maximum = 0, count = 0;
    EXPECT_HR(S_OK, ZQPHD_GetSamplingCountRange(h, &minimum, &maximum, &count));
    EXPECT_EQ(std::vector<int>({minimum, maximum, count}),
              std::vector<int>({c.samples, c.maximum, c.samples}));
    // The facade returns the picture's width and not the whole line, so the signal survives the
    // round trip unchanged.
    EXPECT_EQ(facade.Read().signal, c.signal);
  }
  // 1080p60 from the facade is the card's own 1080p60, byte for byte.
  ZalDevice device;
  const ZalFacade facade(device);
  // Moves the device away from its initial 1080p60 first. Without this the byte comparison below
  // would also pass if Apply wrote nothing.
  device.SetSignal(Zal720p60());
  device.SetTiming(ZalTiming720p60());
  ASSERT_TRUE(Take(facade, Progressive(1920, 1080, 166667), nullptr));
  EXPECT_EQ(device.SignalStatusBytes(), ZalDevice().SignalStatusBytes());
  EXPECT_EQ(device.InputTimingBytes(), ZalDevice().InputTimingBytes());
  ASSERT_TRUE(Take(facade, kNone, nullptr));
  const Handle h = test::Open(device);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalPresent(h));
  // With no signal the call still succeeds and reports zeros; starting from -1 shows that the
  // zeros were really written.
  int width = -1, height = -1, duration = -1;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(h, &width, &height, &duration));
  EXPECT_EQ(std::vector<int>({width, height, duration}), std::vector<int>({0, 0, 0}));
}

// The limit is tested from both sides: 65535 is the largest number that 16 bits hold and is taken,
// 65536 is refused.
TEST(FacadeSignal, UsbTakesSizesOfSixteenBits) {
  const struct {
    const char* name;
    Signal signal;
    const char* refusal;
  } cases[] = {
      {"1280x720p59.94", Progressive(1280, 720, 166834), nullptr},
      {"1080i50", Interlaced(1920, 1080, 400000), nullptr},
      {"65535 lines", Progressive(640, 65535, 166667), nullptr},
      {"65536 samples", Progressive(65536, 480, 166667), "reports sizes of 16 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the device and the handle, so it is destroyed after them.
    HidBus bus;
    UsbDevice device;
    // Has to come before the open below, which is given the bus together with the device's path.
    device.AttachTo(bus);
    const UsbFacade facade(device);
    if (!Take(facade, c.signal, c.refusal)) {
      // Comparing the width is enough here, because the refused row differs from the initial
      // signal in its width of 65536.
      EXPECT_EQ(device.Signal().width, Usb1080p60().width);
      continue;
    }
    const Handle h = test::Open(device, device.Path().c_str(), bus);
    ASSERT_NE(h.get(), nullptr);
    // Makes sure that the handle was recognised as a HID device, so that the calls after it are
    // tested on that kind of handle.
    ASSERT_EQ(ZQP_GetDeviceType(h), DEVICE_TYPE_HID);
    EXPECT_HR(S_OK, ZQP_IsSignalPresent(h));
    EXPECT_HR(c.signal.interlaced ? S_FALSE : S_OK, ZQPHD_IsSignalProgressive(h));
    int width = 0, height = 0, duration = 0;
    // The duration must come back as applied, without rounding to a standard rate: 166834 stays
    // 166834.
    EXPECT_HR(S_OK, ZQP_GetSignalFormat(h, &width, &height, &duration));
    EXPECT_EQ(std::vector<int>({width, height, duration}),
              std::vector<int>(
                  {c.signal.width, c.signal.height, static_cast<int>(c.signal.frameDuration)}));
  }
}

}  // namespace
}  // namespace zqp::sim::facade
