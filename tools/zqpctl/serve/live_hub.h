// The pages' live updates: every open event stream (GET /api/events), up to
// a bound, gets every event of every device as a server-sent event:
//
//   event: signal     {"device": ID, "signal": <as `signal --json` shows it>}
//   event: changed    {"device": ID, "what": "controls" | "edid" | "firmware"}
//   event: job        {"device": ID, "job": "upgrade" | "backup", "line": <a line the job printed>}
//   event: job_end    {"device": ID, "job": ..., "status": <exit status>, "http_status": N}
//
// A stream that is gone, or that leaves too much unread, is dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output.h"
#include "serve/http_server.h"

namespace zqpctl::serve {

// One event as the stream carries it.
std::string EventText(const std::string& name, const Json& data);

class LiveHub {
 public:
  explicit LiveHub(std::size_t limit) : limit_(limit) {}

  std::size_t Limit() const { return limit_; }
  // Whether a stream could be added now.
  bool HasRoom();
  // Adds an open stream; false (and the stream closed by dropping it) when
  // the bound is reached.
  bool Add(std::shared_ptr<EventStream> stream);
  void Broadcast(const std::string& name, const Json& data);
  // A comment that keeps idle connections open and finds gone ones.
  void Heartbeat();
  std::size_t Count();
  // Lets every stream go (the server stops).
  void Clear();

 private:
  void Sweep();  // under the mutex

  std::size_t limit_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;
};

}  // namespace zqpctl::serve
