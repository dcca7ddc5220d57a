// What the verbs of zqpctl share: the global options, the output streams, the
// device catalog, and the registration of each verb's subcommand.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "devices.h"
#include "output.h"

namespace CLI {
class App;
}

namespace zqpctl {

// Standard input as the tool sees it: where a question's answer comes from,
// and whether a person at a terminal could give one. Without a stream there
// is no answer.
struct Input {
  std::istream* stream = nullptr;
  bool terminal = false;
  // Puts the program's standard input (false) or output (true) into binary
  // mode, for raw bytes through `-`; null where nothing needs it.
  void (*binary)(bool output) = nullptr;
};

struct Options {
  std::string device;    // -d
  bool json = false;     // --json
  std::string simState;  // --sim-state
};

// What a run inside a longer-lived process (zqpctl serve) shares with it.
struct Embedding {
  // The catalog whose devices the run opens; null: a catalog of its own.
  DeviceCatalog* catalog = nullptr;
  // Asks a firmware job or a watch to stop, as Ctrl-C does; null: Ctrl-C only.
  std::function<bool()> stopRequested;
};

// The global options as every verb's help lists them.
extern const char* const kGlobalOptionsHelp;

class Tool {
 public:
  Tool(std::ostream& output, std::ostream& errors, Input input = Input())
      : out(output), err(errors), in(input) {}

  Options options;
  std::ostream& out;
  std::ostream& err;
  Input in;
  // The chosen verb; returns the exit status.
  std::function<int()> action;

  DeviceCatalog& Catalog();
  // Opens devices from `embedding`'s catalog and stops at its request too.
  void Embed(const Embedding& embedding) { embedding_ = embedding; }
  // Whether a running job or watch is to stop: Ctrl-C, or the embedding's request.
  bool StopRequested() const;
  // Opens the device of -d (with --sim-state applied); throws ToolError.
  std::unique_ptr<OpenDevice> Open();
  // Raw bytes through standard output or input (`-`).
  void BinaryOutput() const {
    if (in.binary != nullptr) in.binary(true);
  }
  void BinaryInput() const {
    if (in.binary != nullptr) in.binary(false);
  }
  // Whether the state store could not keep a change (the run then ends
  // with status 1).
  bool stateFailed = false;
  // Keeps what the command changed on a simulated device before the command
  // writes its JSON `report`: a change the store cannot keep becomes the
  // report's "error" (unless it has one), with exit status 1.
  void KeepChanges(OpenDevice& device, Json& report);
  // Refuses (ToolError) a device outside the HD and Zal families, which have
  // the HDMI input: "the CVBS family has no `what`".
  static void RequireHdmi(const OpenDevice& device, const char* what);
  // {"id": ..., "name": ..., "family": ...} of an open device.
  static Json DeviceJson(const OpenDevice& device);

 private:
  std::unique_ptr<DeviceCatalog> catalog_;
  Embedding embedding_;
};

// Each verb adds its subcommand to `app` and sets tool.action when chosen.
void AddListCommand(CLI::App& app, Tool& tool);
void AddInfoCommand(CLI::App& app, Tool& tool);
void AddSignalCommand(CLI::App& app, Tool& tool);
void AddControlCommands(CLI::App& app, Tool& tool);
void AddEdidCommand(CLI::App& app, Tool& tool);
void AddInfoFrameCommand(CLI::App& app, Tool& tool);
void AddFirmwareCommand(CLI::App& app, Tool& tool);
void AddSimCommand(CLI::App& app, Tool& tool);
void AddSnapshotCommand(CLI::App& app, Tool& tool);
void AddServeCommand(CLI::App& app, Tool& tool);

// Builds the whole command line and runs it: the exit status. `in` is the
// standard input (main: std::cin and whether it is a terminal).
int RunTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            Input in = Input(), const Embedding& embedding = Embedding());

}  // namespace zqpctl
