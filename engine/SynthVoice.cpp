/*
 * Runs one synthesizer voice: two oscillator slots (wavetable, algorithmic and resonator engines),
 * a noise region player, two filters, a shaper, envelopes, LFOs and a modulation matrix, all wired
 * through shared VoiceBuffers. SetParam finds a parameter number in kParamRows by binary search
 * and posts the row and instance to a mailbox. ApplyParams drains that mailbox on the render side,
 * together with pending routes, wavetables and the noise sample set, so each setting lands between
 * blocks. The constructor registers every matrix source and destination from the row tables, so
 * those tables and the pointer arrays in RegisterModulation must stay in the same order. Trigger,
 * UpdatePitch and AdvanceGlide together turn notes into oscillator frequencies with optional
 * glide.
 */
#include "engine/SynthVoice.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "data/MultiWaveReader.h"
#include "data/WaveTable.h"
#include "numeric/LevelCurve.h"
#include "numeric/MathTables.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace synth_voice {

// One noise seed per oscillator slot, handed to res_[i].SeedNoise in the constructor; the array is
// sized by kOscillators, so adding a slot needs another seed.
constexpr uint32_t kResonatorSeeds[SynthVoice::kOscillators] = {0x2545F491u, 0x9E3779B9u};

// One row per matrix source. RegisterModulation gives a row with perSample a length of frames_ and
// any other row a length of 1; keep and bipolar go to AddSource unchanged, and only FIX sets keep.
struct SourceRow {
  const char* name;
  bool perSample;
  uint8_t keep;
  uint8_t bipolar;
};
// In matrix index order.
constexpr SourceRow kSourceRows[SynthVoice::kSourceCount] = {
    {"NONE", false, 0, 0},
    {"ENV1.CV", true, 0, 0},
    {"ENV2.CV", true, 0, 0},
    {"ENV3.CV", true, 0, 0},
    {"ENV4.CV", true, 0, 0},
    {"LFO1.OUT", true, 0, 1},
    {"LFO2.OUT", true, 0, 1},
    {"LFO3.OUT", false, 0, 1},
    {"OSC1.OUT", true, 0, 1},
    {"OSC2.OUT", true, 0, 1},
    {"OSC_MIXA.OUT", true, 0, 1},
    {"OSC_MIXB.OUTL", true, 0, 1},
    {"CVA", false, 0, 0},
    {"CVB", false, 0, 0},
    {"CVC", false, 0, 0},
    {"MIDI.VEL", false, 0, 0},
    {"MASTER.PITCH", false, 0, 1},
    {"MASTER.MOD", false, 0, 0},
    {"PRESSURE", false, 0, 0},
    {"FIX", false, 1, 0},
    {"MIDI.#NOTE", false, 0, 0},
    {"RANDOM", false, 0, 0},
    {"MATRIX.MACRO1", false, 0, 1},
    {"MATRIX.MACRO2", false, 0, 1},
    {"MATRIX.MACRO3", false, 0, 1},
    {"MIDI.PAFT", false, 0, 0},
};

// One row per matrix destination: perSample rows get a buffer of frames_ values, the others a
// single value, and NONE gets length 0 whatever its flag says.
struct DestinationRow {
  const char* name;
  bool perSample;
};
constexpr DestinationRow kDestinationRows[SynthVoice::kDestinationCount] = {
    {"NONE", false},
    {"OSC1.FM", true},
    {"OSC1.SHAPE", false},
    {"OSC1.DETUNE", false},
    {"OSC1.PAN", false},
    {"OSC1.PM", true},
    {"OSC1.P1", false},
    {"WTOSC1.MORPH", false},
    {"ALGOSC1.P2", false},
    {"OSC2.FM", true},
    {"OSC2.SHAPE", false},
    {"OSC2.DETUNE", false},
    {"OSC2.PAN", false},
    {"OSC2.PM", true},
    {"OSC2.P1", false},
    {"WTOSC2.MORPH", false},
    {"ALGOSC2.P2", false},
    {"VCF_A.MOD", false},
    {"VCF_A.ENV", false},
    {"VCF_B.MOD", false},
    {"VCF_B.ENV", false},
    {"VCA1.ENV", true},
    {"VCA1.AM", true},
    {"VCA2.ENV", true},
    {"VCA2.AM", true},
    {"LFO1.AM", false},
    {"LFO1.FM", false},
    {"LFO2.AM", false},
    {"LFO2.FM", false},
    {"LFO3.AM", false},
    {"LFO3.FM", false},
    {"XFADE.VCFA", false},
    {"OSC1.FMAMT", false},
    {"OSC2.FMAMT", false},
    {"OSC1.AMAMT", false},
    {"OSC2.AMAMT", false},
    {"OSC1.AM", true},
    {"OSC2.AM", true},
    {"SHAPER.CM", true},
    {"SHAPER.PGM", true},
    {"NOISE.FM", true},
    {"NOISE.FMAMT", false},
    {"OSC1.BM", true},
    {"OSC2.BM", true},
    {"OSC1.BMAMT", false},
    {"OSC2.BMAMT", false},
};

// Unison settings of the wavetable oscillator, by the parameter's value 0..13.
struct UnisonRow {
  // Passed to the wavetable oscillator's SetUnison as it stands; rows 0 and 4 both hold mode 0
  // with ratio 1.
  int32_t mode;
  // Second argument of SetUnison. Values 0..3 keep ratio 1, and from 5 on each group of three
  // modes 1..3 shares a ratio: value 9 gives mode 2 with ratio 0.75.
  float ratio;
};
// Indexed by the truncated parameter 516; an index outside 0..kUnisonRowCount-1 leaves the unison
// setting as it was.
constexpr UnisonRow kUnisonRows[] = {
    {0, 1.0f},
    {1, 1.0f},
    {2, 1.0f},
    {3, 1.0f},
    {0, 1.0f},
    {1, 0.5f},
    {2, 0.5f},
    {3, 0.5f},
    {1, 0.75f},
    {2, 0.75f},
    {3, 0.75f},
    {1, 2.0f / 3.0f},
    {2, 2.0f / 3.0f},
    {3, 2.0f / 3.0f},
};
// Derived from the table itself, so the range check in parameter 516 follows the table; the
// static_assert below holds it at the 14 settings the page offers.
constexpr int32_t kUnisonRowCount = static_cast<int32_t>(sizeof(kUnisonRows) / sizeof(kUnisonRows[0]));
static_assert(kUnisonRowCount == 14);

