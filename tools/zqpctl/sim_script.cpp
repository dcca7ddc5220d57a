#include "sim_script.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include "errors.h"
#include "files.h"
#include "sim/flash.h"  // the simulated flash and the methods it answers

namespace zqpctl {
namespace {

constexpr std::size_t kScriptFileLimit = 1 << 20;
constexpr std::size_t kEdidFileLimit = 64 * 1024;  // hex text of 256 bytes and comments
constexpr std::size_t kFlashFileLimit = 64u << 20;
// Frames per second a scripted signal may have, in either form.
constexpr double kMinFrameRate = 1;
constexpr double kMaxFrameRate = 1000;

[[noreturn]] void Refuse(const std::string& message) {
  throw ToolError(kExitUsage, "sim state: " + message);
}

// Where a value lies in the document, "changes[2].signal.frame_rate", spelt
// only for a message: reading a large script builds no text per value.
class Where {
 public:
  explicit Where(const std::string& key) : key_(&key) {}
  Where(const Where& parent, const std::string& key) : parent_(&parent), key_(&key) {}
  Where(const Where& parent, std::size_t index) : parent_(&parent), index_(index) {}

  std::string Spelt() const {
    std::string head = parent_ != nullptr ? parent_->Spelt() : std::string();
    if (key_ == nullptr) return head + "[" + std::to_string(index_) + "]";
    return head.empty() ? *key_ : head + "." + *key_;
  }

