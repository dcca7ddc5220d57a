#include "vcard/dshow/stream_thread.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "vcard/dshow/com_runtime.h"

namespace zqp::dshow {
namespace {

// The longest wait for a frame time: the graph's clock is not the clock the
// wait runs on, so the thread looks at it again at least this often.
constexpr REFERENCE_TIME kMaxWaitMs = 100;
constexpr REFERENCE_TIME kMillisecond = 10000;

REFERENCE_TIME CounterTime() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const long double seconds =
      static_cast<long double>(now.QuadPart) / static_cast<long double>(frequency.QuadPart);
  return static_cast<REFERENCE_TIME>(seconds * 1e7L);
}

}  // namespace

StreamThread::StreamThread(FrameSource& source, Notify notify)
    : source_(source), notify_(std::move(notify)) {}

StreamThread::~StreamThread() {
  Stop();
  Join();
}

// --- the filter's side ------------------------------------------------------------

HRESULT StreamThread::Start(StreamConnection connection) {
  Join();
  const HRESULT hr = connection.allocator->Commit();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
    running_ = false;
    halted_ = false;
    ++generation_;
    pausedAt_ = 0;
    nextFrame_ = 0;
    clock_.Reset();
  }
  delivered_ = 0;
  skipped_ = 0;
  cpuTime_ = 0;
  error_ = S_OK;
  allocator_ = connection.allocator;
  threadLock_.emplace();
  threadAlive_ = true;
  thread_ = std::thread([this, c = std::move(connection)]() mutable { Main(std::move(c)); });
  return S_OK;
}

void StreamThread::Run(REFERENCE_TIME start, IReferenceClock* clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_.Share(clock);
  start_ = start;
  // Without a clock, stream time continues from where it paused.
  counterBase_ = CounterTime() - pausedAt_;
  running_ = true;
  ++generation_;
  wake_.notify_all();
}

void StreamThread::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) pausedAt_ = std::max<REFERENCE_TIME>(StreamNow(), 0);
  running_ = false;
  ++generation_;
  wake_.notify_all();
}

void StreamThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    running_ = false;
    ++generation_;
    wake_.notify_all();
  }
  // A thread waiting for a buffer gets VFW_E_NOT_COMMITTED.
  allocator_->Decommit();
  if (thread_.get_id() != std::this_thread::get_id()) Join();
}

void StreamThread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the pin ends inside its own thread's call: nothing else can join it
  } else {
    thread_.join();
  }
  threadAlive_ = false;
  allocator_.Reset();
  threadLock_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  clock_.Reset();
}

StreamStatistics StreamThread::Statistics() const {
  StreamStatistics s;
  s.delivered = delivered_.load();
  s.skipped = skipped_.load();
  s.cpuTime = cpuTime_.load();
  s.error = error_.load();
  s.threadAlive = threadAlive_.load();
  return s;
}

// --- the thread -------------------------------------------------------------------

void StreamThread::Main(StreamConnection connection) {
  const ComApartment com;
  connection.interval = std::max<REFERENCE_TIME>(connection.interval, 1);
  const HRESULT begun = source_.BeginStream(connection.format);
  if (FAILED(begun)) EndDelivery(connection, begun, true);

  bool discontinuity = true;
  Turn turn;
  while (AwaitRunning(turn)) {
    if (!AwaitFrameTime(turn, connection.interval) ||
        !CatchUp(turn, connection.interval, discontinuity)) {
      discontinuity = true;
      continue;
    }
    const HRESULT hr = Deliver(connection, turn, discontinuity);
    if (hr == S_OK) {
      Delivered(turn);
      discontinuity = false;
      continue;
    }
    if (Stopping()) break;
    EndDelivery(connection, hr, FAILED(hr));  // S_FALSE: the input wants no more, quietly
  }
  if (SUCCEEDED(begun)) source_.EndStream();
  UpdateCpuTime();
}

