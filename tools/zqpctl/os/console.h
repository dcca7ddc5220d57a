// Console handling of the command-line tool: whether a stream is a terminal,
// and text in the form the console shows.
#pragma once

#include <cstdio>
#include <string>

namespace zqpctl {

// True when `stream` writes to an interactive terminal.
bool IsTerminal(std::FILE* stream);

// Makes the console show UTF-8 output while it lives, and restores the
// console's own setting afterwards (Windows); nothing elsewhere.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned previous_ = 0;
};

// Makes a write to a pipe whose reader has gone fail as a write error, as a
// full disk does, instead of ending the process (POSIX's SIGPIPE): the run
// ends with the output's failure, and a firmware job is never cut off
// halfway. Nothing on Windows, where such a write fails already.
void WritesToClosedPipesFail();

// Puts standard input (false) or standard output (true) into binary mode, so
// that raw bytes pass unchanged (Windows translates line ends otherwise).
void SetBinaryMode(bool output);

// A text in the ANSI code page (what the library hands out) as UTF-8. Bytes
// that the code page does not define become U+FFFD.
std::string AnsiToUtf8(const std::string& text);

}  // namespace zqpctl
