#include "sim/sim_filter.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <tuple>

namespace zqp::sim {
namespace {

bool GuidLess(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

constexpr int Index(Iface which) {
  return static_cast<int>(which);
}

}  // namespace

bool SimFilter::Key::operator<(const Key& other) const {
  if (GuidLess(set, other.set)) return true;
  if (GuidLess(other.set, set)) return false;
  return id < other.id;
}

bool SimFilter::SetKey::operator<(const SetKey& other) const {
  return GuidLess(set, other.set);
}

// --- the interface objects ----------------------------------------------------

class SimFilter::UnknownImpl final : public IUnknown {
 public:
  explicit UnknownImpl(SimFilter& owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(Iface::Unknown); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(Iface::Unknown); }

 private:
  SimFilter& owner_;
};

class SimFilter::PropertySetImpl final : public IKsPropertySet {
 public:
  explicit PropertySetImpl(SimFilter& owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(Iface::PropertySet); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(Iface::PropertySet); }

  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength) override {
    Call call;
    call.kind = CallKind::Set;
    call.set = set;
    call.id = id;
    call.size = dataLength;
    call.requestSize = instanceLength;
    call.value = instance != nullptr ? 1 : 0;
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      call.data.assign(bytes, bytes + dataLength);
    }
    return owner_.Dispatch(std::move(call),
                           [&] { return owner_.DoSet(set, id, data, dataLength); });
  }

  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength, DWORD* returned) override {
    Call call;
    call.kind = CallKind::Get;
    call.set = set;
    call.id = id;
    call.size = dataLength;
    call.requestSize = instanceLength;
    call.value = instance != nullptr ? 1 : 0;
    CallOutputs out;
    out.data = data;
    out.size = dataLength;
    out.returned = returned;
    return owner_.Dispatch(
        std::move(call), [&] { return owner_.DoGet(set, id, data, dataLength, returned); }, out);
  }

  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    Call call;
    call.kind = CallKind::QuerySupported;
    call.set = set;
    call.id = id;
    CallOutputs out;
    out.support = support;
    return owner_.Dispatch(
        std::move(call), [&] { return owner_.DoQuerySupported(set, id, support); }, out);
  }

 private:
  SimFilter& owner_;
};

class SimFilter::ControlImpl final : public IKsControl {
 public:
  explicit ControlImpl(SimFilter& owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(Iface::Control); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(Iface::Control); }

  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                       ULONG dataLength, ULONG* returned) override {
    Call call;
    call.kind = CallKind::KsProperty;
    if (property != nullptr) {
      call.set = property->Set;
      call.id = property->Id;
      call.flags = property->Flags;
    }
    call.requestSize = propertyLength;
    call.size = dataLength;
    CallOutputs out;
    out.data = data;
    out.size = dataLength;
    out.returned = returned;
    return owner_.Dispatch(
        std::move(call), [] { return E_NOTIMPL; }, out);
  }

  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data,
                                     ULONG dataLength, ULONG* returned) override {
    Call call;
    call.kind = CallKind::KsMethod;
    if (method != nullptr) {
      call.set = method->Set;
      call.id = method->Id;
      call.flags = method->Flags;
    }
    call.requestSize = methodLength;
    call.size = dataLength;
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      call.data.assign(bytes, bytes + dataLength);
    }
    CallOutputs out;
    out.data = data;
    out.size = dataLength;
    out.returned = returned;
    return owner_.Dispatch(
        std::move(call),
        [&] {
          if (method == nullptr || methodLength < sizeof(KSMETHOD)) return E_INVALIDARG;
          return owner_.DoMethod(*method, data, dataLength, returned);
        },
        out);
  }

  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data,
                                    ULONG dataLength, ULONG*) override {
    Call call;
    call.kind = CallKind::KsEvent;
    if (event != nullptr) {
      call.set = event->Set;
      call.id = event->Id;
      call.flags = event->Flags;
    }
    call.requestSize = eventLength;
    call.size = dataLength;
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      call.data.assign(bytes, bytes + dataLength);
    }
    return owner_.Dispatch(std::move(call), [&] {
      if (event == nullptr || eventLength < sizeof(KSEVENT)) return E_INVALIDARG;
      if (data == nullptr || dataLength < sizeof(KSEVENTDATA)) return E_INVALIDARG;
      return owner_.DoEvent(*event, static_cast<const KSEVENTDATA*>(data), dataLength);
    });
  }

 private:
  SimFilter& owner_;
};

