// Opening handles: the family tests in their order, the hand-over of the
// interfaces, and reference counts after every open and close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "sim/zal_device.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

using sim::CallKind;
using sim::Iface;

// Offers the private interface; only its presence matters to detection.
using sim::ZalStub;

// A filter whose driver answers nothing but what a test gives it.
class BareFilter : public sim::SimFilter {
 public:
  void Readable(REFGUID set, DWORD id, DWORD support = KSPROPERTY_SUPPORT_GET) {
    SetProp(set, id, std::vector<std::uint8_t>(48, 0), support);
  }
};

void ExpectAllReleased(const sim::SimFilter& filter) {
  EXPECT_EQ(0, filter.OutstandingReferences());
  EXPECT_EQ(1, filter.RefCount(Iface::Unknown));
  EXPECT_FALSE(filter.OverReleased());
}

TEST(Open, CvbsWinsOverHdAndHdOverZal) {
  BareFilter both;
  both.Readable(PROPSETID_CVBS_CAPTURE, KSPROPERTY_CVBS_DEINTERLACE_TYPE);
  both.Readable(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS);
  {
    Handle h = Open(both);
    EXPECT_EQ(DEVICE_TYPE_CVBS, ZQP_GetDeviceType(h));
    // The first test that passes decides: the HD set is not asked.
    EXPECT_TRUE(both.Calls(CallKind::QuerySupported, PROPSETID_HD_CAPTURE).empty());
  }
  ExpectAllReleased(both);

  sim::HdDevice hdAndZal;
  ZalStub zal(hdAndZal);
  {
    Handle h = Open(hdAndZal);
    EXPECT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(h));
    EXPECT_TRUE(hdAndZal.Calls(CallKind::QueryInterface, IID_IZalCaptureDevice).empty());
  }
  ExpectAllReleased(hdAndZal);
}

TEST(Open, DetectionReadsOnlyTheGetBitOfAnySuccessCode) {
  struct Case {
    const char* name;
    HRESULT queryResult;
    DWORD support;
    bool detected;
  };
  const Case cases[] = {
      {"S_FALSE with get support", S_FALSE, KSPROPERTY_SUPPORT_GET, true},
      {"S_OK with get and set support", S_OK, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET,
       true},
      {"S_OK with set support only", S_OK, KSPROPERTY_SUPPORT_SET, false},
      {"a failure with get support", E_FAIL, KSPROPERTY_SUPPORT_GET, false},
  };
  for (const Case& c : cases) {
    BareFilter filter;
    filter.Readable(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS, c.support);
    sim::Fault fault;
    fault.kind = CallKind::QuerySupported;
    fault.set = PROPSETID_HD_CAPTURE;
    fault.id = KSPROPERTY_HD_INPUT_CAPS;
    fault.result = c.queryResult;
    fault.perform = true;
    fault.times = 1;  // detection's own query
    filter.AddFault(fault);
    {
      Handle h = Open(filter);
      EXPECT_EQ(c.detected, h.get() != nullptr) << c.name;
      if (c.detected) {
        EXPECT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(h)) << c.name;
      }
    }
    ExpectAllReleased(filter);
  }
}

TEST(Open, ZalNeedsExactlySOkFromTheFilterItself) {
  struct Case {
    const char* name;
    sim::Availability zal;
    bool detected;
  };
  const Case cases[] = {
      {"S_OK", sim::kAvailable, true},
      {"S_FALSE with a pointer", {S_FALSE, true}, false},
      {"S_OK without a pointer", {S_OK, false}, false},
      {"E_NOINTERFACE", sim::kAbsent, false},
  };
  for (const Case& c : cases) {
    BareFilter filter;
    ZalStub zal(filter);
    filter.SetAvailability(Iface::Zal, c.zal);
    {
      Handle h = Open(filter);
      EXPECT_EQ(c.detected, h.get() != nullptr) << c.name;
      if (c.detected) {
        EXPECT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(h)) << c.name;
      }
      // Asked after both property-set tests.
      const auto journal = filter.Journal();
      auto zalQuery = std::find_if(journal.begin(), journal.end(), [](const sim::Call& call) {
        return call.kind == CallKind::QueryInterface &&
               IsEqualGUID(call.set, IID_IZalCaptureDevice);
      });
      ASSERT_NE(journal.end(), zalQuery) << c.name;
      std::vector<GUID> tested;
      for (auto it = journal.begin(); it != zalQuery; ++it) {
        if (it->kind == CallKind::QuerySupported) tested.push_back(it->set);
      }
      ASSERT_EQ(2u, tested.size()) << c.name;
      EXPECT_TRUE(IsEqualGUID(PROPSETID_CVBS_CAPTURE, tested[0]));
      EXPECT_TRUE(IsEqualGUID(PROPSETID_HD_CAPTURE, tested[1]));
      // The test's reference is given back at once, whatever the answer.
      EXPECT_EQ(0, filter.RefCount(Iface::Zal)) << c.name;
    }
    ExpectAllReleased(filter);
  }
}

