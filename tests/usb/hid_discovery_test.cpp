// The HID probe over a simulated HID bus: which device it picks, which it
// skips, and that it gives back every set and handle it does not return.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "families/usb/hid_discovery.h"
#include "sim/hid_bus.h"
#include "sim/usb_device.h"

namespace zqp::test {
namespace {

using sim::HidCall;

// An HID device of some other USB device.
sim::HidBusDevice Stranger(char n) {
  // Vendor 1234 and product 0099 differ from those of the capture device, so neither identifier
  // can match it. The last character n keeps two strangers on one bus apart: '1' gives identifiers
  // ending in 0001, '2' in 0002.
  sim::HidBusDevice d;
  d.parentId = std::string("USB\\VID_1234&PID_0099&MI_00\\6&1b2c&0&000") + n;
  d.deviceId = std::string("HID\\VID_1234&PID_0099&MI_00\\7&aa&0&000") + n;
  d.interfacePath = std::string("\\\\?\\hid#vid_1234&pid_0099&mi_00#7&aa&0&000") + n +
                    "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  return d;
}

// The fixture's bus_ starts without devices; a test puts there what the probe is to find. Tests
// that loop over cases build a local bus instead, so that journal, faults and set counts start
// afresh with each case.
class HidDiscovery : public ::testing::Test {
 protected:
  // The path searched for comes from device_ whether or not that device was attached to bus_, so a
  // test can look for a device that is absent or is entered in a distorted form.
  HANDLE Probe() { return OpenHidInterface(bus_, device_.Path().c_str()); }

  // The bus device whose interface the probe opened last.
  std::optional<std::size_t> Opened() const {
    // The journal records an open that failed as well, so this names the device that was tried
    // last. Check the returned handle first to know that the open succeeded.
    const auto opens = bus_.Calls(HidCall::OpenFile);
    if (opens.empty()) return std::nullopt;
    return opens.back().device;
  }

  std::size_t Count(HidCall call) const { return bus_.Calls(call).size(); }

  // The probe gave back every set it got and closed no handle it did not own.
  void ExpectSetsReleased() const {
    // Comparing the destroy calls with the sets created also catches a set destroyed twice, which
    // the count of open sets alone might hide. Open files are not checked here: a test that got a
    // handle has to close it itself.
    EXPECT_EQ(0u, bus_.OpenSetCount());
    EXPECT_EQ(bus_.SetsCreated(), Count(HidCall::DestroyDeviceInfoList));
    EXPECT_EQ(0u, bus_.BadReleases());
  }

