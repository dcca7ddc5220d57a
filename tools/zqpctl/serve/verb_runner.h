// The service answers with the tool's own verbs: each API call runs the verb
// a command line would (`zqpctl --json get -d sim:hd`) in this process, on
// the service's devices, and hands out the document it prints. What the API
// returns is what --json prints, by construction.
#pragma once

#include <functional>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <vector>

#include "output.h"

namespace zqpctl {
class DeviceCatalog;
}

namespace zqpctl::serve {

struct VerbRun {
  int status = 0;
  std::string out;  // standard output: one document, or one per line for a job
  std::string err;  // the messages
  // The one document on standard output (null when there is none).
  Json Document() const;
};

struct VerbInput {
  std::istream* stream = nullptr;  // standard input (edid set -)
  // Standard output as it comes (a job's lines); null: kept in VerbRun::out.
  std::ostream* out = nullptr;
  std::function<bool()> stopRequested;
};

// Runs `zqpctl --json ARGS...` on `catalog`'s devices.
VerbRun RunVerb(DeviceCatalog& catalog, const std::vector<std::string>& args,
                const VerbInput& input = VerbInput());

// The HTTP status of a verb's exit status: 0 200, 2 (refused) 422, 3 (no
// such device) 404, 1 (an export or a job failed) 502, 130 (interrupted)
// 409, anything else 500.
int HttpStatusOf(int exitStatus);

// Calls `found` for every export failure a document names: each "error"
// object with an "export" (what the device answered when it was asked).
void ForEachExportError(const Json& document, const std::function<void(const std::string&)>& found);

// A stream buffer that hands each line written to it to `line` (without its
// newline), for a job's one-object-per-line output.
class LineSink : public std::streambuf {
 public:
  explicit LineSink(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
  ~LineSink() override;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  std::function<void(const std::string&)> line_;
  std::string pending_;
};

}  // namespace zqpctl::serve
