// One stray value (NaN, infinity, a control far outside its range) reaching a module of the
// voice: whatever that block gives, the next normal blocks are finite and audible again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/MultiWaveReader.h"
#include "data/SampleFile.h"
#include "engine/AlgOsc.h"
#include "engine/EnvGen.h"
#include "engine/ExciterResonatorOsc.h"
#include "numeric/FftProcessor.h"
#include "engine/FilterSlot.h"
#include "engine/RegionPlayer.h"
#include "engine/Shaper.h"
#include "engine/SpectralWaveOsc.h"
#include "engine/VoiceLfo.h"
#include "platform/Denormals.h"
#include "platform/LogSink.h"
#include "tests/engine/SpectralWaveOscFixture.h"

namespace {
namespace stray_input_test {

// Every test here runs blocks of 128 frames; the LFO test's 375 Hz sample rate makes one such
// block a third of a second.
constexpr int kFrames = 128;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Each recovery test runs once per value here, so every module sees NaN and both infinities.
constexpr float kStrays[] = {kNaN, kInf, -kInf};

// Peak of a block, or NaN when any sample is not finite.
float Peak(const std::vector<float>& x) {
  // A non-finite sample returns NaN at once, and every comparison with NaN is false, so any
  // EXPECT_GT on a Peak fails whenever the checked block holds NaN or infinity, as well as when it
  // is too quiet.
  float peak = 0.0f;
  for (float v : x) {
    if (!std::isfinite(v)) return kNaN;
    peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

// Any value that is neither NaN nor positive is labelled "-inf", which names kStrays correctly and
// nothing else.
std::string Name(float v) { return std::isnan(v) ? "NaN" : (v > 0.0f ? "+inf" : "-inf"); }

class StrayInput : public ::testing::Test {
 protected:
  // Each test runs with this guard alive from fixture construction to teardown, so the modules are
  // tested under the mode it sets.
  platform::ScopedFlushToZero ftz_;
};

// Type 0 is skipped. The stray goes into sample 40 of the left input only, yet both outputs of the
// following clean block must exceed 0.05, so bad state must not stay in either channel or leak
// across.
TEST_F(StrayInput, FilterResetsAfterOneNonFiniteSample) {
  std::vector<float> tone(kFrames);
  for (int i = 0; i < kFrames; ++i) tone[i] = 0.5f * std::sin(0.2f * i);
  for (int type = 1; type < FilterSlot::kTypeCount; ++type) {
    for (float stray : kStrays) {
      FilterSlot slot;
      slot.SetSampleRate(48000.0f);
      slot.SetFrames(kFrames);
      slot.SetType(type);
      std::vector<float> left = tone, right = tone, outLeft(kFrames), outRight(kFrames);
      left[40] = stray;
      slot.Process(left.data(), right.data(), outLeft.data(), outRight.data(), 2000.0f, 0.5f);
      // The clean block writes over the outputs of the stray block, so only the recovered output
      // is checked.
      slot.Process(tone.data(), tone.data(), outLeft.data(), outRight.data(), 2000.0f, 0.5f);
      EXPECT_GT(Peak(outLeft), 0.05f) << "type " << type << " " << Name(stray);
      EXPECT_GT(Peak(outRight), 0.05f) << "type " << type << " " << Name(stray);
    }
  }
}

TEST_F(StrayInput, ShaperMapsNaNToSilence) {
  // The sink is silenced only around construction; passing nullptr afterwards restores the default
  // so later tests still log.
  platform::SetLogSink([](const char*, void*) {}, nullptr);  // the constructor's self-test
  Shaper shaper;
  platform::SetLogSink(nullptr, nullptr);
  shaper.SetBlockSize(4);
  const std::vector<float> zero(4, 0.0f);
  // Types kSine through kQuantise are each driven with NaN in alternate samples, with the
  // positions differing between the two channels.
  for (int type = Shaper::kSine; type <= Shaper::kQuantise; ++type) {
    shaper.SetType(type);
    std::vector<float> left = {0.3f, kNaN, -0.3f, kNaN}, right = {kNaN, 0.2f, kNaN, -0.2f};
    shaper.Process(left.data(), right.data(), zero.data(), zero.data(), -0.5f, 1.0f);
    // A NaN input must come out as exactly zero, not merely finite, while its finite neighbour
    // must stay finite.
    EXPECT_EQ(left[1], 0.0f) << type;
    EXPECT_EQ(right[0], 0.0f) << type;
    EXPECT_TRUE(std::isfinite(left[0]) && std::isfinite(right[1])) << type;
  }
}

TEST_F(StrayInput, EnvelopeRefusesNonFiniteSettings) {
  struct Case {
    const char* what;
    void (*apply)(EnvGen&, float);
  };
  const Case cases[] = {
      {"sustain", [](EnvGen& e, float v) { e.SetSustain(v); }},
      {"applied sustain", [](EnvGen& e, float v) { e.ApplySustain(v); }},
      {"velocity amount", [](EnvGen& e, float v) { e.SetVelocityAmount(v); }},
      {"attack", [](EnvGen& e, float v) { e.SetAttack(v); }},
      {"decay", [](EnvGen& e, float v) { e.SetDecay(v); }},
      {"release", [](EnvGen& e, float v) { e.SetRelease(v); }},
      {"velocity", [](EnvGen& e, float v) { e.Trigger(v); }},
  };
  for (const Case& c : cases) {
    for (float stray : kStrays) {
      EnvGen env;
      env.SetSampleRate(48000.0f);
      env.SetAttack(5.0f);
      env.SetDecay(50.0f);
      env.SetSustain(0.5f);
      env.SetVelocityAmount(0.5f);
      env.Trigger(1.0f);
      // A hundred samples at 5 ms attack put the envelope partway through its attack, so the stray
      // lands on a running envelope rather than an idle one.
      for (int i = 0; i < 100; ++i) env.Process(nullptr, nullptr);
      c.apply(env, stray);
      for (int i = 0; i < kFrames; ++i) env.Process(nullptr, nullptr);
      env.Trigger(0.8f);
      // 4800 samples is 0.1 s at 48 kHz, long enough for a 5 ms attack to peak and above the 0.1
      // threshold even at sustain 0.5.
      std::vector<float> out(4800);
      for (float& v : out) v = env.Process(nullptr, nullptr);
      EXPECT_GT(Peak(out), 0.1f) << c.what << " " << Name(stray);
    }
  }
}

TEST_F(StrayInput, AlgorithmicOscillatorRecoversFromStrayInputs) {
  FftProcessor fft;
  // BuildTable needs forward and inverse transforms of length kN, so both are set up before the
  // first block.
  fft.InitForward(AlgOsc::kN);
  fft.InitInverse(AlgOsc::kN);
  struct Case {
    const char* what;
    int input;  // -1: a setter
    void (*set)(AlgOsc&, float);
  };
  const Case cases[] = {
      {"pan input", AlgOsc::kInputPan, nullptr},
      {"shape input", AlgOsc::kInputShape, nullptr},
      {"detune input", AlgOsc::kInputDetune, nullptr},
      {"pan", -1, [](AlgOsc& o, float v) { o.SetPan(v); }},
      {"shape", -1, [](AlgOsc& o, float v) { o.SetShape(v); }},
      {"detune", -1, [](AlgOsc& o, float v) { o.SetDetune(v); }},
      {"phase", -1, [](AlgOsc& o, float v) { o.SetPhase(v); }},
      {"spread", -1, [](AlgOsc& o, float v) { o.SetSpread(v); }},
  };
  for (const Case& c : cases) {
    for (float stray : kStrays) {
      AlgOsc osc;
      osc.SetSampleRate(48000);
      osc.SetBlockSize(kFrames);
      osc.Reset();
      float input = 0.0f;
      // Input cases read the control through a pointer to the local `input`, so setting `input`
      // between blocks changes what the next SmoothControls sees.
      if (c.input >= 0) osc.SetInput(c.input, &input);
      std::vector<float> left(kFrames), right(kFrames);
      auto block = [&] {
        osc.SmoothControls();
        osc.BuildTable(fft);
        osc.OscDetune(left.data(), right.data(), nullptr, 0.0f, 440.0f, nullptr);
      };
      block();
      // Only the input path is put back to 0 afterwards; a setter's stray stays in place, so for
      // those cases the third block must sound with the stray value still set.
      if (c.input >= 0) input = stray; else c.set(osc, stray);
      block();
      input = 0.0f;
      block();
      // Only the third block is checked: the first is clean and the stray block may give anything.
      EXPECT_GT(Peak(left), 0.1f) << c.what << " " << Name(stray);
      EXPECT_GT(Peak(right), 0.1f) << c.what << " " << Name(stray);
    }
  }
}

TEST_F(StrayInput, WavetableOscillatorRecoversFromStrayInputs) {
  FftProcessor fft;
  fft.InitForward(SpectralWaveOsc::kTableLength);
  fft.InitInverse(SpectralWaveOsc::kTableLength);
  struct Case {
    const char* what;
    int input;  // -1: a setter
    void (*set)(SpectralWaveOsc&, float);
  };
  const Case cases[] = {
      {"pan input", SpectralWaveOsc::kInputPan, nullptr},
      {"morph input", SpectralWaveOsc::kInputMorph, nullptr},
      {"position input", SpectralWaveOsc::kInputPosition, nullptr},
      {"detune input", SpectralWaveOsc::kInputDetune, nullptr},
      {"pan", -1, [](SpectralWaveOsc& o, float v) { o.SetPan(v); }},
      {"morph", -1, [](SpectralWaveOsc& o, float v) { o.SetSpectralMorph(v); }},
      {"position", -1, [](SpectralWaveOsc& o, float v) { o.SetPosition(v); }},
      {"bend", -1, [](SpectralWaveOsc& o, float v) { o.SetBend(v); }},
      {"detune", -1, [](SpectralWaveOsc& o, float v) { o.SetUnisonDetune(v); }},
  };
  for (const Case& c : cases) {
    for (float stray : kStrays) {
      SpectralWaveOsc osc;
      osc.SetSampleRate(48000);
      osc.SetBlockSize(kFrames);
      osc.Reset();
      // The oscillator plays the fixture's shared wavetable, and the transforms above are sized to
      // kTableLength to match it.
      osc.SetWavetable(&wtosc_test::SharedTable());
      float input = 0.0f;
      if (c.input >= 0) osc.SetInput(c.input, &input);
      std::vector<float> left(kFrames), right(kFrames);
      auto block = [&] {
        osc.SmoothControls();
        osc.BuildTable(fft);
        osc.Render(left.data(), right.data(), nullptr, 0.0f, 440.0f, 0.0f, nullptr, nullptr);
      };
      block();
      if (c.input >= 0) input = stray; else c.set(osc, stray);
      block();
      input = 0.0f;
      block();
      EXPECT_GT(Peak(left), 0.05f) << c.what << " " << Name(stray);
      EXPECT_GT(Peak(right), 0.05f) << c.what << " " << Name(stray);
    }
  }
}

TEST_F(StrayInput, LfoAmplitudeAndSampleGainRefuseNonFiniteValues) {
  for (float stray : kStrays) {
    VoiceLfo lfo;
    lfo.SetSampleRate(375.0f);
    lfo.SetBlockSize(kFrames);
    lfo.SetType(0);
    lfo.SetAmplitude(1.0f);
    // The stray comes after a valid amplitude of 1, and a peak above 0.5 is expected, so a refused
    // stray must leave an audible amplitude rather than silence.
    lfo.SetAmplitude(stray);
    std::vector<float> values(kFrames);
    lfo.Process(values.data(), 0.0f, 20.0f);
    EXPECT_GT(Peak(values), 0.5f) << "LFO amplitude " << Name(stray);

    MultiWaveReader set;
    auto wave = std::make_unique<SampleFile>();
    // The sample set is 4096 frames of constant 0.5 at 48 kHz, with one region rooted at key 69;
    // NoteOn(69) plays it at its root pitch, so the left peak stays near 0.5 whenever the stray
    // gain is refused.
    wave->Samples() = {std::vector<float>(4096, 0.5f)};
    wave->SetSampleRate(48000);
    set.AddItem(std::move(wave));
    MswfRegion region;
    region.rootKey = 69;
    set.Regions().push_back(region);
    platform::SetLogSink([](const char*, void*) {}, nullptr);  // the note's region line
    RegionPlayer player;
    player.SetFrames(kFrames);
    player.AttachSample(&set);
    player.SetGain(stray);
    player.NoteOn(69, 1.0f);
    std::vector<float> left(kFrames), right(kFrames);
    player.Render(left.data(), right.data(), nullptr, 0.0f);
    // The sample is detached before the set goes out of scope at the end of the iteration, and the
    // log sink is restored only after that.
    player.AttachSample(nullptr);
    platform::SetLogSink(nullptr, nullptr);
    EXPECT_GT(Peak(left), 0.1f) << "sample gain " << Name(stray);
  }
}

TEST_F(StrayInput, ResonatorTimbreOutsideItsRangeStaysBounded) {
  std::vector<float> reference;
  // The values cover the range ends, points just outside and far outside it, NaN and infinity;
  // each must sound above 0.01 and stay below 10.
  for (float timbre : {0.0f, 1.0f, -0.5f, 1.5f, 2.0f, -3.0f, 40.0f, kNaN, kInf}) {
    ExciterResonatorOsc osc;
    osc.SetBlockSize(kFrames);
    osc.SetSampleRate(48000);
    // A fixed noise seed makes the excitation the same for every timbre, so the runs differ only
    // in timbre.
    osc.SeedNoise(7u);
    osc.Bank().SetTimbre(timbre);
    osc.Start();
    std::vector<float> left(kFrames), right(kFrames), all;
    // Forty blocks of both channels are gathered so that Peak also catches a slow blow-up, not
    // just the first block.
    for (int b = 0; b < 40; ++b) {
      osc.Process(left.data(), right.data(), 440.0f);
      all.insert(all.end(), left.begin(), left.end());
      all.insert(all.end(), right.begin(), right.end());
    }
    const float peak = Peak(all);
    EXPECT_GT(peak, 0.01f) << timbre;
    EXPECT_LT(peak, 10.0f) << timbre;
  }
}

}  // namespace stray_input_test
}  // namespace
