/*
 * Exercises a synth voice through a VoiceRig harness. Parameters are posted with SetParam or
 * rig.Param and take effect through ApplyParams. Results are read back from the voice's settings,
 * its modules and its modulation matrix. ParamsPending shows whether a post was queued, and a
 * batch posted before one ApplyParams takes effect in arrival order. Rendering tests start a note
 * and run blocks so that routed values, glide steps and smoothing can be compared with closed-form
 * numbers. Most cases build a fresh rig, so one case's values never become the next one's starting
 * state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/VoiceParamNumbers.h"
#include "tests/engine/VoiceRig.h"
#include "tests/support/LogCapture.h"

namespace voice_test {
namespace {

// Names are checked by index, so inserting or reordering an entry fails every later index rather
// than just the changed one.
TEST(SynthVoiceModulation, RegistersEverySourceAndDestinationByName) {
  VoiceRig rig;
  const char* sources[] = {"NONE", "ENV1.CV", "ENV2.CV", "ENV3.CV", "ENV4.CV", "LFO1.OUT", "LFO2.OUT",
                           "LFO3.OUT", "OSC1.OUT", "OSC2.OUT", "OSC_MIXA.OUT", "OSC_MIXB.OUTL", "CVA", "CVB",
                           "CVC", "MIDI.VEL", "MASTER.PITCH", "MASTER.MOD", "PRESSURE", "FIX", "MIDI.#NOTE",
                           "RANDOM", "MATRIX.MACRO1", "MATRIX.MACRO2", "MATRIX.MACRO3", "MIDI.PAFT"};
  const char* destinations[] = {
      "NONE", "OSC1.FM", "OSC1.SHAPE", "OSC1.DETUNE", "OSC1.PAN", "OSC1.PM", "OSC1.P1", "WTOSC1.MORPH",
      "ALGOSC1.P2", "OSC2.FM", "OSC2.SHAPE", "OSC2.DETUNE", "OSC2.PAN", "OSC2.PM", "OSC2.P1",
      "WTOSC2.MORPH", "ALGOSC2.P2", "VCF_A.MOD", "VCF_A.ENV", "VCF_B.MOD", "VCF_B.ENV", "VCA1.ENV",
      "VCA1.AM", "VCA2.ENV", "VCA2.AM", "LFO1.AM", "LFO1.FM", "LFO2.AM", "LFO2.FM", "LFO3.AM",
      "LFO3.FM", "XFADE.VCFA", "OSC1.FMAMT", "OSC2.FMAMT", "OSC1.AMAMT", "OSC2.AMAMT", "OSC1.AM",
      "OSC2.AM", "SHAPER.CM", "SHAPER.PGM", "NOISE.FM", "NOISE.FMAMT", "OSC1.BM", "OSC2.BM",
      "OSC1.BMAMT", "OSC2.BMAMT"};
  // The counts 26 and 46 are also the loop bounds below, and the route test treats destination 46
  // as out of range, so growing either list means updating all three.
  static_assert(std::size(sources) == 26 && std::size(destinations) == 46);
  for (int i = 0; i < 26; ++i) EXPECT_STREQ(rig.voice->matrix().SourceName(i), sources[i]) << i;
  for (int i = 0; i < 46; ++i) EXPECT_STREQ(rig.voice->matrix().DestinationName(i), destinations[i]) << i;
}

// Polarity and length show in what a unipolar route delivers: a bipolar source is moved into
// 0..1, a unipolar one passes; a per-sample source into a one-value destination is averaged.
TEST(SynthVoiceModulation, SourcePolarityAndLengthShowInRoutedValues) {
  struct Case {
    int32_t source;
    float expected;
  };
  // The expectations imply that the -60 posted at 1792 reads as -0.6 on macro 1, so the bipolar
  // mapping gives 0.5 + 0.5 × -0.6 = 0.2. Note 60 as a unipolar source reads 60/127 ≈ 0.472.
  const Case cases[] = {
      {SynthVoice::kSrcFix, 1.0f},           // unipolar constant
      {SynthVoice::kSrcMacro1, 0.5f + 0.5f * -0.6f},  // bipolar: 0.5 + 0.5 x
      {SynthVoice::kSrcVelocity, 0.8f},      // unipolar note velocity
      {SynthVoice::kSrcNote, 60.0f / 127.0f},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    // Posted for every case, but only the macro case reads it.
    rig.Param(1792, 0, -60);
    rig.Route(0, c.source, SynthVoice::kDstVcfAMod);
    // Note 60 at velocity 0.8 supplies the values for both the velocity and the note cases.
    rig.Start(60, 0.8f);
    rig.Block();
    // filterMod holds one value per block, so index 0 is the whole block's routed result.
    EXPECT_NEAR(rig.buffers.controls.filterMod[0], c.expected, 1e-6f) << c.source;
  }
  // ENV1 is a per-sample source: a one-value destination gets its block average, which
  // rises from block to block during the attack.
  VoiceRig rig;
  // Parameters 1024 and 1026 on envelope 1 shape its attack so that it is still rising after three
  // blocks. The ASSERT below stops the test if it has levelled, since a flat block would make the
  // average check prove nothing.
  rig.Param(1024, 0, 50);
  rig.Param(1026, 0, 0.1f);
  rig.Route(0, SynthVoice::kSrcEnv1, SynthVoice::kDstVcfAEnv);
  rig.Start(60, 1.0f);
  rig.Run(3);
  const float* env = rig.buffers.Get(VoiceBuffers::kEnv1);
  double mean = 0.0;
  // Accumulated in double and divided per sample, so it matches a block average within 1e-5.
  for (int i = 0; i < kFrames; ++i) mean += env[i] / kFrames;
  ASSERT_GT(env[kFrames - 1], env[0]) << "still in the attack";
  EXPECT_NEAR(rig.buffers.controls.filterEnv[0], mean, 1e-5);
}

// One dispatch row: the number, instance and value to post, a check run on the voice once it has
// applied, and a label that SCOPED_TRACE prints on failure.
struct DispatchCase {
  int32_t number;
  int32_t instance;
  float value;
  std::function<void(SynthVoice&)> check;
  const char* what;
};

// Every number the voice handles finds its row, and the numbers it does not handle (the
// engine's own, the unused ones) post nothing.
TEST(SynthVoiceParams, EveryHandledNumberFindsItsRow) {
  VoiceRig rig;
  // Each handled number must queue a post. ApplyParams between numbers empties the queue, so the
  // next ParamsPending check starts clean.
  for (int32_t number : engine_test::kVoiceParamNumbers) {
    rig.voice->SetParam(false, 0, number, 1.0f);
    EXPECT_TRUE(rig.voice->ParamsPending()) << number;
    rig.voice->ApplyParams();
  }
  // Gaps in the number map are checked without applying, since nothing should be queued at all.
  for (int32_t number : {4, 5, 6, 8, 10, 11, 514, 523, 530, 547, 555, 580, 1287, 1288, 1289, 2056, 4095}) {
    rig.voice->SetParam(false, 0, number, 1.0f);
    EXPECT_FALSE(rig.voice->ParamsPending()) << number;
  }
}

TEST(SynthVoiceParams, DispatchTable) {
  using V = SynthVoice;
  // Rows encode each number's scaling: tune 50 becomes 0.5, crossfade 50 becomes 0.75, timbre
  // 64/256 = 0.25, and brightness 10 × 50 = 500 Hz. Out-of-range enum values (glide mode 7,
  // envelope type 9, shaper insert 4) leave the default. Glide time 0.015 reads back as 0.01,
  // while 0.03 is kept. Oscillator 2's routing is inverted, 0 giving flag 1. Any noise instance
  // from 2 up sets the single noise balance. FM factor maps 0, 1, 2 and 3 to 0.1, 1, 2 and 5, and
  // anything else, including 2.5 and -1, to 10.
  const DispatchCase cases[] = {
      {0, 0, 50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().tune, 0.5f); }, "tune x 0.01"},
      {1, 0, 2, [](V& v) { EXPECT_EQ(v.settings().glideMode, 2); }, "glide mode"},
      {1, 0, 7, [](V& v) { EXPECT_EQ(v.settings().glideMode, 0); }, "glide mode out of range ignored"},
      {2, 0, 0.01f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().glideTime, 0.01f); }, "glide time 0.01"},
      {2, 0, 0.015f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().glideTime, 0.01f); }, "glide time floor"},
      {2, 0, 0.03f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().glideTime, 0.03f); }, "glide time 0.03 kept"},
      {3, 0, 50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().glideRate, 0.5f); }, "glide rate"},
      {7, 0, 0, [](V& v) { EXPECT_EQ(v.settings().kbdGlideMode, 0); }, "keyboard glide mode"},
      {16, 1, 2, [](V& v) { EXPECT_EQ(v.settings().osc[1].type, 2); }, "oscillator 2 type"},
      {17, 0, 100, [](V& v) { EXPECT_FLOAT_EQ(v.settings().level[0], 1.0f); }, "level curve top"},
      {17, 1, 50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().level[1], 0.13964f); }, "level curve 50"},
      {18, 0, 2, [](V& v) { EXPECT_EQ(v.settings().route[0], 2); }, "osc 1 routing flag"},
      {18, 1, 0, [](V& v) { EXPECT_EQ(v.settings().route[1], 1); }, "osc 2 routing 0 -> channel A flag"},
      {18, 1, 1, [](V& v) { EXPECT_EQ(v.settings().route[1], 0); }, "osc 2 routing 1 -> channel B flag"},
      {18, 2, -50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().noiseBalance, -0.5f); }, "noise balance"},
      {18, 9, 30, [](V& v) { EXPECT_FLOAT_EQ(v.settings().noiseBalance, 0.3f); }, "noise instance above 2"},
      {19, 0, 50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().crossfade, 0.75f); }, "crossfade"},
      {512, 1, 7.9f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].coarse[0], 7.0f); }, "wavetable coarse (int)"},
      {529, 0, 25, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[0].fine[1], 0.25f); }, "algorithmic fine"},
      {545, 1, -50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].fine[2], -0.5f); }, "resonator fine"},
      {548, 0, 30, [](V& v) { EXPECT_FLOAT_EQ(v.resonatorOsc(0).Bank().Stretch(), 0.3f); }, "resonator spread"},
      {550, 1, 64, [](V& v) { EXPECT_FLOAT_EQ(v.resonatorOsc(1).Bank().TimbreTarget(), 0.25f); }, "timbre /256"},
      {549, 0, -100, [](V& v) { EXPECT_FLOAT_EQ(v.resonatorOsc(0).Pan(), -1.0f); }, "resonator pan"},
      {552, 0, 10, [](V& v) { EXPECT_FLOAT_EQ(v.resonatorOsc(0).ColourFrequency(), 500.0f); }, "brightness x 50"},
      {769, 1, 40, [](V& v) { EXPECT_FLOAT_EQ(v.settings().filter[1].envAmount, 0.4f); }, "filter env amount"},
      {770, 0, 70, [](V& v) { EXPECT_FLOAT_EQ(v.settings().filter[0].resonance, 0.7f); }, "resonance"},
      {771, 1, 100, [](V& v) { EXPECT_FLOAT_EQ(v.settings().filter[1].drive, 1.0f); }, "drive curve"},
      {772, 0, 50, [](V& v) { EXPECT_FLOAT_EQ(v.settings().filter[0].kbdTrack, 0.5f); }, "key tracking"},
      {776, 1, 1, [](V& v) { EXPECT_EQ(v.settings().filter[1].exponential, 1); }, "exponential flag"},
      {1028, 3, 40, [](V& v) { EXPECT_FLOAT_EQ(v.envelope(3).sustainLevel(), 0.4f); }, "sustain /100"},
      {1031, 2, 4, [](V& v) { EXPECT_EQ(v.envelope(2).mode(), 4); }, "envelope type"},
      {1031, 2, 9, [](V& v) { EXPECT_EQ(v.envelope(2).mode(), 0); }, "envelope type out of range ignored"},
      {1032, 1, 2, [](V& v) { EXPECT_EQ(v.settings().pedalMode[1], 2); }, "pedal mode"},
      {1280, 2, 4, [](V& v) { EXPECT_EQ(v.lfo(2).type(), 4); }, "LFO 3 wave"},
      {1281, 1, 7.5f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().lfoRate[1], 7.5f); }, "LFO rate"},
      {1536, 0, 30, [](V& v) { EXPECT_FLOAT_EQ(v.settings().shaperCurve, 0.3f); }, "shaper curve"},
      {1538, 0, 3, [](V& v) { EXPECT_EQ(v.shaper().Type(), 3); }, "shaper type"},
      {1539, 0, 3, [](V& v) { EXPECT_EQ(v.settings().shaperInsert, 3); }, "shaper insert"},
      {1539, 0, 4, [](V& v) { EXPECT_EQ(v.settings().shaperInsert, 0); }, "shaper insert out of range ignored"},
      {2048, 1, 0, [](V& v) { EXPECT_EQ(v.settings().osc[1].bendEnable, 0); }, "pitch-bend enable"},
      {2050, 0, 3, [](V& v) { EXPECT_EQ(v.settings().osc[0].kbdMode, 3); }, "keyboard mode"},
      {2051, 0, 0, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[0].fmFactor, 0.1f); }, "FM factor 0"},
      {2051, 0, 1, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[0].fmFactor, 1.0f); }, "FM factor 1"},
      {2051, 0, 2, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[0].fmFactor, 2.0f); }, "FM factor 2"},
      {2051, 1, 3, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].fmFactor, 5.0f); }, "FM factor 3"},
      {2051, 1, 2.5f, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].fmFactor, 10.0f); }, "FM factor 2.5"},
      {2051, 1, -1, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].fmFactor, 10.0f); }, "FM factor other"},
      {2052, 1, 30, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[1].amOffset, 0.3f); }, "AM offset"},
      {2054, 0, 40, [](V& v) { EXPECT_FLOAT_EQ(v.settings().osc[0].randomDeviation, 0.4f); }, "random deviation"},
      {2055, 1, 80, [](V& v) { EXPECT_FLOAT_EQ(v.settings().ampGain[1], 0.8f); }, "amp gain"},
  };
  // A fresh rig per row keeps one row's value from becoming the next row's default, which would
  // hide the out-of-range rows.
  for (const DispatchCase& c : cases) {
    VoiceRig rig;
    rig.Param(c.number, c.instance, c.value);
    SCOPED_TRACE(c.what);
    c.check(*rig.voice);
  }
}

TEST(SynthVoiceParams, TuneWithAnInstancePrintsAndStillApplies) {
  VoiceRig rig;
  testing_support::LogCapture log;
  // Tune has no instances. Instance 3 logs the mismatch, but the value still lands, 100 giving
  // 1.0.
  rig.Param(0, 3, 100);
  EXPECT_EQ(log.Text(), "PARAM wrong index 3");
  EXPECT_FLOAT_EQ(rig.voice->settings().tune, 1.0f);
}

TEST(SynthVoiceParams, FilterTypeSelectsCoreAndMode) {
  struct Case {
    int type;
    FilterSlot::Route route;
    int setting;  // the core's mode, output or type; -1 none
  };
  // Types 2 and 3 pick Moog ladder modes 1 and 0, types 4..6 pick ladder-approximation outputs
  // 0..2, and types 7..10 pick SEM types 1..4. The other cores carry no setting.
  const Case cases[] = {
      {0, FilterSlot::kBypass, -1},        {1, FilterSlot::kFourPole, -1},
      {2, FilterSlot::kMoogLadder, 1},     {3, FilterSlot::kMoogLadder, 0},
      {4, FilterSlot::kLadderApprox, 0},   {5, FilterSlot::kLadderApprox, 1},
      {6, FilterSlot::kLadderApprox, 2},   {7, FilterSlot::kSem, 1},
      {8, FilterSlot::kSem, 2},            {9, FilterSlot::kSem, 3},
      {10, FilterSlot::kSem, 4},           {11, FilterSlot::kOnePoleFeedback, -1},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    // Instance 1 is filter B. Filter A's Moog-ladder default is checked each time to prove the
    // type is per channel.
    rig.Param(773, 1, static_cast<float>(c.type));
    FilterSlot& f = rig.voice->filter(1);
    EXPECT_EQ(f.GetRoute(), c.route) << c.type;
    if (c.route == FilterSlot::kMoogLadder) {
      EXPECT_EQ(f.MoogLadder().Mode(), c.setting) << c.type;
    } else if (c.route == FilterSlot::kLadderApprox) {
      EXPECT_EQ(f.LadderApprox().output, c.setting) << c.type;
    } else if (c.route == FilterSlot::kSem) {
      EXPECT_EQ(f.Sem().GetType(), c.setting) << c.type;
    }
    EXPECT_EQ(rig.voice->filter(0).GetRoute(), FilterSlot::kMoogLadder) << "channel A untouched";
  }
  VoiceRig rig;
  // 12 is one past the table, so filter A keeps its default core.
  rig.Param(773, 0, 12);
  EXPECT_EQ(rig.voice->filter(0).GetRoute(), FilterSlot::kMoogLadder) << "type 12 ignored";
}

// Every envelope type ends with a fast shutdown of a sounding envelope; the one-shot types
// drop the sustain level to 0, the sustaining ones take the sustain setting back.
TEST(SynthVoiceParams, EnvelopeTypeShutsTheEnvelopeDown) {
  struct Case {
    int type;
    float sustain;
  };
  // Types 0, 1 and 4 keep the 0.7 sustain posted at 1028, while 2, 3 and 6 drop it to 0.
  for (const Case& c : {Case{0, 0.7f}, Case{1, 0.7f}, Case{2, 0.0f}, Case{3, 0.0f}, Case{4, 0.7f}, Case{6, 0.0f}}) {
    VoiceRig rig;
    rig.Param(1028, 1, 70);
    rig.voice->Trigger(60, 1.0f, 0.0f);
    // Two hundred Process calls without buffers run the triggered envelope forward, and the ASSERT
    // confirms it is sounding before the type changes.
    for (int i = 0; i < 200; ++i) rig.voice->envelope(1).Process(nullptr, nullptr);
    ASSERT_NE(rig.voice->envelope(1).state(), EnvGen::kIdle);
    rig.Param(1031, 1, static_cast<float>(c.type));
    EXPECT_EQ(rig.voice->envelope(1).state(), EnvGen::kKillFade) << c.type;
    EXPECT_FLOAT_EQ(rig.voice->envelope(1).sustainLevel(), c.sustain) << c.type;
    // Envelope 0 is the neighbour, so a type change must reach only the addressed instance.
    EXPECT_NE(rig.voice->envelope(0).state(), EnvGen::kKillFade) << "other envelopes untouched";
  }
}

TEST(SynthVoiceParams, LinkedCutoffMovesBothAndIgnoresChannelB) {
  VoiceRig rig;
  // Unlinked, filter B's cutoff is its own, so 800 leaves filter A at its 300 default.
  rig.Param(768, 1, 800);
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[1].cutoff, 800.0f);
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].cutoff, 300.0f);
  // 774 value 1 links the filters. A's later cutoff is copied to B, and a cutoff then sent to B is
  // ignored, leaving 2000.
  rig.Param(774, 0, 1);
  rig.Param(768, 0, 2000);
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].cutoff, 2000.0f);
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[1].cutoff, 2000.0f);
  rig.Param(768, 1, 500);
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[1].cutoff, 2000.0f);
}

// Parameters posted together (a preset, a panel burst) take effect in the order they came:
// the link decides what a cutoff sent after it does, and nothing of one sent before it.
TEST(SynthVoiceParams, ParametersPostedTogetherApplyInTheOrderTheyCame) {
  struct Post {
    int32_t number, instance;
    float value;
  };
  struct Case {
    std::vector<Post> posts;
    float cutoffA, cutoffB;
  };
  // Row traces: in rows 1 and 2 the link precedes A's 1000, so B follows whether B's 2000 came
  // before or after. In row 3 the link comes last and copies nothing, leaving 1000 and 2000. In
  // row 4 unlinking before B's 2000 lets it land. In row 5 A's 700 before the link is overwritten
  // by the 1000 after it.
  const Case cases[] = {
      {{{774, 0, 1}, {768, 0, 1000}, {768, 1, 2000}}, 1000, 1000},
      {{{768, 1, 2000}, {774, 0, 1}, {768, 0, 1000}}, 1000, 1000},
      {{{768, 0, 1000}, {768, 1, 2000}, {774, 0, 1}}, 1000, 2000},
      {{{774, 0, 1}, {768, 0, 1000}, {774, 0, 0}, {768, 1, 2000}}, 1000, 2000},
      {{{768, 0, 700}, {774, 0, 1}, {768, 0, 1000}}, 1000, 1000},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    // All posts go in before a single ApplyParams, so queue order, not call-by-call application,
    // decides the outcome.
    for (const Post& p : c.posts) rig.voice->SetParam(false, p.instance, p.number, p.value);
    rig.voice->ApplyParams();
    // &c - cases is the row index for the failure message.
    EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].cutoff, c.cutoffA) << &c - cases;
    EXPECT_FLOAT_EQ(rig.voice->settings().filter[1].cutoff, c.cutoffB) << &c - cases;
  }
}

// Unlinked, filter B goes back to its own cutoff, the last one it was sent, whether that came
// before the unlink or after it in the same block, and however often the link was posted.
TEST(SynthVoiceParams, UnlinkingReturnsFilterBToItsOwnCutoff) {
  struct Post {
    int32_t number, instance;
    float value;
  };
  // Setup gives B its own 800, then links and sets A to 1000. Row 1: B's 3000 sent while linked is
  // still kept as its own and appears on unlinking. Row 2: unlink, 3000, relink and unlink again
  // still end on 3000. Row 3: unlinking alone returns 800. Row 4 stays linked, so A's 1500 moves
  // both.
  const struct {
    std::vector<Post> posts;
    float cutoffB;
  } cases[] = {
      {{{768, 1, 3000}, {774, 0, 0}}, 3000},
      {{{774, 0, 0}, {768, 1, 3000}, {774, 0, 1}, {774, 0, 0}}, 3000},
      {{{774, 0, 0}}, 800},
      {{{774, 0, 1}, {768, 0, 1500}}, 1500},
  };
  for (const auto& c : cases) {
    VoiceRig rig;
    rig.Param(768, 1, 800);
    rig.Param(774, 0, 1);
    rig.Param(768, 0, 1000);
    for (const Post& p : c.posts) rig.voice->SetParam(false, p.instance, p.number, p.value);
    rig.voice->ApplyParams();
    EXPECT_FLOAT_EQ(rig.voice->settings().filter[1].cutoff, c.cutoffB) << &c - cases;
    // Only row 4 moves filter A; every other row leaves it at 1000.
    EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].cutoff, c.cutoffB == 1500 ? 1500.0f : 1000.0f) << &c - cases;
  }
}

// The smoothed settings glide by the listed range per time at the block rate (375 blocks
// a second): a linked cutoff moves 17200 Hz in 0.5 s, a level 1.0 in 0.3 s.
TEST(SynthVoiceParams, SmoothedSettingsGlideAtTheirRates) {
  VoiceRig rig;
  // true marks the posts as smoothed. The cutoff target is 300 + 17200 = 17500 Hz, and level 100
  // targets 1.0.
  rig.voice->SetParam(true, 0, 768, 300.0f + 17200.0f * 0.1f / 0.1f);  // 0.1 s of unlinked travel
  rig.voice->SetParam(true, 0, 17, 100.0f);
  rig.voice->ApplyParams();
  const float blocksPerSecond = static_cast<float>(kRate) / kFrames;
  for (int b = 0; b < 10; ++b) rig.voice->SmoothControls();
  // Ten blocks at 17200/(0.1 × 375) ≈ 458.7 Hz per block give about 4887 Hz. The level gains
  // 10/(0.3 × 375) ≈ 0.0889.
  EXPECT_NEAR(rig.voice->settings().filter[0].cutoff, 300.0f + 10 * 17200.0f / (0.1f * blocksPerSecond), 0.5f);
  EXPECT_NEAR(rig.voice->settings().level[0], 10 * 1.0f / (0.3f * blocksPerSecond), 1e-4f);
  // 210 blocks exceed both the 37.5 blocks the cutoff needs and the 112.5 the level needs, so both
  // must sit exactly on target with no overshoot.
  for (int b = 0; b < 200; ++b) rig.voice->SmoothControls();
  EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].cutoff, 17500.0f);
  EXPECT_FLOAT_EQ(rig.voice->settings().level[0], 1.0f);
}

TEST(SynthVoiceParams, WavetableUnisonTableSetsTheVoiceCount) {
  // The index is the posted value 0..13, and the counts repeat in groups; for example, 5 gives 2
  // and 13 gives 4.
  const int counts[14] = {1, 2, 3, 4, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4};
  for (int v = 0; v < 14; ++v) {
    VoiceRig rig;
    // A table is attached so the wavetable oscillator has something to play, and the count is read
    // from the oscillator after one block.
    rig.voice->AttachWavetable(0, &SharedWavetable());
    rig.Param(516, 0, static_cast<float>(v));
    rig.Start(60, 1.0f);
    rig.Run(1);
    EXPECT_EQ(rig.voice->wavetableOsc(0).UnisonCount(), counts[v]) << v;
  }
  VoiceRig rig;
  rig.voice->AttachWavetable(0, &SharedWavetable());
  // 3 sets four voices, and the 14 and -1 that follow must not change it.
  rig.Param(516, 0, 3);
  rig.Param(516, 0, 14);
  rig.Param(516, 0, -1);
  rig.Start(60, 1.0f);
  rig.Run(1);
  EXPECT_EQ(rig.voice->wavetableOsc(0).UnisonCount(), 4) << "values outside 0..13 ignored";
}

// Numbers the voice does not handle, the engine's own numbers, the accepted-but-inert ones
// and instances beyond a module's count post nothing at all.
TEST(SynthVoiceParams, IgnoredNumbersAndInstancesPostNothing) {
  struct Case {
    int32_t number;
    int32_t instance;
  };
  // Alongside unhandled numbers such as 9, 600, 4095 and -1, rows probe instances past each
  // module's range, e.g. 2 for oscillators and filters, 3 for LFOs and 4 for envelope numbers.
  const Case cases[] = {
      {4, 0},    {5, 0},    {6, 0},    {8, 0},    {10, 0},   {11, 0},    {514, 0},  {523, 1},
      {530, 0},  {547, 1},  {555, 0},  {580, 0},  {1287, 0}, {1288, 2},  {1289, 1}, {9, 0},
      {600, 0},  {4095, 0}, {-1, 0},   {16, 2},   {512, 5},  {768, 2},   {773, 15}, {1026, 4},
      {1031, 7}, {1280, 3}, {1286, 9}, {2051, 2}, {549, 3},
  };
  // One rig serves all rows. Because nothing should queue, ParamsPending staying false also shows
  // that earlier rows left nothing behind.
  VoiceRig rig;
  for (const Case& c : cases) {
    rig.voice->SetParam(false, c.instance, c.number, 1.0f);
    EXPECT_FALSE(rig.voice->ParamsPending()) << c.number << "/" << c.instance;
  }
  // NaN and both infinities are refused before queuing, checked on the cutoff number.
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    rig.voice->SetParam(false, 0, 768, bad);
    EXPECT_FALSE(rig.voice->ParamsPending()) << "non-finite value " << bad;
  }
  // The same rig then accepts envelope 4's 1026, showing the refusals did not block later posts.
  rig.voice->SetParam(false, 3, 1026, 1.0f);
  EXPECT_TRUE(rig.voice->ParamsPending()) << "envelope 4 exists";
}

TEST(SynthVoiceParams, RoutesOutOfRangeAreRefusedWithTheMatrixCodes) {
  struct Case {
    int32_t slot, source, destination;
    int expected;
  };
  // Each range has its own code: source 32 or -1, destination 46 or -2, and slot 24 or -2. Slot
  // 255 with source 40 comes back as a bad source. Slot 3 routing source 0 to destination 0
  // returns 0.
  const Case cases[] = {
      {0, 32, 1, ModulationMatrix::kBadSource},     {0, -1, 1, ModulationMatrix::kBadSource},
      {0, 1, 46, ModulationMatrix::kBadDestination}, {0, 1, -2, ModulationMatrix::kBadDestination},
      {24, 1, 21, ModulationMatrix::kBadSlot},       {-2, 1, 21, ModulationMatrix::kBadSlot},
      {255, 40, 0, ModulationMatrix::kBadSource},    {3, 0, 0, 0},  // nothing to nothing: no change
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    // Amount 1.0 and the last argument 1 are the same for every row, and a refusal must also leave
    // nothing queued.
    EXPECT_EQ(rig.voice->SetRoute(c.slot, c.source, c.destination, 1.0f, 1), c.expected) << c.slot;
    EXPECT_FALSE(rig.voice->ParamsPending()) << c.slot;
  }
  VoiceRig rig;
  // SetRouteAmount refuses slot 24 and answers 0 for slot 255 without queuing. A valid slot
  // returns its own number and queues the change.
  EXPECT_EQ(rig.voice->SetRouteAmount(24, 1.0f), ModulationMatrix::kBadSlot);
  EXPECT_EQ(rig.voice->SetRouteAmount(255, 1.0f), 0);
  EXPECT_FALSE(rig.voice->ParamsPending());
  EXPECT_EQ(rig.voice->SetRouteAmount(5, 1.0f), 5);
  EXPECT_TRUE(rig.voice->ParamsPending());
}

// The voice counts itself as a user of its tables: the new one at once, the old one until
// the render has changed over between blocks.
TEST(SynthVoiceParams, WavetableUserCountsFollowTheChangeOver) {
  // The tables outlive the rig's scope so their counts can be read after the voice is destroyed.
  WaveTable a, b;
  {
    VoiceRig rig;
    rig.voice->AttachWavetable(0, &a);
    EXPECT_EQ(a.RefCount(), 1);
    // ApplyParams is where the render takes up a requested table, and only then does the previous
    // table lose its count.
    rig.voice->ApplyParams();
    rig.voice->AttachWavetable(0, &b);
    EXPECT_EQ(b.RefCount(), 1);
    EXPECT_EQ(a.RefCount(), 1) << "still played until the next block";
    rig.voice->ApplyParams();
    EXPECT_EQ(a.RefCount(), 0);
    // Attaching a and then nullptr before any ApplyParams means a is never taken, so its count
    // returns to 0 at once.
    rig.voice->AttachWavetable(0, &a);
    rig.voice->AttachWavetable(0, nullptr);
    EXPECT_EQ(a.RefCount(), 0) << "a request replaced before it was taken";
    // Oscillator 1 takes a, while index 5 is refused and leaves b's count at 1.
    rig.voice->AttachWavetable(1, &a);
    rig.voice->AttachWavetable(5, &b);
    EXPECT_EQ(b.RefCount(), 1) << "oscillator 5 does not exist";
  }
  EXPECT_EQ(a.RefCount(), 0) << "the voice lets go of everything it held";
  EXPECT_EQ(b.RefCount(), 0);
}

TEST(SynthVoicePitch, NoteKeyboardModeAndTuneGiveTheFormulasFrequency) {
  struct Case {
    int note;
    int kbdMode;
    float coarse;
    float tune;
    float expectedHz;
  };
  // f(s, o) = 103.6 × 2^((s − 8)/12 + (o − 4)). Note 69 is octave 5, semitone 9: 103.6 × 2^(1/12)
  // × 2 ≈ 219.52, and coarse 12 doubles it to 439.04.
  const auto f = [](double semitones, double octave) {
    return static_cast<float>(103.6 * std::pow(2.0, (semitones - 8.0) / 12.0 + (octave - 4.0)));
  };
  const Case cases[] = {
      {69, 0, 0, 0, 219.52f},                 // the tuning as built: an octave and 5 cents below A440
      {69, 0, 12, 0, 439.04f},
      {60, 0, 0, 0, f(0, 5)},
      {60, 0, -3, 50, f(-3 + 0.5, 5)},
      {60, 3, 0, 0, f(0, 4)},                 // fixed octave 4, semitone 0, whatever the key
      {100, 3, 0, 0, f(0, 4)},
  };
  for (const Case& c : cases) {
    VoiceRig rig;
    // With the algorithmic type, 528 is its coarse tune. Tune 50 adds half a semitone, as the f(-3
    // + 0.5, 5) row shows.
    rig.Param(16, 0, SynthVoice::kAlgorithmic);
    rig.Param(528, 0, c.coarse);
    rig.Param(0, 0, c.tune);
    // Keyboard mode 3 ignores the key, so notes 60 and 100 both give octave 4, semitone 0.
    rig.Param(2050, 0, static_cast<float>(c.kbdMode));
    rig.voice->Trigger(c.note, 1.0f, 0.0f);
    // The tolerance is 0.02 % of the expected frequency.
    EXPECT_NEAR(rig.voice->settings().osc[0].current, c.expectedHz, c.expectedHz * 2e-4f) << c.note;
  }
}

TEST(SynthVoicePitch, GlideModesStepTowardTheTarget) {
  VoiceRig rig;
  // A separate rig's first note gives the glide's start point, since each case rig triggers the
  // same note 57 first.
  rig.voice->Trigger(57, 1.0f, 0.0f);
  const float from = rig.voice->settings().osc[0].current;
  struct Case {
    int mode;
    float glideTime;
    float glideRate;
  };
  for (const Case& c : {Case{1, 0.1f, 0}, Case{2, 0.1f, 30}}) {
    VoiceRig r;
    r.voice->Trigger(57, 1.0f, 0.0f);
    r.Param(1, 0, static_cast<float>(c.mode));
    r.Param(2, 0, c.glideTime);
    r.Param(3, 0, c.glideRate);
    r.Param(7, 0, 0);
    r.voice->Trigger(69, 1.0f, 0.0f);
    const float to = r.voice->settings().osc[0].target;
    EXPECT_NEAR(to, 219.52f, 0.05f);
    EXPECT_FLOAT_EQ(r.voice->settings().osc[0].current, from) << "the render moves it";
    // Mode 1 is linear: 0.1 s over blocks of 128/48000 s is 37.5 blocks, so each step moves 1/37.5
    // of the distance. Mode 2 with rate 30 moves (1.1 − 0.3) × 0.05 = 0.04 of the remaining
    // distance per step.
    const float step = c.mode == 1 ? (to - from) / (c.glideTime / (128.0f / 48000.0f))
                                   : (to - from) * (1.1f - c.glideRate * 0.01f) * 0.05f;
    // One AdvanceGlide is one block's step; Trigger only set the target.
    r.voice->AdvanceGlide();
    EXPECT_NEAR(r.voice->settings().osc[0].current, from + step, 1e-3f) << c.mode;
    // A bare 0.04 proportional step would still leave about 1.6 % of the distance after 101 steps,
    // so the exact match requires the glide to land on the target.
    for (int b = 0; b < 100; ++b) r.voice->AdvanceGlide();
    EXPECT_FLOAT_EQ(r.voice->settings().osc[0].current, to) << c.mode;
  }
  // Keyboard glide mode 2: a sounding note start jumps to the target.
  VoiceRig jump;
  jump.voice->Trigger(57, 1.0f, 0.0f);
  jump.Param(1, 0, 1);
  jump.voice->Trigger(69, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(jump.voice->settings().osc[0].current, jump.voice->settings().osc[0].target);
}

TEST(SynthVoicePitch, FilterKeyTrackingFactors) {
  struct Case {
    int note;
    float track;  // percent
    float factor;
  };
  // Tracking is relative to note 51, with factor 2^((note − 51)/12 × track/100). Note 63 at 50 %
  // gives 2^0.5, and at 0 % any note gives 1.
  const Case cases[] = {{51, 100, 1.0f}, {63, 100, 2.0f}, {39, 100, 0.5f}, {63, 50, std::sqrt(2.0f)}, {99, 0, 1.0f}};
  for (const Case& c : cases) {
    VoiceRig rig;
    rig.Param(772, 1, c.track);
    rig.voice->Trigger(c.note, 1.0f, 0.0f);
    EXPECT_NEAR(rig.voice->settings().filter[1].keyFactor, c.factor, 1e-3f) << c.note;
    // Only filter B was given tracking, so A's factor stays 1.
    EXPECT_FLOAT_EQ(rig.voice->settings().filter[0].keyFactor, 1.0f);
  }
}

TEST(SynthVoiceNotes, VelocityZeroSetsThePitchButStartsNoEnvelope) {
  VoiceRig rig;
  // Velocity 0 stores the note and its pitch but leaves all four envelopes idle, so the voice
  // reports finished. A nonzero velocity on the same note then starts it.
  rig.voice->Trigger(69, 0.0f, 0.0f);
  EXPECT_EQ(rig.voice->note(), 69);
  EXPECT_NEAR(rig.voice->settings().osc[0].current, 219.52f, 0.05f);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(rig.voice->envelope(e).state(), EnvGen::kIdle) << e;
  EXPECT_TRUE(rig.voice->IsFinished());
  rig.voice->Trigger(69, 0.5f, 0.0f);
  EXPECT_FALSE(rig.voice->IsFinished());
}

}  // namespace
}  // namespace voice_test
