// Little-endian fields in the simulator's byte records: the one set of byte
// helpers with which the devices lay out what they answer at their own
// literal offsets (the simulator shares no record layout with the library),
// and with which the tests build the bytes they expect. Three forms:
//  - at a pointer (Load, Store): the caller has made sure of the room;
//  - in a byte vector at an offset (Get, Put): a write grows the vector to
//    hold the field, a read of a field past its end answers 0;
//  - in a fixed array at an offset (Put): a field beyond the array is a
//    mistake of the simulator and throws std::out_of_range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace zqp::sim {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

inline void StoreU16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace detail {

inline bool Holds(std::size_t size, std::size_t offset, std::size_t width) {
  return offset <= size && size - offset >= width;
}

template <std::size_t N>
std::uint8_t* Within(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::size_t width) {
  if (!Holds(N, offset, width)) throw std::out_of_range("field beyond the record");
  return bytes.data() + offset;
}

}  // namespace detail

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
void PutI32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value);
std::uint16_t GetU16(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::int32_t GetI32(const std::vector<std::uint8_t>& bytes, std::size_t offset);

template <std::size_t N>
void PutU16(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint16_t value) {
  StoreU16(detail::Within(bytes, offset, 2), value);
}

template <std::size_t N>
void PutU32(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value) {
  StoreU32(detail::Within(bytes, offset, 4), value);
}

}  // namespace zqp::sim
