#include "platform/LogSink.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/LogRing.h"
#include "platform/RealTimeMark.h"

namespace platform {
namespace {
namespace log_sink {

// Line buffered whatever stdio chose for stdout (it buffers fully when stdout is a pipe or
// a file, where a line would otherwise wait for kilobytes of others or be lost at a crash).
void StdoutSink(const char* text, void*) {
  std::fputs(text, stdout);
  if (std::strchr(text, '\n')) std::fflush(stdout);
}

// A sink is its function and its context together: a logging thread must never call one
// sink's function with another's context, nor call a sink after SetLogSink has replaced
// it (its context may be gone). Two slots take turns; a writer only ever reads the slot it
// has registered itself on, and SetLogSink returns once nobody is on the slot it retired.
// The logging side takes no lock, so real-time threads can log.
struct Slot {
  LogSinkFn fn;
  void* context;
  std::atomic<int> users{0};
};

constinit Slot g_slots[2] = {{StdoutSink, nullptr}, {StdoutSink, nullptr}};
constinit std::atomic<Slot*> g_current{&g_slots[0]};
std::mutex g_setting;

void WriteToSink(const char* text) {
  Slot* slot = g_current.load();
  for (;;) {
    // Register, then confirm the slot is still current (sequentially consistent on both
    // sides, so SetLogSink either sees this writer or this writer sees the change).
    slot->users.fetch_add(1);
    Slot* const now = g_current.load();
    if (now == slot) break;
    slot->users.fetch_sub(1);
    slot = now;
  }
  slot->fn(text, slot->context);
  slot->users.fetch_sub(1);
}

LogRing g_ring;
std::mutex g_popping;  // the ring has one reader at a time
constinit thread_local bool t_deferred = false;

// Empties the ring every few milliseconds. Ends (with a last flush) when the program does.
class Drain {
 public:
  static constexpr auto kBusyStep = std::chrono::milliseconds(1);
  static constexpr auto kQuietStep = std::chrono::milliseconds(50);
  static constexpr int kQuietPasses = 20;  // empty busy steps before the long ones

  void Start() {
    std::lock_guard<std::mutex> lock(starting_);
    if (thread_.joinable()) return;
    running_.store(true);
    thread_ = std::thread([this] {
      // A thread inherits its creator's name and scheduling; this one is neither real-time
      // nor the thread that happened to start it.
      pthread_setname_np(pthread_self(), "log-drain");
      const sched_param normal{};
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
      // Every millisecond while lines come, so a burst of them finds the ring emptied before
      // it fills; once none came for a while, far less often: an idle program (most of its
      // life) would otherwise spend a good part of a core on a thousand wake-ups a second.
      // The writers cannot wake it (a real-time thread makes no system call), so the first
      // line after a quiet spell waits one long step at most.
      int quietPasses = 0;
      while (running_.load()) {
        if (FlushLog()) quietPasses = 0;
        else if (quietPasses < kQuietPasses) ++quietPasses;
        std::this_thread::sleep_for(quietPasses < kQuietPasses ? kBusyStep : kQuietStep);
      }
    });
  }
  ~Drain() {
    if (!thread_.joinable()) return;
    running_.store(false);
    thread_.join();
    FlushLog();
  }

 private:
  std::mutex starting_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

Drain g_drain;

}  // namespace log_sink
}  // namespace

void StartLogDrain() { log_sink::g_drain.Start(); }

void DeferThreadLog() {
  log_sink::g_drain.Start();
  log_sink::t_deferred = true;
}

bool FlushLog() {
  std::lock_guard<std::mutex> lock(log_sink::g_popping);
  bool any = false;
  while (log_sink::g_ring.Pop([](const char* text, LogStream stream) {
    if (stream == LogStream::kError)
      std::fputs(text, stderr);
    else
      log_sink::WriteToSink(text);
  }))
    any = true;
  // Lines a full ring refused are gone; the log says how many, where they went missing.
  static uint64_t reported = 0;  // under g_popping
  const uint64_t dropped = log_sink::g_ring.Dropped();
  if (dropped != reported) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu lines dropped\n", static_cast<unsigned long long>(dropped - reported));
    reported = dropped;
    log_sink::WriteToSink(text);
    any = true;
  }
  return any;
}

unsigned long long LogLinesDropped() { return log_sink::g_ring.Dropped(); }

void SetLogSink(LogSinkFn fn, void* context) {
  FlushLog();
  std::lock_guard<std::mutex> lock(log_sink::g_setting);
  log_sink::Slot* const old = log_sink::g_current.load();
  // Nobody reads the idle slot: the last change waited for its writers to leave, and a
  // writer that registers on it now sees it is not current and backs out unread.
  log_sink::Slot* const next = old == &log_sink::g_slots[0] ? &log_sink::g_slots[1] : &log_sink::g_slots[0];
  next->fn = fn ? fn : log_sink::StdoutSink;
  next->context = context;
  log_sink::g_current.store(next);
  while (old->users.load() != 0) std::this_thread::yield();
}

void LogVPrintf(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  LogWrite(line);
}

void LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogVPrintf(format, args);
  va_end(args);
}

void LogWrite(const char* text) {
  // A thread marked real-time (a period run by whoever runs it) writes no file either: its
  // line waits in the ring for the drain or the next flush.
  if (log_sink::t_deferred || RealTimeMarked()) {
    log_sink::g_ring.Push(text);
    return;
  }
  log_sink::WriteToSink(text);
}

void LogError(const char* text) {
  if (log_sink::t_deferred || RealTimeMarked()) {
    log_sink::g_ring.Push(text, LogStream::kError);
    return;
  }
  std::fputs(text, stderr);
}

}  // namespace platform
