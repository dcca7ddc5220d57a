// Reference counts over every family: each interface query of open, of the
// family's constructor and of Initialize is failed in turn, in each way a
// filter can fail one, and so is each driver call of open (private interface
// calls included) and each HID service call; whether or not a handle
// results, every reference the library took is given back by the failed open
// or by close, and none is given back twice; the Zal family's registrations
// are withdrawn and the USB family's HID handles closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rigs.h"
#include "sim/hostile/fuzz_source.h"
#include "sim/hostile/hostile_services.h"

namespace zqp::test {
namespace {

using sim::Availability;
using sim::Iface;

// Counts the interface queries and answers the k-th as told.
class QueryProbe final : public sim::DriverHook {
 public:
  QueryProbe(std::size_t failAt, Availability answer) : failAt_(failAt), answer_(answer) {}

  HRESULT Answer(const sim::Call&, HRESULT result, const sim::CallOutputs&) override {
    return result;
  }
  Availability Query(REFIID iid, const Availability& configured) override {
    iids_.push_back(iid);
    return iids_.size() == failAt_ ? answer_ : configured;
  }
  const std::vector<IID>& Queries() const { return iids_; }

 private:
  std::size_t failAt_;
  Availability answer_;
  std::vector<IID> iids_;
};

struct Refusal {
  const char* name;
  Availability answer;
};
// Each way a filter can refuse or botch an interface query.
const Refusal kRefusals[] = {
    {"E_NOINTERFACE", sim::kAbsent},
    {"a failure that hands out a reference", {E_FAIL, true}},
    {"S_FALSE with a reference", {S_FALSE, true}},
    {"S_OK without a pointer", {S_OK, false}},
};

// Calls that reach each interface a handle may hold, whether or not it holds it.
void UseEveryInterface(void* h) {
  int value = 0;
  DEVICE_HARDWARE_INFO info{};
  ZQP_GetDeviceType(h);
  ZQP_GetHardwareInfo(h, &info);            // IKsControl
  ZQP_IsSignalPresent(h);                   // IKsPropertySet or the family's own channel
  ZQPHD_GetVideoProcParam(h, 0, &value);    // IAMVideoProcAmp (HD, Zal)
  ZQPCVBS_GetVideoProcParam(h, 0, &value);  // IAMVideoProcAmp (CVBS)
  ZQPHD_EnableEventNotify(h, 0, nullptr);
}

void ExpectAllGivenBack(const Rig& rig, const std::string& trace) {
  SCOPED_TRACE(trace);
  const sim::SimFilter& filter = const_cast<Rig&>(rig).Filter();
  EXPECT_EQ(0, filter.OutstandingReferences());
  EXPECT_EQ(1, filter.RefCount(Iface::Unknown));  // the owner's
  EXPECT_FALSE(filter.OverReleased());
  rig.ExpectNothingHeld();
}

class ReferenceCounts : public ::testing::TestWithParam<Family> {};

TEST_P(ReferenceCounts, EveryQueryFailingInTurnLeavesNothingHeld) {
  // The queries of a clean open.
  std::vector<IID> queries;
  {
    auto rig = GetParam().make();
    QueryProbe probe(0, sim::kAvailable);
    rig->Filter().SetDriverHook(&probe);
    Handle h = rig->Open();
    ASSERT_NE(nullptr, h.get());
    ASSERT_EQ(GetParam().type, ZQP_GetDeviceType(h));
    queries = probe.Queries();
    h.reset();
    rig->Filter().SetDriverHook(nullptr);
    ExpectAllGivenBack(*rig, "clean open");
  }
  ASSERT_GE(queries.size(), 4u);  // IKsPropertySet, IKsControl twice, IAMVideoProcAmp at least

  for (std::size_t k = 1; k <= queries.size(); ++k) {
    for (const Refusal& refusal : kRefusals) {
      const std::string trace = "query " + std::to_string(k) + " answering " + refusal.name;
      auto rig = GetParam().make();
      QueryProbe probe(k, refusal.answer);
      rig->Filter().SetDriverHook(&probe);
      {
        Handle h = rig->Open();
        if (h.get() != nullptr) {
          EXPECT_EQ(GetParam().type, ZQP_GetDeviceType(h)) << trace;
          UseEveryInterface(h);
        }
      }
      rig->Filter().SetDriverHook(nullptr);
      ExpectAllGivenBack(*rig, trace);
    }
  }
}

TEST_P(ReferenceCounts, EveryDriverCallOfOpenFailingInTurnLeavesNothingHeld) {
  std::size_t calls = 0;
  {
    auto rig = GetParam().make();
    Handle h = rig->Open();
    ASSERT_NE(nullptr, h.get());
    calls = rig->Filter().DriverCallCount();
  }
  ASSERT_GT(calls, 0u);
  for (std::size_t k = 1; k <= calls; ++k) {
    for (HRESULT failure : {E_FAIL, static_cast<HRESULT>(0x8007001F) /* device not working */}) {
      auto rig = GetParam().make();
      rig->Filter().FailCallNumber(k, failure);
      {
        Handle h = rig->Open();
        if (h.get() != nullptr) UseEveryInterface(h);
      }
      ExpectAllGivenBack(*rig,
                         "driver call " + std::to_string(k) + " failing with " + HrText(failure));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, ReferenceCounts, ::testing::ValuesIn(Families()), FamilyName);

// The families that reach the device through HID services.
TEST(HidReferenceCounts, EveryHidServiceCallOfOpenFailingInTurnLeavesNothingHeld) {
  for (const Family& family : Families()) {
    if (family.make()->Bus() == nullptr) continue;
    SCOPED_TRACE(family.name);
    std::size_t calls = 0;
    {
      auto rig = family.make();
      Handle h = rig->Open();
      ASSERT_NE(nullptr, h.get());
      calls = rig->Bus()->Journal().size();
    }
    ASSERT_GT(calls, 0u);
    for (std::size_t k = 1; k <= calls; ++k) {
      // The services decide one byte per call: 0 lets it through, 1 fails it
      // (the byte after a failing configuration manager call, 0, makes it
      // CR_FAILURE).
      std::vector<std::uint8_t> schedule(4 * calls + 8, 0);
      schedule[k - 1] = 1;
      sim::FuzzSource source(schedule.data(), schedule.size());
      auto rig = family.make();
      sim::HostileServices services(*rig->Bus(), source);
      {
        Handle h = test::Open(rig->Filter(), rig->Path(), services);
        if (h.get() != nullptr) UseEveryInterface(h);
      }
      ExpectAllGivenBack(*rig, "HID service call " + std::to_string(k) + " failing");
    }
  }
}

}  // namespace
}  // namespace zqp::test
