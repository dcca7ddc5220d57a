// Fuzz target: device interface paths, as the application passes them, and
// the device identifiers the system reports beside them: parsing, instance
// normalisation, key lookup and instance matching. Texts are heap copies of
// their exact length, so any read past a NUL is seen.
//
// Input: bytes 0 and 1 (little-endian) split the rest into two texts (a path,
// then a device identifier); a NUL inside a text ends it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "families/usb/device_path.h"
#include "fuzz/fuzz_support.h"

namespace zqp::fuzz {
namespace {

std::unique_ptr<char[]> Text(const std::uint8_t* data, std::size_t size) {
  std::size_t n = 0;
  while (n < size && data[n] != 0)
    ++n;
  auto text = std::make_unique<char[]>(n + 1);
  std::memcpy(text.get(), data, n);
  text[n] = '\0';
  return text;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool Terminated(const char (&field)[kDevicePathSize]) {
  return std::memchr(field, '\0', kDevicePathSize) != nullptr;
}

void CheckParse(const char* path) {
  DEVICE_PATH_INFO info;
  std::memset(&info, 0xA5, sizeof(info));
  ParseDevicePath(&info, path);
  Require(Terminated(info.path) && Terminated(info.instance), "the parsed texts are terminated");
  const std::size_t length = std::strlen(path);
  if (length >= kDevicePathSize) {
    const DEVICE_PATH_INFO zero{};
    Require(std::memcmp(&info, &zero, sizeof(info)) == 0, "a path that does not fit is refused");
    return;
  }
  Require(std::strlen(info.path) == length, "the path is kept whole");
  for (std::size_t i = 0; i < length; ++i) {
    Require(info.path[i] == Lower(path[i]), "the path is kept, lowercased");
  }
  Require(info.bus == DEVICE_BUS_NONE || info.bus == DEVICE_BUS_PCI || info.bus == DEVICE_BUS_USB,
          "a known bus");
  if (info.bus == DEVICE_BUS_NONE) Require(info.instance[0] == '\0', "no bus, no instance");
  if (info.instance[0] != '\0') {
    Require(InstanceMatches(info.instance, info.instance), "an instance names itself");
  }
}

void CheckNormalize(const char* text) {
  const std::size_t length = std::strlen(text);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  NormalizeInstance(copy.get());
  Require(std::strlen(copy.get()) == length, "normalisation keeps the length");
  for (std::size_t i = 0; i < length; ++i) {
    if (copy[i] == text[i]) continue;
    const char c = text[i];
    Require(copy[i] == '0' && ((c >= '0' && c <= '9') || c == 'a'),
            "normalisation only zeroes digits and \"a\"");
  }
}

void CheckKeys(const char* text) {
  const std::size_t length = std::strlen(text);
  for (const char* key : {"mi", "vid", "pid", "ven", "dev"}) {
    bool found = false;
    std::size_t start = 0;
    FindKeyValue(text, key, &found, &start);
    if (found) Require(start <= length, "a key's value starts inside the text");
  }
}

}  // namespace
}  // namespace zqp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqp;
  using namespace zqp::fuzz;
  if (size < 2) return 0;
  const std::size_t rest = size - 2;
  const std::size_t split = static_cast<std::size_t>(data[0] | data[1] << 8) % (rest + 1);
  auto path = Text(data + 2, split);
  auto id = Text(data + 2 + split, rest - split);

  CheckParse(path.get());
  CheckNormalize(path.get());
  CheckNormalize(id.get());
  CheckKeys(path.get());
  CheckKeys(id.get());
  Require(InstanceMatches(id.get(), path.get()) == InstanceMatches(path.get(), id.get()),
          "matching is symmetric");
  InstanceMatches(nullptr, path.get());
  InstanceMatches(id.get(), nullptr);
  return 0;
}
