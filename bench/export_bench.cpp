// The library's own cost per export: each export against the same driver
// calls written by hand, on the same card, timed side by side.
//
// Cards (--driver):
//   null     the benchmark's driver that costs nothing (bench_driver.h)
//   syscall  the same with one system call in every request
//   sim      the simulated HD card, journal off (where the simulator is linked)
// Each case runs both forms in rounds of one batch each, the order swapped
// every round; a batch is as many calls as take about 1 ms (the clock's
// resolution under Wine is 100 ns: 0.1 ns a call at 1000 calls a batch).
// Reported per case: the medians over the rounds of the export's and the
// hand-written form's time per call, of their difference (the library's own
// cost) and of their ratio, and the driver requests per call of each, which
// show that both make the same calls.
//
// With --instructions (Windows) it counts each form's instructions per call
// by single-stepping (bench_os.h); use it with the null driver, whose calls
// stay in the process. --list names the cases. With --only=export or --only=manual and --calls=N
// the program makes N calls of one form of one case on one card and reports nothing else: run under
// callgrind twice with different N, the difference of the instruction counts over the difference of
// N is the form's exact count per call (scripts/export-cost).
//
// The same source builds on the host (the static library, with the
// simulator) and on Windows (through zqpprop.dll, without it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_driver.h"
#include "cards.h"
#include "common/com_ptr.h"
#include "ks/sets.h"
#include "zqp.h"

namespace zqp::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What both forms of a case work on: the handle for the export, the
// interfaces for the hand-written form, and room for the answers.
struct Target {
  void* handle = nullptr;
  IKsPropertySet* ps = nullptr;
  IKsControl* control = nullptr;
  IAMVideoProcAmp* amp = nullptr;
  void* event = this;              // an event handle the driver only passes on
  std::int32_t lastSignalId = -1;  // the hand-written change query's
  int out[4] = {};
  unsigned char edid[EDID_DATA_MAX] = {};
};

using Form = long (*)(Target&);

// --- the hand-written forms: what a careful caller writes itself ------------

// Inline in every form, as a caller would write it there (g++ -O2 otherwise
// keeps it a call of its own, a level deeper than the caller's code).
[[gnu::always_inline]] inline HRESULT ManualRead(Target& t, REFGUID set, DWORD id, void* data,
                                                 DWORD size) {
  DWORD support = 0;
  HRESULT hr = t.ps->QuerySupported(set, id, &support);
  if (FAILED(hr)) return hr;
  if ((support & KSPROPERTY_SUPPORT_GET) == 0) return E_NOTIMPL;
  DWORD returned = 0;
  hr = t.ps->Get(set, id, nullptr, 0, data, size, &returned);
  return FAILED(hr) ? hr : S_OK;
}

std::int32_t Load32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

long ManualGetInputType(Target& t) {
  std::uint8_t value[4];
  const HRESULT hr = ManualRead(t, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE, value, 4);
  if (FAILED(hr)) return hr;
  t.out[0] = Load32(value);
  return S_OK;
}

long ManualSetInputType(Target& t) {
  DWORD support = 0;
  const HRESULT hr = t.ps->QuerySupported(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE, &support);
  if (FAILED(hr)) return hr;
  if ((support & KSPROPERTY_SUPPORT_SET) == 0) return E_NOTIMPL;
  std::int32_t type = 1;
  return t.ps->Set(PROPSETID_HD_CAPTURE, KSPROPERTY_HD_INPUT_TYPE, nullptr, 0, &type, sizeof(type));
}

long ManualIsSignalChanged(Target& t) {
  std::uint8_t status[48];
  if (FAILED(ManualRead(t, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS, status, 48)))
    return S_FALSE;
  const std::int32_t id = Load32(status);
  if (id == t.lastSignalId) return S_FALSE;
  t.lastSignalId = id;
  return S_OK;
}

long ManualGetSignalFormat(Target& t) {
  std::uint8_t status[48];
  HRESULT hr = ManualRead(t, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_SIGNAL_STATUS, status, 48);
  if (FAILED(hr)) return hr;
  if (Load32(status + 4) == 0) {
    t.out[0] = t.out[1] = t.out[2] = 0;
    return S_FALSE;
  }
  std::uint8_t clip[28];
  hr = ManualRead(t, PROPSETID_HD_CAPTURE, KSPROPERTY_HD_CLIP_SETTINGS, clip, 28);
  if (FAILED(hr)) return hr;
  t.out[0] = Load32(clip + 8);
  t.out[1] = Load32(status + 28);
  t.out[2] = Load32(status + 44);
  return S_OK;
}

