// Where a firmware backup goes: the file operations whose behaviour differs
// between the platforms.
//
// A backup must never destroy what it should not touch. The target is
// examined before the flash is read, so that anything that can be known about
// it fails the job at once:
//
//   - a new file, or an existing regular file with one name: the bytes go to a
//     temporary file in the target's folder (a unique name, created
//     exclusively), which is flushed to the disk and then replaces the target
//     in one step, with the old file's permissions (Windows: its attributes).
//     Until that step an existing target stays exactly as it was.
//   - a symbolic link: followed to its final target, which is then treated as
//     above; the link itself stays.
//   - a regular file with more than one name (a hard link), or one whose folder
//     refuses new files: written in place, as a plain write would, so that
//     every name sees the new content. It is touched only after the whole
//     image is in hand.
//   - a device or a FIFO: written in place, as a plain write would; a FIFO waits
//     for its reader, or for the job's abort request.
//   - a folder, a socket, a target the caller may not write, a missing folder:
//     refused before anything is written.
//   - a regular file that another program replaces with something else while
//     it is examined: refused (ERROR_SHARING_VIOLATION), without waiting.
//
// Failures are HRESULTs; system errors as HRESULT_FROM_WIN32 of the Windows
// error code (on the host, errno translated to the nearest one).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zqp_os.h"

namespace zqp::files {

// A piece of the bytes to store.
struct Bytes {
  const void* data = nullptr;
  std::size_t size = 0;
};

// True when `path` names a regular file (links followed); finds out without
// opening it.
bool IsRegularFile(const char* path);

class BackupTarget {
 public:
  BackupTarget() noexcept;
  // Discards what was prepared and not committed.
  ~BackupTarget();
  BackupTarget(const BackupTarget&) = delete;
  BackupTarget& operator=(const BackupTarget&) = delete;

  // Examines `path` and prepares the write (for a replaced file: creates the
  // temporary file). S_OK, or the failure a write of the target would meet.
  HRESULT Prepare(const char* path);
  // Makes room for `size` bytes where the file is staged, so that a full disk
  // fails the job before the flash is read. Nothing for targets written in
  // place.
  HRESULT Reserve(std::uint64_t size);
  // Writes `count` pieces in order as the file's whole content and puts it in
  // place; the backup counts as done only when this answers S_OK. `abort` ends
  // a wait for a FIFO's reader.
  HRESULT Commit(const Bytes* pieces, std::size_t count, const std::atomic<std::int32_t>& abort);
  // Removes what was staged; an existing target stays as it was. Also done by
  // the destructor.
  void Discard() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zqp::files
