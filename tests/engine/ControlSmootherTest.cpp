// The one-pole smoothing the oscillators give controls set from another thread: it glides,
// and it lands on the value set, not some units in the last place short of it (where a
// step no longer moves the value, an editor drawing the setting and the voice would part).
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/ControlSmoother.h"

namespace {
namespace control_smoother_test {

TEST(ControlSmoother, GlidesThenLandsExactlyOnTheValueSet) {
  const struct {
    float from, to, coefficient;
  } cases[] = {{0.0f, 0.7f, 0.1f},    {0.0f, 1.0f, 0.1f},      {1.0f, 0.3333333f, 0.029f}, {0.5f, 1e-3f, 0.029f},
               {0.2f, -0.25f, 0.1f},  {0.0f, 4000.0f, 0.029f}, {0.7f, 0.7000001f, 0.1f}};
  for (const auto& c : cases) {
    std::atomic<float> source{c.from};
    ControlSmoother smoother(&source, c.coefficient);
    source.store(c.to);
    smoother.Step();
    EXPECT_FLOAT_EQ(smoother.value, c.from + (c.to - c.from) * c.coefficient) << c.from << " to " << c.to;
    for (int block = 0; block < 5000 && smoother.value != c.to; ++block) smoother.Step();
    EXPECT_EQ(smoother.value, c.to) << c.from << " to " << c.to << " by " << c.coefficient;
    smoother.Step();
    EXPECT_EQ(smoother.value, c.to);
    EXPECT_EQ(smoother.step, 0.0f);
  }
}

// A load or a host may store anything into the source: the value stays finite whatever
// comes, including a glide across the whole float range, and follows a finite value after.
TEST(ControlSmoother, StaysFiniteWhateverTheSourceHolds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float from, to;
  } cases[] = {{-FLT_MAX, FLT_MAX}, {FLT_MAX, -FLT_MAX}, {0.0f, FLT_MAX}, {0.5f, inf}, {0.5f, -inf}, {0.5f, nan}, {nan, 0.25f}, {inf, -FLT_MAX}};
  for (const float coefficient : {0.029f, 0.5f, 0.9f, 1.0f}) {
    for (const auto& c : cases) {
      std::atomic<float> source{c.from};
      ControlSmoother smoother(&source, coefficient);
      source.store(c.to);
      for (int block = 0; block < 1000; ++block) {
        smoother.Step();
        ASSERT_TRUE(std::isfinite(smoother.value) && std::isfinite(smoother.step))
            << c.from << " to " << c.to << " by " << coefficient << ", block " << block;
      }
      if (std::isfinite(c.to)) {
        EXPECT_NEAR(smoother.value / FLT_MAX, c.to / FLT_MAX, 0.3f) << c.from << " to " << c.to;
      }
      source.store(0.75f);
      for (int block = 0; block < 5000 && smoother.value != 0.75f; ++block) smoother.Step();
      EXPECT_EQ(smoother.value, 0.75f) << c.from << " to " << c.to << " by " << coefficient;
    }
  }
}

}  // namespace control_smoother_test
}  // namespace
