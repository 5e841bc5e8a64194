#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data/CDataSets.h"
#include "tests/data/PresetFixture.h"
#include "tests/support/RunCommand.h"

namespace {

using PresetRoundTrip = PresetFixture;

// What a load gives back of a value the set held: the value itself, whatever its places (a
// controller's or a table's 0.0005 s came back as 0.001 s when the file kept three places).
float Stored(float v) { return v; }

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Rows a preset file does not carry: they load as their defaults.
bool Written(const CDataSets& x, const ParamEntry& e) {
  const std::string name = e.name;
  if (name == "OSC1/2 XFade" || StartsWith(name, "AMP") || name == "reserved") return false;
  if (StartsWith(name, "EFF [")) {
    const int slot = name[5] - '0';
    if (slot >= 8) return false;
    if (name.find("TYPE") == std::string::npos) {
      for (int i = 0; i < x.EntryCount(); ++i)
        if (x.Entries()[i].ctrl == 0x800F0 && x.Entries()[i].instance == static_cast<uint32_t>(slot))
          return x.Entries()[i].value != 0.0f;
    }
  }
  return true;
}

// A sound with every row, route, step table and record set at random; values on a 0.001 grid
// except where `wild` asks for any float.
void Randomise(CDataSets& x, std::mt19937& rng, bool wild) {
  std::uniform_int_distribution<int> milli(-200000, 200000);
  std::uniform_real_distribution<float> any(-50000.0f, 50000.0f);
  for (int i = 0; i < x.EntryCount(); ++i) {
    const ParamEntry& e = x.Entries()[i];
    float v = wild ? any(rng) : static_cast<float>(milli(rng)) / 1000.0f;
    if (e.ctrl == 0x10 && e.instance < 2) v = static_cast<float>(rng() % 2);  // oscillator types
    if (e.ctrl == 0x800F0) v = static_cast<float>(rng() % 3);                 // effect types, some 0
    x.setParam(static_cast<int>(e.ctrl), static_cast<int>(e.instance), 0, v, 255);
  }
  std::vector<int> slots(24);
  for (int s = 0; s < 24; ++s) slots[s] = s;
  std::shuffle(slots.begin(), slots.end(), rng);
  const int routes = static_cast<int>(rng() % 25);
  for (int r = 0; r < routes; ++r)
    x.Routes().push_back(ModRoute{static_cast<uint16_t>(slots[r]), static_cast<uint8_t>(1 + rng() % 26),
                                  static_cast<uint8_t>(1 + rng() % 45), static_cast<uint32_t>(rng() % 3),
                                  static_cast<float>(milli(rng)) / 2000.0f,  // the matrix's -100..100
                                  wild ? any(rng) / 1000.0f : static_cast<float>(rng() % 8)});
  for (int lfo = 0; lfo < 3; ++lfo) {
    LfoStepData* t = x.StepData(lfo);
    t->count = static_cast<uint8_t>(rng() % 33);
    for (int k = 0; k < t->count; ++k) t->steps[k] = static_cast<uint8_t>(rng());
  }
  const char* names[] = {"Saw \"bright\" & co", "<Init>", "plain", ""};
  for (int r = 1; r <= 3; ++r) {
    EmbeddedData* e = x.Embedded(r);
    e->name = names[rng() % 4];
    e->encoding = r == 3 ? "RIFF" : "PCM16";
    e->data.resize(rng() % 3000);
    for (uint8_t& b : e->data) b = static_cast<uint8_t>(rng());
  }
}

TEST_F(PresetRoundTrip, LoadOfStoreRestoresEveryWrittenRowAndStoreOfLoadIsStable) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const bool wild = seed % 3 == 0;
    CDataSets x;
    Randomise(x, rng, wild);
    ASSERT_EQ(x.XMLStorePreset("rt"), 1);
    const std::string f1 = Read("rt");

