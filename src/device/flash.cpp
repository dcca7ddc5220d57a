// Flash access of the base handler over the device method set: detection of
// the flash and of the image it holds, and block-wise reading and writing.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "device/property_handler.h"
#include "ks/ks_access.h"
#include "ks/sets.h"

namespace zqp {
namespace {

// KSMETHOD_DEVICE_FLASH_READ and _WRITE request and answer (FLASH_TRANSFER).
struct FlashTransfer : ByteRecord<1032> {
  static constexpr std::size_t kDataOffset = 8;
  static constexpr std::uint32_t kDataSize = 1024;

  std::uint32_t address() const { return Get<std::uint32_t, 0>(); }
  void setAddress(std::uint32_t v) { Put<std::uint32_t, 0>(v); }
  std::int32_t count() const { return Get<std::int32_t, 4>(); }
  void setCount(std::int32_t v) { Put<std::int32_t, 4>(v); }
  std::uint8_t* payload() { return Field<kDataOffset, kDataSize>(); }
};
static_assert(sizeof(FlashTransfer) == 1032, "layout");

// A flash type code that no flash has: what the detection starts from, so that
// a family that does not deliver the code fails the detection.
constexpr std::uint8_t kNoFlashType = 0x00;

std::uint32_t FlashSizeOf(std::uint8_t flashType) {
  switch (flashType) {
    case 0x10:
    case 0x82:
      return 0x20000;
    case 0x12:
      return 0x80000;
    case 0x14:
    case 0x94:
      return 0x200000;
    case 0x16:
      return 0x800000;
    case 0x40:
      return 0x400000;
    case 0x80:
      return 0x8000;
    case 0x81:
      return 0x10000;
    default:
      return 0;
  }
}

// Flash types from this code on hold no configuration image: the whole flash
// is the firmware image.
constexpr std::uint8_t kFirstWholeFlashType = 0x40;

constexpr std::uint8_t kLengthMarker = 0x56;
constexpr std::uint32_t kMarkerSearch = 24;      // leading 0xFF bytes at most
constexpr std::uint32_t kLengthAfterMarker = 5;  // the length field's distance

std::uint8_t ReverseBits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<std::uint8_t>((r << 1) | ((b >> i) & 1));
  }
  return r;
}

// The length field of a configuration image, in bits: little-endian, each
// byte with its bits in reverse order.
std::uint32_t DecodeLengthBits(const std::uint8_t (&field)[4]) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= static_cast<std::uint32_t>(ReverseBits(field[i])) << (8 * i);
  }
  return bits;
}

// One transfer's answer: the driver reports how many bytes it moved, at most
// what was asked for. Anything else ends the transfer.
bool AnswerCountValid(std::int32_t answered, std::uint32_t requested) {
  return answered > 0 && static_cast<std::uint32_t>(answered) <= requested;
}

}  // namespace

bool CZQPropertyHandler::DetectFlash() {
  FirmwareIdentity found;
  if (FAILED(GetVersionByte(&found.versionByte))) return false;

  std::uint32_t dropped = 0;
  found.flashType = kNoFlashType;
  if (FAILED(GetFirmwareVerInfo(found.modelName, nullptr, &found.modelByte, &found.firmwareValue,
                                nullptr, &dropped, &found.flashType, nullptr))) {
    return false;
  }
  found.modelName[sizeof(found.modelName) - 1] = '\0';
  found.flashSize = FlashSizeOf(found.flashType);
  m_job.identity = found;
  return found.flashSize != 0;
}

std::uint32_t CZQPropertyHandler::GetImageLength() {
  const FirmwareIdentity& id = m_job.identity;
  if (id.flashType >= kFirstWholeFlashType) return id.flashSize;

  std::uint32_t position = 0;
  for (; position < kMarkerSearch; ++position) {
    std::uint8_t byte = 0;
    if (FAILED(ReadFlash(&byte, position, 1))) return id.flashSize;
    if (byte == kLengthMarker) break;
    if (byte != 0xFF) return id.flashSize;
  }
  std::uint8_t field[4] = {};
  if (FAILED(ReadFlash(field, position + kLengthAfterMarker, sizeof(field)))) return id.flashSize;
  // Rounded up to whole bytes without overflowing near 2^32 bits.
  const std::uint32_t bits = DecodeLengthBits(field);
  const std::uint32_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  return std::min(bytes, id.flashSize);
}

HRESULT CZQPropertyHandler::ReadFlash(std::uint8_t* destination, std::uint32_t address,
                                      std::uint32_t count) {
  while (count > 0 && m_job.abort.load() == 0) {
    const std::uint32_t requested = std::min(count, FlashTransfer::kDataSize);
    FlashTransfer transfer;  // all zero but the address and the count
    transfer.setAddress(address);
    transfer.setCount(static_cast<std::int32_t>(requested));
    const HRESULT hr =
        ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_READ, transfer);
    if (FAILED(hr)) return hr;
    const std::int32_t answered = transfer.count();
    if (!AnswerCountValid(answered, requested)) return E_FAIL;
    const auto moved = static_cast<std::uint32_t>(answered);
    std::memcpy(destination, transfer.payload(), moved);
    destination += moved;
    count -= moved;
    address = transfer.address() + moved;
  }
  return m_job.abort.load() != 0 ? E_FAIL : S_OK;
}

HRESULT CZQPropertyHandler::WriteFlash(const std::uint8_t* source, std::uint32_t address,
                                       std::uint32_t count) {
  while (count > 0) {
    const std::uint32_t requested = std::min(count, FlashTransfer::kDataSize);
    FlashTransfer transfer;  // all zero but the address, the count and the data
    transfer.setAddress(address);
    transfer.setCount(static_cast<std::int32_t>(requested));
    std::memcpy(transfer.payload(), source, requested);
    const HRESULT hr =
        ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_WRITE, transfer);
    if (FAILED(hr)) return hr;
    const std::int32_t answered = transfer.count();
    if (!AnswerCountValid(answered, requested)) return E_FAIL;
    const auto moved = static_cast<std::uint32_t>(answered);
    address += moved;
    source += moved;
    count -= moved;
  }
  return S_OK;
}

HRESULT CZQPropertyHandler::EraseFlash() {
  return ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_ERASE, nullptr, 0);
}

}  // namespace zqp
