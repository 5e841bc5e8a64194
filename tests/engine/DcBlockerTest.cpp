#include "engine/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/Denormals.h"

namespace {

// The four-lane scan against the recursion written out sample by sample (in double), over
// block lengths that do and do not fill whole groups, the state carried across blocks.
TEST(DcBlocker, FollowsTheOnePoleRecursionAcrossBlocks) {
  platform::ScopedFlushToZero ftz;
  for (float rate : {32000.0f, 48000.0f, 96000.0f}) {
    DcBlocker dc;
    dc.SetSampleRate(rate);
    const double r = dc.Pole();
    EXPECT_NEAR(r, std::exp(-2.0 * M_PI * 5.0 / rate), 1e-7);
    double x1[2] = {0.0, 0.0}, y1[2] = {0.0, 0.0};
    uint32_t seed = 1u;
    double worst = 0.0;
    for (int count : {128, 7, 1, 130, 64, 3}) {
      std::vector<float> l(static_cast<std::size_t>(count)), rt(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        l[static_cast<std::size_t>(i)] = 0.4f + static_cast<float>(seed >> 8) / 16777216.0f;  // an offset of 0.9
        rt[static_cast<std::size_t>(i)] = -0.5f * l[static_cast<std::size_t>(i)];
      }
      std::vector<float> in[2] = {l, rt};
      dc.Process(l.data(), rt.data(), count);
      const std::vector<float>* out[2] = {&l, &rt};
      for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < count; ++i) {
          const double x = in[c][static_cast<std::size_t>(i)];
          y1[c] = x - x1[c] + r * y1[c];
          x1[c] = x;
          worst = std::fmax(worst, std::fabs((*out[c])[static_cast<std::size_t>(i)] - y1[c]));
        }
      }
    }
    EXPECT_LT(worst, 1e-5) << rate;
  }
}

// A steady offset is gone after a few tenths of a second; a tone well above the corner
// passes at its level.
TEST(DcBlocker, TakesOutAnOffsetAndPassesTheTone) {
  platform::ScopedFlushToZero ftz;
  DcBlocker dc;
  dc.SetSampleRate(48000.0f);
  std::vector<float> l(128), r(128);
  double sum = 0.0, peak = 0.0;
  for (int b = 0; b < 375; ++b) {
    for (int i = 0; i < 128; ++i) {
      const double t = (b * 128 + i) / 48000.0;
      l[static_cast<std::size_t>(i)] = static_cast<float>(0.5 + 0.25 * std::sin(2.0 * M_PI * 110.0 * t));
      r[static_cast<std::size_t>(i)] = -0.5f;
    }
    dc.Process(l.data(), r.data(), 128);
    if (b >= 187)
      for (int i = 0; i < 128; ++i) {
        sum += l[static_cast<std::size_t>(i)];
        peak = std::fmax(peak, std::fabs(l[static_cast<std::size_t>(i)]));
      }
  }
  EXPECT_LT(std::fabs(sum / (188.0 * 128.0)), 2e-3);  // of an offset of 0.5
  EXPECT_NEAR(peak, 0.25, 0.01);
  EXPECT_LT(std::fabs(r[127]), 1e-5f);
}

// An input at the edge of the float range overflows the difference; the block's undefined
// samples go silent and the next block starts from rest instead of carrying them on.
TEST(DcBlocker, AnOverflowingInputLeavesNoUndefinedState) {
  platform::ScopedFlushToZero ftz;
  DcBlocker dc;
  dc.SetSampleRate(48000.0f);
  std::vector<float> l(128), r(128);
  for (int i = 0; i < 128; ++i) {
    l[static_cast<std::size_t>(i)] = (i % 2 ? 3.4e38f : -3.4e38f);
    r[static_cast<std::size_t>(i)] = i == 5 ? INFINITY : 0.0f;
  }
  dc.Process(l.data(), r.data(), 128);
  for (int i = 0; i < 128; ++i) {
    EXPECT_TRUE(std::isfinite(l[static_cast<std::size_t>(i)])) << i;
    EXPECT_TRUE(std::isfinite(r[static_cast<std::size_t>(i)])) << i;
  }
  std::fill(l.begin(), l.end(), 0.25f);
  std::fill(r.begin(), r.end(), 0.25f);
  dc.Process(l.data(), r.data(), 128);
  EXPECT_FLOAT_EQ(l[0], 0.25f);
  EXPECT_FLOAT_EQ(r[0], 0.25f);
}

}  // namespace
