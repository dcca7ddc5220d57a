// Helpers of the firmware tests: progress recording, handlers that open the
// flash access to the tests, image files and folder listings.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "families/hd/hd_handler.h"
#include "sim/hd_device.h"
#include "support/test_support.h"

namespace zqp::test {

struct Report {
  int stage = 0;
  int percent = 0;
  bool operator==(const Report& o) const { return stage == o.stage && percent == o.percent; }
};
std::ostream& operator<<(std::ostream& out, const Report& r);

// Collects the callback's reports. They arrive on the worker thread, so they
// are kept under a lock; `onReport`, when set, runs there after each one.
class Recorder {
 public:
  static void Callback(int stage, int percent, void* context);

  std::vector<Report> Reports() const;
  // Waits for the worker's last report (stage 5 or 6); false after a minute.
  bool WaitForEnd() const;

  std::function<void(const Report&)> onReport;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Report> reports_;
};

// An HD handler that lets the tests reach its flash access and job state.
class FlashHandler : public CZQHDCapturePropertyHandler {
 public:
  using CZQPropertyHandler::DetectFlash;
  using CZQPropertyHandler::EraseFlash;
  using CZQPropertyHandler::GetImageLength;
  using CZQPropertyHandler::ReadFlash;
  using CZQPropertyHandler::WriteFlash;

  const FirmwareIdentity& Identity() { return Job().identity; }
  bool AbortRequested() { return Job().abort.load() != 0; }
  void RequestAbort() { Job().abort.store(1); }
};

// A family whose version information delivers no flash type code.
class NoFlashTypeHandler : public CZQHDCapturePropertyHandler {
 public:
  HRESULT GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                             std::uint32_t* value32, std::uint32_t* value32b,
                             std::uint32_t* value32c, std::uint8_t* flashType,
                             char* serial) override;
};

// Hands the filter's interfaces to `handler` as the frame does and wraps it.
Handle Adopt(CZQPropertyHandler* handler, sim::SimFilter& filter);

// An image file as a device of `identity` writes it for `image`.
std::vector<std::uint8_t> ImageFileBytes(const sim::DeviceIdentity& identity,
                                         const std::vector<std::uint8_t>& image);
// `length` bytes of a pattern unlike the simulator's.
std::vector<std::uint8_t> TestImage(std::size_t length, std::uint8_t seed = 1);

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> Entries(const std::string& folder);

// The flash transfers of a journal: (address, count) of each request.
struct TransferRequest {
  std::uint32_t address = 0;
  std::int32_t count = 0;
  bool operator==(const TransferRequest& o) const {
    return address == o.address && count == o.count;
  }
};
std::ostream& operator<<(std::ostream& out, const TransferRequest& r);
std::vector<TransferRequest> Transfers(const sim::SimFilter& device, ULONG method);

}  // namespace zqp::test
