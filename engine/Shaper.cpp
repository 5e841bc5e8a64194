/*
 * Waveshapes a stereo block in place. Each sample's shape is s = cm[i] + curve and its drive is g
 * = pgm[i] + density. A switch on type_ picks one template instantiation of the curve, and the
 * sine wrap also has a four-lane path that falls back to the scalar sine. Every block is then
 * scrubbed of NaN. A flag gates a self-test that logs library function values.
 */
#include "engine/Shaper.h"

#include <atomic>
#include <cmath>

#include "numeric/MathTables.h"
#include "math_neon.h"
#include "platform/LogSink.h"
#include "platform/Simd4.h"

namespace {
namespace shaper {

template <int C>
inline float Shape(float x, float s) {
  // For s > 0 the output is a pure sine of the scaled input. For s <= 0 it blends toward the
  // input: at s = -1 the sine's argument is 0, so the output is x itself.
  if constexpr (C == Shaper::kSine) {
    const float y = sinClamped(4.0f * (1.0f + s) * x);
    return s > 0.0f ? y : (1.0f + s) * y - s * x;
  } else if constexpr (C == Shaper::kClip) {
    // The magnitude is held to -s, so s = -0.5 turns 0.8 into 0.5 and leaves -0.3 as it is.
    const float sign = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
    return sign * std::fmin(std::fabs(x), -s);
  } else if constexpr (C == Shaper::kAtan) {
    // The drive grows as s falls, and 0.6366 is 2/pi. A zero argument returns 0 directly.
    const float v = (2.0f - s) * x;
    if (v == 0.0f) return 0.0f;
    return static_cast<float>(fastAtan(v) * 0.6366197723675814 * 1.2799999713897705);
  } else if constexpr (C == Shaper::kSineWrap) {
    return sinf_neon(static_cast<float>((static_cast<double>(s) + 1.0 + 0.08) * M_PI * 8.0 * x));
  } else if constexpr (C == Shaper::kTanh) {
    // 2/(e+1) - 1 with e = exp(-2y) equals tanh(y), so this is tanh(4 x s).
    const float e = expClamped(-8.0f * x * s);
    return 2.0f / (e + 1.0f) - 1.0f;
  } else if constexpr (C == Shaper::kQuantise) {
    // At s = 0 there are 8 steps per unit, so x = 0.3 gives rint(2.4) / 8 = 0.25.
    const double q = 0.5 + 0.42 * s;
    const double steps = q * 16;
    // At q = 0 the step is infinitely wide: everything quantises to 0 (not 0/0).
    if (steps == 0.0) return 0.0f;
    return static_cast<float>(std::rint(steps * x) / steps);
  } else {
    return 0.0f;
  }
}

template <int C>
void ShapeBlock(int count, float* left, float* right, const float* cm, const float* pgm,
                float curve, float density) {
  // The drive scales the sample before the curve, and both channels share one s and one g per
  // sample.
  for (int i = 0; i < count; ++i) {
    const float s = cm[i] + curve;
    const float g = pgm[i] + density;
    left[i] = Shape<C>(g * left[i], s);
    right[i] = Shape<C>(g * right[i], s);
  }
}

// The sine wrap four samples at a time: the arguments formed as the sample curve forms them
// (in double precision), their sines on four lanes, which is what sinf_neon gives lane by
// lane. A group with an argument beyond the four-lane sine's range (or not finite) takes
// sinf_neon sample by sample.
template <>
void ShapeBlock<Shaper::kSineWrap>(int count, float* left, float* right, const float* cm, const float* pgm,
                                   float curve, float density) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    alignas(16) float argLeft[4];
    alignas(16) float argRight[4];
    bool inRange = true;
    for (int l = 0; l < 4; ++l) {
      const double scale = (static_cast<double>(cm[i + l] + curve) + 1.0 + 0.08) * M_PI * 8.0;
      const float g = pgm[i + l] + density;
      argLeft[l] = static_cast<float>(scale * (g * left[i + l]));
      argRight[l] = static_cast<float>(scale * (g * right[i + l]));
      inRange = inRange && std::fabs(argLeft[l]) <= v4::kSinLimit && std::fabs(argRight[l]) <= v4::kSinLimit;
    }
    if (inRange) {
      v4::Store(left + i, v4::Sin(v4::Load(argLeft)));
      v4::Store(right + i, v4::Sin(v4::Load(argRight)));
    } else {
      for (int l = 0; l < 4; ++l) {
        left[i + l] = sinf_neon(argLeft[l]);
        right[i + l] = sinf_neon(argRight[l]);
      }
    }
  }
  // Fewer than four samples remain here, and they take the scalar curve.
  for (; i < count; ++i) {
    const float s = cm[i] + curve;
    const float g = pgm[i] + density;
    left[i] = Shape<Shaper::kSineWrap>(g * left[i], s);
    right[i] = Shape<Shaper::kSineWrap>(g * right[i], s);
  }
}

