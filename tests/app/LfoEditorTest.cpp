// The LFO editor alone over the page rig: the preview against the engine's voice LFO, the
// user wave against the engine's user cycle, the step bytes, the panel keys, SYNC and
// SMOOTH, the live bar and phase, the rate shown against the rate a rendered note plays, and
// its pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/CSynthEngine.h"
#include "engine/UserLfoWave.h"
#include "engine/VoiceLfo.h"
#include "numeric/MathTables.h"
#include "pages/editors/modLFO.h"
#include "pages/widgets/uxScopeView.h"
#include "pages/widgets/uxWaveEdit.h"
#include "platform/Denormals.h"
#include "tests/app/PageRig.h"
#include "tests/support/AllocCounter.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace lfo_editor_test {

using page_rig::PageRig;

constexpr uint32_t kPartD = 0x30000;
constexpr int kPart = 3;

class LfoEditor : public ::testing::Test {
 protected:
  modLFO& Build(int lfo = 1, uint32_t part = kPartD) {
    return rig.Build(part | static_cast<uint32_t>(lfo) << 12, "LFO", uxPOINT(0, 40), 800, 440, uxCOLOR(0));
  }
  void Panel(int canId, float value, int part = kPart) {
    tagUX_Message msg(EN_MSG_SET_VALUE, canId, part);
    msg.pData = &value;
    rig.Give(msg);
  }
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : rig.services.Take())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  float Wave() { return rig.page().ValueLabel(modLFO::kWave)->GetFloatRawValue(); }

  PageRig<modLFO> rig;
};

TEST_F(LfoEditor, ThePreviewIsTheEnginesVoiceLfoAtHalfScale) {
  for (int wave : {VoiceLfo::kSin, VoiceLfo::kTri, VoiceLfo::kRampUp, VoiceLfo::kPulseDown3, VoiceLfo::kSinExp}) {
    modLFO& page = Build();
    rig.Show();
    page.ApplyValue(24, 50.0f);  // the preview ignores RATE, DEPTH and DELAY
    page.ApplyValue(8, 90.0f);
    page.ApplyValue(0, 3.0f);
    page.ApplyValue(16, static_cast<float>(wave));
    VoiceLfo lfo;
    lfo.SetSampleRate(1024.0f);
    lfo.SetBlockSize(1);
    lfo.SetAmplitude(0.8f);
    lfo.SetType(wave);
    for (int i = 0; i < modLFO::kPreviewPoints; ++i) {
      float v = 0.0f;
      lfo.Process(&v, 0.0f, 2.0f);
      ASSERT_FLOAT_EQ(page.Scope()->Points()[i].a, 0.5f * v) << "wave " << wave << " point " << i;
    }
  }
}

TEST_F(LfoEditor, TheUserWaveSwapsTheViewsAndSendsItsSteps) {
  modLFO& page = Build(2);
  rig.Show();
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, kPart, 0));
  rig.services.Take();
  page.ApplyValue(16, 11.0f);
  EXPECT_TRUE(page.WaveEditor()->isEnabled());
  EXPECT_FALSE(page.Scope()->isEnabled());
  // No stored steps: the rising ramp k / 16, sent as bytes k x 255 / 16.
  std::string ramp = "SetLfoStepData 1 32000";
  for (int k = 0; k < 16; ++k) ramp.append(" ").append(std::to_string(k * 255 / 16));
  const std::vector<std::string> calls = rig.services.Take();
  EXPECT_EQ(calls.front(), ramp);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "sendPanelText 405 3 [USER]"), calls.end());
  // A finished stroke sends them again; a press alone does not.
  rig.Give(tagUX_Message(UX_MSG_TOUCH_EVENT, 100, 200, TYPE_PRESS));
  EXPECT_TRUE(Calls("SetLfoStepData").empty());
  rig.Give(tagUX_Message(UX_MSG_TOUCH_EVENT, 100, 200, TYPE_RELEASE));
  EXPECT_EQ(Calls("SetLfoStepData").size(), 1u);
  page.ApplyValue(16, 4.0f);
  EXPECT_FALSE(page.WaveEditor()->isEnabled());
  EXPECT_TRUE(page.Scope()->isEnabled());
  EXPECT_TRUE(Calls("SetLfoStepData").empty());
}

