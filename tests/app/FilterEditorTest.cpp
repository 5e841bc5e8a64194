// The filter editor alone over the page rig: its response against what a voice's filter does
// to sines, the flat "Bypass" and stored types out of range, the panel keys, linking, the
// cutoff table, the live captures and its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/FilterSlot.h"
#include "engine/SynthVoice.h"
#include "engine/VoiceBuffers.h"
#include "numeric/MathTables.h"
#include "pages/editors/modFilter.h"
#include "pages/widgets/uxScopeView.h"
#include "tests/app/EditorRenders.h"
#include "tests/app/PageRig.h"
#include "tests/support/AllocCounter.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace filter_editor_test {

using page_rig::PageRig;

constexpr uint32_t kPartC = 0x20000;
constexpr int kPart = 2;

using editor_render::VoiceGain;

// The text a cutoff label shows for a frequency.
const char* FormatCutoffText(float hz) {
  static char text[24];
  std::snprintf(text, sizeof text, hz < 1000.0f ? "%.1f" : "%.0f", static_cast<double>(hz));
  return text;
}

class FilterEditor : public ::testing::Test {
 protected:
  modFilter& Build(int instance = 0, modFilter* linked = nullptr) {
    return rig.Build(kPartC | static_cast<uint32_t>(instance) << 12, "FILTER", uxPOINT(0, 40), 800, 440,
                     uxCOLOR(0), linked);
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
  // What the GUI thread does for a shown page: its idle job measures the response for the
  // values given last, and its next paint puts that on the view.
  void Draw() {
    if (!rig.page().isFocus()) rig.Show();
    rig.services.RunIdleJobs();
    rig.page().OnPaint();
  }
  float Bin(int j) { return rig.page().Response()->Points()[j].a; }
  // The gain the drawn point shows, within the view's range.
  float Shown(double gain) { return rig.page().ViewLevel(static_cast<float>(gain)); }
  // The gain a drawn point shows.
  double Drawn(int j) { return Bin(j) * std::pow(10.0, rig.page().TopDb() / 20.0); }
  static double Db(double gain) { return 20.0 * std::log10(gain); }

  PageRig<modFilter> rig;
};

// The drawn response is the gain a voice's filter gives a sine at the level a note reaches it,
// at every type: measured at every thirteenth bin and on either side of the drawn maximum (the
// maximum itself shows the peak between the bins). The ladder approximation (types 4-6)
// changes with level, up to self-oscillation at full resonance.
TEST_F(FilterEditor, TheResponseIsWhatTheVoicesFilterDoesToASineAtPlayingLevel) {
  const struct {
    float cutoff, reso, input;
    bool levelDependentOnly;
  } settings[] = {{1000.0f, 0.0f, 80.0f, false},   {1000.0f, 50.0f, 80.0f, false},
                  {2500.0f, 80.0f, 80.0f, false},  {400.0f, 30.0f, 80.0f, false},
                  {2500.0f, 80.0f, 100.0f, true},  {2500.0f, 80.0f, 30.0f, true},
                  {2500.0f, 95.0f, 80.0f, true},   {2500.0f, 100.0f, 80.0f, true}};
  for (int type = 1; type < modFilter::kTypes; ++type) {
    for (const auto& c : settings) {
      if (c.levelDependentOnly && !modFilter::LevelDependent(type)) continue;
      SCOPED_TRACE(testing::Message() << "type " << type << " cutoff " << c.cutoff << " reso " << c.reso
                                      << " input " << c.input);
      modFilter& page = Build();
      page.SetParamValue(8, c.cutoff);
      page.SetParamValue(0, c.reso);
      page.SetParamValue(16, static_cast<float>(type));
      page.SetParamValue(25, c.input);
      Draw();
      int peak = 1;
      for (int j = 1; j < modFilter::kBins; ++j)
        if (Bin(j) > Bin(peak)) peak = j;
      std::vector<int> bins = {peak - 1, peak + 1};
      for (int j = 1; j < modFilter::kBins; j += 13) bins.push_back(j);
      for (int j : bins) {
        if (j < 1 || j >= modFilter::kBins || j == peak) continue;
        if (modFilter::LevelDependent(type) && c.reso >= 95.0f) {
          // Oscillating on its own, the filter's answer to a sine wanders with how long it
          // has run, over one transform length by a dB or two where it passes, by dBs deep
          // below: what is heard is its average over many cycles, deep below left out, as
          // are the bins by the ring's overtones (see the next tests).
          bool overtone = false;
          for (int m = 2; m * peak < modFilter::kBins + peak; ++m) overtone |= std::abs(j - m * peak) <= 1;
          if (overtone) continue;
          const double heard = VoiceGain(type, c.cutoff, c.reso, j, c.input, 4);
          if (heard < 0.1) continue;
          ASSERT_NEAR(Db(Drawn(j)), Db(heard), 1.0) << "bin " << j << " (" << j * 48000.0 / 1024 << " Hz)";
          continue;
        }
        const double gain = VoiceGain(type, c.cutoff, c.reso, j, c.input);
        ASSERT_NEAR(Bin(j), Shown(gain), 0.002 * Shown(1.0) + 0.01 * Shown(gain))
            << "bin " << j << " (" << j * 48000.0 / 1024 << " Hz), gain " << gain;
      }
    }
  }
}

// The first bins hold the gain at their own frequencies, bin 0 that of a constant input: a
// low-pass starts from its pass band at the left edge, not from the view's floor, and the
// first bins are not drawn above what the voice gives there.
TEST_F(FilterEditor, TheFirstBinsAreWhatTheVoicesFilterGivesThere) {
  for (int type = 1; type < modFilter::kTypes; ++type) {
    for (const float cutoff : {1000.0f, 120.0f}) {
      for (const float reso : {0.0f, 60.0f}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " cutoff " << cutoff << " reso " << reso);
        modFilter& page = Build();
        page.SetParamValue(8, cutoff);
        page.SetParamValue(0, reso);
        page.SetParamValue(16, static_cast<float>(type));
        Draw();
        int peak = 0;
        for (int j = 1; j < modFilter::kBins; ++j)
          if (Bin(j) > Bin(peak)) peak = j;
        for (int j = 0; j < 4; ++j) {
          // The drawn maximum shows the peak between the bins.
          if (j == peak) continue;
          const double gain = VoiceGain(type, cutoff, reso, j);
          ASSERT_NEAR(Bin(j), Shown(gain), 0.002 * Shown(1.0) + 0.01 * Shown(gain)) << "bin " << j << ", gain " << gain;
        }
      }
    }
  }
}

