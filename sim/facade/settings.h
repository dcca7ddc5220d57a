// The settings a facade keeps in the state store, as a table: each a named
// byte string, read from the device as it holds it and put back through the
// path a set of the library takes (the driver's IKsPropertySet, the colour
// controls' IAMVideoProcAmp, the Zal card's own interface), so that what the
// device refuses there it refuses from the store too, by the same check.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/facade/facade.h"
#include "sim/sim_filter.h"

namespace zqp::sim::facade {

// A value within a record: its offset and size.
struct Field {
  std::size_t offset;
  std::size_t size;
};

struct Setting {
  std::string name;
  std::function<Bytes()> read;
  // Puts a stored value on the device: why the device does not take it, said
  // of the device ("refuses it with 0x80070057"), empty when it does.
  std::function<std::string(const Bytes&)> write;
  // A record that holds several values that different calls change names
  // its fields; a process's change then replaces only the fields it changed
  // (a byte outside every field counts as a field of its own).
  std::vector<Field> fields = {};
};

// The settings as the store's binding of `device`.
std::unique_ptr<state::StateBinding> BindSettings(KsDevice& device, std::vector<Setting> settings);

// Why a value of `size` bytes is not one of `expected`; empty when it is.
std::string SizeRefusal(std::size_t size, std::size_t expected);
// What a device's failed set says: "refuses it with 0x80070057".
std::string SetRefusal(HRESULT result);

// Sets a driver property through the filter's IKsPropertySet, as the library
// does; why the device refuses it, empty when it takes it.
std::string SetProperty(SimFilter& filter, const GUID& set, ULONG id, const Bytes& value);
// A property kept as its bytes: a stored value of the property's size, put
// back with SetProperty once `check` (when given) has found nothing against
// it.
Setting PropertySetting(std::string name, SimFilter& filter, const GUID& set, ULONG id,
                        std::function<std::string(const Bytes&)> check = nullptr);

// The first `count` colour controls in the library's order (brightness,
// contrast, hue, saturation, colour enable) as value and flags, put back with
// IAMVideoProcAmp::Set.
void AddColourSettings(std::vector<Setting>& settings, SimFilter& filter, int count);
// The first `count` of them as a picture takes them (Picture), colour enable
// among them from five on.
void ReadColour(SimFilter& filter, int count, Picture& picture);

// What the facades take of an EDID before the device's own check of its
// length: an empty one presents nothing and is refused. Empty when taken.
std::string EdidRefusal(const Bytes& edid);

}  // namespace zqp::sim::facade
