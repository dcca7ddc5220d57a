// The HTTP server of zqpctl serve, on Boost.Beast and Boost.Asio: connections
// on a few network threads, handlers on a pool of their own (they call the
// devices, which may take their time), and event streams (server-sent events)
// that stay open.
//
// Every connection is bounded: the request header in size and in the time it
// may take to arrive, a body in the size its route allows (413 beyond) and in
// time, an idle connection in time, an event stream in what it may leave
// unread. The number of connections is bounded too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zqpctl::serve {

// A request as its handler sees it.
struct Request {
  std::string method;                                        // "GET", "PUT", ...
  std::string path;                                          // the target up to '?', as sent
  std::string query;                                         // after '?', as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // The first header of that name (lower case), or empty.
  std::string Header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // An event stream: the body is sent as its first events and the stream
  // stays open for `EventStream` (below).
  bool stream = false;
};

// An open event stream. Send queues an event and returns false when the
// stream is gone (or left so much unread that it was closed).
class EventStream {
 public:
  virtual ~EventStream() = default;
  virtual bool Send(std::string text) = 0;
  virtual bool Open() const = 0;
  virtual void Close() = 0;
};

// What the server asks of the service.
class Handler {
 public:
  virtual ~Handler() = default;
  // Judged on the header alone, before a body is read: a refusal (status
  // non-zero) is sent as it is and the connection closed; otherwise the size
  // the body may have.
  struct Verdict {
    Reply refusal;  // status 0: accepted
    std::size_t bodyLimit = 0;
  };
  virtual Verdict Admit(const Request& header) = 0;
  // The reply to a whole request (on a handler thread).
  virtual Reply Handle(const Request& request) = 0;
  // An event stream the reply opened; it is closed when the client goes.
  virtual void StreamOpened(const Request& request, std::shared_ptr<EventStream> stream) = 0;
};

struct ServerLimits {
  std::chrono::milliseconds headerTimeout{10000};  // for the whole request header
  std::chrono::milliseconds bodyTimeout{60000};    // for the whole body
  std::chrono::milliseconds idleTimeout{30000};    // between requests of a connection
  std::chrono::milliseconds writeTimeout{30000};   // for one reply or event
  std::size_t headerLimit = 16 * 1024;
  std::size_t connections = 256;
  std::size_t streamBacklog = 1 << 20;  // unsent bytes of an event stream
  int networkThreads = 2;
  int handlerThreads = 4;
};

class HttpServer {
 public:
  HttpServer(Handler& handler, ServerLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address` (an IPv4 or IPv6 address) and `port` (0: any free
  // one) and starts the threads. Throws std::runtime_error with the reason.
  void Start(const std::string& address, std::uint16_t port);
  // The port it listens on.
  std::uint16_t Port() const;
  // Stops accepting, closes every connection and joins the threads. An
  // event stream still held sends nothing after; it must go before the
  // server does.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `address` is a loopback address (127.0.0.0/8, ::1); an IP address.
bool IsLoopbackAddress(const std::string& address);
bool IsIpAddress(const std::string& text);
// The machine's host name.
std::string MachineName();

}  // namespace zqpctl::serve