// Ringing on its own at full resonance and a low input, the ladder approximation's answer to
// a sine wanders with how long it has run; the curve follows what is heard on average over
// many cycles, without ripples the sound does not have. (Within a bin of a multiple of the
// tone it rings with, the sound holds that tone's overtone, which no short measure parts
// from the answer to the sine: those bins are left out.)
TEST_F(FilterEditor, AtFullResonanceTheCurveIsTheAverageThatIsHeard) {
  for (int type : {5, 6}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    modFilter& page = Build();
    page.SetParamValue(8, 2500.0f);
    page.SetParamValue(0, 100.0f);
    page.SetParamValue(16, static_cast<float>(type));
    page.SetParamValue(25, 30.0f);
    Draw();
    int ring = 0;
    for (int j = 1; j < modFilter::kBins; ++j)
      if (Bin(j) > Bin(ring)) ring = j;
    for (int j = 3; j < modFilter::kBins; j += 7) {
      bool overtone = false;
      for (int m = 2; m * ring < modFilter::kBins + ring; ++m) overtone |= std::abs(j - m * ring) <= 1;
      if (overtone) continue;
      const double heard = VoiceGain(type, 2500.0f, 100.0f, j, 30.0f, 4);
      if (heard < 0.05) continue;
      EXPECT_NEAR(Db(Drawn(j)), Db(heard), 1.5) << "bin " << j;
    }
  }
}

