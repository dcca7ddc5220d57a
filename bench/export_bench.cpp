// The cost of an export over the same driver calls written by hand, on the
// same simulated HD card, for a getter (ZQPHD_GetInputType), a setter
// (ZQPHD_SetInputType) and the change query (ZQPHD_IsSignalChanged). Each
// benchmark times both in the same run, in alternating batches, and reports
// the time per call of each and their ratio; the driver calls per call of
// each show that both do the same work.
//
// The simulated driver answers at once and keeps no journal, so the ratio is
// the library's share (type gate, exception guard, virtual call, support
// check, record) over the bare interface calls; a real driver's latency
// makes it smaller still.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "ks/sets.h"
#include "sim/hd_device.h"
#include "zqp.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 256;

// The hand-written forms: the calls a careful caller makes itself.
struct Manual {
  IKsPropertySet* ps;
  std::int32_t lastSignalId = -1;

  HRESULT GetInputType(int* type) {
    DWORD support = 0;
    HRESULT hr =
        ps->QuerySupported(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_INPUT_TYPE, &support);
    if (FAILED(hr)) return hr;
    if ((support & KSPROPERTY_SUPPORT_GET) == 0) return E_NOTIMPL;
    std::uint8_t value[4];
    DWORD returned = 0;
    hr = ps->Get(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_INPUT_TYPE, nullptr, 0, value,
                 sizeof(value), &returned);
    if (FAILED(hr)) return hr;
    std::memcpy(type, value, sizeof(*type));
    return S_OK;
  }

  HRESULT SetInputType(int type) {
    DWORD support = 0;
    const HRESULT hr =
        ps->QuerySupported(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_INPUT_TYPE, &support);
    if (FAILED(hr)) return hr;
    if ((support & KSPROPERTY_SUPPORT_SET) == 0) return E_NOTIMPL;
    std::uint8_t value[4];
    std::memcpy(value, &type, sizeof(value));
    return ps->Set(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_INPUT_TYPE, nullptr, 0, value,
                   sizeof(value));
  }

  HRESULT IsSignalChanged() {
    DWORD support = 0;
    if (FAILED(ps->QuerySupported(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_SIGNAL_STATUS,
                                  &support)) ||
        (support & KSPROPERTY_SUPPORT_GET) == 0) {
      return S_FALSE;
    }
    std::uint8_t status[48];
    DWORD returned = 0;
    if (FAILED(ps->Get(zqp::PROPSETID_HD_CAPTURE, zqp::KSPROPERTY_HD_SIGNAL_STATUS, nullptr, 0,
                       status, sizeof(status), &returned))) {
      return S_FALSE;
    }
    std::int32_t id = 0;
    std::memcpy(&id, status, sizeof(id));
    if (id == lastSignalId) return S_FALSE;
    lastSignalId = id;
    return S_OK;
  }
};

// Times `exported` and `manual` in alternating batches of kBatch calls.
template <class Exported, class ByHand>
void Compare(benchmark::State& state, Exported&& exported, ByHand&& manual,
             zqp::sim::SimFilter& device) {
  Clock::duration exportTime{}, manualTime{};
  std::size_t exportCalls = 0, manualCalls = 0, batches = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool exportPass = (pass == 0) == (batches % 2 == 0);  // alternate the order
      const std::size_t callsBefore = device.DriverCallCount();
      const auto start = Clock::now();
      if (exportPass) {
        for (int i = 0; i < kBatch; ++i)
          benchmark::DoNotOptimize(exported());
      } else {
        for (int i = 0; i < kBatch; ++i)
          benchmark::DoNotOptimize(manual());
      }
      const auto elapsed = Clock::now() - start;
      const std::size_t calls = device.DriverCallCount() - callsBefore;
      (exportPass ? exportTime : manualTime) += elapsed;
      (exportPass ? exportCalls : manualCalls) += calls;
    }
    ++batches;
  }
  const double n = static_cast<double>(batches) * kBatch;
  const double exportNs = std::chrono::duration<double, std::nano>(exportTime).count() / n;
  const double manualNs = std::chrono::duration<double, std::nano>(manualTime).count() / n;
  state.counters["export_ns"] = exportNs;
  state.counters["manual_ns"] = manualNs;
  state.counters["ratio"] = exportNs / manualNs;
  state.counters["overhead_ns"] = exportNs - manualNs;
  state.counters["export_driver_calls"] = static_cast<double>(exportCalls) / n;
  state.counters["manual_driver_calls"] = static_cast<double>(manualCalls) / n;
}

struct Card {
  zqp::sim::HdDevice device;
  void* handle = nullptr;
  Manual manual{nullptr};

  Card() {
    device.SetJournalEnabled(false);
    handle = ZQP_OpenPropertyHandle(device.Unknown(), "");
    manual.ps = device.PropertySetInterface();
  }
  ~Card() { ZQP_ClosePropertyHandle(handle); }
};

void BM_Getter_GetInputType(benchmark::State& state) {
  Card card;
  int a = 0, b = 0;
  Compare(
      state, [&] { return ZQPHD_GetInputType(card.handle, &a); },
      [&] { return card.manual.GetInputType(&b); }, card.device);
}

void BM_Setter_SetInputType(benchmark::State& state) {
  Card card;
  Compare(
      state, [&] { return ZQPHD_SetInputType(card.handle, 1); },
      [&] { return card.manual.SetInputType(1); }, card.device);
}

void BM_Predicate_IsSignalChanged(benchmark::State& state) {
  Card card;
  Compare(
      state, [&] { return ZQPHD_IsSignalChanged(card.handle); },
      [&] { return card.manual.IsSignalChanged(); }, card.device);
}

}  // namespace

BENCHMARK(BM_Getter_GetInputType);
BENCHMARK(BM_Setter_SetInputType);
BENCHMARK(BM_Predicate_IsSignalChanged);
