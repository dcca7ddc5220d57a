// The parse of a --sim-state script: documents of 64 KiB to 1 MiB (the
// largest script the tool reads) in the shapes a script can take, valid ones
// and ones refused only once the whole document is read. Per shape and size:
// the time of the document alone (bytes to JSON, with every check made while
// parsing) and of the whole script (the file read, its document, the script
// built from it). The time per MiB stays the same for every size when the
// parse is linear in its input.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors.h"
#include "sim_script.h"

namespace {

// Repeats `item` (each given its number) between `head` and `tail`, separated
// by ", ", as long as the document stays within `size` bytes.
std::string Fill(const std::string& head, const std::function<std::string(int)>& item,
                 const std::string& tail, std::size_t size) {
  std::string text = head;
  for (int i = 0;; ++i) {
    const std::string next = (i == 0 ? "" : ", ") + item(i);
    if (text.size() + next.size() + tail.size() > size) break;
    text += next;
  }
  return text + tail;
}

struct Shape {
  const char* name;
  std::string (*make)(std::size_t size);
};

const Shape kShapes[] = {
    // Valid scripts.
    {"changes",
     [](std::size_t size) {
       return Fill(R"({"device": "sim:hd", "changes": [)",
                   [](int i) {
                     return R"({"after_ms": )" + std::to_string(i * 10) + R"(, "signal": ")" +
                            (i % 2 == 0 ? "1080p60" : "none") + "\"}";
                   },
                   "]}", size);
     }},
    {"signal_objects",
     [](std::size_t size) {
       return Fill(
           R"({"changes": [)",
           [](int i) {
             return R"({"after_ms": )" + std::to_string(i) +
                    R"(, "signal": {"height": 720, "frame_rate": 50, "interlaced": false}})";
           },
           "]}", size);
     }},
    {"faults",
     [](std::size_t size) {
       return Fill(R"({"faults": [)",
                   [](int i) {
                     return R"({"call": "flash_read", "skip": )" + std::to_string(i) +
                            R"(, "times": 1, "result": "0x80004005"})";
                   },
                   "]}", size);
     }},
    // Refused once the document is built: by its first item, or as an
    // unknown key.
    {"empty_objects",
     [](std::size_t size) {
       return Fill(R"({"changes": [)", [](int) { return std::string("{}"); }, "]}", size);
     }},
    {"nested_lists",
     [](std::size_t size) {
       // 30 levels in the list: 32 with the document and the list itself.
       return Fill(R"({"changes": [)",
                   [](int) { return std::string(30, '[') + "1" + std::string(30, ']'); }, "]}",
                   size);
     }},
    {"keys",
     [](std::size_t size) {
       return Fill(R"({"signal": {)", [](int i) { return "\"k" + std::to_string(i) + "\": 0"; },
                   "}}", size);
     }},
    {"text",
     [](std::size_t size) {
       const std::string head = R"({"device": ")";
       return head + std::string(size - head.size() - 2, 'a') + "\"}";
     }},
};

// The tool's one lookup of a device name (FindSim) costs nothing beside a
// parse; the script library alone has none.
bool KnownDevice(const std::string& name) {
  return name == "sim:hd";
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void Document(benchmark::State& state, const Shape& shape) {
  const std::vector<std::uint8_t> bytes =
      Bytes(shape.make(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(zqpctl::ParseScriptDocument(bytes, "script.json"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Script(benchmark::State& state, const Shape& shape) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zqp-script-bench-" + std::string(shape.name));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "script.json").string();
  const std::string text = shape.make(static_cast<std::size_t>(state.range(0)));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(zqpctl::ReadSimScript(path, KnownDevice));
    } catch (const zqpctl::ToolError&) {
      // the refused shapes
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(folder);
}

const bool kRegistered = [] {
  for (const Shape& shape : kShapes) {
    for (const auto& [kind, run] :
         {std::pair<const char*, void (*)(benchmark::State&, const Shape&)>{"document", Document},
          {"script", Script}}) {
      benchmark::RegisterBenchmark((std::string(kind) + "/" + shape.name).c_str(), run, shape)
          ->Arg(64 << 10)
          ->Arg(256 << 10)
          ->Arg(1 << 20)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