// FM depth by the factor setting 0..3; any other value gives the last entry.
constexpr float kFmFactors[] = {0.1f, 1.0f, 2.0f, 5.0f, 10.0f};

// Noise loop parameter 0, 1 -> the player's loop mode; any other value loops the points.

constexpr float kTuningBaseHz = 103.6f;
// The note at which a filter's keyFactor is lookupPow2(0), whatever kbdTrack is. Note 63 with
// kbdTrack 1 passes 12 / 12 = 1 to lookupPow2.
constexpr int32_t kFilterKeyCentre = 51;
// Glide times below this, zero and negative ones included, are replaced by kShortGlideTime, so the
// kGlideTime step in UpdatePitch never divides by a zero time.
constexpr float kShortestGlide = 0.02f;
constexpr float kShortGlideTime = 0.01f;
// Number of sync notes parameter 1284 accepts (0..8); anything else leaves the LFO's note
// unchanged.
constexpr int32_t kSyncNotes = 9;
// Number of sync modifiers parameter 1283 accepts (0..3).
constexpr int32_t kSyncModifiers = 4;

// Every integer-valued setting in this file passes through this conversion.
int32_t Truncate(float v) { return arm::ToInt32(v); }

// Settings held to the range their page sends: values far outside it drove the output to
// thousands, and the smoothers behind pan and spread took seconds to come back.
float Percent(float v) { return std::clamp(v, 0.0f, 100.0f); }
// Same reason as Percent, for settings that run -100..100.
float SignedPercent(float v) { return std::clamp(v, -100.0f, 100.0f); }

// Marks an empty wavetable mailbox (null is a valid request: detach).
WaveTable* const kNoTable = reinterpret_cast<WaveTable*>(alignof(WaveTable));

}  // namespace synth_voice
}  // namespace

