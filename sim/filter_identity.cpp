#include "sim/filter_identity.h"

namespace zqp::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int Index(Iface which) {
  return static_cast<int>(which);
}

}  // namespace

// --- the interface objects ----------------------------------------------------------

class FilterIdentity::UnknownObject final
    : public CountedInterface<IUnknown, Iface::Unknown, FilterIdentity> {
 public:
  using CountedInterface::CountedInterface;
};

class FilterIdentity::PropertySetObject final
    : public CountedInterface<IKsPropertySet, Iface::PropertySet, FilterIdentity> {
 public:
  using CountedInterface::CountedInterface;

  HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength) override {
    return owner_.recorder_.Dispatch(CallRecord(CallKind::Set)
                                         .On(set, id)
                                         .Instance(instance, instanceLength)
                                         .Buffer(dataLength)
                                         .Sent(data, dataLength),
                                     [&] { return owner_.store_.Set(set, id, data, dataLength); });
  }

  HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength,
                                LPVOID data, DWORD dataLength, DWORD* returned) override {
    return owner_.recorder_.Dispatch(
        CallRecord(CallKind::Get)
            .On(set, id)
            .Instance(instance, instanceLength)
            .Buffer(dataLength)
            .Answers(data, dataLength, returned),
        [&] { return owner_.store_.Get(set, id, data, dataLength, returned); });
  }

  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    return owner_.recorder_.Dispatch(
        CallRecord(CallKind::QuerySupported).On(set, id).Answers(support),
        [&] { return owner_.store_.QuerySupported(set, id, support); });
  }
};

class FilterIdentity::ControlObject final
    : public CountedInterface<IKsControl, Iface::Control, FilterIdentity> {
 public:
  using CountedInterface::CountedInterface;

  // The filter answers no property through IKsControl.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data,
                                       ULONG dataLength, ULONG* returned) override {
    return owner_.recorder_.Dispatch(CallRecord(CallKind::KsProperty)
                                         .Request(property, propertyLength)
                                         .Buffer(dataLength)
                                         .Answers(data, dataLength, returned),
                                     [] { return E_NOTIMPL; });
  }

  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data,
                                     ULONG dataLength, ULONG* returned) override {
    return owner_.recorder_.Dispatch(CallRecord(CallKind::KsMethod)
                                         .Request(method, methodLength)
                                         .Buffer(dataLength)
                                         .Sent(data, dataLength)
                                         .Answers(data, dataLength, returned),
                                     [&] {
                                       if (method == nullptr || methodLength < sizeof(KSMETHOD))
                                         return E_INVALIDARG;
                                       return owner_.store_.Method(*method, data, dataLength,
                                                                   returned);
                                     });
  }

  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data,
                                    ULONG dataLength, ULONG*) override {
    return owner_.recorder_.Dispatch(CallRecord(CallKind::KsEvent)
                                         .Request(event, eventLength)
                                         .Buffer(dataLength)
                                         .Sent(data, dataLength),
                                     [&] {
                                       if (event == nullptr || eventLength < sizeof(KSEVENT))
                                         return E_INVALIDARG;
                                       if (data == nullptr || dataLength < sizeof(KSEVENTDATA))
                                         return E_INVALIDARG;
                                       return owner_.store_.Event(
                                           *event, *static_cast<const KSEVENTDATA*>(data));
                                     });
  }
};

class FilterIdentity::ProcAmpObject final
    : public CountedInterface<IAMVideoProcAmp, Iface::VideoProcAmp, FilterIdentity> {
 public:
  using CountedInterface::CountedInterface;

  HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step,
                                     LONG* defaultValue, LONG* caps) override {
    return owner_.recorder_.Dispatch(CallRecord(CallKind::ProcAmpGetRange)
                                         .Id(static_cast<ULONG>(property))
                                         .Answers({minimum, maximum, step, defaultValue, caps}),
                                     [&] {
                                       return owner_.store_.ProcAmpRange(property, minimum, maximum,
                                                                         step, defaultValue, caps);
                                     });
  }

  HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) override {
    return owner_.recorder_.Dispatch(
        CallRecord(CallKind::ProcAmpSet)
            .Id(static_cast<ULONG>(property))
            .Value(value)
            .Flags(static_cast<ULONG>(flags)),
        [&] { return owner_.store_.ProcAmpSet(property, value, flags); });
  }

  HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) override {
    return owner_.recorder_.Dispatch(
        CallRecord(CallKind::ProcAmpGet)
            .Id(static_cast<ULONG>(property))
            .Answers({value, flags, nullptr, nullptr, nullptr}),
        [&] { return owner_.store_.ProcAmpGet(property, value, flags); });
  }
};

