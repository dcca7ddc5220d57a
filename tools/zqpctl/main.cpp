#include <iostream>

#include "os/console.h"
#include "tool.h"

int main(int argc, char** argv) {
  const zqpctl::Utf8Console console;
  return zqpctl::RunTool(argc, argv, std::cout, std::cerr,
                         zqpctl::Input{&std::cin, zqpctl::IsTerminal(stdin)});
}