// Logs several approximations next to std::atan at extremes, the smallest denormals and signed
// zero.
void PrintSelfTest() {
  static constexpr float kInputs[] = {3.4028235e38f, 100.0f, 20.0f, 10.0f, 1.0f,
                                      1.401298e-45f, 0.0f, -1.401298e-45f, -1.0f};
  for (float x : kInputs) {
    platform::LogPrintf("atanf_neon(%f) = %f\n", x, atanf_neon(x));
    platform::LogPrintf("atanf(%f) = %f\n", x, std::atan(x));
    platform::LogPrintf("fastAtan(%f) = %f\n", x, fastAtan(x));
    platform::LogPrintf("sinf_neon(%f) = %f\n", x, sinf_neon(x));
    platform::LogPrintf("expf_neon(%f) = %f\n", x, expf_neon(x));
  }
  platform::LogPrintf("test finished\n");
}

// A NaN (from the input or the curve) would reach the effects' feedback lines: it becomes 0.
// The sum of a block is NaN when one of its samples is, so a clean block costs one vector
// pass.
void SilenceNaN(float* left, float* right, int count) {
  v4::f4 sum = v4::Set1(0.0f);
  int i = 0;
  for (; i + 4 <= count; i += 4) sum = v4::Add(sum, v4::Add(v4::Load(left + i), v4::Load(right + i)));
  alignas(16) float lanes[4];
  v4::Store(lanes, sum);
  float total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; i < count; ++i) total += left[i] + right[i];
  // Only NaN compares unequal to itself. Opposite infinities also sum to NaN, and then the scrub
  // runs but changes only NaN samples.
  if (total == total) return;
  for (i = 0; i < count; ++i) {
    if (left[i] != left[i]) left[i] = 0.0f;
    if (right[i] != right[i]) right[i] = 0.0f;
  }
}

// Starts true, so SelfTest prints until SetSelfTestLines(false).
std::atomic<bool> g_selfTestLines{true};

}  // namespace shaper
}  // namespace

void Shaper::SelfTest() {
  if (shaper::g_selfTestLines.load(std::memory_order_relaxed)) shaper::PrintSelfTest();
}

void Shaper::SetSelfTestLines(bool on) { shaper::g_selfTestLines.store(on, std::memory_order_relaxed); }

float Shaper::ShapeSample(float x, float s) const {
  switch (type_) {
    case kSine: return shaper::Shape<kSine>(x, s);
    case kClip: return shaper::Shape<kClip>(x, s);
    case kAtan: return shaper::Shape<kAtan>(x, s);
    case kSineWrap: return shaper::Shape<kSineWrap>(x, s);
    case kTanh: return shaper::Shape<kTanh>(x, s);
    case kQuantise: return shaper::Shape<kQuantise>(x, s);
    default: return 0.0f;
  }
}

// count_ is the block length. An unknown type writes zeros through the default instantiation.
void Shaper::Process(float* left, float* right, const float* cm, const float* pgm, float curve,
                     float density) const {
  const int n = count_;
  switch (type_) {
    case kSine: shaper::ShapeBlock<kSine>(n, left, right, cm, pgm, curve, density); break;
    case kClip: shaper::ShapeBlock<kClip>(n, left, right, cm, pgm, curve, density); break;
    case kAtan: shaper::ShapeBlock<kAtan>(n, left, right, cm, pgm, curve, density); break;
    case kSineWrap: shaper::ShapeBlock<kSineWrap>(n, left, right, cm, pgm, curve, density); break;
    case kTanh: shaper::ShapeBlock<kTanh>(n, left, right, cm, pgm, curve, density); break;
    case kQuantise: shaper::ShapeBlock<kQuantise>(n, left, right, cm, pgm, curve, density); break;
    default: shaper::ShapeBlock<-1>(n, left, right, cm, pgm, curve, density); break;
  }
  shaper::SilenceNaN(left, right, n);
}