 private:
  const Where* parent_ = nullptr;
  const std::string* key_ = nullptr;  // a member; else an item of a list
  std::size_t index_ = 0;
};

[[noreturn]] void Refuse(const Where& where, const char* what) {
  Refuse(where.Spelt() + what);
}

int WidthForHeight(int height) {
  switch (height) {
    case 480:
    case 576:
      return 720;
    case 720:
      return 1280;
    case 1080:
      return 1920;
    case 1440:
      return 2560;
    case 2160:
      return 3840;
    default:
      // 16:9, rounded to an even count.
      return static_cast<int>(std::lround(height * 16.0 / 9.0 / 2.0)) * 2;
  }
}

int IntegerIn(const Json& value, const Where& where, long long minimum, long long maximum) {
  if (!value.is_number_integer()) Refuse(where, " must be an integer");
  // Above the largest long long the value is unsigned, and too large.
  const bool above = value.is_number_unsigned() &&
                     value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum);
  const long long v = above ? maximum : value.get<long long>();
  if (above || v < minimum || v > maximum) {
    Refuse(where.Spelt() + " must lie between " + std::to_string(minimum) + " and " +
           std::to_string(maximum));
  }
  return static_cast<int>(v);
}

bool Boolean(const Json& value, const Where& where) {
  if (!value.is_boolean()) Refuse(where, " must be true or false");
  return value.get<bool>();
}

const std::string& Text(const Json& value, const Where& where) {
  if (!value.is_string()) Refuse(where, " must be a text");
  return value.get_ref<const std::string&>();
}

ScriptedSignal ParseSignal(const Json& value, const Where& where) {
  if (value.is_string()) {
    try {
      return ParseSignalName(value.get_ref<const std::string&>());
    } catch (const ToolError& e) {
      Refuse(where.Spelt() + ": " + e.what());
    }
  }
  if (!value.is_object()) Refuse(where, " must be a format name or an object");
  ScriptedSignal wanted;
  wanted.present = true;
  bool hasRate = false;
  for (const auto& item : value.items()) {
    const std::string& name = item.key();
    const Where member(where, name);
    if (name == "present") {
      wanted.present = Boolean(item.value(), member);
    } else if (name == "width") {
      wanted.width = IntegerIn(item.value(), member, 1, 16384);
    } else if (name == "height") {
      wanted.height = IntegerIn(item.value(), member, 1, 16384);
    } else if (name == "frame_rate") {
      if (!item.value().is_number()) Refuse(member, " must be a number");
      wanted.frameRate = item.value().get<double>();
      if (!(wanted.frameRate >= kMinFrameRate && wanted.frameRate <= kMaxFrameRate)) {
        Refuse(member, " must lie between 1 and 1000");
      }
      hasRate = true;
    } else if (name == "interlaced") {
      wanted.interlaced = Boolean(item.value(), member);
    } else {
      Refuse("unknown key " + member.Spelt());
    }
  }
  // Only now, with every member a known scalar, is the object flat.
  wanted.text = value.dump();
  if (!wanted.present) return ScriptedSignal{false, 0, 0, 0, false, wanted.text};
  if (wanted.height == 0 || !hasRate) Refuse(where, " needs at least height and frame_rate");
  if (wanted.width == 0) wanted.width = WidthForHeight(wanted.height);
  return wanted;
}

std::string Resolve(const std::string& folder, const std::string& name) {
  // A name with a root of its own is taken as it is: "/x", "C:\x", and
  // "\\.\pipe\x", which the standard library takes for no absolute name.
  const std::filesystem::path path(name);
  if (folder.empty() || path.has_root_name() || path.has_root_directory()) return name;
  return (std::filesystem::path(folder) / path).string();
}

std::vector<std::uint8_t> ReadEdid(const std::string& path) {
  std::vector<std::uint8_t> bytes = ReadRegularFile(path, kEdidFileLimit);
  // Raw EDID begins with its 8-byte header; anything else is taken as hex text.
  static const std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  const bool raw = bytes.size() >= 8 && std::equal(kHeader, kHeader + 8, bytes.begin());
  if (!raw) bytes = ParseHexText(std::string(bytes.begin(), bytes.end()), path);
  if (bytes.empty() || bytes.size() > 256) {
    Refuse(path + " holds " + std::to_string(bytes.size()) + " EDID bytes (1 to 256 fit)");
  }
  return bytes;
}

struct FlashCall {
  const char* name;
  unsigned long method;
};
constexpr FlashCall kFlashCalls[] = {
    {"flash_erase", zqp::KSMETHOD_DEVICE_FLASH_ERASE},
    {"flash_read", zqp::KSMETHOD_DEVICE_FLASH_READ},
    {"flash_write", zqp::KSMETHOD_DEVICE_FLASH_WRITE},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x80004005": exactly 8 hexadecimal digits; false for anything else.
bool ParseHresult(const std::string& text, std::uint32_t& code) {
  if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  code = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    code = code << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

ScriptedFault ParseFault(const Json& value, const Where& where) {
  if (!value.is_object()) Refuse(where, " must be an object");
  ScriptedFault fault;
  fault.result = static_cast<long>(static_cast<std::int32_t>(0x80004005u));  // E_FAIL
  bool hasCall = false;
  for (const auto& item : value.items()) {
    const std::string& name = item.key();
    const Where member(where, name);
    if (name == "call") {
      const std::string& call = Text(item.value(), member);
      const auto found = std::find_if(std::begin(kFlashCalls), std::end(kFlashCalls),
                                      [&](const FlashCall& c) { return call == c.name; });
      if (found == std::end(kFlashCalls)) {
        Refuse(member.Spelt() + ": unknown call " + call +
               " (flash_erase, flash_read, flash_write)");
      }
      fault.method = found->method;
      hasCall = true;
    } else if (name == "skip") {
      fault.skip = IntegerIn(item.value(), member, 0, 1 << 24);
    } else if (name == "times") {
      fault.times = IntegerIn(item.value(), member, 1, 1 << 24);
    } else if (name == "result") {
      std::uint32_t code = 0;
      if (!ParseHresult(Text(item.value(), member), code)) {
        Refuse(member, " must be an HRESULT such as 0x80004005");
      }
      if ((code & 0x80000000u) == 0) Refuse(member, " must be a failure code (0x8... )");
      fault.result = static_cast<long>(static_cast<std::int32_t>(code));
    } else {
      Refuse("unknown key " + member.Spelt());
    }
  }
  if (!hasCall) Refuse(where, " needs a call");
  return fault;
}

// The document of a script, built from the parser's events (nlohmann's SAX
// interface) and refused, as soon as the parser reaches it, when it nests
// deeper than kMaxScriptDepth, repeats a key within an object, holds a
// number out of range or holds more than white space after the document.
// Every event costs the same however much of the document came before it.
// What is built from a document (dump, comparison) recurses, so no deep
// value is ever built.
class DocumentBuilder {
 public:
  DocumentBuilder(const std::vector<std::uint8_t>& bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  Json Take() { return std::move(root_); }

  [[noreturn]] void RefuseTrailing(std::size_t byte) const {
    Refuse(name_ + " holds more than white space after its JSON document (at byte " +
           std::to_string(byte) + ")");
  }

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(Json::number_integer_t value) { return Put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
  bool number_float(Json::number_float_t value, const std::string& literal) {
    // An integer beyond 64 bits arrives as a floating-point number.
    if (literal.find_first_of(".eE") == std::string::npos) RefuseOutOfRange(literal);
    return Put(value);
  }
  bool string(std::string& value) { return Put(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return Open(Json::value_t::object); }
  bool key(std::string& key) {
    if (!keys_.back().insert(key).second) {
      Refuse(name_ + " repeats the key \"" + key + "\" in an object");
    }
    key_ = std::move(key);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    return Close();
  }
  bool start_array(std::size_t) { return Open(Json::value_t::array); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t byte, const std::string& token, const Json::exception& error) {
    // `byte` counts from 1.
    if (complete_) RefuseTrailing(byte);
    // A number beyond the range of a double.
    if (error.id == kNumberOverflow) RefuseOutOfRange(token);
    // The parser takes a NUL byte for the end of its input, or for a
    // character in a text; either way the byte is what is wrong.
    if (byte >= 1 && byte <= bytes_.size() && bytes_[byte - 1] == 0) {
      Refuse(name_ + " is not JSON: a NUL byte at byte " + std::to_string(byte));
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 13: ..."
    const std::string what = error.what();
    const std::size_t tag = what.find("] ");
    Refuse(name_ + " is not JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2)));
  }

 private:
  // nlohmann's out_of_range.406, "number overflow".
  static constexpr int kNumberOverflow = 406;
  // Characters of a number shown in a message, at most.
  static constexpr std::size_t kShownNumber = 32;

  // Where the value now arriving goes: "changes[2].after_ms".
  std::string Path() const {
    std::string path;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const Json& value = *open_[i];
      const bool innermost = i + 1 == open_.size();
      if (value.is_object()) {
        if (!path.empty()) path += '.';
        path += innermost ? key_ : value.get_ref<const Json::object_t&>().back().first;
      } else {
        // An open list holds the open value last; the innermost takes the new one.
        path += "[" + std::to_string(innermost ? value.size() : value.size() - 1) + "]";
      }
    }
    return path.empty() ? "the document" : path;
  }

  [[noreturn]] void RefuseOutOfRange(const std::string& literal) const {
    const std::string shown =
        literal.size() <= kShownNumber ? literal : literal.substr(0, kShownNumber) + "...";
    Refuse(name_ + ": " + Path() + " is out of range (" + shown + ")");
  }

  // Makes the value where the next one goes: the document, the end of the
  // innermost list, or the member of the key that came last (known to be
  // new, so appended without the object's search for it).
  template <typename Value>
  Json* Place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      Json::array_t& items = parent.get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    Json::object_t& members = parent.get_ref<Json::object_t&>();
    members.emplace_back(std::move(key_), std::forward<Value>(value));
    return &members.back().second;
  }
  template <typename Value>
  bool Put(Value&& value) {
    Place(std::forward<Value>(value));
    complete_ = open_.empty();
    return true;
  }
  bool Open(Json::value_t type) {
    if (open_.size() >= static_cast<std::size_t>(kMaxScriptDepth)) {
      Refuse(name_ + " nests objects and lists deeper than " + std::to_string(kMaxScriptDepth) +
             " levels");
    }
    // The parent is not touched while this one is open, so the pointer holds.
    open_.push_back(Place(type));
    if (type == Json::value_t::object) keys_.emplace_back();
    return true;
  }
  bool Close() {
    open_.pop_back();
    complete_ = open_.empty();
    return true;
  }

  const std::vector<std::uint8_t>& bytes_;
  const std::string& name_;
  Json root_;
  std::vector<Json*> open_;                  // the open objects and lists, outermost first
  std::vector<std::set<std::string>> keys_;  // of each open object, so far
  std::string key_;                          // the key of the value to come
  bool complete_ = false;                    // the top-level value has ended
};

}  // namespace

Json ParseScriptDocument(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    Refuse(name + " begins with a byte-order mark (a script is UTF-8 text without one)");
  }
  DocumentBuilder builder(bytes, name);
  const char* text = reinterpret_cast<const char*>(bytes.data());
  // The builder refuses every error itself; it stops the parser on nothing else.
  if (!Json::sax_parse(text, text + bytes.size(), &builder)) Refuse(name + " is not JSON");
  // The parser takes a NUL byte for the end of its input: after a complete
  // document it ends the parse, so whatever the first NUL begins is left.
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (nul != bytes.end()) builder.RefuseTrailing(static_cast<std::size_t>(nul - bytes.begin()) + 1);
  return builder.Take();
}

namespace {

// The digits at text[at], 1 to `most` of them, as a number; `at` moves past
// them. False when there are none or more.
bool Digits(const std::string& text, std::size_t& at, std::size_t most, int& number) {
  std::size_t end = at;
  number = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    if (end - at == most) return false;
    number = number * 10 + (text[end] - '0');
    ++end;
  }
  if (end == at) return false;
  at = end;
  return true;
}

}  // namespace

ScriptedSignal ParseSignalName(const std::string& name) {
  ScriptedSignal wanted;
  wanted.text = name;
  if (name == "none") {
    wanted.present = false;
    return wanted;
  }
  // [<width>x]<height>(p|i)<rate>[.<fraction>], of 5, 5, 4 and 3 digits at most.
  std::size_t at = 0;
  int first = 0;
  int digits = 0;
  bool known = Digits(name, at, 5, first);
  const bool hasWidth = known && at < name.size() && name[at] == 'x';
  if (hasWidth) {
    wanted.width = first;
    known = Digits(name, ++at, 5, wanted.height);
  } else {
    wanted.height = first;
  }
  known = known && at < name.size() && (name[at] == 'p' || name[at] == 'i');
  if (known) wanted.interlaced = name[at++] == 'i';
  const std::size_t rateBegin = at;
  known = known && Digits(name, at, 4, digits);
  if (known && at < name.size() && name[at] == '.') known = Digits(name, ++at, 3, digits);
  if (!known || at != name.size()) {
    throw ToolError(kExitUsage, "unknown signal format " + name +
                                    " (none, 1080p60, 576i50, 1280x720p59.94, ...)");
  }
  if (!hasWidth) wanted.width = WidthForHeight(wanted.height);
  // Digits and at most one point: a number std::stod reads whole.
  const double rate = std::stod(name.substr(rateBegin));
  // "1080i50": 50 fields, 25 frames per second.
  wanted.frameRate = wanted.interlaced ? rate / 2 : rate;
  if (wanted.width < 1 || wanted.height < 1 || wanted.width > 16384 || wanted.height > 16384) {
    throw ToolError(kExitUsage, "signal format " + name +
                                    " is out of range (1 to 16384 lines and "
                                    "samples)");
  }
  // The object form's limit, for the frames of either form.
  if (!(wanted.frameRate >= kMinFrameRate && wanted.frameRate <= kMaxFrameRate)) {
    throw ToolError(kExitUsage, "signal format " + name +
                                    ": its frame rate must lie between 1 "
                                    "and 1000 frames per second");
  }
  return wanted;
}

SimScript ParseSimScript(const Json& document, const std::string& folder, SimDeviceKnown known) {
  if (!document.is_object()) Refuse("the document must be an object");
  SimScript script;
  for (const auto& item : document.items()) {
    const std::string& key = item.key();
    const Json& value = item.value();
    const Where where(key);
    if (key == "device") {
      script.device = Text(value, where);
      if (!known(script.device)) Refuse("no simulated device " + script.device);
    } else if (key == "signal") {
      script.signal = ParseSignal(value, where);
    } else if (key == "input") {
      script.inputType = IntegerIn(value, where, 0, 31);
    } else if (key == "auto_input") {
      script.autoInput = Boolean(value, where);
    } else if (key == "edid") {
      script.edid = ReadEdid(Resolve(folder, Text(value, where)));
      script.hasEdid = true;
    } else if (key == "flash") {
      script.flash = ReadRegularFile(Resolve(folder, Text(value, where)), kFlashFileLimit);
      script.hasFlash = true;
    } else if (key == "call_delay_ms") {
      script.callDelayMs = IntegerIn(value, where, 0, 10000);
    } else if (key == "changes") {
      if (!value.is_array()) Refuse("changes must be a list");
      script.changes.reserve(value.size());
      static const std::string kAfter = "after_ms";
      static const std::string kSignal = "signal";
      for (std::size_t i = 0; i < value.size(); ++i) {
        const Where step(where, i);
        const Json& change = value[i];
        if (!change.is_object() || change.size() != 2 || !change.contains(kAfter) ||
            !change.contains(kSignal)) {
          Refuse(step, " must hold after_ms and signal");
        }
        script.changes.push_back(
            SignalChange{IntegerIn(change[kAfter], Where(step, kAfter), 0, 24 * 3600 * 1000),
                         ParseSignal(change[kSignal], Where(step, kSignal))});
      }
      std::stable_sort(
          script.changes.begin(), script.changes.end(),
          [](const SignalChange& a, const SignalChange& b) { return a.afterMs < b.afterMs; });
    } else if (key == "faults") {
      if (!value.is_array()) Refuse("faults must be a list");
      script.faults.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        script.faults.push_back(ParseFault(value[i], Where(where, i)));
      }
    } else {
      Refuse("unknown key " + key);
    }
  }
  return script;
}

SimScript ReadSimScript(const std::string& path, SimDeviceKnown known) {
  const std::vector<std::uint8_t> bytes = ReadRegularFile(path, kScriptFileLimit);
  const Json document = ParseScriptDocument(bytes, path);
  return ParseSimScript(document, std::filesystem::path(path).parent_path().string(), known);
}

}  // namespace zqpctl