// Within a few bins of the tone it rings with at full resonance (the bin just below it was
// drawn 5 dB above), the ladder approximation is drawn at the gain heard there on average, as
// the bins further off are: ringing high or low in the band (at 100 Hz, a window shorter than
// four transform lengths drew the bin below the ring 1.6-2.1 dB under what is heard), driven
// softly or hard.
TEST_F(FilterEditor, AtFullResonanceTheBinsBesideTheRingAreTheAverageHeard) {
  const struct {
    float cutoff, input;
  } settings[] = {{2500.0f, 30.0f}, {2500.0f, 100.0f}, {100.0f, 30.0f},  {100.0f, 100.0f},
                  {12000.0f, 30.0f}, {12000.0f, 100.0f}, {20.0f, 30.0f},  {20.0f, 100.0f},
                  {60.0f, 30.0f},   {150.0f, 30.0f}};
  for (int type = 4; type <= 6; ++type) {
    for (const auto& c : settings) {
      SCOPED_TRACE(testing::Message() << "type " << type << " cutoff " << c.cutoff << " input " << c.input);
      modFilter& page = Build();
      page.SetParamValue(8, c.cutoff);
      page.SetParamValue(0, 100.0f);
      page.SetParamValue(16, static_cast<float>(type));
      page.SetParamValue(25, c.input);
      Draw();
      int ring = 0;
      for (int j = 1; j < modFilter::kBins; ++j)
        if (Bin(j) > Bin(ring)) ring = j;
      for (int j = ring - 4; j <= ring + 4; ++j) {
        if (j == ring || j < 1) continue;
        const double heard = VoiceGain(type, c.cutoff, 100.0f, j, c.input, 4);
        EXPECT_NEAR(Db(Drawn(j)), Db(heard), 1.5) << "bin " << j << " beside the ring at " << ring;
      }
    }
  }
}

// The highest point drawn is the resonant peak a sine finds, within 0.05 dB, whether it stands
// far above the pass band or falls between two bins at a low cutoff, where a ring at full
// resonance lasts longest (its peak was drawn 0.27 dB low where the response was cut short of
// it); the view's top clears it.
TEST_F(FilterEditor, TheDrawnPeakIsThePeakASineFinds) {
  const struct {
    int type;
    float cutoff, reso;
  } cases[] = {{1, 2500.0f, 90.0f}, {1, 2500.0f, 100.0f}, {2, 300.0f, 95.0f}, {2, 50.0f, 95.0f},
               {2, 145.1f, 100.0f}, {3, 225.7f, 95.0f}, {7, 100.0f, 95.0f}, {11, 380.3f, 95.0f},
               {2, 50.0f, 100.0f},  {1, 50.0f, 100.0f}, {4, 300.0f, 90.0f},  {5, 100.0f, 80.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " cutoff " << c.cutoff << " reso " << c.reso);
    modFilter& page = Build();
    page.SetParamValue(8, c.cutoff);
    page.SetParamValue(0, c.reso);
    page.SetParamValue(16, static_cast<float>(c.type));
    Draw();
    int peak = 0;
    for (int j = 1; j < modFilter::kBins; ++j)
      if (Bin(j) > Bin(peak)) peak = j;
    EXPECT_LT(Bin(peak), Shown(1e6)) << "the peak reaches the top of the view";
    // The sine's peak: steps of a sixteenth of a bin round the drawn one, then halving steps.
    double best = peak, highest = 0.0, step = 1.0 / 16;
    for (double bin = std::max(0.0, peak - 2.0); bin <= peak + 2.0; bin += step) {
      const double gain = VoiceGain(c.type, c.cutoff, c.reso, bin);
      if (gain > highest) highest = gain, best = bin;
    }
    for (int round = 0; round < 6; ++round) {
      step *= 0.5;
      for (double bin : {best - step, best + step}) {
        const double gain = VoiceGain(c.type, c.cutoff, c.reso, bin);
        if (gain > highest) highest = gain, best = bin;
      }
    }
    EXPECT_NEAR(Db(Drawn(peak)), Db(highest), 0.05) << "peak near bin " << best;
  }
}

// The preview starts from silence every time: a plot does not depend on the one before it.
TEST_F(FilterEditor, EachPlotStartsFromAFreshFilter) {
  modFilter& fresh = Build();
  fresh.SetParamValue(0, 80.0f);
  fresh.SetParamValue(16, 3.0f);
  Draw();
  std::vector<float> expected;
  for (int j = 0; j < modFilter::kBins; ++j) expected.push_back(Bin(j));
  modFilter& page = Build();
  page.SetParamValue(0, 80.0f);
  for (int type : {2, 3, 1, 3}) {
    page.SetParamValue(16, static_cast<float>(type));
    Draw();
  }
  for (int j = 0; j < modFilter::kBins; ++j) ASSERT_FLOAT_EQ(Bin(j), expected[static_cast<std::size_t>(j)]) << j;
}