class SimFilter::ProcAmpImpl final : public IAMVideoProcAmp {
 public:
  explicit ProcAmpImpl(SimFilter& owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(Iface::VideoProcAmp); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(Iface::VideoProcAmp); }

  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step,
                                     LONG* defaultValue, LONG* caps) override {
    Call call;
    call.kind = CallKind::ProcAmpGetRange;
    call.id = static_cast<ULONG>(property);
    CallOutputs out;
    out.values = {minimum, maximum, step, defaultValue, caps};
    return owner_.Dispatch(
        std::move(call),
        [&] {
          auto it = owner_.procAmps_.find(property);
          if (it == owner_.procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
          if (!minimum || !maximum || !step || !defaultValue || !caps) return E_POINTER;
          *minimum = it->second.minimum;
          *maximum = it->second.maximum;
          *step = it->second.step;
          *defaultValue = it->second.defaultValue;
          *caps = it->second.caps;
          return S_OK;
        },
        out);
  }

  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override {
    Call call;
    call.kind = CallKind::ProcAmpSet;
    call.id = static_cast<ULONG>(property);
    call.value = value;
    call.flags = static_cast<ULONG>(flags);
    return owner_.Dispatch(std::move(call), [&] {
      auto it = owner_.procAmps_.find(property);
      if (it == owner_.procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
      if (value < it->second.minimum || value > it->second.maximum) return E_INVALIDARG;
      it->second.value = value;
      it->second.flags = flags;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override {
    Call call;
    call.kind = CallKind::ProcAmpGet;
    call.id = static_cast<ULONG>(property);
    CallOutputs out;
    out.values = {value, flags, nullptr, nullptr, nullptr};
    return owner_.Dispatch(
        std::move(call),
        [&] {
          auto it = owner_.procAmps_.find(property);
          if (it == owner_.procAmps_.end()) return E_PROP_ID_UNSUPPORTED;
          if (value == nullptr || flags == nullptr) return E_POINTER;
          *value = it->second.value;
          *flags = it->second.flags;
          return S_OK;
        },
        out);
  }

 private:
  SimFilter& owner_;
};

// --- the filter -----------------------------------------------------------------

SimFilter::SimFilter()
    : unknown_(std::make_unique<UnknownImpl>(*this)),
      propertySet_(std::make_unique<PropertySetImpl>(*this)),
      control_(std::make_unique<ControlImpl>(*this)),
      procAmp_(std::make_unique<ProcAmpImpl>(*this)) {
  objects_[Index(Iface::Unknown)] = unknown_.get();
  objects_[Index(Iface::PropertySet)] = propertySet_.get();
  objects_[Index(Iface::Control)] = control_.get();
  objects_[Index(Iface::VideoProcAmp)] = procAmp_.get();
  iids_[Index(Iface::Unknown)] = IID_IUnknown;
  iids_[Index(Iface::PropertySet)] = IID_IKsPropertySet;
  iids_[Index(Iface::Control)] = IID_IKsControl;
  iids_[Index(Iface::VideoProcAmp)] = IID_IAMVideoProcAmp;
  for (auto& a : availability_)
    a = kAvailable;
  availability_[Index(Iface::Zal)] = kAbsent;
  refs_[Index(Iface::Unknown)] = 1;  // the owner's reference
}

SimFilter::~SimFilter() = default;

IUnknown* SimFilter::Unknown() {
  return unknown_.get();
}
IKsPropertySet* SimFilter::PropertySetInterface() {
  return propertySet_.get();
}
IKsControl* SimFilter::ControlInterface() {
  return control_.get();
}
IAMVideoProcAmp* SimFilter::ProcAmpInterface() {
  return procAmp_.get();
}

void SimFilter::SetAvailability(Iface which, Availability availability) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  availability_[Index(which)] = availability;
}

void SimFilter::RegisterInterface(Iface which, REFIID iid, IUnknown* object) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objects_[Index(which)] = object;
  iids_[Index(which)] = iid;
  availability_[Index(which)] = kAvailable;
}

long SimFilter::RefCount(Iface which) const {
  return refs_[Index(which)].load();
}

long SimFilter::OutstandingReferences() const {
  long total = 0;
  for (int i = 0; i < Index(Iface::kCount); ++i) {
    total += refs_[i].load() - (i == Index(Iface::Unknown) ? 1 : 0);
  }
  return total;
}

ULONG SimFilter::AddRef(Iface which) {
  const long now = ++refs_[Index(which)];
  if (outer_ != nullptr) return outer_->AddRef();
  return static_cast<ULONG>(now);
}

std::vector<Iface> SimFilter::ReleaseLog() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return releaseLog_;
}

void SimFilter::ClearReleaseLog() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  releaseLog_.clear();
}

