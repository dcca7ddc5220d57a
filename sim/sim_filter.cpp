/*
 * Joins the recorder, the store and the identity into one filter and forwards calls to the part
 * that does the work. The three share the filter's one recursive mutex, so a handler run by a
 * driver call can use the store again on the same thread. Nothing is locked here: the store's
 * content members take the mutex themselves. Family devices fill the store through these members
 * and send the calls of their own interfaces through Dispatch.
 */
#include "sim/sim_filter.h"

namespace zqp::sim {

// Members are built in the order the class declares them, whatever the order written here. The
// mutex must come first, since all three parts take a reference to it, and the identity last,
// since it also takes the recorder and the store. They are destroyed in reverse.
SimFilter::SimFilter() : recorder_(mutex_), store_(mutex_), identity_(mutex_, recorder_, store_) {}

SimFilter::~SimFilter() = default;

// --- identity -------------------------------------------------------------------------

IUnknown* SimFilter::Unknown() {
  return identity_.Unknown();
}
IKsPropertySet* SimFilter::PropertySetInterface() {
  return identity_.PropertySet();
}
IKsControl* SimFilter::ControlInterface() {
  return identity_.Control();
}
IAMVideoProcAmp* SimFilter::ProcAmpInterface() {
  return identity_.ProcAmp();
}

void SimFilter::SetAvailability(Iface which, Availability availability) {
  identity_.SetAvailability(which, availability);
}
void SimFilter::RegisterInterface(Iface which, REFIID iid, IUnknown* object) {
  identity_.RegisterInterface(which, iid, object);
}
long SimFilter::RefCount(Iface which) const {
  return identity_.RefCount(which);
}
long SimFilter::OutstandingReferences() const {
  return identity_.OutstandingReferences();
}
ULONG SimFilter::AddRef(Iface which) {
  return identity_.AddRef(which);
}
ULONG SimFilter::Release(Iface which) {
  return identity_.Release(which);
}
std::vector<Iface> SimFilter::ReleaseLog() const {
  return identity_.ReleaseLog();
}
void SimFilter::ClearReleaseLog() {
  identity_.ClearReleaseLog();
}
HRESULT SimFilter::QueryInterface(REFIID iid, void** object) {
  return identity_.QueryInterface(iid, object);
}
void SimFilter::SetOuter(IUnknown* outer) {
  identity_.SetOuter(outer);
}
HRESULT SimFilter::QueryOwnInterface(REFIID iid, void** object) {
  return identity_.QueryOwnInterface(iid, object);
}

// --- the property store ---------------------------------------------------------------

Property& SimFilter::Prop(REFGUID set, ULONG id) {
  return store_.Prop(set, id);
}
Property* SimFilter::FindProp(REFGUID set, ULONG id) {
  return store_.FindProp(set, id);
}
void SimFilter::SetProp(REFGUID set, ULONG id, std::vector<std::uint8_t> value, DWORD support) {
  store_.SetProp(set, id, std::move(value), support);
}
std::vector<std::uint8_t> SimFilter::PropValue(REFGUID set, ULONG id) const {
  return store_.PropValue(set, id);
}
void SimFilter::RemoveProp(REFGUID set, ULONG id) {
  store_.RemoveProp(set, id);
}
void SimFilter::RemoveSet(REFGUID set) {
  store_.RemoveSet(set);
}
// Counts properties only: a set that has just a method or an event handler gives false.
bool SimFilter::HasSet(REFGUID set) const {
  return store_.HasSet(set);
}
// The handler later runs with the mutex held, so a slow one holds up other threads that use the
// store.
void SimFilter::SetMethod(REFGUID set, ULONG id, MethodHandler handler) {
  store_.SetMethod(set, id, std::move(handler));
}
void SimFilter::RemoveMethod(REFGUID set, ULONG id) {
  store_.RemoveMethod(set, id);
}
void SimFilter::SetEventSet(REFGUID set, EventHandler handler) {
  store_.SetEventSet(set, std::move(handler));
}
ProcAmpControl& SimFilter::ProcAmp(LONG property) {
  return store_.ProcAmp(property);
}
// After this the driver answers E_PROP_ID_UNSUPPORTED for the control; ProcAmp would create it
// again with the default range of 0 to 255.
void SimFilter::RemoveProcAmp(LONG property) {
  store_.RemoveProcAmp(property);
}

// --- the call recorder ----------------------------------------------------------------

void SimFilter::AddFault(const Fault& fault) {
  recorder_.AddFault(fault);
}
void SimFilter::FailCallNumber(std::size_t k, HRESULT result) {
  recorder_.FailCallNumber(k, result);
}
void SimFilter::ClearFaults() {
  recorder_.ClearFaults();
}
void SimFilter::SetCallDelay(std::chrono::microseconds delay) {
  recorder_.SetCallDelay(delay);
}
void SimFilter::SetDriverHook(DriverHook* hook) {
  recorder_.SetDriverHook(hook);
}

std::vector<Call> SimFilter::Journal() const {
  return recorder_.Journal();
}
std::vector<Call> SimFilter::Calls(CallKind kind) const {
  return recorder_.Calls(kind, [](const Call&) { return true; });
}
std::vector<Call> SimFilter::Calls(CallKind kind, REFGUID set) const {
  return recorder_.Calls(kind, [&](const Call& c) { return IsEqualGUID(c.set, set); });
}
std::vector<Call> SimFilter::Calls(CallKind kind, REFGUID set, ULONG id) const {
  // Both must match, since an id means something only within its set: id 2 of one set is not id 2
  // of another.
  return recorder_.Calls(kind,
                         [&](const Call& c) { return IsEqualGUID(c.set, set) && c.id == id; });
}
void SimFilter::ClearJournal() {
  recorder_.ClearJournal();
}
void SimFilter::SetJournalEnabled(bool enabled) {
  recorder_.SetJournalEnabled(enabled);
}

HRESULT SimFilter::Dispatch(CallRecord record, const std::function<HRESULT()>& perform) {
  return recorder_.Dispatch(std::move(record), perform);
}

}  // namespace zqp::sim
