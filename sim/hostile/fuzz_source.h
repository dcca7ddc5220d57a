// A stream of answers for a hostile simulated driver: every HRESULT, support
// value, byte count and payload it gives comes from a fuzz input. Thread-safe:
// a firmware job's worker draws from it beside the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zqp_os.h"

namespace zqp::sim {

class FuzzSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}

  bool Exhausted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pos_ >= data_.size();
  }

  std::uint8_t Byte() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pos_ < data_.size() ? data_[pos_++] : 0;
  }

  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }

  // A result code: mostly S_OK, also other success codes and failures. Once
  // the input is used up every call fails, so no loop of the library can run
  // on for ever on a driver that keeps succeeding.
  HRESULT Result() {
    if (Exhausted()) return E_FAIL;
    const std::uint8_t b = Byte();
    switch (b % 16) {
      case 0:
        return E_FAIL;
      case 1:
        return S_FALSE;
      case 2:
        return E_NOTIMPL;
      case 3:
        return static_cast<HRESULT>(U32() | 0x80000000u);  // any failure
      case 4:
        return static_cast<HRESULT>(U32() & 0x7FFFFFFFu);  // any success code
      case 5:
        return E_PROP_ID_UNSUPPORTED;
      default:
        return S_OK;
    }
  }

  // Writes fuzz bytes into a buffer: all of it or a prefix, the rest left as
  // it was (a driver that writes less than asked); or 32-bit words of small
  // values, so that counts, lengths and sizes often come near the bounds the
  // library checks instead of being huge.
  void Fill(void* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint8_t mode = Byte();
    std::size_t n = size;
    switch (mode % 8) {
      case 1:
        n = size / 2;
        break;
      case 2:
        n = Byte() % (size + 1);
        break;
      case 4:
      case 5:
      case 6: {
        static constexpr std::int32_t kScales[] = {1, 16, 256};
        const std::int32_t scale = kScales[mode % 8 - 4];
        std::size_t i = 0;
        for (; i + 4 <= size; i += 4) {
          const auto v = static_cast<std::uint32_t>(static_cast<std::int8_t>(Byte()) * scale);
          for (int b = 0; b < 4; ++b)
            out[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        for (; i < size; ++i)
          out[i] = Byte();
        return;
      }
      default:
        break;
    }
    for (std::size_t i = 0; i < n; ++i)
      out[i] = Byte();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace zqp::sim
