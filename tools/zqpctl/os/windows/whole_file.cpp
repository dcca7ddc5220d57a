// A whole-file write on Windows: a temporary file beside the target, created
// with CREATE_NEW (and, for an owner-only file, a protected access list
// granting the file's owner alone: OWNER RIGHTS), written, flushed, and moved
// over the target with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
#include "os/whole_file.h"

#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include "os/windows/owned_handle.h"

namespace zqpctl {
namespace {

// Names tried before giving up (as on POSIX).
constexpr int kNameTries = 8;

std::string SystemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

// A security descriptor made from SDDL, freed when it goes.
class Descriptor {
 public:
  // A failed conversion leaves Get() null instead of throwing, and the caller must test for it: a
  // null descriptor in SECURITY_ATTRIBUTES means the default access list, not an error.
  explicit Descriptor(const wchar_t* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_,
                                                              nullptr)) {
      descriptor_ = nullptr;
    }
  }
  ~Descriptor() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes, FileAccess access,
                    std::string& why) {
  // The temporary file has to be on the target's volume, because the move below is not allowed to
  // copy; a bare file name has no parent and means the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : L".";
  std::unique_ptr<Descriptor> ownerOnly;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (access == FileAccess::kOwnerOnly) {
    // D:P is an access list that inherits nothing from the folder. `ownerOnly` is declared outside
    // this block because `attributes` keeps a bare pointer into it until CreateFileW has run.
    ownerOnly = std::make_unique<Descriptor>(L"D:P(A;;FA;;;OW)");
    if (ownerOnly->Get() == nullptr) {
      why = "the owner's access list: " + SystemText(GetLastError());
      return false;
    }
    attributes.lpSecurityDescriptor = ownerOnly->Get();
  }
  std::random_device random;
  std::filesystem::path temporary;
  HANDLE opened = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int i = 0; i < kNameTries && opened == INVALID_HANDLE_VALUE; ++i) {
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%08x%08x.tmp", random(), random());
    temporary = folder / (L"." + path.filename().wstring() +
                          std::wstring(suffix, suffix + std::strlen(suffix)));
    opened = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    // Only a name that is already taken is worth another random suffix; a missing folder or denied
    // access would fail the same way again.
    if (opened == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (opened == INVALID_HANDLE_VALUE) {
    why = path.u8string() + ": " + SystemText(error);
    return false;
  }
  OwnedHandle file(opened);
  bool ok = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
  if (!ok) why = path.u8string() + ": " + SystemText(GetLastError());
  // The file was opened with share mode 0, so it must be closed before it can be moved. A failed
  // close counts as a failed write and leaves the target untouched.
  if (ok && !file.Close()) {
    why = path.u8string() + ": " + SystemText(GetLastError());
    ok = false;
  }
  if (ok && !MoveFileExW(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    why = path.u8string() + ": " + SystemText(GetLastError());
    ok = false;
  }
  // Close() does nothing the second time, so this serves failures before and after the close
  // above; an open handle would block the delete.
  if (!ok) {
    file.Close();
    DeleteFileW(temporary.c_str());
  }
  return ok;
}

}  // namespace zqpctl
