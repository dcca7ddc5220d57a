// Fuzz target: the stored state of a simulated device, as files of any
// content. The input is a state file and a flash file:
//
//   byte 0        where the flash file goes: bit 0 set, a file at all; bit 1
//                 set, under the name the state file's flash line gives (when
//                 it has one, in a damaged file too), else sim-hd.flash, the
//                 name of earlier versions; bit 2 set, a copy under the other
//                 name too
//   bytes 1, 2    the state file's length n (little-endian), cut to what follows
//   n bytes       the state file, sim-hd.state
//   the rest      the flash file
//
// Checked, on the formats: a state file that decodes is encoded back to one
// that decodes the same, and its flash entry is what a salvage of its text
// finds; a flash file that decodes is encoded back byte for byte. On the
// store, in a folder of those files: a look changes no file; a load after it
// gives the look's settings and flash when the look found them sound; a
// change of a setting is then written, whatever the files held, and a load
// after it reads that change and the flash the first load gave, says nothing
// (unless the state names its flash in a form this program does not read,
// which is kept as it is), and leaves no temporary file and no flash file but
// the one it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sim/state/store.h"

namespace zqp::fuzz {
namespace {

namespace fs = std::filesystem;
using sim::state::Bytes;

constexpr const char* kDevice = "sim:hd";

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The names in the folder, each with its content's size (-1: a folder); the
// lock file apart (any reader makes it).
std::vector<std::pair<std::string, std::uintmax_t>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::uintmax_t>> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename() == "sim-hd.lock") continue;
    names.emplace_back(entry.path().filename().string(), entry.is_regular_file()
                                                             ? entry.file_size()
                                                             : static_cast<std::uintmax_t>(-1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CheckFormats(const std::string& text, const Bytes& flashFile) {
  sim::state::StateFile file;
  std::string why;
  if (sim::state::DecodeState(text, file, why)) {
    sim::state::StateFile again;
    Require(sim::state::DecodeState(sim::state::EncodeState(file), again, why) &&
                again.device == file.device && again.entries == file.entries,
            "a decoded state file encodes back to the same");
    const auto entry = file.entries.find(sim::state::kFlashEntry);
    sim::state::FlashRef named, salvaged;
    if (entry != file.entries.end() && sim::state::DecodeFlashEntry(entry->second, named)) {
      Require(sim::state::SalvageFlashEntry(text, salvaged) && salvaged.size == named.size &&
                  salvaged.crc == named.crc && salvaged.hasToken == named.hasToken &&
                  salvaged.token == named.token,
              "a sound state file's flash entry is what a salvage finds");
    }
  } else {
    sim::state::FlashRef salvaged;
    sim::state::SalvageFlashEntry(text, salvaged);
  }
  Bytes content;
  if (sim::state::DecodeFlash(flashFile, content, why)) {
    Require(sim::state::EncodeFlash(content) == flashFile,
            "a decoded flash file encodes back byte for byte");
  }
}

}  // namespace
}  // namespace zqp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqp;
  using namespace zqp::fuzz;
  namespace state = zqp::sim::state;
  if (size < 3) return 0;
  const std::uint8_t placement = data[0];
  const std::size_t stateSize =
      std::min<std::size_t>(static_cast<std::size_t>(data[1] | data[2] << 8), size - 3);
  const std::uint8_t* stateBytes = data + 3;
  const std::uint8_t* flashBytes = stateBytes + stateSize;
  const std::size_t flashSize = size - 3 - stateSize;
  const std::string text(stateBytes, stateBytes + stateSize);
  CheckFormats(text, Bytes(flashBytes, flashBytes + flashSize));

  const fs::path folder = ScratchDir() / "state";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const state::StateStore store(folder);
  WriteFile(store.StatePath(kDevice), stateBytes, stateSize);
  // The flash file: where the state file's flash line says (damaged or not),
  // or under the earlier name.
  const fs::path legacy = folder / "sim-hd.flash";
  fs::path named = legacy;
  state::FlashRef ref;
  if (state::SalvageFlashEntry(text, ref) && ref.hasToken) {
    char leaf[32];
    std::snprintf(leaf, sizeof(leaf), "sim-hd.%012llx.flash",
                  static_cast<unsigned long long>(ref.token));
    named = folder / leaf;
  }
  if ((placement & 1) != 0) {
    const bool toNamed = (placement & 2) != 0;
    WriteFile(toNamed ? named : legacy, flashBytes, flashSize);
    if ((placement & 4) != 0) WriteFile(toNamed ? legacy : named, flashBytes, flashSize);
  }

  const auto before = Snapshot(folder);
  state::Stored looked;
  const state::Outcome look = store.Read(kDevice, looked, false);
  Require(look.ok, "a look at files this process may read succeeds");
  Require(Snapshot(folder) == before, "a look changes no file");

  state::Stored loaded;
  const state::Outcome load = store.Read(kDevice, loaded);
  Require(load.ok, "a load of files this process may read succeeds");
  if (looked.present) {
    Require(loaded.present && loaded.entries == looked.entries,
            "a load gives the settings a look found sound");
  }
  if (looked.hasFlash) {
    Require(loaded.hasFlash && loaded.flash == looked.flash,
            "a load gives the flash a look found sound");
  }
  std::string said;
  for (const std::string& w : load.warnings)
    said += w + "\n";
  const bool unreadEntry = Contains(said, "names its flash in a form this program does not read");

  const state::Outcome change =
      store.Update(kDevice, {{"colour.brightness", state::FromI32(60)}}, nullptr);
  Require(change.ok, "a change is written whatever the files held");

  state::Stored after;
  const state::Outcome reload = store.Read(kDevice, after);
  Require(reload.ok && after.present, "a load after the change succeeds");
  Require(after.entries.count("colour.brightness") == 1 &&
              after.entries.at("colour.brightness") == state::FromI32(60),
          "the change is read back");
  Require(after.hasFlash == loaded.hasFlash && after.flash == loaded.flash,
          "the flash the first load gave is kept");
  Require(unreadEntry || reload.warnings.empty(), "a load after the change says nothing");

  int flashFiles = 0;
  for (const auto& [name, bytes] : Snapshot(folder)) {
    static_cast<void>(bytes);
    if (name.find(".damaged") != std::string::npos) continue;
    Require(name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0,
            "no temporary file is left");
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, ".flash") == 0) ++flashFiles;
  }
  Require(unreadEntry || flashFiles == (after.hasFlash ? 1 : 0),
          "no flash file is left but the one the state names");
  fs::remove_all(folder, ec);
  return 0;
}