ULONG SimFilter::Release(Iface which) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Logged for the tests, like the journal: a device that runs for hours
    // with its journal off (the tool, a virtual card) keeps no growing log.
    if (journalEnabled_) releaseLog_.push_back(which);
  }
  const long now = --refs_[Index(which)];
  if (now < 0) {
    overReleased_ = true;
    refs_[Index(which)] = 0;
    return 0;
  }
  // The outer object may go with this reference, and the filter with it.
  if (outer_ != nullptr) return outer_->Release();
  return static_cast<ULONG>(now);
}

void SimFilter::SetOuter(IUnknown* outer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  outer_ = outer;
}

HRESULT SimFilter::QueryInterface(REFIID iid, void** object) {
  if (outer_ != nullptr) {
    bool own = false;
    if (!IsEqualGUID(iid, IID_IUnknown)) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      for (int i = 0; i < Index(Iface::kCount) && !own; ++i)
        own = objects_[i] != nullptr && IsEqualGUID(iids_[i], iid);
    }
    if (!own) return outer_->QueryInterface(iid, object);
  }
  return QueryOwnInterface(iid, object);
}

HRESULT SimFilter::QueryOwnInterface(REFIID iid, void** object) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Call call;
  call.kind = CallKind::QueryInterface;
  call.set = iid;
  if (object == nullptr) {
    call.result = E_POINTER;
    if (journalEnabled_) journal_.push_back(call);
    return E_POINTER;
  }
  *object = nullptr;
  int found = -1;
  for (int i = 0; i < Index(Iface::kCount); ++i) {
    if (objects_[i] != nullptr && IsEqualGUID(iids_[i], iid)) {
      found = i;
      break;
    }
  }
  Availability a = found >= 0 ? availability_[found] : Availability{E_NOINTERFACE, false};
  if (hook_ != nullptr) a = hook_->Query(iid, a);
  const HRESULT result = a.result;
  if (found >= 0 && a.handOut) {
    ++refs_[found];
    if (outer_ != nullptr) outer_->AddRef();
    *object = objects_[found];
  }
  call.result = result;
  call.value = *object != nullptr ? 1 : 0;
  if (journalEnabled_) journal_.push_back(std::move(call));
  return result;
}

Property& SimFilter::Prop(REFGUID set, ULONG id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return properties_[Key{set, id}];
}

Property* SimFilter::FindProp(REFGUID set, ULONG id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = properties_.find(Key{set, id});
  return it == properties_.end() ? nullptr : &it->second;
}

void SimFilter::SetProp(REFGUID set, ULONG id, std::vector<std::uint8_t> value, DWORD support) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Property& p = properties_[Key{set, id}];
  p.value = std::move(value);
  p.support = support;
}

std::vector<std::uint8_t> SimFilter::PropValue(REFGUID set, ULONG id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = properties_.find(Key{set, id});
  return it == properties_.end() ? std::vector<std::uint8_t>{} : it->second.value;
}

void SimFilter::RemoveProp(REFGUID set, ULONG id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  properties_.erase(Key{set, id});
}

void SimFilter::RemoveSet(REFGUID set) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = properties_.begin(); it != properties_.end();) {
    if (IsEqualGUID(it->first.set, set)) {
      it = properties_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SimFilter::HasSet(REFGUID set) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::any_of(properties_.begin(), properties_.end(),
                     [&](const auto& entry) { return IsEqualGUID(entry.first.set, set); });
}

void SimFilter::SetMethod(REFGUID set, ULONG id, MethodHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  methods_[Key{set, id}] = std::move(handler);
}

void SimFilter::RemoveMethod(REFGUID set, ULONG id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  methods_.erase(Key{set, id});
}

void SimFilter::SetEventSet(REFGUID set, EventHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  events_[SetKey{set}] = std::move(handler);
}

ProcAmpControl& SimFilter::ProcAmp(LONG property) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return procAmps_[property];
}

void SimFilter::RemoveProcAmp(LONG property) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  procAmps_.erase(property);
}

void SimFilter::AddFault(const Fault& fault) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  faults_.push_back(FaultState{fault, 0, 0});
}

void SimFilter::FailCallNumber(std::size_t k, HRESULT result) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  failAt_ = driverCalls_.load() + k;
  failAtResult_ = result;
}

void SimFilter::ClearFaults() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  faults_.clear();
  failAt_.reset();
}

void SimFilter::SetCallDelay(std::chrono::microseconds delay) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  delay_ = delay;
}

std::vector<Call> SimFilter::Journal() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return journal_;
}

std::vector<Call> SimFilter::Calls(CallKind kind) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : journal_) {
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

std::vector<Call> SimFilter::Calls(CallKind kind, REFGUID set) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : journal_) {
    if (c.kind == kind && IsEqualGUID(c.set, set)) out.push_back(c);
  }
  return out;
}

