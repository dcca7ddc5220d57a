/*
 * Runs a tool verb inside this process and turns its outcome into what an HTTP reply needs.
 * RunVerb builds a command line, hands it to RunTool with the caller's catalog and captures both
 * output streams, unless the caller gave a stream of its own for standard output. The exit status
 * then maps to an HTTP status, and ForEachExportError walks a printed document for device
 * failures. LineSink passes output on line by line while it is still being written.
 */
#include "serve/verb_runner.h"

#include <algorithm>
#include <sstream>
#include <streambuf>

#include "errors.h"
#include "tool.h"

namespace zqpctl::serve {

Json VerbRun::Document() const {
  // Exceptions are off: text that is not exactly one JSON document gives a discarded value instead
  // of a throw.
  return Json::parse(out, nullptr, false);
}

VerbRun RunVerb(DeviceCatalog& catalog, const std::vector<std::string>& args,
                const VerbInput& input) {
  // The pointers borrow the strings of `args`, which must stay unchanged until RunTool returns.
  std::vector<const char*> argv{"zqpctl", "--json"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  Embedding embedding;
  embedding.catalog = &catalog;
  embedding.stopRequested = input.stopRequested;
  VerbRun run;
  run.status =
      RunTool(static_cast<int>(argv.size()), argv.data(), input.out != nullptr ? *input.out : out,
              err, Input{input.stream, false, nullptr}, embedding);
  // Stays empty when the caller gave its own output stream.
  run.out = out.str();
  run.err = err.str();
  return run;
}

int HttpStatusOf(int exitStatus) {
  switch (exitStatus) {
    case kExitOk:
      return 200;
    case kExitUsage:
      return 422;
    case kExitNoDevice:
      return 404;
    case kExitFailed:
      return 502;
    case kExitInterrupted:
      return 409;
    default:
      return 500;
  }
}

namespace {

void CollectExportErrors(const Json& document, std::vector<Json>& errors) {
  if (document.is_array()) {
    for (const Json& item : document)
      CollectExportErrors(item, errors);
    return;
  }
  if (!document.is_object()) return;
  for (const auto& item : document.items()) {
    const Json& value = item.value();
    if (item.key() == "error" && value.is_object() && value.contains("export") &&
        value["export"].is_string()) {
      Json error = value;
      // The command's copy of a failure carries an exit status and the control's copy does not;
      // without this the two would not compare equal.
      error.erase("exit_status");
      if (std::find(errors.begin(), errors.end(), error) == errors.end()) errors.push_back(error);
    } else if (item.key() != "answer") {  // an inactive control's answer is its state
      CollectExportErrors(value, errors);
    }
  }
}

}  // namespace

void ForEachExportError(const Json& document,
                        const std::function<void(const std::string&)>& found) {
  // A failure a document repeats (a control's and the command's) is one.
  std::vector<Json> errors;
  CollectExportErrors(document, errors);
  for (const Json& e : errors)
    found(e["export"].get<std::string>());
}

LineSink::~LineSink() {
  // A last line without a newline is still delivered.
  if (!pending_.empty()) line_(pending_);
}

int LineSink::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  const char ch = static_cast<char>(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize LineSink::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    if (s[i] == '\n') {
      line_(pending_);
      pending_.clear();
    } else {
      pending_ += s[i];
    }
  }
  return n;
}

}  // namespace zqpctl::serve
