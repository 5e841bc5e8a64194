// Every test of every binary: a test during which a real-time thread blocked, allocated or
// slept fails, with the sites the check counted.
#include <gtest/gtest.h>

#include "tests/support/RealTimeCheck.h"

namespace {
namespace real_time_check_listener {

class Listener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testing_support::ResetRealTimeBlockingCalls(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const long calls = testing_support::RealTimeBlockingCalls();
    if (calls == 0) return;
    ADD_FAILURE() << calls << " blocking calls on real-time threads:\n" << testing_support::RealTimeBlockingReport();
    testing_support::ResetRealTimeBlockingCalls();
  }
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
  return true;
}();

}  // namespace real_time_check_listener
}  // namespace
