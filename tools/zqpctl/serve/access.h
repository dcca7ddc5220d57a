// Who may use zqpctl serve, checked on every request:
//
// - the Host header names this service (its listen address, localhost on a
//   loopback listen, or a name given with --allow-host), so that a page of
//   another site cannot reach it through a name that resolves to this
//   machine (DNS rebinding);
// - an Origin header, where a browser sends one, is this service's own, and
//   a fetch the browser marks cross-site is refused;
// - a change (any method but GET and HEAD) carries the session token that
//   GET /api/session gives the page (X-Session-Token), so that a page of
//   another site cannot make one (cross-site request forgery);
// - with an access token (required on a non-loopback listen), every request
//   carries it as "Authorization: Bearer TOKEN", or the sign-in cookie a
//   browser got for it at POST /api/sign-in. The token never appears in a
//   URL or in the service's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "serve/http_server.h"

namespace zqpctl::serve {

// 32 random bytes as 64 hexadecimal digits.
std::string RandomToken();
// Compares two secrets in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b);

class Access {
 public:
  static constexpr const char* kSessionHeader = "x-session-token";
  static constexpr const char* kSignInCookie = "zqp_sign_in";

  // `listenAddress` as --listen gave it; `hostNames`: further names the Host
  // header may carry; `accessToken` empty: none required.
  Access(std::string listenAddress, std::vector<std::string> hostNames, std::string accessToken);
  // The port, once the server listens.
  void SetPort(std::uint16_t port) { port_ = port; }

  // A refusal of a request judged on its header; status 0 when there is
  // none. Signing in itself needs no token, nor does the page that asks for it.
  Reply Check(const Request& request) const;
  const std::string& SessionToken() const { return sessionToken_; }
  bool NeedsToken() const { return !accessToken_.empty(); }

  // POST /api/sign-in with the token as its body: the cookie that stands for
  // it from then on, in a Set-Cookie header; a refusal otherwise.
  Reply SignIn(const Request& request);

 private:
  bool HostAllowed(const std::string& host) const;
  bool SignedIn(const Request& request) const;

  std::string listenAddress_;
  std::vector<std::string> hostNames_;
  std::string accessToken_;
  std::string sessionToken_;
  std::uint16_t port_ = 0;

  static constexpr std::size_t kSignInLimit = 64;
  mutable std::mutex mutex_;
  std::vector<std::string> signIns_;  // the newest last
};

// The refusal of a request: its status and a JSON body that says why.
Reply Refusal(int status, const std::string& message);

}  // namespace zqpctl::serve
