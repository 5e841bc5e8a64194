#pragma once
// How long a test waits for a state another thread or program reports (a member joined, a
// frame relayed, a marker taken): the wait ends as soon as the state is there, and the bound
// only stops a side that stalled for good, before the suite's time-out ends the binary
// without a word. One core, a loaded machine or the emulator hold the other side back for
// seconds, so no such bound is short.
#include <chrono>

namespace testing_support {

inline constexpr std::chrono::seconds kReportedStateBound{120};

// A hub program a test starts ends at the test's SIGTERM; its own bound only clears one a
// killed run left behind, and lies well past any suite's time-out.
inline constexpr const char* kHubSafetySeconds = "3600";

}  // namespace testing_support
