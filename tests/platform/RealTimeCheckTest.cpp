// The real-time check itself, in every configuration (the suite's name brings it to the
// ThreadSanitizer stage too): each kind of blocking call a marked thread makes is counted
// with a stack that names its caller, a lock found free included, and nothing is counted on
// a thread without the mark or inside a lifted one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/PiMutex.h"
#include "platform/RealTimeMark.h"
#include "tests/support/RealTimeCheck.h"
#include "tests/support/Waits.h"

namespace {
namespace real_time_check_test {

std::mutex g_mutex;
platform::PiMutex g_piMutex;
volatile long g_sink = 0;

__attribute__((noinline)) void LockAStdMutex() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = g_sink + 1;
}
__attribute__((noinline)) void LockAFreePiMutex() {
  std::lock_guard<platform::PiMutex> lock(g_piMutex);
  g_sink = g_sink + 1;
}
__attribute__((noinline)) void WaitOnACondition() {
  std::condition_variable condition;
  std::unique_lock<std::mutex> lock(g_mutex);
  condition.wait_for(lock, std::chrono::microseconds(1));
}
__attribute__((noinline)) void NewAnInt() {
  auto p = std::make_unique<int>(7);
  g_sink = g_sink + *p;
}
// Called through a pointer the optimizer cannot see through, which would drop a malloc whose
// block is freed unused.
void* (*volatile g_malloc)(std::size_t) = std::malloc;
__attribute__((noinline)) void MallocABlock() {
  void* p = g_malloc(64);
  g_sink = g_sink + (p != nullptr);
  std::free(p);
}
__attribute__((noinline)) void Nanosleep() {
  timespec t{0, 1000};
  nanosleep(&t, nullptr);
}
__attribute__((noinline)) void SleepFor() { std::this_thread::sleep_for(std::chrono::microseconds(1)); }
// Whether thread `tid` of this process sleeps in the kernel (its state in /proc is 'S').
bool Asleep(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char line[512];
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  const char* end = got ? std::strrchr(line, ')') : nullptr;  // the name may hold spaces
  return end != nullptr && end[1] == ' ' && end[2] == 'S';
}

// A wait that reaches the futex: another thread lets it go once the check has counted it, or,
// where nothing counts it (no mark, or a lifted one), once it sleeps in the kernel (a let-go
// after a fixed while came first on a loaded machine, and the wait never waited). The check
// counts a wait before the call that sleeps, so the count comes first where there is one. The
// bound only ends a wait that neither shows.
__attribute__((noinline)) void WaitOnAnAtomic() {
  std::atomic<int> value{0};
  std::atomic<long> before{-1};
  const pid_t waiter = gettid();
  std::thread letGo([&value, &before, waiter] {
    const platform::RealTimeUnmarked notMarked;
    const auto bound = std::chrono::steady_clock::now() + testing_support::HangBound(std::chrono::seconds(20));
    while (before.load() < 0 || (testing_support::RealTimeBlockingCalls() <= before.load() && !Asleep(waiter) &&
                                 std::chrono::steady_clock::now() < bound))
      std::this_thread::yield();
    value.store(1);
    value.notify_all();
  });
  before.store(testing_support::RealTimeBlockingCalls());
  value.wait(0);
  letGo.join();
}
__attribute__((noinline)) void WriteAndReadAPipe() {
  int ends[2];
  if (pipe(ends) != 0) return;
  char byte = 1;
  g_sink = g_sink + write(ends[1], &byte, 1) + read(ends[0], &byte, 1);
  close(ends[0]);
  close(ends[1]);
}

// Allocation the C library or the standard library makes by its aligned calls.
struct alignas(64) Aligned {
  char bytes[64];
};
[[maybe_unused]] __attribute__((noinline)) void NewAnAlignedObject() {
  auto p = std::make_unique<Aligned>();
  g_sink = g_sink + p->bytes[0];
}
void* (*volatile g_alignedAlloc)(std::size_t, std::size_t) = std::aligned_alloc;
[[maybe_unused]] __attribute__((noinline)) void AlignedAllocABlock() {
  void* p = g_alignedAlloc(64, 64);
  g_sink = g_sink + (p != nullptr);
  std::free(p);
}
[[maybe_unused]] __attribute__((noinline)) void PosixMemalignABlock() {
  void* p = nullptr;
  g_sink = g_sink + posix_memalign(&p, 64, 64);
  std::free(p);
}
// A stream whose buffer is made already (or that has none): its output allocates nothing
// more, and the C library writes it out with a call of its own.
FILE* UnbufferedNull() {
  static FILE* const f = [] {
    FILE* opened = std::fopen("/dev/null", "w");
    if (opened != nullptr) std::setvbuf(opened, nullptr, _IONBF, 0);
    return opened;
  }();
  return f;
}
__attribute__((noinline)) void PrintToAStream() {
  std::fprintf(UnbufferedNull(), "%ld\n", static_cast<long>(g_sink));
}
__attribute__((noinline)) void PutsToAStream() { std::fputs("a line\n", UnbufferedNull()); }
__attribute__((noinline)) void OpenAFile() {
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) close(fd);
}
__attribute__((noinline)) void FopenAFile() {
  if (FILE* f = std::fopen("/dev/null", "r")) std::fclose(f);
}
__attribute__((noinline)) void MapAPage() {
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) munmap(p, 4096);
}
__attribute__((noinline)) void SendOnASocket() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) != 0) return;
  char byte = 1;
  g_sink = g_sink + send(ends[0], &byte, 1, 0) + recv(ends[1], &byte, 1, 0);
  close(ends[0]);
  close(ends[1]);
}

