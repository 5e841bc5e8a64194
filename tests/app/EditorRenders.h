#pragma once
// What a voice renders at an editor's settings, and what an editor painted, for the tests that
// hold the one against the other.
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/FilterSlot.h"
#include "engine/SynthVoice.h"
#include "engine/VoiceBuffers.h"
#include "engine/VoiceSlot.h"
#include "numeric/MathTables.h"
#include "pages/editors/modFilter.h"
#include "pages/widgets/uxHistogram.h"
#include "tests/engine/VoiceRig.h"

namespace editor_render {

// The magnitude of the Hann-windowed signal at one frequency (Hz).
inline double MagnitudeAt(const std::vector<float>& signal, double hz) {
  const double n = static_cast<double>(signal.size());
  const double w = 2.0 * 3.141592653589793 * hz / voice_test::kRate;
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double x = (0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * static_cast<double>(i) / n)) * signal[i];
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
  }
  return std::hypot(re, im);
}

// The first column of each bar a histogram painted, left to right: every bar reaches the
// bottom row in three red columns.
template <class Rig>
std::vector<int> PaintedBars(const Rig& rig, const uxHistogram& histogram) {
  const uxRECT* r = const_cast<uxHistogram&>(histogram).getClientRect();
  const int y = r->top + r->height - 1;
  std::vector<int> starts;
  bool inside = false;
  for (int x = r->left; x < r->left + r->width; ++x) {
    const bool red = rig.Pixel(x, y) == 0xFF2020u;
    if (red && !inside) starts.push_back(x - r->left);
    inside = red;
  }
  return starts;
}

// sin and cos of w x n for n up to `length`, as the measure below takes them, kept for the
// whole-bin sines the checks measure again and again (every type and setting at the same
// bins): the same values, where computing them afresh took a third of a check's time.
struct SineTable {
  std::vector<double> sines, cosines;
};

inline const SineTable& WholeBinSines(double bin, double w, int length) {
  static std::map<std::pair<double, int>, SineTable> tables;
  SineTable& t = tables[{bin, length}];
  if (t.sines.empty()) {
    for (int n = 0; n < length; ++n) {
      t.sines.push_back(std::sin(w * n));
      t.cosines.push_back(std::cos(w * n));
    }
  }
  return t;
}

// What a voice's filter does to a sine at `bin` (response bins, fractions allowed) played at
// the level a full-scale oscillator reaches the filter: the stored settings go through the
// voice's own parameter path (a voice without envelope, modulation or key tracking runs its
// filter at the stored cutoff, held where the voice holds it, and its drive is the level INPUT gives an oscillator), the sine
// runs through the voice's filter slot in its blocks until it has settled, and the gain is the
// amplitude of the output's component at that frequency over the sine's. Between the bins the
// measure is Hann-windowed and longer.
inline double VoiceGain(int type, float cutoff, float resoPercent, double bin, float inputPercent = 80.0f,
                        int windows = 1) {
  initMathTables();
  VoiceControllers controllers;
  VoiceBuffers buffers(128);
  SynthVoice voice(0, &controllers, &buffers);
  voice.SetBlockSize(128);
  voice.SetSampleRate(48000);
  voice.InitRouting();
  voice.SetParam(false, 0, 773, static_cast<float>(type));
  voice.SetParam(false, 0, 768, cutoff);
  voice.SetParam(false, 0, 770, resoPercent);
  voice.SetParam(false, 0, 771, inputPercent);
  voice.ApplyParams();
  const SynthVoice::FilterSettings& settings = voice.settings().filter[0];
  // The cutoff the voice's slot gives its filter: no modulation, no key tracking.
  float cutoffs[2];
  VoiceSlot::ComputeCutoffs(voice, cutoffs);
  FilterSlot& slot = voice.filter(0);
  slot.Reset();
  const double level = settings.drive;
  // Over many cycles (windows > 1), or between the bins, the measure is Hann-windowed and
  // long: the component at the sine's frequency, not the leakage of another tone.
  // Settled for less than 32768 samples, a full resonance at 100 Hz still rings into the
  // measure: 0.11 dB over its lasting gain beside the peak. A sine between the bins meets the
  // ring closer to its own frequency, where the Hann window does not keep it out: at 50 Hz it
  // is settled 65536 samples (settled 16384, it put a peak at 50 Hz 0.12 dB under).
  const bool whole = bin == std::floor(bin) && windows == 1;
  const int settle = whole ? 32768 : 65536, measure = whole ? modFilter::kImpulse : 8192 * windows;
  const double w = 2.0 * M_PI * bin / modFilter::kImpulse;
  const SineTable* table = whole ? &WholeBinSines(bin, w, settle + measure) : nullptr;
  auto sine = [&](int n) { return table ? table->sines[static_cast<std::size_t>(n)] : std::sin(w * n); };
  auto cosine = [&](int n) { return table ? table->cosines[static_cast<std::size_t>(n)] : std::cos(w * n); };
  float in[128], left[128], right[128];
  double re = 0.0, im = 0.0, weight = 0.0;
  for (int start = 0; start < settle + measure; start += 128) {
    // Bin 0 is a constant at the level.
    for (int i = 0; i < 128; ++i) in[i] = static_cast<float>(level * (bin == 0.0 ? 1.0 : sine(start + i)));
    slot.Process(in, in, left, right, cutoffs[0], settings.resonance);
    if (start < settle) continue;
    for (int i = 0; i < 128; ++i) {
      const int n = start - settle + i;
      const double h = whole ? 1.0 : 0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 0.5) / measure);
      weight += h;
      re += h * left[i] * cosine(start + i);
      im += h * left[i] * sine(start + i);
    }
  }
  return (bin == 0.0 ? 1.0 : 2.0) * std::hypot(re, im) / weight / level;
}

}  // namespace editor_render
