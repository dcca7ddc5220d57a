// The simulated driver behind a filter: a property store keyed by set and id
// (with support flags), method and event handlers keyed by set and id, and
// colour controls; and how the driver answers each kind of call from them.
//
// The contents are changed under the filter's lock (each of those members
// takes it): family devices and tests change them beside the calls of a
// firmware job's worker thread. The driver's answers run inside a dispatch of
// the call recorder, which holds the lock already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "zqp_os.h"

namespace zqp::sim {

// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): a buffer smaller than the property.
inline constexpr HRESULT kBufferTooSmall = static_cast<HRESULT>(0x8007007Au);

struct Property {
  DWORD support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  std::vector<std::uint8_t> value;  // its size is the property's size
  // Refreshes `value` before a Get (a driver computing its answer).
  std::function<void(std::vector<std::uint8_t>& value)> onGet;
  // Takes a Set; the default stores the first value.size() bytes.
  std::function<HRESULT(const std::uint8_t* data, std::size_t size,
                        std::vector<std::uint8_t>& value)>
      onSet;
};

struct ProcAmpControl {
  LONG minimum = 0;
  LONG maximum = 255;
  LONG step = 1;
  LONG defaultValue = 128;
  LONG caps = VideoProcAmp_Flags_Manual;
  LONG value = 128;
  LONG flags = VideoProcAmp_Flags_Manual;
};

using MethodHandler = std::function<HRESULT(std::uint8_t* data, ULONG size, ULONG* returned)>;
using EventHandler = std::function<HRESULT(ULONG id, const KSEVENTDATA& data)>;

class PropertyStore {
 public:
  explicit PropertyStore(std::recursive_mutex& mutex) : mutex_(mutex) {}
  PropertyStore(const PropertyStore&) = delete;
  PropertyStore& operator=(const PropertyStore&) = delete;

  // --- the contents (see SimFilter)
  Property& Prop(REFGUID set, ULONG id);
  Property* FindProp(REFGUID set, ULONG id);
  void SetProp(REFGUID set, ULONG id, std::vector<std::uint8_t> value, DWORD support);
  std::vector<std::uint8_t> PropValue(REFGUID set, ULONG id) const;
  void RemoveProp(REFGUID set, ULONG id);
  void RemoveSet(REFGUID set);
  bool HasSet(REFGUID set) const;
  void SetMethod(REFGUID set, ULONG id, MethodHandler handler);
  void RemoveMethod(REFGUID set, ULONG id);
  void SetEventSet(REFGUID set, EventHandler handler);
  ProcAmpControl& ProcAmp(LONG property);
  void RemoveProcAmp(LONG property);

  // --- the driver's answers (the caller holds the filter's lock)
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support);
  HRESULT Get(REFGUID set, DWORD id, void* data, DWORD size, DWORD* returned);
  HRESULT Set(REFGUID set, DWORD id, const void* data, DWORD size);
  HRESULT Method(const KSMETHOD& method, void* data, ULONG size, ULONG* returned);
  HRESULT Event(const KSEVENT& event, const KSEVENTDATA& data);
  HRESULT ProcAmpRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                       LONG* caps);
  HRESULT ProcAmpGet(LONG property, LONG* value, LONG* flags);
  HRESULT ProcAmpSet(LONG property, LONG value, LONG flags);

 private:
  struct Key {
    GUID set;
    ULONG id;
    bool operator<(const Key& other) const;
  };
  struct SetKey {
    GUID set;
    bool operator<(const SetKey& other) const;
  };

  // The property at `set` and `id`, or the failure that tells an unknown id
  // of a known set from an unknown set.
  HRESULT LookUp(REFGUID set, DWORD id, Property** property);

  std::recursive_mutex& mutex_;
  std::map<Key, Property> properties_;
  std::map<Key, MethodHandler> methods_;
  std::map<SetKey, EventHandler> events_;
  std::map<LONG, ProcAmpControl> procAmps_;
};

}  // namespace zqp::sim