// One row per parameter number the voice handles, in number order (SetParam finds a row by
// binary search); numbers not here (the engine's own 4, 5, 6,
// 8, 10, 11 and the unused 514, 523, 530, 547, 555, 580, 1287-1289) change nothing.
const SynthVoice::ParamRow SynthVoice::kParamRows[] = {
    {0, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.s_.tune = x * 0.01f; }},
    {1, 1, 0, [](SynthVoice& v, int32_t, float x, bool) {
       // Only kGlideOff..kGlideRate are taken; any other value leaves the previous glide mode in
       // place.
       const int32_t m = synth_voice::Truncate(x);
       // The switch in UpdatePitch handles just these three modes.
       if (m >= kGlideOff && m <= kGlideRate) v.s_.glideMode = m;
     }},
    {2, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.s_.glideTime = x < synth_voice::kShortestGlide ? synth_voice::kShortGlideTime : x; }},
    {3, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.s_.glideRate = x * 0.01f; }},
    {7, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.s_.kbdGlideMode = synth_voice::Truncate(x); }},
    {16, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].type = synth_voice::Truncate(x); }},
    {17, 3, 1, [](SynthVoice& v, int32_t i, float x, bool smooth) {
       // Instances 0 and 1 set the oscillator levels through their own ramps. Instance 2 is the
       // noise gain, set at once, and clampInstance sends any higher instance there too: instance
       // 5 lands on 2.
       if (i < kOscillators)
         v.SmoothTo(&v.s_.level[i], LevelCurve(x), 1.0f, 0.3f, smooth, kRampLevel1 + i);
       else
         v.noise_.SetGain(LevelCurve(x));
     }},
    {18, 3, 1, [](SynthVoice& v, int32_t i, float x, bool smooth) {
       // Instance 0 stores the route as given, instance 1 inverts it (0 stores 1, anything else
       // 0), and instance 2 ramps the noise balance within -1..1.
       if (i == 0) v.s_.route[0] = synth_voice::Truncate(x);
       else if (i == 1) v.s_.route[1] = x == 0.0f ? 1 : 0;
       else v.SmoothTo(&v.s_.noiseBalance, synth_voice::SignedPercent(x) / 100.0f, 1.0f, 0.3f, smooth, kRampNoiseBalance);
     }},
    {19, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.s_.crossfade = (x / 100.0f + 1.0f) * 0.5f; }},
    // Wavetable oscillators.
    {512, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].coarse[kWavetable] = SynthVoice::CoarseOf(x); v.UpdatePitch(0.0f); }},
    {513, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].fine[kWavetable] = SynthVoice::FineOf(x); v.UpdatePitch(0.0f); }},
    {515, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetUnisonDetune(synth_voice::Percent(x) / 100.0f); }},
    {516, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // The truncated value picks a kUnisonRows row; a negative value or one past 13 is ignored.
       const int32_t k = synth_voice::Truncate(x);
       if (k >= 0 && k < synth_voice::kUnisonRowCount) v.wt_[i].SetUnison(synth_voice::kUnisonRows[k].mode, synth_voice::kUnisonRows[k].ratio);
     }},
    {517, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetSpread(synth_voice::Percent(x) / 100.0f * 2.0f); }},
    {518, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetPan(synth_voice::SignedPercent(x) / 100.0f); }},
    {519, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetPosition(x / 256.0f); }},
    {520, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetMorphAlgorithm(synth_voice::Truncate(x)); }},
    {522, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetSpectralMorph(x / 100.0f); }},
    {524, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetPhase(x / 100.0f); }},
    {525, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetMute(x != 0.0f); }},
    {526, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.wt_[i].SetBend(x / 100.0f); }},
    // Algorithmic oscillators.
    {528, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].coarse[kAlgorithmic] = SynthVoice::CoarseOf(x); v.UpdatePitch(0.0f); }},
    {529, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].fine[kAlgorithmic] = SynthVoice::FineOf(x); v.UpdatePitch(0.0f); }},
    {531, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetDetune(synth_voice::Percent(x) / 100.0f); }},
    {532, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetUnison(synth_voice::Truncate(x + 1.0f)); }},
    {533, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetSpread(1.0f - synth_voice::Percent(x) / 100.0f); }},
    {534, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetPan(synth_voice::SignedPercent(x) / 100.0f); }},
    {535, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetShape(x / 256.0f); }},
    {536, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetAlgorithm(synth_voice::Truncate(x)); }},
    {537, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetP2(x / 100.0f); }},
    {539, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetPhase(x / 100.0f); }},
    {540, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.alg_[i].SetMute(x != 0.0f); }},
    // Resonator oscillators.
    {544, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].coarse[kResonator] = SynthVoice::CoarseOf(x); v.UpdatePitch(0.0f); }},
    {545, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].fine[kResonator] = SynthVoice::FineOf(x); v.UpdatePitch(0.0f); }},
    {548, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].Bank().SetStretch(ResonatorOsc::StretchOf(x)); }},
    {549, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].SetPan(synth_voice::SignedPercent(x) / 100.0f); }},
    {550, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].Bank().SetTimbre(ResonatorOsc::TimbreOf(x)); }},
    {551, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].Bank().SetSkew(ResonatorOsc::SkewOf(x)); }},
    {552, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].SetBrightness(x); }},
    {553, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].SetAttack(x); }},
    {554, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].SetDecay(x); }},
    {556, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.res_[i].Bank().SetDamping(ResonatorOsc::DampingOf(x)); }},
    // Noise (the region player); one instance whatever the instance field says.
    {576, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.noise_.SetSpeed(x / 100.0f); }},
    {577, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.noise_.SetPan(x / 100.0f); }},
    {578, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.noise_.SetKeyTrack(synth_voice::Truncate(x) != 0 ? 1 : 0); }},
    {579, 1, 0, [](SynthVoice& v, int32_t, float x, bool) {
       // ModeOfChoice turns the page's choice into the player's default loop mode.
       v.noise_.SetDefaultLoopMode(RegionPlayer::ModeOfChoice(synth_voice::Truncate(x)));
     }},
    // Filters.
    {768, 2, 0, [](SynthVoice& v, int32_t i, float x, bool smooth) {
       // Instance 1 always records its own cutoff, even while linked, so that unlinking (parameter
       // 774) can ramp filter B back to it.
       if (i != 0) v.ownCutoffB_ = x;
       if (v.s_.filterLink) {
         // While linked only instance 0 moves the cutoffs: it ramps both filters to the same value
         // over 0.5 s, and instance 1 only records its value above.
         if (i != 0) return;
         v.SmoothTo(&v.s_.filter[0].cutoff, x, 17200.0f, 0.5f, smooth, kRampCutoffA);
         v.SmoothTo(&v.s_.filter[1].cutoff, x, 17200.0f, 0.5f, smooth, kRampCutoffB);
       } else {
         // Unlinked, each filter ramps on its own slot, kRampCutoffA + i, over 0.1 s.
         v.SmoothTo(&v.s_.filter[i].cutoff, x, 17200.0f, 0.1f, smooth, kRampCutoffA + i);
       }
     }},
    {769, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.filter[i].envAmount = x / 100.0f; }},
    {770, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.filter[i].resonance = x / 100.0f; }},
    {771, 2, 0, [](SynthVoice& v, int32_t i, float x, bool smooth) { v.SmoothTo(&v.s_.filter[i].drive, LevelCurve(x), 1.0f, 0.3f, smooth, kRampDriveA + i); }},
    {772, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.filter[i].kbdTrack = x / 100.0f; }},
    {773, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.SetFilterType(i, synth_voice::Truncate(x)); }},
    {774, 1, 0, [](SynthVoice& v, int32_t, float x, bool smooth) {
       // Any nonzero value links the two filters.
       const uint8_t link = x != 0.0f ? 1 : 0;
       // On going from linked to unlinked, filter B's cutoff ramps from the shared value back to
       // its own recorded cutoff before the flag changes.
       if (v.s_.filterLink && !link)
         v.SmoothTo(&v.s_.filter[1].cutoff, v.ownCutoffB_, 17200.0f, 0.1f, smooth, kRampCutoffB);
       v.s_.filterLink = link;
     }},
    {776, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.filter[i].exponential = x != 0.0f ? 1 : 0; }},
    // Envelopes (times arrive in seconds).
    {1024, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetAttackCurve(synth_voice::Truncate(x)); }},
    {1025, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetDecayReleaseCurve(synth_voice::Truncate(x)); }},
    {1026, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetAttack(x * 1000.0f); }},
    {1027, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetDecay(x * 1000.0f); }},
    {1028, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetSustain(synth_voice::Percent(x) / 100.0f); }},
    {1029, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetRelease(x * 1000.0f); }},
    {1030, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetVelocityAmount(synth_voice::Percent(x) * 0.01f); }},
    {1031, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.SetEnvelopeType(i, synth_voice::Truncate(x)); }},
    {1032, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // Kept in the settings as well as passed to the envelope.
       v.s_.pedalMode[i] = synth_voice::Truncate(x);
       v.env_[i].SetPedalFunction(v.s_.pedalMode[i]);
     }},
    {1033, 4, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.env_[i].SetRelease2(x * 1000.0f); }},
    // LFOs.
    {1280, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.lfo_[i].SetType(synth_voice::Truncate(x)); }},
    // LFO 3 runs once a block: a faster stored rate plays, held, at the fastest it can play.
    {1281, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // Only the last LFO (LFO 3) is capped: with kBlockRateMaxHz above a stored 1000 Hz, that
       // value is stored as kBlockRateMaxHz, while LFOs 1 and 2 store any rate.
       v.s_.lfoRate[i] = i == kLfos - 1 && x > VoiceLfo::kBlockRateMaxHz ? VoiceLfo::kBlockRateMaxHz : x;
     }},
    {1282, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.lfo_[i].SetAmplitude(synth_voice::SignedPercent(x) / 100.0f); }},
    {1283, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // Values outside 0..kSyncModifiers-1 are ignored.
       const int32_t m = synth_voice::Truncate(x);
       if (m >= 0 && m < synth_voice::kSyncModifiers) v.lfo_[i].SetSyncModifier(m);
     }},
    {1284, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // Values outside 0..kSyncNotes-1 are ignored.
       const int32_t n = synth_voice::Truncate(x);
       if (n >= 0 && n < synth_voice::kSyncNotes) v.lfo_[i].SetSyncNote(n);
     }},
    {1285, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.lfoFade_[i].SetDelay(x); }},
    {1286, 3, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.lfo_[i].SetSyncMode(synth_voice::Truncate(x)); }},
    // Shaper.
    {1536, 1, 0, [](SynthVoice& v, int32_t, float x, bool smooth) { v.SmoothTo(&v.s_.shaperCurve, x * 0.01f, 1.0f, 0.5f, smooth, kRampShaperCurve); }},
    {1537, 1, 0, [](SynthVoice& v, int32_t, float x, bool smooth) { v.SmoothTo(&v.s_.shaperDensity, x * 0.01f, 1.0f, 0.5f, smooth, kRampShaperDensity); }},
    {1538, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.shaper_.SetType(synth_voice::Truncate(x)); }},
    {1539, 1, 0, [](SynthVoice& v, int32_t, float x, bool) {
       // Only insert points 0..3 are taken; others keep the previous one.
       const int32_t p = synth_voice::Truncate(x);
       if (p >= 0 && p <= 3) v.s_.shaperInsert = p;
     }},
    // Macros.
    {1792, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.macro_[0] = x / 100.0f; }},
    {1793, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.macro_[1] = x / 100.0f; }},
    {1794, 1, 0, [](SynthVoice& v, int32_t, float x, bool) { v.macro_[2] = x / 100.0f; }},
    // Oscillator slots.
    {2048, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].bendEnable = x != 0.0f ? 1 : 0; }},
    {2049, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].glideEnable = x != 0.0f ? 1 : 0; }},
    {2050, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].kbdMode = synth_voice::Truncate(x); }},
    {2051, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // Exact float comparison: only 0, 1, 2 and 3 select their own factor, and any other value,
       // 1.5 or 7 alike, leaves k at 4 and picks the last entry, 10.
       int32_t k = 4;
       for (int32_t j = 0; j < 4; ++j)
         if (x == static_cast<float>(j)) k = j;
       v.s_.osc[i].fmFactor = synth_voice::kFmFactors[k];
     }},
    {2052, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.osc[i].amOffset = synth_voice::Percent(x) / 100.0f; }},
    {2053, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // One setting drives both engines of the slot: any positive value turns phase reset on.
       v.wt_[i].SetPhaseReset(x > 0.0f);
       v.alg_[i].SetPhaseReset(x > 0.0f);
     }},
    {2054, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) {
       // The deviation is stored in the slot settings and also passed to both engines, so the same
       // setting reaches all three.
       v.s_.osc[i].randomDeviation = x / 100.0f;
       v.wt_[i].SetRandomDeviation(x / 100.0f);
       v.alg_[i].SetRandomDeviation(x / 100.0f);
     }},
    {2055, 2, 0, [](SynthVoice& v, int32_t i, float x, bool) { v.s_.ampGain[i] = x / 100.0f; }},
};


