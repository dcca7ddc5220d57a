/*
 * Serves HTTP/1.1 with Boost.Beast: each accepted socket becomes a session that reads a header,
 * asks the handler to admit it, reads the body, runs the handler on the worker pool and writes the
 * reply, then starts over or closes. A reply marked as a stream instead turns the connection into
 * a queue of events that other threads feed through Send. Socket work stays on the session's
 * strand, so other threads post to it. Pending callbacks own the session, while the server's list
 * holds weak pointers. Stopping ends the worker pool first and the network threads after it.
 */
#include "serve/http_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <deque>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zqpctl::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits the target at the first '?', without decoding: "/api/x?a=1?b" gives the path "/api/x" and
// the query "a=1?b". With no '?', find returns npos and the path is the whole target. Repeated
// headers stay separate entries in their order of arrival.
template <class Fields>
Request RequestOf(const http::request_header<Fields>& header) {
  Request r;
  r.method = std::string(header.method_string());
  const std::string target(header.target());
  const std::size_t question = target.find('?');
  r.path = target.substr(0, question);
  if (question != std::string::npos) r.query = target.substr(question + 1);
  for (const auto& field : header)
    r.headers.emplace_back(Lower(std::string(field.name_string())), std::string(field.value()));
  return r;
}

// The body is {"error":{"message":...}} and a line feed; the content type is left at Reply's JSON
// default.
Reply Status(int status, const std::string& message) {
  Reply reply;
  reply.status = status;
  reply.body = nlohmann::json{{"error", {{"message", message}}}}.dump() + "\n";
  return reply;
}

}  // namespace

// The comparison is exact, and RequestOf stored the names in lower case, so asking for "Host"
// finds nothing. An absent header and an empty one look the same to the caller.
std::string Request::Header(const std::string& name) const {
  for (const auto& h : headers) {
    if (h.first == name) return h.second;
  }
  return std::string();
}

// No name is looked up: "localhost" does not parse as an address and gives false.
bool IsLoopbackAddress(const std::string& address) {
  error_code ec;
  const net::ip::address a = net::ip::make_address(address, ec);
  return !ec && a.is_loopback();
}

bool IsIpAddress(const std::string& text) {
  error_code ec;
  net::ip::make_address(text, ec);
  return !ec;
}

std::string MachineName() {
  error_code ec;
  const std::string name = net::ip::host_name(ec);
  return ec ? std::string() : name;
}

struct HttpServer::Impl {
  Impl(Handler& h, ServerLimits l) : handler(h), limits(l), workers(l.handlerThreads) {}

  class Session;

  // What a session may still look at after the server went (an event
  // stream the service holds on to).
  struct Shared {
    // Counts living Session objects, from constructor to destructor, so a closed session that
    // someone still holds keeps its place under the connection limit.
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> stopped{false};
  };

  // Held by reference, so the handler must outlive the server.
  Handler& handler;
  ServerLimits limits;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  net::io_context io;
  // Keeps io.run() from returning while no connection has anything pending; Stop releases it.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  net::thread_pool workers;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;
  bool stopped = false;

  std::mutex sessionsMutex;
  // Weak, so that this list never keeps a finished connection alive; Stop uses it to reach those
  // still there.
  std::vector<std::weak_ptr<Session>> sessions;

  void Accept();
  void Track(const std::shared_ptr<Session>& session);
};

// One connection: requests one after the other, then perhaps an event stream.
class HttpServer::Impl::Session : public std::enable_shared_from_this<Session>, public EventStream {
 public:
  Session(Impl& server, tcp::socket socket)
      : server_(server), shared_(server.shared), stream_(std::move(socket)) {
    ++shared_->connections;
  }
  ~Session() override { --shared_->connections; }

  // Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
  // session.
  void Begin() { ReadHeader(server_.limits.headerTimeout); }

