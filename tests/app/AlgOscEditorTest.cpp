// The algorithmic oscillator editor alone over the page rig: the cycle against the
// generators' own formulas, the front panel's keys, mute and refresh, the live view and its
// pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/AlgWaveforms.h"
#include "pages/editors/modALGOsc.h"
#include "pages/widgets/uxScopeView.h"
#include "tests/app/PageRig.h"
#include "tests/support/AllocCounter.h"
#include "toolkit/uxValueLabel.h"

namespace {

using page_rig::PageRig;

// The page id is kPartB OR'd with the instance shifted left by 12, so instance 1 gives 0x11000;
// the data-set keys below (kPartB | 0x1218 and so on) are the ones the instance-1 page reads.
constexpr uint32_t kPartB = 0x10000;
// The part index used for panel messages and for rig.services.voices; the live-view tests publish
// into voices[kPart].oscillator[1].
constexpr int kPart = 1;
constexpr double kPi = 3.141592653589793;

class AlgOscEditor : public ::testing::Test {
 protected:
  // Instance 0 with kPartB gives id 0x10000 and instance 1 gives 0x11000, which is why the calls
  // recorded below are keyed 1021C for instance 0 and 11218 for instance 1.
  modALGOsc& Build(int instance = 1, uint32_t part = kPartB) {
    return rig.Build(part | static_cast<uint32_t>(instance) << 12, "Algorithm", uxPOINT(0, 40), 800, 440,
                     uxCOLOR(0x303030));
  }
  // pData points at the local copy of value, so the message is only good during the Give call.
  void Panel(int canId, float value, int part = kPart) {
    tagUX_Message msg(EN_MSG_SET_VALUE, canId, part);
    msg.pData = &value;
    rig.Give(msg);
  }
  // Take drains every recorded call, including those that do not match the prefix, so a later
  // Calls sees only what happened after this one.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : rig.services.Take())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  float Algorithm() { return rig.page().ValueLabel(modALGOsc::kAlgorithm)->GetFloatRawValue(); }

