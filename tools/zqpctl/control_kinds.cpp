#include "control_kinds.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "control_args.h"
#include "files.h"
#include "parse.h"

namespace zqpctl {
namespace {

// An output the export did not write keeps this value and reads as unknown.
constexpr int kUnset = INT_MIN;

Json Int(int value) {
  return value == kUnset ? Json() : Json(value);
}

Json RectJson(int a, int b, int c, int d) {
  if (a == kUnset || b == kUnset || c == kUnset || d == kUnset) return Json();
  return Json{{"left", a}, {"top", b}, {"width", c}, {"height", d}};
}

// value and value_name of a value from a list.
void PutNamed(Reading& r, int value, const ValueList& names) {
  r.Put("value", Int(value));
  const NamedValue* named = value == kUnset ? nullptr : Find(names, value);
  if (named != nullptr) r.Put("value_name", named->token);
}

Json ExpectValue(const Values& v) {
  return Json{{"value", v[0]}};
}

int At(const Values& v, std::size_t i) {
  return static_cast<int>(v[i]);
}

// What every kind shares: identity, help, and what set takes.
Control Base(const char* name, unsigned id, const char* type, unsigned families, const char* syntax,
             int arity, const char* help) {
  Control c;
  c.name = name;
  c.id = id;
  c.type = type;
  c.families = families;
  c.help = help;
  c.syntax = syntax;
  c.arity = arity;
  return c;
}

// The exports of one range control, bound to the family.
struct RangeAccess {
  std::function<void(void* h, int family, int& minimum, int& maximum, int& def)> range;
  std::function<void(void* h, int family, int& value)> get;
  std::function<void(void* h, int family, int value)> set;
};

Control RangeOf(const char* name, unsigned id, unsigned families, const char* syntax,
                const RangeAccess& access, const char* help) {
  Control c = Base(name, id, "int", families, syntax, 1, help);
  c.read = [access](void* h, int family, Reading& r) {
    int minimum = kUnset, maximum = kUnset, def = kUnset, value = kUnset;
    access.range(h, family, minimum, maximum, def);
    access.get(h, family, value);
    r.Put("min", Int(minimum));
    r.Put("max", Int(maximum));
    r.Put("default", Int(def));
    r.Put("value", Int(value));
  };
  c.parse = [](const Args& a, int) { return ParseInts(a); };
  c.check = [name, access](void* h, int family, const Values& v) {
    int minimum = kUnset, maximum = kUnset, def = kUnset;
    access.range(h, family, minimum, maximum, def);
    if (minimum != kUnset && maximum != kUnset) RefuseOutside(name, v[0], minimum, maximum);
  };
  c.write = [access](void* h, int family, const Values& v, const Args&) {
    access.set(h, family, At(v, 0));
  };
  c.expect = ExpectValue;
  return c;
}

using NamesOf = std::function<ValueList(int family)>;

// A code read through the family's getter, shown with its name; read-only.
Control NamedReading(const char* name, unsigned id, unsigned families, NamesOf names,
                     PerFamily<IntGetter> get, const char* help) {
  Control c = Base(name, id, "menu", families, nullptr, 0, help);
  c.read = [names, get](void* h, int family, Reading& r) {
    int value = kUnset;
    get.For(family)(h, &value);
    PutNamed(r, value, names(family));
  };
  return c;
}

// Makes `c` take one value of the family's list, by number or name, written
// through the family's setter.
Control TakingNamed(Control c, NamesOf names, PerFamily<IntSetter> set) {
  c.syntax = "TYPE";
  c.arity = 1;
  c.parse = [names](const Args& a, int family) { return Values{ParseNamed(a[0], names(family))}; };
  c.check = [name = c.name, names](void*, int family, const Values& v) {
    RefuseUnlisted(name, v[0], names(family));
  };
  c.write = [set](void* h, int family, const Values& v, const Args&) {
    set.For(family)(h, At(v, 0));
  };
  c.expect = ExpectValue;
  return c;
}

NamesOf Fixed(const ValueList& (*names)()) {
  return [names](int) { return names(); };
}

}  // namespace

Control Flag(const char* name, unsigned id, unsigned families, Predicate is, IntSetter set,
             const char* help) {
  Control c = Base(name, id, "bool", families, "on|off", 1, help);
  c.read = [is](void* h, int, Reading& r) { r.Put("value", CheckPredicate(is.call(h), is.name)); };
  c.parse = [](const Args& a, int) { return ParseBools(a); };
  c.write = [set](void* h, int, const Values& v, const Args&) { set(h, At(v, 0)); };
  c.expect = [](const Values& v) { return Json{{"value", v[0] != 0}}; };
  return c;
}

Control Presence(const char* name, unsigned id, unsigned families, Predicate answers,
                 const char* help) {
  Control c = Base(name, id, "bool", families, nullptr, 0, help);
  c.read = [answers](void* h, int, Reading& r) {
    answers(h);
    r.Put("value", true);
  };
  return c;
}

Control Range(const char* name, unsigned id, unsigned families, const char* syntax,
              RangeExports exports, const char* help) {
  RangeAccess access;
  access.range = [e = exports.range](void* h, int, int& minimum, int& maximum, int& def) {
    e(h, &minimum, &maximum, &def);
  };
  access.get = [e = exports.get](void* h, int, int& value) { e(h, &value); };
  access.set = [e = exports.set](void* h, int, int value) { e(h, value); };
  return RangeOf(name, id, families, syntax, access, help);
}

Control Colour(const char* name, unsigned id, unsigned families, int index, const char* help) {
  struct ColourExports {
    Export<long (*)(void*, int, int*, int*, int*)> range;
    Export<long (*)(void*, int, int*)> get;
    Export<long (*)(void*, int, int)> set;
  };
  static const PerFamily<ColourExports> kExports = {
      {ZQPCTL_EXPORT(ZQPCVBS_GetVideoProcParamRange), ZQPCTL_EXPORT(ZQPCVBS_GetVideoProcParam),
       ZQPCTL_EXPORT(ZQPCVBS_SetVideoProcParam)},
      {ZQPCTL_EXPORT(ZQPHD_GetVideoProcParamRange), ZQPCTL_EXPORT(ZQPHD_GetVideoProcParam),
       ZQPCTL_EXPORT(ZQPHD_SetVideoProcParam)}};
  RangeAccess access;
  access.range = [index](void* h, int family, int& minimum, int& maximum, int& def) {
    kExports.For(family).range(h, index, &minimum, &maximum, &def);
  };
  access.get = [index](void* h, int family, int& value) {
    kExports.For(family).get(h, index, &value);
  };
  access.set = [index](void* h, int family, int value) {
    kExports.For(family).set(h, index, value);
  };
  return RangeOf(name, id, families, "VALUE", access, help);
}

Control Choice(const char* name, unsigned id, unsigned families, const ValueList& (*names)(),
               IntPair exports, const char* help) {
  return TakingNamed(
      NamedReading(name, id, families, Fixed(names), {exports.get, exports.get}, help),
      Fixed(names), {exports.set, exports.set});
}

Control Status(const char* name, unsigned id, unsigned families, const ValueList& (*names)(),
               IntGetter get, const char* help) {
  return NamedReading(name, id, families, Fixed(names), {get, get}, help);
}

Control Mode(const char* name, unsigned id, unsigned families, ValueList (*modes)(int family),
             PerFamily<IntPair> exports, const char* help) {
  Control c =
      TakingNamed(NamedReading(name, id, families, modes, {exports.cvbs.get, exports.hd.get}, help),
                  modes, {exports.cvbs.set, exports.hd.set});
  c.choices = modes;
  return c;
}

Control OfferedInput(const char* name, unsigned id, unsigned families,
                     ValueList (*names)(int family), IntGetter offered, IntPair exports,
                     const char* help) {
  // The values of the bits set in the mask, in their order, with their
  // names; a bit without one has an empty token.
  const auto offeredList = [names, offered](void* h, int family) {
    int mask = 0;
    offered(h, &mask);
    const ValueList known = names(family);
    ValueList list;
    for (int bit = 0; bit < 32; ++bit) {
      if (((static_cast<unsigned>(mask) >> bit) & 1u) == 0) continue;
      const NamedValue* named = Find(known, bit);
      list.push_back(named != nullptr ? *named : NamedValue{bit, "", ""});
    }
    return list;
  };
  Control c = Base(name, id, "menu", families, "TYPE", 1, help);
  c.read = [names, offeredList, get = exports.get](void* h, int family, Reading& r) {
    Json inputs = Json::array();
    Json inputNames = Json::array();
    for (const NamedValue& v : offeredList(h, family)) {
      inputs.push_back(v.value);
      inputNames.push_back(*v.token != '\0' ? v.token : "type" + std::to_string(v.value));
    }
    int type = kUnset;
    get(h, &type);
    r.Put("inputs", inputs);
    r.Put("input_names", inputNames);
    PutNamed(r, type, names(family));
  };
  c.parse = [names](const Args& a, int family) { return Values{ParseNamed(a[0], names(family))}; };
  c.check = [name, offeredList](void* h, int family, const Values& v) {
    RefuseUnlisted(name, v[0], offeredList(h, family));
  };
  c.write = [set = exports.set](void* h, int, const Values& v, const Args&) { set(h, At(v, 0)); };
  c.expect = ExpectValue;
  return c;
}

Control Rect(const char* name, unsigned id, unsigned families, PerFamily<RectPair> exports,
             RectGetter hdDefault, const char* help) {
  Control c = Base(name, id, "rect", families, "LEFT TOP WIDTH HEIGHT", 4, help);
  c.read = [exports, hdDefault](void* h, int family, Reading& r) {
    int a = kUnset, b = kUnset, w = kUnset, ht = kUnset;
    if (family != DEVICE_TYPE_CVBS) {
      hdDefault(h, &a, &b, &w, &ht);
      r.Put("default", RectJson(a, b, w, ht));
      a = b = w = ht = kUnset;
    }
    exports.For(family).get(h, &a, &b, &w, &ht);
    r.Put("value", RectJson(a, b, w, ht));
  };
  c.parse = [](const Args& a, int) { return ParseInts(a); };
  c.check = [name](void*, int, const Values& v) {
    const std::string n = name;
    RefuseOutside((n + " left").c_str(), v[0], 0, INT_MAX);
    RefuseOutside((n + " top").c_str(), v[1], 0, INT_MAX);
    RefuseOutside((n + " width").c_str(), v[2], 1, INT_MAX);
    RefuseOutside((n + " height").c_str(), v[3], 1, INT_MAX);
  };
  c.write = [exports](void* h, int family, const Values& v, const Args&) {
    exports.For(family).set(h, At(v, 0), At(v, 1), At(v, 2), At(v, 3));
  };
  c.expect = [](const Values& v) {
    return Json{{"value", RectJson(At(v, 0), At(v, 1), At(v, 2), At(v, 3))}};
  };
  return c;
}

Control Phase(const char* name, unsigned id, unsigned families, PhaseExports exports,
              const char* help) {
  Control c = Base(name, id, "int", families, "PHASE|auto", 1, help);
  c.read = [exports](void* h, int, Reading& r) {
    unsigned char minimum = 0, maximum = 0, def = 0, phase = 0;
    exports.range(h, &minimum, &maximum, &def);
    exports.get(h, &phase);
    r.Put("min", minimum);
    r.Put("max", maximum);
    r.Put("default", def);
    r.Put("value", phase);
    r.Put("auto", phase == SAMPLING_PHASE_AUTO);
  };
  c.parse = [](const Args& a, int) {
    if (a[0] == "auto") return Values{SAMPLING_PHASE_AUTO};
    return Values{ParseInteger(a[0], 0, 255)};
  };
  c.check = [name, range = exports.range](void* h, int, const Values& v) {
    if (v[0] == SAMPLING_PHASE_AUTO) return;
    unsigned char minimum = 0, maximum = 0, def = 0;
    range(h, &minimum, &maximum, &def);
    RefuseOutside(name, v[0], minimum, maximum);
  };
  c.write = [set = exports.set](void* h, int, const Values& v, const Args&) {
    if (v[0] == SAMPLING_PHASE_AUTO) {
      set(h, 1, static_cast<unsigned char>(0));
    } else {
      set(h, 0, static_cast<unsigned char>(v[0]));
    }
  };
  c.expect = [](const Values& v) {
    return Json{{"value", v[0]}, {"auto", v[0] == SAMPLING_PHASE_AUTO}};
  };
  return c;
}

Control Switches(const char* name, unsigned id, unsigned families, const ValueList& modes,
                 SwitchExports exports, const char* help) {
  Control c = Base(name, id, "bool[2]", families, "FIRST SECOND|MODE", 2, help);
  c.oneWord = &modes;
  c.read = [&modes, get = exports.get](void* h, int, Reading& r) {
    int first = kUnset, second = kUnset;
    get(h, &first, &second);
    if (first == kUnset || second == kUnset) {
      r.Put("value", Json());
      return;
    }
    r.Put("value", Json{first != 0, second != 0});
    const NamedValue* mode = Find(modes, (first != 0 ? 1 : 0) | (second != 0 ? 2 : 0));
    r.Put("value_name", mode->token);
  };
  c.parse = [name, &modes](const Args& a, int) {
    if (a.size() == 1) {
      const NamedValue* mode = FindToken(modes, a[0]);
      if (mode == nullptr) {
        throw ToolError(kExitUsage, std::string("not a ") + name + " mode: " + a[0] + " (" +
                                        ListText(modes) + ", or the two switches: " + name +
                                        " FIRST SECOND)");
      }
      return Values{mode->value & 1, (mode->value >> 1) & 1};
    }
    return ParseBools(a);
  };
  c.write = [set = exports.set](void* h, int, const Values& v, const Args&) {
    set(h, At(v, 0), At(v, 1));
  };
  c.expect = [](const Values& v) { return Json{{"value", Json{v[0] != 0, v[1] != 0}}}; };
  return c;
}

Control SixInts(const char* name, unsigned id, unsigned families, const char* syntax,
                SixIntExports exports, const char* help) {
  Control c = Base(name, id, "int[6]", families, syntax, 6, help);
  c.read = [get = exports.get](void* h, int, Reading& r) {
    int v[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
    get(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    Json values = Json::array();
    for (int x : v)
      values.push_back(Int(x));
    r.Put("value", values);
  };
  c.parse = [](const Args& a, int) { return ParseInts(a); };
  c.write = [set = exports.set](void* h, int, const Values& v, const Args&) {
    set(h, At(v, 0), At(v, 1), At(v, 2), At(v, 3), At(v, 4), At(v, 5));
  };
  c.expect = [](const Values& v) { return Json{{"value", Json(v)}}; };
  return c;
}

Control Bytes(const char* name, unsigned id, unsigned families, std::size_t size,
              Export<long (*)(void*, unsigned char*)> get, const char* help) {
  const std::string type = "bytes[" + std::to_string(size) + "]";
  Control c = Base(name, id, type.c_str(), families, nullptr, 0, help);
  c.read = [size, get](void* h, int, Reading& r) {
    std::vector<unsigned char> bytes(size);
    get(h, bytes.data());
    r.Put("value", HexBytes(bytes.data(), bytes.size()));
  };
  return c;
}

Control RecordFile(const char* name, unsigned id, unsigned families, const char* what,
                   std::size_t size, Export<long (*)(void*, const unsigned char*)> send,
                   const char* help) {
  Control c = Base(name, id, "file", families, "FILE", 1, help);
  c.parse = [](const Args&, int) { return Values(); };
  // The file is read when its turn comes: the controls before it are sent
  // even when it cannot be read.
  c.write = [what, size, send](void* h, int, const Values&, const Args& a) {
    const std::vector<std::uint8_t> record = ReadFileBytes(a[0], size);
    if (record.size() != size) {
      throw ToolError(kExitUsage, a[0] + " holds " + std::to_string(record.size()) + " bytes; " +
                                      what + " is exactly " + std::to_string(size));
    }
    send(h, record.data());
  };
  return c;
}

}  // namespace zqpctl