  sim::UsbDevice device_;
  sim::HidBus bus_;
};

// The parent's identifier may differ from the instance in the path by letter case or by interface
// and still has to match. A stranger on either side of the device makes sure that taking the first
// or the last entry would fail.
TEST_F(HidDiscovery, OpensTheHidFunctionOfTheCaptureDevice) {
  const struct {
    const char* name;
    sim::HidParent parent;
  } cases[] = {
      {"the same identifier", sim::HidParent::Lowercase},
      {"in upper case", sim::HidParent::Uppercase},
      {"on another interface", sim::HidParent::OtherInterface},
  };
  for (const auto& c : cases) {
    sim::HidBus bus;
    bus.AddDevice(Stranger('1'));
    // One stranger was added before, so this index is 1. The same index names the device in the
    // enumeration and in the bus's journal.
    const std::size_t mine = device_.AttachTo(bus, c.parent);
    bus.AddDevice(Stranger('2'));

    const HANDLE h = OpenHidInterface(bus, device_.Path().c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.name;
    EXPECT_EQ(1u, bus.OpenFileCount()) << c.name;

    const auto classDevs = bus.Calls(HidCall::GetClassDevs);
    ASSERT_EQ(1u, classDevs.size());
    EXPECT_TRUE(IsEqualGUID(sim::kHidInterfaceGuid, classDevs[0].guid));
    EXPECT_EQ(0x12u, classDevs[0].flags);
    EXPECT_TRUE(classDevs[0].text.empty());  // no enumerator

    // The parent's identifier is asked first, then the device's own.
    std::vector<std::string> ids;
    // The strangers are asked for identifiers too, so the buffer length is checked on every call
    // while the order is collected for the matching device alone.
    for (const auto& id : bus.Calls(HidCall::GetDeviceId)) {
      EXPECT_EQ(200u, id.length);
      if (id.device == mine) ids.push_back(id.text);
    }
    EXPECT_EQ((std::vector<std::string>{bus.Device(mine).parentId, bus.Device(mine).deviceId}), ids)
        << c.name;
    const auto interfaces = bus.Calls(HidCall::EnumDeviceInterfaces);
    ASSERT_EQ(1u, interfaces.size()) << c.name;  // asked only for the match
    // The interface is requested at the position the device has in the set, here 1, and not at 0
    // as if the set held this device alone.
    EXPECT_EQ(mine, interfaces[0].index);

    const auto opens = bus.Calls(HidCall::OpenFile);
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(mine, opens[0].device);
    EXPECT_EQ(bus.Device(mine).interfacePath, opens[0].text);
    EXPECT_EQ(GENERIC_READ | GENERIC_WRITE, opens[0].access);
    EXPECT_EQ(FILE_SHARE_READ | FILE_SHARE_WRITE, opens[0].share);
    EXPECT_EQ(OPEN_EXISTING, opens[0].creation);
    EXPECT_EQ(FILE_FLAG_OVERLAPPED, opens[0].flags);

    // The devices after the match are not looked at.
    for (const auto& e : bus.Calls(HidCall::EnumDeviceInfo))
      EXPECT_LE(e.index, mine) << c.name;

    // The set is gone while the file handle is still open, so the handle must not depend on
    // anything that belongs to the set.
    EXPECT_EQ(0u, bus.OpenSetCount()) << c.name;
    EXPECT_TRUE(bus.CloseFile(h));
    EXPECT_EQ(0u, bus.BadReleases());
  }
}

TEST_F(HidDiscovery, ParentsOfAnotherLengthNeverMatch) {
  // Each would equal the instance if only a common prefix were compared.
  sim::HidBusDevice shorter = device_.HidEntry(sim::HidParent::Uppercase);
  // A comparison bounded by the length of the parent's identifier would accept this entry; one
  // bounded by the length of the instance would accept the longer one below. Both lengths have to
  // agree.
  shorter.parentId.pop_back();
  sim::HidBusDevice longer = device_.HidEntry(sim::HidParent::Uppercase);
  longer.parentId += "0";
  bus_.AddDevice(shorter);
  bus_.AddDevice(longer);

  EXPECT_EQ(INVALID_HANDLE_VALUE, Probe());
  EXPECT_EQ(0u, Count(HidCall::OpenFile));
  EXPECT_EQ(3u, Count(HidCall::EnumDeviceInfo));  // both devices, then the end
  ExpectSetsReleased();
}

// Attaching the device twice gives two entries that match. A probe that went on after the failed
// open would try the second, so one open call and no index above 0 show that the search ends at
// the first match.
TEST_F(HidDiscovery, TheFirstMatchDecidesEvenWhenItCannotBeOpened) {
  device_.AttachTo(bus_);
  device_.AttachTo(bus_);
  bus_.AddFault({HidCall::OpenFile});

  EXPECT_EQ(INVALID_HANDLE_VALUE, Probe());
  EXPECT_EQ(1u, Count(HidCall::OpenFile));
  for (const auto& e : bus_.Calls(HidCall::EnumDeviceInfo))
    EXPECT_EQ(0u, e.index);  // the second device is never reached
  EXPECT_EQ(0u, bus_.OpenFileCount());
  ExpectSetsReleased();
}

// Unlike a failed open, a failure while gathering a match's details does not end the search.
// Device 0 is spoiled in a different way in each case, and the intact device 1 has to be opened in
// its place.
TEST_F(HidDiscovery, AMatchWhoseDetailsCannotBeHadIsSkipped) {
  struct Case {
    const char* name;
    std::function<void(sim::HidBus&)> arrange;  // spoils device 0
  };
  // The fault hits device 0 and a single call; skip lets that many calls through first. With
  // GetDeviceId, 0 fails the parent's identifier and 1 the device's own; with
  // GetDeviceInterfaceDetail, 1 spares the size query and fails the fetch.
  const auto fail = [](HidCall call, int skip = 0) {
    return [call, skip](sim::HidBus& bus) { bus.AddFault({call, 0, skip, 1}); };
  };
  const Case cases[] = {
      {"device node status", fail(HidCall::GetDevNodeStatus)},
      {"parent", fail(HidCall::GetParent)},
      {"parent's identifier", fail(HidCall::GetDeviceId, 0)},
      {"own identifier", fail(HidCall::GetDeviceId, 1)},
      {"own identifier fills the buffer without NUL",
       [](sim::HidBus& bus) {
         // 260 characters are more than the 200 the probe asks for, so the answer fills the buffer
         // and leaves no room for a NUL.
         bus.Device(0).deviceId = std::string(260, 'H');
         bus.Device(0).fillIdBuffer = true;
       }},
      {"no interface at its index", fail(HidCall::EnumDeviceInterfaces)},
      {"detail size query answers 0",
       [](sim::HidBus& bus) { bus.Device(0).reportedDetailSize = 0; }},
      {"detail size below the record's need",
       [](sim::HidBus& bus) { bus.Device(0).reportedDetailSize = 3; }},
      {"absurd detail size",
       [](sim::HidBus& bus) { bus.Device(0).reportedDetailSize = 0x7FFFFFFF; }},
      {"detail cannot be fetched", fail(HidCall::GetDeviceInterfaceDetail, 1)},
  };
  for (const Case& c : cases) {
    sim::HidBus bus;
    device_.AttachTo(bus);
    // This entry matches just as device 0 does, so it would not be reached if device 0 were
    // intact. The suffix tells the two interface paths apart.
    sim::HidBusDevice second = device_.HidEntry();
    second.interfacePath += "\\second";
    bus.AddDevice(second);
    c.arrange(bus);

    const HANDLE h = OpenHidInterface(bus, device_.Path().c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << c.name;
    const auto opens = bus.Calls(HidCall::OpenFile);
    ASSERT_EQ(1u, opens.size()) << c.name;
    EXPECT_EQ(1u, opens[0].device) << c.name;
    EXPECT_EQ(0u, bus.OpenSetCount()) << c.name;
    bus.CloseFile(h);
    EXPECT_EQ(0u, bus.BadReleases()) << c.name;
  }
}

TEST_F(HidDiscovery, UnterminatedAnswersAreNeverReadBeyondTheirBuffers) {
  // A parent identifier that fills its buffer, and a detail path without NUL.
  sim::HidBusDevice noisy = device_.HidEntry();
  // 300 characters overrun the 200 of the identifier buffer. The entry comes before the real
  // device, so the probe has to reject it and go on.
  noisy.parentId = std::string(300, 'P');
  noisy.fillIdBuffer = true;
  noisy.interfacePath += "\\noisy";
  bus_.AddDevice(noisy);
  const std::size_t mine = device_.AttachTo(bus_);
  // The exact path is still expected at the open, so the probe has to find its end without relying
  // on a NUL.
  bus_.Device(mine).terminateDetailPath = false;

  const HANDLE h = Probe();
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(mine, Opened());
  EXPECT_EQ(bus_.Device(mine).interfacePath, bus_.Calls(HidCall::OpenFile)[0].text);
  bus_.CloseFile(h);
  ExpectSetsReleased();
}

// The attached device would match, so the invalid handle can be put down to the fault alone.
TEST_F(HidDiscovery, EnumerationFailures) {
  struct Case {
    const char* name;
    std::function<void(sim::HidBus&)> arrange;
  };
  const Case cases[] = {
      {"the HID class is unknown", [](sim::HidBus& bus) { bus.AddFault({HidCall::GetHidGuid}); }},
      {"the first device cannot be had",
       [](sim::HidBus& bus) { bus.AddFault({HidCall::EnumDeviceInfo}); }},
      {"the set of devices cannot be had",
       [](sim::HidBus& bus) { bus.AddFault({HidCall::GetClassDevs}); }},
  };
  for (const Case& c : cases) {
    sim::HidBus bus;
    device_.AttachTo(bus);
    c.arrange(bus);
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenHidInterface(bus, device_.Path().c_str())) << c.name;
    EXPECT_TRUE(bus.Calls(HidCall::OpenFile).empty()) << c.name;
    EXPECT_EQ(0u, bus.OpenSetCount()) << c.name;
    // Comparing with the number of sets created suits both kinds of case: where no set was
    // obtained, nothing may be destroyed, and where the first device fails, the set already
    // obtained must be.
    EXPECT_EQ(bus.SetsCreated(), bus.Calls(HidCall::DestroyDeviceInfoList).size()) << c.name;
    EXPECT_EQ(0u, bus.BadReleases()) << c.name;
  }
}

TEST_F(HidDiscovery, AnEnumerationThatNeverEndsIsCut) {
  bus_.SetEndlessEnumeration(true);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Probe());
  // The limit counts enumeration calls, so exactly kMaxHidDevices entries are asked for before the
  // probe gives up and releases the set.
  EXPECT_EQ(kMaxHidDevices, Count(HidCall::EnumDeviceInfo));
  ExpectSetsReleased();
}

TEST_F(HidDiscovery, PathsThatNameNoInstanceAreRefusedBeforeEnumerating) {
  device_.AttachTo(bus_);
  // The text begins with the valid path of an attached device, so its length is the one thing
  // wrong with it.
  const std::string tooLong = device_.Path() + std::string(300, 'x');
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"null", nullptr},
      {"empty", ""},
      {"no bus marker",
       "\\\\?\\hid#vid_3f5a&pid_0005#1&2&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
      {"no class GUID", "\\\\?\\usb#vid_3f5a&pid_0005&mi_00#7&3f1c2d&0&0000"},
      {"too long", tooLong.c_str()},
  };
  for (const auto& c : cases) {
    // The cases share one bus, so the journal is emptied before each; an empty journal afterwards
    // means the path was refused before the first bus call.
    bus_.ClearJournal();
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenHidInterface(bus_, c.path)) << c.name;
    EXPECT_TRUE(bus_.Journal().empty()) << c.name;
  }
}

}  // namespace
}  // namespace zqp::test
