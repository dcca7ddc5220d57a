// The USB family through open: detection after the other three families, the
// HID status in both report layouts, change detection, the serial number,
// the type gate's USB exceptions and what a handle gives back when closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "families/usb/hid_handler.h"
#include "ks/sets.h"
#include "sim/hid_bus.h"
#include "sim/usb_device.h"
#include "sim/zal_device.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::HidCall;
using sim::Iface;

// The count of 1 that remains is the simulated filter's own reference, so this holds only once the
// handle on the filter is closed. Over-releasing is checked separately because one release too
// many could cancel out one that was forgotten.
void ExpectAllReleased(const sim::SimFilter& filter) {
  EXPECT_EQ(0, filter.OutstandingReferences());
  EXPECT_EQ(1, filter.RefCount(Iface::Unknown));
  EXPECT_FALSE(filter.OverReleased());
}

// Call this after the handle is closed, since an open USB handle keeps one HID file open for as
// long as it lives.
void ExpectBusClean(const sim::HidBus& bus) {
  EXPECT_EQ(0u, bus.OpenFileCount());
  EXPECT_EQ(0u, bus.OpenSetCount());
  EXPECT_EQ(0u, bus.BadReleases());
}

// The cast goes to the base class first because that is the pointer a handle carries, and from
// there down to the HID handler. Nothing is checked at run time, so the handle must already be
// known to be of type DEVICE_TYPE_HID.
CZQHIDCapturePropertyHandler* Hid(const Handle& handle) {
  return static_cast<CZQHIDCapturePropertyHandler*>(static_cast<CZQPropertyHandler*>(handle.get()));
}

// Reads that failed are listed too, so the result shows at which report a status read stopped.
std::vector<std::uint8_t> ReportsAsked(const sim::HidBus& bus) {
  std::vector<std::uint8_t> ids;
  for (const auto& r : bus.Calls(HidCall::GetInputReport))
    ids.push_back(r.reportId);
  return ids;
}

// A USB device on a bus of its own, opened through the internal entry.
class UsbFamily : public ::testing::Test {
 protected:
  // The product number selects the report layout: 5 makes the handler read reports 0x11 and 0x12,
  // while the 3 passed by the derived fixture makes it read report 0x40.
  explicit UsbFamily(std::uint16_t product = 5) : device_(product) {}
  void SetUp() override {
    // The device has to be on the bus before the open, because detection looks for its HID
    // interface there and yields null without one.
    device_.AttachTo(bus_);
    handle_ = Open(device_, device_.Path().c_str(), bus_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(handle_));
    // Detection has filled both journals by now. They are emptied so that a test sees just the
    // calls it causes itself.
    bus_.ClearJournal();
    device_.ClearJournal();
  }
  void TearDown() override {
    // The handle goes first, since it holds the HID file and the filter's interfaces that the two
    // checks expect to be given back.
    handle_.reset();
    ExpectBusClean(bus_);
    ExpectAllReleased(device_);
  }

  // The order matters: members are destroyed in reverse, so the handle goes before the bus and the
  // device it works on.
  sim::UsbDevice device_;
  sim::HidBus bus_;
  Handle handle_;
};

// The same with a device that answers report 0x40 only.
class UsbFamilyDirect : public UsbFamily {
 protected:
  UsbFamilyDirect() : UsbFamily(3) {}
};

// --- detection -----------------------------------------------------------------

