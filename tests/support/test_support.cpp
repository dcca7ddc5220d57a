/*
 * Makes what the suites share: hex comparison of HRESULTs, property handles on simulated filters,
 * raw property records and temporary folders. Open() goes through the library's own opening
 * functions, while MakeHandler() picks the handler class by type, hands it the interface and only
 * then initializes it. Either way the result sits in a Handle, which closes it at the end of its
 * life.
 */
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "families/cvbs/cvbs_handler.h"
#include "families/hd/hd_handler.h"
#include "families/usb/hid_handler.h"
#include "families/zal/zal_handler.h"
#include "frame/open.h"
#include "sim/le_bytes.h"

namespace zqp::test {

std::string HrText(long hr) {
  char text[32];
  // The cast prints the 32 bits of a negative HRESULT, so E_FAIL gives 0x80004005.
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

::testing::AssertionResult HrEqual(const char* expectedExpr, const char* actualExpr, long expected,
                                   long actual) {
  // Where long has 64 bits, comparing the low 32 makes 0x80004005 equal to itself whether it came
  // sign-extended or not.
  if (static_cast<std::uint32_t>(expected) == static_cast<std::uint32_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actualExpr << " is " << HrText(actual) << ", expected "
                                       << expectedExpr << " (" << HrText(expected) << ")";
}

Handle Open(sim::SimFilter& filter, const char* path) {
  return Handle(ZQP_OpenPropertyHandle(filter.Unknown(), path));
}

Handle Open(sim::SimFilter& filter, const char* path, IDeviceServices& services) {
  return Handle(OpenPropertyHandle(filter.Unknown(), path, services));
}

Handle MakeHandler(int deviceType, sim::SimFilter& filter, const char* path) {
  CZQPropertyHandler* handler = nullptr;
  switch (deviceType) {
    case DEVICE_TYPE_CVBS:
      handler = new CZQCVBSPropertyHandler();
      break;
    case DEVICE_TYPE_HD:
      handler = new CZQHDCapturePropertyHandler();
      break;
    case DEVICE_TYPE_ZAL:
      handler = new CZalCapturePropertyHandler(filter.Unknown());
      break;
    case DEVICE_TYPE_HID:
      handler = new CZQHIDCapturePropertyHandler(path, SystemDeviceServices());
      break;
    default:
      return Handle();
  }
  ComPtr<IKsPropertySet> propertySet;
  QueryInto(filter.Unknown(), IID_IKsPropertySet, propertySet);
  handler->TakeOver(std::move(propertySet));
  handler->Initialize();
  return Handle(handler);
}

std::vector<std::uint8_t> Record(
    std::size_t size, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (const auto& f : fields)
    sim::PutI32(bytes, f.first, f.second);
  bytes.resize(size);
  return bytes;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  // A name that is taken is tried again under another; any other failure
  // (a full disk, no permission) ends the test instead of spinning.
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        base / ("zqp-test-" + std::to_string(rd()) + "-" + std::to_string(counter.fetch_add(1)));
    // For a folder that exists already this returns false and leaves ec clear, so two processes
    // cannot both take one name; the counter keeps names apart within this process.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " +
                           (ec ? ec.message() : std::string("every name tried is taken")));
}

TempDir::~TempDir() {
  // With an error code remove_all reports a file system error instead of throwing it out of the
  // destructor; a folder that cannot be removed stays.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const {
  return (std::filesystem::path(path_) / name).string();
}

}  // namespace zqp::test