// "Bypass" plots flat; a stored type out of range, which the voice refuses (it plays on with
// "Bypass" here), plots the same and leaves the lamp off, its label keeping the number stored.
TEST_F(FilterEditor, BypassAndStoredTypesOutOfRangePlotFlatButKeepTheirLabelAndLamp) {
  const struct {
    float stored;
    const char* lamp;
  } cases[] = {{0.0f, "sendPanelEnum 370 2 0"}, {12.0f, "sendPanelEnum 370 2 0"}, {-3.0f, "sendPanelEnum 370 2 0"},
               {NAN, "sendPanelEnum 370 2 0"}};
  for (const auto& c : cases) {
    modFilter& page = Build();
    page.SetParamValue(16, 0.0f);
    rig.services.Take();
    page.SetParamValue(16, c.stored);
    EXPECT_EQ(Calls("sendPanelEnum"), std::vector<std::string>{c.lamp}) << c.stored;
    EXPECT_EQ(page.PlotType(), 0) << c.stored;
    Draw();
    for (int j = 0; j < modFilter::kBins; ++j) ASSERT_FLOAT_EQ(Bin(j), Shown(1.0)) << c.stored << " bin " << j;
    if (!std::isnan(c.stored)) {
      EXPECT_EQ(page.ValueLabel(modFilter::kType)->GetFloatRawValue(), c.stored);
    }
  }
}

TEST_F(FilterEditor, TheFilterKeyOpensThePanelAndCyclesTheTwelveTypes) {
  for (int instance : {0, 1}) {
    modFilter& page = Build(instance);
    const int key = 370 + 8 * instance;
    page.SetParamValue(16, 0.0f);
    rig.services.Take();
    Panel(key, 1.0f);
    EXPECT_EQ(Calls("ActivatePanel"), std::vector<std::string>{"ActivatePanel " + std::to_string(3 + instance) + " -1 1"});
    rig.Show();
    for (int press = 2; press <= 12; ++press) Panel(key, 1.0f);
    EXPECT_EQ(page.ValueLabel(modFilter::kType)->GetFloatRawValue(), 0.0f) << "twelve presses come round";
    std::vector<std::string> lamps = Calls("sendPanelEnum");
    ASSERT_EQ(lamps.size(), 11u);
    for (int t = 2; t <= 12; ++t)
      EXPECT_EQ(lamps[static_cast<std::size_t>(t - 2)],
                "sendPanelEnum " + std::to_string(key) + " 2 " + (t % 12 != 0 ? "1" : "0"));
    EXPECT_TRUE(Calls("ActivatePanel").empty());
    // Another part's key is not ours.
    Panel(key, 1.0f, 1);
    EXPECT_EQ(page.ValueLabel(modFilter::kType)->GetFloatRawValue(), 0.0f);
  }
}

TEST_F(FilterEditor, TheLadderShowsItsFourPoleModeRightAfterTheTwoPoleOne) {
  modFilter& page = Build();
  page.SetParamValue(16, 3.0f);
  Draw();
  std::vector<float> fourPole;
  for (int j = 0; j < modFilter::kBins; ++j) fourPole.push_back(Bin(j));
  page.SetParamValue(16, 2.0f);
  Draw();
  EXPECT_NE(Bin(100), fourPole[100]);
  page.SetParamValue(16, 3.0f);
  Draw();
  for (int j = 0; j < modFilter::kBins; ++j) ASSERT_FLOAT_EQ(Bin(j), fourPole[static_cast<std::size_t>(j)]) << j;
}

