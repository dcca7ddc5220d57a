/*
 * Builds, for each kind of device, a table of named settings whose read and write closures refer
 * back to the device, and serves every table through one binding class. Capture runs the readers
 * into a map of names to bytes; Restore finds each stored name in the table and hands the bytes to
 * its writer, whose false result becomes a line in `problems`. Merge touches no device: it joins
 * byte strings by the fields a setting names. A reader and its writer must agree on size and byte
 * order, since nothing else describes the stored form. The flash goes separately, through the base
 * class.
 */
#include "sim/state/device_state.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "families/zal/zal_interface.h"
#include "ks/sets.h"
#include "sim/cvbs_device.h"
#include "sim/hd_device.h"
#include "sim/usb_device.h"
#include "sim/zal_device.h"

namespace zqp::sim::state {
namespace {

// A value within a record: its offset and size.
struct Field {
  std::size_t offset;
  std::size_t size;
};

// One kept setting: how to read it and how to put a stored value back
// (false when the device cannot take it). A record that holds several values
// that different calls change names their fields; a process's change then
// replaces only the fields it changed (a byte outside every field counts as
// a field of its own).
struct Setting {
  std::string name;
  std::function<Bytes()> read;
  std::function<bool(const Bytes&)> write;
  std::vector<Field> fields = {};
};

// Whether `a` and `b` differ within `field`.
bool Differ(const Bytes& a, const Bytes& b, const Field& field) {
  return !std::equal(a.begin() + field.offset, a.begin() + field.offset + field.size,
                     b.begin() + field.offset);
}

// The closures in the table hold references to the device, so a binding used after its device is
// gone would read freed memory.
class TableBinding final : public StateBinding {
 public:
  TableBinding(KsDevice& device, std::vector<Setting> settings)
      : StateBinding(device), settings_(std::move(settings)) {}

  Entries Capture() const override {
    Entries entries;
    // Names within a table must differ: a second setting of one name would overwrite the first
    // one's bytes here, while Find would return the first for writing.
    for (const Setting& s : settings_)
      entries[s.name] = s.read();
    return entries;
  }

  // Starts from the stored record and copies in the fields where `now` differs from `before`. With
  // fields at 0 and 4, `before` (1, 2), `now` (1, 5) and `stored` (9, 2), the first field is
  // unchanged here and keeps 9, the second becomes 5, and the result is (9, 5).
  Bytes Merge(const std::string& name, const Bytes& stored, const Bytes& before,
              const Bytes& now) const override {
    const Setting* setting = Find(name);
    const std::size_t size = now.size();
    // The offsets only mean the same thing in three records of equal size, so any mismatch makes
    // the value of this process replace the stored one whole. A setting without fields takes this
    // path too.
    if (setting == nullptr || setting->fields.empty() || stored.size() != size ||
        before.size() != size) {
      return now;
    }
    Bytes merged = stored;
    std::vector<bool> covered(size, false);
    // `stored` is not consulted here, so when two processes changed the same field, the one that
    // commits last wins.
    const auto take = [&](const Field& field) {
      if (Differ(now, before, field)) {
        std::copy(now.begin() + field.offset, now.begin() + field.offset + field.size,
                  merged.begin() + field.offset);
      }
    };
    for (const Field& field : setting->fields) {
      // The subtraction cannot wrap, since the first test has shown that the offset is within the
      // record. The bytes of a field skipped here stay uncovered and are compared one by one
      // below.
      if (field.offset > size || field.size > size - field.offset) continue;
      std::fill(covered.begin() + field.offset, covered.begin() + field.offset + field.size, true);
      take(field);
    }
    // In the Zal settings record, for example, bytes 0 to 3, 20 to 40 and those from 49 on belong
    // to no field and are merged singly here.
    for (std::size_t i = 0; i < size; ++i) {
      if (!covered[i]) take(Field{i, 1});
    }
    return merged;
  }

  void Restore(const Entries& entries, std::vector<std::string>& problems) override {
    // A refused setting does not end the loop; the remaining ones are still put back.
    for (const auto& [name, value] : entries) {
      if (name == kFlashEntry) continue;  // the keeper's
      const Setting* setting = Find(name);
      if (setting == nullptr) {
        problems.push_back("the stored setting " + name + " is not one of this device's; left out");
      } else if (!setting->write(value)) {
        problems.push_back("the stored " + name + " does not fit the device; it keeps its own");
      }
    }
  }

