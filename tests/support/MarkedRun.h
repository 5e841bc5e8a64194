#pragma once
// Runs work on a thread of its own carrying the real-time mark, as the audio thread does, while
// the test holds what other threads hold (a lock, a long store). The constructor returns once
// the work ended or made its first blocking call (the check counts a call before it can wait),
// whichever comes first, so a test that holds a lock sees a wait without waiting for it; the
// destructor joins, so let go of what the test holds before it runs.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/RealTimeMark.h"
#include "tests/support/RealTimeCheck.h"
#include "tests/support/Waits.h"

namespace testing_support {

class MarkedRun {
 public:
  explicit MarkedRun(std::function<void()> work) : before_(RealTimeBlockingCalls()) {
    thread_ = std::thread([this, work = std::move(work)] {
      const platform::RealTimeScope marked;
      work();
      ended_.store(true, std::memory_order_release);
    });
    const auto bound = std::chrono::steady_clock::now() + kReportedStateBound;
    while (!ended_.load(std::memory_order_acquire) && RealTimeBlockingCalls() == before_ &&
           std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
  }
  ~MarkedRun() { thread_.join(); }
  MarkedRun(const MarkedRun&) = delete;
  MarkedRun& operator=(const MarkedRun&) = delete;

  // The work ended without one blocking call.
  bool EndedWithoutBlocking() const {
    return ended_.load(std::memory_order_acquire) && RealTimeBlockingCalls() == before_;
  }

 private:
  long before_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace testing_support
