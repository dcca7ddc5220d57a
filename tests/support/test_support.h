// Helpers shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "device/property_handler.h"
#include "platform/device_services.h"
#include "sim/sim_filter.h"
#include "zqp.h"

namespace zqp::test {

// HRESULTs compare and print as hex.
std::string HrText(long hr);
::testing::AssertionResult HrEqual(const char* expectedExpr, const char* actualExpr, long expected,
                                   long actual);
#define EXPECT_HR(expected, actual) \
  EXPECT_PRED_FORMAT2(::zqp::test::HrEqual, static_cast<long>(expected), static_cast<long>(actual))
#define ASSERT_HR(expected, actual) \
  ASSERT_PRED_FORMAT2(::zqp::test::HrEqual, static_cast<long>(expected), static_cast<long>(actual))

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(void* handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  void* get() const { return handle_; }
  operator void*() const { return handle_; }
  void* release() {
    void* h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(void* handle = nullptr) {
    if (handle_ != nullptr) ZQP_ClosePropertyHandle(handle_);
    handle_ = handle;
  }

 private:
  void* handle_ = nullptr;
};

inline constexpr const char* kPciPath =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00101cd7&rev_01#4&2b2c6d0&0&00e0#"
    "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// Opens a handle on a simulated filter through the exported function.
Handle Open(sim::SimFilter& filter, const char* path = kPciPath);
// Opens through the internal entry with the given device services.
Handle Open(sim::SimFilter& filter, const char* path, IDeviceServices& services);

// Builds a handler of the given family on a simulated filter the way the frame
// does after detection (interfaces handed over, Initialize run), without the
// family tests. For the type gate and tests of one family.
Handle MakeHandler(int deviceType, sim::SimFilter& filter, const char* path = kPciPath);

// A property value of `size` bytes with 32-bit fields at the given offsets.
std::vector<std::uint8_t> Record(
    std::size_t size, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields);

// A temporary folder of the test, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace zqp::test
