/*
 * Keeps the driver's contents in ordered maps and answers driver calls from them. The members that
 * change the contents take the mutex themselves, while the answering ones rely on the caller
 * holding it. Get, Set and QuerySupported go through LookUp first, so an unknown property is
 * reported before a null pointer. Methods, events and colour controls have maps of their own,
 * which neither HasSet nor RemoveSet looks at.
 */
#include "sim/property_store.h"

#include <algorithm>
#include <cstring>

namespace zqp::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// GUID is 16 bytes without padding, so this byte order is total and finds two GUIDs equal exactly
// when IsEqualGUID does. It need not match their printed order.
bool GuidLess(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

}  // namespace

// Orders by set, then by id: with set A before B, (A, 7) comes before (B, 1). Equal keys compare
// false both ways, as std::map requires.
bool PropertyStore::Key::operator<(const Key& other) const {
  if (GuidLess(set, other.set)) return true;
  if (GuidLess(other.set, set)) return false;
  return id < other.id;
}

bool PropertyStore::SetKey::operator<(const SetKey& other) const {
  return GuidLess(set, other.set);
}

// --- the contents -----------------------------------------------------------------

Property& PropertyStore::Prop(REFGUID set, ULONG id) {
  Lock lock(mutex_);
  // The reference survives changes to other entries, as map nodes do not move, but not the removal
  // of this one.
  return properties_[Key{set, id}];
}

Property* PropertyStore::FindProp(REFGUID set, ULONG id) {
  Lock lock(mutex_);
  auto it = properties_.find(Key{set, id});
  return it == properties_.end() ? nullptr : &it->second;
}

void PropertyStore::SetProp(REFGUID set, ULONG id, std::vector<std::uint8_t> value, DWORD support) {
  Lock lock(mutex_);
  // An existing entry keeps its onGet and onSet; only the value and the support flags are
  // replaced.
  Property& p = properties_[Key{set, id}];
  p.value = std::move(value);
  p.support = support;
}

std::vector<std::uint8_t> PropertyStore::PropValue(REFGUID set, ULONG id) const {
  Lock lock(mutex_);
  auto it = properties_.find(Key{set, id});
  // A copy, taken without running onGet; a missing property and an empty one look alike.
  return it == properties_.end() ? std::vector<std::uint8_t>{} : it->second.value;
}

void PropertyStore::RemoveProp(REFGUID set, ULONG id) {
  Lock lock(mutex_);
  properties_.erase(Key{set, id});
}

void PropertyStore::RemoveSet(REFGUID set) {
  Lock lock(mutex_);
  for (auto it = properties_.begin(); it != properties_.end();) {
    if (IsEqualGUID(it->first.set, set)) {
      it = properties_.erase(it);
    } else {
      ++it;
    }
  }
}

bool PropertyStore::HasSet(REFGUID set) const {
  Lock lock(mutex_);
  return std::any_of(properties_.begin(), properties_.end(),
                     [&](const auto& entry) { return IsEqualGUID(entry.first.set, set); });
}

void PropertyStore::SetMethod(REFGUID set, ULONG id, MethodHandler handler) {
  Lock lock(mutex_);
  methods_[Key{set, id}] = std::move(handler);
}

void PropertyStore::RemoveMethod(REFGUID set, ULONG id) {
  Lock lock(mutex_);
  methods_.erase(Key{set, id});
}

void PropertyStore::SetEventSet(REFGUID set, EventHandler handler) {
  Lock lock(mutex_);
  events_[SetKey{set}] = std::move(handler);
}

ProcAmpControl& PropertyStore::ProcAmp(LONG property) {
  Lock lock(mutex_);
  return procAmps_[property];
}

void PropertyStore::RemoveProcAmp(LONG property) {
  Lock lock(mutex_);
  procAmps_.erase(property);
}

// --- the driver's answers -----------------------------------------------------------

