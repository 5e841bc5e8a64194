// A reverb and a delay ringing in a part's real effects chain while the part changes its
// sound (the synth engine's swap drives the chain's pages, period by period) or while a
// sounding slot is given another type (the calls the effects page makes): the tail fades,
// it never stops within a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "audio/CFXEngine.h"
#include "tests/engine/EngineRig.h"

namespace {
namespace fx_tail_change_test {

constexpr int kFrames = engine_test::kFrames;
constexpr uint32_t kType = 0xF0;
constexpr uint32_t kBypass = 0x00F;
constexpr int kDelayType = 3;
constexpr int kReverbType = 6;
constexpr int kChorusType = 9;
constexpr int kBurstPeriods = 8;
constexpr int kRingPeriods = 66;  // from the burst's start to the change

// Part A's synth engine (no voices: its swap passes the wait for silence at once) and effects
// chain, run period by period as the audio process runs them: the engine first (its swap
// steps tell the chain to fade and to flip its pages), then the chain. The chain's input is
// a 220 Hz burst under a Hann window, so the tail it leaves moves slowly from sample to sample
// and a cut stands far above the tail's own steps.
class RingingPart {
 public:
  RingingPart() {
    rig_.engine.SetProgressCallback([this](int part, int value) {
      if (part == 0) fx_.SwapPage(value);
    });
    fx_.init({3, kFrames, engine_test::kRate}, nullptr);
    for (int b = 0; b < 4; ++b) {
      inPtr_[b] = in_[b].data();
      outPtr_[b] = out_[b].data();
    }
  }

  CFXEngine& Fx() { return fx_; }
  CSynthEngine& Engine() { return rig_.engine; }

  // A switched-on effect of `type` in `slot` of the page `rt` names; a reverb at full wet
  // level and a 30 ms delay with 70 % feedback ring for long. The delay's feedback passes its
  // two filters, silent until their cutoffs are set.
  void Put(int rt, int slot, int type) {
    fx_.SetParam(rt, slot, kType, static_cast<float>(type));
    if (type == kReverbType) fx_.SetParam(rt, slot, 4, 0.0f);
    if (type == kDelayType) {
      fx_.SetParam(rt, slot, 1, 0.03f);
      fx_.SetParam(rt, slot, 2, 70.0f);
      fx_.SetParam(rt, slot, 6, 20.0f);
      fx_.SetParam(rt, slot, 7, 18000.0f);
    }
    fx_.SetParam(rt, slot, kBypass, 0.0f);
  }
  // The ringing effects a case starts from: the reverb in slot 0, the delay in slot 1.
  void PutRinging(bool reverb, bool delay) {
    if (reverb) Put(1, 0, kReverbType);
    if (delay) Put(1, 1, kDelayType);
  }

  void Run(int periods) {
    constexpr int kBurst = kBurstPeriods * kFrames;
    for (int n = 0; n < periods; ++n) {
      rig_.Period();
      for (int i = 0; i < kFrames; ++i, ++t_) {
        float x = 0.0f;
        if (t_ < kBurst) {
          const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * t_ / kBurst);
          x = static_cast<float>(0.8 * hann * std::sin(2.0 * M_PI * 220.0 * t_ / engine_test::kRate));
        }
        in_[0][i] = in_[1][i] = x;
        in_[2][i] = in_[3][i] = 0.0f;
      }
      fx_.Process(inPtr_.data(), outPtr_.data());
      for (int c = 0; c < 2; ++c) heard_[c].insert(heard_[c].end(), out_[c].begin(), out_[c].end());
    }
  }

  // The largest change between neighbouring samples of either channel in periods
  // [first, last), and the largest sample there.
  double MaxStep(int first, int last) const {
    double step = 0.0;
    for (const std::vector<float>& h : heard_)
      for (std::size_t i = std::max<std::size_t>(1, std::size_t(first) * kFrames); i < std::size_t(last) * kFrames; ++i)
        step = std::max(step, std::fabs(double(h[i]) - h[i - 1]));
    return step;
  }
  double Peak(int first, int last) const {
    double peak = 0.0;
    for (const std::vector<float>& h : heard_)
      for (std::size_t i = std::size_t(first) * kFrames; i < std::size_t(last) * kFrames; ++i)
        peak = std::max(peak, std::fabs(double(h[i])));
    return peak;
  }
  int Periods() const { return static_cast<int>(heard_[0].size()) / kFrames; }
  const std::array<std::vector<float>, 2>& Heard() const { return heard_; }

