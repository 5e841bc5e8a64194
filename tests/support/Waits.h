#pragma once
// How long a test waits for a state another thread or program reports (a member joined, a
// frame relayed, a marker taken): the wait ends as soon as the state is there, and the bound
// only stops a side that stalled for good, before the suite's time-out ends the binary
// without a word. One core, a loaded machine or the emulator hold the other side back for
// seconds, so no such bound is short, and every one goes through HangBound.
#include <chrono>

namespace testing_support {

// The build's time factor (SYNTH_TIME_FACTOR: 5 under the sanitizers and the emulator), or the
// environment's when it sets one.
double TimeFactor();

// A bound on wall time that only detects a hang: `plain`, what a Release build on a PC may
// take at worst, times TimeFactor().
template <typename Rep, typename Period>
std::chrono::milliseconds HangBound(std::chrono::duration<Rep, Period> plain) {
  const auto ms = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(plain).count();
  return std::chrono::milliseconds(static_cast<long long>(ms * TimeFactor()));
}

inline const std::chrono::milliseconds kReportedStateBound = HangBound(std::chrono::seconds(120));

// A hub program a test starts ends at the test's SIGTERM; its own bound only clears one a
// killed run left behind, and lies well past any suite's time-out.
inline constexpr const char* kHubSafetySeconds = "3600";

}  // namespace testing_support
