#include <cstdio>
#include <iostream>

#include "errors.h"
#include "os/console.h"
#include "tool.h"

int main(int argc, char** argv) {
  zqpctl::WritesToClosedPipesFail();
  const zqpctl::Utf8Console console;
  zqpctl::Input input{&std::cin, zqpctl::IsTerminal(stdin), &zqpctl::SetBinaryMode};
  int status = zqpctl::RunTool(argc, argv, std::cout, std::cerr, input);
  // What the C library still holds must reach the output too; RunTool has
  // said so already when its stream failed.
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && std::cout.good()) {
    std::cerr << "zqpctl: the output could not be written\n";
    if (status == zqpctl::kExitOk) status = zqpctl::kExitFailed;
  }
  return status;
}
