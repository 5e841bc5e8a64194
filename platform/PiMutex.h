#pragma once
// A mutex with priority inheritance, for locks that real-time threads take: a render thread
// waiting for a lower-priority thread (GUI, loader) lends it its priority until the lock is
// released. BasicLockable, so std::lock_guard works with it.
//
// Failures are not ignored: a mutex that could not be made, locked or unlocked protects
// nothing. Construction and lock() throw std::system_error as std::mutex does; an unlock
// by a thread that does not hold the lock throws too; destroying a locked mutex ends the
// process, since a thread is then inside the critical section of an object being freed.
#include <pthread.h>

#include <cerrno>

#include "platform/RealTimeMark.h"

namespace platform {

class PiMutex {
 public:
  // A recursive mutex may be taken again by the thread that holds it (code that can be
  // reached both from inside and from outside the lock).
  enum Kind { kNormal, kRecursive };
  explicit PiMutex(Kind kind = kNormal);
  ~PiMutex();
  PiMutex(const PiMutex&) = delete;
  PiMutex& operator=(const PiMutex&) = delete;

  // On a real-time thread a lock that was free is told to the test build's check too: it
  // waits the next time another thread holds it.
  void lock() {
    if (!try_lock())
      LockHeld();
    else if (RealTimeMarked())
      LockedOnRealTimeThread();
  }
  // Never waits: false while another thread holds the lock (a real-time thread that must
  // not be held up skips its work instead).
  bool try_lock() {
    const int err = pthread_mutex_trylock(&mutex_);
    if (err == EBUSY) return false;
    if (err) Fail(err, "pthread_mutex_trylock");
    return true;
  }
  // A thread that must never be held up (the audio thread, in a test) can have each wait for
  // a lock another thread holds reported to it: `fn` gets the wait in nanoseconds, on the
  // waiting thread, once the lock is taken. Per thread; null stops it. A lock that was free
  // costs nothing more.
  using WaitFn = void (*)(void* context, long long nanoseconds);
  static void ReportWaits(WaitFn fn, void* context);
  // A thread's other waits for a turn another thread holds (a spin, not a mutex) go to the
  // same function: a wait is a wait, whatever it waits on. Nanoseconds from `since`.
  static bool WaitsReported();
  static void ReportWait(long long sinceNanoseconds);
  static long long NowNanoseconds();

  void unlock() {
    if (const int err = pthread_mutex_unlock(&mutex_)) Fail(err, "pthread_mutex_unlock");
  }

 private:
  [[noreturn]] static void Fail(int err, const char* call);
  void LockHeld();
  static void LockedOnRealTimeThread();

  pthread_mutex_t mutex_;
};

}  // namespace platform
