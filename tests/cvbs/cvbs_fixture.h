// A CVBS handle on a simulated composite card, opened through the exports.
#pragma once

#include <gtest/gtest.h>

#include <climits>

#include "ks/sets.h"
#include "sim/cvbs_device.h"
#include "support/test_support.h"

namespace zqp::test {

inline constexpr int kUntouched = 0x5A5A5A5A;

// Makes the driver answer `hr` to calls of `kind` on a CVBS property.
inline sim::Fault CvbsFault(sim::CallKind kind, DWORD id, HRESULT hr, int times = -1) {
  return sim::FaultOn(kind, PROPSETID_CVBS_CAPTURE, id, hr, times);
}

class CvbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_CVBS, ZQP_GetDeviceType(handle_));
    device_.ClearJournal();
  }

  // Limits what the driver reports for one property of the set.
  void SetSupport(DWORD id, DWORD support) {
    device_.Prop(PROPSETID_CVBS_CAPTURE, id).support = support;
  }
  bool NoDriverCall() const { return device_.Journal().empty(); }

  sim::CvbsDevice device_;
  Handle handle_;
};

}  // namespace zqp::test
