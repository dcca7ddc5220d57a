// The simulated devices' state store: what each family keeps across
// processes, how the files are checked, and what damage and concurrent
// writers do. Every test works in a folder of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/hdmi_data.h"
#include "sim/hid_bus.h"
#include "sim/le_bytes.h"
#include "sim/state/keeper.h"
#include "sim/usb_device.h"
#include "sim/zal_device.h"
#include "state/environment.h"
#include "support/test_support.h"
#include "zqp.h"

namespace zqp::sim::state {
namespace {

namespace fs = std::filesystem;
using test::Handle;
using test::TempDir;
using ::testing::HasSubstr;

// Binary mode hands the bytes over as they are on disk: line ends stay and a zero byte does not
// end the read, so flash files go through here as well as state texts. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the whole file without going through the store, so no checksum is added. The stream is
// a temporary and closes at the end of the statement: the bytes are in the file before the test
// goes on to load it.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A state text with its checksum line computed again: for damage that the
// checksum alone would not show.
std::string Resigned(const std::string& text) {
  // The search runs from the end, so the same word earlier in the text does not cut it there. A
  // text without such a line is taken whole (rfind gives npos) and gets one.
  const std::size_t at = text.rfind("crc32 ");
  const std::string body = text.substr(0, at);
  char line[32];
  // The sum covers everything before the line. %08x keeps leading zeros, so a sum of 0xab gives
  // "crc32 000000ab"; with the newline and the closing zero that takes 16 of the 32 bytes.
  std::snprintf(line, sizeof(line), "crc32 %08x\n",
                static_cast<unsigned>(
                    Crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  return body + line;
}

TEST(StateFile, ReadsWhatItWritesAndRefusesEveryDamage) {
  // Three shapes of value: eight bytes, none at all, and the flash entry. The empty one shows that
  // a name without bytes survives the round trip.
  StateFile written{"sim:hd",
                    {{"colour.brightness", {0x32, 0, 0, 0, 1, 0, 0, 0}},
                     {"hd.edid", {}},
                     {"flash", FlashEntry({1, 2, 3})}}};
  const std::string text = EncodeState(written);
  StateFile read;
  std::string why;
  ASSERT_TRUE(DecodeState(text, read, why)) << why;
  EXPECT_EQ(read.device, "sim:hd");
  EXPECT_EQ(read.entries, written.entries);

  std::string flipped = text;
  // The value 50 is written low byte first as 32000000. Turning its first digit into '4' makes it
  // 66, still well-formed hex, and the checksum line stays as it was, so the checksum is the one
  // thing that can give the change away.
  flipped[flipped.find("32000000")] = '4';
  // Starts from the good text each time, changes the first place where `from` stands and signs the
  // result again, so that decoding gets past the checksum to the check the case is about. `from`
  // must occur in the text: otherwise replace throws std::out_of_range.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return Resigned(t);
  };
  // The first four cases keep their wrong or missing checksum; the others are signed again. "Cut
  // short" loses the newline and four of the eight checksum digits. The junk literal is split
  // after \x7f because the E would be read as one more hex digit, and its length of 8 is given
  // because it holds a zero byte. "Odd hex" drops one digit, while the upper-case case keeps an
  // even number, so that the capital is all that is wrong with it.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "no checksum line"},
      {"cut short", text.substr(0, text.size() - 5), "no checksum line"},
      {"a value changed", flipped, "checksum does not match"},
      {"binary junk",
       std::string("\x7f"
                   "ELF\0\1\2\n",
                   8),
       "no checksum line"},
      {"another format", replace("zqp-sim-state 1", "zqp-sim-status 1"), "not a state file"},
      {"a later version", replace("zqp-sim-state 1", "zqp-sim-state 2"), "format version 2"},
      {"no device", replace("device sim:hd", "colour.hue 00"), "no device line"},
      {"a name twice", replace("hd.edid ", "colour.brightness "), "appears twice"},
      {"a name of capitals", replace("hd.edid", "HD.EDID"), "not a setting name"},
      {"odd hex", replace("32000000", "3200000"), "not hexadecimal bytes"},
      {"upper-case hex", replace("32000000", "3200000A"), "not hexadecimal bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeState(c.text, read, why));
    EXPECT_THAT(why, HasSubstr(c.reason));
  }

  Bytes content;
  ASSERT_TRUE(DecodeFlash(EncodeFlash({9, 8, 7}), content, why)) << why;
  EXPECT_EQ(content, (Bytes{9, 8, 7}));
  Bytes damaged = EncodeFlash({9, 8, 7});
  // One bit changes and the length stays the same, so it takes the checksum to notice.
  damaged.back() ^= 1;
  EXPECT_FALSE(DecodeFlash(damaged, content, why));
  EXPECT_THAT(why, HasSubstr("checksum"));
}

// --- what each family keeps

// A family's device: made fresh, opened through the library, changed by the
// library's calls, bound to the store.
struct Family {
  // The device name under which the store keeps the family's files; DeviceKeeper gets it as it
  // stands here.
  const char* name;
  std::function<std::unique_ptr<SimFilter>()> make;
  // The device must come from `make` of the same row: the rows cast with static_cast, which does
  // not check the type. A binding can be made more than once for one device, which the tests use
  // to capture its values apart from the keeper's own binding.
  std::function<std::unique_ptr<StateBinding>(SimFilter&)> bind;
  // Changes every kept setting through the library's exports on `h`.
  std::function<void(void* h)> change;
  // Reads back, through the library, values `change` set.
  std::function<void(void* h)> check;
};

// Asks the library for the range of each of the first `count` parameters and sets an end of it.
// The CVBS branch takes the maximum as it is; the HD branch takes the minimum where the maximum is
// already the default, since setting that would change nothing and the test would find the setting
// untouched.
void SetColourToMaximum(void* h, int count, bool cvbs) {
  for (int i = 0; i < count; ++i) {
    int minimum = 0, maximum = 0, def = 0;
    if (cvbs) {
      ASSERT_HR(S_OK, ZQPCVBS_GetVideoProcParamRange(h, i, &minimum, &maximum, &def));
      ASSERT_HR(S_OK, ZQPCVBS_SetVideoProcParam(h, i, maximum));
    } else {
      ASSERT_HR(S_OK, ZQPHD_GetVideoProcParamRange(h, i, &minimum, &maximum, &def));
      ASSERT_HR(S_OK, ZQPHD_SetVideoProcParam(h, i, maximum == def ? minimum : maximum));
    }
  }
}

// Differs from the default identity in the serial number alone. `change` sets these bytes and
// `check` builds them again to compare, so the result must depend on nothing but the identity.
std::vector<std::uint8_t> OtherEdid() {
  hdmi::EdidIdentity identity;
  identity.serialNumber = 4711;
  return hdmi::BuildEdid(identity);
}

// Each `change` has to move every setting its binding captures away from the default: the test
// compares them name by name. A setting newly added to a binding therefore needs a call here too.
// The `check` functions read back a sample through the library; the full comparison is made on the
// captured entries.
std::vector<Family> Families() {
  return {
      {"sim:cvbs", [] { return std::make_unique<CvbsDevice>(); },
       [](SimFilter& f) { return BindCvbs(static_cast<CvbsDevice&>(f)); },
       [](void* h) {
         ASSERT_HR(S_OK, ZQPCVBS_SetClip(h, 8, 16, 704, 544));
         ASSERT_HR(S_OK, ZQPCVBS_SetSquarePixelMode(h, 1));
         ASSERT_HR(S_OK, ZQPCVBS_SetScaleType(h, 2));
         ASSERT_HR(S_OK, ZQPCVBS_SetDeinterlaceType(h, 3));
         SetColourToMaximum(h, 4, true);
       },
       [](void* h) {
         int x = 0, y = 0, cx = 0, cy = 0, scale = 0;
         ASSERT_HR(S_OK, ZQPCVBS_GetClip(h, &x, &y, &cx, &cy));
         EXPECT_EQ(std::vector<int>({x, y, cx, cy}), std::vector<int>({8, 16, 704, 544}));
         EXPECT_HR(S_OK, ZQPCVBS_IsSquarePixelMode(h));
         ASSERT_HR(S_OK, ZQPCVBS_GetScaleType(h, &scale));
         EXPECT_EQ(scale, 2);
       }},
      {"sim:hd", [] { return std::make_unique<HdDevice>(); },
       [](SimFilter& f) { return BindHd(static_cast<HdDevice&>(f)); },
       [](void* h) {
         ASSERT_HR(S_OK, ZQPHD_SetInputType(h, 1));
         ASSERT_HR(S_OK, ZQPHD_SetAutoDetectInputType(h, 0));
         ASSERT_HR(S_OK, ZQPHD_SetClip(h, 16, 8, 1280, 720));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingCount(h, 2000));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingPhase(h, 0, 7));
         ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 1));
         ASSERT_HR(S_OK, ZQPHD_SetDeinterlaceType(h, 3));
         ASSERT_HR(S_OK, ZQPHD_SetFlipMode(h, 1, 1));
         // Six different values, so that components stored in the wrong order would show.
         ASSERT_HR(S_OK, ZQPHD_SetRGBComponentProcParam(h, 1, 2, 3, 4, 5, 6));
         const std::vector<std::uint8_t> edid = OtherEdid();
         ASSERT_HR(S_OK, ZQPHD_SetEDID(h, edid.data(), static_cast<int>(edid.size())));
         ASSERT_HR(S_OK, ZQPHD_SetHDCPContent(h, 1));
         SetColourToMaximum(h, 5, false);
       },
       [](void* h) {
         int type = 0, count = 0, c1a = 0, c1b = 0, c2a = 0, c2b = 0, c3a = 0, c3b = 0;
         unsigned char phase = 0;
         ASSERT_HR(S_OK, ZQPHD_GetInputType(h, &type));
         EXPECT_EQ(type, 1);
         // Input 1 is selected, so the sampling values answer.
         ASSERT_HR(S_OK, ZQPHD_GetSamplingPhase(h, &phase));
         EXPECT_EQ(phase, 7);
         ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(h, &count));
         EXPECT_EQ(count, 2000);
         ASSERT_HR(S_OK, ZQPHD_GetRGBComponentProcParam(h, &c1a, &c1b, &c2a, &c2b, &c3a, &c3b));
         EXPECT_EQ(c3b, 6);
         // The buffer is larger than the EDID; it is cut to the expected length before the
         // comparison, so the zeros behind it do not count.
         std::vector<std::uint8_t> edid(256, 0);
         int size = 256;
         ASSERT_HR(S_OK, ZQPHD_GetEDID(h, edid.data(), &size));
         edid.resize(OtherEdid().size());
         EXPECT_EQ(edid, OtherEdid());
       }},
      {"sim:zal", [] { return std::make_unique<ZalDevice>(); },
       [](SimFilter& f) { return BindZal(static_cast<ZalDevice&>(f)); },
       [](void* h) {
         ASSERT_HR(S_OK, ZQPHD_SetInputType(h, 1));
         ASSERT_HR(S_OK, ZQPHD_SetAutoDetectInputType(h, 0));
         ASSERT_HR(S_OK, ZQPHD_SetClip(h, 32, 16, 1280, 720));
         ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 1));
         ASSERT_HR(S_OK, ZQPHD_SetDeinterlaceType(h, 3));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingPhase(h, 0, 9));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingPhase(h, 1, 0));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingCount(h, 2300));
         const std::vector<std::uint8_t> edid = OtherEdid();
         ASSERT_HR(S_OK, ZQPHD_SetEDID(h, edid.data(), static_cast<int>(edid.size())));
         ASSERT_HR(S_OK, ZQPHD_SetHDCPContent(h, 1));
         SetColourToMaximum(h, 5, false);
       },
       [](void* h) {
         int left = 0, top = 0, width = 0, height = 0, count = 0;
         ASSERT_HR(S_OK, ZQPHD_GetClip(h, &left, &top, &width, &height));
         EXPECT_EQ(std::vector<int>({left, top, width, height}),
                   std::vector<int>({32, 16, 1280, 720}));
         ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(h, &count));
         EXPECT_EQ(count, 2300);
       }},
  };
}

