/*
 * Keeps a flash memory as a byte vector and answers erase and transfer requests on it. The type
 * code decides the size and the default content; tests then load or inspect bytes directly, while
 * the driver's side goes through Erase and Transfer. One plain mutex guards the cells, the
 * counters and the quirks. It is not recursive, so a method that holds it must not call another
 * one that locks, which is why configuring has a separate part that expects the lock to be held
 * already.
 */
#include "sim/flash.h"

#include <algorithm>
#include <cstring>

#include "ks/sets.h"
#include "sim/le_bytes.h"
#include "sim/sim_filter.h"

namespace zqp::sim {
namespace {

constexpr ULONG kRead = KSMETHOD_DEVICE_FLASH_READ;

// Takes the bits of b from the lowest up and shifts each in at the low end of r, so the first one
// ends up highest: 0x03 becomes 0xC0.
std::uint8_t Reverse(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    r = static_cast<std::uint8_t>((r << 1) | ((b >> i) & 1));
  return r;
}

}  // namespace

std::uint32_t FlashSizeOfType(std::uint8_t typeCode) {
  switch (typeCode) {
    case 0x10:
    case 0x82:
      return 128u << 10;
    case 0x12:
      return 512u << 10;
    case 0x14:
    case 0x94:
      return 2u << 20;
    case 0x16:
      return 8u << 20;
    case 0x40:
      return 4u << 20;
    case 0x80:
      return 32u << 10;
    case 0x81:
      return 64u << 10;
    default:
      return 0;
  }
}

// Splits the count into bytes first and mirrors each byte on its own; the byte order is not
// mirrored. The default image has 0xC064 * 8 = 0x60320 bits, giving the bytes 20 03 06 00 and the
// field 04 C0 60 00.
std::array<std::uint8_t, 4> EncodeLengthBits(std::uint32_t bits) {
  std::array<std::uint8_t, 4> field{};
  for (int i = 0; i < 4; ++i)
    field[i] = Reverse(static_cast<std::uint8_t>(bits >> (8 * i)));
  return field;
}

// Needs no lock, as no other thread can know the object yet.
SimFlash::SimFlash(std::uint8_t typeCode) {
  ConfigureLocked(typeCode);
}

void SimFlash::Configure(std::uint8_t typeCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  ConfigureLocked(typeCode);
}

// The caller holds the mutex, or is the constructor. Counters, quirks and the transfer limit
// survive a change of type.
void SimFlash::ConfigureLocked(std::uint8_t typeCode) {
  ++changes_;
  typeCode_ = typeCode;
  const std::uint32_t size = FlashSizeOfType(typeCode);
  cells_.assign(size != 0 ? size : kUnknownTypeSize, 0xFF);
  // The default image is longer than the smallest flash: type 0x80 has 32768 cells, so the image
  // of 49252 bytes is cut to 32768.
  const auto length =
      std::min<std::uint32_t>(kDefaultImageLength, static_cast<std::uint32_t>(cells_.size()));
  for (std::uint32_t i = 0; i < length; ++i)
    cells_[i] = PatternByte(i);
  // Overwrites cell 0 and cells 5 to 8 of the pattern; cells 1 to 4 keep their pattern bytes.
  if (typeCode < 0x40) {
    cells_[0] = kLengthMarker;
    const auto field = EncodeLengthBits(length * 8);
    std::copy(field.begin(), field.end(), cells_.begin() + 5);
  }
}

std::uint8_t SimFlash::TypeCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return typeCode_;
}

std::uint32_t SimFlash::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::uint32_t>(cells_.size());
}

std::uint64_t SimFlash::ChangeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

std::vector<std::uint8_t> SimFlash::Contents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cells_;
}

// Returns fewer bytes than asked for near the end of the flash, and none from an address at or
// past it.
std::vector<std::uint8_t> SimFlash::Bytes(std::uint32_t address, std::uint32_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address >= cells_.size()) return {};
  const std::size_t n = std::min<std::size_t>(count, cells_.size() - address);
  return std::vector<std::uint8_t>(cells_.begin() + address, cells_.begin() + address + n);
}

void SimFlash::Load(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++changes_;
  for (std::size_t i = 0; i < bytes.size() && address + i < cells_.size(); ++i)
    cells_[address + i] = bytes[i];
}

// Unlike Erase, this leaves the erase count alone, so a test that prepares content does not
// disturb what it counts.
void SimFlash::EraseAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++changes_;
  std::fill(cells_.begin(), cells_.end(), 0xFF);
}