    CDataSets y;
    const int loaded = y.XMLLoadPreset("rt");
    const bool inserted = x.getParam(0x603, 0) != 0.0f;
    int written = 0;
    for (int i = 0; i < x.EntryCount(); ++i) {
      const ParamEntry& e = x.Entries()[i];
      const ParamEntry& got = y.Entries()[i];
      float want = Written(x, e) ? Stored(e.value) : ParamTable[i].defaultValue;
      if (Written(x, e)) ++written;
      if (std::string(e.name) == "SHAPER Density" && !inserted) want = 80.0f;
      EXPECT_EQ(got.value, want) << e.name;
    }
    EXPECT_EQ(loaded, written);

    ASSERT_EQ(y.Routes().size(), x.Routes().size());
    for (std::size_t r = 0; r < x.Routes().size(); ++r) {
      const ModRoute& a = x.Routes()[r];
      const ModRoute& b = y.Routes()[r];
      EXPECT_EQ(b.slot, a.slot);
      EXPECT_EQ(b.source, a.source);
      EXPECT_EQ(b.destination, a.destination);
      EXPECT_EQ(b.polarity, a.polarity);
      EXPECT_EQ(b.amount, Stored(a.amount));
      EXPECT_EQ(b.curve, static_cast<float>(static_cast<int>(a.curve)));
    }
    for (int lfo = 0; lfo < 3; ++lfo) {
      const LfoStepData& a = *x.StepData(lfo);
      const LfoStepData& b = *y.StepData(lfo);
      EXPECT_EQ(b.count, a.count);
      for (int k = 0; k < LfoStepData::kSteps; ++k) EXPECT_EQ(b.steps[k], k < a.count ? a.steps[k] : 0);
    }
    for (int r = 1; r <= 3; ++r) {
      const EmbeddedData& a = *x.Embedded(r);
      const EmbeddedData& b = *y.Embedded(r);
      const bool kept = !a.data.empty() && (r == 3 || x.getParam(0x10, r - 1) == 0.0f);
      EXPECT_EQ(b.data, kept ? a.data : std::vector<uint8_t>{}) << "record " << r;
      EXPECT_EQ(b.name, kept ? a.name : "") << "record " << r;
      EXPECT_EQ(b.encoding, kept ? a.encoding : "") << "record " << r;
    }

    // A file this program wrote from a loaded sound comes back byte for byte.
    ASSERT_EQ(y.XMLStorePreset("rt2"), 1);
    const std::string f2 = Read("rt2");
    CDataSets z;
    z.XMLLoadPreset("rt2");
    ASSERT_EQ(z.XMLStorePreset("rt3"), 1);
    EXPECT_EQ(Read("rt3"), f2);
    // Values already on the grid, with the shaper inserted, need no second generation.
    if (!wild && inserted) {
      EXPECT_EQ(f2, f1);
    }

    if (seed <= 3) {
      const auto lint = testing_support::RunCommand("xmllint --noout " + testing_support::Quote(PathOf("rt")) + " 2>&1");
      EXPECT_EQ(lint.status, 0) << lint.text;
    }
  }
}

// The shaper's pregain is fixed to 80 on load while the shaper is not inserted; an insert value
// the file holds as 0.000 (or -0.000) must count as not inserted at the first load already, and
// so must a fraction below one, which the shaper reads as no insert.
TEST_F(PresetRoundTrip, InsertThatStoresAsZeroFixesThePregainAtTheFirstLoad) {
  const struct {
    const char* insert;
    float density;  // after the first load and after every reload
  } cases[] = {{"0", 80.0f}, {"0.0004", 80.0f}, {"-0.0001", 80.0f}, {"-0.0004", 80.0f}, {"0.0006", 80.0f},
               {"-0.0006", 80.0f}, {"0.9996", 80.0f}, {"1", 20.0f}, {"1.9996", 20.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insert);
    Write("in", Doc("<SHAPER Nr=\"1\"><Parameter Name=\"SHAPER Density\" index=\"1\" Value=\"20\"></Parameter>"
                    "<Parameter Name=\"SHAPER Insert\" index=\"3\" Value=\"" +
                    std::string(c.insert) + "\"></Parameter></SHAPER>"));
    CDataSets first;
    ASSERT_EQ(first.XMLLoadPreset("in"), 2);
    EXPECT_EQ(first.getParam(0x601, 0), c.density);
    ASSERT_EQ(first.XMLStorePreset("out"), 1);
    CDataSets second;
    ASSERT_GT(second.XMLLoadPreset("out"), 0);
    EXPECT_EQ(second.getParam(0x601, 0), c.density);
    ASSERT_EQ(second.XMLStorePreset("again"), 1);
    EXPECT_TRUE(Read("again") == Read("out")) << "the store of the reload differs";
  }
}

