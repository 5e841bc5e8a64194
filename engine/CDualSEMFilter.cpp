/*
 * Runs a stereo zero-delay-feedback state-variable filter. ComputeSem gives g, k and alpha0.
 * UpdateCoefficients keeps the band and low levels continuous across a change of g. Process maps
 * resonance to Q, recomputes on a change and picks the RunStereo output by type_. RunStereo steps
 * both channels in two vector lanes and stores the states and last levels.
 */
#include "engine/CDualSEMFilter.h"

#include <cmath>

#include "engine/CVAOnePoleFilter.h"
#include "platform/Simd4.h"

namespace {
namespace c_dual_sem_filter {
// Matches no Type, so RunStereo outputs its input while the states keep running.
constexpr int kPassThrough = 0;
}  // namespace c_dual_sem_filter
}

CDualSEMFilter::CDualSEMFilter() { UpdateCoefficients(); }

void CDualSEMFilter::SetSampleRate(float rate) {
  if (rate > 0.0f && std::isfinite(rate)) sampleRate_ = rate;
  UpdateCoefficients();
}

void CDualSEMFilter::Reset() {
  // Coefficients stay as they are.
  s1_[0] = s1_[1] = 0.0f;
  s2_[0] = s2_[1] = 0.0f;
  bp_[0] = bp_[1] = 0.0f;
  lp_[0] = lp_[1] = 0.0f;
}

filt::SemCoefficients filt::ComputeSem(float sampleRate, float cutoffHz, float Q) {
  SemCoefficients c;
  c.g = PrewarpG(sampleRate, Clamp(cutoffHz, kMinCutoffHz, kMaxCutoffHz));
  // Example: Q = 0.5 gives R = 1; with g = 1, k = 3 and alpha0 = 1 / (1 + 2 + 1) = 0.25.
  const float R = Q == kUndampedQ ? 0.0f : 1.0f / (2.0f * Q);
  c.k = 2.0f * R + c.g;
  c.alpha0 = 1.0f / (1.0f + 2.0f * R * c.g + c.g * c.g);
  return c;
}

void CDualSEMFilter::UpdateCoefficients() {
  const filt::SemCoefficients c = filt::ComputeSem(sampleRate_, cutoff_, Q_);
  // Example: with bp = 0.3, s1 = 0.5 and g halving, the new s1 = 0.3 + 0.5 x 0.2 = 0.4.
  if (c.g != c_.g) {
    const float ratio = c.g / c_.g;
    for (int ch = 0; ch < 2; ++ch) {
      s1_[ch] = bp_[ch] + ratio * (s1_[ch] - bp_[ch]);
      s2_[ch] = lp_[ch] + ratio * (s2_[ch] - lp_[ch]);
    }
  }
  c_ = c;
}

// filt::SemTick with the two channels side by side: every lane takes the scalar steps in the
// scalar order, so each channel's samples are the ones the sample loop would give.
template <int T>
void CDualSEMFilter::RunStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight) {
  using namespace v4;
  f4 s1 = Set(s1_[0], s1_[1], 0.0f, 0.0f);
  f4 s2 = Set(s2_[0], s2_[1], 0.0f, 0.0f);
  const f4 g = Set1(c_.g);
  const f4 k = Set1(c_.k);
  const f4 alpha0 = Set1(c_.alpha0);
  const f4 mix = Set1(mix_);
  const f4 rest = Set1(1.0f - mix_);
  const int frames = frames_;  // the output stores could alias the member
  if (frames <= 0) return;
  f4 bp, lp;
  auto step = [&](int i) {
    const f4 x = LoadPair(inLeft + i, inRight + i);
    // hp solves the feedback from the two states; each state then becomes its integrator's output
    // plus g times its input.
    const f4 hp = Mul(Sub(Sub(x, Mul(k, s1)), s2), alpha0);
    bp = Add(s1, Mul(g, hp));
    s1 = Add(Mul(g, hp), bp);
    lp = Add(s2, Mul(g, bp));
    s2 = Add(Mul(g, bp), lp);
    // The pass-through output is the input itself.
    f4 out = x;
    if constexpr (T == kLowPass) out = lp;
    else if constexpr (T == kBandPass) out = bp;
    else if constexpr (T == kHighPass) out = hp;
    else if constexpr (T == kNotch) out = Add(Mul(mix, hp), Mul(rest, lp));
    StorePair(outLeft + i, outRight + i, out);
  };
  // The last sample apart: only its band and low levels are kept for the next cutoff's rescale.
  const int last = frames - 1;
  for (int i = 0; i < last; ++i) step(i);
  step(last);
  // Only lanes 0 and 1, left and right, are kept.
  auto keep = [](f4 lanes, float* to) {
    alignas(16) float y[4];
    Store(y, lanes);
    to[0] = y[0];
    to[1] = y[1];
  };
  keep(s1, s1_);
  keep(s2, s2_);
  keep(bp, bp_);
  keep(lp, lp_);
}

void CDualSEMFilter::Process(const float* inLeft, const float* inRight, float* outLeft,
                             float cutoffHz, float resonance, float* outRight) {
  const float cutoff = filt::Clamp(cutoffHz, filt::kMinCutoffHz, filt::kMaxCutoffHz);
  // Resonance 0 gives Q = 0.5 and resonance 1 gives about 4.58, far below kUndampedQ.
  const float Q =
      static_cast<float>(filt::ClampResonance(resonance) * 0.15 * 24.5 / 0.9 + 0.5);
  if (cutoff != cutoff_ || Q != Q_) {
    cutoff_ = cutoff;
    Q_ = Q;
    UpdateCoefficients();
  }
  switch (type_) {
    case kLowPass: RunStereo<kLowPass>(inLeft, inRight, outLeft, outRight); break;
    case kBandPass: RunStereo<kBandPass>(inLeft, inRight, outLeft, outRight); break;
    case kHighPass: RunStereo<kHighPass>(inLeft, inRight, outLeft, outRight); break;
    case kNotch: RunStereo<kNotch>(inLeft, inRight, outLeft, outRight); break;
    // Any other type_ still advances the states.
    default: RunStereo<c_dual_sem_filter::kPassThrough>(inLeft, inRight, outLeft, outRight); break;
  }
}