  // Closes the connection from any thread.
  void Close() override {
    if (shared_->stopped.load()) return;
    // The socket and the queue belong to the strand, so the closing is posted there and has not
    // yet happened when this returns.
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->Shut(); });
  }

  // EventStream
  bool Send(std::string text) override {
    // True means only that the text was handed to the strand; the connection may still fail before
    // it is written.
    if (!open_.load() || shared_->stopped.load()) return false;
    net::post(stream_.get_executor(),
              [self = shared_from_this(), text = std::move(text)]() mutable {
                self->Queue(std::move(text));
              });
    return true;
  }
  bool Open() const override { return open_.load(); }

 private:
  void ReadHeader(std::chrono::milliseconds timeout) {
    // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept,
    // since it may already hold the start of the body or of the next request.
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(server_.limits.headerLimit));
    // The route's limit is applied once the header is known.
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(timeout);
    http::async_read_header(
        stream_, buffer_, *header_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(error_code ec) {
    if (ec == http::error::header_limit)
      return Refuse(Status(431, "the request header is too large"));
    if (ec) return Shut();  // closed, timed out (a slow client) or not HTTP
    request_ = RequestOf(header_->get());
    // Admit runs on a network thread, before any body is read, so a slow answer here holds up
    // other connections.
    Handler::Verdict verdict = server_.handler.Admit(request_);
    if (verdict.refusal.status != 0) return Refuse(std::move(verdict.refusal));
    // The parser judges a length it was told against the limit it had when
    // the header ended: this one is the route's.
    const auto length = header_->content_length();
    // A declared length is refused without reading the body: with a limit of 1000, a
    // Content-Length of 1500 gets 413 here. A chunked body declares none and is caught by
    // body_limit, in OnBody.
    if (length && *length > verdict.bodyLimit) {
      return Refuse(Status(413, "the request body is larger than this request takes"));
    }
    // Changes the body type from empty to string while keeping the header already parsed; header_
    // must not be used again until ReadHeader replaces it.
    body_.emplace(std::move(*header_));
    body_->body_limit(verdict.bodyLimit);
    // Such a client holds its body back until it is told to go on, so the body is read only after
    // the interim response is written. The callback captures that response to keep it alive during
    // the write.
    if (Lower(std::string(body_->get()[http::field::expect])) == "100-continue") {
      auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      stream_.expires_after(server_.limits.writeTimeout);
      http::async_write(stream_, *go, [self = shared_from_this(), go](error_code e, std::size_t) {
        if (e) return self->Shut();
        self->ReadBody();
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    stream_.expires_after(server_.limits.bodyTimeout);
    http::async_read(stream_, buffer_, *body_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->OnBody(ec); });
  }

  void OnBody(error_code ec) {
    if (ec == http::error::body_limit) {
      return Refuse(Status(413, "the request body is larger than this request takes"));
    }
    if (ec) return Shut();
    // Body and keep-alive flag are taken out before the reset destroys the message they live in.
    request_.body = std::move(body_->get().body());
    keepAlive_ = body_->get().keep_alive();
    body_.reset();
    stream_.expires_never();
    // The handler may call the devices: on a handler thread, not here.
    net::post(server_.workers, [self = shared_from_this()] {
      Reply reply;
      // An exception must not leave the pool's thread, where it would end the process; the client
      // gets a 500 instead.
      try {
        reply = self->server_.handler.Handle(self->request_);
      } catch (...) {
        reply = Status(500, "internal error");
      }
      // Back to the strand, because Respond touches the socket and the session's state.
      net::post(self->stream_.get_executor(),
                [self, reply = std::move(reply)]() mutable { self->Respond(std::move(reply)); });
    });
  }

  // Moves the body out of the reply, so the reply cannot be built twice. The reply's own headers
  // are set last and with set(), so they replace a default of the same name, and the later of two
  // equal names wins.
  std::shared_ptr<http::response<http::string_body>> Build(Reply& reply) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(reply.status), 11);
    res->set(http::field::server, "zqpctl");
    res->set(http::field::content_type, reply.contentType);
    res->set(http::field::cache_control, "no-store");
    res->set("X-Content-Type-Options", "nosniff");
    res->set("X-Frame-Options", "DENY");
    res->set("Referrer-Policy", "no-referrer");
    for (const auto& h : reply.headers)
      res->set(h.first, h.second);
    res->body() = std::move(reply.body);
    return res;
  }

  // The connection cannot be reused, because a body left unread would be taken for the next
  // request.
  void Refuse(Reply reply) {
    keepAlive_ = false;
    Respond(std::move(reply));
  }

  void Respond(Reply reply) {
    if (closed_) return;
    if (reply.stream) return BeginStream(std::move(reply));
    auto res = Build(reply);
    res->keep_alive(keepAlive_);
    // Sets Content-Length from the body, so it must come after the body is in place.
    res->prepare_payload();
    stream_.expires_after(server_.limits.writeTimeout);
    // The write refers to the response without owning it; capturing res keeps it alive until
    // completion. When the connection is kept, the idle timeout then covers both the wait and the
    // arrival of the next header.
    http::async_write(stream_, *res, [self = shared_from_this(), res](error_code ec, std::size_t) {
      if (ec || !self->keepAlive_ || self->server_.stopped) return self->Shut();
      self->ReadHeader(self->server_.limits.idleTimeout);
    });
  }

  // The header of an event stream, then its events as they come.
  void BeginStream(Reply reply) {
    auto res = Build(reply);
    res->keep_alive(true);
    res->chunked(false);
    // The first events are taken out of the response, since only its header goes through the
    // serializer; they follow through the queue like later ones.
    std::string first = std::move(res->body());
    res->body().clear();
    // No length: the body ends when the connection does.
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*res);
    stream_.expires_after(server_.limits.writeTimeout);
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), res, serializer, first = std::move(first)](
                                 error_code ec, std::size_t) mutable {
                               if (ec) return self->Shut();
                               self->stream_.expires_never();
                               // The order matters: open_ must be true before the handler gets the
                               // stream, or its Send would be refused, and the first events are
                               // queued before the handler can add its own.
                               self->open_ = true;
                               self->Queue(std::move(first));
                               self->WatchForClose();
                               self->server_.handler.StreamOpened(self->request_,
                                                                  self->shared_from_this());
                             });
  }

  // A client that goes ends the read; what it sends is dropped.
  void WatchForClose() {
    // Waits on the raw socket, not through stream_, so the deadlines set for event writes do not
    // apply to a client that is merely silent.
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->Shut();
      char scratch[512];
      error_code readError;
      const std::size_t got = self->stream_.socket().read_some(net::buffer(scratch), readError);
      if (readError || got == 0) return self->Shut();
      self->WatchForClose();
    });
  }

  // Runs on the strand. The count includes the event being written: with a backlog limit of
  // 1048576 and 1048000 bytes pending, another 1000 bytes close the connection.
  void Queue(std::string text) {
    if (closed_ || text.empty()) return;
    pendingBytes_ += text.size();
    pending_.push_back(std::move(text));
    // A client that reads nothing is let go rather than held in memory.
    if (pendingBytes_ > server_.limits.streamBacklog) return Shut();
    if (!writing_) WriteNext();
  }

  void WriteNext() {
    if (pending_.empty() || closed_) {
      writing_ = false;
      return;
    }
    // One write at a time, or the bytes of two events could mix; Queue starts a chain only when
    // none runs.
    writing_ = true;
    stream_.expires_after(server_.limits.writeTimeout);
    // The buffer points into the front string, so that string stays in the deque until the write
    // completes. Adding at the back of a deque does not move it.
    net::async_write(stream_, net::buffer(pending_.front()),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->Shut();
                       // Without this the write deadline would remain set on a stream that has no
                       // events to send.
                       self->stream_.expires_never();
                       self->pendingBytes_ -= self->pending_.front().size();
                       self->pending_.pop_front();
                       self->WriteNext();
                     });
  }

  // Runs on the strand and does its work once. Closing makes pending operations complete with an
  // error, and their callbacks come back here and return at closed_.
  void Shut() {
    if (closed_) return;
    closed_ = true;
    open_ = false;
    pending_.clear();
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  Impl& server_;  // not after the server stopped
  std::shared_ptr<Shared> shared_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> body_;
  Request request_;
  bool keepAlive_ = true;
  bool closed_ = false;
  std::atomic<bool> open_{false};
  std::deque<std::string> pending_;
  std::size_t pendingBytes_ = 0;
  bool writing_ = false;
};