TEST(UsbDetection, TheHidInterfaceIsOpenedTwiceAndTheProbeHandleClosedFirst) {
  // Detection runs the HID probe once to learn the type and closes what it got; the handler then
  // runs the probe again for a handle of its own. The test follows both through the bus journal.
  sim::UsbDevice device;
  sim::HidBus bus;
  device.AttachTo(bus);
  {
    Handle h = Open(device, device.Path().c_str(), bus);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(h));

    // Tested last: both property sets and the private interface were asked.
    EXPECT_EQ(1u, device.Calls(CallKind::QuerySupported, PROPSETID_CVBS_CAPTURE).size());
    EXPECT_EQ(1u, device.Calls(CallKind::QuerySupported, PROPSETID_HD_CAPTURE).size());
    EXPECT_EQ(1u, device.Calls(CallKind::QueryInterface, IID_IZalCaptureDevice).size());

    std::vector<HidCall> files;
    // Counting opens and closes would not show their order. Keeping the file calls in sequence
    // proves that the first handle was closed before the second was opened.
    for (const auto& r : bus.Journal()) {
      if (r.call == HidCall::OpenFile || r.call == HidCall::CloseFile) files.push_back(r.call);
    }
    EXPECT_THAT(files,
                ::testing::ElementsAre(HidCall::OpenFile, HidCall::CloseFile, HidCall::OpenFile));
    EXPECT_EQ(1u, bus.OpenFileCount());
    // Both probes enumerate for themselves, hence two sets, and neither set outlives its probe.
    EXPECT_EQ(2u, bus.SetsCreated());
    EXPECT_EQ(0u, bus.OpenSetCount());
    // Nothing is read from the device while opening.
    EXPECT_TRUE(bus.Calls(HidCall::GetInputReport).empty());
    // While the handle lives it owns one reference on each of these three interfaces; those taken
    // only for detection are already back.
    EXPECT_EQ(1, device.RefCount(Iface::PropertySet));
    EXPECT_EQ(1, device.RefCount(Iface::Control));
    EXPECT_EQ(1, device.RefCount(Iface::VideoProcAmp));
    EXPECT_EQ(device.Path().size(), std::strlen(Hid(h)->DevicePath().path));
  }
  ExpectBusClean(bus);
  ExpectAllReleased(device);
}

// Offers the private interface; only its presence matters here.
using sim::ZalStub;

TEST(UsbDetection, AnyOtherFamilyWinsWithoutAskingTheBus) {
  const struct {
    const char* name;
    int type;
  } cases[] = {{"CVBS", DEVICE_TYPE_CVBS}, {"HD", DEVICE_TYPE_HD}, {"Zal", DEVICE_TYPE_ZAL}};
  for (const auto& c : cases) {
    // The HID interface is attached in every case, so a bus that was asked would find it. The
    // empty journal therefore shows that the earlier families are tested first and that a hit ends
    // the detection.
    sim::UsbDevice device;
    sim::HidBus bus;
    device.AttachTo(bus);
    std::unique_ptr<ZalStub> zal;
    if (c.type == DEVICE_TYPE_CVBS) {
      // Support for reading this one property is enough for the family to be recognised; the four
      // zero bytes are just a value to hold.
      device.SetProp(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_DEINTERLACE_TYPE,
                     std::vector<std::uint8_t>(4, 0), KSPROPERTY_SUPPORT_GET);
    } else if (c.type == DEVICE_TYPE_HD) {
      device.SetProp(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS,
                     std::vector<std::uint8_t>(8, 0), KSPROPERTY_SUPPORT_GET);
    } else {
      // The stub is owned outside the inner block, so it outlives the handle that may hold its
      // interface.
      zal = std::make_unique<ZalStub>(device);
    }
    {
      Handle h = Open(device, device.Path().c_str(), bus);
      EXPECT_EQ(c.type, ZQP_GetDeviceType(h)) << c.name;
    }
    EXPECT_TRUE(bus.Journal().empty()) << c.name;
  }
}

TEST(UsbDetection, WithoutAnHidInterfaceOpenYieldsNull) {
  sim::UsbDevice device;
  sim::HidBus bus;  // empty
  EXPECT_EQ(nullptr, Open(device, device.Path().c_str(), bus).get());
  ExpectAllReleased(device);
  ExpectBusClean(bus);

  sim::UsbDevice noPropertySet;  // never gets as far as the HID test
  noPropertySet.AttachTo(bus);
  // The first half already searched this bus, so its calls are dropped before the second open is
  // judged.
  bus.ClearJournal();
  // The HID interface is present this time. A null handle and an untouched bus show that a filter
  // without the property set interface is refused before the HID test.
  noPropertySet.SetAvailability(Iface::PropertySet, sim::kAbsent);
  EXPECT_EQ(nullptr, Open(noPropertySet, noPropertySet.Path().c_str(), bus).get());
  EXPECT_TRUE(bus.Journal().empty());
  ExpectAllReleased(noPropertySet);
}