std::vector<Call> SimFilter::Calls(CallKind kind, REFGUID set, ULONG id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : journal_) {
    if (c.kind == kind && IsEqualGUID(c.set, set) && c.id == id) out.push_back(c);
  }
  return out;
}

void SimFilter::ClearJournal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  journal_.clear();
}

void SimFilter::SetJournalEnabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  journalEnabled_ = enabled;
}

void SimFilter::SetDriverHook(DriverHook* hook) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  hook_ = hook;
}

HRESULT SimFilter::Dispatch(Call call, const std::function<HRESULT()>& perform) {
  return Dispatch(std::move(call), perform, CallOutputs{});
}

HRESULT SimFilter::Dispatch(Call call, const std::function<HRESULT()>& perform,
                            const CallOutputs& outputs) {
  std::chrono::microseconds delay{0};
  HRESULT result = S_OK;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::size_t number = ++driverCalls_;
    delay = delay_;
    bool faulted = false;
    bool performFirst = false;
    HRESULT faultResult = S_OK;
    if (failAt_ && *failAt_ == number) {
      faulted = true;
      faultResult = failAtResult_;
      failAt_.reset();
    }
    for (FaultState& f : faults_) {
      if (faulted) break;
      if (f.fault.kind != call.kind) continue;
      if (f.fault.set && !IsEqualGUID(*f.fault.set, call.set)) continue;
      if (f.fault.id && *f.fault.id != call.id) continue;
      if (f.seen++ < f.fault.skip) continue;
      if (f.fault.times >= 0 && f.applied >= f.fault.times) continue;
      ++f.applied;
      faulted = true;
      performFirst = f.fault.perform;
      faultResult = f.fault.result;
    }
    if (!faulted || performFirst) {
      const HRESULT performed = perform();
      result = faulted ? faultResult : performed;
    } else {
      result = faultResult;
    }
    if (hook_ != nullptr) result = hook_->Answer(call, result, outputs);
    call.result = result;
    if (journalEnabled_) journal_.push_back(std::move(call));
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return result;
}

HRESULT SimFilter::LookUp(REFGUID set, DWORD id, Property** property) {
  auto it = properties_.find(Key{set, id});
  if (it == properties_.end()) {
    return HasSet(set) ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
  }
  *property = &it->second;
  return S_OK;
}

HRESULT SimFilter::DoQuerySupported(REFGUID set, DWORD id, DWORD* support) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if (support == nullptr) return E_POINTER;
  *support = p->support;
  return S_OK;
}

HRESULT SimFilter::DoGet(REFGUID set, DWORD id, void* data, DWORD size, DWORD* returned) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if ((p->support & KSPROPERTY_SUPPORT_GET) == 0) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr) return E_POINTER;
  if (p->onGet) p->onGet(p->value);
  if (size < p->value.size()) return kBufferTooSmall;
  if (!p->value.empty()) std::memcpy(data, p->value.data(), p->value.size());
  if (returned != nullptr) *returned = static_cast<DWORD>(p->value.size());
  return S_OK;
}

HRESULT SimFilter::DoSet(REFGUID set, DWORD id, const void* data, DWORD size) {
  Property* p = nullptr;
  const HRESULT hr = LookUp(set, id, &p);
  if (FAILED(hr)) return hr;
  if ((p->support & KSPROPERTY_SUPPORT_SET) == 0) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr) return E_POINTER;
  if (size < p->value.size()) return kBufferTooSmall;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (p->onSet) return p->onSet(bytes, size, p->value);
  if (!p->value.empty()) std::memcpy(p->value.data(), bytes, p->value.size());
  return S_OK;
}

HRESULT SimFilter::DoMethod(const KSMETHOD& method, void* data, ULONG size, ULONG* returned) {
  auto it = methods_.find(Key{method.Set, method.Id});
  if (it == methods_.end()) return E_PROP_SET_UNSUPPORTED;
  if (method.Flags != KSMETHOD_TYPE_SEND) return E_INVALIDARG;
  ULONG unused = 0;
  return it->second(static_cast<std::uint8_t*>(data), size, returned ? returned : &unused);
}

HRESULT SimFilter::DoEvent(const KSEVENT& event, const KSEVENTDATA* data, ULONG) {
  auto it = events_.find(SetKey{event.Set});
  if (it == events_.end()) return E_PROP_SET_UNSUPPORTED;
  if (event.Flags != KSEVENT_TYPE_ENABLE) return E_INVALIDARG;
  return it->second(event.Id, *data);
}

}  // namespace zqp::sim
