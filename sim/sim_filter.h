// A simulated capture filter: a COM object whose simulated driver answers
// IKsPropertySet, IKsControl and IAMVideoProcAmp.
//
// Three parts, one to a concern:
//  - its identity (filter_identity.h): one interface object and reference
//    count per interface, so that a test can check that the library released
//    everything it took, and the aggregation into an outer object;
//  - its driver (property_store.h): a property store keyed by set and id
//    (with support flags), method and event handlers keyed by set and id, and
//    colour controls;
//  - its call recorder (call_recorder.h): the one dispatch point every driver
//    call goes through, which applies injected results (faults), the driver
//    hook and an optional delay, and writes a journal entry with the bytes
//    the library sent.
//
// Family devices (HdDevice, CvbsDevice, ...) derive from SimFilter and fill
// the store with their properties. All methods are thread-safe: a firmware
// job's worker thread calls the driver beside the test's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "sim/call_recorder.h"
#include "sim/filter_identity.h"
#include "sim/property_store.h"
#include "zqp_os.h"

namespace zqp::sim {

class SimFilter {
 public:
  SimFilter();
  virtual ~SimFilter();
  SimFilter(const SimFilter&) = delete;
  SimFilter& operator=(const SimFilter&) = delete;

  // The filter object as the application holds it (one reference, the owner's).
  IUnknown* Unknown();
  IKsPropertySet* PropertySetInterface();
  IKsControl* ControlInterface();
  IAMVideoProcAmp* ProcAmpInterface();

  // --- interfaces and reference counts
  void SetAvailability(Iface which, Availability availability);
  // Adds an interface a family device implements (the private Zal interface).
  // `object` stays owned by the caller and must use AddRef/Release below.
  void RegisterInterface(Iface which, REFIID iid, IUnknown* object);
  long RefCount(Iface which) const;
  // References the library took and did not give back, over all interfaces
  // (the owner's reference on the filter does not count).
  long OutstandingReferences() const;
  bool OverReleased() const { return identity_.OverReleased(); }
  ULONG AddRef(Iface which);
  ULONG Release(Iface which);
  // Every Release while the journal is on, in call order.
  std::vector<Iface> ReleaseLog() const;
  void ClearReleaseLog();
  // What every interface object's QueryInterface answers. With an outer
  // object (SetOuter), IUnknown and the IIDs the filter does not have are
  // answered by the outer object.
  HRESULT QueryInterface(REFIID iid, void** object);

  // --- an outer object
  // Makes the filter part of `outer`, as COM aggregation does: one identity
  // for all the interfaces of both. Every AddRef and Release of the filter's
  // interfaces (and every reference QueryInterface hands out) also goes to
  // the outer object, and QueryInterface delegates as described above. The
  // outer object reaches the filter's interfaces through QueryOwnInterface.
  // Set before the first interface is handed out; not owned. Null (the
  // default) keeps the filter an object of its own.
  void SetOuter(IUnknown* outer);
  // QueryInterface among the filter's own interfaces only, never delegating.
  HRESULT QueryOwnInterface(REFIID iid, void** object);

  // --- the property store
  Property& Prop(REFGUID set, ULONG id);  // creates an empty property if needed
  Property* FindProp(REFGUID set, ULONG id);
  void SetProp(REFGUID set, ULONG id, std::vector<std::uint8_t> value,
               DWORD support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
  std::vector<std::uint8_t> PropValue(REFGUID set, ULONG id) const;
  void RemoveProp(REFGUID set, ULONG id);
  void RemoveSet(REFGUID set);
  bool HasSet(REFGUID set) const;

  // --- methods, events, colour controls
  void SetMethod(REFGUID set, ULONG id, MethodHandler handler);
  void RemoveMethod(REFGUID set, ULONG id);
  void SetEventSet(REFGUID set, EventHandler handler);
  ProcAmpControl& ProcAmp(LONG property);  // creates the control if needed
  void RemoveProcAmp(LONG property);

  // --- faults and timing
  void AddFault(const Fault& fault);
  // The k-th driver call from now on (1-based, counting every kind but
  // QueryInterface) answers `result` without being performed.
  void FailCallNumber(std::size_t k, HRESULT result = E_FAIL);
  void ClearFaults();
  void SetCallDelay(std::chrono::microseconds delay);
  // Installs a hook over every call (null removes it); not owned, and must
  // outlive its installation.
  void SetDriverHook(DriverHook* hook);

  // --- the journal
  std::vector<Call> Journal() const;
  std::vector<Call> Calls(CallKind kind) const;
  std::vector<Call> Calls(CallKind kind, REFGUID set) const;
  std::vector<Call> Calls(CallKind kind, REFGUID set, ULONG id) const;
  void ClearJournal();
  // Driver calls (every kind but QueryInterface) since construction.
  std::size_t DriverCallCount() const { return recorder_.DriverCallCount(); }
  void SetJournalEnabled(bool enabled);

  // The one dispatch point (CallRecorder::Dispatch): family devices pass the
  // calls of their own interfaces through it, so that faults, the hook and
  // the journal cover them too.
  HRESULT Dispatch(CallRecord record, const std::function<HRESULT()>& perform);

  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  CallRecorder recorder_;
  PropertyStore store_;
  FilterIdentity identity_;
};

}  // namespace zqp::sim
