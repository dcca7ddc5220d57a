// zqpctl serve: the service (service.h) until Ctrl-C.
#include <CLI/CLI.hpp>
#include <chrono>
#include <ostream>
#include <thread>

#include "errors.h"
#include "interrupt.h"
#include "parse.h"
#include "serve/http_server.h"
#include "serve/service.h"
#include "serve/token_file.h"
#include "tool.h"

namespace zqpctl {
namespace {

struct ServeOptions {
  std::string listen = "127.0.0.1:" + std::to_string(serve::kDefaultPort);
  std::string tokenFile;
  std::vector<std::string> hostNames;
  // At least 1, as the option's range check sees to, so RunServe can cast it to an unsigned size
  // without wrapping.
  int liveLimit = 32;
  int pollMs = 200;
  // Used as it is for the header and idle limits and six times over for a body: 10000 gives 60000
  // ms to send one.
  int clientTimeoutMs = 10000;
};

// "127.0.0.1:9478", "[::1]:9478", "0.0.0.0" (the default port).
void ParseListen(const std::string& text, std::string& address, std::uint16_t& port) {
  std::string portText;
  // An IPv6 address has colons of its own, so only the brackets tell where it ends. "[::1]:9478"
  // gives address "::1" and port text "9478"; "[::1]" alone leaves the port text empty.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) throw ToolError(kExitUsage, "--listen " + text + ": no ]");
    address = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':')
        throw ToolError(kExitUsage, "--listen " + text + ": not [ADDR]:PORT");
      portText = text.substr(close + 2);
    }
  } else {
    const std::size_t colon = text.rfind(':');
    address = text.substr(0, colon);
    if (colon != std::string::npos) portText = text.substr(colon + 1);
  }
  // Catches ":9478" and "[]:9478" as well as an empty text, which also makes the text.back() below
  // valid.
  if (address.empty()) throw ToolError(kExitUsage, "--listen " + text + " names no address");
  port = serve::kDefaultPort;
  // A text ending in a colon names a port but leaves it blank. It goes to ParseInteger like any
  // other port text instead of quietly taking the default. The range passed there keeps the cast
  // to 16 bits lossless.
  if (!portText.empty() || text.back() == ':') {
    port = static_cast<std::uint16_t>(ParseInteger(portText, 0, 65535));
  }
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  // Cannot be npos here, since a character that is not blank was found above. "  abc\n" has first
  // 2 and last 4, so three characters are kept.
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The access token: read from its file, or made there when it is not there
// yet. Said nowhere but in the file.
std::string AccessToken(const std::string& given, std::string& shownFile, bool& made) {
  std::string why;
  std::filesystem::path path =
      given.empty() ? serve::DefaultTokenFile(why) : std::filesystem::u8path(given);
  if (path.empty()) throw ToolError(kExitFailed, "no access token file: " + why);
  // Set before the file is touched, because the messages below name it. RunServe also takes an
  // empty name to mean that no token is in use.
  shownFile = path.u8string();
  std::string token;
  bool missing = false;
  // Three outcomes: the file was read, it is not there, or it cannot be used. Only the second
  // leads to a new token; the third throws, so a file that exists but could not be read is never
  // replaced.
  if (serve::ReadTokenFile(path, token, missing, why)) {
    token = Trimmed(token);
    // Measured after trimming, so the line break an editor adds does not count: 15 characters and
    // a newline are refused.
    if (token.size() < 16) {
      throw ToolError(kExitUsage, shownFile + " holds no access token (16 characters or more)");
    }
    made = false;
    return token;
  }
  if (!missing) throw ToolError(kExitUsage, "the access token file: " + why);
  token = serve::RandomToken();
  // The token is returned only once it is in the file, since the owner has no other place to learn
  // it from.
  if (!serve::WriteTokenFile(path, token, why)) {
    throw ToolError(kExitFailed, "cannot keep a new access token: " + why);
  }
  made = true;
  return token;
}