bool StreamThread::AwaitRunning(Turn& turn) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [&] { return stopRequested_ || (running_ && !halted_); });
  if (stopRequested_) return false;
  turn.generation = generation_;
  turn.frame = nextFrame_;
  return true;
}

bool StreamThread::AwaitFrameTime(const Turn& turn, REFERENCE_TIME interval) {
  const REFERENCE_TIME due = static_cast<REFERENCE_TIME>(turn.frame) * interval;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (turn.generation != generation_ || stopRequested_) return false;
    const REFERENCE_TIME left = due - StreamNow();
    // Under a millisecond is close enough: the system's waits are no finer,
    // and a sample a little early is held by a renderer, not dropped.
    if (left < kMillisecond) return true;
    const REFERENCE_TIME ms = std::min(left / kMillisecond, kMaxWaitMs);
    wake_.wait_for(lock, std::chrono::milliseconds(ms));
  }
}

bool StreamThread::CatchUp(Turn& turn, REFERENCE_TIME interval, bool& discontinuity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (turn.generation != generation_) return false;
  const REFERENCE_TIME now = std::max<REFERENCE_TIME>(StreamNow(), 0);
  const auto current = static_cast<std::uint64_t>(now / interval);
  if (current > turn.frame + 1) {
    skipped_ += current - turn.frame;
    turn.frame = current;
    discontinuity = true;
  }
  nextFrame_ = turn.frame;
  return true;
}

HRESULT StreamThread::Deliver(const StreamConnection& connection, const Turn& turn,
                              bool discontinuity) {
  IMediaSample* raw = nullptr;
  HRESULT hr = connection.allocator->GetBuffer(&raw, nullptr, nullptr, 0);
  ComPtr<IMediaSample> sample;
  sample.Attach(raw);
  if (FAILED(hr)) return hr;
  if (!sample) return E_POINTER;

  const DWORD frameBytes = connection.format.FrameBytes();
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (SUCCEEDED(hr) && (data == nullptr || sample->GetSize() < static_cast<long>(frameBytes)))
    hr = VFW_E_BUFFER_OVERFLOW;
  if (SUCCEEDED(hr)) hr = source_.FillFrame(turn.frame, data, frameBytes);
  if (FAILED(hr)) return hr;

  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(turn.frame) * connection.interval;
  REFERENCE_TIME stop = start + connection.interval;
  LONGLONG mediaStart = static_cast<LONGLONG>(turn.frame);
  LONGLONG mediaStop = mediaStart + 1;
  sample->SetActualDataLength(static_cast<long>(frameBytes));
  sample->SetTime(&start, &stop);
  sample->SetMediaTime(&mediaStart, &mediaStop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
  sample->SetPreroll(FALSE);
  hr = connection.input->Receive(sample.Get());
  sample.Reset();
  UpdateCpuTime();
  return hr;
}

void StreamThread::Delivered(const Turn& turn) {
  ++delivered_;
  // Counted even when a pause or a new run came during the call: the frame
  // is downstream, and resuming must not send its time again. Only this
  // thread moves nextFrame_ while it lives (Start resets it before).
  std::lock_guard<std::mutex> lock(mutex_);
  nextFrame_ = turn.frame + 1;
}

void StreamThread::EndDelivery(const StreamConnection& connection, HRESULT error, bool notify) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    halted_ = true;
  }
  if (FAILED(error)) error_ = error;
  if (notify) notify_(EC_ERRORABORT, static_cast<LONG_PTR>(error), 0);
  connection.peer->EndOfStream();
}

bool StreamThread::Stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_;
}

REFERENCE_TIME StreamThread::StreamNow() const {
  if (clock_) {
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(clock_->GetTime(&now))) return now - start_;
  }
  return CounterTime() - counterBase_;
}

void StreamThread::UpdateCpuTime() {
  FILETIME created, exited, kernel, user;
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
    const auto value = [](const FILETIME& t) {
      return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    cpuTime_ = value(kernel) + value(user);
  }
}

}  // namespace zqp::dshow
