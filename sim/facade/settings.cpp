/*
 * Presents a device's settings to the state store as a table of named byte strings, each with a
 * function to read it and one to write it. Capture runs the readers, Restore runs the writers and
 * collects their refusals, and Merge combines a process's change with what the store holds by
 * then. The builders below fill the table from driver properties and colour controls, and their
 * closures refer to the filter, which must outlive the binding.
 */
#include "sim/facade/settings.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "sim/le_bytes.h"
#include "sim/state/binding.h"

namespace zqp::sim::facade {
namespace {

// Whether `a` and `b` differ within `field`.
bool Differ(const Bytes& a, const Bytes& b, const Field& field) {
  // Does no bounds check: both strings must reach to the end of the field, which Merge makes sure
  // of before calling.
  return !std::equal(a.begin() + field.offset, a.begin() + field.offset + field.size,
                     b.begin() + field.offset);
}

class TableBinding final : public state::StateBinding {
 public:
  TableBinding(KsDevice& device, std::vector<Setting> settings)
      : StateBinding(device), settings_(std::move(settings)) {}

  state::Entries Capture() const override {
    state::Entries entries;
    for (const Setting& s : settings_)
      entries[s.name] = s.read();
    return entries;
  }

  // A three-way merge: what changed from `before` to `now` is laid over `stored`. With two fields,
  // stored (1, 7), before (1, 2) and now (3, 2) give (3, 7): the first was changed here, the
  // second by someone else.
  Bytes Merge(const std::string& name, const Bytes& stored, const Bytes& before,
              const Bytes& now) const override {
    const Setting* setting = Find(name);
    const std::size_t size = now.size();
    // Without fields, or with sizes that differ, there is nothing to match up piece by piece, so
    // the newest value replaces the stored one whole.
    if (setting == nullptr || setting->fields.empty() || stored.size() != size ||
        before.size() != size) {
      return now;
    }
    Bytes merged = stored;
    std::vector<bool> covered(size, false);
    const auto take = [&](const Field& field) {
      if (Differ(now, before, field)) {
        std::copy(now.begin() + field.offset, now.begin() + field.offset + field.size,
                  merged.begin() + field.offset);
      }
    };
    for (const Field& field : setting->fields) {
      // Written as a subtraction so that a huge offset or size cannot wrap round and pass. The
      // bytes of a skipped field are then handled one by one below, unless another field covers
      // them.
      if (field.offset > size || field.size > size - field.offset) continue;
      std::fill(covered.begin() + field.offset, covered.begin() + field.offset + field.size, true);
      take(field);
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (!covered[i]) take(Field{i, 1});
    }
    return merged;
  }

  // Each entry stands alone: an unknown or refused one adds a problem and the rest are still
  // applied.
  void Restore(const state::Entries& entries, std::vector<std::string>& problems) override {
    for (const auto& [name, value] : entries) {
      if (name == state::kFlashEntry) continue;  // the keeper's
      const Setting* setting = Find(name);
      if (setting == nullptr) {
        problems.push_back("the stored setting " + name + " is not one of this device's; left out");
        continue;
      }
      // The writer's answer is worded to follow "it", as in "it refuses it with 0x80070057".
      const std::string why = setting->write(value);
      if (!why.empty()) {
        problems.push_back("the stored " + name + " does not fit the device (it " + why +
                           "); it keeps its own");
      }
    }
  }

 private:
  const Setting* Find(const std::string& name) const {
    for (const Setting& s : settings_) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }

