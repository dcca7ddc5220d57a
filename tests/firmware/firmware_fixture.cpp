/*
 * Records what a firmware job reports and supplies the image files, folder listings and transfer
 * lists that a test compares its outcome with. A job's worker enters through the static callback,
 * which stores each report under a mutex and then wakes the thread waiting for the final one. The
 * image builder and the byte reader meet in the tests, which flash a built file or compare a
 * written one byte for byte.
 */
#include "firmware_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <utility>

#include "ks/sets.h"
#include "sim/le_bytes.h"

namespace zqp::test {

std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "(" << r.stage << ", " << r.percent << ")";
}

std::ostream& operator<<(std::ostream& out, const TransferRequest& r) {
  // The hex setting sticks to the stream, so it is switched back before the count: 256 bytes at
  // 256 print as (0x100, 256).
  return out << "(0x" << std::hex << r.address << std::dec << ", " << r.count << ")";
}

void Recorder::Callback(int stage, int percent, void* context) {
  auto* self = static_cast<Recorder*>(context);
  const Report report{stage, percent};
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->reports_.push_back(report);
  }
  self->changed_.notify_all();
  // Runs after the lock is released, so a hook may block or call Reports() without deadlock. A
  // waiter may already be awake by then.
  if (self->onReport) self->onReport(report);
}

std::vector<Report> Recorder::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

bool Recorder::WaitForEnd() const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::minutes(1), [this] {
    return !reports_.empty() && (reports_.back().stage == FIRMWARE_STAGE_FAILED ||
                                 reports_.back().stage == FIRMWARE_STAGE_DONE);
  });
}

HRESULT NoFlashTypeHandler::GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                                               std::uint32_t* value32, std::uint32_t* value32b,
                                               std::uint32_t* value32c, std::uint8_t*,
                                               char* serial) {
  // The base gets a null pointer in place of the caller's, so the caller's flash type variable is
  // never written.
  return CZQHDCapturePropertyHandler::GetFirmwareVerInfo(modelName, text4, value8, value32,
                                                         value32b, value32c, nullptr, serial);
}

Handle Adopt(CZQPropertyHandler* handler, sim::SimFilter& filter) {
  ComPtr<IKsPropertySet> propertySet;
  QueryInto(filter.Unknown(), IID_IKsPropertySet, propertySet);
  handler->TakeOver(std::move(propertySet));
  // Initialize comes after TakeOver so that it runs with the property set in place. The returned
  // Handle then owns the handler.
  handler->Initialize();
  return Handle(static_cast<void*>(handler));
}

std::vector<std::uint8_t> ImageFileBytes(const sim::DeviceIdentity& identity,
                                         const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> file(36, 0);
  std::memcpy(file.data(), "ZFB1", 4);
  // At most 15 characters are copied, so byte 19 stays the terminating NUL.
  std::memcpy(file.data() + 4, identity.modelName.data(),
              std::min<std::size_t>(15, identity.modelName.size()));
  file[20] = identity.modelByte;
  file[21] = identity.versionByte;
  sim::PutI32(file, 24, static_cast<std::int32_t>(identity.firmwareValue));
  sim::PutI32(file, 28, static_cast<std::int32_t>(image.size()));
  // The unsigned start value makes the sum wrap modulo 2^32. A 1000-byte image gives a 1036-byte
  // file with E8 03 00 00 at offset 28.
  const std::uint32_t sum = std::accumulate(image.begin(), image.end(), std::uint32_t{0});
  sim::PutI32(file, 32, static_cast<std::int32_t>(sum));
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

std::vector<std::uint8_t> TestImage(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> image(length);
  std::uint32_t state = seed;
  for (auto& b : image) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly. Seed 1
    // gives state 0x41C67EA6, hence a first byte of 0xC6.
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return image;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  // A file that cannot be opened yields an empty vector, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<TransferRequest> Transfers(const sim::SimFilter& device, ULONG method) {
  std::vector<TransferRequest> out;
  for (const sim::Call& c : device.Calls(sim::CallKind::KsMethod, METHODSETID_DEVICE, method)) {
    out.push_back(TransferRequest{static_cast<std::uint32_t>(sim::GetI32(c.data, 0)),
                                  sim::GetI32(c.data, 4)});
  }
  return out;
}

}  // namespace zqp::test