void HttpServer::Impl::Accept() {
  // Each connection gets a strand of its own, so its callbacks never overlap although several
  // threads run io.
  acceptor->async_accept(net::make_strand(io), [this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) {
      // Over the limit the socket is closed without an HTTP reply.
      if (shared->connections.load() >= limits.connections) {
        error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<Session>(*this, std::move(socket));
        Track(session);
        session->Begin();
      }
    }
    Accept();
  });
}

void HttpServer::Impl::Track(const std::shared_ptr<Session>& session) {
  std::lock_guard<std::mutex> lock(sessionsMutex);
  // Expired entries are removed at each addition, so the list does not grow with every connection
  // ever made.
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                [](const std::weak_ptr<Session>& s) { return s.expired(); }),
                 sessions.end());
  sessions.push_back(session);
}

HttpServer::HttpServer(Handler& handler, ServerLimits limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {}

HttpServer::~HttpServer() {
  Stop();
}

void HttpServer::Start(const std::string& address, std::uint16_t port) {
  error_code ec;
  const net::ip::address ip = net::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("not an IP address: " + address);
  const tcp::endpoint endpoint(ip, port);
  tcp::acceptor& acceptor = impl_->acceptor.emplace(impl_->io);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so ec keeps the first failure for the
  // message. The address option has to be set before bind to have effect.
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " +
                             ec.message());
  }
  // Asked of the socket, because with port 0 the system chose the number.
  impl_->port = acceptor.local_endpoint().port();
  // The guard and the first accept are in place before the threads start, so run() finds work. At
  // least one thread is started, even with a setting of 0.
  impl_->work.emplace(net::make_work_guard(impl_->io));
  impl_->Accept();
  for (int i = 0; i < std::max(1, impl_->limits.networkThreads); ++i)
    impl_->threads.emplace_back([this] { impl_->io.run(); });
}

std::uint16_t HttpServer::Port() const {
  return impl_->port;
}

void HttpServer::Stop() {
  // Does nothing a second time or when Start never got as far as its threads. It must not be
  // called from a network or handler thread, which would then wait for itself.
  if (impl_->stopped || impl_->threads.empty()) return;
  impl_->stopped = true;
  net::post(impl_->io, [this] {
    error_code ignored;
    impl_->acceptor->close(ignored);
  });
  {
    std::lock_guard<std::mutex> lock(impl_->sessionsMutex);
    for (const auto& weak : impl_->sessions) {
      if (auto session = weak.lock()) session->Close();
    }
  }
  // Set only after the loop above, since Close does nothing once this flag is true.
  impl_->shared->stopped = true;
  // Handlers that run finish; their replies go nowhere.
  impl_->workers.join();
  impl_->work.reset();
  // Makes run() return even with reads still pending on open connections; callbacks not yet run
  // are left undone.
  impl_->io.stop();
  for (std::thread& t : impl_->threads)
    t.join();
  impl_->threads.clear();
}

}  // namespace zqpctl::serve