// Each voice starts its random sequence from its own index: voice 0 from 22222, voice 1 from 22222
// + 7919 = 30141.
SynthVoice::SynthVoice(int32_t index, const VoiceControllers* controllers, VoiceBuffers* buffers)
    : index_(index), controllers_(controllers), buffers_(buffers), random_(22222u + 7919u * static_cast<uint32_t>(index)) {
  // The table must fit the room kMaxParamRows reserves.
  static_assert(sizeof(kParamRows) / sizeof(kParamRows[0]) <= kMaxParamRows);
  // Read before RegisterModulation, which sizes every per-sample source and destination by
  // frames_.
  frames_ = buffers_->frames();
  // Every mailbox starts as kNoTable, not null, because a posted null means detach.
  for (std::atomic<WaveTable*>& p : pendingTable_) p.store(synth_voice::kNoTable, std::memory_order_relaxed);
  // FIX is a constant source that always reads 1.
  sourceValue_[kSrcFix] = 1.0f;
  // LFO 3 runs once per block, so its top rate is the block-rate limit also applied by parameter
  // 1281.
  lfo_[2].SetMaxRate(VoiceLfo::kBlockRateMaxHz);
  // The same burst on every voice, two different ones for the two slots: a key struck again
  // sounds the same on whichever voice the allocator gives it.
  for (int32_t i = 0; i < kOscillators; ++i) res_[i].SeedNoise(synth_voice::kResonatorSeeds[i]);
  RegisterModulation();
  Shaper::SelfTest();
}

// Drops every wavetable reference the voice holds: a request still waiting in the mailbox and the
// table currently installed.
SynthVoice::~SynthVoice() {
  for (int32_t i = 0; i < kOscillators; ++i) {
    // Detached first, so the oscillator holds no table once the references below are released.
    wt_[i].SetWavetable(nullptr);
    // Takes any request the render never picked up; kNoTable and null carry no reference and are
    // not released.
    WaveTable* pending = pendingTable_[i].exchange(synth_voice::kNoTable);
    if (pending != synth_voice::kNoTable && pending) pending->Release();
    if (wavetable_[i]) wavetable_[i]->Release();
  }
  noise_.AttachSample(nullptr);
}

