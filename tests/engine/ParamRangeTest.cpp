// Every sound parameter at and beyond both ends of its range, on every oscillator and filter
// type, through the engine's one entry for values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/ParamRange.h"
#include "data/ParamTable.h"
#include "engine/AlgWaveforms.h"
#include "engine/DualFourPoleFilter.h"
#include "engine/FilterSlot.h"
#include "engine/VoiceBank.h"
#include "tests/engine/EngineRig.h"
#include "tests/engine/VoiceParamNumbers.h"
#include "tests/engine/VoiceRig.h"

namespace {

using engine_test::EngineRig;

// Instances a parameter number has on the voice (the engine's own numbers have one).
int Instances(int32_t number) {
  if (number == 17 || number == 18) return 3;
  if (number >= 16 && number < 20 && number != 19) return 2;
  if (number >= 512 && number < 576) return 2;
  if (number >= 768 && number < 780) return number == 774 ? 1 : 2;
  if (number >= 1024 && number < 1040) return 4;
  if (number >= 1280 && number < 1290) return 3;
  if (number >= 2048) return 2;
  return 1;
}

constexpr int32_t kEngineNumbers[] = {4, 6, 8, 10, 11, 1289};

TEST(ParamRange, EveryParameterTheEngineReadsHasARange) {
  std::vector<int32_t> numbers(std::begin(engine_test::kVoiceParamNumbers), std::end(engine_test::kVoiceParamNumbers));
  numbers.insert(numbers.end(), std::begin(kEngineNumbers), std::end(kEngineNumbers));
  for (int32_t number : numbers) {
    for (int i = 0; i < Instances(number); ++i) {
      const ParamRange::Row* row = ParamRange::Find(number, i);
      ASSERT_NE(row, nullptr) << number << " instance " << i;
      EXPECT_LT(row->lo, row->hi) << number;
    }
  }
}

// What reaches the modules: held to the ends, refused where no such choice exists, and
// nothing undefined.
TEST(ParamRange, ValuesAreHeldOrRefusedAtTheEntry) {
  struct Case {
    int32_t number, instance;
    float value;
    bool taken;
    float held;
  };
  const Case cases[] = {
      {551, 0, -30.0f, true, 0.0f},      // resonator skew
      {551, 1, 1e30f, true, 100.0f},
      {768, 1, -5.0f, true, 0.0f},       // cutoff
      {768, 0, 1e6f, true, 17400.0f},
      {18, 0, 2.0f, true, 2.0f},         // oscillator 1's route: a choice
      {18, 2, -300.0f, true, -100.0f},   // the noise's balance
      {18, 7, 300.0f, true, 100.0f},     // instances past the noise act as the noise
      {773, 0, 11.9f, true, 11.9f},      // the last filter type, as the module cuts it
      {773, 0, 12.0f, false, 0.0f},
      {773, 0, -1.0f, false, 0.0f},
      {2050, 0, 1e6f, false, 0.0f},      // a fixed octave a million up
      {525, 0, -7.0f, true, -7.0f},      // a switch: anything not zero is on
      {1281, 2, NAN, false, 0.0f},
      {1026, 0, -INFINITY, false, 0.0f},
      {5, 0, 1e9f, true, 1e9f},          // the octave: nothing in the engine reads it
      {512, 1, -11.6f, true, -11.0f},    // semitones, cut as the oscillator cuts them
      {544, 0, 30.5f, true, 24.0f},
      {1025, 3, 50.9f, true, 50.0f},     // a curve's step
  };
  for (const Case& c : cases) {
    float v = c.value;
    EXPECT_EQ(ParamRange::Hold(c.number, c.instance, v), c.taken) << c.number << " " << c.value;
    if (c.taken) {
      EXPECT_EQ(v, c.held) << c.number << " " << c.value;
    }
  }
}

// The patch every render starts from: the parameter table's defaults (as a preset load
// sends them), then oscillator 1 of `oscType` through filter A of `filterType`, ENV1 on the
// amplifier, and routes that put the LFOs, ENV2, the macros and the oscillators' modulation
// inputs to work so that their settings are heard.
void Patch(CSynthEngine& e, int part, int oscType, int filterType) {
  auto p = [&](uint32_t number, int instance, float value) { e.SetParam(0, part, instance, value, number); };
  for (std::size_t r = 0; r < kParamRows; ++r) {
    const ParamDef& d = ParamTable[r];
    if (d.flag == 0 || d.ctrl >= 0x1000) continue;
    p(d.ctrl, static_cast<int>(d.instance), d.defaultValue);
  }
  p(16, 0, static_cast<float>(oscType));
  p(16, 1, 3);
  p(17, 0, 100);
  p(536, 0, 1);
  p(544, 0, -12);
  p(552, 0, 50);
  p(553, 0, 0.002f);
  p(554, 0, 0.3f);
  p(548, 0, 50);  // partials spread apart
  p(556, 0, 20);  // damping: a resonator that rings
  p(773, 0, static_cast<float>(filterType));
  p(768, 0, 2000);
  p(770, 0, 50);
  p(771, 0, 100);
  p(1026, 0, 0.002f);
  p(1027, 0, 0.1f);
  p(1028, 0, 100);
  p(1029, 0, 0.01f);
  // No shaper: it would fold a runaway oscillator back into range and hide it. The shaper's
  // own settings are heard with it on oscillator 1.
  p(1539, 0, 0);
  e.SetWavetable(0, part, 0, &voice_test::SharedWavetable());
  e.SetModRoute(0, part, -1, 0.0f, 0, 0, 0);
  struct Route {
    int source, destination;
    float amount;
    int mode;
  };
  constexpr int U = ModulationMatrix::kUnipolar, B = ModulationMatrix::kBipolar;
  const Route routes[] = {
      {SynthVoice::kSrcEnv1, SynthVoice::kDstVca1Env, 1.0f, U},
      {SynthVoice::kSrcEnv2, SynthVoice::kDstVcfAEnv, 0.5f, U},
      {SynthVoice::kSrcLfo1, SynthVoice::kDstOsc1Fm, 0.05f, B},
      {SynthVoice::kSrcLfo2, SynthVoice::kDstVcfAMod, 0.3f, B},
      {SynthVoice::kSrcLfo3, SynthVoice::kDstOsc1Shape, 0.3f, B},
      {SynthVoice::kSrcMacro1, SynthVoice::kDstOsc1P1, 0.5f, B},
      {SynthVoice::kSrcMacro2, SynthVoice::kDstAlg1P2, 0.5f, B},
      {SynthVoice::kSrcMacro3, SynthVoice::kDstWt1Morph, 0.5f, B},
      {SynthVoice::kSrcEnv3, SynthVoice::kDstShaperCm, 0.5f, U},
      {SynthVoice::kSrcEnv4, SynthVoice::kDstOsc1Pan, 0.5f, B},
  };
  for (int r = 0; r < static_cast<int>(std::size(routes)); ++r)
    e.SetModRoute(0, part, r, routes[r].amount, routes[r].source, routes[r].destination, routes[r].mode);
}

constexpr int kFreeRoute = 20;  // a route slot the patch leaves free

struct Job {
  int32_t number = -1;  // -1: the patch alone
  int instance = 0;
  float value = 0.0f;
  bool open = false;  // the filter wide open, without resonance: the oscillator as it is
  int source = -1;    // a route from this source to `destination`, at `value`
  int destination = 0;
};

struct Heard {
  float peak = 0.0f;
  double sum = 0.0;
  int frames = 0;
  bool finite = true;
};

// Plays each job on the first free part: the patch with the job's value on the shadow bank,
// a swap, then a note held for 40 ms and released.
class JobRunner {
 public:
  JobRunner(int oscType, int filterType) : osc_(oscType), filter_(filterType) {}
  void Wheel(float value) {
    for (int p = 0; p < CSynthEngine::kParts; ++p) rig_.engine.ControlChange(p, CSynthEngine::kModWheel, value);
  }

