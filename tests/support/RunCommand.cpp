/*
 * Runs a shell command through popen, reading all of its standard output in 64 KiB chunks, and
 * names the build's chosen Python interpreter, quoted for a shell.
 */
#include "tests/support/RunCommand.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

CommandOutput RunCommand(const std::string& command) {
  CommandOutput out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
  const int status = pclose(pipe);
  // A command ended by a signal reports -1, not an exit code.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Python() {
#ifdef SYNTH_PYTHON
  return Quote(SYNTH_PYTHON);
#else
  return "python3";
#endif
}

}  // namespace testing_support