TEST_F(FilterEditor, LinkingLocksFilterBToFilterAsCutoff) {
  PageRig<modFilter> other;
  modFilter& b = other.Build(kPartC | 0x1000, "FILTER B", uxPOINT(0, 40), 800, 440, uxCOLOR(0), nullptr);
  modFilter& a = Build(0, &b);
  ASSERT_NE(b.LinkedLabel(), nullptr);
  EXPECT_EQ(a.LinkedLabel(), nullptr);
  EXPECT_TRUE(b.LinkedLabel()->isGrayed());
  rig.Show();
  rig.services.Take();
  Panel(371, 1.0f);
  EXPECT_EQ(a.ValueLabel(modFilter::kLink)->GetFloatRawValue(), 1.0f);
  EXPECT_EQ(Calls("sendPanelEnum"), std::vector<std::string>{"sendPanelEnum 371 2 1"});
  EXPECT_EQ(b.Linked(), 1);
  EXPECT_TRUE(b.ValueLabel(modFilter::kCutoff)->isGrayed());
  EXPECT_FALSE(b.LinkedLabel()->isGrayed());

  const struct {
    float hz;
    const char* text;
  } cases[] = {{1500.0f, "1500"}, {440.25f, "440.2"}, {999.94f, "999.9"}, {12345.6f, "12346"}};
  for (const auto& c : cases) {
    a.SetParamValue(8, c.hz);
    EXPECT_STREQ(b.LinkedLabel()->getText(), c.text);
    EXPECT_EQ(b.Cutoff(), c.hz);
  }
  // B's own cutoff is ignored while linked.
  b.SetParamValue(8, 300.0f);
  EXPECT_EQ(b.Cutoff(), 12345.6f);
  Panel(371, 1.0f);
  EXPECT_EQ(b.Linked(), 0);
  EXPECT_EQ(b.Cutoff(), 300.0f) << "unlinked, B draws at its own cutoff as the voice plays it";
  EXPECT_FALSE(b.ValueLabel(modFilter::kCutoff)->isGrayed());
  EXPECT_TRUE(b.LinkedLabel()->isGrayed());
  b.SetParamValue(8, 300.0f);
  EXPECT_EQ(b.Cutoff(), 300.0f);
  // The link key belongs to filter A only.
  Panel(379, 1.0f);
  EXPECT_EQ(b.Linked(), 0);
}

// A preset that links the filters links the pages as the panel key does: B's cutoff greys,
// "LINKED-A" follows A, and B draws at A's cutoff (the voice runs both there).
TEST_F(FilterEditor, ALinkLoadedWithAPresetLocksFilterB) {
  PageRig<modFilter> other;
  modFilter& b = other.Build(kPartC | 0x1000, "FILTER B", uxPOINT(0, 40), 800, 440, uxCOLOR(0), nullptr);
  modFilter& a = Build(0, &b);
  for (const float link : {1.0f, 0.0f}) {
    SCOPED_TRACE(link);
    rig.services.params[kPartC | 0x300] = 1500.0f;
    rig.services.params[kPartC | 0x306] = link;
    other.services.params[kPartC | 0x1300] = 300.0f;
    rig.services.Take();
    // Both pages take the load, B first as well as after A.
    other.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    other.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    EXPECT_EQ(Calls("sendPanelEnum 371"), std::vector<std::string>{link == 1.0f ? "sendPanelEnum 371 2 1" : "sendPanelEnum 371 2 0"});
    EXPECT_EQ(b.Linked(), static_cast<int>(link));
    EXPECT_EQ(b.ValueLabel(modFilter::kCutoff)->isGrayed(), link == 1.0f);
    EXPECT_EQ(b.LinkedLabel()->isGrayed(), link != 1.0f);
    if (link == 1.0f) {
      EXPECT_STREQ(b.LinkedLabel()->getText(), "1500");
      EXPECT_EQ(b.Cutoff(), 1500.0f);
    } else {
      EXPECT_EQ(b.Cutoff(), 300.0f);
    }
    EXPECT_EQ(a.Linked(), static_cast<int>(link));
  }
}

std::vector<float> Curve(modFilter& page) {
  const uxScopeView::Point* points = page.Response()->Points();
  std::vector<float> out;
  for (int j = 0; j < modFilter::kBins; ++j) out.push_back(points[j].a);
  return out;
}

// The curve a page shown with these values draws, from a page of its own.
std::vector<float> CurveOf(int type, float cutoff, float reso) {
  PageRig<modFilter> rig;
  modFilter& page = rig.Build(kPartC, "FILTER", uxPOINT(0, 40), 800, 440, uxCOLOR(0), nullptr);
  page.SetParamValue(16, static_cast<float>(type));
  page.SetParamValue(0, reso);
  page.SetParamValue(8, cutoff);
  rig.Show();
  rig.services.RunIdleJobs();
  page.OnPaint();
  return Curve(page);
}