  template <class Done>
  void Run(std::deque<Job> jobs, Done&& done) {
    struct Lane {
      Job job;
      int phase = 0;  // 0 free, 1 swapping, 2 note, 3 release
      int periods = 0;
      Heard heard;
    };
    Lane lanes[CSynthEngine::kParts];
    int busy = 0;
    while (!jobs.empty() || busy > 0) {
      for (int p = 0; p < CSynthEngine::kParts; ++p) {
        Lane& l = lanes[p];
        if (l.phase == 0 && !jobs.empty()) {
          l = Lane{jobs.front(), 1, 0, {}};
          jobs.pop_front();
          ++busy;
          rig_.engine.ClearShadowBank(p, 0);
          Patch(rig_.engine, p, osc_, filter_);
          if (l.job.open) {
            rig_.engine.SetParam(0, p, 0, 17400.0f, 768);
            rig_.engine.SetParam(0, p, 0, 0.0f, 770);
            rig_.engine.SetParam(0, p, 0, 0.0f, 773);
          }
          if (l.job.source >= 0)
            rig_.engine.SetModRoute(0, p, kFreeRoute, l.job.value, l.job.source, l.job.destination, ModulationMatrix::kUnipolar);
          if (l.job.number >= 1536 && l.job.number <= 1538) rig_.engine.SetParam(0, p, 0, 1.0f, 1539);
          if (l.job.number >= 0) rig_.engine.SetParam(0, p, l.job.instance, l.job.value, static_cast<uint32_t>(l.job.number));
          rig_.engine.TriggerSwap(p);
        } else if (l.phase == 1 && rig_.engine.IsSwapPending(p) == 0) {
          rig_.engine.NoteOn(p, 60, 1.0f);
          l.phase = 2;
          l.periods = 0;
        } else if (l.phase == 2 && l.periods == kNotePeriods) {
          rig_.engine.NoteOff(p, 60);
          l.phase = 3;
          l.periods = 0;
        } else if (l.phase == 3 && l.periods == kReleasePeriods) {
          done(l.job, l.heard);
          l.phase = 0;
          --busy;
          --p;  // this part takes the next job in the same period
          continue;
        }
      }
      rig_.Period();
      for (int p = 0; p < CSynthEngine::kParts; ++p) {
        Lane& l = lanes[p];
        if (l.phase < 2) continue;
        ++l.periods;
        for (int c : {p, 4 + p}) {
          for (float v : rig_.buffers[static_cast<std::size_t>(c)]) {
            if (!std::isfinite(v)) {
              l.heard.finite = false;
              continue;
            }
            l.heard.peak = std::max(l.heard.peak, std::abs(v));
            if (l.phase == 2 && l.periods > kSettlePeriods) {
              l.heard.sum += v;
              ++l.heard.frames;
            }
          }
        }
      }
    }
  }