  PageRig<modALGOsc> rig;
};

// The formulas the cycle must follow, at chosen points (u = j / 512).
TEST_F(AlgOscEditor, CyclesFollowTheAlgorithmFormulas) {
  // Each case pairs an algorithm number with its closed-form value at point j of a 512-point
  // cycle, plus the tolerance it must meet.
  const struct {
    int algorithm;
    double (*expected)(int j);
    double tolerance;
  } cases[] = {
      {0, [](int j) { return j / 256.0 - 1.0; }, 1e-6},
      // two whole saw cycles of 256 points; the phase steps before the first point is written
      {3, [](int j) { return 2.0 * (static_cast<double>((j + 1) % 256) / 256.0) - 1.0; }, 1e-4},
      {7, [](int j) { return (j < 128 || (j >= 256 && j < 384)) ? 1.0 : -1.0; }, 0.0},
      {6, [](int j) { return std::sin(2.0 * kPi * std::pow(j / 512.0, 1.0 / 1.02)); }, 1e-4},
  };
  for (const auto& c : cases) {
    float cycle[512];
    // The shape and the last argument are both zero here, so the raw formulas apply without any
    // shaping.
    ASSERT_TRUE(algwave::Generate(c.algorithm, cycle, 512, 0.0f, 0.0f));
    for (int j : {0, 1, 100, 127, 128, 200, 255, 256, 300, 383, 384, 450, 511}) {
      // For algorithm 3 the saw wraps at j = 255 and j = 511, where the expected formula already
      // gives -1 one point early, so those two points are skipped.
      if (c.algorithm == 3 && (j == 255 || j == 511)) continue;  // the wrap may fall one point either side
      EXPECT_NEAR(cycle[j], c.expected(j), c.tolerance) << "algorithm " << c.algorithm << " point " << j;
    }
    modALGOsc& page = Build();
    // The algorithm is written before the shape, the same order every test here uses.
    page.ApplyValue(28, static_cast<float>(c.algorithm));
    page.ApplyValue(1, 0.0f);
    const int n = page.CycleView()->PointCount();
    for (int k : {0, n / 3, n - 1}) {
      // With n view points, point k reads cycle index kCycle * k / n truncated, so point 0 reads
      // index 0 and the last point reads just below kCycle.
      const int at = static_cast<int>(static_cast<float>(modALGOsc::kCycle) / n * k);
      // Each view point is the cycle sample scaled by kCycleScale about a centre of 0.5.
      EXPECT_FLOAT_EQ(page.CycleView()->Points()[k].a, 0.5f + page.Cycle()[at] * modALGOsc::kCycleScale);
    }
  }
}

// The voice plays the generator's cycle at its table's length less its mean, its shape held
// to 0..1: a narrow pulse is drawn about the middle, as it sounds, not as a near-constant level.
TEST_F(AlgOscEditor, TheCycleIsTheGeneratorsOwnLessItsMeanAtEveryShape) {
  modALGOsc& page = Build();
  float expected[modALGOsc::kCycle];
  for (int a = 0; a < algwave::kAlgorithmCount; ++a)
    for (float shape : {0.0f, 64.0f, 128.0f, 200.0f, 256.0f, 400.0f}) {
      // Writing 30 to value 8 is matched below by passing 0.3 as Generate's last argument.
      page.ApplyValue(8, 30.0f);
      page.ApplyValue(28, static_cast<float>(a));
      page.ApplyValue(1, shape);
      // The shape is clamped at 256 and then divided by 256, so 128 gives 0.5, while 256 and 400
      // both give 1.0.
      ASSERT_TRUE(algwave::Generate(a, expected, modALGOsc::kCycle, std::min(shape, 256.0f) / 256.0f, 0.3f));
      double mean = 0.0;
      // The mean is summed in double over all kCycle points; the page's cycle must equal the
      // generator's output minus that mean, to within 1e-6.
      for (float v : expected) mean += v / modALGOsc::kCycle;
      for (int j = 0; j < modALGOsc::kCycle; ++j)
        ASSERT_NEAR(page.Cycle()[j], expected[j] - mean, 1e-6) << a << " " << j << " shape " << shape;
    }
}

TEST_F(AlgOscEditor, AnUnknownAlgorithmKeepsTheLastCycle) {
  modALGOsc& page = Build();
  page.ApplyValue(28, 6.0f);
  page.ApplyValue(1, 100.0f);
  const std::vector<float> before(page.Cycle(), page.Cycle() + modALGOsc::kCycle);
  // Eight names are listed in GoldenPictures, so 8 is one past the last algorithm, and 200, -1 and
  // NaN are also outside the range; none of them may change the cycle, even after a fresh shape
  // write.
  for (float bad : {8.0f, 200.0f, -1.0f, NAN}) {
    page.ApplyValue(28, bad);
    page.ApplyValue(1, 30.0f);
    EXPECT_EQ(std::vector<float>(page.Cycle(), page.Cycle() + modALGOsc::kCycle), before) << bad;
  }
}

TEST_F(AlgOscEditor, AlgorithmKeysStopAtTheEndsButStillWrite) {
  modALGOsc& page = Build(1);
  rig.Show();
  // Key 314. In this test, value 2 steps the algorithm up and value 3 steps it down; nine presses
  // reach either end from any start in 0..7.
  const int key = 16 + 298;
  for (int i = 0; i < 9; ++i) Panel(key, 2.0f);
  EXPECT_EQ(Algorithm(), 7.0f);
  rig.services.Take();
  Panel(key, 2.0f);
  // A press at the top end still writes exactly one ValueChanged for 0x11218, with the value held
  // at 7.
  const auto values = Calls("ValueChanged 11218");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], "ValueChanged 11218 7 7");
  for (int i = 0; i < 9; ++i) Panel(key, 3.0f);
  EXPECT_EQ(Algorithm(), 0.0f);
  rig.services.Take();
  Panel(key, 3.0f);
  // At the bottom end the press likewise writes once and the value stays at 0.
  EXPECT_EQ(Calls("ValueChanged 11218"), std::vector<std::string>{"ValueChanged 11218 7 0"});
  (void)page;
}