TEST(UsbDetection, ThroughTheSystemsEnumerationAPathWithoutHidDeviceOpensToNull) {
  sim::UsbDevice device;
  // This entry takes no bus, so the simulated one plays no part. The test relies on the running
  // system having no HID device that belongs to the simulated path.
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(device.Unknown(), device.Path().c_str()));
  ExpectAllReleased(device);
}

TEST(UsbDetection, AHandlerWhoseSecondProbeFailsAnswersNothing) {
  sim::UsbDevice device;
  sim::HidBus bus;
  device.AttachTo(bus);
  // The skip of 1 lets the detection's open succeed and fails the next. The type is therefore
  // settled as HID although the handler ends up without a file.
  bus.AddFault({HidCall::OpenFile, std::nullopt, 1});  // the handler's own open
  {
    Handle h = Open(device, device.Path().c_str(), bus);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(h));
    // The value 7 marks the outputs, so a failing call that wrote to them would show. Questions
    // with a yes or no answer give S_FALSE here, while requests for values give E_FAIL and leave
    // the caller's memory as it was.
    int w = 7, ht = 7, d = 7;
    EXPECT_HR(S_FALSE, ZQP_IsSignalPresent(h));
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(h));
    EXPECT_HR(E_FAIL, ZQP_GetSignalFormat(h, &w, &ht, &d));
    EXPECT_EQ(7, w);
    char serial[SERIAL_NUMBER_SIZE] = "untouched";
    EXPECT_HR(E_FAIL, ZQP_GetSerialNo(h, serial));
    EXPECT_STREQ("untouched", serial);
    EXPECT_EQ(0, Hid(h)->DevicePath().bus);  // left zero
  }
  EXPECT_TRUE(bus.Calls(HidCall::GetInputReport).empty());
  EXPECT_EQ(1u, bus.Calls(HidCall::CloseFile).size());  // only the probe's handle
  ExpectBusClean(bus);
  ExpectAllReleased(device);
}

// --- status --------------------------------------------------------------------

struct StatusCase {
  // The status record and GetSignalFormat count interlaced time differently. The record holds the
  // duration of a field, half a frame, and GetSignalFormat doubles it again: a frame of 400000 is
  // stored as 200000 and reported as 400000.
  const char* name;
  sim::UsbSignal signal;
  std::uint8_t present, valid, interlaced;  // the flags of the status record, set or not
  std::uint32_t duration;                   // in the status record
  int width, height, frameDuration;         // from GetSignalFormat
};

// In the table below, state 3 stands for a valid signal, 1 and 2 for one that is present but not
// valid, and 0 for none. The byte in flagByte is what the device writes for a flag that is set.
sim::UsbSignal Signal(std::uint32_t state, bool interlaced, std::uint32_t frameDuration,
                      std::uint16_t width = 1920, std::uint16_t height = 1080,
                      std::uint8_t flagByte = 1) {
  sim::UsbSignal s;
  s.state = state;
  s.interlaced = interlaced;
  s.frameDuration = frameDuration;
  s.width = width;
  s.height = height;
  s.flagByte = flagByte;
  return s;
}

