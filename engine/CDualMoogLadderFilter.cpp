/*
 * Runs a stereo transistor-ladder low-pass, with each stage's left and right filters interleaved
 * as stage_[2 s + c]. ComputeLadder turns the rate, cutoff and k into the stage gain G, feedback
 * weights beta and input scale alpha0. UpdateCoefficients hands these to the mode's loop stages
 * and rescales their states when g moves. Process limits its inputs, recomputes only on a change
 * and dispatches to RunStereo. RunStereo runs both channels in two vector lanes and writes the
 * states and last low-passes back. SetSampleRate and SetMode clear every state through
 * ResetStages.
 */
#include "engine/CDualMoogLadderFilter.h"

#include <algorithm>

#include "platform/Simd4.h"

namespace {
namespace c_dual_moog_ladder_filter {
// Applied to every output sample after the loop, in both modes.
constexpr float kOutputGain = 1.1f;
}  // namespace c_dual_moog_ladder_filter
}

CDualMoogLadderFilter::CDualMoogLadderFilter() {
  // Indices 8 and 9 are stage 4 of left and right, the all-pass that closes the two-pole loop.
  for (int c = 0; c < 2; ++c) stage_[8 + c].SetMode(CVAOnePoleFilter::kAllPass);
  ResetStages();
}

void CDualMoogLadderFilter::ResetStages() {
  for (CVAOnePoleFilter& s : stage_) {
    s.Reset();
    s.SetSampleRate(sampleRate_);
  }
  UpdateCoefficients();
}

void CDualMoogLadderFilter::SetSampleRate(float rate) {
  // A rejected rate still clears the states and recomputes.
  if (rate > 0.0f && std::isfinite(rate)) sampleRate_ = rate;
  ResetStages();
}

void CDualMoogLadderFilter::SetMode(int mode) {
  mode_ = mode;
  ResetStages();
}

// Clears the states only; coefficients and g_ stay as they are.
void CDualMoogLadderFilter::Reset() {
  for (CVAOnePoleFilter& s : stage_) s.Reset();
}

std::span<const int> filt::LadderLoopStages(int mode) {
  static constexpr int kFourPoleStages[] = {0, 1, 2, 3};
  static constexpr int kTwoPoleStages[] = {0, 1, 4};
  if (mode == CDualMoogLadderFilter::kFourPole) return kFourPoleStages;
  if (mode == CDualMoogLadderFilter::kTwoPole) return kTwoPoleStages;
  // Any other mode gets an empty span, so the coefficient and write-back loops over it do nothing.
  return {};
}

bool filt::ComputeLadder(float sampleRate, float cutoffHz, float k, int mode,
                         LadderCoefficients* out) {
  if (mode != CDualMoogLadderFilter::kFourPole && mode != CDualMoogLadderFilter::kTwoPole) {
    return false;
  }
  LadderCoefficients c;
  // Example: fc = fs / 4 gives g = tan(pi / 4) = 1, so G = 0.5 and invOnePlusG = 0.5.
  const float g = PrewarpG(sampleRate, cutoffHz);
  const float G = g / (1.0f + g);
  const float invOnePlusG = 1.0f / (1.0f + g);
  c.g = g;
  c.G = G;
  if (mode == CDualMoogLadderFilter::kFourPole) {
    // Each weight carries a stage's state through the stages after it. With g = 1 the weights are
    // 0.0625, 0.125, 0.25 and 0.5. At k = 2, alpha0 = 1 / (1 + 2 x 0.0625), about 0.889.
    c.beta[0] = G * G * G * invOnePlusG;
    c.beta[1] = G * G * invOnePlusG;
    c.beta[2] = G * invOnePlusG;
    c.beta[3] = invOnePlusG;
    c.alpha0 = 1.0f / (1.0f + k * G * G * G * G);
  } else {
    // The all-pass stage's instantaneous gain is 2G - 1.
    const float allPassGain = 2.0f * G - 1.0f;
    // With g = 1 the all-pass gain is 0, so beta[0] = beta[1] = 0, beta[4] = 1 and alpha0 = 1.
    c.beta[0] = G * allPassGain * invOnePlusG;
    c.beta[1] = allPassGain * invOnePlusG;
    c.beta[4] = 2.0f * invOnePlusG;
    // The limit here must match the one in LadderTick and RunStereo, or alpha0 would solve a
    // different loop from the one that runs.
    c.alpha0 = 1.0f / (1.0f + std::min(k, filt::kMaxTwoPoleFeedback) * allPassGain * G * G);
  }
  *out = c;
  return true;
}

void CDualMoogLadderFilter::UpdateCoefficients() {
  filt::LadderCoefficients c;
  // For an unknown mode, every coefficient and g_ is left unchanged.
  if (!filt::ComputeLadder(sampleRate_, cutoff_, k_, mode_, &c)) return;
  // The ratio is 1 on the first computation (g_ still 0) and when g is unchanged, which skips the
  // rescale.
  const float ratio = g_ > 0.0f && c.g != g_ ? c.g / g_ : 1.0f;
  g_ = c.g;
  for (int s : filt::LadderLoopStages(mode_)) {
    for (int ch = 0; ch < 2; ++ch) {
      if (ratio != 1.0f) stage_[2 * s + ch].RescaleState(ratio);
      stage_[2 * s + ch].SetG(c.G);
      stage_[2 * s + ch].SetBeta(c.beta[s]);
    }
  }
  alpha0_ = c.alpha0;
}