long ManualGetVideoProcParam(Target& t) {
  LONG value = 0, flags = 0;
  const HRESULT hr = t.amp->Get(VideoProcAmp_Brightness, &value, &flags);
  if (SUCCEEDED(hr)) t.out[0] = value;
  return hr;
}

long ManualEnableEventNotify(Target& t) {
  KSEVENT request{};
  request.Set = EVENTSETID_CAPTURE;
  request.Id = 1;
  request.Flags = KSEVENT_TYPE_ENABLE;
  KSEVENTDATA data;
  std::memset(&data, 0, sizeof(data));
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = static_cast<HANDLE>(t.event);
  ULONG returned = 0;
  return t.control->KsEvent(&request, sizeof(request), &data, sizeof(data), &returned);
}

long ManualGetEDID(Target& t) {
  std::uint8_t record[4 + EDID_DATA_MAX];
  const HRESULT hr =
      ManualRead(t, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_EDID, record, sizeof(record));
  if (FAILED(hr)) return hr;
  const std::int32_t length = Load32(record);
  if (length < 0 || length > EDID_DATA_MAX) return E_UNEXPECTED;
  CopyBytes(t.edid, record + 4, static_cast<std::size_t>(length));
  t.out[0] = EDID_DATA_MAX;
  return S_OK;
}

// --- the exports ---------------------------------------------------------

long ExportGetInputType(Target& t) {
  return ZQPHD_GetInputType(t.handle, &t.out[0]);
}
long ExportSetInputType(Target& t) {
  return ZQPHD_SetInputType(t.handle, 1);
}
long ExportIsSignalChanged(Target& t) {
  return ZQPHD_IsSignalChanged(t.handle);
}
long ExportGetSignalFormat(Target& t) {
  return ZQPHD_GetSignalFormat(t.handle, &t.out[0], &t.out[1], &t.out[2]);
}
long ExportGetVideoProcParam(Target& t) {
  return ZQPHD_GetVideoProcParam(t.handle, 0, &t.out[0]);
}
long ExportEnableEventNotify(Target& t) {
  return ZQPHD_EnableEventNotify(t.handle, 1, t.event);
}
long ExportGetEDID(Target& t) {
  t.out[0] = EDID_DATA_MAX;
  return ZQPHD_GetEDID(t.handle, t.edid, &t.out[0]);
}

// --- a yardstick --------------------------------------------------------------

// The hand-written read of the input type one call deeper: what one more
// level between the caller and the driver costs (a return the processor
// predicts from its return stack, which a system call may leave empty).
[[gnu::noinline]] long ManualGetInputTypeApart(Target& t) {
  return ManualGetInputType(t);
}
[[gnu::noinline]] long DeeperGetInputType(Target& t) {
  const long hr = ManualGetInputTypeApart(t);
  t.out[3] = 0;  // not a tail call: the return comes back through here
  return hr;
}

struct Case {
  const char* name;  // the export
  Form exported;
  Form manual;
};

const Case kCases[] = {
    {"ZQPHD_GetInputType", ExportGetInputType, ManualGetInputType},
    {"ZQPHD_SetInputType", ExportSetInputType, ManualSetInputType},
    {"ZQPHD_IsSignalChanged", ExportIsSignalChanged, ManualIsSignalChanged},
    {"ZQPHD_GetSignalFormat", ExportGetSignalFormat, ManualGetSignalFormat},
    {"ZQPHD_GetVideoProcParam", ExportGetVideoProcParam, ManualGetVideoProcParam},
    {"ZQPHD_EnableEventNotify", ExportEnableEventNotify, ManualEnableEventNotify},
    {"ZQPHD_GetEDID", ExportGetEDID, ManualGetEDID},
    // Not an export: the cost of one call level (see DeeperGetInputType).
    {"one-call-deeper", DeeperGetInputType, ManualGetInputType},
};

// --- cards ---------------------------------------------------------------

class DriverCard final : public Card {
 public:
  explicit DriverCard(BenchDriver::Cost cost) { driver_.Attach(new BenchDriver(cost)); }
  IUnknown* Filter() override { return driver_->Unknown(); }
  std::size_t Requests() const override { return driver_->Requests(); }

