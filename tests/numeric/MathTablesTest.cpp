/*
 * Checks the exp and pow2 lookup tables and the fast math routines built on them: that the tables
 * are filled to their ends, that lookups interpolate between entries and saturate outside ±20,
 * that the clamped exp, sin and atan and the four-lane fastPow4 give the expected values, and that
 * threads calling initMathTables at once all see whole tables. The fixture fills the tables once
 * per suite, and each of its tests holds a platform::ScopedFlushToZero for its whole run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "numeric/MathTables.h"
#include "platform/ArmConvert.h"
#include "platform/Denormals.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class MathTables : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test, so every TEST_F below reads tables that are already
  // filled.
  static void SetUpTestSuite() { initMathTables(); }
  platform::ScopedFlushToZero ftz_;
};

// The expected entries show the layout: expTable entry i holds exp(-20 + i/1000), so 20000 is x =
// 0 and 40000 is x = 20; pow2Table entry i holds 2^(i/1000), so 1000 gives 2 and 20000 gives 2^20
// = 1048576.
TEST_F(MathTables, TablesAreFilledToTheirLastEntry) {
  EXPECT_EQ(expTable()[0], std::exp(-20.0));
  EXPECT_EQ(expTable()[20000], 1.0);
  EXPECT_EQ(expTable()[40000], std::exp(20.0));
  EXPECT_EQ(pow2Table()[0], 1.0);
  EXPECT_EQ(pow2Table()[1000], 2.0);
  EXPECT_EQ(pow2Table()[20000], 1048576.0);
}

// One exact lookup: a name for SCOPED_TRACE, the function under test, its input and the float it
// must return.
struct LookupCase {
  const char* name;
  float (*fn)(double);
  double x;
  float expected;
};

// The first entry below 20 whose table position rounds to the last entry.
const double kJustBelow20 = std::nextafter(20.0, 0.0);

// Inputs beyond ±20 must saturate to 0 or inf. Inputs at ±20 or just inside must give the end
// entries. pow2(-x) is expected to be 1/pow2(x). For pow2(0.0005), the position 0.0005 * 1000 =
// 0.5 lies halfway between entries 0 and 1, so the result must be their midpoint.
TEST_F(MathTables, LookupsAtTheEdgesOfTheTables) {
  const double p0 = pow2Table()[0];
  const double p1 = pow2Table()[1];
  const LookupCase cases[] = {
      {"exp(0)", lookupExp, 0.0, 1.0f},
      {"exp(-21)", lookupExp, -21.0, 0.0f},
      {"exp(21)", lookupExp, 21.0, kInf},
      {"exp(-inf)", lookupExp, -HUGE_VAL, 0.0f},
      {"exp(+inf)", lookupExp, HUGE_VAL, kInf},
      {"exp(20)", lookupExp, 20.0, static_cast<float>(std::exp(20.0))},
      {"exp(-20)", lookupExp, -20.0, static_cast<float>(std::exp(-20.0))},
      {"exp(just below 20)", lookupExp, kJustBelow20, static_cast<float>(std::exp(20.0))},
      {"pow2(1)", lookupPow2, 1.0, 2.0f},
      {"pow2(-1)", lookupPow2, -1.0, 0.5f},
      {"pow2(0)", lookupPow2, 0.0, 1.0f},
      {"pow2(0.0005)", lookupPow2, 0.0005, static_cast<float>(p0 + (p1 - p0) * 0.5)},
      {"pow2(20)", lookupPow2, 20.0, 1048576.0f},
      {"pow2(-20)", lookupPow2, -20.0, 1.0f / 1048576.0f},
      {"pow2(just below 20)", lookupPow2, kJustBelow20, 1048576.0f},
      {"pow2(just above -20)", lookupPow2, -kJustBelow20, 1.0f / 1048576.0f},
      {"pow2(21)", lookupPow2, 21.0, kInf},
      {"pow2(-21)", lookupPow2, -21.0, 0.0f},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EQ, not EXPECT_NEAR: the expected values are the table entries or exact powers of
    // two, so any index or rounding slip fails.
    EXPECT_EQ(c.fn(c.x), c.expected);
  }
}

// Every comparison with NaN is false, so a range check alone would not stop it; each sign of NaN
// must come back as NaN.
TEST_F(MathTables, NaNGivesNaNWithoutIndexingTheTable) {
  EXPECT_TRUE(std::isnan(lookupExp(kNaN)));
  EXPECT_TRUE(std::isnan(lookupPow2(kNaN)));
  EXPECT_TRUE(std::isnan(lookupPow2(-kNaN)));
}

TEST_F(MathTables, InterpolatedLookupsFollowTheLibraryFunctions) {
  // Linear interpolation over steps of 0.001 is good to about 1.3e-7 relative, which a
  // wrong index or fraction would exceed by orders of magnitude.
  for (double x = -19.9993; x < 20.0; x += 0.0137) {
    // Starting off the grid at -19.9993 and stepping 0.0137 puts the samples at ever-changing
    // fractions between entries instead of on them.
    const double e = std::exp(x);
    ASSERT_NEAR(lookupExp(x), e, e * 3e-7) << "x = " << x;
    const double p = std::pow(2.0, x);
    ASSERT_NEAR(lookupPow2(x), p, p * 3e-7) << "x = " << x;
  }
}

// The inf case shows that an unbounded input is clamped to hi, both in the returned value and in
// the stored one.
TEST_F(MathTables, ClampInPlaceStoresAndReturnsTheLimitedValue) {
  struct Case {
    float v, lo, hi, expected;
  };
  const Case cases[] = {
      {5.0f, -1.0f, 1.0f, 1.0f},
      {-5.0f, -1.0f, 1.0f, -1.0f},
      {0.25f, -1.0f, 1.0f, 0.25f},
      {kInf, 0.0f, 100.0f, 100.0f},
  };
  for (const Case& c : cases) {
    float v = c.v;
    EXPECT_EQ(clampInPlace(&v, c.lo, c.hi), c.expected);
    EXPECT_EQ(v, c.expected);
  }
}

// The cases expect inputs at or beyond float pi to give ±1, while the float just below it gives
// the true sine. For atan, inputs at or below the smallest normal in size (and denormals) give 0,
// and the next float above gives itself.
TEST_F(MathTables, ClampedTranscendentals) {
  struct Case {
    const char* name;
    float (*fn)(float);
    float x;
    float expected;
  };
  const float fPi = static_cast<float>(M_PI);  // 3.14159274, just above pi as a double
  const Case cases[] = {
      {"exp(0)", expClamped, 0.0f, 1.0f},
      {"exp(1)", expClamped, 1.0f, std::exp(1.0f)},
      {"exp(-1)", expClamped, -1.0f, 1.0f / std::exp(1.0f)},
      {"exp(100) clamps at 20", expClamped, 100.0f, std::exp(20.0f)},
      {"exp(-100) clamps at -20", expClamped, -100.0f, 1.0f / std::exp(20.0f)},
      {"sin(4)", sinClamped, 4.0f, 1.0f},
      {"sin(-4)", sinClamped, -4.0f, -1.0f},
      {"sin(pi/2)", sinClamped, static_cast<float>(M_PI / 2), 1.0f},
      {"sin(float pi) is above pi", sinClamped, fPi, 1.0f},
      {"sin(-float pi) is below -pi", sinClamped, -fPi, -1.0f},
      {"sin(below float pi)", sinClamped, std::nextafter(fPi, 0.0f), std::sin(std::nextafter(fPi, 0.0f))},
      {"atan(1)", fastAtan, 1.0f, static_cast<float>(M_PI / 4)},
      {"atan(-1e30)", fastAtan, -1e30f, static_cast<float>(-M_PI / 2)},
      {"atan(smallest normal)", fastAtan, 1.17549435e-38f, 0.0f},
      {"atan(-smallest normal)", fastAtan, -1.17549435e-38f, 0.0f},
      {"atan(denormal)", fastAtan, 1e-40f, 0.0f},
      {"atan(above smallest normal)", fastAtan, 1.1754945e-38f, 1.1754945e-38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance scales with the expected value, so an expected 0 must come out exactly 0.
    EXPECT_NEAR(c.fn(c.x), c.expected, std::fabs(c.expected) * 1e-6f);
  }
  EXPECT_TRUE(std::isnan(sinClamped(std::nanf(""))));
  EXPECT_TRUE(std::isnan(fastAtan(std::nanf(""))));
  EXPECT_TRUE(std::isnan(expClamped(std::nanf(""))));
}

// Comparing raw bits tells +0 from -0 and differing NaN payloads apart, which == on floats would
// not.
uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST_F(MathTables, FastPow4LanesEqualTheScalarFormulaBitForBit) {
  const float as[] = {1e-30f, 1e-3f, 0.1f, 0.5f, 0.999f, 1.0f, 1.5f, 2.0f, 10.0f, 1000.0f, 1e30f, 3.4e38f, 0.0f,
                      -1.0f, std::numeric_limits<float>::denorm_min()};
  const float bs[] = {-100.0f, -3.0f, -1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f, 3.7f, 10.0f, 1e10f, -1e10f};
  for (float a : as) {
    // Slides a window of four consecutive exponents over bs; j + 4 <= size keeps the window inside
    // the array.
    for (std::size_t j = 0; j + 4 <= std::size(bs); ++j) {
      // Lane 2 always gets base 2 while the other lanes get a, so a lane that borrowed a
      // neighbour's input would show up.
      const float av[4] = {a, a, 2.0f, a};
      const float bv[4] = {bs[j], bs[j + 1], bs[j + 2], bs[j + 3]};
      float out[4];
      fastPow4(av, bv, out);
      for (int l = 0; l < 4; ++l) {
        ASSERT_EQ(BitsOf(out[l]), BitsOf(fastPow4Ref(av[l], bv[l]))) << av[l] << " ^ " << bv[l];
      }
    }
  }
}

TEST_F(MathTables, FastPow4ApproximatesPower) {
  // The bit-pattern interpolation is a piecewise-linear log2 and exp2: for exponents up to 1
  // in size it stays within 12.5 per cent (reached at exponent -1).
  double worst = 0.0;
  for (float a = 0.05f; a < 20.0f; a *= 1.07f) {
    for (float b = -1.0f; b <= 1.0f; b += 0.0625f) {
      const double exact = std::pow(static_cast<double>(a), static_cast<double>(b));
      // Tracks the worst relative error over bases 0.05..20 in steps of ×1.07 and exponents -1..1
      // in steps of 1/16.
      worst = std::max(worst, std::fabs(fastPow4Ref(a, b) / exact - 1.0));
    }
  }
  EXPECT_LT(worst, 0.1251);
  EXPECT_NEAR(fastPow4Ref(2.0f, 1.0f), 2.0f, 1e-4f);
  EXPECT_NEAR(fastPow4Ref(8.0f, 1.0f / 3.0f), 2.0f, 0.1f);
}

TEST_F(MathTables, FastPow4HoldsOverThePhaseBendsExponents) {
  // The phase bend raises a phase x in 0..1 to e = 1 / (1.02 - |bend|), 0.98..50, and takes
  // the result through a saturating conversion: the bent phase must follow x^e and never
  // pass the end of the cycle before x does.
  for (float e : {0.98f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f, 20.0f, 35.0f, 50.0f}) {
    EXPECT_EQ(fastPow4Ref(1.0f, e), 1.0f) << e;
    double worst = 0.0;
    double previous = 0.0;
    int backwards = 0, endedEarly = 0;
    for (int i = 0; i <= 4096; ++i) {
      const float x = static_cast<float>(i) / 4096.0f;
      // Scales the bent phase by 2^32 into a uint32; the ×2^32 at x = 1 is where the saturating
      // conversion matters.
      const uint32_t phase = arm::ToUint32(fastPow4Ref(x, e) * 4294967296.0f);
      const double bent = phase / 4294967296.0;
      worst = std::max(worst, std::fabs(bent - std::pow(static_cast<double>(x), static_cast<double>(e))));
      if (bent < previous) ++backwards;
      // A full-scale phase before the last sample means the bent phase reached the end of the
      // cycle before x did.
      if (i < 4096 && phase == 0xFFFFFFFFu) ++endedEarly;
      previous = bent;
    }
    EXPECT_LT(worst, 0.12) << e;
    EXPECT_EQ(backwards, 0) << e;
    EXPECT_EQ(endedEarly, 0) << e;
  }
}

// Engine and voice rigs start on several threads, each calling initMathTables first: every
// caller must find the tables whole when the call returns, with no two fills overlapping
// (ctest runs this suite in a process of its own, where these calls are the first).
TEST(MathTablesThreads, CallersStartingAtOnceAllFindTheTablesWhole) {
  constexpr int kCallers = 6;
  std::atomic<int> ready{0};
  std::vector<double> last(kCallers), one(kCallers);
  std::vector<std::thread> callers;
  for (int k = 0; k < kCallers; ++k)
    callers.emplace_back([&, k] {
      // A start barrier: each caller counts itself in and spins until all six have arrived, so
      // their initMathTables calls begin together.
      ready.fetch_add(1);
      while (ready.load() < kCallers) std::this_thread::yield();
      initMathTables();
      // Reads each table's last checked entry right after the call returns; a fill that was still
      // running or only partly done would show a wrong value here.
      last[k] = expTable()[40000];
      one[k] = pow2Table()[1000];
    });
  for (std::thread& t : callers) t.join();
  for (int k = 0; k < kCallers; ++k) {
    EXPECT_EQ(last[k], std::exp(20.0)) << k;
    EXPECT_EQ(one[k], 2.0) << k;
  }
}

}  // namespace
