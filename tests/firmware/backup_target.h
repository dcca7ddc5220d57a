// The table of backup targets: each row makes a situation in a temporary
// folder and names the outcome. The rows every platform shares are in
// backup_target_test.cpp, the others in host/ and windows/.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "firmware_fixture.h"
#include "zqp_os.h"

namespace zqp::test {

struct TargetRow {
  const char* name = "";
  // Makes the situation in the folder; returns the path handed to the backup.
  std::function<std::string(const TempDir& dir)> make;
  HRESULT start = S_OK;      // the start's answer
  HRESULT finish = S_OK;     // the finish's answer, when it started
  bool permissions = false;  // the row needs permission bits to bind
  // Where the backup's bytes are to be found afterwards, when not at the path
  // handed over (a link's target); empty for the path itself.
  std::function<std::string(const TempDir& dir)> holder;
  // Further checks after the job (modes, links, devices).
  std::function<void(const TempDir& dir, const std::string& target)> check;
};

inline TargetRow MakeRow(const char* name, std::function<std::string(const TempDir& dir)> make) {
  TargetRow row;
  row.name = name;
  row.make = std::move(make);
  return row;
}

std::ostream& operator<<(std::ostream& out, const TargetRow& row);

class BackupTarget : public ::testing::TestWithParam<TargetRow> {};

// A backup file's bytes as the default simulated HD card writes them.
std::vector<std::uint8_t> DefaultBackup();

}  // namespace zqp::test
