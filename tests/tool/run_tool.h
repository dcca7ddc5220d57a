// Runs zqpctl's command line in the test's process: the same code as the
// program, with its output captured.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "tool.h"

namespace zqpctl::test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;

  // The one JSON document on standard output (null when there is none).
  Json Document() const { return Json::parse(out, nullptr, false); }
  // The JSON objects of a one-object-per-line stream.
  std::vector<Json> Lines() const {
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
    }
    return lines;
  }
};

// Standard input is no terminal and gives no answer, as under a script.
inline ToolRun Zqpctl(const std::vector<std::string>& args, Input in = Input()) {
  std::vector<const char*> argv{"zqpctl"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.status = RunTool(static_cast<int>(argv.size()), argv.data(), out, err, in);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A person at a terminal who types `typed` when asked.
inline ToolRun ZqpctlAtTerminal(const std::vector<std::string>& args, const std::string& typed) {
  std::istringstream in(typed);
  return Zqpctl(args, Input{&in, true});
}

}  // namespace zqpctl::test
