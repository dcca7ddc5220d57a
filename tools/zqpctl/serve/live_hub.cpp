/*
 * Keeps a bounded list of open event streams and sends each event to all of them. One mutex guards
 * the list, and closed streams are swept out whenever it is counted or sent to.
 */
#include "serve/live_hub.h"

#include <algorithm>

namespace zqpctl::serve {

std::string EventText(const std::string& name, const Json& data) {
  // dump() writes one line and escapes line feeds inside strings, so a single data field is
  // enough; the blank line ends the event.
  return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

void LiveHub::Sweep() {
  streams_.erase(std::remove_if(streams_.begin(), streams_.end(),
                                [](const std::shared_ptr<EventStream>& s) { return !s->Open(); }),
                 streams_.end());
}

bool LiveHub::HasRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  Sweep();
  // Only a snapshot: another stream may take the place, so Add checks again.
  return streams_.size() < limit_;
}

bool LiveHub::Add(std::shared_ptr<EventStream> stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  Sweep();
  if (streams_.size() >= limit_) {
    stream->Close();
    return false;
  }
  streams_.push_back(std::move(stream));
  return true;
}

void LiveHub::Broadcast(const std::string& name, const Json& data) {
  const std::string text = EventText(name, data);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& s : streams_)
    s->Send(text);
  Sweep();
}

void LiveHub::Heartbeat() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A line that starts with a colon is a comment in server-sent events, which browsers ignore.
  for (const auto& s : streams_)
    s->Send(": ping\n\n");
  Sweep();
}

void LiveHub::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  streams_.clear();
}

std::size_t LiveHub::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  Sweep();
  return streams_.size();
}

}  // namespace zqpctl::serve
