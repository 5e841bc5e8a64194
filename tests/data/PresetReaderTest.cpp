/*
 * Drives CDataSets::XMLLoadPreset over preset documents that each test writes through the
 * fixture's Write and Doc. The outcome is read back through getParam, Routes, StepData, Embedded,
 * LoadDamaged, PresetName and the captured log_. Most cases seed a value, route, record or step
 * before loading, so a refused load can be seen to leave the set as it was and a taken one to
 * replace it. A positive return means the preset was taken; in these cases it equals the number of
 * elements that found a row. Cases that may mark a file damaged end with DamagedDocument::Taken on
 * its path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "data/Base64.h"
#include "data/BoardLimits.h"
#include "data/CDataSets.h"
#include "data/DamagedDocument.h"
#include "tests/data/PresetFixture.h"

namespace {

using PresetReader = PresetFixture;

// The value goes in as raw text, so cases can give empty, out-of-range or non-numeric values;
// index is always 0.
std::string P(const char* name, const std::string& value) {
  return std::string("<Parameter Name=\"") + name + "\" index=\"0\" Value=\"" + value + "\"></Parameter>\n";
}

// Expected values are 0.0024 times the old detune squared, worked in double and then cast. A
// detune of 10 gives 0.0024 × 100 = 0.24, and -5 gives 0.0024 × 25 = 0.06, so the sign is lost.
// The instance follows the number in the parameter's name.
TEST_F(PresetReader, OldDetuneBecomesTheUnisonDetune) {
  struct Case {
    std::string voice;
    int ctrl, instance;
    float want;
  };
  // The last case promotes 3.3f to double before squaring, so the expected value matches a file
  // value that is first read as a float.
  const Case cases[] = {
      {"<WTOSC Nr=\"1\">" + P("WTOSC1 Detune", "10") + "</WTOSC>", 0x203, 0, static_cast<float>(0.0024 * 10 * 10)},
      // A later unison detune element wins.
      {"<WTOSC Nr=\"1\">" + P("WTOSC1 Detune", "10") + P("WTOSC1 UnisonDetune", "0.5") + "</WTOSC>", 0x203, 0, 0.5f},
      // The target is fixed by the name, not by the module number.
      {"<ALGOSC Nr=\"2\">" + P("ALGOSC2 Detune", "-5") + "</ALGOSC>", 0x213, 1, static_cast<float>(0.0024 * 25)},
      {"<WTOSC Nr=\"2\">" + P("WTOSC2 Detune", "3.3") + "</WTOSC>", 0x203, 1,
       static_cast<float>(0.0024 * static_cast<double>(3.3f) * static_cast<double>(3.3f))},
  };
  for (const Case& c : cases) {
    Write("detune", Doc(c.voice));
    CDataSets ds;
    // One parsed element per Detune, or two when a UnisonDetune follows it, as the returned count
    // shows.
    EXPECT_EQ(ds.XMLLoadPreset("detune"), c.voice.find("UnisonDetune") != std::string::npos ? 2 : 1);
    EXPECT_EQ(ds.getParam(c.ctrl, c.instance), c.want) << c.voice;
    // The WTOSC row's other instance must stay 0, so a converted detune never spills into the
    // other oscillator.
    EXPECT_EQ(ds.getParam(0x203, 1 - c.instance), 0.0f);
  }
  // Checks in float that 0.0024 × 100 lies within a few units in the last place of 0.24; the cases
  // above compare exactly against the double-worked product.
  EXPECT_FLOAT_EQ(0.0024f * 100, 0.24f);
}

TEST_F(PresetReader, ParametersFindTheirRowByNameAndModuleNumber) {
  // A name carrying a module number must agree with the enclosing element's Nr. ENV1 Decay inside
  // ENV Nr=3 is not found, while WTOSC2 Pitch inside a WTOSC with no Nr still lands on instance 1.
  const std::string voice =
      "<ENV Nr=\"3\">" + P("ENV3 Decay", "12.5") + P("ENV1 Decay", "99") + "</ENV>\n" +  // ENV1 is not module 3
      "<OSC Nr=\"2\">" + P("OSC2 Glide", "0") + "</OSC><WTOSC>" + P("WTOSC2 Pitch", "7") + "</WTOSC>\n" +
      "<MIXER Nr=\"3\">" + P("NOISE Level", "33") + P("No Such Row", "1") + "</MIXER>\n" +
      "<SHAPER Nr=\"1\">" + P("SHAPER Insert", "1") + P("SHAPER Density", "20") + "</SHAPER>\n" +
      "<LFO Nr=\"2\">" + P("LFO2 Smooth", "1e-3") + "</LFO>";
  const std::string master = "<Master>" + P("SYNTH_VoiceMode", "0") + "</Master>\n"
                             "<SynthEffect>"
                             "<EffectParam Name=\"EFF [2] TYPE\" index=\"0\" Value=\"5\" Nr=\"2\"></EffectParam>"
                             "<EffectParam Name=\"EFF [2] P3\" index=\"3\" Value=\"0.75\"></EffectParam>"
                             "<EffectParam Name=\"EFF [3] P3\" index=\"3\" Value=\"0.5\"></EffectParam>"
                             "<EffectParam Name=\"EFF [2] BYPASS\" index=\"16\" Value=\"0\"></EffectParam>"
                             "</SynthEffect>";
  Write("rows", Doc(voice, master));
  CDataSets ds;
  // Seeded to 9 before the load. The cases expect 3.0 afterwards, which is its table default, so
  // rows the file leaves out are reset rather than kept.
  ds.setParam(0x501, 1, 0, 9.0f, 255);
  // 11 counts the elements that found a row: ENV3 Decay, OSC2 Glide, WTOSC2 Pitch, NOISE Level,
  // the two SHAPER rows, LFO2 Smooth, SYNTH_VoiceMode, and slot 2's TYPE, P3 and BYPASS. ENV1
  // Decay, No Such Row and EFF [3] P3 are not counted.
  EXPECT_EQ(ds.XMLLoadPreset("rows"), 11);
  // A load that is taken leaves the set clean and named after the file.
  EXPECT_FALSE(ds.IsDirty());
  EXPECT_EQ(ds.PresetName(), "rows");
  struct Case {
    int ctrl, instance;
    float want;
  };
  // Voice rows use the module number minus one as instance (ENV Nr=3 is 0x403, 2), while effect
  // rows use the slot number itself (EFF [2] is instance 2). The row 0x403, 0 keeps 644 because
  // the misplaced ENV1 Decay was not applied.
  const Case cases[] = {
      {0x403, 2, 12.5f}, {0x403, 0, 644.0f}, {0x801, 1, 0.0f},  {0x200, 1, 7.0f},
      {0x11, 2, 33.0f},  {0x603, 0, 1.0f},   {0x601, 0, 20.0f},  // with the shaper inserted, Density is read
      {0x501, 1, 3.0f},
      {0x502, 1, 50.0f}, {0x505, 1, 0.0f},   {0x509, 1, 0.001f}, {0x4, 0, 0.0f},
      {0x800F0, 2, 5.0f}, {0x80002, 2, 0.75f}, {0x80002, 3, 0.0f}, {0x8000F, 2, 0.0f},
      // The preamp's values the file leaves out, held to its floors.
      {0x80001, 2, 20.0f}, {0x80003, 2, 1000.0f}, {0x80005, 2, 1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(ds.getParam(c.ctrl, c.instance), c.want) << std::hex << c.ctrl << " " << c.instance;
  // Every entry must be finite. Any value that differs from its ParamTable default must have come
  // from the file, except slot 2's effect values, which type 5's floors can raise without a file
  // element.
  for (int i = 0; i < ds.EntryCount(); ++i) {
    const ParamEntry& e = ds.Entries()[i];
    EXPECT_TRUE(std::isfinite(e.value)) << e.name;
    const bool heldByItsType = e.ctrl >= 0x80000 && e.ctrl <= 0x8000F && e.instance == 2;
    if (e.value != ParamTable[i].defaultValue && !heldByItsType) {
      EXPECT_EQ(e.loaded, 1) << e.name;
    }
  }
  const std::string log = log_.Text();
  for (const char* line : {"PARAMETER [VOICE] <ENV1 Decay> not found index:[0] \r\n",
                           "PARAMETER [VOICE] <No Such Row> not found index:[0] \r\n",
                           "PARAMETER [EFFECT] <EFF [3] P3> not found index:[3] \r\n",
                           "XMLLoadPreset: OK params:385 (parsed:11)\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // No pregain line appears: the shaper's Insert is 1 here, so Density's 20 is read as given
  // (compare the test with no Insert).
  EXPECT_EQ(log.find("pregain"), std::string::npos);
  // rfind at position 0 checks that the log starts with the start line, followed directly by the
  // matrix clear.
  EXPECT_EQ(log.rfind("XMLLoadPreset: <" + PathOf("rows") + "> start ...\r\nclear MX\n", 0), 0u) << log;
  EXPECT_NE(log.find("TIME: Load Preset us:"), std::string::npos);
}

// A value no page can set refuses the whole preset: the set keeps the sound it had and the
// file is called damaged, never taken as a silent sound that said it loaded. A value at the
// edge of its range, or a choice's fraction the modules cut off, is taken.
TEST_F(PresetReader, AValueNoPageCanSetRefusesThePreset) {
  // Every parameter a store writes, given one value.
  CDataSets stored;
  // A store of a fresh set writes its rows as Parameter elements, which everyValue then rewrites
  // one by one.
  ASSERT_EQ(stored.XMLStorePreset("all"), 1);
  const std::string all = Read("all");
  const auto everyValue = [&all](const std::string& v) {
    std::string doc = all;
    const std::string key = "<Parameter ";
    // Searching again from at + 1 moves past the element just handled. find of Value=" from at
    // reaches that element's value, and the + 7 skips the attribute name and its opening quote.
    for (std::size_t at = doc.find(key); at != std::string::npos; at = doc.find(key, at + 1)) {
      const std::size_t begin = doc.find("Value=\"", at) + 7;
      doc.replace(begin, doc.find('"', begin) - begin, v);
    }
    return doc;
  };
  // Effect slot 2's values, read by the type the slot holds wherever the type stands.
  const auto effect = [](const std::string& params) {
    // No voice text, only the effect section.
    return Doc("", "<SynthEffect>" + params + "</SynthEffect>");
  };
  const auto e = [](const char* name, const char* value) {
    return std::string("<EffectParam Name=\"EFF [2] ") + name + "\" index=\"0\" Value=\"" + value + "\" Nr=\"2\"></EffectParam>";
  };
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // A drive of 0.5 is refused for type 5 but taken for type 2, even with TYPE written after it, so
  // the range follows the slot's final type. An overflowing 1e39 is refused even on a bypass.
  const Case cases[] = {
      {"a preamp's drive below its floor", effect(e("TYPE", "5") + e("P6", "0.5")), false},
      {"a preamp's drive at its floor", effect(e("TYPE", "5") + e("P6", "1")), true},
      {"a preamp's drive before its type", effect(e("P6", "0.5") + e("TYPE", "5")), false},
      {"the same value for an equaliser's low amount", effect(e("P6", "0.5") + e("TYPE", "2")), true},
      {"an equaliser's low amount beyond its page", effect(e("TYPE", "2") + e("P6", "-100.5")), false},
      {"a stereo delay's type that does not exist", effect(e("TYPE", "3") + e("P1", "2")), false},
      {"a stereo delay's sync at its last", effect(e("TYPE", "3") + e("P9", "20")), true},
      {"an effect type that does not exist", effect(e("TYPE", "10")), false},
      {"a bypass beyond a float", effect(e("TYPE", "5") + e("BYPASS", "1e39")), false},
      {"a delay's clear, which no page sets, takes any number", effect(e("TYPE", "3") + e("P10", "7")), true},
      {"every value far below its range", everyValue("-1000000"), false},
      {"every value far above its range", everyValue("1000000"), false},
      {"a level below its floor", Doc("<MIXER Nr=\"1\">" + P("OSC1 Level", "-5") + "</MIXER>"), false},
      {"a level above its top", Doc("<MIXER Nr=\"1\">" + P("OSC1 Level", "100.5") + "</MIXER>"), false},
      {"a choice that does not exist", Doc("<ENV Nr=\"1\">" + P("ENV1 Type", "7") + "</ENV>"), false},
      {"far beyond its range", Doc("<LFO Nr=\"2\">" + P("LFO2 Rate", "1e38") + "</LFO>"), false},
      {"a level at its top", Doc("<MIXER Nr=\"1\">" + P("OSC1 Level", "100") + "</MIXER>"), true},
      {"a level at its floor", Doc("<MIXER Nr=\"1\">" + P("OSC1 Level", "0") + "</MIXER>"), true},
      {"a choice's fraction", Doc("<ENV Nr=\"1\">" + P("ENV1 Type", "6.5") + "</ENV>"), true},
      {"the LFO rate's top", Doc("<LFO Nr=\"2\">" + P("LFO2 Rate", "217.38") + "</LFO>"), true},
      // A row nothing reads takes any number; the unison detune an old detune becomes is
      // held to its range.
      {"an old detune far beyond the unison detune's range", Doc("<WTOSC Nr=\"1\">" + P("WTOSC1 Detune", "1000") + "</WTOSC>"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("range", c.text);
    CDataSets ds;
    // Values that a refused load must leave in place.
    ds.setParam(0x11, 0, 0, 42.0f, 255);
    ds.setParam(0x407, 0, 0, 2.0f, 255);
    log_.Clear();
    // A positive return means taken, and LoadDamaged must be its exact opposite.
    EXPECT_EQ(ds.XMLLoadPreset("range") > 0, c.taken);
    EXPECT_EQ(ds.LoadDamaged(), !c.taken);
    // This holds in every case, taken or not. An old detune of 1000 would give 0.0024 × 1000 ×
    // 1000 = 2400, and the check bounds the converted unison detune at 200.
    EXPECT_LE(ds.getParam(0x203, 0), 200.0f);
    if (!c.taken) {
      EXPECT_EQ(ds.getParam(0x11, 0), 42.0f);
      EXPECT_EQ(ds.getParam(0x407, 0), 2.0f);
      // Refused loads leave the unison detune at the fresh set's 0.
      EXPECT_EQ(ds.getParam(0x203, 0), 0.0f);
      // Refused by the page's range, or before that as no number a float holds.
      const bool said = log_.Text().find("out of range, preset refused\r\n") != std::string::npos ||
                        log_.Text().find("is not a number read whole (a finite float)") != std::string::npos;
      EXPECT_TRUE(said) << log_.Text();
    }
    // Called for the file after every case, taken or refused, before the next case overwrites it.
    DamagedDocument::Taken(PathOf("range"));
  }
}

// A slot's values the file leaves out keep the set's defaults, which another type's ranges
// may not hold (a delay time or a drive of 0): a store of the loaded sound must load again.
TEST_F(PresetReader, AnEffectTypeWithoutItsValuesStoresASoundThatLoadsAgain) {
  // Builds a TYPE element for a slot, with Nr equal to the slot.
  const auto type = [](int slot, int t) {
    return "<EffectParam Name=\"EFF [" + std::to_string(slot) + "] TYPE\" index=\"0\" Value=\"" + std::to_string(t) +
           "\" Nr=\"" + std::to_string(slot) + "\"></EffectParam>";
  };
  // Type 0 leaves every value at the set's defaults, the voice's too.
  for (int t = 0; t <= 9; ++t) {
    // One slot, and another type (or none) in a second.
    for (const std::string& slots : {type(0, t), type(0, t) + type(2, t == 0 ? 0 : t % 9 + 1)}) {
      // t % 9 + 1 gives the second slot another type in 1..9 (3 gives 4, 9 gives 1), because one
      // type in two slots refuses the preset. Type 0 may repeat.
      Write("fx", Doc("", "<SynthEffect>" + slots + "</SynthEffect>"));
      CDataSets ds;
      ASSERT_GT(ds.XMLLoadPreset("fx"), 0) << t;
      // Stores the loaded sound, including the defaults another type's ranges may not hold, under
      // a second name.
      ASSERT_EQ(ds.XMLStorePreset("fx stored"), 1) << t;
      CDataSets again;
      EXPECT_GT(again.XMLLoadPreset("fx stored"), 0) << "type " << t << ": " << slots;
      // The reloaded set must match the first load value for value.
      for (int i = 0; i < ds.EntryCount(); ++i)
        EXPECT_EQ(again.getParam(static_cast<int>(ds.Entries()[i].ctrl), static_cast<int>(ds.Entries()[i].instance)), ds.Entries()[i].value)
            << "type " << t << " " << ds.Entries()[i].name;
    }
  }
}

// The engine plays each effect type in one slot of a part: a preset giving one type to two
// slots is refused whole (the second would play nothing while the page showed it), in any
// order and whichever slots; empty slots share "none".
TEST_F(PresetReader, TheSameEffectTypeInTwoSlotsRefusesThePreset) {
  const auto type = [](int slot, int t) {
    return "<EffectParam Name=\"EFF [" + std::to_string(slot) + "] TYPE\" index=\"0\" Value=\"" + std::to_string(t) +
           "\" Nr=\"" + std::to_string(slot) + "\"></EffectParam>";
  };
  struct Case {
    std::string slots;
    bool taken;
  };
  // The first three cases put one type in two slots, across any slot numbers and with another slot
  // between. The last two are taken: one has distinct types, and in the other only type 0 repeats.
  const Case cases[] = {
      {type(0, 4) + type(2, 4), false},
      {type(7, 9) + type(1, 9), false},
      {type(0, 6) + type(1, 3) + type(5, 6), false},
      {type(0, 4) + type(2, 5), true},
      {type(0, 0) + type(2, 0) + type(3, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    Write("twice", Doc("", "<SynthEffect>" + c.slots + "</SynthEffect>"));
    CDataSets ds;
    ds.setParam(0x11, 0, 0, 42.0f, 255);
    EXPECT_EQ(ds.XMLLoadPreset("twice") > 0, c.taken);
    EXPECT_EQ(ds.LoadDamaged(), !c.taken);
    if (!c.taken) {
      EXPECT_EQ(ds.getParam(0x11, 0), 42.0f);
    }
    DamagedDocument::Taken(PathOf("twice"));
  }
  // Nor does a set take a type another of its slots holds.
  CDataSets ds;
  // setParam returns 1 when it takes a value and 0 when it refuses one. Slot 3 cannot take type 4
  // while slot 0 holds it, so it keeps 0.
  ASSERT_EQ(ds.setParam(0x800F0, 0, 0, 4.0f, 255), 1);
  EXPECT_EQ(ds.setParam(0x800F0, 3, 0, 4.0f, 255), 0);
  EXPECT_EQ(ds.getParam(0x800F0, 3), 0.0f);
  // Once slot 0 is back at type 0, slot 3 can take type 4.
  ASSERT_EQ(ds.setParam(0x800F0, 0, 0, 0.0f, 255), 1);
  EXPECT_EQ(ds.setParam(0x800F0, 3, 0, 4.0f, 255), 1);
}

// Without an Insert element, row 0x601 is loaded as 80 instead of the file's Density of 20, and
// the log says so.
TEST_F(PresetReader, ShaperWithoutInsertLoadsItsPregainAsEighty) {
  Write("shaper", Doc("<SHAPER Nr=\"1\">" + P("SHAPER Density", "20") + "</SHAPER>"));
  CDataSets ds;
  EXPECT_EQ(ds.XMLLoadPreset("shaper"), 1);
  EXPECT_EQ(ds.getParam(0x601, 0), 80.0f);
  EXPECT_NE(log_.Text().find("pregain fixed to 80.0\n"), std::string::npos);
}

// Each Item is one matrix route. The expected ModRoute lists follow the field order slot, source,
// destination, polarity, amount, curve.
TEST_F(PresetReader, RoutesByMatrixSlot) {
  // Curve is 2 and Amount 0.5 unless the text says otherwise. Polarity is written only when given,
  // so the default by source shows: source 5 gets 2, while sources 1 and 26 get 1.
  const auto item = [](const std::string& nr, int src, int dst, const char* polarity = nullptr) {
    std::string s = "<Item Nr=\"" + nr + "\" Curve=\"2\" Src=\"" + std::to_string(src) + "\" Amount=\"0.5\"";
    if (polarity) s += std::string(" Polarity=\"") + polarity + "\"";
    return s + " Dst=\"" + std::to_string(dst) + "\"></Item>\n";
  };
  struct Case {
    const char* what;
    std::string items;
    std::vector<ModRoute> want;
    const char* logLine;
  };
  // A document whose every route is dropped gives nothing: the preset is not taken, and the
  // route it held stays.
  const std::vector<ModRoute> kept = {{7, 1, 1, 1, 1.0f, 0.0f}};
  // The cases pin the ranges. Slots 24 and -2 are refused, and sources 27 and -1 are refused while
  // 26 is taken. Destination 46 is refused and 45 taken, polarity 3 is refused, and amount 100.5
  // is refused while ±100 are taken. Nr 255 drops every route read before it.
  const Case cases[] = {
      {"default polarity by source", item("1", 5, 17) + item("2", 1, 3) + item("3", 26, 3),
       {{1, 5, 17, 2, 0.5f, 2.0f}, {2, 1, 3, 1, 0.5f, 2.0f}, {3, 26, 3, 1, 0.5f, 2.0f}}, "MATRIX->insert 3\n"},
      {"a polarity does not carry over to the next item", item("1", 5, 17, "0") + item("2", 1, 3),
       {{1, 5, 17, 0, 0.5f, 2.0f}, {2, 1, 3, 1, 0.5f, 2.0f}}, nullptr},
      {"replace by slot", item("4", 5, 17) + item("4", 2, 9, "1"), {{4, 2, 9, 1, 0.5f, 2.0f}}, "MATRIX->replace 4\n"},
      {"the shaper, noise and other late destinations", item("1", 5, 38) + item("2", 5, 40) + item("3", 5, 45),
       {{1, 5, 38, 2, 0.5f, 2.0f}, {2, 5, 40, 2, 0.5f, 2.0f}, {3, 5, 45, 2, 0.5f, 2.0f}}, nullptr},
      {"a new route from or to nothing is dropped", item("1", 0, 17) + item("2", 5, 0), kept, nullptr},
      {"255 clears", item("1", 5, 17) + item("255", 0, 0) + item("2", 1, 3), {{2, 1, 3, 1, 0.5f, 2.0f}},
       "clear MX\n"},
      // A route the matrix page cannot make refuses the preset whole, the routes beside it
      // in range too.
      {"a slot outside the matrix", item("1", 5, 17) + item("24", 5, 17), kept, "MATRIX->route 24 out of range, preset refused\n"},
      {"a slot below the matrix", item("-2", 5, 17), kept, "MATRIX->route -2 out of range, preset refused\n"},
      {"a source beyond the table", item("5", 27, 17), kept, "MATRIX->route 5 out of range, preset refused\n"},
      {"a source below the table", item("5", -1, 17), kept, "MATRIX->route 5 out of range, preset refused\n"},
      {"a destination beyond the table", item("1", 5, 17) + item("5", 5, 46), kept,
       "MATRIX->route 5 out of range, preset refused\n"},
      {"a polarity beyond the three", item("5", 5, 17, "3"), kept, "MATRIX->route 5 out of range, preset refused\n"},
      {"an amount beyond the page's", "<Item Nr=\"2\" Curve=\"1\" Src=\"5\" Amount=\"100.5\" Dst=\"17\"></Item>\n", kept,
       "MATRIX->route 2 out of range, preset refused\n"},
      {"the amounts' ends",
       "<Item Nr=\"1\" Curve=\"0\" Src=\"5\" Amount=\"100\" Dst=\"17\"></Item>\n"
       "<Item Nr=\"2\" Curve=\"0\" Src=\"5\" Amount=\"-100\" Dst=\"17\"></Item>\n",
       {{1, 5, 17, 2, 100.0f, 0.0f}, {2, 5, 17, 2, -100.0f, 0.0f}}, nullptr},
      {"a curve beyond a float", "<Item Nr=\"1\" Curve=\"1e39\" Src=\"5\" Amount=\"0.5\" Dst=\"17\"></Item>\n", kept,
       "XML: Curve=\"1e39\" is not a number"},
      {"an amount beyond a float", "<Item Nr=\"2\" Curve=\"1\" Src=\"5\" Amount=\"-1e39\" Dst=\"17\"></Item>\n", kept,
       "XML: Amount=\"-1e39\" is not a number"},
      {"an amount that is no number refuses the preset",
       item("1", 5, 17) + "<Item Nr=\"2\" Curve=\"1\" Src=\"5\" Amount=\"nan\" Dst=\"17\"></Item>\n", kept,
       "XML: Amount=\"nan\" is not a number"},
  };
  for (const Case& c : cases) {
    Write("routes", Doc("<ModMatrix>\n" + c.items + "</ModMatrix>"));
    log_.Clear();
    CDataSets ds;
    ds.Routes().push_back(kept[0]);  // emptied by a load that takes the document
    // The return is not checked; the routes and the log carry the result.
    ds.XMLLoadPreset("routes");
    const std::vector<ModRoute>& got = ds.Routes();
    // ASSERT ends the case on a size mismatch before the loop indexes want.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].slot, c.want[i].slot) << c.what;
      EXPECT_EQ(got[i].source, c.want[i].source) << c.what;
      EXPECT_EQ(got[i].destination, c.want[i].destination) << c.what;
      EXPECT_EQ(got[i].polarity, c.want[i].polarity) << c.what;
      EXPECT_EQ(got[i].amount, c.want[i].amount) << c.what;
      EXPECT_EQ(got[i].curve, c.want[i].curve) << c.what;
    }
    if (c.logLine) {
      EXPECT_NE(log_.Text().find(c.logLine), std::string::npos) << c.what;
    }
  }
}

// Each case writes one LFO's STEP_DATA as hex pairs and checks all three tables. count is the
// number of pairs read, and each pair becomes one step byte.
TEST_F(PresetReader, StepTables) {
  const auto bytes = [](int nr, const std::string& array, const char* name = "STEP_DATA") {
    return "<LFO Nr=\"" + std::to_string(nr) + "\"><ByteArray Name=\"" + name + "\" index=\"15\" elements=\"0\" Array=\"" +
           array + "\"></ByteArray></LFO>\n";
  };
  struct Case {
    const char* what;
    std::string voice;
    int lfo;
    int count;
    std::vector<uint8_t> steps;
  };
  // 64 F's make 32 pairs of 0xFF. One more character (65) is an odd leftover and still gives 32
  // steps. Two more (66) make 33 pairs, and the whole array is then ignored.
  const std::string sixtyFour(64, 'F');
  const Case cases[] = {
      {"three pairs", bytes(2, "0A0B0C"), 1, 3, {10, 11, 12}},
      {"lower-case digits", bytes(1, "ff7f"), 0, 2, {255, 127}},
      {"a bad pair counts but keeps its step", bytes(3, "01ZZ03"), 2, 3, {1, 0, 3}},
      {"an odd character is not a step", bytes(3, "0102F"), 2, 2, {1, 2}},
      {"the longest array", bytes(1, sixtyFour + "A"), 0, 32, std::vector<uint8_t>(32, 255)},
      {"66 characters are ignored", bytes(1, sixtyFour + "AB"), 0, 0, {}},
      {"another name is ignored", bytes(1, "0A", "OTHER"), 0, 0, {}},
      {"no fourth LFO", bytes(4, "0A"), 0, 0, {}},
  };
  for (const Case& c : cases) {
    Write("steps", Doc(c.voice));
    CDataSets ds;
    ds.XMLLoadPreset("steps");
    // LFO Nr n fills table n - 1, and Nr 4 fills none. The other tables must stay at count 0 with
    // every step 0.
    for (int lfo = 0; lfo < 3; ++lfo) {
      const LfoStepData& t = *ds.StepData(lfo);
      const bool mine = lfo == c.lfo;
      EXPECT_EQ(t.count, mine ? c.count : 0) << c.what << " lfo " << lfo;
      for (int k = 0; k < LfoStepData::kSteps; ++k) {
        const int want = mine && k < static_cast<int>(c.steps.size()) ? c.steps[k] : 0;
        EXPECT_EQ(t.steps[k], want) << c.what << " step " << k;
      }
    }
  }
}

// Records 1 and 2 follow the WAVETABLE of WTOSC Nr 1 and 2, and record 3 the WAVE element. Data is
// "base64, " followed by the encoded bytes.
TEST_F(PresetReader, EmbeddedDataAfterTheFirstDataAttribute) {
  const std::vector<uint8_t> a = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<uint8_t> b = {0xFE, 0xFF};
  const auto data = [](const std::vector<uint8_t>& v) { return "base64, " + Base64::Encode(v.data(), v.size()); };
  const auto element = [](const std::string& name, const std::string& attrs) {
    return "<" + name + " " + attrs + "></" + name + ">\n";
  };
  struct Case {
    const char* what;
    std::string voice;
    std::vector<uint8_t> want1, want2, want3;
    std::string name1, name3;
  };
  // Seeded bytes and name that show which records a case leaves alone.
  const std::vector<uint8_t> old = {9, 9};
  // Names are read with entities decoded, so "a &amp; &quot;b&quot;" becomes a & "b". After a Data
  // attribute has been read, a later WAVETABLE or WAVE without Data empties its record and takes
  // its name. Before the first Data, such elements change nothing.
  const Case cases[] = {
      {"two records in one document each get their own bytes",
       "<WTOSC Nr=\"1\">" + element("WAVETABLE", "Name=\"a &amp; &quot;b&quot;\" Encoding=\"PCM16\" Data=\"" + data(a) + "\"") +
           "</WTOSC><WTOSC Nr=\"2\">" + element("WAVETABLE", "Name=\"B\" Encoding=\"PCM16\" Data=\"" + data(b) + "\"") +
           "</WTOSC>" + element("WAVE", "Name=\"S\" Encoding=\"RIFF\" Data=\"" + data(a) + "\""),
       a, b, a, "a & \"b\"", "S"},
      {"before any Data attribute nothing changes",
       "<WTOSC Nr=\"1\">" + element("WAVETABLE", "Name=\"x\" Encoding=\"e\"") + "</WTOSC>" +
           element("WAVE", "Name=\"y\""),
       old, old, old, "old", "old"},
      {"an empty Data empties the record, the next element without Data too",
       "<WTOSC Nr=\"1\">" + element("WAVETABLE", "Name=\"\" Encoding=\"\" Data=\"\"") + "</WTOSC><WTOSC Nr=\"2\">" +
           element("WAVETABLE", "Name=\"n\"") + "</WTOSC>",
       {}, {}, old, "", "old"},
      {"bytes are handed over once",
       "<WTOSC Nr=\"1\">" + element("WAVETABLE", "Name=\"A\" Data=\"" + data(a) + "\"") + "</WTOSC>" +
           element("WAVE", "Name=\"S\""),
       a, old, {}, "A", "S"},
      {"no third wavetable: the sample stays",
       "<WTOSC Nr=\"3\">" + element("WAVETABLE", "Name=\"X\" Data=\"" + data(b) + "\"") + "</WTOSC>",
       old, old, old, "old", "old"},
  };
  for (const Case& c : cases) {
    Write("embedded", Doc(c.voice));
    CDataSets ds;
    for (int r = 1; r <= 3; ++r) {
      ds.Embedded(r)->data = old;
      ds.Embedded(r)->name = "old";
    }
    ds.XMLLoadPreset("embedded");
    EXPECT_EQ(ds.Embedded(1)->data, c.want1) << c.what;
    EXPECT_EQ(ds.Embedded(2)->data, c.want2) << c.what;
    EXPECT_EQ(ds.Embedded(3)->data, c.want3) << c.what;
    EXPECT_EQ(ds.Embedded(1)->name, c.name1) << c.what;
    EXPECT_EQ(ds.Embedded(3)->name, c.name3) << c.what;
  }
}

TEST_F(PresetReader, FailedLoads) {
  // The seeded record and parameter let each failed load be seen to leave the set as it was.
  CDataSets ds;
  ds.Embedded(3)->data = {1, 2, 3};
  ds.setParam(0x300, 0, 0, 999.0f, 255);

  // Missing file: the set as it was.
  EXPECT_EQ(ds.XMLLoadPreset("missing"), 0);
  EXPECT_EQ(ds.getParam(0x300, 0), 999.0f);
  EXPECT_EQ(ds.Embedded(3)->data, (std::vector<uint8_t>{1, 2, 3}));
  // A missing file is not damage: no name is taken, the set stays dirty from setParam, and
  // LoadDamaged stays false.
  EXPECT_EQ(ds.PresetName(), "");
  EXPECT_TRUE(ds.IsDirty());
  EXPECT_FALSE(ds.LoadDamaged());
  const std::string log = log_.Text();
  EXPECT_NE(log.find("XMLParserDS: Error:<No such file or directory> open file: <" + PathOf("missing") + ">\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("XMLLoadPreset: ERROR: 1\r\n"), std::string::npos);

  // A link to nothing is no missing file, and the log says what stands there.
  std::filesystem::create_symlink(dir_ + "gone", PathOf("dangling"));
  log_.Clear();
  EXPECT_EQ(ds.XMLLoadPreset("dangling"), 0);
  EXPECT_EQ(ds.getParam(0x300, 0), 999.0f);
  EXPECT_NE(log_.Text().find("XMLParserDS: Error:<Link to no file> open file: <" + PathOf("dangling") + ">\n"),
            std::string::npos)
      << log_.Text();
  EXPECT_EQ(log_.Text().find("No such file"), std::string::npos) << log_.Text();
  std::filesystem::remove(PathOf("dangling"));

  // Cut off part-way: nothing of it is taken, the set is as it was, the file is called damaged.
  const std::string whole = Doc("<ENV Nr=\"1\">" + P("ENV1 Attack", "1.5") + P("ENV1 Decay", "2.5") + "</ENV>");
  // Cuts the text 14 characters past the start of "ENV1 Decay", inside that element's attributes.
  // The document therefore ends mid-tag after a complete Attack element.
  Write("cut", whole.substr(0, whole.find("ENV1 Decay") + 14));
  Write("kept", Doc("<ENV Nr=\"1\">" + P("ENV1 Attack", "7") + "</ENV>"));
  // Loading "kept" first gives the set a name, an Attack of 7 and a Decay of 644, against which
  // the cut load is checked.
  ASSERT_EQ(ds.XMLLoadPreset("kept"), 1);
  ds.Routes().push_back({3, 1, 2, 0, 0.5f, 0.0f});
  log_.Clear();
  EXPECT_EQ(ds.XMLLoadPreset("cut"), 0);
  // Attack stays 7, so even the complete Attack element ahead of the cut was not applied. The log
  // gives error 2 here rather than the 1 of a missing file.
  EXPECT_EQ(ds.getParam(0x402, 0), 7.0f);
  EXPECT_EQ(ds.getParam(0x403, 0), 644.0f);
  EXPECT_EQ(ds.Routes().size(), 1u);
  EXPECT_EQ(ds.Embedded(3)->data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_NE(log_.Text().find("XMLLoadPreset: ERROR: 2\r\n"), std::string::npos);
  EXPECT_NE(log_.Text().find("XMLLoadPreset: <" + PathOf("cut") + "> damaged, not loaded\r\n"), std::string::npos)
      << log_.Text();
  EXPECT_EQ(ds.PresetName(), "kept");
  EXPECT_TRUE(ds.LoadDamaged());

  // A name that leaves the presets folder is refused before the sound is touched.
  ds.setParam(0x300, 0, 0, 123.0f, 255);
  Write("../outside", whole);
  // A parent step, an absolute path and an empty path segment are each refused with error 1.
  // ../outside exists, so the refusal comes from the name and not from a missing file.
  for (const char* name : {"../outside", "/etc/passwd", "a//b"}) {
    log_.Clear();
    EXPECT_EQ(ds.XMLLoadPreset(name), 0) << name;
    EXPECT_EQ(ds.getParam(0x300, 0), 123.0f);
    EXPECT_NE(log_.Text().find("XMLLoadPreset: ERROR: 1\r\n"), std::string::npos);
  }

  // An empty name reads "default".
  Write("default", whole);
  // 2 counts the two parameters of whole: Attack and Decay.
  EXPECT_EQ(ds.XMLLoadPreset(""), 2);
  EXPECT_EQ(ds.PresetName(), "default");
}

// A preset file that is there and not read whole is damaged, whatever kept it from being read;
// a load refused before any file was looked at says nothing about the last one.
TEST_F(PresetReader, AFileThereAndNotReadWholeIsDamaged) {
  // Both names exist but cannot be read whole. One is a file that truncate extends one byte past
  // board_limits::kMaxFileBytes, and the other is a folder.
  CDataSets ds;
  Write("huge", "<Program>");
  ASSERT_EQ(truncate(PathOf("huge").c_str(), static_cast<off_t>(board_limits::kMaxFileBytes + 1)), 0);
  std::filesystem::create_directory(PathOf("folder"));
  for (const char* name : {"huge", "folder"}) {
    SCOPED_TRACE(name);
    log_.Clear();
    EXPECT_EQ(ds.XMLLoadPreset(name), 0);
    EXPECT_TRUE(ds.LoadDamaged());
    EXPECT_NE(log_.Text().find("XMLLoadPreset: <" + PathOf(name) + "> damaged, not loaded\r\n"), std::string::npos)
        << log_.Text();
    // Checks, after each damaged load, that a load refused by its name resets LoadDamaged to
    // false.
    EXPECT_EQ(ds.XMLLoadPreset("../outside"), 0);
    EXPECT_FALSE(ds.LoadDamaged());
  }
  DamagedDocument::Taken(PathOf("huge"));
  DamagedDocument::Taken(PathOf("folder"));
}

}  // namespace
