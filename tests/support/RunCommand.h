#pragma once
// Runs a shell command (an independent tool such as sox or Python) and collects its
// standard output and exit status, for tests that compare against it.
#include <string>

namespace testing_support {

struct CommandOutput {
  int status = -1;  // exit status; -1 when it could not run or did not exit normally
  std::string text;
};

CommandOutput RunCommand(const std::string& command);

// The Python interpreter the build chose, quoted for a shell command: the one the tests' Python
// packages are installed for, not whatever python3 comes first on PATH.
std::string Python();

}  // namespace testing_support