struct Case {
  const char* caller;
  const char* kind;
  void (*call)();
};
constexpr Case kCases[] = {
    {"LockAStdMutex", "lock", LockAStdMutex},     {"LockAFreePiMutex", "lock", LockAFreePiMutex},
    {"WaitOnACondition", "wait", WaitOnACondition}, {"NewAnInt", "allocation", NewAnInt},
    {"MallocABlock", "allocation", MallocABlock},   {"Nanosleep", "sleep", Nanosleep},
    {"SleepFor", "sleep", SleepFor},
    {"WaitOnAnAtomic", "wait", WaitOnAnAtomic},   {"WriteAndReadAPipe", "system call", WriteAndReadAPipe},
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's aligned allocations reach neither the check's stand-ins nor its
    // allocation hooks; the other builds hold these.
    {"NewAnAlignedObject", "allocation", NewAnAlignedObject},
    {"AlignedAllocABlock", "allocation", AlignedAllocABlock},
    {"PosixMemalignABlock", "allocation", PosixMemalignABlock},
#endif
    {"PrintToAStream", "system call", PrintToAStream},
    {"PutsToAStream", "system call", PutsToAStream},
    {"OpenAFile", "system call", OpenAFile},
    {"FopenAFile", "system call", FopenAFile},
    {"MapAPage", "system call", MapAPage},
    {"SendOnASocket", "system call", SendOnASocket},
};

TEST(RealTimeCheckThreads, EachKindOnAMarkedThreadIsCountedWithItsCaller) {
  ASSERT_NE(UnbufferedNull(), nullptr);  // opened before any thread is marked
  for (const Case& c : kCases) {
    testing_support::ResetRealTimeBlockingCalls();
    std::thread([&c] {
      const platform::RealTimeScope marked;
      c.call();
    }).join();
    const std::string report = testing_support::RealTimeBlockingReport();
    EXPECT_GT(testing_support::RealTimeBlockingCalls(), 0) << c.caller;
    EXPECT_NE(report.find(std::string("real-time ") + c.kind + " x"), std::string::npos) << c.caller << "\n" << report;
#ifndef SYNTH_TARGET_EMULATED  // the PC's addr2line does not read the board's executables
    EXPECT_NE(report.find(c.caller), std::string::npos) << report;
#endif
  }
  testing_support::ResetRealTimeBlockingCalls();  // counted on purpose
}

TEST(RealTimeCheckThreads, NothingIsCountedWithoutTheMarkOrWhereItIsLifted) {
  testing_support::ResetRealTimeBlockingCalls();
  std::thread([] {
    for (const Case& c : kCases) c.call();
  }).join();
  std::thread([] {
    const platform::RealTimeScope marked;
    const platform::RealTimeUnmarked lifted;
    for (const Case& c : kCases) c.call();
  }).join();
  EXPECT_EQ(testing_support::RealTimeBlockingCalls(), 0) << testing_support::RealTimeBlockingReport();
}

}  // namespace real_time_check_test
}  // namespace
