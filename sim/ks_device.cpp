/*
 * Turns a device identity into the byte records a driver would answer, and registers a handler for
 * each method that serves them. The record builders are static and depend on nothing but the
 * identity passed in. The constructor's handlers call them anew on each request, so a change made
 * through Identity() shows in the next answer. Flash requests skip the builders and go to flash_.
 */
#include "sim/ks_device.h"

#include <algorithm>
#include <cstring>

#include "ks/sets.h"
#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// Cuts the text to width - 1 bytes and ends it with NUL, so width must be at least 1. Unlike
// PutWide it does not grow the vector: the field must already lie inside it.
void PutText(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width,
             const std::string& text) {
  // The driver terminates its texts within their fields.
  const std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(bytes.data() + offset, text.data(), n);
  bytes[offset + n] = 0;
}

// Here units counts 16-bit units, not bytes: 256 units take 512 bytes, with the last unit kept for
// the NUL.
void PutWide(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t units,
             const std::u16string& text) {
  const std::size_t n = std::min(text.size(), units - 1);
  for (std::size_t i = 0; i < n; ++i)
    PutU16(bytes, offset + 2 * i, text[i]);
  PutU16(bytes, offset + 2 * n, 0);
}

// Copies an answer into the caller's method data buffer; a buffer smaller than
// the answer is refused, as the driver does.
HRESULT Answer(const std::vector<std::uint8_t>& answer, std::uint8_t* data, ULONG size,
               ULONG* returned) {
  // A refusal leaves both the buffer and *returned as they were.
  if (data == nullptr || size < answer.size()) return kBufferTooSmall;
  std::memcpy(data, answer.data(), answer.size());
  *returned = static_cast<ULONG>(answer.size());
  return S_OK;
}

}  // namespace

// The last field ends the record exactly: 27 + 25 = 52.
std::vector<std::uint8_t> KsDevice::VersionInfoBytes(const DeviceIdentity& id) {
  std::vector<std::uint8_t> b(52, 0);
  PutI32(b, 0, static_cast<std::int32_t>(id.value0));
  PutI32(b, 4, static_cast<std::int32_t>(id.value4));
  PutI32(b, 8, static_cast<std::int32_t>(id.firmwareValue));
  b[12] = id.modelByte;
  b[13] = id.flashType;
  PutText(b, 14, 9, id.modelName);
  PutText(b, 23, 4, id.text4);
  PutText(b, 27, 25, id.serial);
  return b;
}

std::vector<std::uint8_t> KsDevice::HardwareInfoBytes(const DeviceIdentity& id) {
  std::vector<std::uint8_t> b(584, 0);
  PutWide(b, 0, 256, id.hardwareText1);
  // Starts at 512 because the first text takes 256 * 2 bytes; its own 64 bytes end at 576, where
  // the numbers begin.
  PutWide(b, 512, 32, id.hardwareText2);
  PutI32(b, 576, static_cast<std::int32_t>(id.hardwareValue32));
  PutU16(b, 580, id.hardwareValue16a);
  PutU16(b, 582, id.hardwareValue16b);
  return b;
}

std::vector<std::uint8_t> KsDevice::FeatureTableBytes(const DeviceIdentity& id) {
  std::vector<std::uint8_t> b(128, 0);
  const char head[] = "ZQ features v1";
  // Copies 14 characters without the NUL; bytes 14 to 17 stay zero.
  std::memcpy(b.data(), head, sizeof(head) - 1);
  for (std::size_t i = 0; i < 11; ++i) {
    // The ids fill bytes 18 to 39 and the 8-byte values 40 to 127, low byte first: entry 3 with
    // 3840 (0x0F00) puts 00 0F at offset 64.
    PutU16(b, 18 + 2 * i, id.featureIds[i]);
    for (int k = 0; k < 8; ++k) {
      b[40 + 8 * i + k] = static_cast<std::uint8_t>(id.featureValues[i] >> (8 * k));
    }
  }
  return b;
}

// Changes the reported type and the flash under one lock so that they agree; writing flashType
// through Identity() leaves flash_ as it was.
void KsDevice::SetFlashType(std::uint8_t typeCode) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  identity_.flashType = typeCode;
  flash_.Configure(typeCode);
}

// The handlers capture this, so they need the device to stay alive at its address.
KsDevice::KsDevice(const DeviceIdentity& identity)
    : identity_(identity), flash_(identity.flashType) {
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_ERASE,
            [this](std::uint8_t*, ULONG, ULONG*) { return flash_.Erase(); });
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_READ,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              return flash_.Transfer(KSMETHOD_DEVICE_FLASH_READ, data, size, returned);
            });
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_WRITE,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              return flash_.Transfer(KSMETHOD_DEVICE_FLASH_WRITE, data, size, returned);
            });
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_VERSION_INFO,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              return Answer(VersionInfoBytes(identity_), data, size, returned);
            });
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_VERSION_BYTE,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              std::vector<std::uint8_t> answer(4, 0);
              answer[0] = identity_.versionByte;
              return Answer(answer, data, size, returned);
            });
  SetMethod(METHODSETID_DEVICE, KSMETHOD_DEVICE_HARDWARE_INFO,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              return Answer(HardwareInfoBytes(identity_), data, size, returned);
            });
  SetMethod(METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA,
            [this](std::uint8_t* data, ULONG size, ULONG* returned) {
              // 262 is a 6-byte head, whose first two bytes carry the table index, plus 256 bytes
              // of table.
              if (data == nullptr || size < 262) return kBufferTooSmall;
              const std::uint16_t index = LoadU16(data);
              if (index != 0) return E_INVALIDARG;  // the device has one table
              // The table is 128 bytes, so the second half of the area answers zeros.
              std::memset(data + 6, 0, 256);
              const auto table = FeatureTableBytes(identity_);
              std::memcpy(data + 6, table.data(), table.size());
              *returned = 262;
              return S_OK;
            });
}

}  // namespace zqp::sim
