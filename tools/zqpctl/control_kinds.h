// The kinds of control the table is made of. A builder takes what a row says
// (name, id, families, the exports it goes through, its help) and fills in
// what its kind reads, takes, checks before a write, writes and expects to
// read back. Every value comes from the device at the moment of the call; an
// output an export did not write reads as unknown.
#pragma once

#include <cstddef>

#include "control_table.h"
#include "errors.h"

namespace zqpctl {

// An exported function and its name, for the error that names it. The
// function is called through a thunk of its own signature: mingw-w64 cannot
// take the address of the exports that carry decorated names.
template <typename Fn>
struct Export {
  Fn call;
  const char* name;
  // Calls it; a failure code throws an ExportError.
  template <typename... Args>
  long operator()(Args... args) const {
    return Check(call(args...), name);
  }
};
#define ZQPCTL_EXPORT(fn)                         \
  ::zqpctl::Export<decltype(&fn)> {               \
    [](auto... args) { return fn(args...); }, #fn \
  }

using Predicate = Export<long (*)(void*)>;
using IntGetter = Export<long (*)(void*, int*)>;
using IntSetter = Export<long (*)(void*, int)>;
struct IntPair {
  IntGetter get;
  IntSetter set;
};

// Exports of the CVBS family, and those of the HD family that the Zal family
// shares.
template <typename T>
struct PerFamily {
  T cvbs;
  T hd;
  const T& For(int family) const { return family == DEVICE_TYPE_CVBS ? cvbs : hd; }
};

// on|off, read through a predicate (S_OK on, S_FALSE off).
Control Flag(const char* name, unsigned id, unsigned families, Predicate is, IntSetter set,
             const char* help);

// true when the export succeeds; read-only.
Control Presence(const char* name, unsigned id, unsigned families, Predicate answers,
                 const char* help);

// An integer within the range the device tells (min, max, default beside the
// value); a value outside it is refused before anything is sent.
struct RangeExports {
  Export<long (*)(void*, int*, int*, int*)> range;
  IntGetter get;
  IntSetter set;
};
Control Range(const char* name, unsigned id, unsigned families, const char* syntax,
              RangeExports exports, const char* help);

// A colour control: a range through the video processing exports (the CVBS
// family's, or ZQPHD_'s) at `index` of their numbering.
Control Colour(const char* name, unsigned id, unsigned families, int index, const char* help);

// A value from a fixed list of names, given by number or name.
Control Choice(const char* name, unsigned id, unsigned families, const ValueList& (*names)(),
               IntPair exports, const char* help);

// A code from a fixed list of names; read-only.
Control Status(const char* name, unsigned id, unsigned families, const ValueList& (*names)(),
               IntGetter get, const char* help);

// A mode from the list the family takes, given by number or name; a listing
// gives the list as its choices.
Control Mode(const char* name, unsigned id, unsigned families, ValueList (*modes)(int family),
             PerFamily<IntPair> exports, const char* help);

// One of the input types whose bits the device sets in a mask, given by
// number or name; a reading shows them as inputs= with their names.
Control OfferedInput(const char* name, unsigned id, unsigned families,
                     ValueList (*names)(int family), IntGetter offered, IntPair exports,
                     const char* help);

// LEFT TOP WIDTH HEIGHT, not negative, a size of 1 or more; the HD families
// read their default rectangle beside it.
using RectGetter = Export<long (*)(void*, int*, int*, int*, int*)>;
using RectSetter = Export<long (*)(void*, int, int, int, int)>;
struct RectPair {
  RectGetter get;
  RectSetter set;
};
Control Rect(const char* name, unsigned id, unsigned families, PerFamily<RectPair> exports,
             RectGetter hdDefault, const char* help);

// A phase within the range the device tells, or `auto`: SAMPLING_PHASE_AUTO,
// which reads as auto.
struct PhaseExports {
  Export<long (*)(void*, unsigned char*, unsigned char*, unsigned char*)> range;
  Export<long (*)(void*, unsigned char*)> get;
  Export<long (*)(void*, int, unsigned char)> set;
};
Control Phase(const char* name, unsigned id, unsigned families, PhaseExports exports,
              const char* help);

// Two switches, or one name of `modes` for both (bit 0 the first, bit 1 the
// second).
struct SwitchExports {
  Export<long (*)(void*, int*, int*)> get;
  Export<long (*)(void*, int, int)> set;
};
Control Switches(const char* name, unsigned id, unsigned families, const ValueList& modes,
                 SwitchExports exports, const char* help);

// Six integers, read and written at once.
struct SixIntExports {
  Export<long (*)(void*, int*, int*, int*, int*, int*, int*)> get;
  Export<long (*)(void*, int, int, int, int, int, int)> set;
};
Control SixInts(const char* name, unsigned id, unsigned families, const char* syntax,
                SixIntExports exports, const char* help);

// `size` bytes, shown as hexadecimal pairs; read-only.
Control Bytes(const char* name, unsigned id, unsigned families, std::size_t size,
              Export<long (*)(void*, unsigned char*)> get, const char* help);

// A record of exactly `size` bytes sent from a FILE; write-only. `what`
// names it in a refusal ("a repeater-mode record").
Control RecordFile(const char* name, unsigned id, unsigned families, const char* what,
                   std::size_t size, Export<long (*)(void*, const unsigned char*)> send,
                   const char* help);

}  // namespace zqpctl