TEST(Open, NoFamilyYieldsNullAndReleasesEverything) {
  BareFilter nothing;  // IKsPropertySet, but no set the library knows; no HID device
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(nothing.Unknown(), kPciPath));
  ExpectAllReleased(nothing);

  BareFilter noPropertySet;
  noPropertySet.Readable(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS);
  noPropertySet.SetAvailability(Iface::PropertySet, sim::kAbsent);
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(noPropertySet.Unknown(), kPciPath));
  EXPECT_TRUE(noPropertySet.Calls(CallKind::QuerySupported).empty());
  ExpectAllReleased(noPropertySet);

  BareFilter noPointer;  // success without an interface pointer
  noPointer.Readable(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_CAPS);
  noPointer.SetAvailability(Iface::PropertySet, {S_OK, false});
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(noPointer.Unknown(), kPciPath));
  ExpectAllReleased(noPointer);
}

TEST(Open, HandsTheInterfacesOverWithOneReferenceEach) {
  sim::HdDevice device;
  {
    Handle h = Open(device);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(1, device.RefCount(Iface::PropertySet));
    EXPECT_EQ(1, device.RefCount(Iface::Control));
    EXPECT_EQ(1, device.RefCount(Iface::VideoProcAmp));
    EXPECT_EQ(1, device.RefCount(Iface::Unknown));  // no reference on the filter itself
    // The probe's IKsControl is released before the handler asks for its own.
    const auto log = device.ReleaseLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(Iface::Control, log[0]);
    device.ClearReleaseLog();
  }
  // Destruction: IAMVideoProcAmp, then IKsPropertySet, then IKsControl.
  EXPECT_THAT(device.ReleaseLog(),
              ::testing::ElementsAre(Iface::VideoProcAmp, Iface::PropertySet, Iface::Control));
  ExpectAllReleased(device);
}

// A device that plays for hours with its journal off (the tool's, a virtual
// card's) logs no releases: the log would grow with every open and close.
TEST(Open, NoReleaseLogWithTheJournalOff) {
  sim::HdDevice device;
  device.SetJournalEnabled(false);
  for (int i = 0; i < 3; ++i) {
    Handle h = Open(device);
    ASSERT_NE(nullptr, h.get());
  }
  EXPECT_TRUE(device.ReleaseLog().empty());
  ExpectAllReleased(device);
}

TEST(Open, MissingControlOrProcAmpStillYieldsAHandle) {
  sim::HdDevice noControl;
  noControl.SetAvailability(Iface::Control, sim::kAbsent);
  {
    Handle h = Open(noControl);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(0, noControl.RefCount(Iface::Control));
    EXPECT_HR(E_POINTER, ZQPHD_EnableEventNotify(h, 0, nullptr));
  }
  ExpectAllReleased(noControl);

  sim::HdDevice noProcAmp;  // Initialize fails; the handle is returned all the same
  noProcAmp.SetAvailability(Iface::VideoProcAmp, sim::kAbsent);
  {
    Handle h = Open(noProcAmp);
    ASSERT_NE(nullptr, h.get());
    EXPECT_EQ(DEVICE_TYPE_HD, ZQP_GetDeviceType(h));
    int value = 0;
    EXPECT_HR(E_POINTER, ZQPHD_GetVideoProcParam(h, 0, &value));
  }
  ExpectAllReleased(noProcAmp);
}

TEST(Open, ReferencesBalanceWhateverQueryFails) {
  // Every interface query of open and Initialize, failed in turn.
  for (Iface which : {Iface::PropertySet, Iface::Control, Iface::VideoProcAmp}) {
    for (sim::Availability answer : {sim::kAbsent, sim::Availability{E_FAIL, true}}) {
      sim::HdDevice device;
      device.SetAvailability(which, answer);
      Handle(ZQP_OpenPropertyHandle(device.Unknown(), kPciPath));
      ExpectAllReleased(device);
    }
  }
}

}  // namespace
}  // namespace zqp::test