// Both report layouts run through this table. Halving loses the odd unit: 400001 becomes 200000 in
// the record and 400000 when doubled. The large values check for sign extension: a width of 0xFFFF
// must come out as 65535 and not -1, while the duration 0xFFFFFFF0 turns into -16 in the int
// output.
const StatusCase kStatusCases[] = {
    {"valid progressive", Signal(3, false, 166666), 1, 1, 0, 166666, 1920, 1080, 166666},
    {"valid interlaced", Signal(3, true, 400000), 1, 1, 1, 200000, 1920, 1080, 400000},
    {"interlaced, odd duration", Signal(3, true, 400001, 720, 576), 1, 1, 1, 200000, 720, 576,
     400000},
    {"present, not valid", Signal(1, false, 0, 0, 0), 1, 0, 0, 0, 0, 0, 0},
    {"no signal", Signal(0, false, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0},
    {"large unsigned values", Signal(3, false, 0xFFFFFFF0u, 0xFFFF, 0x8000), 1, 1, 0, 0xFFFFFFF0u,
     0xFFFF, 0x8000, static_cast<int>(0xFFFFFFF0u)},
    // A flag is any nonzero byte.
    {"flags written as 0x80", Signal(3, true, 400000, 1280, 720, 0x80), 1, 1, 1, 200000, 1280, 720,
     400000},
    {"flags written as 2, not valid", Signal(2, true, 333334, 720, 480, 2), 1, 0, 1, 166667, 720,
     480, 333334},
};

// The status record as the handler filled it, read at its offsets.
struct StatusFields {
  // The fields cover the 18 bytes of the record without gaps. The two named by a number carry
  // their offset, 3 and 14, and are checked but not interpreted.
  std::uint8_t reportId, present, valid;
  std::uint16_t value3;
  std::uint8_t interlaced;
  std::uint32_t duration;
  std::uint16_t width, height;
  std::uint32_t value14;
};

StatusFields Fields(const HID_SIGNAL_STATUS& status) {
  const std::uint8_t* b = status.data();
  // The low byte comes first: 0x80 followed by 0x07 gives 0x0780, which is 1920. Putting the value
  // together from bytes also avoids reading at an unaligned address, as the 32-bit value at offset
  // 6 would need.
  const auto u16 = [b](std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | static_cast<unsigned>(b[at + 1]) << 8);
  };
  const auto u32 = [b](std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
  };
  return StatusFields{b[0], b[1], b[2], u16(3), b[5], u32(6), u16(10), u16(12), u32(14)};
}

// `copied`: the status is the device's report 0x40 itself, its flags as the
// device wrote them; else the handler writes 1 for a set flag.
void ExpectStatus(const StatusCase& c, const Handle& h, bool copied) {
  HID_SIGNAL_STATUS record;
  ASSERT_HR(S_OK, Hid(h)->ReadStatus(&record)) << c.name;
  const StatusFields status = Fields(record);
  // With a flag byte of 0x80, a copied record must still hold 0x80, while a record built by the
  // handler must hold 1. A flag that is clear is 0 in both.
  const std::uint8_t set = copied ? c.signal.flagByte : 1;
  EXPECT_EQ(0x40, status.reportId) << c.name;
  EXPECT_EQ(c.present ? set : 0, status.present) << c.name;
  EXPECT_EQ(c.valid ? set : 0, status.valid) << c.name;
  EXPECT_EQ(1, status.value3) << c.name;
  EXPECT_EQ(c.interlaced ? set : 0, status.interlaced) << c.name;
  EXPECT_EQ(c.duration, status.duration) << c.name;
  EXPECT_EQ(c.signal.width, status.width) << c.name;
  EXPECT_EQ(c.signal.height, status.height) << c.name;
  EXPECT_EQ(c.signal.extra, status.value14) << c.name;

  EXPECT_HR(c.present ? S_OK : S_FALSE, ZQP_IsSignalPresent(h)) << c.name;
  EXPECT_HR(c.present ? S_OK : S_FALSE, ZQPHD_IsSignalPresent(h)) << c.name;
  // This looks at the interlaced flag alone, so a missing signal, whose flag is clear, counts as
  // progressive and answers S_OK.
  EXPECT_HR(c.interlaced ? S_FALSE : S_OK, ZQPHD_IsSignalProgressive(h)) << c.name;
  int w = -1, ht = -1, d = -1;
  EXPECT_HR(S_OK, ZQP_GetSignalFormat(h, &w, &ht, &d)) << c.name;
  EXPECT_EQ(c.width, w) << c.name;
  EXPECT_EQ(c.height, ht) << c.name;
  EXPECT_EQ(c.frameDuration, d) << c.name;
  int w2 = -1, h2 = -1, d2 = -1;
  EXPECT_HR(S_OK, ZQPHD_GetSignalFormat(h, &w2, &h2, &d2)) << c.name;
  EXPECT_EQ(d, d2) << c.name;
}

