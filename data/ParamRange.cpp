#include "data/ParamRange.h"

#include <cmath>
#include <iterator>

#include "data/ModNames.h"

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

// The ends of the effect pages' tables: frequencies, levels, delay times, drive, the
// shelves' corners and gains; the rate's 256 steps of 1/12.8 Hz, and the reverb and envelope
// times' 100 steps of 1/100.
constexpr float kFreqLo = 60.0f, kFreqHi = 17400.0f;
constexpr float kDbLo = -50.0f, kDbHi = 12.0f;
constexpr float kDelayLo = 0.004f, kDelayHi = 2.5f;
constexpr float kDriveLo = 1.0f, kDriveHi = 10.0f;
constexpr float kHiFcLo = 1000.0f, kHiFcHi = 5000.0f;
constexpr float kLoFcLo = 20.0f, kLoFcHi = 2000.0f;
constexpr float kGainLo = -20.0f, kGainHi = 20.0f;
constexpr float kRateHz = 20.0f;
constexpr float kUnitTime = 1.0f;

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

// By effect type, the parameters its page sets. Type 0 (an empty slot) has only its type and
// bypass, which every slot has.
const ParamRange::EffectRow ParamRange::kEffectRows[] = {
    // Modulated delay: rate, depth, feedback, mode.
    {1, 0, param_range_cpp::kC, 0.0f, param_range_cpp::kRateHz},
    {1, 1, param_range_cpp::kC, 0.0f, 100.0f},
    {1, 2, param_range_cpp::kC, 0.0f, 100.0f},
    {1, 3, param_range_cpp::kN, 0.0f, 2.0f},
    // Equaliser: high corner and amount, mid corner and amount, low amount.
    {2, 0, param_range_cpp::kC, param_range_cpp::kFreqLo, param_range_cpp::kFreqHi},
    {2, 1, param_range_cpp::kC, -100.0f, 100.0f},
    {2, 2, param_range_cpp::kC, param_range_cpp::kFreqLo, param_range_cpp::kFreqHi},
    {2, 3, param_range_cpp::kC, -100.0f, 100.0f},
    {2, 5, param_range_cpp::kC, -100.0f, 100.0f},
    // Stereo delay: type, time, feedback, ratio, wet, dry, the filters' corners, sync.
    {3, 0, param_range_cpp::kN, 0.0f, 1.0f},
    {3, 1, param_range_cpp::kC, param_range_cpp::kDelayLo, param_range_cpp::kDelayHi},
    {3, 2, param_range_cpp::kC, 0.0f, 100.0f},
    {3, 3, param_range_cpp::kC, -100.0f, 100.0f},
    {3, 4, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {3, 5, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {3, 6, param_range_cpp::kC, param_range_cpp::kFreqLo, param_range_cpp::kFreqHi},
    {3, 7, param_range_cpp::kC, param_range_cpp::kFreqLo, param_range_cpp::kFreqHi},
    {3, 8, param_range_cpp::kN, 0.0f, 20.0f},
    // Ladder filter: cutoff, resonance, bass boost.
    {4, 0, param_range_cpp::kC, param_range_cpp::kFreqLo, param_range_cpp::kFreqHi},
    {4, 2, param_range_cpp::kC, 0.0f, 100.0f},
    {4, 4, param_range_cpp::kC, 0.0f, 100.0f},
    // Preamp: the shelves' gains and corners, output, drive.
    {5, 0, param_range_cpp::kC, param_range_cpp::kGainLo, param_range_cpp::kGainHi},
    {5, 1, param_range_cpp::kC, param_range_cpp::kLoFcLo, param_range_cpp::kLoFcHi},
    {5, 2, param_range_cpp::kC, param_range_cpp::kGainLo, param_range_cpp::kGainHi},
    {5, 3, param_range_cpp::kC, param_range_cpp::kHiFcLo, param_range_cpp::kHiFcHi},
    {5, 4, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {5, 5, param_range_cpp::kC, param_range_cpp::kDriveLo, param_range_cpp::kDriveHi},
    // Reverb: pre-delay, time, damping, wet, dry, low shelf, density. Its preset number and
    // the values its presets carry beyond the page (8 to 13) are the preset files'.
    {6, 1, param_range_cpp::kC, 0.0f, 100.0f},
    {6, 2, param_range_cpp::kC, 0.0f, param_range_cpp::kUnitTime},
    {6, 3, param_range_cpp::kC, 0.0f, 100.0f},
    {6, 4, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {6, 5, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {6, 6, param_range_cpp::kC, param_range_cpp::kLoFcLo, param_range_cpp::kLoFcHi},
    {6, 7, param_range_cpp::kC, param_range_cpp::kGainLo, param_range_cpp::kGainHi},
    {6, 14, param_range_cpp::kS, 0.0f, 1.0f},
    // Dynamics: threshold, knee, side chain, attack, release, output, ratio.
    {7, 0, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {7, 1, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {7, 2, param_range_cpp::kS, 0.0f, 1.0f},
    {7, 3, param_range_cpp::kC, 0.0f, param_range_cpp::kUnitTime},
    {7, 4, param_range_cpp::kC, 0.0f, param_range_cpp::kUnitTime},
    {7, 5, param_range_cpp::kC, param_range_cpp::kDbLo, param_range_cpp::kDbHi},
    {7, 6, param_range_cpp::kC, 0.0f, 100.0f},
    // Phaser: rate, depth, intensity, stages.
    {8, 0, param_range_cpp::kC, 0.0f, param_range_cpp::kRateHz},
    {8, 1, param_range_cpp::kC, 0.0f, 100.0f},
    {8, 2, param_range_cpp::kC, 0.0f, 100.0f},
    {8, 3, param_range_cpp::kN, 0.0f, 2.0f},
    // Chorus: the two rates, mode, the two tones.
    {9, 0, param_range_cpp::kC, 0.0f, 100.0f},
    {9, 1, param_range_cpp::kC, 0.0f, 100.0f},
    {9, 3, param_range_cpp::kN, 0.0f, 2.0f},
    {9, 4, param_range_cpp::kC, 0.0f, 100.0f},
    {9, 5, param_range_cpp::kC, 0.0f, 100.0f},
    // Every slot: its type and its bypass.
    {-1, ParamRange::kEffectBypassParam, param_range_cpp::kS, 0.0f, 1.0f},
};

const ParamRange::EffectRow* ParamRange::FindEffect(int32_t type, int32_t param) {
  static constexpr EffectRow kTypeRow = {-1, 0, kChoice, 0.0f, static_cast<float>(kEffectTypes)};
  if (param == kEffectTypeParam) return &kTypeRow;
  for (const EffectRow& r : kEffectRows)
    if (r.param == param && (r.type < 0 || r.type == type)) return &r;
  return nullptr;
}

namespace {
namespace param_range_cpp {

// One rule for a voice row and an effect row alike.
bool HoldBy(ParamRange::Kind kind, float lo, float hi, float& value) {
  if (!std::isfinite(value)) return false;
  switch (kind) {
    case ParamRange::kContinuous:
      value = value < lo ? lo : (value > hi ? hi : value);
      return true;
    case ParamRange::kWhole:
      // Held as played: a page reading it back shows the step the module plays, not a
      // fraction its label would round the other way.
      value = std::trunc(value < lo ? lo : (value > hi ? hi : value));
      return true;
    case ParamRange::kChoice:
      // The modules cut a fraction off: 2.7 is choice 2, -0.5 choice 0.
      return value > lo - 1.0f && value < hi + 1.0f;
    case ParamRange::kSwitch:
    case ParamRange::kSwitchAbove:
    case ParamRange::kSwitchWhole:
      return true;
  }
  return true;
}

}  // namespace param_range_cpp
}  // namespace

bool ParamRange::HoldEffect(int32_t type, int32_t param, float& value) {
  if (!std::isfinite(value)) return false;
  const EffectRow* r = FindEffect(type, param);
  return r == nullptr || param_range_cpp::HoldBy(r->kind, r->lo, r->hi, value);
}

bool ParamRange::RouteWithin(int32_t slot, int32_t source, int32_t destination, int32_t polarity, float amount,
                             float curve) {
  return slot >= 0 && slot < kRouteSlots && source >= 0 && source < kModSources && destination >= 0 &&
         destination < kModDestinations && polarity >= 0 && polarity < kPolarities && std::isfinite(amount) &&
         amount >= -kRouteAmount && amount <= kRouteAmount && std::isfinite(curve);
}

const ParamRange::Row* ParamRange::Find(int32_t number, int32_t instance) {
  for (const Row& r : kRows)
    if (r.number == number && (r.instance < 0 || r.instance == instance)) return &r;
  return nullptr;
}

bool ParamRange::Hold(int32_t number, int32_t instance, float& value) {
  // NaN and infinities would stay in the smoothers and the pitch for good.
  if (!std::isfinite(value)) return false;
  const Row* r = Find(number, instance);
  return r == nullptr || param_range_cpp::HoldBy(r->kind, r->lo, r->hi, value);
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
