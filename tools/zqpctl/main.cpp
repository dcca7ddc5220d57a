#include <iostream>

#include "platform/console.h"
#include "tool.h"

int main(int argc, char** argv) {
  const zqp::Utf8Console console;
  return zqpctl::RunTool(argc, argv, std::cout, std::cerr,
                         zqpctl::Input{&std::cin, zqp::IsTerminal(stdin)});
}