TEST_F(UsbFamily, StatusReportLayout) {
  for (const StatusCase& c : kStatusCases) {
    device_.SetSignal(c.signal);
    // ExpectStatus begins with ReadStatus, so once the journal is empty the first two reads are
    // those of one status. The later queries read again, which is why the count below is a
    // minimum.
    bus_.ClearJournal();
    ExpectStatus(c, handle_, /*copied=*/false);
    const auto reads = bus_.Calls(HidCall::GetInputReport);
    ASSERT_GE(reads.size(), 2u);
    // The order is part of the check: report 0x11 is read with 59 bytes and then 0x12 with 34, and
    // the handler builds the one record from both.
    EXPECT_EQ(0x11, reads[0].reportId);
    EXPECT_EQ(59u, reads[0].length);
    EXPECT_EQ(0x12, reads[1].reportId);
    EXPECT_EQ(34u, reads[1].length);
  }
}

TEST_F(UsbFamilyDirect, DirectLayoutCopiesReport0x40) {
  for (const StatusCase& c : kStatusCases) {
    device_.SetSignal(c.signal);
    bus_.ClearJournal();
    ExpectStatus(c, handle_, /*copied=*/true);  // the device's 0x40 holds the field duration
    for (const auto& r : bus_.Calls(HidCall::GetInputReport)) {
      EXPECT_EQ(0x40, r.reportId);
      // 18 bytes is the size of the whole status record, so this layout needs a single read and no
      // conversion.
      EXPECT_EQ(18u, r.length);
    }
  }
  // Copied as the device answers it, the report identifier included.
  std::array<std::uint8_t, 18> raw{};
  // The bytes run from 0x80 to 0x91, all different and nonzero, so one that was moved, dropped or
  // normalised would show. The first is not 0x40, which proves that the handler does not write the
  // identifier itself.
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<std::uint8_t>(0x80 + i);
  device_.SetDirectReport(raw);
  HID_SIGNAL_STATUS status;
  ASSERT_HR(S_OK, Hid(handle_)->ReadStatus(&status));
  EXPECT_EQ(0, std::memcmp(raw.data(), status.data(), raw.size()));
  // A null record is allowed: the status is read and the result reported, but nothing is stored.
  EXPECT_HR(S_OK, Hid(handle_)->ReadStatus(nullptr));
}

// The first two cases sit on either side of the product limit. Product 0x8000 would be negative as
// a signed 16-bit number and fall below it. Product 5 of another vendor gets report 0x40, although
// the same product of the own vendor gets the two reports.
TEST(UsbLayout, ChosenByVendorAndProduct) {
  const struct {
    std::uint16_t vendor;
    std::uint16_t product;
    std::vector<std::uint8_t> reports;
  } cases[] = {
      {sim::kOwnVendorId, sim::kFirstStatusProduct - 1, {0x40}},
      {sim::kOwnVendorId, sim::kFirstStatusProduct, {0x11, 0x12}},
      {sim::kOwnVendorId, 0x8000, {0x11, 0x12}},  // compared unsigned
      {0x1234, 5, {0x40}},
  };
  for (const auto& c : cases) {
    sim::UsbDevice device(c.product, c.vendor);
    sim::HidBus bus;
    device.AttachTo(bus);
    Handle h = Open(device, device.Path().c_str(), bus);
    ASSERT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(h));
    // One query causes one status read, so the list of reports is exactly that of the layout.
    EXPECT_HR(S_OK, ZQP_IsSignalPresent(h));
    EXPECT_EQ(c.reports, ReportsAsked(bus)) << std::hex << c.vendor << ":" << c.product;
  }
}

