// Sections that more than one verb shows: `info --all` gathers them all.
// Each fills a JSON list or object and its text; a listing shows a part that
// fails in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace zqpctl {

// Every control of the family, as `get` lists them.
void ListControls(void* h, int family, Json& list, std::string& text);
// Every InfoFrame the family has, as `infoframe` lists them.
void ListInfoFrames(void* h, int family, Json& list, std::string& text);
// The signal as `signal` shows it (throws an ExportError).
Json ReadSignalJson(void* h, std::string& text);
// The EDID the device presents (throws an ExportError or a ToolError).
std::vector<std::uint8_t> ReadDeviceEdid(void* h);

}  // namespace zqpctl
