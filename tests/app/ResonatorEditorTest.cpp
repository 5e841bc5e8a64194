// The resonator editor alone over the page rig: the histogram against the engine's own
// partials and weights, the times, the mute switch on the front panel, spread and spacing,
// and its pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "data/ParamTable.h"
#include "engine/ResonatorOsc.h"
#include "pages/editors/modADSR.h"
#include "pages/editors/modRESOsc.h"
#include "tests/app/EditorRenders.h"
#include "tests/app/PageMessages.h"
#include "tests/app/PageRig.h"
#include "tests/engine/VoiceRig.h"
#include "tests/support/AllocCounter.h"
#include "toolkit/uxValueLabel.h"

namespace {

using page_rig::PageRig;

constexpr uint32_t kPartB = 0x10000;
constexpr int kPart = 1;

using editor_render::MagnitudeAt;
using editor_render::PaintedBars;

class ResonatorEditor : public ::testing::Test {
 protected:
  modRESOsc& Build(int osc = 0, uint32_t part = kPartB) {
    return rig.Build(part | static_cast<uint32_t>(osc) << 12, "Resonator", uxPOINT(0, 40), 800, 440,
                     uxCOLOR(0x303030));
  }
  void Panel(int canId, float value, int part = kPart) {
    tagUX_Message msg(EN_MSG_SET_VALUE, canId, part);
    msg.pData = &value;
    rig.Give(msg);
  }