// The panel and the host link hand on whatever float a frame carries. One that is no number
// would be stored as "nan" or "inf", and the reader refuses the whole preset for it.
TEST_F(PresetRoundTrip, AValueThatIsNoNumberIsNotTakenSoTheStoredSoundLoadsAgain) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const float v : odd) {
    SCOPED_TRACE(v);
    CDataSets x;
    ASSERT_EQ(x.setParam(0x11, 0, 0, 33.0f, 255), 1);
    x.setParam(0x11, 0, 0, v, 255);
    EXPECT_EQ(x.getParam(0x11, 0), 33.0f);
    ASSERT_EQ(x.XMLStorePreset("odd"), 1);
    CDataSets y;
    EXPECT_GT(y.XMLLoadPreset("odd"), 0) << Read("odd").substr(0, 400);
    EXPECT_EQ(y.getParam(0x11, 0), 33.0f);
  }
  // The widest floats there are, and one below the stored grid, are numbers: taken, held to
  // the level's range as the engine holds them, and that stored sound loads again.
  struct Wide {
    float v, held;
  };
  for (const Wide w : {Wide{std::numeric_limits<float>::max(), 100.0f}, Wide{-std::numeric_limits<float>::max(), 0.0f},
                       Wide{1e-30f, 1e-30f}}) {
    SCOPED_TRACE(w.v);
    CDataSets x;
    ASSERT_EQ(x.setParam(0x11, 0, 0, w.v, 255), 1);
    EXPECT_EQ(x.getParam(0x11, 0), w.held);
    ASSERT_EQ(x.XMLStorePreset("wide"), 1);
    CDataSets y;
    EXPECT_GT(y.XMLLoadPreset("wide"), 0);
    EXPECT_EQ(y.getParam(0x11, 0), Stored(w.held));
  }
}

}  // namespace

// A choice or a switch written with a fraction plays as its module reads it (a choice cut to
// its whole part, a switch on or off). Taken as written, the store's three places carried it
// onto another choice, one that refuses the reload, or the other side of the switch.
TEST_F(PresetRoundTrip, AFractionalChoiceOrSwitchIsStoredAsItPlayed) {
  const struct {
    const char* element;
    const char* name;
    uint32_t ctrl;
    const char* value;
    float played;
  } cases[] = {
      {"FILTER", "FILTERA Type", 0x305, "2.9996", 2.0f},    // stored as 3.000 before: another filter
      {"FILTER", "FILTERA Type", 0x305, "-0.9996", 0.0f},   // stored as -1.000: the reload refused
      {"FILTER", "FILTERA Type", 0x305, "10.9996", 10.0f},  // stored as 11.000
      {"FILTER", "FILTERA Link", 0x306, "0.0004", 1.0f},    // on; stored as 0.000, off
      {"NOISE", "NOISE Trigger", 0x242, "0.9996", 0.0f},    // off (whole part 0); stored as 1.000, on
      {"OSC", "OSC1 OscReset", 0x805, "0.0004", 1.0f},      // on above zero; stored as 0.000, off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    Write("in", Doc(std::string("<") + c.element + " Nr=\"1\"><Parameter Name=\"" + c.name + "\" index=\"1\" Value=\"" +
                    c.value + "\"></Parameter></" + c.element + ">"));
    CDataSets first;
    ASSERT_EQ(first.XMLLoadPreset("in"), 1);
    EXPECT_EQ(first.getParam(static_cast<int>(c.ctrl), 0), c.played);
    ASSERT_EQ(first.XMLStorePreset("out"), 1);
    CDataSets second;
    EXPECT_GT(second.XMLLoadPreset("out"), 0) << "the program refused a file it wrote";
    EXPECT_EQ(second.getParam(static_cast<int>(c.ctrl), 0), c.played);
  }
}