// The image is at least leading + 9 bytes long, room for the marker, four bytes and the length
// field: length 4 with leading 2 builds 11 bytes, yet the field still says 32 bits. EraseAll and
// Load each take the mutex, so it must not be held here, and the change count rises by two.
void SimFlash::LoadConfigurationImage(std::uint32_t length, std::uint32_t leading) {
  std::vector<std::uint8_t> image(std::max<std::uint32_t>(length, leading + 9), 0);
  for (std::uint32_t i = 0; i < image.size(); ++i)
    image[i] = PatternByte(i);
  std::fill(image.begin(), image.begin() + leading, 0xFF);
  image[leading] = kLengthMarker;
  const auto field = EncodeLengthBits(length * 8);
  std::copy(field.begin(), field.end(), image.begin() + leading + 5);
  EraseAll();
  Load(0, image);
}

void SimFlash::LoadPattern(std::uint32_t length) {
  std::vector<std::uint8_t> image(length);
  for (std::uint32_t i = 0; i < length; ++i)
    image[i] = PatternByte(i);
  EraseAll();
  Load(0, image);
}

std::uint8_t SimFlash::PatternByte(std::uint32_t address) {
  // The remainder by 255 is at most 254, which keeps 0xFF out: address 8 gives 265 and so 10.
  return static_cast<std::uint8_t>((address * 31u + (address >> 8) + 17u) % 255u);
}

HRESULT SimFlash::Erase() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++erases_;
  ++changes_;
  std::fill(cells_.begin(), cells_.end(), 0xFF);
  return S_OK;
}

HRESULT SimFlash::Transfer(ULONG method, std::uint8_t* data, ULONG size, ULONG* returned) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (data == nullptr || size < kTransferSize) return kBufferTooSmall;
  // Counts before the fields are checked, so a transfer refused below for its address or count is
  // included. Any method other than a read is treated as a write.
  ++(method == kRead ? reads_ : writes_);
  const std::uint32_t address = LoadU32(data);
  const auto requested = static_cast<std::int32_t>(LoadU32(data + 4));
  if (requested <= 0 || requested > kMaxTransfer) return E_INVALIDARG;
  if (address >= cells_.size()) return E_INVALIDARG;  // the driver judges the addresses

  // A transfer that runs over the end is shortened, not refused: 1024 bytes asked for 16 bytes
  // before the end move 16.
  std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(requested), cells_.size() - address);
  if (maxTransfer_ > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(maxTransfer_));
  std::uint8_t* payload = data + 8;
  if (method == kRead) {
    std::memcpy(payload, cells_.data() + address, n);
  } else {
    ++changes_;
    // Programming can only clear bits: 0xF0 written with 0x3C becomes 0x30. Only an erase or a
    // load sets them again.
    for (std::size_t i = 0; i < n; ++i)
      cells_[address + i] &= payload[i];
  }
  std::uint32_t answerAddress = address;
  auto answerCount = static_cast<std::int32_t>(n);
  for (QuirkState& q : quirks_) {
    // The counter moves only for transfers of the quirk's own method that got past the checks
    // above. Each quirk fires when its count equals nth; if several fire together, the later one
    // in the list wins for a field both set.
    if (q.quirk.method != method || ++q.seen != q.quirk.nth) continue;
    if (q.quirk.count) answerCount = *q.quirk.count;
    if (q.quirk.address) answerAddress = *q.quirk.address;
  }
  StoreU32(data, answerAddress);
  StoreU32(data + 4, static_cast<std::uint32_t>(answerCount));
  *returned = static_cast<ULONG>(kTransferSize);
  return S_OK;
}

// Zero and negative values both lift the limit, since Transfer applies it only when it is
// positive.
void SimFlash::SetMaxTransfer(std::int32_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxTransfer_ = bytes;
}

void SimFlash::AddQuirk(const TransferQuirk& quirk) {
  std::lock_guard<std::mutex> lock(mutex_);
  quirks_.push_back(QuirkState{quirk, 0});
}

void SimFlash::ClearQuirks() {
  std::lock_guard<std::mutex> lock(mutex_);
  quirks_.clear();
}

std::size_t SimFlash::EraseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return erases_;
}

std::size_t SimFlash::TransferCount(ULONG method) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return method == kRead ? reads_ : writes_;
}

}  // namespace zqp::sim
