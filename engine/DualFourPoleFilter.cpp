#include "engine/DualFourPoleFilter.h"

#include <cmath>

namespace {
namespace dual_four_pole_filter {
// Dampings of the fourth-order Butterworth prototype, 2 sin(3 pi/8) and 2 sin(pi/8), and
// their values at the top of the resonance range (divided by 1 + 6).
constexpr float kDampFirstLow = 1.847759f;
constexpr float kDampSecondLow = 0.765367f;
constexpr float kDampFirstHigh = 0.26396558f;
constexpr float kDampSecondHigh = 0.10933814f;
}  // namespace dual_four_pole_filter
}  // namespace

// g = tan(pi fc / fs) prewarps the cutoff as the bilinear transform does; d is the damping.
DualFourPoleFilter::Gains DualFourPoleFilter::SectionGains(float g, float d) {
  Gains s;
  s.a1 = 1.0f / (1.0f + g * (g + d));
  s.a2 = g * s.a1;
  s.a3 = g * s.a2;
  return s;
}

DualFourPoleFilter::DualFourPoleFilter() { SetSampleRate(48000.0f); }

void DualFourPoleFilter::SetSampleRate(float rate) {
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  piOverFs_ = 3.14159265f / rate;
  minCutoff_ = 0.001f * rate;
  maxCutoff_ = 0.45f * rate;
}

void DualFourPoleFilter::Reset() {
  for (int c = 0; c < 2; ++c) {
    first_[c] = Section{};
    second_[c] = Section{};
  }
}

void DualFourPoleFilter::UpdateCoefficients(float cutoffHz, float resonance) {
  const float fc = cutoffHz < minCutoff_ || std::isnan(cutoffHz) ? minCutoff_
                                                                 : std::fmin(cutoffHz, maxCutoff_);
  // d1 damps the second section, d2 the first (the lighter damping goes first).
  float d1, d2;
  if (resonance < 0.0f || std::isnan(resonance)) {
    d1 = dual_four_pole_filter::kDampFirstLow;
    d2 = dual_four_pole_filter::kDampSecondLow;
  } else if (resonance > 1.0f) {
    d1 = dual_four_pole_filter::kDampFirstHigh;
    d2 = dual_four_pole_filter::kDampSecondHigh;
  } else {
    d1 = dual_four_pole_filter::kDampFirstLow / (1.0f + 6.0f * resonance);
    d2 = dual_four_pole_filter::kDampSecondLow / (1.0f + 6.0f * resonance);
  }
  const float g = std::tan(fc * piOverFs_);
  if (g != g_ && g_ > 0.0f) {
    const float ratio = g / g_;
    for (int c = 0; c < 2; ++c) {
      Rescale(first_[c], ratio);
      Rescale(second_[c], ratio);
    }
  }
  g_ = g;
  firstGains_ = SectionGains(g, d2);
  secondGains_ = SectionGains(g, d1);
}

// Each state is its integrator's output plus gain x input; the input part follows the gain.
void DualFourPoleFilter::Rescale(Section& s, float ratio) {
  s.band = s.bandOut + ratio * (s.band - s.bandOut);
  s.low = s.lowOut + ratio * (s.low - s.lowOut);
}

void DualFourPoleFilter::RunChannel(const float* in, float* out, Section& first,
                                    Section& second) const {
  float band1 = first.band, low1 = first.low;
  float band2 = second.band, low2 = second.low;
  const Gains f = firstGains_, s = secondGains_;
  float v1 = 0.0f, y1 = 0.0f, v2 = 0.0f, y2 = 0.0f;
  auto step = [&](float x) {
    const float x1 = x - low1;
    v1 = f.a1 * band1 + f.a2 * x1;
    y1 = low1 + f.a2 * band1 + f.a3 * x1;
    band1 = 2.0f * v1 - band1;
    low1 = 2.0f * y1 - low1;
    const float x2 = y1 - low2;
    v2 = s.a1 * band2 + s.a2 * x2;
    y2 = low2 + s.a2 * band2 + s.a3 * x2;
    band2 = 2.0f * v2 - band2;
    low2 = 2.0f * y2 - low2;
    return y2;
  };
  if (frames_ <= 0) return;
  // The last sample apart: only its outputs are kept for the next cutoff's rescale.
  const int last = frames_ - 1;
  for (int i = 0; i < last; ++i) out[i] = step(in[i]);
  out[last] = step(in[last]);
  first = {band1, low1, v1, y1};
  second = {band2, low2, v2, y2};
}

void DualFourPoleFilter::Process(const float* inLeft, const float* inRight, float* outLeft,
                                 float cutoffHz, float resonance, float* outRight) {
  UpdateCoefficients(cutoffHz, resonance);
  RunChannel(inLeft, outLeft, first_[0], second_[0]);
  RunChannel(inRight, outRight, first_[1], second_[1]);
}