 private:
  engine_test::EngineRig rig_;
  CFXEngine fx_;
  std::array<std::array<float, kFrames>, 4> in_{};
  std::array<std::array<float, kFrames>, 4> out_{};
  std::array<float*, 4> inPtr_{};
  std::array<float*, 4> outPtr_{};
  std::array<std::vector<float>, 2> heard_;
  long t_ = 0;
};

// The tail must still be well audible when the change comes, and nothing around the change
// may step by more than twice the tail's own largest step in the `window` periods before it.
void ExpectFadeWithoutStep(const RingingPart& part, int changeAt, int window = 20) {
  const double steady = part.MaxStep(changeAt - window, changeAt);
  const double around = part.MaxStep(changeAt, part.Periods());
  ASSERT_GT(part.Peak(changeAt - 10, changeAt), 0.05) << "no tail to hear";
  EXPECT_LE(around, 2.0 * steady) << "the tail's own steps reach " << steady << ", the change steps by " << around;
}

// A cut may fall where the delay's repeats leave a gap (the burst lasts 21 ms of the 30) and
// make no step; the tail must then still be heard after the period the effect left in: in the
// twelve periods (32 ms, a whole repeat) after it, at a fifth of its peak in the twelve before.
void ExpectTailHeardPast(const RingingPart& part, int leftAt) {
  const double before = part.Peak(leftAt - 12, leftAt);
  const double after = part.Peak(leftAt, leftAt + 12);
  EXPECT_GT(after, 0.2 * before) << "the tail peaks at " << before << " before and " << after << " after";
}

// A new sound is prepared on the page that does not sound (the loader empties its slots
// first, then sets what the sound holds) and the part swaps: with no effects, with the same
// two effects (other instances of them, with the same settings or one setting changed), and
// with other types; and a next load that prepares the page set aside while its effects still
// fade out. The delay also rings alone, where the reverb's own steps cannot hide a cut of it.
// Effects the new sound holds as they are go on as if nothing changed.
TEST(FxTailChange, ASoundChangeFadesTheRingingTailOut) {
  struct Store {
    int slot;
    uint32_t id;
    float value;
  };
  struct NewSound {
    const char* name;
    std::vector<std::pair<int, int>> slots;  // slot, type
    bool loadAgainAtFlip;
    bool reverb;
    std::vector<Store> otherwise = {};  // settings the new sound changes
    bool kept = false;                  // the part sounds as one that never changed
  };
  const NewSound sounds[] = {
      {"no effects", {}, false, true},
      {"the same reverb and delay", {{0, kReverbType}, {1, kDelayType}}, false, true, {}, true},
      {"the reverb drier and the delay with less feedback", {{0, kReverbType}, {1, kDelayType}}, false, true,
       {{0, 4, -6.0f}, {1, 2, 40.0f}}},
      {"the reverb and delay in each other's slots", {{1, kReverbType}, {0, kDelayType}}, false, true},
      {"a chorus", {{3, kChorusType}}, false, true},
      {"a chorus, then a load of another sound at once", {{3, kChorusType}}, true, true},
      {"the delay alone, then no effects", {}, false, false},
      {"the delay alone, then the same delay", {{1, kDelayType}}, false, false, {}, true},
      {"the delay alone, then the delay with less feedback", {{1, kDelayType}}, false, false, {{1, 2, 40.0f}}},
      {"the delay alone, then the same delay switched off", {{1, kDelayType}}, false, false, {{1, kBypass, 1.0f}}},
      {"the delay alone, then a chorus and a load at once", {{3, kChorusType}}, true, false},
  };
  for (const NewSound& sound : sounds) {
    SCOPED_TRACE(sound.name);
    RingingPart part;
    part.PutRinging(sound.reverb, true);
    part.Run(kRingPeriods);
    auto load = [&part](const std::vector<std::pair<int, int>>& slots, const std::vector<Store>& otherwise) {
      for (int slot = 0; slot < CFXEngine::kSlots; ++slot) part.Fx().SetParam(0, slot, kType, 0.0f);
      for (const auto& [slot, type] : slots) part.Put(0, slot, type);
      for (const Store& store : otherwise) part.Fx().SetParam(0, store.slot, store.id, store.value);
    };
    load(sound.slots, sound.otherwise);
    const int before = part.Fx().CurrentPage();
    part.Engine().TriggerSwap(0);
    int flipAt = -1;
    for (int n = 0; n < 80; ++n) {
      if (flipAt < 0 && part.Fx().CurrentPage() != before) {
        flipAt = part.Periods() - 1;  // the period the flip came in
        if (sound.loadAgainAtFlip) {
          load({{5, kChorusType}}, {});
          part.Run(80 - n);
          break;
        }
      }
      part.Run(1);
    }
    ASSERT_GE(flipAt, 0) << "the part never swapped";
    if (sound.kept) {
      RingingPart unchanged;
      unchanged.PutRinging(sound.reverb, true);
      unchanged.Run(part.Periods());
      EXPECT_TRUE(part.Heard() == unchanged.Heard()) << "the effects kept did not sound on as they were";
      continue;
    }
    ExpectFadeWithoutStep(part, kRingPeriods);
    ExpectTailHeardPast(part, flipAt);
    // The new sound's effects hear only silence: once the fade is over, the old tail is gone.
    EXPECT_LT(part.Peak(part.Periods() - 10, part.Periods()), 1e-4);
  }
}

// Scrolling through sounds: the next load of the part comes one period after the flip and
// chooses, on the page set aside, the reverb that still fades out there. The chain holds that
// reverb alone, so that no louder effect sets the limit, and both loads bring a reverb too.
// The first one is drier: the ringing reverb is then another sound's and fades out from the
// flip (the same reverb would sound on as it was, with nothing left to fade). The tail must
// fade from the flip without a cut, and the limit at the second load is the tail's own steps
// in the ten periods before it.
TEST(FxTailChange, ALoadRightAfterTheFlipLeavesTheFadingTailIntact) {
  RingingPart part;
  part.Put(1, 0, kReverbType);
  part.Run(kRingPeriods);
  auto load = [&part](float wetLevel) {
    for (int slot = 0; slot < CFXEngine::kSlots; ++slot) part.Fx().SetParam(0, slot, kType, 0.0f);
    part.Put(0, 0, kReverbType);
    part.Fx().SetParam(0, 0, 4, wetLevel);
  };
  load(-6.0f);
  const int before = part.Fx().CurrentPage();
  part.Engine().TriggerSwap(0);
  for (int n = 0; n < 80 && part.Fx().CurrentPage() == before; ++n) part.Run(1);
  ASSERT_NE(part.Fx().CurrentPage(), before) << "the part never swapped";
  part.Run(1);
  const int reloadAt = part.Periods();
  load(0.0f);
  part.Run(60);
  ExpectFadeWithoutStep(part, kRingPeriods);
  ExpectFadeWithoutStep(part, reloadAt, 10);
}

// The effects page switches the slot off and sends the new type at once (empty included);
// whichever of the two ringing effects leaves, the part fades it out. The delay also rings
// alone.
TEST(FxTailChange, ANewTypeInASoundingSlotFadesTheOldEffectOut) {
  struct Change {
    int slot;
    int type;
    bool reverb;
  };
  const Change changes[] = {{0, kChorusType, true}, {0, 0, true},         {1, kChorusType, true},
                            {1, 0, true},           {1, kChorusType, false}, {1, 0, false}};
  for (const Change& c : changes) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " to type " << c.type << (c.reverb ? "" : ", delay alone"));
    RingingPart part;
    part.PutRinging(c.reverb, true);
    part.Run(kRingPeriods);
    part.Fx().SetParam(1, c.slot, kBypass, 1.0f);
    part.Fx().SetParam(1, c.slot, kType, static_cast<float>(c.type));
    part.Run(60);
    ExpectFadeWithoutStep(part, kRingPeriods);
    ExpectTailHeardPast(part, kRingPeriods);
  }
}

}  // namespace fx_tail_change_test
}  // namespace
