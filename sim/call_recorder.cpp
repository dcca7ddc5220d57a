#include "sim/call_recorder.h"

#include <thread>

namespace zqp::sim {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

HRESULT CallRecorder::Dispatch(CallRecord record, const std::function<HRESULT()>& perform) {
  Call& call = record.call_;
  std::chrono::microseconds delay{0};
  HRESULT result = S_OK;
  {
    Lock lock(mutex_);
    delay = delay_;
    const Verdict verdict = Judge(call, ++driverCalls_);
    if (!verdict.faulted || verdict.performFirst) {
      const HRESULT performed = perform();
      result = verdict.faulted ? verdict.result : performed;
    } else {
      result = verdict.result;
    }
    if (hook_ != nullptr) result = hook_->Answer(call, result, record.outputs_);
    call.result = result;
    if (journalEnabled_) journal_.push_back(std::move(call));
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return result;
}

CallRecorder::Verdict CallRecorder::Judge(const Call& call, std::size_t number) {
  if (failAt_ && *failAt_ == number) {
    failAt_.reset();
    return Verdict{true, false, failAtResult_};
  }
  for (FaultState& f : faults_) {
    if (f.fault.kind != call.kind) continue;
    if (f.fault.set && !IsEqualGUID(*f.fault.set, call.set)) continue;
    if (f.fault.id && *f.fault.id != call.id) continue;
    if (f.seen++ < f.fault.skip) continue;
    if (f.fault.times >= 0 && f.applied >= f.fault.times) continue;
    ++f.applied;
    return Verdict{true, f.fault.perform, f.fault.result};
  }
  return Verdict{};
}

Availability CallRecorder::Query(REFIID iid, const Availability& configured) {
  Lock lock(mutex_);
  return hook_ != nullptr ? hook_->Query(iid, configured) : configured;
}

void CallRecorder::Note(CallRecord record, HRESULT result) {
  Lock lock(mutex_);
  record.call_.result = result;
  if (journalEnabled_) journal_.push_back(std::move(record.call_));
}

void CallRecorder::AddFault(const Fault& fault) {
  Lock lock(mutex_);
  faults_.push_back(FaultState{fault, 0, 0});
}

void CallRecorder::FailCallNumber(std::size_t k, HRESULT result) {
  Lock lock(mutex_);
  failAt_ = driverCalls_.load() + k;
  failAtResult_ = result;
}

void CallRecorder::ClearFaults() {
  Lock lock(mutex_);
  faults_.clear();
  failAt_.reset();
}

void CallRecorder::SetCallDelay(std::chrono::microseconds delay) {
  Lock lock(mutex_);
  delay_ = delay;
}

void CallRecorder::SetDriverHook(DriverHook* hook) {
  Lock lock(mutex_);
  hook_ = hook;
}

std::vector<Call> CallRecorder::Journal() const {
  Lock lock(mutex_);
  return journal_;
}

std::vector<Call> CallRecorder::Calls(CallKind kind,
                                      const std::function<bool(const Call&)>& match) const {
  Lock lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : journal_) {
    if (c.kind == kind && match(c)) out.push_back(c);
  }
  return out;
}

void CallRecorder::ClearJournal() {
  Lock lock(mutex_);
  journal_.clear();
}

void CallRecorder::SetJournalEnabled(bool enabled) {
  Lock lock(mutex_);
  journalEnabled_ = enabled;
}

bool CallRecorder::JournalEnabled() const {
  Lock lock(mutex_);
  return journalEnabled_;
}

}  // namespace zqp::sim
