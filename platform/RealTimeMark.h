#pragma once
// The mark of a thread that must never be held up: the audio thread while it runs a period,
// the engine's render threads while they render. A plain thread-local flag, set and read
// only by its own thread; what it costs the instrument is a store at each mark.
//
// The instrument looks at it only to keep a marked thread's log lines off the sink (they
// wait in the log ring). Test builds link a check (tests/support/RealTimeCheck) that counts
// every blocking lock, allocation, sleep and system call a marked thread makes.

namespace platform {

// constinit: read in place, without the call a thread-local of unknown start costs.
extern constinit thread_local bool t_realTimeMark;
inline bool RealTimeMarked() { return t_realTimeMark; }
inline void SetRealTimeMark(bool marked) { t_realTimeMark = marked; }

// A lock a marked thread found free (one that would have waited goes through the pthread
// call a test build's check sees): nothing in the instrument, counted in a test build, which
// sets the hook.
using RealTimeLockHook = void (*)();
extern RealTimeLockHook g_realTimeLockHook;
inline void RealTimeLockTaken() {
  if (g_realTimeLockHook != nullptr) g_realTimeLockHook();
}

// Marks the calling thread for a scope; the mark it had before comes back at the end.
class RealTimeScope {
 public:
  RealTimeScope() : before_(RealTimeMarked()) { SetRealTimeMark(true); }
  ~RealTimeScope() { SetRealTimeMark(before_); }
  RealTimeScope(const RealTimeScope&) = delete;
  RealTimeScope& operator=(const RealTimeScope&) = delete;

 private:
  bool before_;
};

// Lifts the mark for a scope: the waits a real-time thread is made of (the barrier it meets
// the render threads at, the paced stand-in's sleep to the next period, the sound card's
// write) are not faults.
class RealTimeUnmarked {
 public:
  RealTimeUnmarked() : before_(RealTimeMarked()) { SetRealTimeMark(false); }
  ~RealTimeUnmarked() { SetRealTimeMark(before_); }
  RealTimeUnmarked(const RealTimeUnmarked&) = delete;
  RealTimeUnmarked& operator=(const RealTimeUnmarked&) = delete;

 private:
  bool before_;
};

}  // namespace platform
