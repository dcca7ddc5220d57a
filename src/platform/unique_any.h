// One owning type for every handle that has a close function: a file
// descriptor, a file or device handle, a device information set.
//
// A handle kind is a traits type naming the value type, the value that means
// "no handle" and the close function; each kind is then a one-line alias:
//
//   struct FdTraits {
//     using Type = int;
//     static Type Invalid() { return -1; }
//     static void Close(Type fd) { ::close(fd); }
//   };
//   using UniqueFd = UniqueAny<FdTraits>;
//
// Traits may carry state, such as the services that close a handle they
// opened; the owner then holds a copy (UniqueAny(value, traits)).
//
// The owner closes its handle once, when reset, reassigned or destroyed.
#pragma once

#include <utility>

namespace zqp {

template <class Traits>
class UniqueAny : private Traits {
 public:
  using Type = typename Traits::Type;

  UniqueAny() noexcept : value_(Traits::Invalid()) {}
  explicit UniqueAny(Type value, Traits traits = Traits()) noexcept
      : Traits(std::move(traits)), value_(value) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept
      : Traits(static_cast<Traits&>(other)), value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) {
      reset();
      static_cast<Traits&>(*this) = static_cast<Traits&>(other);
      value_ = other.release();
    }
    return *this;
  }
  ~UniqueAny() { reset(); }

  Type get() const noexcept { return value_; }
  bool valid() const noexcept { return value_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the handle held, if any, and takes `value`.
  void reset(Type value = Traits::Invalid()) noexcept {
    const Type old = std::exchange(value_, value);
    if (old != Traits::Invalid()) this->Close(old);
  }
  // Gives the handle up without closing it.
  Type release() noexcept { return std::exchange(value_, Traits::Invalid()); }

 private:
  Type value_;
};

}  // namespace zqp
