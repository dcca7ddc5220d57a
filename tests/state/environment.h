// Environment variables of the test process, for the state store's folder.
// One implementation per platform (host/, windows/).
#pragma once

#include <string>

namespace zqp::test {

// Sets (or, with an empty value, removes) a variable of this process.
void SetEnvironment(const std::string& name, const std::string& value);
// The variable the platform's state folder comes from: XDG_STATE_HOME on the
// host, LOCALAPPDATA on Windows.
const char* PlatformStateVariable();

// Gives every test of the program a state folder of its own: before each test
// ZQP_SIM_STATE_DIR names a new empty folder, removed after it. Install once
// (a static object of the test program).
class StateFolderPerTest {
 public:
  StateFolderPerTest();
};

}  // namespace zqp::test