// A turned cutoff reaches the engine with its frame; the curve is measured afterwards by the
// GUI thread's idle job, once for the value the last frame left, and only while the page is
// shown: a hidden page measures nothing until it is shown.
TEST_F(FilterEditor, ATurnReachesTheEngineAtOnceAndTheShownPagePlotsItsLatestValue) {
  modFilter& page = Build();
  page.SetParamValue(16, 4.0f);
  page.SetParamValue(0, 60.0f);
  page.SetParamValue(8, modFilter::CutoffEntry(400));
  Draw();
  const std::vector<float> before = Curve(page);
  ASSERT_EQ(before, CurveOf(4, modFilter::CutoffEntry(400), 60.0f));
  rig.services.Take();
  for (int turn = 1; turn <= 6; ++turn) {
    rig.Encoder(145, 130);
    const std::vector<std::string> sent = Calls("ValueChanged 20300");
    ASSERT_EQ(sent.size(), 1u) << "turn " << turn;
    EXPECT_EQ(std::stof(sent[0].substr(sent[0].rfind(' ') + 1)),
              std::stof(FormatCutoffText(modFilter::CutoffEntry(400 + 5 * turn))))
        << "turn " << turn;
    rig.page().OnPaint();
    EXPECT_EQ(Curve(page), before) << "nothing is measured on the frame's thread";
  }
  Draw();
  EXPECT_EQ(Curve(page), CurveOf(4, modFilter::CutoffEntry(430), 60.0f));

  // Hidden, the page takes values but measures nothing until it is shown again.
  rig.Give(tagUX_Message(UX_MSG_FOCUS, 2, 0));
  page.SetParamValue(0, 90.0f);
  rig.services.RunIdleJobs();
  page.OnPaint();
  EXPECT_EQ(Curve(page), CurveOf(4, modFilter::CutoffEntry(430), 60.0f));
  Draw();
  EXPECT_EQ(Curve(page), CurveOf(4, modFilter::CutoffEntry(430), 90.0f));
}

// Filter B's page while linked draws at A's cutoff, which moved while B was hidden, each
// time it is shown.
TEST_F(FilterEditor, FilterBShowsTheCurveOfAsCutoffAfterAMovedWhileBWasHidden) {
  PageRig<modFilter> other;
  modFilter& b = other.Build(kPartC | 0x1000, "FILTER B", uxPOINT(0, 40), 800, 440, uxCOLOR(0), nullptr);
  modFilter& a = Build(0, &b);
  b.SetParamValue(16, 3.0f);
  b.SetParamValue(0, 70.0f);
  b.SetParamValue(8, 1400.0f);
  a.SetParamValue(8, modFilter::CutoffEntry(560));
  rig.Show();
  Panel(371, 1.0f);
  ASSERT_EQ(b.Linked(), 1);
  for (int opening = 1; opening <= 4; ++opening) {
    for (int turn = 0; turn < 3; ++turn) rig.Encoder(145, 130);
    rig.services.RunIdleJobs();
    const float hz = modFilter::CutoffEntry(560 + 15 * opening);
    EXPECT_STREQ(b.LinkedLabel()->getText(), FormatCutoffText(hz)) << "opening " << opening;
    other.Show();
    other.services.RunIdleJobs();
    b.OnPaint();
    EXPECT_EQ(Curve(b), CurveOf(3, hz, 70.0f)) << "opening " << opening;
    other.Give(tagUX_Message(UX_MSG_FOCUS, 2, 0));
  }
}

// A detent moves a stored cutoff to the next entry of the table in its direction, whether it
// lies on an entry (five entries coarse, one fine), between two or beyond either end; turned
// past the end it already lies beyond, it stays and nothing is sent.
TEST_F(FilterEditor, ACutoffTurnGoesToTheNextEntryInItsDirection) {
  const float top = modFilter::CutoffEntry(999), bottom = modFilter::CutoffEntry(0);
  const float between = 0.5f * (modFilter::CutoffEntry(500) + modFilter::CutoffEntry(501));
  const struct {
    float stored;
    bool up, fine;
    int entry;  // the entry sent, -1 for none
  } cases[] = {{20000.0f, true, false, -1}, {20000.0f, false, false, 999}, {20000.0f, false, true, 999},
               {top, true, false, 999},     {top, false, false, 994},      {top, false, true, 998},
               {10.0f, false, false, -1},   {10.0f, true, false, 0},       {bottom, false, false, 0},
               {bottom, true, false, 5},    {between, true, false, 501},   {between, false, false, 500},
               {between, true, true, 501},  {1022.0f, true, false, 505},   {1022.0f, false, true, 499}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << (c.up ? " up" : " down") << (c.fine ? " fine" : ""));
    modFilter& page = Build();
    rig.services.params[kPartC | 0x300] = c.stored;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    page.ValueLabel(modFilter::kCutoff)->set2nd(c.fine);
    rig.services.Take();
    rig.Encoder(145, c.up ? 130 : 131);
    const float sent = page_rig::SentValue(rig.services.Take(), kPartC | 0x300);
    if (c.entry < 0) {
      EXPECT_TRUE(std::isnan(sent)) << sent;
      // The curve stays at the cutoff the voice plays: the engine holds it to 17400 Hz.
      EXPECT_EQ(page.Cutoff(), c.stored > 17400.0f ? 17400.0f : c.stored);
      continue;
    }
    EXPECT_EQ(sent, std::stof(FormatCutoffText(modFilter::CutoffEntry(c.entry))));
    EXPECT_EQ(page.Cutoff(), modFilter::CutoffEntry(c.entry)) << "the curve follows the value sent";
  }
}