TEST_F(AlgOscEditor, UnisonKeyWrapsAtFour) {
  modALGOsc& page = Build(0);
  rig.Show();
  rig.services.Take();
  for (int press = 1; press <= 4; ++press) {
    // On key 299, value 8 steps the unison setting: four presses give 1, 2, 3 and then wrap to 0.
    Panel(299, 8.0f);
    EXPECT_EQ(page.ValueLabel(modALGOsc::kUnison)->GetFloatRawValue(), static_cast<float>(press % 4));
  }
  const auto sends = Calls("sendPanelEnum");
  ASSERT_EQ(sends.size(), 4u);
  // The fourth send carries the wrapped value 0 for item 300.
  EXPECT_EQ(sends[3], "sendPanelEnum 300 1 0");
}

TEST_F(AlgOscEditor, MuteGreysTheAlgorithmAndRefreshResends) {
  modALGOsc& page = Build(0);
  rig.Show();
  page.ApplyValue(28, 3.0f);
  rig.services.Take();
  // On key 299, value 7 toggles mute. Muting greys the algorithm label, sends the MUTE text and
  // then writes the mute value, in that order.
  Panel(299, 7.0f);
  EXPECT_TRUE(page.Muted());
  EXPECT_TRUE(page.ValueLabel(modALGOsc::kAlgorithm)->isGrayed());
  std::vector<std::string> calls = rig.services.Take();
  EXPECT_EQ(calls, (std::vector<std::string>{"sendPanelText 299 1     <MUTE>  ", "ValueChanged 1021C 6 1"}));
  Panel(298, 2.0f);  // muted: the key writes the same algorithm
  EXPECT_EQ(Algorithm(), 3.0f);
  rig.services.Take();
  // On key 298, value 6 is the refresh. While muted it resends only the MUTE text.
  Panel(298, 6.0f);
  EXPECT_EQ(rig.services.Take(), std::vector<std::string>{"sendPanelText 299 1     <MUTE>  "});
  Panel(299, 7.0f);
  EXPECT_FALSE(page.ValueLabel(modALGOsc::kAlgorithm)->isGrayed());
  rig.services.Take();
  Panel(298, 6.0f);
  // Once unmuted, a refresh sends the algorithm's text for 3 and then the unison enum.
  EXPECT_EQ(rig.services.Take(), (std::vector<std::string>{"sendPanelText 299 1 HSnyc SAW", "sendPanelEnum 300 1 0"}));
}

TEST_F(AlgOscEditor, ReloadRestoresMuteFromTheDataSet) {
  modALGOsc& page = Build(1);
  rig.Show();
  // The data set is keyed by uid; for instance 1, 0x121C holds mute and 0x1218 the algorithm.
  rig.services.params[kPartB | 0x121C] = 1.0f;
  rig.services.params[kPartB | 0x1218] = 5.0f;
  // Target -1 makes the page reread its values from the data set, restoring mute along with the
  // algorithm.
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
  EXPECT_TRUE(page.Muted());
  EXPECT_EQ(Algorithm(), 5.0f);
}

TEST_F(AlgOscEditor, FocusFollowsTheInstance) {
  for (int instance : {0, 1}) {
    Build(instance);
    rig.services.Take();
    rig.Show();
    // Showing the page sends one focus call, numbered 4 plus the instance.
    EXPECT_EQ(Calls("sendCANFocus"), std::vector<std::string>{"sendCANFocus " + std::to_string(4 + instance)});
  }
}

TEST_F(AlgOscEditor, LiveViewEveryFourthPaint) {
  modALGOsc& page = Build(1);
  rig.Show();
  VoiceStatus& voice = rig.services.voices[kPart];
  float block[64];
  for (int i = 0; i < 64; ++i) block[i] = static_cast<float>(i) / 64.0f;
  voice.oscillator[1].frequency.store(440.0f);
  // Publishing 64 samples gives the editor a cycle to read on its next refreshing paint.
  voice.oscillator[1].cycle.Publish(block, 64);
  page.OnPaint();
  EXPECT_EQ(page.LiveView()->TopLeft(), "440.00 Hz");
  const int n = page.LiveView()->PointCount();
  // Live-view point k shows sample k * 64 / n, mapped from 0..1 to 0.08..0.88.
  for (int k : {0, 7, n - 1}) EXPECT_FLOAT_EQ(page.LiveView()->Points()[k].a, 0.08f + block[k * 64 / n] * 0.8f);
  voice.oscillator[1].frequency.store(220.0f);
  // Three more paints keep the old caption; only the fourth repaint after the first shows the new
  // frequency.
  for (int p = 0; p < 3; ++p) page.OnPaint();
  EXPECT_EQ(page.LiveView()->TopLeft(), "440.00 Hz");
  page.OnPaint();
  EXPECT_EQ(page.LiveView()->TopLeft(), "220.00 Hz");
}

