#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <vector>

#include "platform/RtThread.h"

namespace {

void* RecordAffinity(void* cpus) {
  pthread_getaffinity_np(pthread_self(), sizeof(cpu_set_t), static_cast<cpu_set_t*>(cpus));
  return nullptr;
}

// A process confined to some CPUs (taskset, a container's set) pins the board's threads among
// those: a pin outside them escaped the confinement, or failed the thread's start where the
// kernel enforces it (a cpuset without CPU 0: the MIDI reader did not start).
TEST(RtThreadCpu, TheBoardsCpusMapOntoTheCpusTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) allowed.push_back(c);
  // (the CPUs the process is narrowed to)
  std::vector<std::vector<int>> cases = {{allowed.back()}};
  if (allowed.size() > 1) cases.push_back(std::vector<int>(allowed.begin() + 1, allowed.end()));
  for (const auto& narrowed : cases) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : narrowed) CPU_SET(c, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    for (int boardCpu = 0; boardCpu < 4; ++boardCpu) {
      SCOPED_TRACE(testing::Message() << "board CPU " << boardCpu << ", " << narrowed.size() << " CPUs from "
                                      << narrowed.front());
      cpu_set_t ran;
      CPU_ZERO(&ran);
      pthread_t thread;
      const platform::ThreadStart start =
          platform::StartThread(thread, {"cpu-map", SCHED_OTHER, 0, boardCpu}, &RecordAffinity, &ran);
      ASSERT_TRUE(start.started);
      pthread_join(thread, nullptr);
      EXPECT_EQ(CPU_COUNT(&ran), 1);
      cpu_set_t inside;
      CPU_AND(&inside, &ran, &set);
      EXPECT_EQ(CPU_COUNT(&inside), 1) << "pinned outside the process's CPUs";
      const bool mappedInside = CPU_ISSET(platform::MapCpu(boardCpu), &set);
      EXPECT_TRUE(mappedInside);
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