 private:
  static constexpr int kNotePeriods = 16;
  static constexpr int kSettlePeriods = 3;
  static constexpr int kReleasePeriods = 4;
  int osc_, filter_;
  EngineRig rig_;
};

// How far a value may take the note above the patch's own peak (+12 dB: the patch plays its
// oscillator at full level, so only resonance and drive can add to it), and the offset a note
// may carry as a share of its peak.
constexpr float kLouder = 8.0f;
constexpr double kOffset = 0.5;

// Each parameter's values at its ends, a little beyond them and as far beyond them again.
std::vector<float> EndValues(const ParamRange::Row& r) {
  if (r.kind != ParamRange::kContinuous) return {r.lo - 1.0f, r.lo, r.hi, r.hi + 1.0f};
  const float span = r.hi - r.lo;
  return {r.lo - span, r.lo - 0.3f * span, r.lo, r.hi, r.hi + 0.3f * span, r.hi + span};
}

// No value of any parameter, on any oscillator and filter type, makes a note non-finite,
// sets it on an offset, or makes it far louder than the patch itself plays.
TEST(ParamRange, EveryParameterAtAndBeyondItsEndsStaysFiniteAndBoundedOnEveryOscillatorAndFilter) {
  std::deque<Job> jobs;
  std::vector<int32_t> numbers(std::begin(engine_test::kVoiceParamNumbers), std::end(engine_test::kVoiceParamNumbers));
  numbers.insert(numbers.end(), std::begin(kEngineNumbers), std::end(kEngineNumbers));
  for (int32_t number : numbers) {
    // The first instance of each module is the one the patch plays.
    const ParamRange::Row* row = ParamRange::Find(number, 0);
    ASSERT_NE(row, nullptr) << number;
    for (float v : EndValues(*row)) jobs.push_back({number, 0, v});
  }
  // The noise's balance and level too.
  for (float v : {-200.0f, -100.0f, 100.0f, 200.0f}) jobs.push_back({18, 2, v});
  // Each filter type with one of the oscillator types in turn, so every type of each is heard,
  // and every oscillator type unfiltered.
  constexpr int kOscTypes[] = {SynthVoice::kAlgorithmic, SynthVoice::kWavetable, SynthVoice::kResonator};
  constexpr int32_t kOscNumbers[][2] = {{528, 544}, {512, 528}, {544, 560}};  // each type's own numbers
  std::vector<std::pair<int, int>> combinations = {{1, 0}, {2, 0}};
  for (int filter = 0; filter < FilterSlot::kTypeCount; ++filter) combinations.push_back({filter % 3, filter});
  for (const std::pair<int, int>& combination : combinations) {
    const int o = combination.first;
    const int filter = combination.second;
    const int osc = kOscTypes[o];
    std::deque<Job> heard;
    for (const Job& j : jobs) {
      // Another oscillator type's settings change nothing this patch plays.
      const bool oscNumber = j.number >= 512 && j.number < 560;
      if (!oscNumber || (j.number >= kOscNumbers[o][0] && j.number < kOscNumbers[o][1])) heard.push_back(j);
    }
    JobRunner runner(osc, filter);
    // The patch's own level: its oscillator as it is, or through the filter where that is
    // louder (the high-pass and band types take the patch's low note far down).
    Heard own, open;
    runner.Run({Job{}, Job{-1, 0, 0.0f, true}}, [&](const Job& j, const Heard& h) { (j.open ? open : own) = h; });
    ASSERT_TRUE(own.finite && open.finite);
    ASSERT_GT(open.peak, 0.1f) << "oscillator " << osc << ", filter " << filter << ": the patch is silent";
    const float level = std::max(own.peak, open.peak);
    int faults = 0;
    runner.Run(heard, [&](const Job& j, const Heard& h) {
      const double dc = h.frames > 0 ? std::abs(h.sum / h.frames) : 0.0;
      const bool bad = !h.finite || h.peak > kLouder * level || dc > kOffset * h.peak;
      if (bad && ++faults <= 20)
        ADD_FAILURE() << "oscillator " << osc << ", filter " << filter << ": parameter " << j.number << " instance "
                      << j.instance << " at " << j.value << ": " << (h.finite ? "" : "not finite, ") << "peak "
                      << h.peak << " (the patch " << level << "), offset " << dc;
    });
  }
}

// One case of the combination sweep: a part's settings over the patch.
struct Combination {
  int osc, filter;
  bool shaper;
  float resonance, tracking;  // units of their parameters
  // A shape parameter of the oscillator (-1: none) and its value.
  int32_t shapeNumber = -1;
  float shape = 0.0f;
  int algorithm = 1;
  // How the part plays: the rate, the voice mode, glide, keys held together (a chord in
  // POLY), and the cutoff driven hard by an audio-rate LFO and the envelope at full amount.
  int rate = engine_test::kRate;
  int voiceMode = VoiceBank::kPoly;
  int glide = SynthVoice::kGlideOff;
  int keys = 1;
  bool drivenCutoff = false;
};

// Notes held on each case: the patch's own note first (its peak is the case's reference),
// then low to high across the keyboard. The offset of a held note is judged from kDcFromKey
// up, where the judged stretch holds several cycles.
constexpr int kReferenceKey = 60;
constexpr int kSweepKeys[] = {kReferenceKey, 12, 48, 72, 96, 108, 120, 127};
constexpr int kDcFromKey = 48;
// Bend (octaves) and modulation wheel, period by period, under a held note: the pitch and
// the cutoff jumping as far as a player can take them.
constexpr float kJumpBends[] = {0.0f, 4.0f, -2.0f, 3.0f, -4.0f, 2.0f, 0.0f, 4.0f};
constexpr float kJumpWheel[] = {0.0f, 255.0f, 0.0f, 128.0f, 255.0f, 0.0f, 255.0f, 64.0f};
// A held note's offset as a share of its RMS, and the least offset judged, as a share of the
// patch's level (a filter's nonlinear input leaves a trace of one on a note it all but
// removes).
constexpr double kSweepOffset = 0.5;
constexpr double kSweepOffsetFloor = 0.05;
// How far full resonance may lift a note above the oscillator's unfiltered level: the
// four-pole low-pass's two resonant sections peak near 31 dB (34.8x) on a steady tone, and
// a wave whose harmonics its ringing lines up lifts further, up to the sum of its impulse
// response's magnitudes (47.3x at its highest cutoff), the most any input can be lifted.
constexpr float kResonantPeak = 48.0f;

struct CaseHeard {
  bool finite = true;
  float peak = 0.0f;
  float reference = 0.0f;  // the peak of the note at kReferenceKey
  int dcKey = -1;  // a held note that sat on an offset
  double dc = 0.0, rms = 0.0;
};

// Plays up to four cases at once, one on each part, in lock step: each key in kSweepKeys
// held and released, then a note at key 96 held under jumps of bend and cutoff.
class CombinationSweep {
 public:
  explicit CombinationSweep(int rate = engine_test::kRate) : rate_(rate), rig_(rate) {
    for (int p = 0; p < CSynthEngine::kParts; ++p) rig_.engine.ControlChange(p, CSynthEngine::kModWheel, 0.0f);
  }