// The render thread copies a cycle only when asked: the editor asks once every four paints,
// on the paint before the one that reads it.
TEST_F(AlgOscEditor, AsksForTheCycleBeforeThePaintThatShowsIt) {
  modALGOsc& page = Build(1);
  rig.Show();
  TableSnapshot& cycle = rig.services.voices[kPart].oscillator[1].cycle;
  std::vector<int> asked;
  for (int p = 0; p < 8; ++p) {
    page.OnPaint();
    // TakeRequest clears the request as it reads it, so each request is counted once. Over paints
    // 0..7, requests come only on paints 3 and 7.
    if (cycle.TakeRequest()) asked.push_back(p);
  }
  EXPECT_EQ(asked, (std::vector<int>{3, 7}));
}

TEST_F(AlgOscEditor, MissingMonitorLeavesTheViews) {
  // With part bits 0x50000, eight paints, two refresh cycles, must leave the live view's caption
  // empty.
  modALGOsc& page = Build(0, 0x50000);
  rig.Show();
  for (int p = 0; p < 8; ++p) page.OnPaint();
  EXPECT_EQ(page.LiveView()->TopLeft(), "");
}

TEST_F(AlgOscEditor, RedrawsAllocateNothingAfterConstruction) {
  modALGOsc& page = Build();
  rig.Show();
  float block[64] = {};
  VoiceStatus& voice = rig.services.voices[kPart];
  voice.oscillator[1].cycle.Publish(block, 64);
  // The guard is created after construction and the first publish, so only the loop's work is
  // counted.
  testing_support::AllocGuard guard;
  for (int r = 0; r < 100; ++r) {
    // The last argument false is passed on every write in this loop.
    page.ApplyValue(1, static_cast<float>(r * 2), false);
    page.ApplyValue(8, static_cast<float>(r), false);
    page.DrawWaveform();
    page.OnPaint();
  }
  EXPECT_EQ(guard.Count(), 0u);
}

TEST_F(AlgOscEditor, GoldenPictures) {
  // names is indexed by algorithm number, so kAlgorithmCount must not exceed eight.
  const char* names[8] = {"just_saw", "va_sweep", "dual_pwm", "hsync_saw", "pwm", "format_sin", "pd_sin", "fract_pwm"};
  float block[128];
  // A full sine period across 128 samples, held within 0.1..0.9.
  for (int i = 0; i < 128; ++i) block[i] = 0.5f + 0.4f * std::sin(6.2831853f * i / 128.0f);
  for (int a = 0; a < algwave::kAlgorithmCount; ++a) {
    for (float shape : {0.0f, 128.0f}) {
      Build();
      rig.Show();
      rig.services.params[kPartB | 0x1218] = static_cast<float>(a);
      rig.services.params[kPartB | 0x1217] = shape;
      rig.services.params[kPartB | 0x1219] = 50.0f;
      rig.services.params[kPartB | 0x1214] = 1.0f;
      rig.services.params[kPartB | 0x1210] = 12.0f;
      rig.services.params[kPartB | 0x1211] = -7.0f;
      rig.services.params[kPartB | 0x1213] = 15.0f;
      rig.services.params[kPartB | 0x1215] = 60.0f;
      rig.services.params[kPartB | 0x1216] = -20.0f;
      rig.services.params[kPartB | 0x121B] = 25.0f;
      VoiceStatus& voice = rig.services.voices[kPart];
      voice.oscillator[1].frequency.store(261.63f);
      voice.oscillator[1].cycle.Publish(block, 128);
      // The reload pulls every parameter set above into the page before it is painted.
      rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, 0));
      rig.dc.FillScreen(0);
      rig.Paint();
      const std::string name = std::string("algosc_") + names[a] + (shape == 0.0f ? "_shape0" : "_shape128");
      EXPECT_TRUE(toolkit_test::MatchesGolden(name, rig.Screen())) << name;
      // An empty publish clears the voice's cycle so the next Build starts without one.
      voice.oscillator[1].cycle.Publish(nullptr, 0);
    }
  }
}

}  // namespace