TEST_F(LfoEditor, StoredStepsAndStoredWavesComeBackOnReload) {
  std::vector<uint8_t> record(1 + 32, 0);
  record[0] = 16;
  for (int k = 0; k < 16; ++k) record[1 + static_cast<std::size_t>(k)] = static_cast<uint8_t>(255 - 10 * k);
  const struct {
    std::vector<uint8_t> record;
    float storedWave;
    float firstLevel, lastLevel;
    float wave;
  } cases[] = {
      // A wave beyond the list is refused: the LFO plays on with the one it had.
      {record, 13.0f, 1.0f, 105.0f / 255.0f, 0.0f},
      {{}, 2.0f, 0.0f, 15.0f / 16.0f, 2.0f},
      {{15, 9, 9, 9}, 11.0f, 0.0f, 15.0f / 16.0f, 11.0f},  // a short record counts as none
  };
  for (const auto& c : cases) {
    rig.services.lfoSteps.clear();
    if (!c.record.empty()) rig.services.lfoSteps[(0 << 12) | (kPart << 16)] = c.record;
    rig.services.params[kPartD | 0x500] = c.storedWave;
    modLFO& page = Build(0);
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    EXPECT_FLOAT_EQ(page.WaveEditor()->Level(0), c.firstLevel);
    EXPECT_FLOAT_EQ(page.WaveEditor()->Level(15), c.lastLevel);
    EXPECT_EQ(Wave(), c.wave);
    EXPECT_EQ(page.WaveEditor()->isEnabled(), c.wave == 11.0f);
  }
}

TEST_F(LfoEditor, WaveKeysStopAtTheEndsAndTheSyncKeyWraps) {
  modLFO& page = Build(1);
  rig.Show();
  const int waveKey = 388 + 8, syncKey = 387 + 8;
  Panel(waveKey, 3.0f);
  EXPECT_EQ(Wave(), 0.0f) << "no step below SIN";
  for (int i = 0; i < 14; ++i) Panel(waveKey, 2.0f);
  EXPECT_EQ(Wave(), 12.0f) << "no step past SMOOTH";
  EXPECT_FALSE(page.WaveEditor()->isEnabled()) << "the smooth wave has no table to edit";
  Panel(waveKey, 4.0f);
  EXPECT_EQ(Wave(), 12.0f);
  Panel(waveKey, 3.0f);
  EXPECT_EQ(Wave(), 11.0f);
  EXPECT_TRUE(page.WaveEditor()->isEnabled()) << "[USER] edits its table";
  Panel(waveKey, 2.0f, 0);
  EXPECT_EQ(Wave(), 11.0f) << "another part's key";

  const struct {
    float sync;
    bool rate;
  } steps[] = {{1.0f, true}, {2.0f, false}, {3.0f, false}, {0.0f, true}};
  for (const auto& s : steps) {
    rig.services.Take();
    Panel(syncKey, 1.0f);
    EXPECT_EQ(page.ValueLabel(modLFO::kSync)->GetFloatRawValue(), s.sync);
    EXPECT_EQ(Calls("sendPanelEnum"),
              std::vector<std::string>{"sendPanelEnum 395 3 " + std::to_string(static_cast<int>(s.sync))});
    EXPECT_EQ(page.ValueLabel(modLFO::kRate)->isActive(), s.rate) << s.sync;
    EXPECT_EQ(page.ValueLabel(modLFO::kNote)->isActive(), !s.rate) << s.sync;
    EXPECT_EQ(page.ValueLabel(modLFO::kDiv)->isActive(), !s.rate) << s.sync;
  }
}