  std::vector<Setting> settings_;
};

// The colour controls in the library's order.
constexpr LONG kColourControls[] = {VideoProcAmp_Brightness, VideoProcAmp_Contrast,
                                    VideoProcAmp_Hue, VideoProcAmp_Saturation,
                                    VideoProcAmp_ColorEnable};
// Matched to kColourControls by index, so both arrays must keep the same order and kColourCount
// must equal their length. The names are also the keys of stored values, which a renamed control
// would no longer find.
constexpr const char* kColourNames[] = {"colour.brightness", "colour.contrast", "colour.hue",
                                        "colour.saturation", "colour.enable"};
constexpr int kColourCount = 5;

}  // namespace

std::unique_ptr<state::StateBinding> BindSettings(KsDevice& device, std::vector<Setting> settings) {
  return std::make_unique<TableBinding>(device, std::move(settings));
}

std::string SizeRefusal(std::size_t size, std::size_t expected) {
  if (size == expected) return std::string();
  return "holds " + std::to_string(expected) + " bytes, not " + std::to_string(size);
}

std::string SetRefusal(HRESULT result) {
  if (SUCCEEDED(result)) return std::string();
  char code[16];
  // The cast to 32 bits comes first: where long has 64 bits, a negative HRESULT would otherwise be
  // sign-extended and print as 16 digits, too many for the buffer.
  std::snprintf(code, sizeof(code), "0x%08lX",
                static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
  return std::string("refuses it with ") + code;
}

std::string SetProperty(SimFilter& filter, const GUID& set, ULONG id, const Bytes& value) {
  Bytes data = value;  // the interface takes a buffer it may write
  return SetRefusal(filter.PropertySetInterface()->Set(set, id, nullptr, 0, data.data(),
                                                       static_cast<DWORD>(data.size())));
}

Setting PropertySetting(std::string name, SimFilter& filter, const GUID& set, ULONG id,
                        std::function<std::string(const Bytes&)> check) {
  // `set` is captured by value, a copy of the GUID, since the caller's reference may be gone when
  // the closures run; the filter is captured by reference.
  return {std::move(name), [&filter, set, id] { return filter.PropValue(set, id); },
          [&filter, set, id, check](const Bytes& bytes) {
            // The expected size is taken from the device at the time of writing, not when the
            // table was built.
            std::string why = SizeRefusal(bytes.size(), filter.PropValue(set, id).size());
            if (why.empty() && check) why = check(bytes);
            if (why.empty()) why = SetProperty(filter, set, id, bytes);
            return why;
          }};
}

void AddColourSettings(std::vector<Setting>& settings, SimFilter& filter, int count) {
  for (int i = 0; i < count && i < kColourCount; ++i) {
    const LONG property = kColourControls[i];
    settings.push_back({kColourNames[i],
                        [&filter, property] {
                          // ProcAmp hands back a reference, so the lock is held until value and
                          // flags are both copied and form a matching pair.
                          std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
                          const ProcAmpControl& c = filter.ProcAmp(property);
                          Bytes bytes(8, 0);
                          PutI32(bytes, 0, c.value);
                          PutI32(bytes, 4, c.flags);
                          return bytes;
                        },
                        [&filter, property](const Bytes& bytes) {
                          std::string why = SizeRefusal(bytes.size(), 8);
                          if (!why.empty()) return why;
                          return SetRefusal(filter.ProcAmpInterface()->Set(
                              property, GetI32(bytes, 0), GetI32(bytes, 4)));
                        }});
  }
}

void ReadColour(SimFilter& filter, int count, Picture& picture) {
  // The facades' Read already holds this mutex when it calls here, which works because it is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
  for (int i = 0; i < count && i < kColourCount; ++i) {
    const ProcAmpControl& c = filter.ProcAmp(kColourControls[i]);
    switch (kColourControls[i]) {
      case VideoProcAmp_Brightness:
        // An empty range would divide by zero, so brightness then stays at 0. With a range of 0 to
        // 200 and a default of 100, a value of 150 gives 50 / 200 = 0.25.
        if (c.maximum > c.minimum)
          picture.brightness =
              static_cast<double>(c.value - c.defaultValue) / (c.maximum - c.minimum);
        break;
      case VideoProcAmp_Contrast:
        // A default of 0 or less gives no usable ratio, and contrast keeps its neutral 1.0.
        if (c.defaultValue > 0) picture.contrast = static_cast<double>(c.value) / c.defaultValue;
        break;
      case VideoProcAmp_Hue:
        picture.hue = static_cast<double>(c.value - c.defaultValue);
        break;
      case VideoProcAmp_Saturation:
        if (c.defaultValue > 0) picture.saturation = static_cast<double>(c.value) / c.defaultValue;
        break;
      case VideoProcAmp_ColorEnable:
        // Relies on colour enable coming after saturation in kColourControls; in the other order
        // the ratio would overwrite this zero.
        if (c.value == 0) picture.saturation = 0.0;
        break;
    }
  }
}

std::string EdidRefusal(const Bytes& edid) {
  return edid.empty() ? "takes no empty EDID" : std::string();
}

}  // namespace zqp::sim::facade