// Both pointer arrays are positional: entry i must belong to matrix index i, the same index as row
// i of kSourceRows or kDestinationRows. Per-sample entries point at frames_-long buffers,
// per-block ones at a single float the voice or its controls hold.
void SynthVoice::RegisterModulation() {
  VoiceBuffers& b = *buffers_;
  VoiceBuffers::Controls& c = b.controls;
  float* const sourceBuffers[kSourceCount] = {
      nullptr, b.Get(VoiceBuffers::kEnv1), b.Get(VoiceBuffers::kEnv2), b.Get(VoiceBuffers::kEnv3),
      b.Get(VoiceBuffers::kEnv4), b.Get(VoiceBuffers::kLfo1), b.Get(VoiceBuffers::kLfo2), &c.lfo3,
      b.Get(VoiceBuffers::kOsc1Left), b.Get(VoiceBuffers::kOsc2Left), b.Get(VoiceBuffers::kFilterAOutLeft),
      b.Get(VoiceBuffers::kFilterBOutLeft), &sourceValue_[kSrcCvA], &sourceValue_[kSrcCvB],
      &sourceValue_[kSrcCvC], &sourceValue_[kSrcVelocity], &sourceValue_[kSrcPitch],
      &sourceValue_[kSrcModWheel], &sourceValue_[kSrcPressure], &sourceValue_[kSrcFix],
      &sourceValue_[kSrcNote], &sourceValue_[kSrcRandom], &sourceValue_[kSrcMacro1],
      &sourceValue_[kSrcMacro2], &sourceValue_[kSrcMacro3], &c.polyAftertouch,
  };
  for (int32_t i = 0; i < kSourceCount; ++i) {
    const synth_voice::SourceRow& r = synth_voice::kSourceRows[i];
    // NONE gets length 0 and a null buffer; ENV1.CV, for one, gets frames_ values, and CVA a
    // single value refreshed by LoadBlockSources.
    const int32_t length = i == kSrcNone ? 0 : (r.perSample ? frames_ : 1);
    matrix_.AddSource(i, r.name, length, sourceBuffers[i], r.keep, r.bipolar);
  }
  float* const destinationBuffers[kDestinationCount] = {
      nullptr, b.Get(VoiceBuffers::kOsc1Fm), &c.osc[0].shape, &c.osc[0].detune, &c.osc[0].pan,
      b.Get(VoiceBuffers::kOsc1Pm), &c.osc[0].p1, &c.osc[0].morph, &c.osc[0].p2,
      b.Get(VoiceBuffers::kOsc2Fm), &c.osc[1].shape, &c.osc[1].detune, &c.osc[1].pan,
      b.Get(VoiceBuffers::kOsc2Pm), &c.osc[1].p1, &c.osc[1].morph, &c.osc[1].p2,
      &c.filterMod[0], &c.filterEnv[0], &c.filterMod[1], &c.filterEnv[1],
      b.Get(VoiceBuffers::kVca1Env), b.Get(VoiceBuffers::kVca1Am), b.Get(VoiceBuffers::kVca2Env),
      b.Get(VoiceBuffers::kVca2Am), &c.lfoAm[0], &c.lfoFm[0], &c.lfoAm[1], &c.lfoFm[1], &c.lfoAm[2],
      &c.lfoFm[2], &c.xfade, &c.osc[0].fmAmount, &c.osc[1].fmAmount, &c.osc[0].amAmount,
      &c.osc[1].amAmount, b.Get(VoiceBuffers::kOsc1Am), b.Get(VoiceBuffers::kOsc2Am),
      b.Get(VoiceBuffers::kShaperCm), b.Get(VoiceBuffers::kShaperPgm), b.Get(VoiceBuffers::kNoiseFm),
      &c.noiseFmAmount, b.Get(VoiceBuffers::kOsc1Bm), b.Get(VoiceBuffers::kOsc2Bm), &c.osc[0].bmAmount,
      &c.osc[1].bmAmount,
  };
  for (int32_t i = 0; i < kDestinationCount; ++i) {
    const synth_voice::DestinationRow& r = synth_voice::kDestinationRows[i];
    const int32_t length = i == kDstNone ? 0 : (r.perSample ? frames_ : 1);
    // Every destination is registered with a null last argument.
    matrix_.AddDestination(i, r.name, length, destinationBuffers[i], nullptr);
  }
}

// The modules follow the buffers' frame count, not the request: with 64-frame buffers a request
// for 128 still leaves frames_ at 64.
void SynthVoice::SetBlockSize(int32_t frames) {
  // The buffers were carved for their own block size; the modules follow it.
  frames_ = frames == buffers_->frames() ? frames : buffers_->frames();
  for (int32_t i = 0; i < kOscillators; ++i) {
    wt_[i].SetBlockSize(frames_);
    alg_[i].SetBlockSize(frames_);
    res_[i].SetBlockSize(frames_);
  }
  for (FilterSlot& f : filter_) f.SetFrames(frames_);
  noise_.SetFrames(frames_);
  shaper_.SetBlockSize(frames_);
  lfo_[0].SetBlockSize(frames_);
  lfo_[1].SetBlockSize(frames_);
  // LFO 3 produces one value per block, so its block is a single frame.
  lfo_[2].SetBlockSize(1);
}

void SynthVoice::SetSampleRate(int32_t rate) {
  // A zero or negative rate changes nothing.
  if (rate <= 0) return;
  sampleRate_ = rate;
  // Block rate is samples per second over frames per block: 48000 / 64 gives 750 blocks per
  // second, which drives LFO 3, the LFO fades and the ramps.
  const float blockRate = static_cast<float>(rate) / static_cast<float>(frames_ > 0 ? frames_ : 1);
  for (int32_t i = 0; i < kOscillators; ++i) {
    wt_[i].SetSampleRate(rate);
    alg_[i].SetSampleRate(rate);
    res_[i].SetSampleRate(rate);
  }
  for (FilterSlot& f : filter_) f.SetSampleRate(static_cast<float>(rate));
  for (EnvGen& e : env_) e.SetSampleRate(static_cast<float>(rate));
  shaperDc_.SetSampleRate(static_cast<float>(rate));
  lfo_[0].SetSampleRate(static_cast<float>(rate));
  lfo_[1].SetSampleRate(static_cast<float>(rate));
  lfo_[2].SetSampleRate(blockRate);
  for (LfoFade& f : lfoFade_) f.SetBlockRate(blockRate);
  // Ramps tick once per block, so each tick spans 1 / blockRate seconds, about 1.33 ms at 750
  // blocks per second.
  for (LinearRamp& r : ramp_) r.SetTickPeriod(1.0f / blockRate);
  noise_.SetOutputRate(rate);
  // Fade step reaching 1 over 5 ms: at 48000 Hz that is 240 samples, a step of 1/240.
  noise_.SetFadeStep(1.0f / (0.005f * static_cast<float>(rate)));
}

