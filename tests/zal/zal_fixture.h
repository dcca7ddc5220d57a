// Shared pieces of the Zal family's tests: a simulated card opened through the
// exported functions, faults on the private interface and its journal.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "families/zal/zal_handler.h"
#include "sim/zal_device.h"
#include "support/test_support.h"

namespace zqp::test {

// Makes calls of one position of the private interface answer `result`.
inline sim::Fault ZalFault(ULONG position, HRESULT result, int times = -1, bool perform = false) {
  return sim::FaultOn(sim::CallKind::Zal, std::nullopt, position, result, times, perform);
}

// The positions of the private interface called since the journal was cleared.
inline std::vector<ULONG> ZalPositions(const sim::SimFilter& filter) {
  std::vector<ULONG> positions;
  for (const sim::Call& call : filter.Calls(sim::CallKind::Zal))
    positions.push_back(call.id);
  return positions;
}

inline std::vector<sim::Call> ZalCalls(const sim::SimFilter& filter, ULONG position) {
  std::vector<sim::Call> out;
  for (const sim::Call& call : filter.Calls(sim::CallKind::Zal)) {
    if (call.id == position) out.push_back(call);
  }
  return out;
}

inline CZalCapturePropertyHandler* ZalHandler(void* handle) {
  return static_cast<CZalCapturePropertyHandler*>(static_cast<CZQPropertyHandler*>(handle));
}

// A simulated card opened through ZQP_OpenPropertyHandle, journal cleared.
class ZalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = Open(device_);
    ASSERT_NE(nullptr, handle_.get());
    ASSERT_EQ(DEVICE_TYPE_ZAL, ZQP_GetDeviceType(handle_));
    device_.ClearJournal();
  }
  CZalCapturePropertyHandler* handler() const { return ZalHandler(handle_.get()); }

  sim::ZalDevice device_;
  Handle handle_;
};

// The same card with the analog input selected: input type 1, on which the
// sampling operations exist.
class ZalSamplingTest : public ZalTest {
 protected:
  void SetUp() override {
    device_.SetInputSource(0x200);
    ZalTest::SetUp();
  }
};

}  // namespace zqp::test
