// The call recorder of a simulated filter: where every driver call passes.
//
// Each call describes itself as a CallRecord (what the library asked and
// sent, where the call writes its answer), and Dispatch applies injected
// results (faults), the driver hook, an optional delay and the journal to it,
// around the simulated driver's work. Interface queries are journaled here
// too, but neither counted nor faulted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zqp_os.h"

namespace zqp::sim {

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

// One call as the journal keeps it, and where it answers. Every kind of call
// is described with these steps, so that each field has one meaning:
//   CallRecord(CallKind::Set).On(set, id).Instance(instance, length)
//       .Buffer(size).Sent(data, size)
class CallRecord {
 public:
  explicit CallRecord(CallKind kind) { call_.kind = kind; }

  // The set (or the IID of an interface) and the id the call names.
  CallRecord&& On(const GUID& set, ULONG id) && {
    call_.set = set;
    call_.id = id;
    return std::move(*this);
  }
  // The id alone: a colour control.
  CallRecord&& Id(ULONG id) && {
    call_.id = id;
    return std::move(*this);
  }
  // A kernel-streaming request of `length` bytes: its set, id and flags when
  // the library gave one.
  CallRecord&& Request(const KSIDENTIFIER* request, ULONG length) && {
    if (request != nullptr) {
      call_.set = request->Set;
      call_.id = request->Id;
      call_.flags = request->Flags;
    }
    call_.requestSize = length;
    return std::move(*this);
  }
  // The instance data of a property-set call: its length, and whether any
  // was given (the value 1).
  CallRecord&& Instance(const void* instance, ULONG length) && {
    call_.requestSize = length;
    call_.value = instance != nullptr ? 1 : 0;
    return std::move(*this);
  }
  // The size of the buffer the library gave.
  CallRecord&& Buffer(ULONG size) && {
    call_.size = size;
    return std::move(*this);
  }
  // The bytes the library sent: `size` bytes at `data`, none when it gave no
  // buffer.
  CallRecord&& Sent(const void* data, std::size_t size) && {
    if (data != nullptr) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      call_.data.assign(bytes, bytes + size);
    }
    return std::move(*this);
  }
  CallRecord&& Sent(std::vector<std::uint8_t> bytes) && {
    call_.data = std::move(bytes);
    return std::move(*this);
  }
  // A scalar argument, and flags beside it.
  CallRecord&& Value(std::int64_t value) && {
    call_.value = value;
    return std::move(*this);
  }
  CallRecord&& Flags(ULONG flags) && {
    call_.flags = flags;
    return std::move(*this);
  }
  // Where the call writes its answer: a buffer and the count of bytes
  // returned, the support flags, or the colour control values.
  CallRecord&& Answers(void* data, ULONG size, ULONG* returned) && {
    outputs_.data = data;
    outputs_.size = size;
    outputs_.returned = returned;
    return std::move(*this);
  }
  CallRecord&& Answers(DWORD* support) && {
    outputs_.support = support;
    return std::move(*this);
  }
  CallRecord&& Answers(const std::array<LONG*, 5>& values) && {
    outputs_.values = values;
    return std::move(*this);
  }

 private:
  friend class CallRecorder;
  Call call_;
  CallOutputs outputs_;
};

class CallRecorder {
 public:
  // Works under `mutex`, the filter's lock.
  explicit CallRecorder(std::recursive_mutex& mutex) : mutex_(mutex) {}
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

  // The one dispatch point of driver calls: counts and records the call,
  // applies faults, runs `perform` unless a fault answers instead, gives the
  // hook the last word, journals the result and then waits the delay
  // (outside the lock).
  HRESULT Dispatch(CallRecord record, const std::function<HRESULT()>& perform);

  // An interface query: the hook may change the filter's own answer, and
  // Note journals what it answered.
  Availability Query(REFIID iid, const Availability& configured);
  void Note(CallRecord record, HRESULT result);

  // --- faults and timing (see SimFilter)
  void AddFault(const Fault& fault);
  void FailCallNumber(std::size_t k, HRESULT result);
  void ClearFaults();
  void SetCallDelay(std::chrono::microseconds delay);
  void SetDriverHook(DriverHook* hook);

  // --- the journal
  std::vector<Call> Journal() const;
  // The entries of one kind that `match` accepts.
  std::vector<Call> Calls(CallKind kind, const std::function<bool(const Call&)>& match) const;
  void ClearJournal();
  std::size_t DriverCallCount() const { return driverCalls_.load(); }
  void SetJournalEnabled(bool enabled);
  bool JournalEnabled() const;

 private:
  // Which fault, if any, answers the call numbered `number`.
  struct Verdict {
    bool faulted = false;
    bool performFirst = false;
    HRESULT result = S_OK;
  };
  Verdict Judge(const Call& call, std::size_t number);

  struct FaultState {
    Fault fault;
    int seen = 0;
    int applied = 0;
  };

  std::recursive_mutex& mutex_;
  std::vector<FaultState> faults_;
  std::optional<std::size_t> failAt_;
  HRESULT failAtResult_ = E_FAIL;
  std::chrono::microseconds delay_{0};
  DriverHook* hook_ = nullptr;
  bool journalEnabled_ = true;
  std::vector<Call> journal_;
  std::atomic<std::size_t> driverCalls_{0};
};

}  // namespace zqp::sim