// Puts the voice in its default routing without resetting the envelopes, and points each
// oscillator's detune, pan, shape, P2 and morph inputs at the control floats the matrix writes,
// which is how matrix output reaches them. The wavetable position reads the same shape control as
// the algorithmic shape.
void SynthVoice::InitRouting() {
  Reset(false);
  for (VoiceLfo& l : lfo_) {
    l.SetType(VoiceLfo::kTri);
    l.SetAmplitude(1.0f);
  }
  for (FilterSlot& f : filter_) {
    f.SetRoute(FilterSlot::kMoogLadder);
    f.Sem().SetType(0);
  }
  VoiceBuffers::Controls& c = buffers_->controls;
  for (int32_t i = 0; i < kOscillators; ++i) {
    alg_[i].SetInput(AlgOsc::kInputDetune, &c.osc[i].detune);
    alg_[i].SetInput(AlgOsc::kInputPan, &c.osc[i].pan);
    alg_[i].SetInput(AlgOsc::kInputShape, &c.osc[i].shape);
    alg_[i].SetInput(AlgOsc::kInputP2, &c.osc[i].p2);
    wt_[i].SetInput(SpectralWaveOsc::kInputDetune, &c.osc[i].detune);
    wt_[i].SetInput(SpectralWaveOsc::kInputPan, &c.osc[i].pan);
    wt_[i].SetInput(SpectralWaveOsc::kInputMorph, &c.osc[i].morph);
    wt_[i].SetInput(SpectralWaveOsc::kInputPosition, &c.osc[i].shape);
  }
}

void SynthVoice::SetParam(bool smooth, int32_t instance, int32_t number, float value) {
  // Only the low four bits of the instance count.
  instance &= 0xF;
  // Logged only; the call goes on, and since parameter 0 has one instance it applies to instance
  // 0.
  if (number == 0 && instance != 0) platform::LogPrintf("PARAM wrong index %d", instance);
  // A NaN or infinite setting (a damaged preset) would stay in the smoothing and the pitch
  // for good; the previous value is kept instead.
  if (!std::isfinite(value)) return;
  // std::lower_bound needs kParamRows sorted by number; a row out of order would make its number,
  // or others, unreachable.
  const ParamRow* end = kParamRows + sizeof(kParamRows) / sizeof(kParamRows[0]);
  const ParamRow* row =
      std::lower_bound(kParamRows, end, number, [](const ParamRow& r, int32_t n) { return r.number < n; });
  // Numbers with no row are dropped.
  if (row == end || row->number != number) return;
  // Single-instance rows ignore the instance field entirely.
  int32_t i = row->instances == 1 ? 0 : instance;
  // An instance past the row's count is dropped unless the row clamps, which maps it to the last
  // instance: parameter 17 with instance 7 reaches instance 2, the noise gain.
  if (i >= row->instances) {
    if (!row->clampInstance) return;
    i = row->instances - 1;
  }
  // The slot packs row and instance as row * kMaxInstances + i; ApplyParam unpacks it with / and
  // %.
  mailbox_.Post(static_cast<int32_t>(row - kParamRows) * kMaxInstances + i, value, smooth);
}

// Runs on the render side at the start of each block: settings first, then routes, wavetables, the
// noise sample set and a pending shutdown, in that order.
void SynthVoice::ApplyParams() {
  mailbox_.TakeAll([this](int slot, float value, bool smooth) { ApplyParam(slot, value, smooth); });
  if (routes_.Pending()) {
    // Installing a route clears every destination, the LFOs' depth and rate controls too. The
    // LFOs read those before this block's matrix runs, as the last block left them: put back
    // the depths, and the rates that stay routed (an unrouted rate rests at the 0 it now has).
    VoiceBuffers::Controls& c = buffers_->controls;
    // Copied before TakeAll because installing a route clears every destination, lfoAm and lfoFm
    // included.
    float depth[kLfos], rate[kLfos];
    std::copy_n(c.lfoAm, kLfos, depth);
    std::copy_n(c.lfoFm, kLfos, rate);
    // routesCleared_ is only ever set here, on a true result; nothing here resets it.
    if (routes_.TakeAll(matrix_)) routesCleared_ = true;
    constexpr int32_t kRates[kLfos] = {kDstLfo1Fm, kDstLfo2Fm, kDstLfo3Fm};
    for (int32_t i = 0; i < kLfos; ++i) {
      c.lfoAm[i] = depth[i];
      // An LFO rate that is no longer routed stays at the 0 the clear left.
      if (matrix_.Routed(kRates[i])) c.lfoFm[i] = rate[i];
    }
  }
  TakeWavetables();
  noise_.TakeSet();
  // The exchange reads and clears the request at once, so one request kills the envelopes once.
  if (shutdownRequest_.exchange(false, std::memory_order_acquire)) {
    for (EnvGen& e : env_) e.Kill();
  }
}

// Decodes the slot packed by SetParam and runs that row's apply function for the instance.
void SynthVoice::ApplyParam(int32_t slot, float value, bool smooth) {
  const ParamRow& row = kParamRows[slot / kMaxInstances];
  row.apply(*this, slot % kMaxInstances, value, smooth);
}

// Each ramp slot drives one value; smooth moves it toward goal over the given seconds on the
// ramp's tick, anything else sets it at once. Range is the value's full span, 17200 for cutoffs
// and 1 for levels.
void SynthVoice::SmoothTo(float* value, float goal, float range, float seconds, bool smooth, int32_t ramp) {
  if (smooth)
    ramp_[ramp].SetTarget(value, goal, range, seconds);
  else
    ramp_[ramp].SetImmediate(value, goal);
}

// Meant once per block: settings are applied before any ramp ticks, so a newly set target starts
// moving in the same block.
void SynthVoice::SmoothControls() {
  ApplyParams();
  for (int32_t i = 0; i < kOscillators; ++i) {
    wt_[i].SmoothControls();
    alg_[i].SmoothControls();
  }
  for (LinearRamp& r : ramp_) r.Tick();
}

void SynthVoice::SetFilterType(int32_t channel, int32_t type) {
  // Setting a core's mode clears that core's state, which is why this runs on the thread
  // that renders the voice.
  filter_[channel].SetType(type);
}

void SynthVoice::SetEnvelopeType(int32_t env, int32_t type) {
  // Envelope types outside 0..6 are ignored.
  if (type < 0 || type > 6) return;
  env_[env].SetMode(type);
}

// Advances the voice's linear congruential state and maps it to a float.
float SynthVoice::NextRandom() {
  random_ = random_ * 196314165u + 907633515u;
  // [-1, 1) from the top 31 bits, as rand() / 2^31 x 2 - 1 would give.
  return static_cast<float>(random_ >> 1) / 2147483648.0f * 2.0f - 1.0f;
}

