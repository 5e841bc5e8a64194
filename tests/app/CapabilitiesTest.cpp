#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include "app/Capabilities.h"
#include "tests/support/Emulation.h"

namespace {

constexpr int kNoFilter = 77;

// Makes every capset of this process fail with EPERM, as a container's filter may.
bool RefuseCapset() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_capset, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Outcome {
  int status = -1;  // 1: go on, 0: stop, kNoFilter: the filter could not be installed
  std::string printed;
};

// Start-up's lowering in a child process (the filter and the lowered sets stay there).
Outcome LowerInChild(bool required, bool refused) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (refused && !RefuseCapset()) _exit(kNoFilter);
    const bool goOn = app::LowerCapabilitiesForRunning(required);
    std::fflush(stdout);
    _exit(goOn ? 1 : 0);
  }
  close(fds[1]);
  Outcome out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.printed.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

// The board holds every right until the GPIO block is mapped: when they cannot be given up it
// stops, saying why; the simulator, which holds none, goes on after the same line.
TEST(StartupCapabilities, AFailureToLowerStopsTheBoardAndNotTheSimulator) {
  SKIP_WHEN_EMULATED("the emulator does not install a guest's system-call filter");
  struct Case {
    bool required, refused;
    int status;
    const char* printed;
  } cases[] = {
      {true, true, 0, "Lowering capabilities [FAILED] <Operation not permitted>, Exiting.\n"},
      {false, true, 1, "Lowering capabilities [FAILED] <Operation not permitted>\n"},
      {true, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "required " << c.required << ", refused " << c.refused);
    const Outcome out = LowerInChild(c.required, c.refused);
    if (out.status == kNoFilter) GTEST_SKIP() << "this kernel refuses a system-call filter";
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.printed, c.printed);
  }
}

}  // namespace
