// The COM identity of a simulated filter: one interface object and one
// reference count per interface (IUnknown, IKsPropertySet, IKsControl,
// IAMVideoProcAmp, and any a family device registers), what QueryInterface
// answers for each, and the aggregation into an outer object.
//
// The filter's own interface objects live here: each turns its calls into a
// CallRecord for the call recorder around the property store's answer.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/call_recorder.h"
#include "sim/property_store.h"
#include "zqp_os.h"

namespace zqp::sim {

enum class Iface : int { Unknown, PropertySet, Control, VideoProcAmp, Zal, kCount };

// The IUnknown part of one of a filter's interface objects: its queries are
// the filter's, its references counted as those of `kWhich`. `Owner` offers
// QueryInterface, AddRef(Iface) and Release(Iface) (FilterIdentity, or the
// SimFilter a family device's object is registered on).
template <class Interface, Iface kWhich, class Owner>
class CountedInterface : public Interface {
 public:
  explicit CountedInterface(Owner& owner) : owner_(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return owner_.QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(kWhich); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(kWhich); }

 protected:
  Owner& owner_;
};

class FilterIdentity {
 public:
  // Works under `mutex`, the filter's lock; journals its queries in
  // `recorder`, which with `store` answers the interface objects' calls.
  FilterIdentity(std::recursive_mutex& mutex, CallRecorder& recorder, PropertyStore& store);
  ~FilterIdentity();
  FilterIdentity(const FilterIdentity&) = delete;
  FilterIdentity& operator=(const FilterIdentity&) = delete;

  IUnknown* Unknown();
  IKsPropertySet* PropertySet();
  IKsControl* Control();
  IAMVideoProcAmp* ProcAmp();

  // --- what SimFilter offers of these (see there)
  void SetAvailability(Iface which, Availability availability);
  void RegisterInterface(Iface which, REFIID iid, IUnknown* object);
  long RefCount(Iface which) const;
  long OutstandingReferences() const;
  bool OverReleased() const { return overReleased_.load(); }
  ULONG AddRef(Iface which);
  ULONG Release(Iface which);
  std::vector<Iface> ReleaseLog() const;
  void ClearReleaseLog();
  HRESULT QueryInterface(REFIID iid, void** object);
  void SetOuter(IUnknown* outer);
  HRESULT QueryOwnInterface(REFIID iid, void** object);

 private:
  class UnknownObject;
  class PropertySetObject;
  class ControlObject;
  class ProcAmpObject;

  static constexpr int kCount = static_cast<int>(Iface::kCount);

  // The position of `iid` among the interfaces that have an object, or -1.
  int Find(REFIID iid) const;

  std::recursive_mutex& mutex_;
  CallRecorder& recorder_;
  PropertyStore& store_;
  std::unique_ptr<UnknownObject> unknown_;
  std::unique_ptr<PropertySetObject> propertySet_;
  std::unique_ptr<ControlObject> control_;
  std::unique_ptr<ProcAmpObject> procAmp_;
  std::array<std::atomic<long>, kCount> refs_{};
  std::array<Availability, kCount> availability_{};
  std::array<IUnknown*, kCount> objects_{};
  std::array<IID, kCount> iids_{};
  std::atomic<bool> overReleased_{false};
  std::vector<Iface> releaseLog_;
  IUnknown* outer_ = nullptr;
};

}  // namespace zqp::sim