// Starts a note, or with velocity 0 only updates pitch and note sources without retriggering
// anything.
void SynthVoice::Trigger(int32_t note, float velocity, float pitchOffset) {
  polyAftertouch_.store(0.0f, std::memory_order_relaxed);
  // Note numbers wrap to 0..127: 130 becomes 2.
  note_ = note & 0x7F;
  sourceValue_[kSrcRandom] = NextRandom();
  sourceValue_[kSrcNote] = static_cast<float>(note_) / 127.0f;
  velocity_ = velocity;
  sourceValue_[kSrcVelocity] = velocity;
  for (int32_t i = 0; i < kOscillators; ++i) {
    wt_[i].ArmRestart();
    alg_[i].ArmRestart();
  }
  // Runs before sounded_ is set, so on the voice's very first note current is set to the target
  // and nothing glides.
  UpdatePitch(pitchOffset);
  sounded_ = true;
  if (velocity > 0.0f) {
    // Keyboard glide mode 2 snaps each oscillator to its new pitch on a struck note; AdvanceGlide
    // then keeps it there, as current already equals target.
    if (s_.kbdGlideMode == 2 && s_.glideMode != kGlideOff)
      for (OscSettings& o : s_.osc) o.current = o.target;
    for (EnvGen& e : env_) e.Trigger(velocity);
    for (LfoFade& f : lfoFade_) f.Trigger();
    noise_.NoteOn(note_, velocity);
    for (VoiceLfo& l : lfo_) l.NoteOn();
    // A new note starts from rest, not from the last note's offset. A legato step keeps the
    // state: its wave runs on, and a restart would pass its whole offset again as a step.
    shaperDc_.Reset();
  }
  // The envelopes have just changed state, so the finished flag is recomputed.
  UpdateFinished();
}

void SynthVoice::Release() {
  for (EnvGen& e : env_) e.Release();
  for (LfoFade& f : lfoFade_) f.Release();
  UpdateFinished();
}

// With false the envelopes keep running, which is how InitRouting resets the rest of the voice
// without cutting a note.
void SynthVoice::Reset(bool resetEnvelopes) {
  if (resetEnvelopes)
    for (EnvGen& e : env_) e.Reset();
  for (FilterSlot& f : filter_) f.Reset();
  shaperDc_.Reset();
  for (VoiceLfo& l : lfo_) l.Reset();
  for (int32_t i = 0; i < kOscillators; ++i) {
    wt_[i].Reset();
    alg_[i].Reset();
  }
  UpdateFinished();
}

// Pitch in octaves from a reference: octave 4 with semitone 8 and no other offset gives 0, so note
// 56 (4 * 12 + 8) sounds at 103.6 times lookupPow2(0), and note 68 is one octave above it.
float SynthVoice::PitchHz(float octave, float semitone, float coarse, float fine, float offset, float tune) {
  const float pitch = (semitone + coarse + fine + offset + tune - 8.0f) / 12.0f + (octave - 4.0f);
  return synth_voice::kTuningBaseHz * lookupPow2(pitch);
}

// Splits the note into octave and semitone, with no offset and no tune.
float SynthVoice::NoteHz(int32_t note, float coarse, float fine) {
  return PitchHz(static_cast<float>(note / 12), static_cast<float>(note % 12), coarse, fine, 0.0f, 0.0f);
}

// Coarse tuning is whole semitones: the setting is converted to an integer and back to float.
float SynthVoice::CoarseOf(float coarse) { return static_cast<float>(synth_voice::Truncate(coarse)); }

// Sets each oscillator's target frequency from the note or a fixed octave, then its glide step,
// then each filter's key factor.
void SynthVoice::UpdatePitch(float offset) {
  for (int32_t s = 0; s < kOscillators; ++s) {
    OscSettings& o = s_.osc[s];
    float octave, semitone;
    // A nonzero keyboard mode ignores the note: octave is the mode plus one, at semitone 0.
    if (o.kbdMode != 0) {
      // Widened: the setting is any int a float truncates to, and +1 must not overflow.
      octave = static_cast<float>(static_cast<int64_t>(o.kbdMode) + 1);
      semitone = 0.0f;
    } else {
      octave = static_cast<float>(note_ / 12);
      semitone = static_cast<float>(note_ % 12);
    }
    float coarse = 0.0f, fine = 0.0f;
    // Coarse and fine come from the engine the slot is set to; any other type gets no
    // transposition.
    if (o.type >= kWavetable && o.type <= kResonator) {
      coarse = o.coarse[o.type];
      fine = o.fine[o.type];
    }
    const float hz = PitchHz(octave, semitone, coarse, fine, offset, s_.tune);
    o.target = hz;
    // Until its first note the voice has no pitch to glide from: it follows its settings.
    if (!sounded_) o.current = hz;
    switch (s_.glideMode) {
      case kGlideOff:
        o.current = hz;
        break;
      case kGlideTime:
        // Splits the distance over the number of blocks the glide time spans: 100 Hz over 0.1 s at
        // 64 frames and 48000 Hz is 75 blocks, a step of about 1.33 Hz.
        o.glideStep = (o.target - o.current) / (s_.glideTime / (static_cast<float>(frames_) / static_cast<float>(sampleRate_)));
        break;
      case kGlideRate:
        // A step that is a fixed share of the distance: glideRate 1 gives 0.005 of it per block,
        // glideRate 0 gives 0.055.
        o.glideStep = (o.target - o.current) * (1.1f - s_.glideRate) * 0.05f;
        break;
    }
  }
  // Each filter's key factor from the note's distance to kFilterKeyCentre in octaves, scaled by
  // kbdTrack.
  for (FilterSettings& f : s_.filter)
    f.keyFactor = lookupPow2(static_cast<float>(note_ - synth_voice::kFilterKeyCentre) / 12.0f * f.kbdTrack);
}

void SynthVoice::OnClock(uint32_t tick, float bpm) {
  for (VoiceLfo& l : lfo_) l.SyncToTempo(tick, bpm);
}