 private:
  // The pointer refers into `settings_`, which no method changes after construction, so it stays
  // valid as long as the binding.
  const Setting* Find(const std::string& name) const {
    for (const Setting& s : settings_) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }

  std::vector<Setting> settings_;
};

// The 32-bit fields at `offsets`.
std::vector<Field> Fields32(std::initializer_list<std::size_t> offsets) {
  std::vector<Field> fields;
  for (std::size_t offset : offsets)
    fields.push_back(Field{offset, 4});
  return fields;
}

// The writer checks only that there are four bytes; any 32-bit value, negative ones included, goes
// on to `set`.
Setting I32Setting(std::string name, std::function<std::int32_t()> get,
                   std::function<void(std::int32_t)> set) {
  return {std::move(name), [get] { return FromI32(get()); },
          [set](const Bytes& bytes) {
            std::int32_t v = 0;
            if (!ToI32(bytes, v)) return false;
            set(v);
            return true;
          }};
}

Setting ByteSetting(std::string name, std::function<std::uint8_t()> get,
                    std::function<void(std::uint8_t)> set) {
  return {std::move(name), [get] { return Bytes{get()}; },
          [set](const Bytes& bytes) {
            if (bytes.size() != 1) return false;
            set(bytes[0]);
            return true;
          }};
}

// A property of the driver's store kept as its bytes: a stored value of
// another size than the property's is not taken.
Setting PropertySetting(std::string name, SimFilter& filter, const GUID& set, ULONG id) {
  return {std::move(name), [&filter, set, id] { return filter.PropValue(set, id); },
          [&filter, set, id](const Bytes& bytes) {
            // The lock is held from the lookup to the assignment, because `p` points into the
            // filter's own store and another thread could change the property in between.
            std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
            Property* p = filter.FindProp(set, id);
            // Covers both a property the filter does not have and a record of another length; the
            // property is left as it was.
            if (p == nullptr || p->value.size() != bytes.size()) return false;
            p->value = bytes;
            return true;
          }};
}

// The colour controls: value and flags, a value within the control's range.
void AddColour(std::vector<Setting>& settings, SimFilter& filter, int count) {
  static const struct {
    const char* name;
    LONG property;
  } kControls[] = {{"colour.brightness", VideoProcAmp_Brightness},
                   {"colour.contrast", VideoProcAmp_Contrast},
                   {"colour.hue", VideoProcAmp_Hue},
                   {"colour.saturation", VideoProcAmp_Saturation},
                   {"colour.enable", VideoProcAmp_ColorEnable}};
  for (int i = 0; i < count; ++i) {
    const LONG property = kControls[i].property;
    settings.push_back({kControls[i].name,
                        [&filter, property] {
                          // One lock spans both reads, so the value and the flags come from the
                          // same moment. The value goes to bytes 0 to 3, the flags to 4 to 7.
                          std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
                          const ProcAmpControl& c = filter.ProcAmp(property);
                          Bytes bytes = FromI32(c.value);
                          const Bytes flags = FromI32(c.flags);
                          bytes.insert(bytes.end(), flags.begin(), flags.end());
                          return bytes;
                        },
                        [&filter, property](const Bytes& bytes) {
                          std::int32_t value = 0;
                          std::int32_t flags = 0;
                          // The size is tested first: the slices at offset 4 are formed only once
                          // the record is known to have 8 bytes.
                          if (bytes.size() != 8 ||
                              !ToI32(Bytes(bytes.begin(), bytes.begin() + 4), value) ||
                              !ToI32(Bytes(bytes.begin() + 4, bytes.end()), flags)) {
                            return false;
                          }
                          std::lock_guard<std::recursive_mutex> lock(filter.Mutex());
                          ProcAmpControl& c = filter.ProcAmp(property);
                          // The test comes before both assignments, so a refused record changes
                          // neither part. With a range of 0 to 100, a stored 101 is turned down
                          // and its flags are not taken either.
                          if (value < c.minimum || value > c.maximum) return false;
                          c.value = value;
                          c.flags = flags;
                          return true;
                        }});
  }
}

// Any length from 0 to 256 bytes is passed on, which leaves room for two 128-byte EDID blocks; a
// longer value is refused before the device sees it.
Setting EdidSetting(std::string name, std::function<Bytes()> get,
                    std::function<void(const Bytes&)> set) {
  return {std::move(name), std::move(get), [set](const Bytes& bytes) {
            if (bytes.size() > 256) return false;
            set(bytes);
            return true;
          }};
}

}  // namespace

Bytes StateBinding::FlashContent() const {
  return ks_.Flash().Contents();
}

// Only content of exactly the flash's size is loaded, from offset 0, so a restore replaces all of
// it; on a mismatch the flash is not touched.
bool StateBinding::RestoreFlash(const Bytes& content) {
  SimFlash& flash = ks_.Flash();
  if (content.size() != flash.Size()) return false;
  flash.Load(0, content);
  return true;
}

std::unique_ptr<StateBinding> BindCvbs(CvbsDevice& d) {
  std::vector<Setting> settings;
  // The four margins form one 16-byte record in the order left, right, top, bottom. Margins (8, 8,
  // 0, 0) are stored as 08 00 00 00 08 00 00 00 and eight zero bytes. No fields are named, so a
  // change of one margin stores all four.
  settings.push_back({"cvbs.margins",
                      [&d] {
                        const CvbsMargins m = d.Margins();
                        Bytes bytes;
                        for (std::int32_t v : {m.left, m.right, m.top, m.bottom}) {
                          const Bytes b = FromI32(v);
                          bytes.insert(bytes.end(), b.begin(), b.end());
                        }
                        return bytes;
                      },
                      [&d](const Bytes& bytes) {
                        if (bytes.size() != 16) return false;
                        std::int32_t v[4] = {};
                        for (std::size_t i = 0; i < 4; ++i) {
                          // The result needs no test: the size check above makes every slice
                          // exactly four bytes, the one thing ToI32 asks for.
                          ToI32(Bytes(bytes.begin() + 4 * i, bytes.begin() + 4 * i + 4), v[i]);
                        }
                        d.SetMargins(CvbsMargins{v[0], v[1], v[2], v[3]});
                        return true;
                      }});
  settings.push_back(I32Setting(
      "cvbs.square_pixel", [&d] { return d.SquarePixelMode(); },
      [&d](std::int32_t v) { d.SetSquarePixelMode(v); }));
  settings.push_back(I32Setting(
      "cvbs.scale", [&d] { return d.ScaleType(); }, [&d](std::int32_t v) { d.SetScaleType(v); }));
  settings.push_back(I32Setting(
      "cvbs.deinterlace", [&d] { return d.DeinterlaceType(); },
      [&d](std::int32_t v) { d.SetDeinterlaceType(v); }));
  // Four controls: this device's table has no colour.enable, and a stored one would be reported as
  // unknown.
  AddColour(settings, d, 4);
  return std::make_unique<TableBinding>(d, std::move(settings));
}

std::unique_ptr<StateBinding> BindHd(HdDevice& d) {
  const GUID& hd = PROPSETID_HD_CAPTURE;
  std::vector<Setting> settings;
  settings.push_back(I32Setting(
      "hd.input", [&d] { return d.InputType(); }, [&d](std::int32_t v) { d.SetInputType(v); }));
  settings.push_back(I32Setting(
      "hd.auto_input", [&d] { return d.AutoDetect(); },
      [&d](std::int32_t v) { d.SetAutoDetect(v); }));
  // The clip record carries the sampling count (offset 8) beside the window
  // (12 to 27): seven 32-bit fields.
  settings.push_back(PropertySetting("hd.clip", d, hd, KSPROPERTY_HD_CLIP_SETTINGS));
  // PropertySetting leaves the field list empty, so it is filled in here. This must directly
  // follow the push of hd.clip, since back() means whichever setting was added last.
  settings.back().fields = Fields32({0, 4, 8, 12, 16, 20, 24});
  settings.push_back(ByteSetting(
      "hd.sampling_phase", [&d] { return d.SamplingPhase(); },
      [&d](std::uint8_t v) { d.SetSamplingPhase(v); }));
  // This property and the three after it name no fields, so a change to any byte stores the
  // property whole.
  settings.push_back(PropertySetting("hd.scale", d, hd, KSPROPERTY_HD_SCALE_TYPE));
  settings.push_back(PropertySetting("hd.deinterlace", d, hd, KSPROPERTY_HD_DEINTERLACE_TYPE));
  settings.push_back(PropertySetting("hd.flip", d, hd, KSPROPERTY_HD_FLIP_MODE));
  settings.push_back(PropertySetting("hd.rgb", d, hd, KSPROPERTY_HD_RGB_COMPONENT_PROC));
  settings.push_back(EdidSetting(
      "hd.edid", [&d] { return d.Edid(); }, [&d](const Bytes& e) { d.SetEdid(e); }));
  settings.push_back(
      PropertySetting("hd.hdcp_content", d, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT));
  AddColour(settings, d, 5);
  return std::make_unique<TableBinding>(d, std::move(settings));
}

std::unique_ptr<StateBinding> BindZal(ZalDevice& d) {
  std::vector<Setting> settings;
  settings.push_back({"zal.input", [&d] { return FromU32(d.InputSource()); },
                      [&d](const Bytes& bytes) {
                        std::uint32_t code = 0;
                        if (!ToU32(bytes, code)) return false;
                        // The device's own list decides which codes are taken. A code it does not
                        // list gives false, and the current input stays.
                        for (ULONG listed : d.InputSources()) {
                          if (listed == code) {
                            d.SetInputSource(code);
                            return true;
                          }
                        }
                        return false;
                      }});
  settings.push_back(I32Setting(
      "zal.auto_input", [&d] { return d.AutoInputDetection(); },
      [&d](std::int32_t v) { d.SetAutoInputDetection(v); }));
  // The card's settings record: clip rectangle, scale and deinterlace codes
  // and the card's own bytes.
  settings.push_back({"zal.settings", [&d] { return d.ProcessingSettings(); },
                      [&d](const Bytes& bytes) {
                        // The expected size is that of the record the device returns now, so no
                        // length is fixed here.
                        if (bytes.size() != d.ProcessingSettings().size()) return false;
                        d.SetProcessingSettings(bytes);
                        return true;
                      },
                      // The clip rectangle at 4 to 19, the deinterlace and
                      // scale codes at 41 and 45.
                      Fields32({4, 8, 12, 16, 41, 45})});
  settings.push_back(ByteSetting(
      "zal.phase", [&d] { return d.Phase(); }, [&d](std::uint8_t v) { d.SetPhase(v); }));
  // The automatic phase flag has no setter of its own: the card's interface
  // takes it, as from the library.
  settings.push_back(ByteSetting(
      "zal.auto_phase", [&d] { return d.AutoPhase(); },
      [&d](std::uint8_t v) {
        // The query hands out a counted reference, as COM does, so the Release below must pair
        // with it; the early return holds none.
        IZalCaptureDevice* zal = nullptr;
        if (FAILED(d.QueryOwnInterface(IID_IZalCaptureDevice, reinterpret_cast<void**>(&zal))) ||
            zal == nullptr) {
          return;
        }
        zal->SetAutoPhase(v);
        zal->Release();
      }));
  // The sampling count the library sets lives in the timing and the signal
  // status; it is put back only on a timing that has one.
  settings.push_back(
      {"zal.sampling_count",
       [&d] {
         // Stored low byte first: 2200 is 0x0898 and becomes 98 08, which the writer joins again
         // as 0x98 | 0x08 << 8.
         const std::uint16_t count = d.Timing().samplingCount;
         return Bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
       },
       [&d](const Bytes& bytes) {
         if (bytes.size() != 2) return false;
         // Works on a copy of the current timing, so everything but the count goes back as it was.
         // Without a valid timing it returns before either record is set.
         ZalTiming timing = d.Timing();
         if (!timing.valid) return false;
         const auto count = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
         timing.samplingCount = count;
         d.SetTiming(timing);
         // The signal status holds the same count and is set along with the timing; otherwise the
         // two would disagree after a restore.
         ZalSignal signal = d.Signal();
         signal.samplingCount = count;
         d.SetSignal(signal);
         return true;
       }});
  settings.push_back(EdidSetting(
      "zal.edid", [&d] { return d.Edid(); }, [&d](const Bytes& e) { d.SetEdid(e); }));
  settings.push_back(
      PropertySetting("zal.hdcp_content", d, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_CONTENT));
  AddColour(settings, d, 5);
  return std::make_unique<TableBinding>(d, std::move(settings));
}

// With an empty table Capture returns no entries and Restore reports every stored name except the
// flash entry, while the flash still passes through the base class.
std::unique_ptr<StateBinding> BindUsb(UsbDevice& d) {
  // The USB device has no setting a library call changes; its flash stays.
  return std::make_unique<TableBinding>(d, std::vector<Setting>());
}

}  // namespace zqp::sim::state