TEST_F(LfoEditor, SmoothSetsTheGlideAndTheUserCurveIsTheEnginesCycle) {
  const struct {
    float smooth, glide;
  } cases[] = {{0.0f, 1.0f}, {100.0f, 0.0f}, {50.0f, 0.5f}, {150.0f, 0.0f}, {-10.0f, 1.0f}};
  modLFO& page = Build();
  for (const auto& c : cases) {
    page.ApplyValue(28, c.smooth);
    EXPECT_FLOAT_EQ(page.WaveEditor()->Glide(), c.glide) << c.smooth;
  }
  // The editor's curve, resampled onto the engine's 64 points a step, is the cycle the engine
  // builds from the same 16 bytes and smoothing.
  uint8_t bytes[16];
  std::srand(7);
  for (int k = 0; k < 16; ++k) {
    bytes[k] = static_cast<uint8_t>(std::rand() % 256);
    page.WaveEditor()->SetLevel(k, bytes[k] / 255.0f);
  }
  for (float smooth : {0.0f, 50.0f, 100.0f}) {
    page.ApplyValue(28, smooth);
    float cycle[UserLfoWave::kMaxPoints];
    ASSERT_EQ(UserLfoWave::Build(bytes, 16, smooth * 0.01f, cycle), 16 * UserLfoWave::kSegmentPoints);
    const uxWaveEdit* editor = page.WaveEditor();
    const int perStep = editor->CurveLength() / 16;
    ASSERT_GT(perStep, 0);
    for (int i = 0; i < editor->CurveLength(); ++i) {
      const int step = i / perStep, j = i % perStep;
      const int at = step * UserLfoWave::kSegmentPoints + (j + 1) * UserLfoWave::kSegmentPoints / perStep - 1;
      const float from = step == 0 ? 0.0f : bytes[step - 1] / 255.0f, to = bytes[step] / 255.0f;
      const float tolerance = 0.2f * std::fabs(to - from) + 0.01f;
      ASSERT_NEAR(2.0f * editor->Curve()[i] - 1.0f, cycle[at], tolerance) << "smooth " << smooth << " point " << i;
    }
  }
}

TEST_F(LfoEditor, TheBarAndMarkerFollowTheVoicesLfo) {
  VoiceStatus& voice = rig.services.voices[kPart];
  voice.lfo[1].output = 1.7f;
  voice.lfo[1].phase = 0.25f;
  modLFO& page = Build(1);
  rig.Show();
  page.OnPaint();
  EXPECT_FLOAT_EQ(page.Bar()->getLevel(), 1.0f) << "limited to the bar's top";
  EXPECT_EQ(page.Scope()->Marker(), 128);
  page.ApplyValue(16, 2.0f);
  page.OnPaint();
  EXPECT_EQ(page.Scope()->Marker(), 128) << "the voice's record already turned the rising ramp's phase round";
  voice.lfo[1].output = -0.5f;
  page.OnPaint();
  EXPECT_FLOAT_EQ(page.Bar()->getLevel(), -0.5f);
  // LFO number 3 and a part without a voice record: nothing read, nothing broken.
  modLFO& third = Build(3);
  rig.Show();
  third.OnPaint();
  third.ApplyValue(16, 11.0f);
  modLFO& lone = Build(0, 0x60000);
  rig.Show();
  lone.OnPaint();
  EXPECT_EQ(lone.Scope()->Marker(), -1);
}

// The marker moves on the screen at the GUI's paints, with nothing else changing on the page.
TEST_F(LfoEditor, TheMarkerIsRedrawnWhereTheLfoNowIs) {
  VoiceStatus& voice = rig.services.voices[kPart];
  voice.lfo[1].phase = 0.25f;
  modLFO& page = Build(1);
  rig.Show();
  rig.Paint();
  // Yellow pixels down the view's column (the view's left edge is at screen x 10).
  const auto markerRows = [&](int column) {
    int rows = 0;
    for (int y = 100; y < 400; ++y) rows += rig.Pixel(10 + column, y) == 0xFFFF00u ? 1 : 0;
    return rows;
  };
  ASSERT_GT(markerRows(128), 200);
  for (const float phase : {0.5f, 0.75f}) {
    voice.lfo[1].phase = phase;
    for (int paint = 0; paint < 4; ++paint) page.OnPaint();
    const int column = static_cast<int>(phase * 512.0f);
    EXPECT_GT(markerRows(column), 200) << phase;
    EXPECT_LT(markerRows(128), 10) << phase;
  }
}

