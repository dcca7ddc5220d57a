// The Windows console: terminal detection through the C runtime, UTF-8 output
// through the console's output code page, ANSI texts through UTF-16.
#include "os/console.h"

#include <fcntl.h>
#include <io.h>

#include <climits>

#include "zqp_os.h"

namespace zqpctl {

bool IsTerminal(std::FILE* stream) {
  return stream != nullptr && _isatty(_fileno(stream)) != 0;
}

Utf8Console::Utf8Console() {
  previous_ = GetConsoleOutputCP();  // 0 without a console
  if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(previous_);
}

void WritesToClosedPipesFail() {
  // A write to a closed pipe fails with ERROR_NO_DATA; nothing ends the process.
}

void SetBinaryMode(bool output) {
  std::fflush(output ? stdout : stdin);
  _setmode(_fileno(output ? stdout : stdin), _O_BINARY);
}

std::string AnsiToUtf8(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX / 4) return std::string();
  const int length = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring utf16(static_cast<std::size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, &utf16[0], wide) != wide) {
    return std::string();
  }
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string result(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &result[0], size, nullptr, nullptr) !=
      size) {
    return std::string();
  }
  return result;
}

}  // namespace zqpctl
