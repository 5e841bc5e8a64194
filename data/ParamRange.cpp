#include "data/ParamRange.h"

#include <cmath>
#include <iterator>

namespace {
namespace param_range_cpp {

using K = ParamRange::Kind;
constexpr K kC = ParamRange::kContinuous;
constexpr K kN = ParamRange::kChoice;
constexpr K kS = ParamRange::kSwitch;
constexpr K kSA = ParamRange::kSwitchAbove;
constexpr K kSW = ParamRange::kSwitchWhole;
constexpr K kW = ParamRange::kWhole;

// The tops of the pages' time tables: the envelope editor's (which also sets the exciter's
// attack and decay), the glide time's, the LFO rate's and the LFO delay's.
constexpr float kEnvelopeSeconds = 644.0f;
constexpr float kGlideSeconds = 5.001f;
constexpr float kLfoRateHz = 217.38f;
constexpr float kLfoDelaySeconds = 45.056f;
// The cutoff table's top; the filters take their own floor below.
constexpr float kCutoffHz = 17400.0f;

}  // namespace param_range_cpp
}  // namespace

const ParamRange::Row ParamRange::kRows[] = {
    // Part and voice.
    {0, -1, param_range_cpp::kC, -100.0f, 100.0f},  // VOICE_Tune, cents
    {1, -1, param_range_cpp::kN, 0.0f, 2.0f},       // GLIDE_Mode
    {2, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kGlideSeconds},
    {3, -1, param_range_cpp::kC, 0.0f, 100.0f},  // GLIDE_Rate
    {4, -1, param_range_cpp::kN, 0.0f, 4.0f},    // SYNTH_VoiceMode
    {6, -1, param_range_cpp::kC, 0.0f, 100.0f},  // SYNTH_Level
    {7, -1, param_range_cpp::kN, 0.0f, 2.0f},    // GLIDE_KbdMode
    {8, -1, param_range_cpp::kC, 0.0f, 100.0f},  // SYNTH_Velocity_Amt
    {10, -1, param_range_cpp::kC, 0.0f, 100.0f},  // UNISON_Detune
    {11, -1, param_range_cpp::kC, 0.0f, 100.0f},
    // Mixer.
    {16, -1, param_range_cpp::kN, 0.0f, 3.0f},  // oscillator type; 3 plays nothing
    {17, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {18, 0, param_range_cpp::kN, 0.0f, 2.0f},  // oscillator 1 to filter A, B or the crossfade
    {18, 1, param_range_cpp::kN, 0.0f, 1.0f},
    {18, -1, param_range_cpp::kC, -100.0f, 100.0f},  // the noise's balance between the filters
    {19, -1, param_range_cpp::kC, -100.0f, 100.0f},
    // Wavetable oscillators.
    {512, -1, param_range_cpp::kW, -24.0f, 24.0f},  // semitones
    {513, -1, param_range_cpp::kC, -50.0f, 50.0f},  // cents
    {515, -1, param_range_cpp::kC, 0.0f, 200.0f},
    {516, -1, param_range_cpp::kN, 0.0f, 13.0f},
    {517, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {518, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {519, -1, param_range_cpp::kC, 0.0f, 256.0f},
    {520, -1, param_range_cpp::kN, 0.0f, 6.0f},
    {522, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {524, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {525, -1, param_range_cpp::kS, 0.0f, 1.0f},
    {526, -1, param_range_cpp::kC, -100.0f, 100.0f},
    // Algorithmic oscillators.
    {528, -1, param_range_cpp::kW, -24.0f, 24.0f},
    {529, -1, param_range_cpp::kC, -50.0f, 50.0f},
    {531, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {532, -1, param_range_cpp::kN, 0.0f, 3.0f},  // one to four voices
    {533, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {534, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {535, -1, param_range_cpp::kC, 0.0f, 256.0f},
    {536, -1, param_range_cpp::kN, 0.0f, 7.0f},
    {537, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {539, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {540, -1, param_range_cpp::kS, 0.0f, 1.0f},
    // Resonator oscillators.
    {544, -1, param_range_cpp::kW, -24.0f, 24.0f},
    {545, -1, param_range_cpp::kC, -50.0f, 50.0f},
    {548, -1, param_range_cpp::kC, 0.0f, 1000.0f},
    {549, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {550, -1, param_range_cpp::kC, 0.0f, 256.0f},
    {551, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {552, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {553, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    {554, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    {556, -1, param_range_cpp::kC, 0.0f, 100.0f},
    // Noise.
    {576, -1, param_range_cpp::kC, 0.0f, 200.0f},
    {577, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {578, -1, param_range_cpp::kSW, 0.0f, 1.0f},
    {579, -1, param_range_cpp::kN, 0.0f, 2.0f},
    // Filters.
    {768, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kCutoffHz},
    {769, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {770, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {771, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {772, -1, param_range_cpp::kC, 0.0f, 200.0f},
    {773, -1, param_range_cpp::kN, 0.0f, 11.0f},
    {774, -1, param_range_cpp::kS, 0.0f, 1.0f},
    {776, -1, param_range_cpp::kS, 0.0f, 1.0f},
    // Envelopes.
    {1024, -1, param_range_cpp::kW, 0.0f, 100.0f},  // the curves' steps
    {1025, -1, param_range_cpp::kW, 0.0f, 100.0f},
    {1026, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    {1027, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    {1028, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {1029, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    {1030, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {1031, -1, param_range_cpp::kN, 0.0f, 6.0f},
    {1032, -1, param_range_cpp::kN, 0.0f, 3.0f},
    {1033, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kEnvelopeSeconds},
    // LFOs.
    {1280, -1, param_range_cpp::kN, 0.0f, 12.0f},
    {1281, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kLfoRateHz},
    {1282, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {1283, -1, param_range_cpp::kN, 0.0f, 3.0f},
    {1284, -1, param_range_cpp::kN, 0.0f, 8.0f},
    {1285, -1, param_range_cpp::kC, 0.0f, param_range_cpp::kLfoDelaySeconds},
    {1286, -1, param_range_cpp::kN, 0.0f, 3.0f},
    {1289, -1, param_range_cpp::kC, 0.0f, 100.0f},
    // Shaper.
    {1536, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {1537, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {1538, -1, param_range_cpp::kN, 0.0f, 5.0f},
    {1539, -1, param_range_cpp::kN, 0.0f, 3.0f},
    // Macros.
    {1792, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {1793, -1, param_range_cpp::kC, -100.0f, 100.0f},
    {1794, -1, param_range_cpp::kC, -100.0f, 100.0f},
    // Oscillator slots.
    {2048, -1, param_range_cpp::kS, 0.0f, 1.0f},
    {2049, -1, param_range_cpp::kS, 0.0f, 1.0f},
    {2050, -1, param_range_cpp::kN, 0.0f, 6.0f},  // key tracking, or a fixed octave 2..7
    {2051, -1, param_range_cpp::kN, 0.0f, 4.0f},
    {2052, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {2053, -1, param_range_cpp::kSA, 0.0f, 1.0f},
    {2054, -1, param_range_cpp::kC, 0.0f, 100.0f},
    {2055, -1, param_range_cpp::kC, 0.0f, 100.0f},
};

const int32_t ParamRange::kRowCount = static_cast<int32_t>(std::size(ParamRange::kRows));

const ParamRange::Row* ParamRange::Find(int32_t number, int32_t instance) {
  for (const Row& r : kRows)
    if (r.number == number && (r.instance < 0 || r.instance == instance)) return &r;
  return nullptr;
}

bool ParamRange::Hold(int32_t number, int32_t instance, float& value) {
  // NaN and infinities would stay in the smoothers and the pitch for good.
  if (!std::isfinite(value)) return false;
  const Row* r = Find(number, instance);
  if (r == nullptr) return true;
  switch (r->kind) {
    case kContinuous:
      value = value < r->lo ? r->lo : (value > r->hi ? r->hi : value);
      return true;
    case kWhole:
      // Held as played: a page reading it back shows the step the module plays, not a
      // fraction its label would round the other way.
      value = std::trunc(value < r->lo ? r->lo : (value > r->hi ? r->hi : value));
      return true;
    case kChoice:
      // The modules cut a fraction off: 2.7 is choice 2, -0.5 choice 0.
      return value > r->lo - 1.0f && value < r->hi + 1.0f;
    case kSwitch:
    case kSwitchAbove:
    case kSwitchWhole:
      return true;
  }
  return true;
}

bool ParamRange::On(const Row& row, float value) {
  switch (row.kind) {
    case kSwitchAbove:
      return value > 0.0f;
    case kSwitchWhole:
      return std::trunc(value) != 0.0f;
    default:
      return value != 0.0f;
  }
}