  int rate() const { return rate_; }

  // `level`: the patch's level, against which an offset is judged.
  void Run(const Combination* cases, int count, CaseHeard* heard, float level) {
    auto& e = rig_.engine;
    for (int p = 0; p < count; ++p) {
      const Combination& c = cases[p];
      e.ClearShadowBank(p, 0);
      Patch(e, p, c.osc, c.filter);
      auto set = [&](uint32_t number, float value) { e.SetParam(0, p, 0, value, number); };
      set(770, c.resonance);
      set(772, c.tracking);
      set(1539, c.shaper ? 1.0f : 0.0f);
      set(536, static_cast<float>(c.algorithm));
      if (c.shapeNumber >= 0) {
        // The shape as set, without the patch's LFO moving it.
        e.SetModRoute(0, p, 4, 0.0f, 0, 0, 0);
        set(535, 128.0f);
        set(537, 50.0f);
        set(static_cast<uint32_t>(c.shapeNumber), c.shape);
      }
      e.SetModRoute(0, p, kFreeRoute, 1.0f, SynthVoice::kSrcModWheel, SynthVoice::kDstVcfAMod, ModulationMatrix::kUnipolar);
      e.SetParam(0, p, 0, static_cast<float>(c.voiceMode), 4);
      e.SetParam(0, p, 0, 40.0f, 10);  // unison detune
      set(1, static_cast<float>(c.glide));
      set(2, 0.1f);
      set(3, 50.0f);
      if (c.drivenCutoff) {
        e.SetParam(0, p, 1, 200.0f, 1281);
        e.SetModRoute(0, p, kFreeRoute + 1, 1.0f, SynthVoice::kSrcLfo2, SynthVoice::kDstVcfAMod, ModulationMatrix::kBipolar);
        e.SetModRoute(0, p, kFreeRoute + 2, 1.0f, SynthVoice::kSrcEnv2, SynthVoice::kDstVcfAEnv, ModulationMatrix::kUnipolar);
      }
      e.TriggerSwap(p);
      heard[p] = {};
    }
    // The swap waits for the parts' voices to fall silent and the effects to settle.
    for (int wait = 0; wait < kSwapPeriods; ++wait) {
      rig_.Period();
      bool pending = false;
      for (int p = 0; p < count; ++p) pending = pending || e.IsSwapPending(p) != 0;
      if (!pending) break;
    }
    for (int key : kSweepKeys) {
      double sum[CSynthEngine::kParts] = {}, squares[CSynthEngine::kParts] = {};
      for (int p = 0; p < count; ++p)
        for (int n = 0; n < cases[p].keys; ++n)
          if (key + kChord[n] < 128) e.NoteOn(p, key + kChord[n], 1.0f);
      for (int k = 0; k < kHeldPeriods + kReleasePeriods; ++k) {
        if (k == kHeldPeriods)
          for (int p = 0; p < count; ++p)
            for (int n = 0; n < cases[p].keys; ++n)
              if (key + kChord[n] < 128) e.NoteOff(p, key + kChord[n]);
        rig_.Period();
        const bool judged = k >= kSettlePeriods && k < kHeldPeriods;
        for (int p = 0; p < count; ++p) Listen(p, heard[p], judged ? &sum[p] : nullptr, &squares[p]);
      }
      if (key == kReferenceKey)
        for (int p = 0; p < count; ++p) heard[p].reference = heard[p].peak;
      if (key < kDcFromKey) continue;
      for (int p = 0; p < count; ++p) {
        const double n = 2.0 * kFrames * (kHeldPeriods - kSettlePeriods);
        const double dc = std::abs(sum[p] / n), rms = std::sqrt(squares[p] / n);
        if (heard[p].dcKey < 0 && dc > kSweepOffset * rms && dc > kSweepOffsetFloor * level) {
          heard[p].dcKey = key;
          heard[p].dc = dc;
          heard[p].rms = rms;
        }
      }
    }
    for (int p = 0; p < count; ++p) e.NoteOn(p, 96, 1.0f);
    for (std::size_t k = 0; k < std::size(kJumpBends); ++k) {
      for (int p = 0; p < count; ++p) {
        e.PitchBend(p, kJumpBends[k]);
        e.ControlChange(p, CSynthEngine::kModWheel, kJumpWheel[k]);
      }
      rig_.Period();
      for (int p = 0; p < count; ++p) Listen(p, heard[p], nullptr, nullptr);
    }
    for (int p = 0; p < count; ++p) {
      e.NoteOff(p, 96);
      e.PitchBend(p, 0.0f);
      e.ControlChange(p, CSynthEngine::kModWheel, 0.0f);
    }
    rig_.Periods(kReleasePeriods);
  }