// The live marker is a line: beside it the view is the same wherever the marker stands.
TEST_F(LfoEditor, TheLiveMarkerCarriesNoLabel) {
  VoiceStatus& voice = rig.services.voices[kPart];
  const auto screenWithMarkerAt = [&](float phase) {
    voice.lfo[1].phase = phase;
    Build(1);
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.dc.FillScreen(0);
    rig.Paint();
    return rig.Screen();
  };
  const toolkit_test::Picture near = screenWithMarkerAt(0.25f), far = screenWithMarkerAt(0.75f);
  // Right of the marker at column 128 (screen x 138), where a label would stand.
  for (int y = 90; y < 130; ++y)
    for (int x = 150; x < 200; ++x) ASSERT_EQ(near.at(x, y), far.at(x, y)) << x << ", " << y;
}

timespec FrozenNow() { return timespec{100, 0}; }

// The rate an LFO of part A plays at `hz`, measured on a note the engine renders: a sine of
// about 1756 Hz through VCA 1, whose gain the LFO moves by 30 % around 1. The squared output carries the
// gain's square; its strongest line between 100 and 370 Hz, searched over 4 s of it, is the rate
// heard (an LFO stepped once a block also makes lines at the block rate less and plus its rate).
double PlayedLfoRate(int lfo, float hz) {
  constexpr int32_t kRate = 48000, kFrames = 128;
  initMathTables();
  platform::ScopedFlushToZero ftz;
  CSynthEngine engine;
  engine.Create(kRate, kFrames);
  engine.SetClock(&FrozenNow);
  const auto param = [&](uint32_t number, int instance, float value) {
    engine.SetParam(1, 0, instance, value, number);
  };
  param(16, 0, SynthVoice::kAlgorithmic);
  param(536, 0, 1);  // its sine
  param(17, 0, 100);
  param(16, 1, 3);  // oscillator 2 off
  param(773, 0, 0);
  param(771, 0, 100);
  param(1026, 0, 0.002f);
  param(1028, 0, 100);
  param(1280, lfo, VoiceLfo::kSin);
  param(1281, lfo, hz);
  param(1282, lfo, 100);
  engine.SetModRoute(1, 0, 0, 1.0f, SynthVoice::kSrcEnv1, SynthVoice::kDstVca1Env, ModulationMatrix::kUnipolar);
  engine.SetModRoute(1, 0, 1, 1.0f, SynthVoice::kSrcFix, SynthVoice::kDstVca1Am, ModulationMatrix::kUnipolar);
  engine.SetModRoute(1, 0, 2, 0.3f, SynthVoice::kSrcLfo1 + lfo, SynthVoice::kDstVca1Am, ModulationMatrix::kBipolar);
  std::vector<float> channels(8 * kFrames);
  float* out[8];
  for (int c = 0; c < 8; ++c) out[c] = channels.data() + c * kFrames;
  const auto period = [&] {
    engine.RenderVoices(nullptr, 0);
    engine.RenderVoices(nullptr, 1);
    engine.MixParts(out, 0, 0.0f);
  };
  for (int i = 0; i < 120; ++i) period();  // the levels glide in
  engine.NoteOn(0, 105, 1.0f);
  for (int i = 0; i < 40; ++i) period();
  // Squared and summed eight samples at a time: 6000 values a second, the carrier's own
  // lines (3512 Hz and around, seen at 2488 Hz) far from the band searched.
  constexpr int kDecimate = 8, kPeriods = 4 * kRate / kFrames;
  std::vector<double> power;
  double sum = 0.0;
  for (int i = 0; i < kPeriods; ++i) {
    period();
    for (int n = 0; n < kFrames; ++n) {
      sum += static_cast<double>(out[0][n]) * out[0][n];
      if ((n + 1) % kDecimate == 0) power.push_back(std::exchange(sum, 0.0));
    }
  }
  const double rate = static_cast<double>(kRate) / kDecimate;
  const std::size_t count = power.size();
  for (std::size_t n = 0; n < count; ++n)
    power[n] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / static_cast<double>(count));
  const auto magnitude = [&](double f) {  // Goertzel
    const double w = 2.0 * std::cos(2.0 * M_PI * f / rate);
    double s1 = 0.0, s2 = 0.0;
    for (double x : power) s2 = std::exchange(s1, x + w * s1 - s2);
    return s1 * s1 + s2 * s2 - w * s1 * s2;
  };
  const auto strongest = [&](double from, double to, double step) {
    double best = from, bestMagnitude = -1.0;
    for (double f = from; f <= to; f += step)
      if (const double m = magnitude(f); m > bestMagnitude) best = f, bestMagnitude = m;
    return best;
  };
  const double coarse = strongest(100.0, 370.0, 0.25);
  return strongest(coarse - 0.25, coarse + 0.25, 0.005);
}