namespace {
namespace c_dual_moog_ladder_filter {

// One one-pole stage on both lanes, the steps of CVAOnePoleFilter::Tick; `lp` receives the
// stage's low-pass (CVAOnePoleFilter::TickKeep).
template <int M>
inline v4::f4 TickLanes(v4::f4 x, v4::f4& z, v4::f4 g, v4::f4& lp) {
  // One trapezoidal integrator step: v = G (x - z), the low-pass is v + z and the new state is lp
  // + v.
  const v4::f4 v = v4::Mul(v4::Sub(x, z), g);
  lp = v4::Add(v, z);
  z = v4::Add(lp, v);
  // The all-pass output is 2 lp - x, whose instantaneous gain 2G - 1 is the one ComputeLadder
  // assumes.
  if constexpr (M == CVAOnePoleFilter::kAllPass) return v4::Sub(lp, v4::Sub(x, lp));
  return lp;
}

}  // namespace c_dual_moog_ladder_filter
}  // namespace

// filt::LadderTick with the two channels side by side: every lane takes the scalar steps in
// the scalar order, so each channel's samples are the ones the sample loop would give.
template <int M>
void CDualMoogLadderFilter::RunStereo(const float* inLeft, const float* inRight, float* outLeft, float* outRight) {
  using namespace v4;
  constexpr int kLp = CVAOnePoleFilter::kLowPass;
  f4 z[5], g[5], beta[5];
  // Lanes 2 and 3 are zero and never stored back.
  for (int s = 0; s < 5; ++s) {
    const CVAOnePoleFilter& left = stage_[2 * s];
    const CVAOnePoleFilter& right = stage_[2 * s + 1];
    z[s] = Set(left.State(), right.State(), 0.0f, 0.0f);
    g[s] = Set(left.G(), right.G(), 0.0f, 0.0f);
    beta[s] = Set(left.Beta(), right.Beta(), 0.0f, 0.0f);
  }
  const f4 alpha0 = Set1(alpha0_);
  const f4 k = Set1(M == kFourPole ? k_ : (k_ < filt::kMaxTwoPoleFeedback ? k_ : filt::kMaxTwoPoleFeedback));
  const f4 gain = Set1(c_dual_moog_ladder_filter::kOutputGain);
  const int frames = frames_;  // the output stores could alias the member
  // With no frames the stages are left untouched.
  if (frames <= 0) return;
  namespace m = c_dual_moog_ladder_filter;
  f4 lp[5];  // each stage's low-pass at the last sample
  auto step = [&](int i) {
    const f4 x = LoadPair(inLeft + i, inRight + i);
    f4 out;
    if constexpr (M == kFourPole) {
      // sigma is the loop output predicted from the states; u solves the zero-delay feedback for
      // the input to stage 0.
      const f4 sigma = Add(Add(Add(Mul(beta[0], z[0]), Mul(beta[1], z[1])), Mul(beta[2], z[2])), Mul(beta[3], z[3]));
      const f4 u = Mul(Sub(x, Mul(k, sigma)), alpha0);
      out = m::TickLanes<kLp>(m::TickLanes<kLp>(m::TickLanes<kLp>(m::TickLanes<kLp>(u, z[0], g[0], lp[0]), z[1], g[1], lp[1]), z[2], g[2], lp[2]), z[3], g[3], lp[3]);
    } else {
      const f4 sigma = Add(Add(Mul(beta[0], z[0]), Mul(beta[1], z[1])), Mul(beta[4], z[4]));
      const f4 u = Mul(Sub(x, Mul(k, sigma)), alpha0);
      // Stages 2 and 3 are skipped: z[2] and z[3] are loaded but never change.
      out = m::TickLanes<CVAOnePoleFilter::kAllPass>(m::TickLanes<kLp>(m::TickLanes<kLp>(u, z[0], g[0], lp[0]), z[1], g[1], lp[1]), z[4], g[4], lp[4]);
    }
    StorePair(outLeft + i, outRight + i, Mul(gain, out));
  };
  // The last sample apart: only its low-passes are kept for the next cutoff's rescale (kept
  // every sample, the x86 loop runs out of registers).
  const int last = frames - 1;
  for (int i = 0; i < last; ++i) step(i);
  step(last);
  alignas(16) float state[4], low[4];
  // Only the loop stages are written back; stages outside the mode keep their states.
  for (int s : filt::LadderLoopStages(M)) {
    Store(state, z[s]);
    Store(low, lp[s]);
    for (int ch = 0; ch < 2; ++ch) {
      stage_[2 * s + ch].SetState(state[ch]);
      stage_[2 * s + ch].SetKeptLowPass(low[ch]);
    }
  }
}

void CDualMoogLadderFilter::Process(const float* inLeft, const float* inRight, float* outLeft,
                                    float cutoffHz, float resonance, float* outRight) {
  const float cutoff = filt::Clamp(cutoffHz, filt::kMinCutoffHz, filt::kMaxCutoffHz);
  // k runs from 0 to 2.
  const float k = 2.0f * filt::ClampResonance(resonance);
  // The values are compared exactly, so repeated settings skip the recompute and the rescale.
  if (cutoff != cutoff_ || k != k_) {
    cutoff_ = cutoff;
    k_ = k;
    UpdateCoefficients();
  }
  // For a mode other than these two, nothing is written to the outputs.
  if (mode_ == kFourPole) {
    RunStereo<kFourPole>(inLeft, inRight, outLeft, outRight);
  } else if (mode_ == kTwoPole) {
    RunStereo<kTwoPole>(inLeft, inRight, outLeft, outRight);
  }
}