 private:
  static constexpr int kFrames = engine_test::kFrames;
  static constexpr int kSettlePeriods = 4;
  static constexpr int kHeldPeriods = 20;
  static constexpr int kReleasePeriods = 3;
  static constexpr int kSwapPeriods = 64;
  static constexpr int kChord[] = {0, 4, 7, 12};

  void Listen(int p, CaseHeard& h, double* sum, double* squares) {
    for (int c : {p, 4 + p}) {
      for (float v : rig_.buffers[static_cast<std::size_t>(c)]) {
        if (!std::isfinite(v)) {
          h.finite = false;
          continue;
        }
        h.peak = std::max(h.peak, std::abs(v));
        if (sum != nullptr) {
          *sum += v;
          *squares += static_cast<double>(v) * v;
        }
      }
    }
  }

  int rate_;
  EngineRig rig_;
};

// Runs the cases four at a time, in their order; a case at another rate than the one before it
// starts a new engine at its rate. `check` sees each case with what was heard.
template <class Check>
void Sweep(const std::vector<Combination>& cases, float level, Check&& check) {
  std::unique_ptr<CombinationSweep> sweep;
  for (std::size_t i = 0; i < cases.size();) {
    const int rate = cases[i].rate;
    if (!sweep || rate != sweep->rate()) sweep = std::make_unique<CombinationSweep>(rate);
    int count = 0;
    while (count < CSynthEngine::kParts && i + static_cast<std::size_t>(count) < cases.size() &&
           cases[i + static_cast<std::size_t>(count)].rate == rate)
      ++count;
    CaseHeard heard[CSynthEngine::kParts];
    sweep->Run(&cases[i], count, heard, level);
    for (int p = 0; p < count; ++p) check(cases[i + static_cast<std::size_t>(p)], heard[p]);
    i += static_cast<std::size_t>(count);
  }
}

std::string Describe(const Combination& c) {
  std::ostringstream s;
  s << "oscillator " << c.osc << ", filter " << c.filter << ", shaper " << (c.shaper ? "on" : "off") << ", resonance "
    << c.resonance << ", tracking " << c.tracking;
  s << ", " << c.rate << " Hz, mode " << c.voiceMode << ", glide " << c.glide << ", keys " << c.keys
    << (c.drivenCutoff ? ", driven cutoff" : "");
  if (c.shapeNumber >= 0) s << ", algorithm " << c.algorithm << ", parameter " << c.shapeNumber << " at " << c.shape;
  return s.str();
}

// The sweep's resonant bound is the four-pole low-pass's own ceiling: the sum of its impulse
// response's magnitudes at full resonance, over the cutoff range at each rate, stays below it
// (and the ceiling is well above the steady tone's peak, which a lower bound would take for
// it).
TEST(ParamRange, TheResonantBoundHoldsTheFourPoleLowPassesOwnCeiling) {
  constexpr int kBlock = 128;
  float ceiling = 0.0f;
  for (float rate : {32000.0f, 44100.0f, 48000.0f, 96000.0f}) {
    for (float share : {0.002f, 0.01f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f, 0.45f, 0.5f}) {
      DualFourPoleFilter f;
      f.SetSampleRate(rate);
      f.SetFrames(kBlock);
      std::vector<float> in(kBlock, 0.0f), silent(kBlock, 0.0f), left(kBlock), right(kBlock);
      in[0] = 1.0f;
      double sum = 0.0;
      for (int b = 0; b < static_cast<int>(rate) / kBlock; ++b) {
        f.Process(b == 0 ? in.data() : silent.data(), silent.data(), left.data(), share * rate, 1.0f, right.data());
        for (float v : left) sum += std::fabs(v);
      }
      ceiling = std::max(ceiling, static_cast<float>(sum));
    }
  }
  EXPECT_LE(ceiling, kResonantPeak) << "the sweep bound is below the filter's ceiling";
  EXPECT_GT(ceiling, 40.0f) << ceiling;
}

// Every oscillator type through every filter type, the shaper off and on, resonance and key
// tracking at their ends, across the keyboard and under jumps of pitch and cutoff: every note
// finite, no held note on an offset, and no louder than the patch's own level allows.
TEST(ParamRange, EveryOscillatorThroughEveryFilterAtTheEndsOfResonanceAndTrackingStaysASound) {
  constexpr int kOscTypes[] = {SynthVoice::kAlgorithmic, SynthVoice::kWavetable, SynthVoice::kResonator};
  const float resonance[] = {0.0f, 100.0f}, tracking[] = {0.0f, 100.0f, 200.0f};
  std::vector<Combination> cases;
  for (int osc : kOscTypes)
    for (bool shaper : {false, true})
      for (int filter = 0; filter < FilterSlot::kTypeCount; ++filter)
        for (float r : resonance)
          for (float t : tracking) cases.push_back({osc, filter, shaper, r, t});
  // The oscillator's level: with the filter bypassed (filter 0 runs first); the patch's own
  // level: that or its own note through the filter, where resonance makes that louder.
  float open[3][2] = {};
  int faults = 0;
  Sweep(cases, 1.0f, [&](const Combination& c, const CaseHeard& h) {
    float& unfiltered = open[c.osc][c.shaper ? 1 : 0];
    if (c.filter == 0) unfiltered = std::max(unfiltered, h.peak);
    // At full resonance a harmonic on the cutoff takes the filter's whole resonant gain.
    const float bound = c.resonance > 0.0f ? kResonantPeak * unfiltered : kLouder * std::max(unfiltered, h.reference);
    const bool bad = !h.finite || h.peak > bound || h.dcKey >= 0;
    if (bad && ++faults <= 30)
      ADD_FAILURE() << Describe(c) << ": " << (h.finite ? "" : "not finite, ") << "peak " << h.peak << " (the patch "
                    << h.reference << ", unfiltered " << unfiltered << ")"
                    << (h.dcKey >= 0 ? ", offset at key " + std::to_string(h.dcKey) + ": " + std::to_string(h.dc) +
                                           " against RMS " + std::to_string(h.rms)
                                     : "");
  });
  EXPECT_EQ(faults, 0);
}

// Every filter type at full resonance however the part plays: each rate, POLY with a chord,
// MONO, unison stacks, glide by time and by rate, the cutoff driven by an audio-rate LFO and
// the envelope, the key tracking at its ends. Every note finite and no louder than the
// resonant bound over the same case played unfiltered. The four-pole low-pass's integrator
// states, carried unscaled over the jumps of the wheel's cutoff, came out as bursts of 60x
// (a two-voice unison at 32 kHz).
TEST(ParamRange, EveryFilterAtFullResonanceStaysWithinTheResonantBoundAtEveryRateAndInEveryWayAPartPlays) {
  struct Playing {
    int voiceMode, glide, keys;
    bool driven;
    float tracking;
  };
  constexpr int P = VoiceBank::kPoly, M = VoiceBank::kMono;
  const Playing playing[] = {
      {P, SynthVoice::kGlideOff, 1, false, 0.0f},       {P, SynthVoice::kGlideTime, 3, true, 0.0f},
      {M, SynthVoice::kGlideTime, 1, false, 200.0f},    {M, SynthVoice::kGlideRate, 1, true, 0.0f},
      {VoiceBank::kUnison2, SynthVoice::kGlideOff, 1, false, 0.0f},
      {VoiceBank::kUnison4, SynthVoice::kGlideTime, 1, true, 200.0f},
  };
  constexpr int kOscTypes[] = {SynthVoice::kAlgorithmic, SynthVoice::kWavetable, SynthVoice::kResonator};
  std::vector<Combination> cases;
  for (int rate : {32000, 44100, 48000, 96000})
    for (const Playing& way : playing)
      for (int osc : kOscTypes)
        // Filter 0 first: the case unfiltered, the level the others are held to.
        for (int filter = 0; filter < FilterSlot::kTypeCount; ++filter) {
          Combination c{osc, filter, false, 100.0f, way.tracking};
          c.rate = rate;
          c.voiceMode = way.voiceMode;
          c.glide = way.glide;
          c.keys = way.keys;
          c.drivenCutoff = way.driven;
          cases.push_back(c);
        }
  std::map<std::string, float> unfiltered;
  int faults = 0;
  Sweep(cases, 1.0f, [&](const Combination& c, const CaseHeard& h) {
    Combination open = c;
    open.filter = 0;
    float& level = unfiltered[Describe(open)];
    if (c.filter == 0) level = h.peak;
    const bool bad = !h.finite || h.peak > kResonantPeak * level;
    if (bad && ++faults <= 30)
      ADD_FAILURE() << Describe(c) << ": " << (h.finite ? "" : "not finite, ") << "peak " << h.peak << ", "
                    << h.peak / level << " times the case unfiltered (" << level << ")";
  });
  EXPECT_EQ(faults, 0);
}

// The ladder approximation (types 4-6) at full resonance oscillates on its own, at a level its
// soft limit sets whatever comes in. Bends of two to four octaves each way, every block, move
// what it is fed as far as a player can: it may ring, but never past the resonant bound over
// the note unfiltered, and its loudest at a rate is no louder than at the rate below it.
TEST(ParamRange, TheSelfOscillatingLadderUnderBendsEveryBlockHoldsTheBoundAtEveryRate) {
  constexpr float kBends[] = {2.0f, -2.0f, 4.0f, -4.0f, 3.0f, -3.0f};
  constexpr int kBlocks = 160, kBendFrom = 20;
  constexpr int kRates[] = {32000, 44100, 48000, 96000};
  struct Osc {
    int type;
    int32_t number;  // a setting that makes it bright, at `value`
    float value;
  };
  const Osc oscs[] = {{SynthVoice::kWavetable, 519, 255.0f}, {SynthVoice::kAlgorithmic, 535, 128.0f},
                      {SynthVoice::kResonator, 556, 20.0f}};
  auto play = [&](int rate, const Osc& osc, int type, int key, float cutoff, bool bent) {
    voice_test::VoiceRig rig(0, rate);
    rig.SineThroughEnv1();
    rig.Env1(0.002f, 0.1f, 100, 0.01f);
    rig.voice->AttachWavetable(0, &voice_test::SharedWavetable());
    rig.Param(16, 0, static_cast<float>(osc.type));
    rig.Param(osc.number, 0, osc.value);
    rig.Param(773, 0, static_cast<float>(type));
    rig.Param(768, 0, cutoff);
    rig.Param(770, 0, 100);
    rig.Start(key, 1.0f);
    float peak = 0.0f;
    for (int b = 0; b < kBlocks; ++b) {
      if (bent && b >= kBendFrom) rig.voice->SetBend(kBends[static_cast<std::size_t>(b) % std::size(kBends)]);
      rig.Block();
      for (int i = 0; i < voice_test::kFrames; ++i) {
        const float v = std::max(std::fabs(rig.left[static_cast<std::size_t>(i)]), std::fabs(rig.right[static_cast<std::size_t>(i)]));
        peak = std::isfinite(v) ? std::max(peak, v) : INFINITY;
      }
    }
    return peak;
  };
  for (int type : {4, 5, 6}) {
    float loudest[std::size(kRates)] = {};
    for (std::size_t r = 0; r < std::size(kRates); ++r) {
      for (const Osc& osc : oscs) {
        for (int key : {24, 60, 96}) {
          const float open = std::max(play(kRates[r], osc, 0, key, 2000.0f, false), play(kRates[r], osc, 0, key, 2000.0f, true));
          for (float cutoff : {100.0f, 2000.0f, 10000.0f}) {
            const float peak = play(kRates[r], osc, type, key, cutoff, true);
            EXPECT_LE(peak, kResonantPeak * open) << "type " << type << " at " << kRates[r] << " Hz, oscillator " << osc.type
                                                 << ", key " << key << ", cutoff " << cutoff << ": unfiltered " << open;
            loudest[r] = std::max(loudest[r], peak);
          }
        }
      }
      if (r > 0) {
        EXPECT_LE(loudest[r], 1.25f * loudest[r - 1]) << "type " << type << ": " << loudest[r] << " at " << kRates[r] << " Hz, "
                                                      << loudest[r - 1] << " at " << kRates[r - 1] << " Hz";
      }
    }
  }
}

// Each oscillator's shape settings at both ends, every algorithm of the algorithmic one,
// through the open filter: each a sound, on no offset.
TEST(ParamRange, EveryShapeAtBothEndsOfItsRangeIsASound) {
  std::vector<Combination> cases;
  // The algorithmic oscillator's shape and P2 each with the other one at the middle of its
  // range.
  for (int algorithm = 0; algorithm < algwave::kAlgorithmCount; ++algorithm)
    for (int32_t number : {535, 537})
      for (float v : {ParamRange::Find(number, 0)->lo, ParamRange::Find(number, 0)->hi})
        cases.push_back({SynthVoice::kAlgorithmic, 0, false, 0.0f, 0.0f, number, v, algorithm});
  for (int32_t number : {519, 522, 526})
    for (float v : {ParamRange::Find(number, 0)->lo, ParamRange::Find(number, 0)->hi})
      cases.push_back({SynthVoice::kWavetable, 0, false, 0.0f, 0.0f, number, v});
  for (int32_t number : {548, 550, 551, 552})
    for (float v : {ParamRange::Find(number, 0)->lo, ParamRange::Find(number, 0)->hi})
      cases.push_back({SynthVoice::kResonator, 0, false, 0.0f, 0.0f, number, v});
  Sweep(cases, 1.0f, [&](const Combination& c, const CaseHeard& h) {
    // The top of a range is heard; the bottom may fall silent (no formant, no carrier).
    const bool top = c.shape == ParamRange::Find(c.shapeNumber, 0)->hi;
    EXPECT_TRUE(h.finite && h.dcKey < 0 && (!top || h.peak > 0.05f))
        << Describe(c) << ": " << (h.finite ? "" : "not finite, ") << "peak " << h.peak
        << (h.dcKey >= 0 ? ", offset at key " + std::to_string(h.dcKey) + ": " + std::to_string(h.dc) + " against RMS " +
                               std::to_string(h.rms)
                         : "");
  });
}

// Routes take a destination past the range its setting has: the strongest source (the
// modulation wheel at its top, 255) at full amount, either way, on every destination. The
// modules hold what would run away.
TEST(ParamRange, EveryDestinationDrivenFarPastItsRangeStaysFiniteAndBounded) {
  constexpr float kWheelTop = 255.0f;
  constexpr int kGains[] = {SynthVoice::kDstVca1Env, SynthVoice::kDstVca1Am, SynthVoice::kDstVca2Env,
                            SynthVoice::kDstVca2Am, SynthVoice::kDstOsc1AmAmt, SynthVoice::kDstOsc2AmAmt,
                            SynthVoice::kDstOsc1Am, SynthVoice::kDstOsc2Am};
  std::deque<Job> jobs;
  for (int d = 1; d < SynthVoice::kDestinationCount; ++d) {
    for (float amount : {-1.0f, 1.0f}) {
      for (int source : {static_cast<int>(SynthVoice::kSrcFix), static_cast<int>(SynthVoice::kSrcModWheel)}) {
        Job j;
        j.source = source;
        j.destination = d;
        j.value = amount;
        jobs.push_back(j);
      }
    }
  }
  constexpr int kOscTypes[] = {SynthVoice::kAlgorithmic, SynthVoice::kWavetable, SynthVoice::kResonator};
  for (int o = 0; o < 3; ++o) {
    for (int filter : {0, 3, 9}) {
      JobRunner runner(kOscTypes[o], filter);
      runner.Wheel(kWheelTop);
      Heard own, open;
      runner.Run({Job{}, Job{-1, 0, 0.0f, true}}, [&](const Job& j, const Heard& h) { (j.open ? open : own) = h; });
      const float level = std::max(own.peak, open.peak);
      runner.Run(jobs, [&](const Job& j, const Heard& h) {
        // A gain follows its route as far as the route takes it; nothing else may.
        const bool gain = std::find(std::begin(kGains), std::end(kGains), j.destination) != std::end(kGains);
        const float bound = kLouder * level * (gain ? 1.0f + kWheelTop : 1.0f);
        EXPECT_TRUE(h.finite && h.peak <= bound)
            << "oscillator " << kOscTypes[o] << ", filter " << filter << ": source " << j.source << " to destination "
            << j.destination << " at " << j.value << ": peak " << h.peak << " (the patch " << level << ")";
      });
    }
  }
}

}  // namespace