  PageRig<modRESOsc> rig;
};

// What sounds: the weights the render multiplies the partials by, per mode.
TEST(ResonatorWeights, EachModeWeightsThePartialsAsTheRenderDoes) {
  const struct {
    int mode;
    float timbre;
    std::vector<float> first;
  } cases[] = {
      {ResonatorOsc::kOddDamped, 0.25f, {0.75f, 1.0f, 0.75f, 1.0f}},
      {ResonatorOsc::kAllDamped, 0.25f, {0.75f, 0.75f, 0.75f, 0.75f}},
      {ResonatorOsc::kEveryNth, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
      {ResonatorOsc::kEveryNth, 2.0f / 32.0f, {0.0f, 0.0f, 1.0f, 0.0f}},  // every third: partials 2, 5, ...
      {ResonatorOsc::kCosineComb, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
      {9, 0.5f, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    float w[ResonatorOsc::kMaxPartials];
    ResonatorOsc::Weights(c.mode, c.timbre, 4, w);
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(w[m], c.first[m], 1e-6) << "mode " << c.mode << " partial " << m;
  }
}

// The voice weights its partials by the cosine comb whatever TIMBRE MODE holds: the bars too.
TEST_F(ResonatorEditor, BarsAreTheEnginesPartialsTimesTheVoicesWeightsWhateverTheTimbreMode) {
  for (int mode = 0; mode < 4; ++mode) {
    for (float timbre : {0.0f, 64.0f, 200.0f, 256.0f}) {
      modRESOsc& page = Build();
      page.ApplyValue(25, 300.0f);
      page.ApplyValue(8, 60.0f);
      page.ApplyValue(9, static_cast<float>(mode));
      page.ApplyValue(1, timbre);
      ResonatorOsc reference;
      reference.SetBaseFrequency(SynthVoice::NoteHz(69, 0.0f, 0.0f) / 48000.0f);  // the editor's key
      reference.SetStretch(ResonatorOsc::StretchOf(300.0f));
      reference.SetDamping(ResonatorOsc::DampingOf(60.0f));
      reference.SetTimbre(ResonatorOsc::TimbreOf(timbre));
      const int count = ResonatorOsc::SoundingPartials(reference.UpdateModes());
      float w[ResonatorOsc::kMaxPartials];
      ResonatorOsc::Weights(ResonatorOsc::kCosineComb, ResonatorOsc::TimbreOf(timbre), count, w);
      std::vector<int> ringing;
      for (int m = 0; m < count; ++m)
        if (reference.Rings(m) && w[m] != 0.0f) ringing.push_back(m);
      ASSERT_EQ(page.BarCount(), static_cast<int>(ringing.size()));
      for (int k = 0; k < page.BarCount(); ++k) {
        const int m = ringing[static_cast<std::size_t>(k)];
        EXPECT_FLOAT_EQ(page.Bars()[k].position, reference.DisplayAt(m).frequency);
        EXPECT_FLOAT_EQ(page.Bars()[k].level, reference.DisplayAt(m).damping * w[m]) << mode << " " << m;
      }
    }
  }
}

TEST_F(ResonatorEditor, TimesTakeTheirTableIndex) {
  const struct {
    float seconds;
    float index;
  } cases[] = {{0.0015f, 4.0f}, {0.0005f, 0.0f}, {0.001f, 3.0f}, {40.0f, 100.0f}};
  for (const auto& c : cases) {
    modRESOsc& page = Build();
    page.ApplyValue(27, c.seconds);
    page.ApplyValue(26, c.seconds);
    EXPECT_EQ(page.ValueLabel(modRESOsc::kAttack)->GetFloatRawValue(), c.index) << c.seconds;
    EXPECT_EQ(page.ValueLabel(modRESOsc::kDecay)->GetFloatRawValue(), c.index) << c.seconds;
  }
}

// The resonator's times step as the envelope's do: one step from where the stored time is,
// through the table and the encoder's steps above it up to 644 s.
TEST_F(ResonatorEditor, ATurnMovesAStoredTimeOneStepFromWhereItIs) {
  const uint32_t decay = kPartB | 0x22A;
  const struct {
    float stored;
    std::vector<bool> ups;              // the turns, in order
    std::vector<const char*> sent;      // what each sent, nullptr: nothing
  } cases[] = {
      {644.0f, {false, true, true}, {"ValueChanged 1022A 23 512", "ValueChanged 1022A 23 644", nullptr}},
      {10.0f, {true}, {"ValueChanged 1022A 23 10.619"}},
      {10.0f, {false}, {"ValueChanged 1022A 23 9.7894"}},
      {32.0f, {true, true, true, false, false},
       {"ValueChanged 1022A 23 40", "ValueChanged 1022A 23 50", "ValueChanged 1022A 23 64",
        "ValueChanged 1022A 23 50", "ValueChanged 1022A 23 40"}},
      {40.0f, {false, false}, {"ValueChanged 1022A 23 32", "ValueChanged 1022A 23 31.497"}},
      // Up from 32 s turn after turn: every step above the table, then no further.
      {32.0f, std::vector<bool>(modADSR::kTurnSteps - modADSR::kTimeSteps + 1, true),
       {"ValueChanged 1022A 23 40", "ValueChanged 1022A 23 50", "ValueChanged 1022A 23 64",
        "ValueChanged 1022A 23 80", "ValueChanged 1022A 23 100", "ValueChanged 1022A 23 128",
        "ValueChanged 1022A 23 160", "ValueChanged 1022A 23 200", "ValueChanged 1022A 23 256",
        "ValueChanged 1022A 23 320", "ValueChanged 1022A 23 400", "ValueChanged 1022A 23 512",
        "ValueChanged 1022A 23 644", nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored);
    ASSERT_EQ(c.ups.size(), c.sent.size());
    modRESOsc& page = Build();
    rig.services.params[decay] = c.stored;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.Touch(700, 295);  // DECAY takes encoder D
    ASSERT_TRUE(page.ValueLabel(modRESOsc::kDecay)->isChecked());
    for (std::size_t i = 0; i < c.ups.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "turn " << i << (c.ups[i] ? " up" : " down"));
      rig.services.Take();
      rig.Encoder(147, c.ups[i] ? 130 : 131);
      std::vector<std::string> sent;
      for (const std::string& call : rig.services.Take())
        if (call.rfind("ValueChanged", 0) == 0) sent.push_back(call);
      EXPECT_EQ(sent, c.sent[i] ? std::vector<std::string>{c.sent[i]} : std::vector<std::string>{});
    }
  }
}

TEST_F(ResonatorEditor, OnlySevenTogglesTheMute) {
  modRESOsc& page = Build(0);
  rig.Show();
  rig.services.Take();
  for (float other : {6.0f, 8.0f, 0.0f}) Panel(299, other);
  EXPECT_FALSE(page.Muted());
  EXPECT_TRUE(rig.services.Take().empty());
  Panel(299, 7.0f);
  EXPECT_TRUE(page.Muted());
  EXPECT_EQ(rig.services.Take(),
            (std::vector<std::string>{"sendPanelText 299 1     <MUTE>  ", "ValueChanged 1022B 6 1"}));
  Panel(298, 6.0f);
  EXPECT_EQ(rig.services.Take(), std::vector<std::string>{"sendPanelText 299 1     <MUTE>  "});
  Panel(299, 7.0f);
  EXPECT_EQ(rig.services.Take(), (std::vector<std::string>{"sendPanelText 299 1 SIN-MOD", "ValueChanged 1022B 6 0"}));
  Panel(298, 6.0f);
  EXPECT_EQ(rig.services.Take(), (std::vector<std::string>{"sendPanelText 299 1 SIN-MOD", "sendPanelEnum 300 1 1"}));
  Panel(315, 7.0f);  // the other oscillator's key
  EXPECT_FALSE(page.Muted());
}

// The histogram draws what a voice at the editor's key (note 69) rings for the same SPREAD,
// COARSE and FINE: a voice renders a struck note, every partial of its bank that stands out
// of the output's spectrum is a painted bar, no other partial is, and each bar stands where
// its frequency lies on the histogram's axis (the highest at the right end). COARSE moves
// the partials across the Nyquist frequency: at +24 and SPREAD 80 five ring, at the stored
// default -12 all sixteen.
TEST_F(ResonatorEditor, PaintedBarsStandAtThePartialsTheVoiceRingsForEverySpread) {
  constexpr int kNote = 69;
  constexpr int kBlocks = 128;  // 16384 samples: 2.9 Hz a bin
  const struct {
    float spread, coarse, fine;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},     {80.0f, 0.0f, 0.0f},    {300.0f, 0.0f, 0.0f},    {1000.0f, 0.0f, 0.0f},
      {80.0f, -12.0f, 0.0f},  {80.0f, 24.0f, 0.0f},   {80.0f, -24.0f, 0.0f},   {300.0f, -12.0f, 50.0f},
      {1000.0f, 24.0f, 0.0f}, {1000.0f, 7.0f, -50.0f}, {0.0f, 24.0f, 50.0f},
  };
  for (const auto& c : cases) {
    const float spread = c.spread;
    SCOPED_TRACE(testing::Message() << "SPREAD " << spread << " COARSE " << c.coarse << " FINE " << c.fine);
    modRESOsc& page = Build(0);
    rig.Show();
    page.ApplyValue(25, spread);
    page.ApplyValue(16, c.coarse);
    page.ApplyValue(17, c.fine);
    rig.Paint();
    const std::vector<int> painted = PaintedBars(rig, *page.Histogram());

    voice_test::VoiceRig voice;
    voice.Param(16, 0, SynthVoice::kResonator);
    voice.Param(17, 0, 100);
    voice.Param(16, 1, 3);
    voice.Param(773, 0, 0);
    voice.Param(771, 0, 100);
    voice.Param(548, 0, spread);
    voice.Param(544, 0, c.coarse);
    voice.Param(545, 0, c.fine);
    voice.Param(550, 0, 0);
    voice.Param(556, 0, 90);
    voice.Route(0, SynthVoice::kSrcEnv1, SynthVoice::kDstVca1Env);
    voice.Env1(0.0f, 30.0f, 100.0f, 1.0f);
    ASSERT_TRUE(voice.Start(kNote, 1.0f));
    voice.Run(kBlocks / 4);  // the strike's own noise dies away first
    std::vector<float> out;
    for (int b = 0; b < kBlocks; ++b) {
      voice.Block();
      for (std::size_t i = 0; i < voice.left.size(); ++i) out.push_back(voice.left[i] + voice.right[i]);
    }
    const ResonatorOsc& bank = voice.voice->resonatorOsc(0).Bank();
    // The voice's partials that sound, and the loudest of them in the render.
    std::vector<int> sounding;
    double loudest = 0.0;
    for (int m = 0; m < ResonatorOsc::SoundingPartials(bank.ActivePartials()); ++m)
      if (bank.Rings(m)) {
        sounding.push_back(m);
        loudest = std::max(loudest, MagnitudeAt(out, bank.DisplayAt(m).frequency * voice_test::kRate));
      }
    EXPECT_EQ(painted.size(), sounding.size()) << "painted bars against sounding partials";
    if (painted.size() != sounding.size() || sounding.empty()) continue;
    const double top = bank.DisplayAt(sounding.back()).frequency;
    const double span = painted.back();
    for (std::size_t k = 0; k < sounding.size(); ++k)
      EXPECT_NEAR(painted[k], bank.DisplayAt(sounding[k]).frequency / top * span, 1.5) << "bar of partial " << sounding[k];
    // The render holds what sounds and what does not, where the strike reaches (up to 8 kHz):
    // a drawn partial rings within 40 dB of the loudest, any other stays at the other
    // channel's leak, 45 dB and more down.
    for (int m = 0; m < ResonatorOsc::kMaxPartials; ++m) {
      const double hz = bank.DisplayAt(m).frequency * voice_test::kRate;
      if (!(hz > 0.0) || hz > 8000.0) break;
      const double db = 20.0 * std::log10(MagnitudeAt(out, hz) / loudest);
      const bool drawn = std::find(sounding.begin(), sounding.end(), m) != sounding.end();
      if (drawn)
        EXPECT_GT(db, -40.0) << "drawn partial " << m << " at " << hz << " Hz";
      else
        EXPECT_LT(db, -45.0) << "undrawn partial " << m << " at " << hz << " Hz";
    }
  }
}

TEST_F(ResonatorEditor, SpreadSetsTheStretchAndComesFromThePanelInTenths) {
  modRESOsc& page = Build(1);
  page.ApplyValue(25, 400.0f);
  EXPECT_FLOAT_EQ(page.Resonator().Stretch(), ResonatorOsc::StretchOf(400.0f));
  const int canId = GetParamCanId(1, 0x224);
  if (canId < 0) GTEST_SKIP() << "no panel row for SPREAD";
  Panel(canId, 20.0f);
  EXPECT_FLOAT_EQ(page.ValueLabel(modRESOsc::kSpread)->GetFloatValue(), 200.0f);
  EXPECT_FLOAT_EQ(page.Resonator().Stretch(), ResonatorOsc::StretchOf(200.0f));
}

// A detent on SPREAD stores the value it shows and draws: loaded back, the label shows the
// same text and the page the same stretch (the label sent the text, a tenth of its value).
TEST_F(ResonatorEditor, ATurnedSpreadLoadsBackAsItWasShownAndDrawn) {
  modRESOsc& page = Build(0);
  rig.Show();
  uxValueLabel* spread = page.ValueLabel(modRESOsc::kSpread);
  rig.services.storeValues = true;
  rig.services.params[spread->GetID()] = 80.0f;
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
  const uxRECT* r = spread->getClientRect();
  rig.Touch(r->left + r->width / 2, r->top + r->height / 2);
  rig.services.Take();
  rig.Encoder(147, page_msg::kTurnRight);
  const float sent = page_rig::SentValue(rig.services.Take(), static_cast<uint32_t>(spread->GetID()));
  ASSERT_FALSE(std::isnan(sent)) << "the encoder did not reach SPREAD";
  const std::string shown = spread->getText();
  const float drawn = page.Resonator().Stretch();
  EXPECT_FLOAT_EQ(drawn, ResonatorOsc::StretchOf(sent)) << "drawn from " << shown << ", sent " << sent;
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
  EXPECT_EQ(std::string(spread->getText()), shown) << "sent " << sent;
}

TEST_F(ResonatorEditor, FocusFollowsTheOscillator) {
  for (int osc : {0, 1}) {
    Build(osc);
    rig.services.Take();
    rig.Show();
    std::vector<std::string> focus;
    for (const std::string& line : rig.services.Take())
      if (line.rfind("sendCANFocus", 0) == 0) focus.push_back(line);
    EXPECT_EQ(focus, std::vector<std::string>{"sendCANFocus " + std::to_string(4 + osc)});
  }
}

TEST_F(ResonatorEditor, RedrawsAllocateNothingAfterConstruction) {
  modRESOsc& page = Build();
  rig.Show();
  page.ApplyValue(9, 3.0f);  // sends the mode text
  testing_support::AllocGuard guard;
  for (int r = 0; r < 100; ++r) {
    page.ApplyValue(1, static_cast<float>(r * 2), false);
    page.ApplyValue(25, static_cast<float>(r * 10), false);
    page.ApplyValue(8, static_cast<float>(r), false);
  }
  EXPECT_EQ(guard.Count(), 0u);
}

TEST_F(ResonatorEditor, GoldenPictures) {
  const char* names[4] = {"sin_mod", "saw_sqr", "sin_saw", "modulo"};
  for (int mode = 0; mode < 4; ++mode) {
    Build();
    rig.Show();
    rig.services.params[kPartB | 0x223] = static_cast<float>(mode);
    rig.services.params[kPartB | 0x226] = 96.0f;
    rig.services.params[kPartB | 0x22C] = 60.0f;
    rig.services.params[kPartB | 0x224] = 300.0f;
    rig.services.params[kPartB | 0x227] = 25.0f;
    rig.services.params[kPartB | 0x229] = 0.0015f;
    rig.services.params[kPartB | 0x22A] = 0.5f;
    rig.services.params[kPartB | 0x220] = -12.0f;
    rig.services.params[kPartB | 0x221] = 5.0f;
    rig.services.params[kPartB | 0x225] = 30.0f;
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.dc.FillScreen(0);
    rig.Paint();
    const std::string name = std::string("resonator_") + names[mode];
    EXPECT_TRUE(toolkit_test::MatchesGolden(name, rig.Screen())) << name;
  }
}

}  // namespace
