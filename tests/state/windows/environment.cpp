#include <windows.h>

#include <cstdlib>

#include "state/environment.h"

namespace zqp::test {

void SetEnvironment(const std::string& name, const std::string& value) {
  // Both the system's copy (GetEnvironmentVariableW) and the C runtime's
  // (getenv) of the variable.
  SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
  _putenv_s(name.c_str(), value.c_str());
}

const char* PlatformStateVariable() {
  return "LOCALAPPDATA";
}

}  // namespace zqp::test
