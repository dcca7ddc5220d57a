/*
 * Changes this process's variables through the POSIX calls; an empty value removes the variable,
 * never storing it empty.
 */
#include <cstdlib>

#include "state/environment.h"

namespace zqp::test {

void SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

const char* PlatformStateVariable() {
  return "XDG_STATE_HOME";
}

}  // namespace zqp::test