TEST_F(UsbFamily, UnreadableReports) {
  struct Case {
    const char* name;
    int skip;                         // reads let through before the failing one
    std::vector<std::uint8_t> asked;  // per status read
    bool changes;                     // the signal changes while the reports fail
  };
  // The case without a change has to stay last. It leaves the last status equal to the current
  // signal, so the opening check of a case placed after it would find no change and fail.
  const Case cases[] = {
      {"report 0x11", 0, {0x11}, true},
      {"report 0x12", 1, {0x11, 0x12}, true},
      {"report 0x12, the same signal throughout", 1, {0x11, 0x12}, false},
  };
  for (const Case& c : cases) {
    // This stores the current status as the one to compare with, and the later expectations depend
    // on it.
    EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_)) << c.name;  // a status to compare with
    if (c.changes) device_.SetSignal(sim::Usb1080i25());
    bus_.ClearJournal();
    // One failure is planned here, and the next call uses it up. If report 0x11 fails, 0x12 must
    // not be asked for; if 0x12 fails, the good first report alone must not pass as a status.
    bus_.AddFault({HidCall::GetInputReport, std::nullopt, c.skip, 1});
    EXPECT_HR(E_FAIL, Hid(handle_)->ReadStatus(nullptr)) << c.name;
    EXPECT_EQ(c.asked, ReportsAsked(bus_)) << c.name;

    // Four failures serve the four queries below. With a skip of 1, the first query gets report
    // 0x11 and fails at 0x12, and the other three fail at 0x11 already.
    bus_.AddFault({HidCall::GetInputReport, std::nullopt, c.skip, 4});
    int w = 7, h = 7, d = 7;
    EXPECT_HR(S_FALSE, ZQP_IsSignalPresent(handle_)) << c.name;
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(handle_)) << c.name;
    // A failed read is not a change, and it must not replace the stored status either. Otherwise
    // the check after ClearFaults would miss a real change or report one that never happened.
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_)) << c.name;
    EXPECT_HR(E_FAIL, ZQP_GetSignalFormat(handle_, &w, &h, &d)) << c.name;
    EXPECT_EQ(7, w);
    EXPECT_EQ(7, d);
    // The change is seen once the reports can be read again; without one,
    // the status read before the failures still stands.
    bus_.ClearFaults();
    EXPECT_HR(c.changes ? S_OK : S_FALSE, ZQPHD_IsSignalChanged(handle_)) << c.name;
    // The signal now differs from the status stored last in the cases with a change, so the next
    // case again starts with a change to report.
    device_.SetSignal(sim::Usb1080p60());
  }
}

TEST_F(UsbFamilyDirect, EveryByteOfTheStatusCountsAsAChange) {
  std::array<std::uint8_t, 18> report{};
  device_.SetDirectReport(report);
  // The last status starts all zero: an all-zero report is no change.
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
  for (std::size_t i = 0; i < report.size(); ++i) {
    // The flips add up, so a report differs from the one before it in a single byte. The first
    // query sees that difference and stores the new status, and the second therefore finds none.
    // Byte 0, the report identifier, counts as well.
    report[i] ^= 0x01;
    device_.SetDirectReport(report);
    EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_)) << "byte " << i;
    EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_)) << "byte " << i;
  }
}

TEST_F(UsbFamily, TheFirstStatusIsAChangeAndTheUninterpretedValueCounts) {
  // The stored status starts all zero, while a record built from the two reports carries 0x40 in
  // its first byte, so the first query finds a difference whatever the signal is.
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
  sim::UsbSignal s = device_.Signal();
  // The value lies at offset 14 of the record, low byte first, so flipping bit 16 alters byte 16
  // and nothing else. None of the format queries would show this difference.
  s.extra ^= 0x00010000;  // report 0x12 only
  device_.SetSignal(s);
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalChanged(handle_));
  device_.SetSignal(sim::UsbNoSignal());
  EXPECT_HR(S_OK, ZQPHD_IsSignalChanged(handle_));
}

