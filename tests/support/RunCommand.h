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

// `word` as one word of a shell command, whatever it holds (a clone's path may hold spaces,
// quotes, parentheses, `$`, backticks, `&`).
inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The Python interpreter the build chose, quoted for a shell command: the one the tests' Python
// packages are installed for, not whatever python3 comes first on PATH.
std::string Python();

}  // namespace testing_support
