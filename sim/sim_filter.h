// A simulated capture filter: a COM object whose simulated driver answers
// IKsPropertySet, IKsControl and IAMVideoProcAmp.
//
// The driver is a property store keyed by set and id (with support flags),
// method and event handlers keyed by set and id, and colour controls. Every
// driver call goes through one dispatch point that applies injected results
// (faults), an optional delay, and writes a journal entry with the bytes the
// library sent. Each interface keeps its own reference count, so a test can
// check that the library released everything it took.
//
// Family devices (HdDevice, CvbsDevice, ...) derive from SimFilter and fill
// the store with their properties. All methods are thread-safe: a firmware
// job's worker thread calls the driver beside the test's thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zqp_os.h"

namespace zqp::sim {

// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): a buffer smaller than the property.
inline constexpr HRESULT kBufferTooSmall = static_cast<HRESULT>(0x8007007Au);

enum class Iface : int { Unknown, PropertySet, Control, VideoProcAmp, Zal, kCount };

enum class CallKind : int {
  QueryInterface,
  QuerySupported,
  Get,
  Set,
  KsProperty,
  KsMethod,
  KsEvent,
  ProcAmpGetRange,
  ProcAmpGet,
  ProcAmpSet,
  Zal,  // a call of the private interface; id is its position
  Hid,  // a call of the simulated HID services; id names the service
};

// One journal entry.
struct Call {
  CallKind kind = CallKind::Get;
  GUID set{};             // property, method or event set; the IID of a QueryInterface
  ULONG id = 0;           // property, method or event id; colour control; interface position
  ULONG flags = 0;        // method and event request flags; colour control flags
  ULONG requestSize = 0;  // method and event request length
  std::vector<std::uint8_t> data;  // bytes the library sent (Set payload, method data on entry,
                                   // event data, private interface records)
  ULONG size = 0;                  // buffer size the library gave
  std::int64_t value = 0;          // a scalar argument (colour control value, cookie, ...)
  HRESULT result = S_OK;           // what the call answered
};

// Makes matching driver calls answer `result`. With `perform` the simulated
// driver still does its work first (a success code other than S_OK, or a
// failure after the fact).
struct Fault {
  CallKind kind = CallKind::Get;
  std::optional<GUID> set;
  std::optional<ULONG> id;
  HRESULT result = E_FAIL;
  bool perform = false;
  int skip = 0;    // matching calls let through first
  int times = -1;  // matching calls affected after that; -1 for all
};

// A fault on the calls of one kind (and, when given, one set and id).
inline Fault FaultOn(CallKind kind, std::optional<GUID> set, std::optional<ULONG> id,
                     HRESULT result, int times = -1, bool perform = false) {
  Fault f;
  f.kind = kind;
  f.set = set;
  f.id = id;
  f.result = result;
  f.times = times;
  f.perform = perform;
  return f;
}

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

// How QueryInterface answers for one interface.
struct Availability {
  HRESULT result = S_OK;
  bool handOut = true;  // whether a pointer is handed out (and a reference taken)
};
inline constexpr Availability kAvailable{S_OK, true};
inline constexpr Availability kAbsent{E_NOINTERFACE, false};

// Where a driver call writes its answer, for a hook that rewrites it. Null
// where the call has no such output or the library passed none.
struct CallOutputs {
  void* data = nullptr;           // Get payload; method data (in and out)
  ULONG size = 0;                 // its size
  ULONG* returned = nullptr;      // bytes returned (Get, KsMethod)
  DWORD* support = nullptr;       // QuerySupported
  std::array<LONG*, 5> values{};  // colour controls: GetRange's five outputs; Get's value, flags
};

// Has the last word on every driver call and interface query, after faults
// and the simulated driver: a hostile driver, or a test's probe. Runs under
// the filter's lock, on whichever thread made the call.
class DriverHook {
 public:
  virtual ~DriverHook() = default;
  // `result` is what the call would answer; the hook may rewrite the outputs
  // and returns the result the library sees.
  virtual HRESULT Answer(const Call& call, HRESULT result, const CallOutputs& outputs) = 0;
  // How a QueryInterface for `iid` answers; `configured` is the filter's own
  // answer. A pointer is handed out only for an interface the filter has.
  virtual Availability Query(REFIID iid, const Availability& configured) {
    (void)iid;
    return configured;
  }
};

using MethodHandler = std::function<HRESULT(std::uint8_t* data, ULONG size, ULONG* returned)>;
using EventHandler = std::function<HRESULT(ULONG id, const KSEVENTDATA& data)>;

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
  bool OverReleased() const { return overReleased_.load(); }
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
  std::size_t DriverCallCount() const { return driverCalls_.load(); }
  void SetJournalEnabled(bool enabled);

  // The one dispatch point: records `call`, applies faults and the delay, and
  // runs `perform` unless a fault answers instead. Family devices use it for
  // their own interfaces so that faults and the journal cover them too.
  HRESULT Dispatch(Call call, const std::function<HRESULT()>& perform);
  // The same, telling a hook where the call writes its answer.
  HRESULT Dispatch(Call call, const std::function<HRESULT()>& perform, const CallOutputs& outputs);

  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  class UnknownImpl;
  class PropertySetImpl;
  class ControlImpl;
  class ProcAmpImpl;
  friend class PropertySetImpl;
  friend class ControlImpl;
  friend class ProcAmpImpl;

  struct Key {
    GUID set;
    ULONG id;
    bool operator<(const Key& other) const;
  };
  struct SetKey {
    GUID set;
    bool operator<(const SetKey& other) const;
  };

  HRESULT DoQuerySupported(REFGUID set, DWORD id, DWORD* support);
  HRESULT DoGet(REFGUID set, DWORD id, void* data, DWORD size, DWORD* returned);
  HRESULT DoSet(REFGUID set, DWORD id, const void* data, DWORD size);
  HRESULT DoMethod(const KSMETHOD& method, void* data, ULONG size, ULONG* returned);
  HRESULT DoEvent(const KSEVENT& event, const KSEVENTDATA* data, ULONG size);
  HRESULT LookUp(REFGUID set, DWORD id, Property** property);

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<UnknownImpl> unknown_;
  std::unique_ptr<PropertySetImpl> propertySet_;
  std::unique_ptr<ControlImpl> control_;
  std::unique_ptr<ProcAmpImpl> procAmp_;
  std::array<std::atomic<long>, static_cast<int>(Iface::kCount)> refs_{};
  std::array<Availability, static_cast<int>(Iface::kCount)> availability_{};
  std::array<IUnknown*, static_cast<int>(Iface::kCount)> objects_{};
  std::array<IID, static_cast<int>(Iface::kCount)> iids_{};
  std::atomic<bool> overReleased_{false};
  std::vector<Iface> releaseLog_;

  std::map<Key, Property> properties_;
  std::map<Key, MethodHandler> methods_;
  std::map<SetKey, EventHandler> events_;
  std::map<LONG, ProcAmpControl> procAmps_;

  struct FaultState {
    Fault fault;
    int seen = 0;
    int applied = 0;
  };
  std::vector<FaultState> faults_;
  std::optional<std::size_t> failAt_;
  HRESULT failAtResult_ = E_FAIL;
  std::chrono::microseconds delay_{0};
  DriverHook* hook_ = nullptr;
  IUnknown* outer_ = nullptr;
  bool journalEnabled_ = true;
  std::vector<Call> journal_;
  std::atomic<std::size_t> driverCalls_{0};
};

}  // namespace zqp::sim