// --- serial number and version -------------------------------------------------

TEST_F(UsbFamily, SerialNumberIsCutToTheWidthOfEveryFamily) {
  const std::string s24(24, '7');
  const struct {
    const char* name;
    std::u16string serial;
    bool terminated;
    std::string expected;
  } cases[] = {
      {"ordinary", u"UC5-2411-000457", true, "UC5-2411-000457"},
      {"empty", u"", true, ""},
      {"24 characters", std::u16string(24, u'7'), true, s24},
      {"25 characters", std::u16string(25, u'7'), true, s24},
      {"200 characters", std::u16string(200, u'7'), true, s24},
      {"filling the whole buffer without NUL", u"7", false, s24},
  };
  for (const auto& c : cases) {
    // The serial number and its termination are set anew for each case on the one open handle, so
    // the handler has to ask the device again instead of keeping an earlier answer.
    device_.SetSerialNumber(c.serial);
    bus_.Device(0).terminateSerial = c.terminated;
    bus_.ClearJournal();
    char buffer[64];
    // The buffer is larger than the interface requires and filled with a mark, so bytes written
    // past SERIAL_NUMBER_SIZE are caught here instead of damaging other memory.
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_HR(S_OK, ZQP_GetSerialNo(handle_, buffer)) << c.name;
    // Building the string stops at the first NUL, so a result of 24 characters also proves that
    // the cut text was terminated.
    EXPECT_EQ(c.expected, std::string(buffer)) << c.name;
    for (std::size_t i = SERIAL_NUMBER_SIZE; i < sizeof(buffer); ++i)
      ASSERT_EQ('#', buffer[i]) << c.name << ": written beyond the serial number at " << i;
    const auto calls = bus_.Calls(HidCall::GetSerialNumberString);
    ASSERT_EQ(1u, calls.size());
    // 520 bytes hold 260 characters of two bytes, far more than the 24 that are passed on. The cut
    // is therefore made by the handler and not by the device's answer.
    EXPECT_EQ(520u, calls[0].length);
  }
}

TEST_F(UsbFamily, SerialNumberFailuresAndNullBuffer) {
  bus_.AddFault({HidCall::GetSerialNumberString});
  char buffer[SERIAL_NUMBER_SIZE] = "untouched";
  EXPECT_HR(E_FAIL, ZQP_GetSerialNo(handle_, buffer));
  EXPECT_STREQ("untouched", buffer);
  bus_.ClearFaults();
  bus_.ClearJournal();
  // Without a buffer there is nowhere to put the number; the call succeeds and reaches neither the
  // HID device nor the capture filter.
  EXPECT_HR(S_OK, ZQP_GetSerialNo(handle_, nullptr));  // nothing asked
  EXPECT_TRUE(bus_.Journal().empty());
  EXPECT_TRUE(device_.Journal().empty());
}

TEST_F(UsbFamily, VersionValuesAreRefusedButTheVersionByteComesFromTheDriver) {
  unsigned char value8 = 0x55, version = 0x55;
  unsigned int value32 = 0x55;
  // Asking for either value makes the whole call fail, even though the version byte requested
  // along with it could be had. The mark 0x55 shows that no output was written.
  EXPECT_HR(E_FAIL, ZQP_GetFirmwareVerInfo(handle_, &value8, nullptr, &version));
  EXPECT_HR(E_FAIL, ZQP_GetFirmwareVerInfo(handle_, nullptr, &value32, &version));
  EXPECT_HR(E_FAIL, ZQP_GetFirmwareVerInfoEx(handle_, nullptr, nullptr, &value32, &version));
  EXPECT_EQ(0x55, value8);
  EXPECT_EQ(0x55, version);
  EXPECT_TRUE(device_.Calls(CallKind::KsMethod).empty());  // version byte not asked

  // With the two other values left out, the version byte is fetched through the capture filter, so
  // the HID bus sees no call.
  EXPECT_HR(S_OK, ZQP_GetFirmwareVerInfo(handle_, nullptr, nullptr, &version));
  EXPECT_EQ(device_.Identity().versionByte, version);
  EXPECT_TRUE(bus_.Journal().empty());

  DEVICE_HARDWARE_INFO info{};
  EXPECT_HR(S_OK, ZQP_GetHardwareInfo(handle_, &info));  // through the capture filter
  EXPECT_STREQ("ZQ UC5 USB capture", info.text1);
}

