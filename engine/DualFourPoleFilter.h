#pragma once
// Stereo four-pole Butterworth-type low-pass: two cascaded bilinear two-pole sections per
// channel whose dampings shrink as the resonance rises. Each section is a trapezoidal
// state-variable filter. A trapezoidal integrator's state holds its output plus its gain
// times its last input: near the top of the range that is many times the signal itself, and
// a cutoff that then falls (a wheel let go, a key-tracked note far below the last one) would
// turn it into a burst the resonance rings up. A new cutoff rescales that part of each state
// to the new gain, so the integrators' outputs, the band and low levels, carry on where they
// were, as an analogue filter's capacitor voltages do.

class DualFourPoleFilter {
 public:
  DualFourPoleFilter();

  // Rate in Hz; values that are not positive and finite are ignored.
  void SetSampleRate(float rate);
  void SetFrames(int frames) { frames_ = frames > 0 ? frames : 0; }
  void Reset();

  // Filters `frames` samples of each channel. The cutoff is limited to 0.001..0.45 of the
  // sample rate; resonance 0..1 (below 0 acts as 0, above 1 as 1). Coefficients are
  // recomputed every call.
  void Process(const float* inLeft, const float* inRight, float* outLeft, float cutoffHz,
               float resonance, float* outRight);

 private:
  struct Section {
    float band = 0.0f, low = 0.0f;  // the two integrators' states
    float bandOut = 0.0f, lowOut = 0.0f;  // their outputs at the last sample
  };
  struct Gains {
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
  };
  static Gains SectionGains(float g, float d);
  void UpdateCoefficients(float cutoffHz, float resonance);
  static void Rescale(Section& s, float ratio);
  void RunChannel(const float* in, float* out, Section& first, Section& second) const;

  float piOverFs_ = 0.0f;
  float g_ = 0.0f;  // the integrators' gain, tan(pi fc / fs); 0 until the first block
  Gains firstGains_, secondGains_;
  Section first_[2];  // left, right
  Section second_[2];
  float minCutoff_ = 0.0f;
  float maxCutoff_ = 0.0f;
  int frames_ = 128;
};