// --- the identity -------------------------------------------------------------------

FilterIdentity::FilterIdentity(std::recursive_mutex& mutex, CallRecorder& recorder,
                               PropertyStore& store)
    : mutex_(mutex),
      recorder_(recorder),
      store_(store),
      unknown_(std::make_unique<UnknownObject>(*this)),
      propertySet_(std::make_unique<PropertySetObject>(*this)),
      control_(std::make_unique<ControlObject>(*this)),
      procAmp_(std::make_unique<ProcAmpObject>(*this)) {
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

FilterIdentity::~FilterIdentity() = default;

IUnknown* FilterIdentity::Unknown() {
  return unknown_.get();
}
IKsPropertySet* FilterIdentity::PropertySet() {
  return propertySet_.get();
}
IKsControl* FilterIdentity::Control() {
  return control_.get();
}
IAMVideoProcAmp* FilterIdentity::ProcAmp() {
  return procAmp_.get();
}

void FilterIdentity::SetAvailability(Iface which, Availability availability) {
  Lock lock(mutex_);
  availability_[Index(which)] = availability;
}

void FilterIdentity::RegisterInterface(Iface which, REFIID iid, IUnknown* object) {
  Lock lock(mutex_);
  objects_[Index(which)] = object;
  iids_[Index(which)] = iid;
  availability_[Index(which)] = kAvailable;
}

long FilterIdentity::RefCount(Iface which) const {
  return refs_[Index(which)].load();
}

long FilterIdentity::OutstandingReferences() const {
  long total = 0;
  for (int i = 0; i < kCount; ++i) {
    total += refs_[i].load() - (i == Index(Iface::Unknown) ? 1 : 0);
  }
  return total;
}

ULONG FilterIdentity::AddRef(Iface which) {
  const long now = ++refs_[Index(which)];
  if (outer_ != nullptr) return outer_->AddRef();
  return static_cast<ULONG>(now);
}

ULONG FilterIdentity::Release(Iface which) {
  {
    Lock lock(mutex_);
    // Logged for the tests, like the journal: a device that runs for hours
    // with its journal off (the tool, a virtual card) keeps no growing log.
    if (recorder_.JournalEnabled()) releaseLog_.push_back(which);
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

std::vector<Iface> FilterIdentity::ReleaseLog() const {
  Lock lock(mutex_);
  return releaseLog_;
}

void FilterIdentity::ClearReleaseLog() {
  Lock lock(mutex_);
  releaseLog_.clear();
}

void FilterIdentity::SetOuter(IUnknown* outer) {
  Lock lock(mutex_);
  outer_ = outer;
}

int FilterIdentity::Find(REFIID iid) const {
  for (int i = 0; i < kCount; ++i) {
    if (objects_[i] != nullptr && IsEqualGUID(iids_[i], iid)) return i;
  }
  return -1;
}

HRESULT FilterIdentity::QueryInterface(REFIID iid, void** object) {
  if (outer_ != nullptr) {
    bool own = false;
    if (!IsEqualGUID(iid, IID_IUnknown)) {
      Lock lock(mutex_);
      own = Find(iid) >= 0;
    }
    if (!own) return outer_->QueryInterface(iid, object);
  }
  return QueryOwnInterface(iid, object);
}

HRESULT FilterIdentity::QueryOwnInterface(REFIID iid, void** object) {
  Lock lock(mutex_);
  if (object == nullptr) {
    recorder_.Note(CallRecord(CallKind::QueryInterface).On(iid, 0), E_POINTER);
    return E_POINTER;
  }
  *object = nullptr;
  const int found = Find(iid);
  const Availability a = recorder_.Query(iid, found >= 0 ? availability_[found] : kAbsent);
  if (found >= 0 && a.handOut) {
    ++refs_[found];
    if (outer_ != nullptr) outer_->AddRef();
    *object = objects_[found];
  }
  recorder_.Note(CallRecord(CallKind::QueryInterface).On(iid, 0).Value(*object != nullptr ? 1 : 0),
                 a.result);
  return a.result;
}

}  // namespace zqp::sim
