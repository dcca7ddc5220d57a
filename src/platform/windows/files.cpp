#include "platform/files.h"

#include <string>

#include "platform/temporary_names.h"
#include "platform/unique_any.h"

namespace zqp::files {
namespace {

struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { ::CloseHandle(handle); }
};
using UniqueFile = UniqueAny<FileHandleTraits>;

// Attributes a replaced file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HRESULT LastError() {
  const DWORD error = ::GetLastError();
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

std::size_t FolderPartLength(const std::string& path) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) length = i + 1;
  }
  return length;
}

// Paths of the \\?\ form have no MAX_PATH limit.
bool IsExtendedPath(const std::string& path) {
  return path.rfind("\\\\?\\", 0) == 0;
}

HRESULT WriteAll(HANDLE file, const Bytes* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto* data = static_cast<const std::uint8_t*>(pieces[i].data);
    std::size_t left = pieces[i].size;
    while (left > 0) {
      const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!::WriteFile(file, data, chunk, &written, nullptr)) return LastError();
      if (written == 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
      data += written;
      left -= written;
    }
  }
  return S_OK;
}

HRESULT SetEnd(HANDLE file, std::uint64_t size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    return LastError();
  }
  return S_OK;
}

HRESULT Rewind(HANDLE file) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ? S_OK : LastError();
}

// The name of the file `file` is open on, links followed, in the code page
// of the file functions; fails, leaving `name` alone, where that code page
// cannot spell it (a name reached by its short form, say).
HRESULT FinalName(HANDLE file, std::string& name) {
  std::wstring wide(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(file, wide.data(), static_cast<DWORD>(wide.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return LastError();
  if (n >= wide.size()) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  const UINT codePage = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const bool utf8 = ::GetACP() == CP_UTF8 && codePage == CP_ACP;
  BOOL lossy = FALSE;
  const int size =
      ::WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(n), nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
  if (size <= 0) return LastError();
  if (lossy) return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(n), narrow.data(), size, nullptr,
                            utf8 ? nullptr : &lossy) != size ||
      lossy) {
    return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
  }
  name = std::move(narrow);
  return S_OK;
}

enum class Mode {
  None,     // nothing prepared
  Replace,  // a temporary file replaces the target
  InPlace,  // a file with several names, or a device or pipe, written through the open handle
};

}  // namespace

struct BackupTarget::State {
  Mode mode = Mode::None;
  std::string target;     // the name a write reaches, links followed
  std::string temporary;  // Replace: the staged file
  UniqueFile file;        // Replace: the staged file; InPlace: the target
  bool regular = true;    // InPlace: a disk file (truncated and flushed)
  bool existed = false;   // Replace: an existing file is replaced
  DWORD attributes = 0;
};