void SynthVoice::SetBend(float octaves) {
  // A non-finite bend is ignored, keeping the previous one.
  if (!std::isfinite(octaves)) return;
  // The octaves feed the MASTER.PITCH source through LoadBlockSources; the factor is precomputed
  // for the render.
  bendOctaves_.store(octaves, std::memory_order_relaxed);
  bendFactor_.store(lookupPow2(octaves), std::memory_order_relaxed);
}

// The mailbox owns one reference per posted table, taken here before posting; null posts a detach,
// and an invalid oscillator index posts nothing.
void SynthVoice::AttachWavetable(int32_t oscillator, WaveTable* table) {
  if (oscillator < 0 || oscillator >= kOscillators) return;
  if (table) table->AddRef();
  // A request the render has not taken yet is replaced: it never played.
  WaveTable* replaced = pendingTable_[oscillator].exchange(table, std::memory_order_acq_rel);
  // The replaced request gives back its reference; kNoTable and null hold none.
  if (replaced != synth_voice::kNoTable && replaced) replaced->Release();
}

void SynthVoice::TakeWavetables() {
  for (int32_t i = 0; i < kOscillators; ++i) {
    // A relaxed load skips the exchange when nothing is waiting.
    if (pendingTable_[i].load(std::memory_order_relaxed) == synth_voice::kNoTable) continue;
    WaveTable* table = pendingTable_[i].exchange(synth_voice::kNoTable, std::memory_order_acq_rel);
    if (table == synth_voice::kNoTable) continue;
    // The oscillator switches before the old table's reference is dropped, so it never points at a
    // table the voice no longer holds. A posted null detaches and leaves wavetable_[i] null.
    wt_[i].SetWavetable(table);
    // Release only counts down; the cache frees on its own thread once nobody holds it.
    if (wavetable_[i]) wavetable_[i]->Release();
    wavetable_[i] = table;
  }
}

void SynthVoice::AttachSample(MultiWaveReader* set) { noise_.AttachSample(set); }

namespace {
namespace synth_voice {
// Slot -1 and the matrix's own clear slot both mean clear every route.
bool ClearsAllRoutes(int32_t slot) { return slot == -1 || slot == ModulationMatrix::kClearSlot; }
// The page's -100..100 percent, as the engine passes it on.
float RouteAmount(float amount) { return std::clamp(amount, -1.0f, 1.0f); }
}  // namespace synth_voice
}  // namespace

// Validates and posts a route; the matrix takes it in ApplyParams. Returns 0 when posted or
// ignored, otherwise a matrix error code.
int SynthVoice::SetRoute(int32_t slot, int32_t source, int32_t destination, float amount, int32_t mode) {
  // Checked in the matrix's order, so a refused call changes nothing here either.
  if (source < 0 || source >= ModulationMatrix::kSources) return ModulationMatrix::kBadSource;
  if (destination < 0 || destination >= ModulationMatrix::kDestinations) return ModulationMatrix::kBadDestination;
  // Checked after source and destination, so a clear with a bad source is refused with kBadSource.
  if (synth_voice::ClearsAllRoutes(slot)) {
    routes_.PostClearAll();
    return 0;
  }
  if (slot < 0 || slot >= ModulationMatrix::kRoutes) return ModulationMatrix::kBadSlot;
  // A route that names no source and no destination on an ordinary slot changes nothing,
  // and neither does one with an undefined amount.
  if (source == kSrcNone && destination == kDstNone) return 0;
  if (!std::isfinite(amount)) return 0;
  routes_.PostConnect(slot, source, destination, synth_voice::RouteAmount(amount), mode);
  return 0;
}

// Returns the slot when it is in range, even when a non-finite amount posts nothing; the clear
// slots do nothing and return 0.
int SynthVoice::SetRouteAmount(int32_t slot, float amount) {
  if (synth_voice::ClearsAllRoutes(slot)) return 0;
  if (slot < 0 || slot >= ModulationMatrix::kRoutes) return ModulationMatrix::kBadSlot;
  if (std::isfinite(amount)) routes_.PostAmount(slot, synth_voice::RouteAmount(amount));
  return slot;
}

// Fills the once-per-block sources: the matrix registered these sourceValue_ entries and the
// aftertouch control by address, so it reads whatever is copied here. Controllers are read only
// when present; otherwise the CV, wheel and pressure values stay as they were.
void SynthVoice::LoadBlockSources() {
  if (controllers_) {
    sourceValue_[kSrcModWheel] = controllers_->value[VoiceControllers::kModWheel].load(std::memory_order_relaxed);
    sourceValue_[kSrcCvA] = controllers_->value[VoiceControllers::kCvA].load(std::memory_order_relaxed);
    sourceValue_[kSrcCvB] = controllers_->value[VoiceControllers::kCvB].load(std::memory_order_relaxed);
    sourceValue_[kSrcCvC] = controllers_->value[VoiceControllers::kCvC].load(std::memory_order_relaxed);
    sourceValue_[kSrcPressure] = controllers_->value[VoiceControllers::kPressure].load(std::memory_order_relaxed);
  }
  sourceValue_[kSrcPitch] = bendOctaves_.load(std::memory_order_relaxed);
  sourceValue_[kSrcMacro1] = macro_[0];
  sourceValue_[kSrcMacro2] = macro_[1];
  sourceValue_[kSrcMacro3] = macro_[2];
  buffers_->controls.polyAftertouch = polyAftertouch_.load(std::memory_order_relaxed);
}

// The voice counts as finished only when every envelope is idle; the release store pairs with an
// acquire read by whoever reuses the voice.
void SynthVoice::UpdateFinished() {
  bool idle = true;
  for (const EnvGen& e : env_) idle = idle && e.state() == EnvGen::kIdle;
  finished_.store(idle, std::memory_order_release);
}

void SynthVoice::AdvanceGlide() {
  // With glide off UpdatePitch already set current to the target.
  if (s_.glideMode == kGlideOff) return;
  for (OscSettings& o : s_.osc) {
    // Steps only while current still lies short of target in the step's direction; once it reaches
    // or passes the target, or glide is disabled for the slot, it snaps to the target.
    const bool towards = (o.glideStep >= 0.0f && o.current < o.target) || (o.glideStep < 0.0f && o.current > o.target);
    if (o.glideEnable && towards) o.current += o.glideStep;
    else o.current = o.target;
  }
}
