// A simulated flash memory, as the driver's device method set reaches it:
// erase sets every byte to 0xFF, a write programs (clears the bits that are
// 0 in the data, as a flash does), a read returns the content. Transfers are
// FLASH_TRANSFER records (address, byte count, 1024 data bytes) answered in
// the same buffer. For tests, transfers can be shortened or answer odd
// address and count fields.
//
// Thread-safe: a firmware job's worker transfers while a test looks on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ks/sets.h"
#include "zqp_os.h"

namespace zqp::sim {

// The flash size of a type code as the device's version information reports
// it; 0 for a code no flash has.
std::uint32_t FlashSizeOfType(std::uint8_t typeCode);

// The length field of a configuration image for `bits` image bits: four
// bytes, least significant first, each with its bits in reverse order.
std::array<std::uint8_t, 4> EncodeLengthBits(std::uint32_t bits);

// An odd answer: the nth transfer of `method` from now (counted per quirk)
// still moves its bytes, then answers these fields instead of the true ones.
struct TransferQuirk {
  ULONG method = KSMETHOD_DEVICE_FLASH_READ;  // or KSMETHOD_DEVICE_FLASH_WRITE
  int nth = 1;
  std::optional<std::int32_t> count;
  std::optional<std::uint32_t> address;
};

class SimFlash {
 public:
  static constexpr std::size_t kTransferSize = 1032;
  static constexpr std::int32_t kMaxTransfer = 1024;
  // Flash size given to a type code no flash has (the device still has one).
  static constexpr std::uint32_t kUnknownTypeSize = 0x20000;
  // The length of the image a freshly configured flash holds.
  static constexpr std::uint32_t kDefaultImageLength = 0xC064;
  static constexpr std::uint8_t kLengthMarker = 0x56;

  explicit SimFlash(std::uint8_t typeCode);

  // A new flash of the type: its size, then the default content: for codes
  // below 0x40 a configuration image with its length marker, for the others an
  // image without one; the rest erased.
  void Configure(std::uint8_t typeCode);
  std::uint8_t TypeCode() const;
  std::uint32_t Size() const;

  // --- content, as a test sets and inspects it
  std::vector<std::uint8_t> Contents() const;
  // Grows with every change of the content (a load, an erase, a write; not
  // necessarily a different content), so that a copy can be told current
  // without comparing megabytes.
  std::uint64_t ChangeCount() const;
  std::vector<std::uint8_t> Bytes(std::uint32_t address, std::uint32_t count) const;
  // Stores bytes as they are (no programming rule); cut at the flash's end.
  void Load(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  void EraseAll();
  // Erased flash with a configuration image of `length` bytes from address 0:
  // `leading` bytes 0xFF, the marker, four bytes, the length field (in bits),
  // then a body that holds no 0xFF byte. Cut at the flash's end.
  void LoadConfigurationImage(std::uint32_t length, std::uint32_t leading = 0);
  // Erased flash with `length` bytes of a pattern that holds no 0xFF byte.
  void LoadPattern(std::uint32_t length);
  // The pattern byte at `address`, never 0xFF.
  static std::uint8_t PatternByte(std::uint32_t address);

  // --- the driver's side
  HRESULT Erase();
  // KSMETHOD_DEVICE_FLASH_READ (2) or _WRITE (3) on a FLASH_TRANSFER record.
  HRESULT Transfer(ULONG method, std::uint8_t* data, ULONG size, ULONG* returned);

  // --- odd answers and counts
  // The driver moves at most `bytes` per transfer (0: as many as asked).
  void SetMaxTransfer(std::int32_t bytes);
  void AddQuirk(const TransferQuirk& quirk);
  void ClearQuirks();
  std::size_t EraseCount() const;
  std::size_t TransferCount(ULONG method) const;

 private:
  void ConfigureLocked(std::uint8_t typeCode);

  struct QuirkState {
    TransferQuirk quirk;
    int seen = 0;
  };

  mutable std::mutex mutex_;
  std::uint8_t typeCode_ = 0;
  std::vector<std::uint8_t> cells_;
  std::int32_t maxTransfer_ = 0;
  std::vector<QuirkState> quirks_;
  std::size_t erases_ = 0;
  std::size_t reads_ = 0;
  std::size_t writes_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace zqp::sim
