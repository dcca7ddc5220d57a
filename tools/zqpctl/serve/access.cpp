/*
 * Decides whether a request may be served and turns an access token into a sign-in cookie. Check
 * runs from the general to the particular: the Host header, then the browser's origin headers,
 * then the access token or cookie, and last the session token for a change; the first test that
 * fails gives the reply. SignIn adds a cookie to the list that SignedIn later searches, and the
 * mutex guards that list alone. The port must be set before the first Check, since the Host header
 * is compared with it.
 */
#include "serve/access.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "output.h"

namespace zqpctl::serve {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The value of cookie `name` in a Cookie header.
std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    const std::string pair = Trimmed(header.substr(at, end - at));
    const std::size_t equals = pair.find('=');
    // The whole name must match, and the first match wins: in "x=1; zqp_sign_in=ab" the first pair
    // is passed over and "ab" is returned. A cookie that is absent and one that is empty both give
    // an empty string.
    if (equals != std::string::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
    at = end + 1;
  }
  return std::string();
}

// No refusal.
Reply Allowed() {
  Reply r;
  r.status = 0;
  return r;
}

bool IsChange(const std::string& method) {
  return method != "GET" && method != "HEAD";
}

}  // namespace

std::string RandomToken() {
  std::random_device random;
  std::string token;
  // Each of the eight draws gives 8 digits, 64 in all; substr(2) drops the 0x that Hex puts in
  // front.
  for (int i = 0; i < 8; ++i)
    token += Hex(random(), 8).substr(2);
  return token;
}

// The differences are gathered over the whole of `a` with no early exit. The index into `b` wraps
// round, so a shorter `b` is not read past its end; "abab" against "ab" then matches byte for
// byte, and only the starting value of 1 for unequal lengths makes it fail.
bool SameSecret(const std::string& a, const std::string& b) {
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i]) ^
                  static_cast<unsigned char>(b.empty() ? 0 : b[i % b.size()]);
  }
  return difference == 0;
}

Reply Refusal(int status, const std::string& message) {
  Reply reply;
  reply.status = status;
  reply.body = Json{{"error", {{"message", message}}}}.dump() + "\n";
  return reply;
}

Access::Access(std::string listenAddress, std::vector<std::string> hostNames,
               std::string accessToken)
    : listenAddress_(std::move(listenAddress)),
      hostNames_(std::move(hostNames)),
      accessToken_(std::move(accessToken)),
      sessionToken_(RandomToken()) {}

bool Access::HostAllowed(const std::string& host) const {
  // NAME[:PORT], [V6]:PORT
  std::string name = Lower(host);
  std::string port;
  const std::size_t close = name.rfind(']');
  const std::size_t colon = name.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 address: "[::1]:8080" splits into
  // "[::1]" and "8080", while "[::1]" has no port.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    port = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  // A Host header without a port means HTTP's default, 80, so it passes only when the service
  // listens there.
  if (port.empty() ? port_ != 80 : port != std::to_string(port_)) return false;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  // An address is what the browser connected to: no name that another
  // site's page could have made point here.
  if (IsIpAddress(name)) return true;
  const bool loopback = IsLoopbackAddress(listenAddress_);
  const bool everywhere = listenAddress_ == "0.0.0.0" || listenAddress_ == "::";
  if ((loopback || everywhere) && name == "localhost") return true;
  if (!loopback && name == Lower(MachineName())) return true;
  for (const std::string& n : hostNames_) {
    if (name == Lower(n)) return true;
  }
  return false;
}

bool Access::SignedIn(const Request& request) const {
  const std::string authorization = request.Header("authorization");
  // "bearer " is 7 characters long. A header of this form settles the matter alone: with a wrong
  // token the cookie is not tried.
  if (authorization.size() > 7 && Lower(authorization.substr(0, 7)) == "bearer ") {
    return SameSecret(Trimmed(authorization.substr(7)), accessToken_);
  }
  const std::string cookie = CookieValue(request.Header("cookie"), kSignInCookie);
  if (cookie.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  bool found = false;
  // The comparison stands before `|| found`, so it runs for each stored sign-in even after a
  // match.
  for (const std::string& s : signIns_)
    found = SameSecret(cookie, s) || found;
  return found;
}

Reply Access::Check(const Request& request) const {
  int hosts = 0;
  for (const auto& h : request.headers)
    hosts += h.first == "host" ? 1 : 0;
  // With two Host headers, the one judged here might not be the one used elsewhere, so anything
  // but exactly one is refused.
  if (hosts != 1 || !HostAllowed(request.Header("host"))) {
    return Refusal(403, "the Host header names no address of this service");
  }
  const std::string host = request.Header("host");
  const std::string origin = request.Header("origin");
  if (!origin.empty() && Lower(origin) != "http://" + Lower(host)) {
    return Refusal(403, "a page of another origin may not use this service");
  }
  const std::string site = request.Header("sec-fetch-site");
  if (!site.empty() && site != "same-origin" && site != "none") {
    return Refusal(403, "a page of another site may not use this service");
  }
  const bool signingIn = request.method == "POST" && request.path == "/api/sign-in";
  if (NeedsToken() && !signingIn && !SignedIn(request)) {
    // The page itself, so that a browser can sign in.
    if (request.method == "GET" &&
        (request.path == "/" || request.path == "/app.js" || request.path == "/style.css")) {
      return Allowed();
    }
    Reply r = Refusal(401, "this service needs its access token");
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
  }
  // Being signed in is not enough for a change. Signing in is exempt because the page cannot yet
  // have fetched the session token when an access token is required.
  if (IsChange(request.method) && !signingIn &&
      !SameSecret(request.Header(kSessionHeader), sessionToken_)) {
    return Refusal(403, "a change needs this service's session token (GET /api/session)");
  }
  return Allowed();
}

Reply Access::SignIn(const Request& request) {
  if (!NeedsToken()) return Refusal(404, "this service needs no sign-in");
  if (!SameSecret(Trimmed(request.body), accessToken_)) {
    return Refusal(401, "that is not this service's access token");
  }
  const std::string cookie = RandomToken();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signIns_.push_back(cookie);
    // The 65th sign-in pushes out the oldest, whose browser must then sign in again.
    if (signIns_.size() > kSignInLimit) signIns_.erase(signIns_.begin());
  }
  Reply r;
  r.body = Json{{"signed_in", true}}.dump() + "\n";
  r.headers.emplace_back("Set-Cookie", std::string(kSignInCookie) + "=" + cookie +
                                           "; Path=/; HttpOnly; SameSite=Strict");
  return r;
}

}  // namespace zqpctl::serve