TEST_F(FilterEditor, CutoffTableRowsAndLookup) {
  const struct {
    int index;
    float hz;
  } rows[] = {{0, 50.0f},     {37, 100.0f},    {100, 145.1f},   {500, 1021.6f},
              {900, 10217.1f}, {998, 17053.8f}, {999, 17200.0f}};
  for (const auto& r : rows) {
    EXPECT_FLOAT_EQ(modFilter::CutoffEntry(r.index), r.hz) << r.index;
    if (r.index > 0) {
      EXPECT_EQ(modFilter::CutoffIndex(r.hz), r.index) << r.hz;
    }
  }
  for (int i = 1; i < modFilter::kCutoffSteps; ++i)
    ASSERT_GT(modFilter::CutoffEntry(i), modFilter::CutoffEntry(i - 1)) << i;
  for (float hz : {17200.5f, 20000.0f, 50.0f, 10.0f, NAN}) EXPECT_EQ(modFilter::CutoffIndex(hz), 0) << hz;
  modFilter& page = Build();
  page.SetParamValue(8, 18000.0f);
  EXPECT_EQ(page.ValueLabel(modFilter::kCutoff)->GetFloatRawValue(), 0.0f);
}

TEST_F(FilterEditor, CapturesFillBothHalvesOfTheirViewOnceEach) {
  VoiceStatus& voice = rig.services.voices[kPart];
  voice.oscillator[0].frequency = 440.0f;
  float first[ScopeCapture::kHalf], second[ScopeCapture::kHalf];
  for (int i = 0; i < ScopeCapture::kHalf; ++i) {
    first[i] = 0.5f * static_cast<float>(i) / ScopeCapture::kHalf;
    second[i] = -static_cast<float>(i) / (2 * ScopeCapture::kHalf);
  }
  ScopeCapture& upper = voice.scope[VoiceStatus::kFilterBLeft];
  for (const float* block : {first, second, first}) upper.Process(block);
  ASSERT_TRUE(upper.Complete());
  modFilter& page = Build(1);
  rig.Show();
  for (int paint = 0; paint < 4; ++paint) page.OnPaint();
  uxScopeView* view = page.Capture(0);
  EXPECT_EQ(view->TopLeft(), "440.00 Hz");
  EXPECT_EQ(page.Capture(1)->TopLeft(), "");
  const int n = view->PointCount(), half = n / 2;
  const float step = 2.0f * ScopeCapture::kHalf / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    const int at = std::min(static_cast<int>(static_cast<float>(i < half ? i : i - half) * step), ScopeCapture::kHalf - 1);
    ASSERT_FLOAT_EQ(view->Points()[i].a, 0.1f + 1.1f * (i < half ? first : second)[at]) << i;
  }
  // Let go and not drawn again, though it stays complete until the voice re-arms it.
  view->Points()[0].a = -5.0f;
  for (int paint = 0; paint < 4; ++paint) page.OnPaint();
  EXPECT_EQ(view->Points()[0].a, -5.0f);
  upper.Process(first);
  EXPECT_FALSE(upper.Complete()) << "released, so the voice re-armed it";
  // Part 7 has no voice record: painting is harmless.
  rig.Build(0x70000u, "FILTER", uxPOINT(0, 40), 800, 440, uxCOLOR(0), nullptr);
  rig.Show();
  for (int paint = 0; paint < 8; ++paint) rig.page().OnPaint();
}