// The rate the page shows is the rate the voice plays, however it came: stored with a preset
// (LFO 3 gives one value a block, so it holds a rate it cannot play), from the front panel, or
// turned with the encoder to the top and one step back (the value the page sends is the one
// played).
TEST_F(LfoEditor, TheShownRateIsTheRatePlayed) {
  enum class Way { kLoaded, kPanel, kEncoderTop, kEncoderBelowTop };
  const struct {
    int lfo;
    float stored;
    Way way;
    const char* shown;
  } cases[] = {
      {2, 217.38f, Way::kLoaded, "186.4"},     {2, 201.31f, Way::kLoaded, "186.4"},
      {2, 210.0f, Way::kPanel, "186.4"},       {2, 1.0f, Way::kEncoderTop, "186.4"},
      {2, 1.0f, Way::kEncoderBelowTop, "172.6"}, {2, 137.12f, Way::kLoaded, "137.1"},
      {0, 217.38f, Way::kLoaded, "217.4"},     {1, 1.0f, Way::kEncoderTop, "217.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "LFO " << c.lfo + 1 << " from " << c.stored << " Hz, way "
                                    << static_cast<int>(c.way));
    const uint32_t rateUid = kPartD | static_cast<uint32_t>(c.lfo) << 12 | 0x501;
    rig.services.params[rateUid] = c.stored;
    modLFO& page = Build(c.lfo);
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.services.Take();
    float sent = c.stored;
    if (c.way != Way::kLoaded) {
      if (c.way == Way::kPanel) {
        Panel(0x181 + 0x8 * c.lfo, c.stored);
      } else {
        for (int turn = 0; turn < 110; ++turn) rig.Encoder(147, 130);
        if (c.way == Way::kEncoderBelowTop) rig.Encoder(147, 131);
        rig.Flush();
      }
      // The value the page last sent to the store and the engine.
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "ValueChanged %X ", rateUid);
      const std::vector<std::string> sends = Calls(prefix);
      ASSERT_FALSE(sends.empty());
      unsigned flags = 0;
      ASSERT_EQ(std::sscanf(sends.back().c_str(), "ValueChanged %*X %u %f", &flags, &sent), 2) << sends.back();
      // The panel that sent a rate the LFO cannot play gets the held one back.
      if (c.way == Way::kPanel) {
        EXPECT_NE(flags & FLAG_SEND_CAN, 0u);
      }
    }
    EXPECT_STREQ(page.ValueLabel(modLFO::kRate)->getText(), c.shown);
    EXPECT_NEAR(PlayedLfoRate(c.lfo, sent), std::strtod(c.shown, nullptr), 0.1);
  }
}

TEST_F(LfoEditor, ThePreviewAllocatesNothingAfterConstruction) {
  modLFO& page = Build();
  rig.Show();
  std::size_t allocations = 0;
  for (int wave = 0; wave <= 10; ++wave) {
    page.ApplyEncoderValue(16, static_cast<float>(wave));  // also sends the panel text
    testing_support::AllocGuard guard;
    page.ApplyEncoderValue(24, 40.0f);
    page.ApplyEncoderValue(28, 10.0f * static_cast<float>(wave));
    page.Update();
    allocations += guard.Count();
  }
  EXPECT_EQ(allocations, 0u);
}

TEST_F(LfoEditor, FocusRendersAndSendsTheLfosPanelIndex) {
  for (int lfo = 0; lfo < 3; ++lfo) {
    Build(lfo);
    rig.services.Take();
    rig.Show();
    EXPECT_EQ(Calls("sendCANFocus"), std::vector<std::string>{"sendCANFocus " + std::to_string(10 + lfo)});
  }
}

