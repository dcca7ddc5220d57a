// The controls of `get` and `set`: what each one is (its name, id, type, the
// families that have it, what `set` takes) and how it is read, checked,
// written and compared with what the device holds afterwards. The rows are in
// control_table.cpp, each made by the builder of its kind (control_kinds.h).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "names.h"
#include "output.h"
#include "zqp.h"

namespace zqpctl {

// Families as bits of a control's mask.
inline constexpr unsigned kCvbs = 1u << DEVICE_TYPE_CVBS;
inline constexpr unsigned kHd = 1u << DEVICE_TYPE_HD;
inline constexpr unsigned kZal = 1u << DEVICE_TYPE_ZAL;
inline constexpr unsigned kHdFamilies = kHd | kZal;
inline constexpr unsigned kVideoFamilies = kCvbs | kHdFamilies;

// What a read gives: the value and its companions (range, default, inputs,
// names), in the order they are shown.
struct Reading {
  Json fields = Json::object();
  void Put(const char* key, Json value) { fields[key] = std::move(value); }
};

// The values of a set as given.
using Args = std::vector<std::string>;
// The values of a set, parsed; a control's own meaning per position.
using Values = std::vector<long long>;

struct Control {
  const char* name = nullptr;
  unsigned id = 0;
  std::string type;       // as a listing shows it: "int", "menu", "bool[2]", ...
  unsigned families = 0;  // bits of the families that have it
  const char* help = nullptr;
  unsigned readOnlyOn = 0;       // families whose devices do not take a write
  const char* syntax = nullptr;  // the values set takes; null for a read-only control
  int arity = 0;                 // how many values set takes
  // Names that stand for all of the values at once (flip modes), or null.
  const ValueList* oneWord = nullptr;
  // Why the device's present state may make the control unavailable, or null.
  const char* inactiveWhen = nullptr;

  // Empty for a write-only control.
  std::function<void(void* h, int family, Reading& r)> read;
  std::function<Values(const Args& args, int family)> parse;
  // Refuses what the device tells it does not take; empty when it tells nothing.
  std::function<void(void* h, int family, const Values& v)> check;
  // Empty for a read-only control.
  std::function<void(void* h, int family, const Values& v, const Args& args)> write;
  // The fields the device should read back after a set of `v`; empty when
  // nothing can be compared.
  std::function<Json(const Values& v)> expect;
  // The values a family takes, listed beside the value in JSON; empty when
  // the listing shows none.
  std::function<ValueList(int family)> choices;

  // For the rows: a family that reads the control but takes no write, and
  // the reason the control may be unavailable.
  Control ReadOnlyOn(unsigned mask) && {
    readOnlyOn = mask;
    return std::move(*this);
  }
  Control InactiveWhen(const char* reason) && {
    inactiveWhen = reason;
    return std::move(*this);
  }
};

// Every control, in the order a listing shows them.
const std::vector<Control>& Controls();

bool Has(const Control& c, int family);
bool Writable(const Control& c, int family);
// "read-write", "read-only" or "write-only" on the family.
const char* Access(const Control& c, int family);

// The control of a name or an id (decimal or 0x), or null.
const Control* FindControl(const std::string& name);
// The same, refused (kExitUsage) when there is none.
const Control& ControlNamed(const std::string& name);
// The same, refused (kExitFailed) when the family lacks it.
const Control& ControlFor(const std::string& name, int family);

}  // namespace zqpctl
