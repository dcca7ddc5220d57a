// The one-run script of a simulated device: a small JSON file given with
// --sim-state that puts a sim: device into a state before the command runs
// (not the state store of sim/state/, which keeps a device's state between
// runs; a scripted run neither reads nor writes that).
//
// The parser (sim_script.cpp) is a library of its own, zqpctl_script, which
// the fuzz target of scripts links without the rest of the tool; what puts a
// script on the tool's devices is in sim_script_device.cpp.
//
//   {
//     "device": "sim:hd",          the simulated device, when -d names none
//     "signal": "720p50",          "none", "<height>p<rate>", "<height>i<fields>",
//                                  "<w>x<h>p<rate>", or {"present": true, "width": 1280,
//                                  "height": 720, "frame_rate": 50, "interlaced": false}
//     "input": 1,                  input type (HD and Zal families)
//     "auto_input": false,         automatic input detection
//     "edid": "edid.bin",          EDID the device presents: raw bytes or hex text
//     "flash": "flash.bin",        raw flash content from address 0
//     "call_delay_ms": 2,          every driver call takes this long (a slow device)
//     "changes": [                 signal changes while the command runs
//       {"after_ms": 500, "signal": "none"}
//     ],
//     "faults": [                  flash calls that fail: flash_erase, flash_read,
//       {"call": "flash_write",    flash_write; after `skip` calls that succeed,
//        "skip": 2, "times": 1,    `times` calls (all when left out) answer
//        "result": "0x8007001F"}   `result` (E_FAIL when left out)
//     ]
//   }
//
// Every key is optional; an unknown key is refused. File names are relative
// to the script's folder. The file is refused, before anything is built
// from it, when it begins with a byte-order mark, nests deeper than
// kMaxScriptDepth, repeats a key within an object, holds a number beyond
// 64-bit integers or doubles, or holds more than white space (a NUL byte
// included) after the document. The script and the files it names are read
// only when they are regular files (files.h, ReadRegularFile).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "sim_devices.h"

namespace zqpctl {

struct SignalChange {
  int afterMs = 0;
  ScriptedSignal signal;
};

// Objects and lists nested in a script, at most (the document itself is
// the first level).
inline constexpr int kMaxScriptDepth = 32;

// A driver call of the flash that fails, as the simulator's Fault takes it.
struct ScriptedFault {
  unsigned long method = 0;  // KSMETHOD_DEVICE_FLASH_*
  long result = 0;
  int skip = 0;    // matching calls that succeed first
  int times = -1;  // calls that fail after those; -1 for all
};

struct SimScript {
  std::string device;
  std::optional<ScriptedSignal> signal;
  std::optional<int> inputType;
  std::optional<bool> autoInput;
  std::vector<std::uint8_t> edid;
  bool hasEdid = false;
  std::vector<std::uint8_t> flash;
  bool hasFlash = false;
  int callDelayMs = 0;
  std::vector<SignalChange> changes;  // in time order
  std::vector<ScriptedFault> faults;
};

// Whether the simulator has a device of this name (the script's "device").
using SimDeviceKnown = bool (*)(const std::string& name);

// Reads a script file for the tool's simulated devices (sim_devices.h); a
// ToolError says what is wrong with it (kExitUsage), or that a file cannot
// be opened or read (kExitFailed).
SimScript LoadSimScript(const std::string& path);
// The same for the devices `known` names.
SimScript ReadSimScript(const std::string& path, SimDeviceKnown known);
// The JSON document of a script's bytes, checked while it is parsed, in time
// linear in their number (byte-order mark, depth, repeated keys, numbers out
// of range, trailing bytes); a ToolError (kExitUsage) names the file `name`
// and what is wrong.
Json ParseScriptDocument(const std::vector<std::uint8_t>& bytes, const std::string& name);
// Parses a script's document; `folder` resolves the file names in it.
SimScript ParseSimScript(const Json& document, const std::string& folder, SimDeviceKnown known);
// "1080p60", "576i50", "1280x720p59.94", "none".
ScriptedSignal ParseSignalName(const std::string& name);

// Puts everything but the timed changes on the device, before it is opened.
void ApplySimScript(const SimScript& script, SimDevice& device);

}  // namespace zqpctl