// For each family one device is changed and committed, and a second, built from nothing but the
// files, must then equal it. Captured entries, flash content and the library's own answers are
// compared in turn.
TEST(DeviceKeeper, KeepsWhatTheLibraryChangesOnEveryFamily) {
  for (const Family& family : Families()) {
    SCOPED_TRACE(family.name);
    TempDir dir;
    const StateStore store(dir.path());
    const auto fresh = family.make();
    // Taken from a device nothing has touched, as the reference for "was it changed" further down.
    const Entries defaults = family.bind(*fresh)->Capture();

    const auto first = family.make();
    DeviceKeeper writer(store, family.name, family.bind(*first));
    ASSERT_TRUE(writer.Load().warnings.empty());
    {
      // The handle lives in this block alone, so it is gone before the commit.
      const Handle h = test::Open(*first);
      ASSERT_NE(h.get(), nullptr);
      family.change(h);
    }
    // The library calls in `change` leave the flash out, so it is filled directly on the device;
    // an address other than 0 shows that the position is kept too.
    static_cast<KsDevice&>(*first).Flash().Load(0x100, {1, 2, 3, 4});
    const Outcome written = writer.Commit();
    ASSERT_TRUE(written.ok) << written.error;
    const Entries changed = family.bind(*first)->Capture();
    // Every kept setting took part.
    for (const auto& [name, value] : defaults) {
      // Guards the test itself: a setting left at its default would come back equal even if the
      // store had lost it. at() throws when a name from the defaults is missing among the changed
      // entries.
      EXPECT_NE(changed.at(name), value) << name << " was not changed by the test";
    }

    const auto second = family.make();
    DeviceKeeper reader(store, family.name, family.bind(*second));
    const Outcome loaded = reader.Load();
    EXPECT_TRUE(loaded.ok && loaded.warnings.empty()) << ::testing::PrintToString(loaded.warnings);
    EXPECT_EQ(family.bind(*second)->Capture(), changed);
    // The whole flash is compared, not just the four bytes loaded, so stray changes elsewhere
    // would show.
    EXPECT_EQ(static_cast<KsDevice&>(*second).Flash().Contents(),
              static_cast<KsDevice&>(*first).Flash().Contents());
    const Handle h = test::Open(*second);
    family.check(h);
  }
}

