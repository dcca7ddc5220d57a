// A plain HTTP client for the service's tests (Boost.Beast): whole requests,
// raw bytes for what no well-behaved client sends, and an event stream read
// for a while.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output.h"

namespace zqpctl::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;                              // 0: no answer (the connection was closed)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  Json Document() const { return Json::parse(body, nullptr, false); }
};

inline std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One request on a connection of its own. The Host header is the service's
// address unless `headers` gives one.
inline Response Send(std::uint16_t port, const std::string& method, const std::string& target,
                     const Headers& headers = {}, const std::string& body = std::string()) {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return Response();
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  bool host = false;
  for (const auto& h : headers) {
    request.insert(h.first, h.second);
    host = host || Lower(h.first) == "host";
  }
  if (!host) request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.body() = body;
  if (!body.empty() || method == "PUT" || method == "POST") request.prepare_payload();
  http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  http::read(stream, buffer, parser, ec);
  Response response;
  if (ec && !parser.is_header_done()) return response;
  response.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get())
    response.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
  response.body = parser.get().body();
  return response;
}

// Sends `bytes` as they are, `pause` apart in pieces of `piece` bytes, and
// returns what came back until the service closed the connection or
// `deadline` passed; `closed` tells which.
inline std::string Raw(std::uint16_t port, const std::string& bytes, std::size_t piece,
                       std::chrono::milliseconds pause, std::chrono::milliseconds deadline,
                       bool& closed) {
  net::io_context io;
  tcp::socket socket(io);
  closed = false;
  beast::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return std::string();
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (std::size_t at = 0; at < bytes.size() && std::chrono::steady_clock::now() < end;
       at += piece) {
    net::write(socket, net::buffer(bytes.data() + at, std::min(piece, bytes.size() - at)), ec);
    if (ec) {
      closed = true;
      break;
    }
    if (at + piece < bytes.size()) std::this_thread::sleep_for(pause);
  }
  std::string got;
  socket.non_blocking(true);
  while (!closed && std::chrono::steady_clock::now() < end) {
    char buffer[4096];
    const std::size_t n = socket.read_some(net::buffer(buffer), ec);
    if (ec == net::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (ec) {
      closed = true;
      break;
    }
    got.append(buffer, n);
  }
  return got;
}

// An open event stream: its events as they come.
class EventReader {
 public:
  EventReader(std::uint16_t port, const Headers& headers = {}) : socket_(io_) {
    beast::error_code ec;
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    std::string request = "GET /api/events HTTP/1.1\r\n";
    bool host = false;
    for (const auto& h : headers) {
      request += h.first + ": " + h.second + "\r\n";
      host = host || Lower(h.first) == "host";
    }
    if (!host) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    request += "\r\n";
    if (!ec) net::write(socket_, net::buffer(request), ec);
    socket_.non_blocking(true);
  }

  // The status of the reply, once its header arrived (0 before, or when the
  // connection closed first).
  int Status(std::chrono::milliseconds within = std::chrono::seconds(10)) {
    Until([this] { return text_.find("\r\n\r\n") != std::string::npos; }, within);
    if (text_.rfind("HTTP/1.1 ", 0) != 0 || text_.size() < 12) return 0;
    return std::stoi(text_.substr(9, 3));
  }

  // Waits for an event `name` whose data `match` accepts; its data, or null.
  template <class Match>
  Json WaitFor(const std::string& name, Match match,
               std::chrono::milliseconds within = std::chrono::seconds(10)) {
    Json found;
    Until(
        [&] {
          for (; next_ < Events().size(); ++next_) {
            const auto& e = Events()[next_];
            if (e.first == name && match(e.second)) {
              found = e.second;
              ++next_;
              return true;
            }
          }
          return false;
        },
        within);
    return found;
  }

  bool Closed() const { return closed_; }

 private:
  template <class Done>
  void Until(Done done, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done() && !closed_ && std::chrono::steady_clock::now() < end) {
      char buffer[4096];
      beast::error_code ec;
      const std::size_t n = socket_.read_some(net::buffer(buffer), ec);
      if (ec == net::error::would_block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else if (ec) {
        closed_ = true;
      } else {
        text_.append(buffer, n);
      }
    }
  }

  const std::vector<std::pair<std::string, Json>>& Events() {
    const std::size_t start = text_.find("\r\n\r\n");
    if (start == std::string::npos) return events_;
    std::size_t at = std::max(start + 4, parsed_);
    for (;;) {
      const std::size_t end = text_.find("\n\n", at);
      if (end == std::string::npos) break;
      const std::string block = text_.substr(at, end - at);
      at = end + 2;
      const std::size_t event = block.find("event: ");
      const std::size_t data = block.find("data: ");
      if (event == std::string::npos || data == std::string::npos) continue;
      const std::string eventName = block.substr(event + 7, block.find('\n', event) - event - 7);
      events_.emplace_back(eventName, Json::parse(block.substr(data + 6), nullptr, false));
    }
    parsed_ = at;
    return events_;
  }

  net::io_context io_;
  tcp::socket socket_;
  std::string text_;
  std::size_t parsed_ = 0;
  std::size_t next_ = 0;
  bool closed_ = false;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace zqpctl::test