HRESULT PropertyStore::LookUp(REFGUID set, DWORD id, Property** property) {
  auto it = properties_.find(Key{set, id});
  if (it == properties_.end()) {
    // HasSet locks again, which the recursive mutex allows. With only id 1 stored in a set, id 2
    // gives E_PROP_ID_UNSUPPORTED; once id 1 is removed, both give E_PROP_SET_UNSUPPORTED.
    return HasSet(set) ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
  }
  *property = &it->second;
  return S_OK;
}

HRESULT PropertyStore::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if (support == nullptr) return E_POINTER;
  *support = p->support;
  return S_OK;
}

HRESULT PropertyStore::Get(REFGUID set, DWORD id, void* data, DWORD size, DWORD* returned) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if ((p->support & KSPROPERTY_SUPPORT_GET) == 0) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr) return E_POINTER;
  // Runs before the size check because onGet may resize the value. If it grows from 4 to 8 bytes,
  // a buffer of 4 is refused and `returned` stays unwritten.
  if (p->onGet) p->onGet(p->value);
  if (size < p->value.size()) return kBufferTooSmall;
  if (!p->value.empty()) std::memcpy(data, p->value.data(), p->value.size());
  if (returned != nullptr) *returned = static_cast<DWORD>(p->value.size());
  return S_OK;
}

HRESULT PropertyStore::Set(REFGUID set, DWORD id, const void* data, DWORD size) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if ((p->support & KSPROPERTY_SUPPORT_SET) == 0) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr) return E_POINTER;
  if (size < p->value.size()) return kBufferTooSmall;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // onSet gets all `size` bytes, and its result is the answer. Without it, a 6-byte buffer for a
  // 4-byte value stores the first 4, and the value keeps its size.
  if (p->onSet) return p->onSet(bytes, size, p->value);
  if (!p->value.empty()) std::memcpy(p->value.data(), bytes, p->value.size());
  return S_OK;
}

HRESULT PropertyStore::Method(const KSMETHOD& method, void* data, ULONG size, ULONG* returned) {
  auto it = methods_.find(Key{method.Set, method.Id});
  if (it == methods_.end()) return E_PROP_SET_UNSUPPORTED;
  if (method.Flags != KSMETHOD_TYPE_SEND) return E_INVALIDARG;
  ULONG unused = 0;
  // The handler runs in place in the map, so it must not replace or remove its own entry. It can
  // write the count without a null check.
  return it->second(static_cast<std::uint8_t*>(data), size, returned ? returned : &unused);
}

HRESULT PropertyStore::Event(const KSEVENT& event, const KSEVENTDATA& data) {
  auto it = events_.find(SetKey{event.Set});
  if (it == events_.end()) return E_PROP_SET_UNSUPPORTED;
  if (event.Flags != KSEVENT_TYPE_ENABLE) return E_INVALIDARG;
  return it->second(event.Id, data);
}

HRESULT PropertyStore::ProcAmpRange(LONG property, LONG* minimum, LONG* maximum, LONG* step,
                                    LONG* defaultValue, LONG* caps) {
  auto it = procAmps_.find(property);
  if (it == procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
  if (!minimum || !maximum || !step || !defaultValue || !caps) return E_POINTER;
  *minimum = it->second.minimum;
  *maximum = it->second.maximum;
  *step = it->second.step;
  *defaultValue = it->second.defaultValue;
  *caps = it->second.caps;
  return S_OK;
}

HRESULT PropertyStore::ProcAmpGet(LONG property, LONG* value, LONG* flags) {
  auto it = procAmps_.find(property);
  if (it == procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
  if (value == nullptr || flags == nullptr) return E_POINTER;
  *value = it->second.value;
  *flags = it->second.flags;
  return S_OK;
}

HRESULT PropertyStore::ProcAmpSet(LONG property, LONG value, LONG flags) {
  auto it = procAmps_.find(property);
  if (it == procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
  // Both ends are allowed: with 0 to 255, 255 is stored and 256 is refused, leaving value and
  // flags as they were.
  if (value < it->second.minimum || value > it->second.maximum) return E_INVALIDARG;
  it->second.value = value;
  it->second.flags = flags;
  return S_OK;
}

}  // namespace zqp::sim