TEST(DeviceKeeper, KeepsTheUsbDevicesFlash) {
  TempDir dir;
  const StateStore store(dir.path());
  UsbDevice first;
  DeviceKeeper writer(store, "sim:usb", BindUsb(first));
  writer.Load();
  first.Flash().Load(0, {0xAB, 0xCD});
  ASSERT_TRUE(writer.Commit().ok);
  UsbDevice second;
  // The keeper is a temporary and gone after this statement; what it loaded stays in the device.
  DeviceKeeper(store, "sim:usb", BindUsb(second)).Load();
  EXPECT_EQ(second.Flash().Bytes(0, 2), (Bytes{0xAB, 0xCD}));
}

// A commit looks at the flash only when its change count moved: every way the
// content changes must move it, or the change is never kept.
TEST(DeviceKeeper, KeepsEveryKindOfFlashChange) {
  // Each change runs on a flash that was committed with 0xAB at address 0. A new way to alter
  // SimFlash's content needs a row here, or nothing shows that a commit notices it.
  const struct {
    const char* what;
    std::function<void(SimFlash&)> change;
  } cases[] = {
      {"a load",
       [](SimFlash& f) {
         f.Load(0x100, {0x12, 0x34});
       }},
      {"an erase of everything", [](SimFlash& f) { f.EraseAll(); }},
      {"a configuration image", [](SimFlash& f) { f.LoadConfigurationImage(0x800, 3); }},
      {"a pattern", [](SimFlash& f) { f.LoadPattern(0x400); }},
      {"the driver's erase", [](SimFlash& f) { ASSERT_EQ(f.Erase(), S_OK); }},
      {"the driver's write",
       [](SimFlash& f) {
         // The transfer block holds the address in bytes 0 to 3, the count in 4 to 7 and the data
         // from byte 8 on; here it writes one byte, at 0x10.
         std::vector<std::uint8_t> transfer(SimFlash::kTransferSize, 0);
         PutU32(transfer, 0, 0x10);  // address
         PutU32(transfer, 4, 1);     // count
         transfer[8] = 0x00;         // programs the byte to 0
         ULONG returned = 0;
         ASSERT_EQ(f.Transfer(3, transfer.data(), static_cast<ULONG>(transfer.size()), &returned),
                   S_OK);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const StateStore store(dir.path());
    UsbDevice first;
    DeviceKeeper writer(store, "sim:usb", BindUsb(first));
    writer.Load();
    first.Flash().Load(0, {0xAB});  // a first commit, so that the count has a reference
    ASSERT_TRUE(writer.Commit().ok);
    c.change(first.Flash());
    // A commit that finds nothing to write also reports ok, so this line cannot tell whether the
    // change was noticed. The comparison after the reload does: had the count not moved, the
    // second device would still have the content of the first commit.
    ASSERT_TRUE(writer.Commit().ok);
    UsbDevice second;
    DeviceKeeper(store, "sim:usb", BindUsb(second)).Load();
    EXPECT_EQ(second.Flash().Contents(), first.Flash().Contents());
  }
}

// --- the state file: absent, damaged, two writers

TEST(DeviceKeeper, WithNothingStoredTheDeviceKeepsItsDefaultsAndNothingIsWritten) {
  TempDir dir;
  // The folder does not exist yet, so its mere presence at the end would betray a write.
  const StateStore store(fs::path(dir.path()) / "not-yet");
  HdDevice device;
  const Entries defaults = BindHd(device)->Capture();
  DeviceKeeper keeper(store, "sim:hd", BindHd(device));
  // An absent state is the normal first start, not damage: ok and without a warning.
  const Outcome loaded = keeper.Load();
  EXPECT_TRUE(loaded.ok && loaded.warnings.empty());
  EXPECT_EQ(BindHd(device)->Capture(), defaults);
  {
    // Reading changes nothing that is kept.
    const Handle h = test::Open(device);
    int value = 0;
    // The results are left unchecked; what matters is that these reads do not make the commit
    // below find a change.
    ZQPHD_GetVideoProcParam(h, 0, &value);
    unsigned char phase = 0;
    ZQPHD_GetSamplingPhase(h, &phase);
  }
  EXPECT_TRUE(keeper.Commit().ok);
  EXPECT_FALSE(fs::exists(store.Folder())) << "a commit without a change wrote the store";
}

TEST(DeviceKeeper, DamagedStateIsReportedMovedAsideAndTheDeviceStartsFromItsDefaults) {
  // A valid state with brightness 50 and a flash content, then each damage.
  const auto prepare = [](const StateStore& store) {
    HdDevice device;
    DeviceKeeper keeper(store, "sim:hd", BindHd(device));
    keeper.Load();
    device.ProcAmp(VideoProcAmp_Brightness).value = 50;
    device.Flash().Load(0, {1, 2, 3});
    ASSERT_TRUE(keeper.Commit().ok);
  };
  // State and flash are judged apart: a lost state takes the settings back to their defaults
  // (brightness 0) but leaves the flash, while a lost flash file leaves the settings (brightness
  // 50). A null warning means that none is expected.
  const struct {
    const char* what;
    std::function<void(const StateStore&)> damage;
    const char* warning;
    int brightness;  // what the device starts with
    bool flashKept;
  } cases[] = {
      {"valid", [](const StateStore&) {}, nullptr, 50, true},
      {"garbage", [](const StateStore& s) { WriteText(s.StatePath("sim:hd"), "\x01\x02garbage"); },
       "is damaged (no checksum line", 0, true},
      {"a changed value",
       [](const StateStore& s) {
         std::string text = ReadText(s.StatePath("sim:hd"));
         // 32000000 becomes 62000000, that is 98 instead of 50, with the old checksum left in
         // place. The text must contain the digits, which `prepare` sees to.
         text[text.find("32000000")] = '6';
         WriteText(s.StatePath("sim:hd"), text);
       },
       "checksum does not match", 0, true},
      {"another device's file",
       [](const StateStore& s) {
         std::string text = ReadText(s.StatePath("sim:hd"));
         // Both names have 13 characters. The text is signed again, so that the checksum passes
         // and the device line is what gets it refused.
         text.replace(text.find("device sim:hd"), 13, "device sim:zl");
         WriteText(s.StatePath("sim:hd"), Resigned(text));
       },
       "it belongs to sim:zl", 0, true},
      {"a folder in its place",
       [](const StateStore& s) {
         // The file has to go first: a folder cannot be created under a name that is taken.
         fs::remove(s.StatePath("sim:hd"));
         fs::create_directory(s.StatePath("sim:hd"));
       },
       "not a regular file", 0, true},
      {"a damaged flash file",
       [](const StateStore& s) {
         std::string flash = ReadText(s.FlashPath("sim:hd"));
         // Flips a single bit and keeps the length, so the file looks whole until its checksum is
         // computed.
         flash[20] ^= 0x10;
         WriteText(s.FlashPath("sim:hd"), flash);
       },
       "flash file's checksum does not match", 50, false},
      {"no flash file", [](const StateStore& s) { fs::remove(s.FlashPath("sim:hd")); },
       "is missing; the flash starts from its defaults", 50, false},
      {"a folder in the flash file's place",
       [](const StateStore& s) {
         fs::remove(s.FlashPath("sim:hd"));
         fs::create_directory(s.FlashPath("sim:hd"));
       },
       ".flash is unreadable (not a regular file); the flash starts from its defaults", 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const StateStore store(dir.path());
    prepare(store);
    c.damage(store);

    HdDevice device;
    // Taken before Load, while the flash is still as the device was built.
    const Bytes defaultFlash = device.Flash().Contents();
    DeviceKeeper keeper(store, "sim:hd", BindHd(device));
    const Outcome loaded = keeper.Load();
    // Damage is reported through warnings; the load as a whole still succeeds and the device is
    // usable.
    EXPECT_TRUE(loaded.ok) << loaded.error;
    if (c.warning == nullptr) {
      EXPECT_TRUE(loaded.warnings.empty()) << ::testing::PrintToString(loaded.warnings);
    } else {
      // A damaged state whose flash survives says so too.
      const bool flashSurvives = c.brightness == 0 && c.flashKept;
      // An assertion rather than an expectation, because the lines below index into the warnings.
      ASSERT_EQ(loaded.warnings.size(), flashSurvives ? 2u : 1u)
          << ::testing::PrintToString(loaded.warnings);
      EXPECT_THAT(loaded.warnings[0], HasSubstr(c.warning));
      if (flashSurvives) {
        EXPECT_THAT(loaded.warnings[1], HasSubstr("is whole: the device keeps its flash content"));
      }
    }
    EXPECT_EQ(device.ProcAmp(VideoProcAmp_Brightness).value, c.brightness);
    EXPECT_EQ(device.Flash().Bytes(0, 3) == (Bytes{1, 2, 3}), c.flashKept);
    if (!c.flashKept) {
      EXPECT_EQ(device.Flash().Contents(), defaultFlash);
    }

    // The next change writes a sound file again.
    device.ProcAmp(VideoProcAmp_Contrast).value = 99;
    const Outcome written = keeper.Commit();
    EXPECT_TRUE(written.ok) << written.error;
    Stored stored;
    EXPECT_TRUE(store.Read("sim:hd", stored).warnings.empty());
    EXPECT_TRUE(stored.present);
    EXPECT_EQ(stored.entries.count("colour.contrast"), 1u);
  }
  // A damaged file is kept aside for a look.
  TempDir dir;
  const StateStore store(dir.path());
  prepare(store);
  WriteText(store.StatePath("sim:hd"), "damaged");
  HdDevice device;
  // Load itself moves the damaged file aside; no Commit is called here. at(0) throws if there was
  // no warning.
  EXPECT_THAT(DeviceKeeper(store, "sim:hd", BindHd(device)).Load().warnings.at(0),
              HasSubstr("it is kept as " + store.StatePath("sim:hd").u8string() + ".damaged"));
  // The old bytes are kept unchanged, neither repaired nor signed again.
  EXPECT_EQ(ReadText(store.StatePath("sim:hd").string() + ".damaged"), "damaged");
  // In its place a state that keeps the flash, and nothing else.
  Stored stored;
  EXPECT_TRUE(store.Read("sim:hd", stored).warnings.empty());
  EXPECT_TRUE(stored.hasFlash);
  EXPECT_EQ(stored.entries.size(), 1u);
}

// Both keepers load before either commits, so the second commit rests on an outdated picture of
// the state. It has to add its changes to what is on disk now; writing back its own full set of
// values would undo the first.
TEST(DeviceKeeper, TwoWritersOfOneDeviceKeepBothChanges) {
  TempDir dir;
  const StateStore store(dir.path());
  // Both read the same state, then each changes its own setting.
  HdDevice a, b;
  DeviceKeeper writerA(store, "sim:hd", BindHd(a));
  DeviceKeeper writerB(store, "sim:hd", BindHd(b));
  writerA.Load();
  writerB.Load();
  a.ProcAmp(VideoProcAmp_Brightness).value = 50;
  b.ProcAmp(VideoProcAmp_Contrast).value = 40;
  b.Flash().Load(0, {7, 7, 7});
  ASSERT_TRUE(writerA.Commit().ok);
  ASSERT_TRUE(writerB.Commit().ok);
  // A writer's next change keeps the other's too.
  a.SetInputType(2);
  ASSERT_TRUE(writerA.Commit().ok);

  HdDevice c;
  DeviceKeeper(store, "sim:hd", BindHd(c)).Load();
  EXPECT_EQ(c.ProcAmp(VideoProcAmp_Brightness).value, 50);
  EXPECT_EQ(c.ProcAmp(VideoProcAmp_Contrast).value, 40);
  EXPECT_EQ(c.InputType(), 2);
  EXPECT_EQ(c.Flash().Bytes(0, 3), (Bytes{7, 7, 7}));
}

TEST(DeviceKeeper, TwoWritersOfOneRecordKeepBothChanges) {
  // Settings the card holds in one record: each writer changes its own.
  const struct {
    const char* device;
    std::function<std::unique_ptr<SimFilter>()> make;
    std::function<std::unique_ptr<StateBinding>(SimFilter&)> bind;
    std::function<void(void* h)> changeA;
    std::function<void(void* h)> changeB;
    std::function<void(void* h)> check;
  } kCases[] = {
      {"sim:zal", [] { return std::make_unique<ZalDevice>(); },
       [](SimFilter& f) { return BindZal(static_cast<ZalDevice&>(f)); },
       [](void* h) { ASSERT_HR(S_OK, ZQPHD_SetScaleType(h, 1)); },
       [](void* h) {
         ASSERT_HR(S_OK, ZQPHD_SetDeinterlaceType(h, 3));
         ASSERT_HR(S_OK, ZQPHD_SetClip(h, 32, 16, 1280, 720));
       },
       [](void* h) {
         int scale = 0, deinterlace = 0, left = 0, top = 0, width = 0, height = 0;
         ASSERT_HR(S_OK, ZQPHD_GetScaleType(h, &scale));
         ASSERT_HR(S_OK, ZQPHD_GetDeinterlaceType(h, &deinterlace));
         ASSERT_HR(S_OK, ZQPHD_GetClip(h, &left, &top, &width, &height));
         EXPECT_EQ(std::vector<int>({scale, deinterlace, left, top, width, height}),
                   std::vector<int>({1, 3, 32, 16, 1280, 720}));
       }},
      {"sim:hd", [] { return std::make_unique<HdDevice>(); },
       [](SimFilter& f) { return BindHd(static_cast<HdDevice&>(f)); },
       [](void* h) { ASSERT_HR(S_OK, ZQPHD_SetClip(h, 16, 8, 1280, 720)); },
       [](void* h) {
         // Selects input 1 first, as the sampling count is read back on that input. It is part of
         // B's change, so the reader gets it from the store as well.
         ASSERT_HR(S_OK, ZQPHD_SetInputType(h, 1));
         ASSERT_HR(S_OK, ZQPHD_SetSamplingCount(h, 2000));
       },
       [](void* h) {
         int left = 0, top = 0, width = 0, height = 0, count = 0;
         ASSERT_HR(S_OK, ZQPHD_GetClip(h, &left, &top, &width, &height));
         ASSERT_HR(S_OK, ZQPHD_GetSamplingCount(h, &count));
         EXPECT_EQ(std::vector<int>({left, top, width, height, count}),
                   std::vector<int>({16, 8, 1280, 720, 2000}));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device);
    TempDir dir;
    const StateStore store(dir.path());
    const auto a = c.make();
    const auto b = c.make();
    DeviceKeeper writerA(store, c.device, c.bind(*a));
    DeviceKeeper writerB(store, c.device, c.bind(*b));
    writerA.Load();
    writerB.Load();
    {
      // Both devices are open and changed before either commit, so neither writer sees the other's
      // change on its own device.
      const Handle ha = test::Open(*a);
      const Handle hb = test::Open(*b);
      ASSERT_NE(ha.get(), nullptr);
      ASSERT_NE(hb.get(), nullptr);
      c.changeA(ha);
      c.changeB(hb);
    }
    ASSERT_TRUE(writerA.Commit().ok);
    ASSERT_TRUE(writerB.Commit().ok);

    const auto reader = c.make();
    const Outcome loaded = DeviceKeeper(store, c.device, c.bind(*reader)).Load();
    EXPECT_TRUE(loaded.ok && loaded.warnings.empty()) << ::testing::PrintToString(loaded.warnings);
    const Handle h = test::Open(*reader);
    c.check(h);
  }
}

// Updates race on one state file. Each must read, merge and write as one step: if two read the
// same state, the later write would drop the name the earlier one had added.
TEST(StateStore, ConcurrentUpdatesOfOneDeviceLoseNoSetting) {
  TempDir dir;
  const StateStore store(dir.path());
  constexpr int kWriters = 4;
  constexpr int kUpdates = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // `w` is captured by value because the loop goes on counting while the thread runs; the store
    // is captured by reference and outlives the threads, which are joined below.
    writers.emplace_back([&store, w] {
      for (int u = 0; u < kUpdates; ++u) {
        // Names such as "w2.u7" are used once, so no update replaces another and the count at the
        // end is exact.
        const std::string name = "w" + std::to_string(w) + ".u" + std::to_string(u);
        store.Update("sim:hd", {{name, FromI32(u)}}, nullptr);
      }
    });
  }
  for (std::thread& t : writers)
    t.join();
  Stored stored;
  EXPECT_TRUE(store.Read("sim:hd", stored).warnings.empty());
  // 4 writers with 25 updates make 100 entries. The results of the updates are not looked at in
  // the threads; one that failed shows here as a missing name.
  EXPECT_EQ(stored.entries.size(), static_cast<std::size_t>(kWriters * kUpdates));
}

TEST(StateStore, ResetBringsTheDefaultsBack) {
  TempDir dir;
  const StateStore store(dir.path());
  HdDevice device;
  DeviceKeeper keeper(store, "sim:hd", BindHd(device));
  keeper.Load();
  device.ProcAmp(VideoProcAmp_Hue).value = 33;
  device.Flash().Load(0, {5});
  ASSERT_TRUE(keeper.Commit().ok);
  // A second device in the same folder, to show that a reset stays with the device it names.
  ASSERT_TRUE(store.Update("sim:cvbs", {{"cvbs.scale", FromI32(1)}}, nullptr).ok);

  bool removed = false;
  ASSERT_TRUE(store.Reset("sim:hd", removed).ok);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(store.StatePath("sim:hd")));
  EXPECT_FALSE(fs::exists(store.FlashPath("sim:hd")));
  EXPECT_TRUE(fs::exists(store.StatePath("sim:cvbs"))) << "another device's state went too";
  // A new device is needed: `device` still has the hue of 33 in memory, whatever became of the
  // files.
  HdDevice fresh;
  DeviceKeeper(store, "sim:hd", BindHd(fresh)).Load();
  EXPECT_EQ(fresh.ProcAmp(VideoProcAmp_Hue).value, 0);

  // Resetting what is already gone succeeds. `removed` is still true from the first reset, so the
  // check also shows that Reset writes false into it.
  ASSERT_TRUE(store.Reset("sim:hd", removed).ok);
  EXPECT_FALSE(removed);
}

TEST(StateStore, StoredSettingsTheDeviceCannotTakeAreLeftOut) {
  TempDir dir;
  const StateStore store(dir.path());
  // The store takes entries without asking whether the device can use them; that is decided when a
  // keeper loads them. The first value is 0x03E8 with its low byte first, and the hue of 20 is the
  // one entry that fits.
  ASSERT_TRUE(store
                  .Update("sim:zal",
                          {{"colour.brightness", Bytes{0xE8, 0x03, 0, 0, 2, 0, 0, 0}},  // 1000
                           {"zal.input", FromU32(0x800)},  // an input the card lacks
                           {"zal.settings", Bytes(8, 0)},  // a record of another size
                           {"zal.unknown", Bytes{1}},
                           {"colour.hue", Bytes{20, 0, 0, 0, 2, 0, 0, 0}}},
                          nullptr)
                  .ok);
  ZalDevice device;
  const Outcome loaded = DeviceKeeper(store, "sim:zal", BindZal(device)).Load();
  // Exactly these four warnings, in whatever order; a fifth, say for the hue, would fail the test.
  EXPECT_THAT(loaded.warnings,
              ::testing::UnorderedElementsAre(
                  HasSubstr("colour.brightness does not fit"), HasSubstr("zal.input does not fit"),
                  HasSubstr("zal.settings does not fit"), HasSubstr("zal.unknown is not one of")));
  EXPECT_EQ(device.ProcAmp(VideoProcAmp_Brightness).value, 0);
  // The good entry arrives although the others were refused: entries are judged one by one, not as
  // a set.
  EXPECT_EQ(device.ProcAmp(VideoProcAmp_Hue).value, 20);
  EXPECT_EQ(device.InputSource(), 0x100u);
}

TEST(StateStore, TheFolderComesFromTheEnvironment) {
  TempDir dir;
  const std::string platform = test::PlatformStateVariable();
  const char* before = std::getenv(platform.c_str());
  // Copied at once, since the pointer getenv returns may no longer be valid after the environment
  // is changed below.
  const std::string original = before != nullptr ? before : "";
  test::SetEnvironment(platform, dir.File("platform"));
  test::SetEnvironment(kFolderVariable, dir.File("chosen"));
  // With both variables set, kFolderVariable wins and its folder is used as it stands. Under the
  // platform's folder, further down, the store adds a "zqp" of its own.
  EXPECT_EQ(StateStore::FromEnvironment().Folder(), fs::path(dir.File("chosen")));
  test::SetEnvironment(kFolderVariable, "");
  EXPECT_EQ(StateStore::FromEnvironment().Folder(), fs::path(dir.File("platform")) / "zqp");
  // The variable belongs to the whole process, so later tests would otherwise see this test's
  // temporary folder.
  test::SetEnvironment(platform, original);
}

}  // namespace
}  // namespace zqp::sim::state
