// The one-pole smoothing the oscillators give controls set from another thread: it glides,
// and it lands on the value set, not some units in the last place short of it (where a
// step no longer moves the value, an editor drawing the setting and the voice would part).
#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace control_smoother_test
}  // namespace