bool IsRegularFile(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

BackupTarget::BackupTarget() noexcept = default;

BackupTarget::~BackupTarget() {
  Discard();
}

namespace {

HRESULT CreateTemporary(const std::string& folder, std::string& name, UniqueFile& file) {
  TemporaryNames names;
  for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
    name = names.Next(folder);
    file.reset(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return S_OK;
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return LastError();
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

}  // namespace

HRESULT BackupTarget::Prepare(const char* path) {
  Discard();
  auto state = std::make_unique<State>();
  if (path == nullptr || *path == '\0') return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  // The full name: the job's later steps must reach the file the name meant
  // at the start, whatever the working folder becomes meanwhile (a file
  // dialog changes it).
  char full[MAX_PATH];
  const DWORD fullLength = ::GetFullPathNameA(path, sizeof(full), full, nullptr);
  if (fullLength == 0) return LastError();
  if (fullLength >= sizeof(full)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  state->target.assign(full, fullLength);

  const DWORD attributes = ::GetFileAttributesA(state->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED);
  }
  // A read-only file refuses a write, whatever rights the caller has beyond
  // (Wine run by root would otherwise write it).
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }

  // An existing target is opened as a plain write would open it (without
  // truncating), which tells whether it may be written and what it is.
  UniqueFile existing(::CreateFileA(state->target.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!existing) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
      return HRESULT_FROM_WIN32(error == 0 ? ERROR_ACCESS_DENIED : error);
  } else if (::GetFileType(existing.get()) != FILE_TYPE_DISK) {
    // A device or a pipe: written in place through this handle.
    state->mode = Mode::InPlace;
    state->regular = false;
    state->file = std::move(existing);
    state_ = std::move(state);
    return S_OK;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(existing.get(), &info)) return LastError();
    if (info.nNumberOfLinks > 1) {
      state->mode = Mode::InPlace;
      state->file = std::move(existing);
      state_ = std::move(state);
      return S_OK;
    }
    // A link: the file it leads to is replaced, the link stays. The handle
    // describes that file, not the link, so the name is taken from the handle
    // for every file: only the link's own attributes tell a link, and a
    // link of the system beneath Wine shows none.
    const HRESULT named = FinalName(existing.get(), state->target);
    if (FAILED(named) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return named;
    state->existed = true;
    state->attributes = info.dwFileAttributes & kKeptAttributes;
  }

  const std::string folder(state->target, 0, FolderPartLength(state->target));
  // The temporary name must fit where the target's name fits; cutting it
  // short would name another file.
  if (!IsExtendedPath(state->target) && folder.size() + TemporaryNames::kLeafLength >= MAX_PATH) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  const HRESULT hr = CreateTemporary(folder, state->temporary, state->file);
  if (hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) && existing) {
    // The folder takes no new file, but the file itself may be written.
    state->temporary.clear();
    state->mode = Mode::InPlace;
    state->file = std::move(existing);
    state_ = std::move(state);
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  state->mode = Mode::Replace;
  state_ = std::move(state);
  return S_OK;
}

HRESULT BackupTarget::Reserve(std::uint64_t size) {
  if (!state_) return E_UNEXPECTED;
  if (state_->mode != Mode::Replace || size == 0) return S_OK;
  const HRESULT hr = SetEnd(state_->file.get(), size);
  if (FAILED(hr)) return hr;
  return Rewind(state_->file.get());
}

HRESULT BackupTarget::Commit(const Bytes* pieces, std::size_t count,
                             const std::atomic<std::int32_t>&) {
  if (!state_) return E_UNEXPECTED;
  State& s = *state_;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i)
    total += pieces[i].size;

  if (s.mode == Mode::InPlace) {
    // Only now, with every byte in hand, is the target touched.
    HRESULT hr = s.regular ? Rewind(s.file.get()) : S_OK;
    if (SUCCEEDED(hr)) hr = WriteAll(s.file.get(), pieces, count);
    if (SUCCEEDED(hr) && s.regular) hr = SetEnd(s.file.get(), total);
    if (SUCCEEDED(hr) && s.regular && !::FlushFileBuffers(s.file.get())) hr = LastError();
    if (FAILED(hr)) return hr;
    s.file.reset();
    s.mode = Mode::None;
    return S_OK;
  }

  if (s.mode != Mode::Replace) return E_UNEXPECTED;
  HRESULT hr = WriteAll(s.file.get(), pieces, count);
  // The reservation may have been larger than what was written.
  if (SUCCEEDED(hr)) hr = SetEnd(s.file.get(), total);
  if (SUCCEEDED(hr) && !::FlushFileBuffers(s.file.get())) hr = LastError();
  if (FAILED(hr)) return hr;  // Discard removes the staged file
  s.file.reset();
  if (!::MoveFileExA(s.temporary.c_str(), s.target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastError();
  }
  s.temporary.clear();
  s.mode = Mode::None;
  if (s.existed && s.attributes != 0) ::SetFileAttributesA(s.target.c_str(), s.attributes);
  return S_OK;
}

void BackupTarget::Discard() noexcept {
  if (!state_) return;
  state_->file.reset();
  if (!state_->temporary.empty()) ::DeleteFileA(state_->temporary.c_str());
  state_.reset();
}

}  // namespace zqp::files