TEST_F(LfoEditor, GoldenPictures) {
  const struct {
    const char* name;
    float wave;
  } cases[] = {{"lfo_sin", 0.0f}, {"lfo_pls_dw3", 9.0f}, {"lfo_user_smooth50", 11.0f}};
  std::vector<uint8_t> record(1 + 32, 0);
  record[0] = 16;
  const uint8_t steps[16] = {128, 200, 255, 200, 128, 60, 0, 60, 128, 230, 128, 30, 128, 180, 80, 128};
  for (int k = 0; k < 16; ++k) record[1 + static_cast<std::size_t>(k)] = steps[k];
  rig.services.lfoSteps[(1 << 12) | (kPart << 16)] = record;
  for (const auto& c : cases) {
    Build(1);
    rig.services.params[kPartD | 0x1500] = c.wave;
    rig.services.params[kPartD | 0x1501] = 2.01f;
    rig.services.params[kPartD | 0x1502] = 60.0f;
    rig.services.params[kPartD | 0x1505] = 0.3f;
    rig.services.params[kPartD | 0x1509] = 50.0f;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.dc.FillScreen(0);
    rig.Paint();
    EXPECT_TRUE(toolkit_test::MatchesGolden(c.name, rig.Screen())) << c.name;
  }
}

// A detent moves a stored rate or delay to the next entry of its table in its direction,
// whether it lies on an entry, between two or beyond either end; turned past the end it
// already lies beyond, it stays and nothing is sent. A stored value beyond what the voice
// plays turns from the value it plays (the table's end). LFO 3's table ends at the fastest
// rate it plays, which a faster stored rate shows as.
TEST_F(LfoEditor, ARateOrDelayTurnGoesToTheNextEntryInItsDirection) {
  enum Which { kRate, kDelay };
  const struct {
    int lfo;  // 0-2
    Which which;
    float stored;
    bool up;
    float sent;  // NaN for none
  } cases[] = {
      {0, kRate, 300.0f, true, 217.38f},   {0, kRate, 300.0f, false, 201.3f},   {0, kRate, 217.38f, true, 217.38f},
      {0, kRate, 217.38f, false, 201.3f},
      {0, kRate, 0.05f, false, NAN},       {0, kRate, 0.05f, true, 0.1f},       {0, kRate, 0.1f, false, 0.1f},
      {0, kRate, 10.0f, true, 10.07f},     {0, kRate, 10.0f, false, 9.33f},     {2, kRate, 300.0f, true, 186.43f},
      {2, kRate, 300.0f, false, 172.65f},  {2, kRate, 180.0f, true, 186.43f},   {0, kDelay, 60.0f, true, 45.06f},
      {0, kDelay, 60.0f, false, 41.39f},   {0, kDelay, 45.056f, true, 45.06f},  {0, kDelay, 45.056f, false, 41.39f},
      {0, kDelay, 0.0f, false, 0.0f},      {0, kDelay, -1.0f, false, 0.0f},     {0, kDelay, 0.0f, true, 0.01f},
      {0, kDelay, -1.0f, true, 0.01f},      {0, kDelay, 0.016f, true, 0.017f},
      {0, kDelay, 0.016f, false, 0.015f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "LFO " << c.lfo + 1 << (c.which == kRate ? " rate " : " delay ") << c.stored
                                    << (c.up ? " up" : " down"));
    Build(c.lfo);
    const uint32_t uid = kPartD | static_cast<uint32_t>(c.lfo) << 12 | (c.which == kRate ? 0x501u : 0x505u);
    rig.services.params[static_cast<int>(uid)] = c.stored;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.services.Take();
    rig.Encoder(c.which == kRate ? 147 : 144, c.up ? 130 : 131);
    const float sent = page_rig::SentValue(rig.services.Take(), uid);
    if (std::isnan(c.sent)) {
      EXPECT_TRUE(std::isnan(sent)) << sent;
    } else {
      // A rate above 100 Hz goes out with one decimal, as the label prints it.
      EXPECT_NEAR(sent, c.sent, c.sent > 100.0f ? 0.05f : 1e-4f * c.sent);
    }
  }
}

}  // namespace lfo_editor_test
}  // namespace