// The GUI thread paints under the UI mutex and runs the idle jobs outside it, while another
// thread (the simulator's whole-screen repaint, a host frame) turns the page and paints it
// under the UI mutex: the curve the job measured reaches the view without a race, and the
// last turn's curve is drawn once the turns stop.
using FilterEditorThreads = FilterEditor;
TEST_F(FilterEditorThreads, ARepaintOnAnotherThreadWhileTheJobMeasures) {
  modFilter& page = Build();
  page.SetParamValue(16, 4.0f);  // the ladder: a measure long enough to be overlapped
  page.SetParamValue(8, 900.0f);
  rig.Show();
  std::mutex ui;
  std::atomic<bool> done{false};
  // The GUI thread's passes, counted without ordering anything between the threads. After
  // each turn the other thread paints again and again until two passes have gone by, so its
  // paints land while the job measures the turn.
  std::atomic<int> passes{0};
  constexpr int kTurns = 4;
  std::thread other([&] {
    for (int k = 1; k <= kTurns; ++k) {
      {
        std::lock_guard lock(ui);
        page.SetParamValue(0, static_cast<float>(20 * k));
      }
      const int seen = passes.load(std::memory_order_relaxed);
      while (passes.load(std::memory_order_relaxed) < seen + 2) {
        {
          std::lock_guard lock(ui);
          page.OnPaint();
        }
        std::this_thread::yield();
      }
    }
    done.store(true, std::memory_order_relaxed);
  });
  while (!done.load(std::memory_order_relaxed)) {
    {
      std::lock_guard lock(ui);
      page.OnPaint();
    }
    rig.services.RunIdleJobs();
    passes.fetch_add(1, std::memory_order_relaxed);
  }
  other.join();
  rig.services.RunIdleJobs();
  page.OnPaint();
  EXPECT_EQ(Curve(page), CurveOf(4, 900.0f, 20.0f * kTurns));
}

// Cutoff and resonance turns replot on the GUI thread: nothing may reach the heap there.
// (A type change also sends the panel lamp, which the fake services record on the heap.)
TEST_F(FilterEditor, PlottingAllocatesNothingAfterConstruction) {
  modFilter& page = Build();
  rig.Show();
  std::size_t allocations = 0;
  for (int type = 0; type < modFilter::kTypes; ++type) {
    page.SetParamValue(16, static_cast<float>(type));
    testing_support::AllocGuard guard;
    page.SetParamValue(8, 300.0f + 100.0f * static_cast<float>(type));
    page.SetParamValue(0, 7.0f * static_cast<float>(type));
    page.UpdateFromEncoder(8, 500.0f);
    rig.services.RunIdleJobs();
    page.PlotResponse();
    allocations += guard.Count();
  }
  EXPECT_EQ(allocations, 0u);
}

TEST_F(FilterEditor, FocusSendsTheFiltersPanelIndex) {
  for (int instance : {0, 1}) {
    Build(instance);
    rig.services.Take();
    rig.Show();
    EXPECT_EQ(Calls("sendCANFocus"), std::vector<std::string>{"sendCANFocus " + std::to_string(8 + instance)});
  }
}

TEST_F(FilterEditor, GoldenPictures) {
  const struct {
    const char* name;
    int type;
    float reso;
  } cases[] = {{"filter_lp24_reso0", 1, 0.0f},        {"filter_lp24_reso80", 1, 80.0f},
               {"filter_sem_bp12_reso0", 8, 0.0f},    {"filter_sem_bp12_reso80", 8, 80.0f},
               {"filter_mg_vcf_hp_reso0", 6, 0.0f},   {"filter_mg_vcf_hp_reso80", 6, 80.0f}};
  for (const auto& c : cases) {
    Build();
    rig.services.params[kPartC | 0x300] = 1000.0f;
    rig.services.params[kPartC | 0x302] = c.reso;
    rig.services.params[kPartC | 0x305] = static_cast<float>(c.type);
    rig.services.params[kPartC | 0x303] = 80.0f;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
    rig.services.RunIdleJobs();
    rig.dc.FillScreen(0);
    rig.Paint();
    EXPECT_TRUE(toolkit_test::MatchesGolden(c.name, rig.Screen())) << c.name;
  }
}

}  // namespace filter_editor_test
}  // namespace