 private:
  ComPtr<BenchDriver> driver_;
};

std::unique_ptr<Card> MakeCard(const std::string& name) {
  if (name == "null") return std::make_unique<DriverCard>(BenchDriver::Cost::Nothing);
  if (name == "syscall") return std::make_unique<DriverCard>(BenchDriver::Cost::OneSystemCall);
  if (name == "sim") return MakeSimulatedCard();
  return nullptr;
}

// A card opened as a handle, with the interfaces the hand-written forms use.
class Session {
 public:
  explicit Session(std::unique_ptr<Card> card) : card_(std::move(card)) {
    target_.handle = ZQP_OpenPropertyHandle(card_->Filter(), "");
    card_->Filter()->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&target_.ps));
    card_->Filter()->QueryInterface(IID_IKsControl, reinterpret_cast<void**>(&target_.control));
    card_->Filter()->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&target_.amp));
  }
  ~Session() {
    if (target_.amp != nullptr) target_.amp->Release();
    if (target_.control != nullptr) target_.control->Release();
    if (target_.ps != nullptr) target_.ps->Release();
    ZQP_ClosePropertyHandle(target_.handle);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Usable() const {
    return target_.handle != nullptr && target_.ps != nullptr && target_.control != nullptr &&
           target_.amp != nullptr && ZQP_GetDeviceType(target_.handle) == DEVICE_TYPE_HD;
  }
  Target& target() { return target_; }
  const Card& card() const { return *card_; }

 private:
  std::unique_ptr<Card> card_;
  Target target_;
};

// Kept out of line, so that both forms are called alike: through a pointer,
// from the same loop.
[[gnu::noinline]] long RunBatch(Form form, Target& target, int calls) {
  long sum = 0;
  for (int i = 0; i < calls; ++i)
    sum += form(target);
  return sum;
}

// Instructions per call of a form, by the platform's own counter: the
// difference between 2k and k calls, over k.
struct Steps {
  Form form;
  Target* target;
  int calls;
};

void RunSteps(void* context) {
  const Steps* steps = static_cast<const Steps*>(context);
  RunBatch(steps->form, *steps->target, steps->calls);
}

bool InstructionsPerCall(Form form, Target& target, double* perCall) {
  constexpr int k = 64;
  RunBatch(form, target, k);  // warm
  Steps once{form, &target, k}, twice{form, &target, 2 * k};
  std::uint64_t a = 0, b = 0;
  if (!CountInstructions(RunSteps, &once, &a) || !CountInstructions(RunSteps, &twice, &b))
    return false;
  *perCall = static_cast<double>(b - a) / k;
  return true;
}

struct Batch {
  double ns = 0;        // per call
  double requests = 0;  // per call
};

Batch TimeBatch(Form form, Session& session, int calls) {
  const std::size_t before = session.card().Requests();
  const auto start = Clock::now();
  volatile long sink = RunBatch(form, session.target(), calls);
  const auto elapsed = Clock::now() - start;
  (void)sink;
  Batch b;
  b.ns = std::chrono::duration<double, std::nano>(elapsed).count() / calls;
  b.requests = static_cast<double>(session.card().Requests() - before) / calls;
  return b;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
  double exportNs, manualNs, ownNs, ratio, exportRequests, manualRequests;
};

Result Measure(const Case& c, Session& session, int rounds) {
  // A batch of about 1 ms of the export.
  int calls = 16;
  while (calls < (1 << 22) && TimeBatch(c.exported, session, calls).ns * calls < 1e6)
    calls *= 2;
  TimeBatch(c.manual, session, calls);  // warm both
  std::vector<double> exportNs, manualNs, own, ratio;
  Batch e{}, m{};
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      e = TimeBatch(c.exported, session, calls);
      m = TimeBatch(c.manual, session, calls);
    } else {
      m = TimeBatch(c.manual, session, calls);
      e = TimeBatch(c.exported, session, calls);
    }
    exportNs.push_back(e.ns);
    manualNs.push_back(m.ns);
    own.push_back(e.ns - m.ns);
    ratio.push_back(e.ns / m.ns);
  }
  return {Median(exportNs), Median(manualNs), Median(own), Median(ratio), e.requests, m.requests};
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::size_t end = comma == std::string::npos ? list.size() : comma;
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Option(const char* arg, const char* name, std::string* value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: export_bench [--driver=null,syscall,sim] [--case=NAME,...] [--rounds=N]\n"
               "       export_bench --instructions [--driver=null] [--case=NAME,...]\n"
               "       export_bench --list\n"
               "       export_bench --only=export|manual --driver=D --case=NAME --calls=N\n");
  return 2;
}

