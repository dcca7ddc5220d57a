// The streaming thread of a capture pin.
//
// Start (Paused from Stopped) commits the connection's allocator and starts
// the thread, which delivers nothing until Run. Running delivers frame n at
// stream time n * interval of the clock Run gives (the process's performance
// counter without one; at most a millisecond early, as fine as the system's
// waits go), with that start time, the next frame's as its stop time and
// media times n and n + 1. Frame times that pass while the thread is late are
// skipped (counted, and the next sample marked as a discontinuity), so the
// rate follows the clock. Pause keeps the frame count, and stream time
// continues where it stopped. A downstream Receive that fails, a buffer that
// cannot be had or a frame the source cannot fill ends delivery: the failure
// goes to the graph as EC_ERRORABORT, end of stream downstream, and the
// thread waits for Stop. A Receive answering S_FALSE (the input wants no
// more samples) ends delivery quietly. Stop decommits the allocator (which
// releases a thread waiting for a buffer), wakes the thread and joins it.
//
// Start, Run, Pause and Stop come from the filter under its state lock. The
// thread wakes on one condition variable: for a state change, and, with a
// timeout, for the frame time it waits for on the clock. It holds a module
// lock while it lives and references on the connection until it ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/com_ptr.h"
#include "vcard/dshow/dshow_os.h"
#include "vcard/dshow/frame_source.h"
#include "vcard/dshow/module.h"
#include "vcard/dshow/video_format.h"

namespace zqp::dshow {

// What the thread delivers to; it does not change while the thread lives.
struct StreamConnection {
  ComPtr<IMemAllocator> allocator;
  ComPtr<IMemInputPin> input;
  ComPtr<IPin> peer;  // the input pin, for end of stream
  VideoFormat format;
  REFERENCE_TIME interval = 0;
};

struct StreamStatistics {
  std::uint64_t delivered = 0;  // samples downstream accepted
  std::uint64_t skipped = 0;    // frame times that passed without a sample
  std::uint64_t cpuTime = 0;    // the streaming thread's CPU time, 100 ns
  bool threadAlive = false;     // a streaming thread exists (not yet joined)
  HRESULT error = S_OK;         // what ended delivery, if a failure did
};

class StreamThread {
 public:
  // Sends an event to the graph; called on the streaming thread.
  using Notify = std::function<void(long code, LONG_PTR param1, LONG_PTR param2)>;

  // `source` must outlive the thread.
  StreamThread(FrameSource& source, Notify notify);
  // Stops and joins the thread.
  ~StreamThread();
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;

  // Joins a thread that stopped itself, commits the allocator and starts a
  // new thread, paused, with counts from zero. The commit's failure is
  // returned and nothing starts.
  HRESULT Start(StreamConnection connection);
  // Delivery on `clock` (null: the performance counter), stream time 0 at
  // its time `start`.
  void Run(REFERENCE_TIME start, IReferenceClock* clock);
  void Pause();
  // Ends the thread and joins it. From the thread's own call downstream it
  // asks only: the thread ends as that call returns, and the next Start,
  // Stop or the destructor joins it.
  void Stop();

  StreamStatistics Statistics() const;

 private:
  // The frame the thread is at and the state it was taken in: a state
  // change makes a new generation.
  struct Turn {
    std::uint64_t generation = 0;
    std::uint64_t frame = 0;
  };

  void Main(StreamConnection connection);
  // Waits until delivery may go on (running, not ended); false to stop.
  bool AwaitRunning(Turn& turn);
  // Waits until the turn's frame time; false when the state changed first.
  bool AwaitFrameTime(const Turn& turn, REFERENCE_TIME interval);
  // Moves the turn past the frame times that passed while the thread was
  // more than a frame late; false when the state changed.
  bool CatchUp(Turn& turn, REFERENCE_TIME interval, bool& discontinuity);
  // One sample: a buffer, the frame drawn, its times, Receive. S_OK when
  // downstream took it; otherwise what ended delivery.
  HRESULT Deliver(const StreamConnection& connection, const Turn& turn, bool discontinuity);
  void Delivered(const Turn& turn);
  void EndDelivery(const StreamConnection& connection, HRESULT error, bool notify);
  bool Stopping() const;
  void Join();
  void UpdateCpuTime();
  // Stream time now; called with mutex_ held.
  REFERENCE_TIME StreamNow() const;

  FrameSource& source_;
  const Notify notify_;

  // Start to Join; the allocator for Stop to decommit.
  std::thread thread_;
  ComPtr<IMemAllocator> allocator_;
  std::optional<ModuleLock> threadLock_;

  // The state, shared with the thread under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopRequested_ = false;
  bool running_ = false;
  bool halted_ = false;  // delivery ended until Stop
  std::uint64_t generation_ = 0;
  ComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME counterBase_ = 0;  // without a clock: the counter time at stream time 0
  REFERENCE_TIME pausedAt_ = 0;     // stream time when delivery last paused
  std::uint64_t nextFrame_ = 0;

  std::atomic<std::uint64_t> delivered_{0};
  std::atomic<std::uint64_t> skipped_{0};
  std::atomic<std::uint64_t> cpuTime_{0};
  std::atomic<HRESULT> error_{S_OK};
  std::atomic<bool> threadAlive_{false};
};

}  // namespace zqp::dshow
