// Failures and exit statuses of zqpctl.
//
// Every failure of an exported function becomes an ExportError that names the
// export and carries its HRESULT; the tool's own refusals (a bad argument, an
// unknown device) are ToolErrors with the exit status they end the run with.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "output.h"

namespace zqpctl {

// Exit statuses.
enum ExitStatus : int {
  kExitOk = 0,            // the command did what it was asked
  kExitFailed = 1,        // an export failed, a job did not complete, a file could not be used
  kExitUsage = 2,         // the command line or a file given to it was refused
  kExitNoDevice = 3,      // no such device, or it could not be opened
  kExitInterrupted = 130  // a firmware job was interrupted (Ctrl-C) and did not complete
};

struct HresultText {
  std::string name;     // "E_INVALIDARG", or "HRESULT_FROM_WIN32(n)", or "unknown"
  std::string meaning;  // what it means for the caller
};
HresultText DescribeHresult(long hr);
// "0x80070057"
std::string HresultHex(long hr);
// The library's HRESULTs are 32-bit values held in a `long`.
inline bool Failed(long hr) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(hr)) < 0;
}

// A failure code answered by an exported function.
class ExportError : public std::runtime_error {
 public:
  ExportError(std::string exportName, long hr, std::string note = std::string());
  const std::string& exportName() const { return exportName_; }
  long hr() const { return hr_; }
  const std::string& note() const { return note_; }
  // {"export": ..., "hresult": "0x...", "name": ..., "message": ...}
  Json ToJson() const;

 private:
  std::string exportName_;
  long hr_;
  std::string note_;
};

// A failure found by the tool itself.
class ToolError : public std::runtime_error {
 public:
  ToolError(int exitStatus, const std::string& message)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

// Throws an ExportError for a failure code; returns the code otherwise.
long Check(long hr, const char* exportName);
// A predicate's answer: S_OK yes, S_FALSE no; a failure, or any other code,
// throws.
bool CheckPredicate(long hr, const char* exportName);

}  // namespace zqpctl