int Main(int argc, char** argv) {
  std::string drivers = "null,syscall,sim", cases, only, value;
  bool driversGiven = false;
  int rounds = 31;
  bool instructions = false;
  long long onlyCalls = 0;
  for (int i = 1; i < argc; ++i) {
    if (Option(argv[i], "--driver", &value)) {
      drivers = value;
      driversGiven = true;
    } else if (Option(argv[i], "--case", &value)) {
      cases = value;
    } else if (Option(argv[i], "--rounds", &value)) {
      rounds = std::max(1, std::atoi(value.c_str()));
    } else if (Option(argv[i], "--only", &value)) {
      only = value;
    } else if (Option(argv[i], "--calls", &value)) {
      onlyCalls = std::atoll(value.c_str());
    } else if (std::strcmp(argv[i], "--instructions") == 0) {
      instructions = true;
    } else if (std::strcmp(argv[i], "--list") == 0) {
      for (const Case& c : kCases)
        std::printf("%s\n", c.name);
      return 0;
    } else {
      return Usage();
    }
  }
  const std::vector<std::string> caseNames = Split(cases);
  auto selected = [&](const Case& c) {
    return caseNames.empty() ||
           std::find(caseNames.begin(), caseNames.end(), c.name) != caseNames.end();
  };

  if (!only.empty()) {
    if (only != "export" && only != "manual") return Usage();
    std::unique_ptr<Card> card = MakeCard(drivers);
    if (!card || caseNames.size() != 1) return Usage();
    Session session(std::move(card));
    if (!session.Usable()) return 1;
    for (const Case& c : kCases) {
      if (!selected(c)) continue;
      const Form form = only == "export" ? c.exported : c.manual;
      for (long long done = 0; done < onlyCalls;) {
        const int n = static_cast<int>(std::min<long long>(onlyCalls - done, 1 << 20));
        RunBatch(form, session.target(), n);
        done += n;
      }
      return 0;
    }
    return Usage();
  }

  if (instructions) {
    std::printf(
        "| Driver | Export | Instructions: export | by hand | own |\n|---|---|---|---|---|\n");
  } else {
    std::printf(
        "| Driver | Export | Requests (export / by hand) | Export | By hand | Own cost | Ratio |\n"
        "|---|---|---|---|---|---|---|\n");
  }
  for (const std::string& driver : Split(drivers)) {
    std::unique_ptr<Card> card = MakeCard(driver);
    if (!card) {
      // The default list names the simulated card, which the DLL's build lacks.
      if (driversGiven)
        std::fprintf(stderr, "export_bench: no card '%s' in this build\n", driver.c_str());
      continue;
    }
    Session session(std::move(card));
    if (!session.Usable()) {
      std::fprintf(stderr, "export_bench: the '%s' card does not open as an HD card\n",
                   driver.c_str());
      return 1;
    }
    for (const Case& c : kCases) {
      if (!selected(c)) continue;
      if (instructions) {
        double e = 0, m = 0;
        if (!InstructionsPerCall(c.exported, session.target(), &e) ||
            !InstructionsPerCall(c.manual, session.target(), &m)) {
          std::fprintf(stderr, "export_bench: no instruction counter here (scripts/export-cost)\n");
          return 2;
        }
        std::printf("| %s | `%s` | %.0f | %.0f | %.0f |\n", driver.c_str(), c.name, e, m, e - m);
        std::fflush(stdout);
        continue;
      }
      const Result r = Measure(c, session, rounds);
      std::printf("| %s | `%s` | %.0f / %.0f | %.1f ns | %.1f ns | %.1f ns | %.3f |\n",
                  driver.c_str(), c.name, r.exportRequests, r.manualRequests, r.exportNs,
                  r.manualNs, r.ownNs, r.ratio);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace zqp::bench

int main(int argc, char** argv) {
  return zqp::bench::Main(argc, argv);
}
