/*
 * A two-stage one-pole low-pass filter with a saturating feedback loop. Process clamps the cutoff
 * and maps resonance to a feedback gain K. It recomputes the coefficients shared by the three
 * stages only when the cutoff, K or the sample rate changes, then runs each frame through the
 * stages. ProcessSample reuses Process for one frame.
 */
#include "engine/OnePoleFeedbackFilter.h"

#include <algorithm>
#include <cmath>

#include "engine/DualOnePoleFeedbackFilter.h"

namespace {
namespace one_pole_feedback_filter {
constexpr double kFeedbackPerResonance = 1.4;
}  // namespace one_pole_feedback_filter
}

OnePoleFeedbackFilter::OnePoleFeedbackFilter() {
  hp_.SetMode(CVAOnePoleFilter::kHighPass);
  UpdateCoefficients();
}

void OnePoleFeedbackFilter::UpdateCoefficients() {
  // sampleRate is a plain field: a bad value keeps the rate of the last update.
  if (sampleRate > 0.0f && std::isfinite(sampleRate)) coefficientsRate_ = sampleRate;
  // Until a valid rate has ever been set, the coefficients use 44100 Hz.
  if (!(coefficientsRate_ > 0.0f)) coefficientsRate_ = 44100.0f;
  const filt::FeedbackCoefficients c = filt::ComputeFeedback(coefficientsRate_, cutoff_, K_);
  lp1_.SetG(c.G);
  lp2_.SetG(c.G);
  hp_.SetG(c.G);
  lp2_.SetBeta(c.betaLP2);
  hp_.SetBeta(c.betaHP);
  alpha0_ = c.alpha0;
}

void OnePoleFeedbackFilter::Process(const float* in, float* out, float cutoffHz,
                                    float resonance) {
  const double cutoff = filt::Clamp(static_cast<double>(cutoffHz), double{filt::kMinCutoffHz},
                                    double{filt::kMaxCutoffHz});
  const double K =
      std::max(one_pole_feedback_filter::kFeedbackPerResonance * filt::ClampResonance(resonance), filt::kMinFeedback);
  if (cutoff != cutoff_ || K != K_ || sampleRate != coefficientsRate_) {
    cutoff_ = cutoff;
    K_ = K;
    UpdateCoefficients();
  }
  const float alpha0 = alpha0_, gain = drive;
  for (int i = 0; i < frames; ++i) {
    const float y1 = lp1_.Tick<CVAOnePoleFilter::kLowPass>(in[i]);
    // Before the second low-pass, tanh bounds the first stage's output plus both feedback taps,
    // scaled by alpha0 and drive, to -1..1.
    const float u =
        std::tanh((y1 + hp_.FeedbackOutput() + lp2_.FeedbackOutput()) * alpha0 * gain);
    const float y = lp2_.Tick<CVAOnePoleFilter::kLowPass>(u);
    // The high-pass is fed K times the output, so its feedback tap carries the resonance into the
    // next sample.
    hp_.Tick<CVAOnePoleFilter::kHighPass>(static_cast<float>(K * y));
    // K >= 0.05 and K y is a double, so the loop's K y scaled back by 1/K is y itself.
    out[i] = y;
  }
}

float OnePoleFeedbackFilter::ProcessSample(float in, float cutoffHz, float resonance) {
  float out = 0.0f;
  // The block length is restored afterwards, so block callers keep their setting.
  const int saved = frames;
  frames = 1;
  Process(&in, &out, cutoffHz, resonance);
  frames = saved;
  return out;
}
