// Little-endian byte records with fixed offsets.
//
// Records exchanged with drivers and files are byte arrays whose fields sit at
// the offsets their layout tables give, never C structures whose padding the
// compiler chooses. Field access is checked against the record's size at
// compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zqp {

namespace detail {

// The bytes of a field, least significant first, as one expression: the
// compiler makes it a single load at every optimisation level (a loop over
// the bytes stays a loop at -O2).
template <class U, std::size_t... I>
U LoadBytesLE(const std::uint8_t* p, std::index_sequence<I...>) {
  return static_cast<U>(((static_cast<U>(p[I]) << (8 * I)) | ...));
}

}  // namespace detail

template <class T>
T LoadLE(const std::uint8_t* p) {
  static_assert(std::is_integral<T>::value, "integral fields only");
  using U = typename std::make_unsigned<T>::type;
  return static_cast<T>(detail::LoadBytesLE<U>(p, std::make_index_sequence<sizeof(T)>{}));
}

template <class T>
void StoreLE(std::uint8_t* p, T value) {
  static_assert(std::is_integral<T>::value, "integral fields only");
  using U = typename std::make_unsigned<T>::type;
  const U v = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <std::size_t N>
class ByteRecord {
 public:
  static constexpr std::size_t kSize = N;

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  void Clear() { bytes_.fill(0); }

  template <class T, std::size_t Offset>
  T Get() const {
    static_assert(Offset + sizeof(T) <= N, "field lies outside the record");
    return LoadLE<T>(bytes_.data() + Offset);
  }
  template <class T, std::size_t Offset>
  void Put(T value) {
    static_assert(Offset + sizeof(T) <= N, "field lies outside the record");
    StoreLE<T>(bytes_.data() + Offset, value);
  }
  template <std::size_t Offset, std::size_t Width>
  const std::uint8_t* Field() const {
    static_assert(Offset + Width <= N, "field lies outside the record");
    return bytes_.data() + Offset;
  }
  template <std::size_t Offset, std::size_t Width>
  std::uint8_t* Field() {
    static_assert(Offset + Width <= N, "field lies outside the record");
    return bytes_.data() + Offset;
  }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// Copies a text field of `width` bytes into `out` (room for `width` bytes):
// the text up to its NUL, or cut at the field's end and terminated there when
// the field holds no NUL. Never reads beyond the field.
inline void CopyTextField(char* out, const std::uint8_t* field, std::size_t width) {
  if (width == 0) return;
  std::size_t n = 0;
  while (n < width && field[n] != 0)
    ++n;
  if (n == width) n = width - 1;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace zqp
