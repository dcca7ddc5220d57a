// What each family's facade puts on its device from the state store and
// from a script: a stored value goes through the device's own set path, so
// what the device refuses there (out of its range, of another size, an empty
// EDID) is left out with a warning while the other settings restore; and a
// script's input, automatic input and EDID take the same path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sim/facade/cvbs_facade.h"
#include "sim/facade/hd_facade.h"
#include "sim/facade/usb_facade.h"
#include "sim/facade/zal_facade.h"
#include "sim/hdmi_data.h"
#include "sim/le_bytes.h"
#include "sim/state/keeper.h"
#include "support/test_support.h"
#include "zqp.h"

namespace zqp::sim::facade {
namespace {

using state::Entries;
using test::Handle;
using ::testing::HasSubstr;

// A family's device with its facade, made fresh for each case.
struct Made {
  // Declared before the facade because members are destroyed in reverse order: the facade was
  // built on this device and has to go first.
  std::unique_ptr<KsDevice> device;
  std::unique_ptr<Facade> facade;
};

// Builds the facade on the concrete device type and only then hands the device over as a KsDevice,
// since through the base pointer the facade could no longer be given its own family's type.
template <class Device, class FacadeOf>
Made Make() {
  Made m;
  auto device = std::make_unique<Device>();
  m.facade = std::make_unique<FacadeOf>(*device);
  // Moving the unique_ptr passes on ownership but leaves the object where it is, so the device
  // given to the facade one line earlier stays the same live object.
  m.device = std::move(device);
  return m;
}

// Only two names are compared; whatever else is passed gives the ZAL pair. A further family in the
// tables needs its own branch here, or its rows would run against the wrong device.
Made MakeFamily(const std::string& name) {
  if (name == "sim:cvbs") return Make<CvbsDevice, CvbsFacade>();
  if (name == "sim:hd") return Make<HdDevice, HdFacade>();
  return Make<ZalDevice, ZalFacade>();
}

// Four bytes with the value at offset 0. It also serves as a record of the wrong size: stored for
// colour.brightness, it must be refused for holding 4 bytes instead of 8.
Bytes I32(std::int32_t v) {
  return test::Record(4, {{0, v}});
}
// A colour control as the store keeps it: value and flags (manual).
Bytes Colour(std::int32_t value) {
  // The flags stay the same in each case, so a range row differs in the value alone: for hue, 91
  // is refused and -90 is taken.
  return test::Record(8, {{0, value}, {4, VideoProcAmp_Flags_Manual}});
}
// An HD processing record (scale, deinterlace, flip): its size, then the value.
Bytes TypeRecord(std::int32_t value) {
  // The first field repeats the record's full length, 8, so TypeRecord(4) for hd.flip is well
  // formed and differs from the accepted TypeRecord(3) only in its value.
  return test::Record(8, {{0, 8}, {4, value}});
}

// A row writes one setting plus a contrast into a store, loads the store into a new device and
// reads that device back. The contrast must arrive whether or not the row's setting is refused.
TEST(FacadeRestore, WhatTheDeviceRefusesOnASetIsLeftOutWhileTheRestRestores) {
  const struct {
    const char* device;
    const char* setting;
    Bytes stored;
    const char* reason;  // null: the device takes it
  } cases[] = {
      {"sim:cvbs", "cvbs.scale", I32(3), "refuses it with 0x80070057"},
      {"sim:cvbs", "cvbs.scale", I32(2), nullptr},
      {"sim:cvbs", "cvbs.deinterlace", I32(-1), "refuses it"},
      {"sim:cvbs", "cvbs.margins", Bytes(12, 0), "holds 16 bytes, not 12"},
      {"sim:cvbs", "colour.hue", Colour(91), "refuses it"},
      {"sim:cvbs", "colour.hue", Colour(-90), nullptr},
      {"sim:cvbs", "colour.brightness", I32(10), "holds 8 bytes, not 4"},
      {"sim:hd", "hd.input", I32(63000000), "has no input of type 63000000"},
      {"sim:hd", "hd.input", I32(3), "has no input of type 3"},  // types 0 to 2
      {"sim:hd", "hd.input", I32(-1), "has no input of type -1"},
      {"sim:hd", "hd.input", I32(2), nullptr},
      {"sim:hd", "hd.sampling_phase", Bytes{32}, "refuses it"},
      {"sim:hd", "hd.sampling_phase", Bytes{31}, nullptr},
      {"sim:hd", "hd.scale", TypeRecord(3), "refuses it"},
      {"sim:hd", "hd.flip", TypeRecord(4), "refuses it"},
      {"sim:hd", "hd.flip", TypeRecord(3), nullptr},
      {"sim:hd", "hd.clip", Bytes(24, 0), "holds 28 bytes, not 24"},
      {"sim:hd", "hd.edid", Bytes(), "takes no empty EDID"},
      {"sim:hd", "hd.edid", Bytes(257, 1), "refuses an EDID of 257 bytes"},
      {"sim:hd", "colour.enable", Colour(2), "refuses it"},
      {"sim:zal", "zal.input", I32(0x800), "has no input source 2048"},
      {"sim:zal", "zal.input", I32(0x400), nullptr},
      {"sim:zal", "zal.phase", Bytes{64}, "refuses it"},
      {"sim:zal", "zal.phase", Bytes{63}, nullptr},
      {"sim:zal", "zal.settings", Bytes(55, 0), "holds 56 bytes, not 55"},
      {"sim:zal", "zal.sampling_count", Bytes(4, 1), "holds 2 bytes, not 4"},
      {"sim:zal", "zal.edid", Bytes(), "takes no empty EDID"},
      {"sim:zal", "zal.edid", Bytes(300, 1), "refuses an EDID of 300 bytes"},
      {"sim:zal", "colour.saturation", Colour(256), "refuses it"},
  };
  // Stored beside each case, and always taken.
  const Bytes contrast = Colour(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.setting);
    // A folder for each row, because rows share device names: settings left by an earlier row
    // could otherwise be loaded again and upset the warning count.
    test::TempDir dir;
    const state::StateStore store(dir.path());
    ASSERT_TRUE(
        store.Update(c.device, {{c.setting, c.stored}, {"colour.contrast", contrast}}, nullptr).ok);
    // The defaults come from a second device that is never loaded from the store, so they cannot
    // be affected by the load being tested.
    const Made fresh = MakeFamily(c.device);
    const Entries defaults = fresh.facade->Bind()->Capture();

    const Made made = MakeFamily(c.device);
    state::DeviceKeeper keeper(store, c.device, made.facade->Bind());
    const state::Outcome loaded = keeper.Load();
    // A refused setting still counts as a successful load: ok stays true and the refusal shows up
    // in the warnings.
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const Entries now = made.facade->Bind()->Capture();
    EXPECT_EQ(now.at("colour.contrast"), contrast);
    if (c.reason == nullptr) {
      EXPECT_TRUE(loaded.warnings.empty()) << ::testing::PrintToString(loaded.warnings);
      EXPECT_EQ(now.at(c.setting), c.stored);
      continue;
    }
    // Exactly one warning: the contrast must add none, and the refused setting must not be
    // reported twice.
    ASSERT_EQ(loaded.warnings.size(), 1u) << ::testing::PrintToString(loaded.warnings);
    // For the first row the text looked for is "the stored cvbs.scale does not fit the device (it
    // refuses it with 0x80070057". The bracket stays open, so a reason may be just the start of
    // the device's message, as "refuses it" is.
    EXPECT_THAT(loaded.warnings[0], HasSubstr(std::string("the stored ") + c.setting +
                                              " does not fit the device (it " + c.reason));
    EXPECT_EQ(now.at(c.setting), defaults.at(c.setting)) << "the device keeps its own";
  }
}

TEST(FacadeScript, InputsAndEdidsTakeTheDevicesSetPath) {
  hdmi::EdidIdentity identity;
  identity.serialNumber = 4711;
  const Bytes edid = hdmi::BuildEdid(identity);
  // Captures the EDID by value, so each copy placed in the table carries its own bytes.
  const auto presents = [edid](void* h) {
    Bytes read(256, 0);
    // The length goes in as the buffer's size and comes back as the number of bytes read. Cutting
    // the vector to it makes the comparison cover the length as well as the content.
    int length = 256;
    ASSERT_HR(S_OK, ZQPHD_GetEDID(h, read.data(), &length));
    read.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(read, edid);
  };
  const struct {
    const char* device;
    std::function<std::string(const Facade&)> set;
    const char* refusal;  // null: taken
    // Reads back through the library what was set.
    std::function<void(void* h)> check;
  } cases[] = {
      {"sim:cvbs", [](const Facade& f) { return f.SetInputType(0); }, "has no input selection",
       nullptr},
      {"sim:cvbs", [](const Facade& f) { return f.SetAutoInput(true); },
       "has no automatic input detection", nullptr},
      {"sim:cvbs", [&](const Facade& f) { return f.SetEdid(edid); }, "has no EDID", nullptr},
      {"sim:hd", [](const Facade& f) { return f.SetInputType(3); }, "has no input of type 3",
       nullptr},
      {"sim:hd", [](const Facade& f) { return f.SetInputType(2); }, nullptr,
       [](void* h) {
         // Starts at a type the device does not have, so a call that succeeds without writing
         // anything fails the comparison.
         int type = -1;
         EXPECT_HR(S_OK, ZQPHD_GetInputType(h, &type));
         EXPECT_EQ(type, 2);
       }},
      {"sim:zal", [](const Facade& f) { return f.SetInputType(3); }, "has no input of type 3",
       nullptr},
      {"sim:zal", [](const Facade& f) { return f.SetInputType(5); }, nullptr,
       [](void* h) {
         int type = -1;
         EXPECT_HR(S_OK, ZQPHD_GetInputType(h, &type));
         EXPECT_EQ(type, 5);  // the card's DVI input
       }},
      {"sim:hd", [](const Facade& f) { return f.SetAutoInput(false); }, nullptr,
       [](void* h) { EXPECT_HR(S_FALSE, ZQPHD_IsAutoDetectInputType(h)); }},
      {"sim:zal", [](const Facade& f) { return f.SetAutoInput(false); }, nullptr,
       [](void* h) { EXPECT_HR(S_FALSE, ZQPHD_IsAutoDetectInputType(h)); }},
      {"sim:hd", [&](const Facade& f) { return f.SetEdid(edid); }, nullptr, presents},
      {"sim:zal", [&](const Facade& f) { return f.SetEdid(edid); }, nullptr, presents},
      {"sim:hd", [](const Facade& f) { return f.SetEdid(Bytes()); }, "takes no empty EDID",
       nullptr},
      {"sim:zal", [](const Facade& f) { return f.SetEdid(Bytes(257, 1)); },
       "refuses an EDID of 257 bytes", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device + std::string(" ") + (c.refusal ? c.refusal : "taken"));
    const Made made = MakeFamily(c.device);
    // The whole capture is kept, not one setting, so a refusal that altered some other setting
    // shows too.
    const Entries before = made.facade->Bind()->Capture();
    const std::string why = c.set(*made.facade);
    if (c.refusal != nullptr) {
      EXPECT_THAT(why, HasSubstr(c.refusal));
      EXPECT_EQ(made.facade->Bind()->Capture(), before) << "a refusal changed the device";
      // Must leave the row here: refused rows have an empty check, and calling an empty
      // std::function throws.
      continue;
    }
    EXPECT_EQ(why, "");
    // Opened after the setter has run, so the check reads what the facade left on the device.
    const Handle h = test::Open(*made.device);
    ASSERT_NE(h.get(), nullptr);
    c.check(h);
  }
}

TEST(FacadeRestore, TheUsbDeviceKeepsNoSetting) {
  UsbDevice device;
  const UsbFacade facade(device);
  EXPECT_TRUE(facade.Bind()->Capture().empty());
  std::vector<std::string> problems;
  // The value has the 8-byte form of a colour control, so the complaint is about the name alone.
  // It is returned in the list of problems.
  facade.Bind()->Restore({{"colour.brightness", Colour(1)}}, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_THAT(problems[0], HasSubstr("colour.brightness is not one of this device's"));
}

}  // namespace
}  // namespace zqp::sim::facade
