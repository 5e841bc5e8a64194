/*
 * Wraps a pthread mutex that uses priority inheritance and can optionally be recursive. Setup
 * failures throw std::system_error, and a failed destroy aborts. Each thread can install its own
 * wait report, which LockHeld calls with the nanoseconds spent acquiring the lock.
 */
#include "platform/PiMutex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

namespace platform {

PiMutex::PiMutex(Kind kind) {
  pthread_mutexattr_t attr;
  if (const int err = pthread_mutexattr_init(&attr)) Fail(err, "pthread_mutexattr_init");
  int err = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  // Each step runs only if the previous one succeeded, and the attribute object is destroyed
  // whatever the outcome.
  if (err == 0 && kind == kRecursive) err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (err == 0) err = pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  // Fail throws, so a mutex that failed to initialise never finishes construction and its
  // destructor never runs.
  if (err) Fail(err, "pthread_mutex_init with priority inheritance");
}

PiMutex::~PiMutex() {
  if (const int err = pthread_mutex_destroy(&mutex_)) {
    std::fprintf(stderr, "PiMutex: pthread_mutex_destroy: %s\n", std::strerror(err));
    // A destructor cannot throw, so a failed destroy (for example, EBUSY on a held mutex) is
    // printed and the process aborts.
    std::abort();
  }
}

namespace {
namespace pi_mutex {

struct WaitReport {
  PiMutex::WaitFn fn = nullptr;
  void* context = nullptr;
};
// Thread-local, so each thread installs its own callback; a null fn turns reporting off.
thread_local WaitReport t_waitReport;

long long Nanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The monotonic clock keeps wall-clock changes from distorting the measured waits.
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace pi_mutex
}  // namespace

void PiMutex::ReportWaits(WaitFn fn, void* context) { pi_mutex::t_waitReport = pi_mutex::WaitReport{fn, context}; }

bool PiMutex::WaitsReported() { return pi_mutex::t_waitReport.fn != nullptr; }

long long PiMutex::NowNanoseconds() { return pi_mutex::Nanos(); }

void PiMutex::ReportWait(long long sinceNanoseconds) {
  const pi_mutex::WaitReport report = pi_mutex::t_waitReport;
  if (report.fn != nullptr) report.fn(report.context, pi_mutex::Nanos() - sinceNanoseconds);
}

void PiMutex::LockHeld() {
  const pi_mutex::WaitReport report = pi_mutex::t_waitReport;
  // The clock is read only when a report is installed, so unreported locks pay for no clock call.
  const long long start = report.fn != nullptr ? pi_mutex::Nanos() : 0;
  if (const int err = pthread_mutex_lock(&mutex_)) Fail(err, "pthread_mutex_lock");
  // The reported time covers any blocking inside pthread_mutex_lock. A failed lock throws before
  // anything is reported.
  if (report.fn != nullptr) report.fn(report.context, pi_mutex::Nanos() - start);
}

void PiMutex::LockedOnRealTimeThread() { RealTimeLockTaken(); }

void PiMutex::Fail(int err, const char* call) { throw std::system_error(err, std::generic_category(), call); }

}  // namespace platform