// --- the type gate -------------------------------------------------------------

TEST_F(UsbFamily, GateExceptionsAnswerSetsWithSOkAndRefuseTheirGets) {
  // For these three settings, a set is accepted and dropped, so a caller that applies them to
  // whatever device it has does not fail. The matching get has no value to return and is refused.
  const struct {
    const char* name;
    std::function<long(void*)> set;
    std::function<long(void*)> get;
  } cases[] = {
      {"scale type", [](void* h) { return ZQPHD_SetScaleType(h, 1); },
       [](void* h) {
         int t = 0;
         return ZQPHD_GetScaleType(h, &t);
       }},
      {"deinterlace type", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 1); },
       [](void* h) {
         int t = 0;
         return ZQPHD_GetDeinterlaceType(h, &t);
       }},
      {"flip mode", [](void* h) { return ZQPHD_SetFlipMode(h, 1, 1); },
       [](void* h) {
         int a = 0, b = 0;
         return ZQPHD_GetFlipMode(h, &a, &b);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_HR(S_OK, c.set(handle_)) << c.name;
    EXPECT_HR(E_INVALIDARG, c.get(handle_)) << c.name;
    EXPECT_TRUE(device_.Journal().empty()) << c.name;  // nothing sent
    EXPECT_TRUE(bus_.Journal().empty()) << c.name;
  }
  // These two calls have no such exception: they are refused because of the handle's type, before
  // the filter or the bus is reached.
  int type = 0;
  EXPECT_HR(E_INVALIDARG, ZQPHD_GetInputType(handle_, &type));
  EXPECT_HR(E_INVALIDARG, ZQPCVBS_IsSignalPresent(handle_));
  EXPECT_TRUE(device_.Journal().empty());
  EXPECT_TRUE(bus_.Journal().empty());
}

TEST(UsbHandle, WithoutProcAmpTheHandleIsStillReturned) {
  sim::UsbDevice device;
  sim::HidBus bus;
  device.AttachTo(bus);
  // The missing interface is optional for this family, unlike the property set, whose absence
  // makes the open yield null.
  device.SetAvailability(Iface::VideoProcAmp, sim::kAbsent);
  {
    Handle h = Open(device, device.Path().c_str(), bus);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(DEVICE_TYPE_HID, ZQP_GetDeviceType(h));
    EXPECT_HR(S_OK, ZQP_IsSignalPresent(h));
  }
  ExpectBusClean(bus);
  ExpectAllReleased(device);
}

TEST(UsbHandle, ClosingGivesBackTheHidHandleAndTheInterfaces) {
  sim::UsbDevice device;
  sim::HidBus bus;
  device.AttachTo(bus);
  Handle h = Open(device, device.Path().c_str(), bus);
  ASSERT_NE(nullptr, h.get());
  // Opening released interfaces and closed a file as well. Both logs are emptied so that they hold
  // only what closing the handle does.
  device.ClearReleaseLog();
  bus.ClearJournal();
  h.reset();
  const auto closes = bus.Calls(HidCall::CloseFile);
  ASSERT_EQ(1u, closes.size());
  EXPECT_TRUE(closes[0].ok);
  // The order is checked, not just the set of interfaces, so a change to the order in which the
  // handler lets go of them will fail here.
  EXPECT_THAT(device.ReleaseLog(),
              ::testing::ElementsAre(Iface::VideoProcAmp, Iface::PropertySet, Iface::Control));
  ExpectBusClean(bus);
  ExpectAllReleased(device);
}

}  // namespace
}  // namespace zqp::test
