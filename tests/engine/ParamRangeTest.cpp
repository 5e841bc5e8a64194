// Every sound parameter at and beyond both ends of its range, on every oscillator and filter
// type, through the engine's one entry for values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "data/ParamTable.h"
#include "engine/FilterSlot.h"
#include "engine/ParamRange.h"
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