int RunServe(Tool& tool, const ServeOptions& o) {
  if (!tool.options.simState.empty()) {
    throw ToolError(kExitUsage, "serve serves the devices as they are: --sim-state is for one run");
  }
  serve::ServiceOptions options;
  ParseListen(o.listen, options.address, options.port);
  options.hostNames = o.hostNames;
  options.liveLimit = static_cast<std::size_t>(o.liveLimit);
  options.pollInterval = std::chrono::milliseconds(o.pollMs);
  options.limits.headerTimeout = std::chrono::milliseconds(o.clientTimeoutMs);
  options.limits.idleTimeout = std::chrono::milliseconds(o.clientTimeoutMs);
  options.limits.bodyTimeout = std::chrono::milliseconds(6 * o.clientTimeoutMs);
  std::string tokenFile;
  bool made = false;
  // Beyond the loopback interface, only with the access token.
  if (!serve::IsLoopbackAddress(options.address) || !o.tokenFile.empty()) {
    options.accessToken = AccessToken(o.tokenFile, tokenFile, made);
  }

  // Declared before the service, so it is destroyed after it and covers the whole of start, run
  // and stop.
  const InterruptScope interrupt;
  serve::Service service(options);
  try {
    service.Start();
  } catch (const std::runtime_error& e) {
    throw ToolError(kExitFailed, e.what());
  }
  const bool v6 = options.address.find(':') != std::string::npos;
  const std::string url = "http://" + (v6 ? "[" + options.address + "]" : options.address) + ":" +
                          std::to_string(service.Port()) + "/";
  if (tool.options.json) {
    Json j{{"listening", url},
           {"address", options.address},
           {"port", service.Port()},
           {"token_file", tokenFile.empty() ? Json() : Json(tokenFile)}};
    if (made) j["token_made"] = true;
    WriteJson(tool.out, j, true);
  } else {
    tool.out << "zqpctl serve: the panel at " << url << ", the metrics at " << url << "metrics\n";
    if (!tokenFile.empty()) {
      tool.out << (made ? "A new access token is in " : "The access token is in ") << tokenFile
               << ": the page asks for it, scrapers send it as a bearer token\n";
    }
    tool.out << "Ctrl-C ends it.\n";
  }
  // The loop below prints nothing, so without the flush a program reading this output through a
  // pipe might not see the address until the service ends.
  tool.out.flush();
  while (!Interrupted())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stopped here rather than by the destructor so that the line below is true when it is printed.
  // The destructor calls Stop again, which then returns at once.
  service.Stop();
  if (!tool.options.json) tool.out << "zqpctl serve: stopped\n";
  return kExitInterrupted;
}

}  // namespace

void AddServeCommand(CLI::App& app, Tool& tool) {
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve every device list shows: a control panel page, an HTTP JSON API and Prometheus "
      "metrics, until Ctrl-C (docs/serve.md)");
  // Shared because the options outlive this function: CLI11 writes to the fields while it parses,
  // and the stored action reads them after that.
  auto o = std::make_shared<ServeOptions>();
  serve->add_option("--listen", o->listen,
                    "ADDR:PORT to listen on (127.0.0.1:9478; port 0: any free one). Beyond the "
                    "loopback interface only with the access token");
  serve->add_option("--token-file", o->tokenFile,
                    "The access token's file (made when it is not there; only its owner may read "
                    "it); with it, the loopback listen asks for the token too");
  serve->add_option("--allow-host", o->hostNames,
                    "A further name clients reach this machine by (the Host header is checked)");
  serve->add_option("--live-limit", o->liveLimit, "Pages updated live at most (32)")
      ->check(StrictInteger())
      ->check(CLI::Range(1, 10000));
  serve->add_option("--poll", o->pollMs, "Milliseconds between two looks at each signal (200)")
      ->check(StrictInteger())
      ->check(CLI::Range(10, 60000));
  serve
      ->add_option("--client-timeout", o->clientTimeoutMs,
                   "Milliseconds a client may take to send a request header or stay idle "
                   "(10000; a body six times as long)")
      ->check(StrictInteger())
      ->check(CLI::Range(100, 600000));
  // Parsing only stores the action; the tool runs it later. The inner lambda holds its own share
  // of the options.
  serve->callback([&tool, o] { tool.action = [&tool, o] { return RunServe(tool, *o); }; });
}

}  // namespace zqpctl
