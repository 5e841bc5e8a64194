#pragma once
// What the kernel counts for one thread of this process: a test judges another thread by its
// own progress (the waits it entered, the CPU it used), which a loaded machine only delays,
// instead of by a while of wall time, which a loaded machine can fill with nothing.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testing_support {

struct ThreadUse {
  long sleeps = 0;   // times the thread went to sleep of its own accord
  long ticks = 0;    // CPU time used, in clock ticks
  char state = '?';  // 'R' running or waiting for a CPU, 'S' asleep in a wait; '?' ended
};

inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

inline ThreadUse UseOf(pid_t tid) {
  ThreadUse use;
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.sleeps = std::atol(line.c_str() + line.find(':') + 1);
  std::ifstream statFile(task + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  if (stat.rfind(')') == std::string::npos) return use;  // the thread has ended
  // The fields after the name: state is the 3rd, utime and stime the 14th and 15th.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 3) use.state = field[0];
    if (i >= 14) use.ticks += std::atol(field.c_str());
  }
  return use;
}

}  // namespace testing_support
