/*
 * Bounds-checked vector forms of the field helpers, built on the pointer forms once the room is
 * certain.
 */
#include "sim/le_bytes.h"

namespace zqp::sim {
namespace {

// The field of `width` bytes at `offset`, the vector grown to hold it.
std::uint8_t* Grown(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width) {
  // New bytes are zero, including any gap: a 2-byte field at offset 6 of a 2-byte vector makes it
  // 8 long. The pointer returned lasts until the next resize.
  if (!detail::Holds(bytes.size(), offset, width)) bytes.resize(offset + width);
  return bytes.data() + offset;
}

}  // namespace

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
  StoreU16(Grown(bytes, offset, 2), value);
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  StoreU32(Grown(bytes, offset, 4), value);
}

void PutI32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value) {
  PutU32(bytes, offset, static_cast<std::uint32_t>(value));
}

// A field partly past the end also reads as 0, which looks the same as a stored zero.
std::uint16_t GetU16(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return detail::Holds(bytes.size(), offset, 2) ? LoadU16(bytes.data() + offset) : 0;
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return detail::Holds(bytes.size(), offset, 4) ? LoadU32(bytes.data() + offset) : 0;
}

std::int32_t GetI32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::int32_t>(GetU32(bytes, offset));
}

}  // namespace zqp::sim
