/*
 * Tests how CDataSets stores a preset as XML, by reading back the text that XMLStorePreset writes
 * into the fixture's folder. Outline strips a stored document down to its start tags and comments
 * without Value attributes, so the layout can be compared line for line with the hand-built
 * ExpectedOutline. The other tests look for exact lines and their order in the text, and for the
 * log lines captured in log_. Across the tests, setParam marks a set dirty, a successful store
 * clears that mark, and every refused or failed store leaves it set. The last test also loads a
 * stored preset into a new set and compares effect values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "data/Base64.h"
#include "data/CDataSets.h"
#include "data/XmlWriter.h"
#include "tests/data/PresetFixture.h"
#include "tests/support/RunCommand.h"

namespace {

using PresetWriter = PresetFixture;

// One expected row: suffix is appended to a group prefix such as "ENV1 ", and index becomes the
// index attribute. Gaps in a list, such as WTOSC's missing 9, are part of the expected layout.
struct Param {
  const char* suffix;
  int index;
};

// The stored document's start tags and comments, one per line with its indentation, the Value
// attributes left out: the element order, attribute order and index rules of the format,
// written out here from the format's description.
std::vector<std::string> ExpectedOutline() {
  std::vector<std::string> out;
  // Indents with one tab per depth. Depth 3 is a Parameter inside a module, which is inside
  // SynthVoice or SynthEffect, which is inside Program.
  const auto line = [&](int depth, const std::string& text) { out.push_back(std::string(depth, '\t') + text); };
  const auto params = [&](const std::string& prefix, const std::vector<Param>& list) {
    for (const Param& p : list)
      line(3, "<Parameter Name=\"" + prefix + p.suffix + "\" index=\"" + std::to_string(p.index) + "\">");
  };
  // A zero nr leaves out the Nr attribute, so element("WTOSC", 0) yields "<WTOSC>" and
  // element("ModMatrix", 0) yields "<ModMatrix>".
  const auto element = [&](const std::string& name, int nr) {
    line(2, "<" + name + (nr ? " Nr=\"" + std::to_string(nr) + "\"" : "") + ">");
  };
  // The attribute tail of an embedded record that holds no bytes, as a default set writes it.
  const std::string emptyData = " Name=\"\" Encoding=\"\" Size=\"0\" Data=\"\">";

  line(0, "<Program SynthType=\"PX415\" Version=\"4\">");
  line(1, "<SynthVoice>");
  line(2, "<!--ENVELOPE GROUP-->");
  // Four envelopes, each with the same ten rows at indices 0 to 9.
  for (int n = 1; n <= 4; ++n) {
    element("ENV", n);
    params("ENV" + std::to_string(n) + " ", {{"RatioA", 0}, {"RatioDR", 1}, {"Attack", 2}, {"Decay", 3},
                                            {"Sustain", 4}, {"Release", 5}, {"Velocity", 6}, {"Type", 7},
                                            {"PedalMode", 8}, {"ReleasePedal", 9}});
  }
  // The OSCILLATOR GROUP comment is repeated before each of the two oscillators, not written once
  // for the group.
  for (int n = 1; n <= 2; ++n) {
    const std::string k = std::to_string(n);
    line(2, "<!--OSCILLATOR GROUP-->");
    element("OSC", n);
    params("OSC" + k + " ", {{"PitchBend", 0}, {"Glide", 1}, {"Kbd", 2}, {"FMFactor", 3}, {"AMOffset", 4},
                             {"OscReset", 5}, {"RNDDeviation", 6}});
    // Only the first wavetable oscillator carries Nr. The embedded-record test relies on this when
    // it searches for a bare "\t\t<WTOSC>".
    element("WTOSC", n == 1 ? 1 : 0);
    // Row 0 is "Coarse" for oscillator 1 and "Pitch" for oscillator 2, and every other WTOSC row
    // has the same name in both.
    params("WTOSC" + k + " ", {{n == 1 ? "Coarse" : "Pitch", 0}, {"Fine", 1}, {"Detune", 2}, {"UnisonDetune", 3},
                               {"Unisono", 4}, {"Spread", 5}, {"PAN", 6}, {"WTPos", 7}, {"Morph Algorithm", 8},
                               {"SpectralMorph", 10}, {"P1", 11}, {"Phase", 12}, {"Mute", 13}, {"Bend", 14}});
    // The wavetable record sits one level deeper than WTOSC, after its parameters.
    line(3, "<WAVETABLE" + emptyData);
    element("ALGOSC", n);
    params("ALGOSC" + k + " ", {{"Coarse", 0}, {"Fine", 1}, {"Detune", 2}, {"UnisonDetune", 3}, {"Unisono", 4},
                                {"Spread", 5}, {"PAN", 6}, {"Shape", 7}, {"AlgSel", 8}, {"P2", 9}, {"Phase", 11},
                                {"Mute", 12}});
    element("RESONATOR", n);
    params("RESONATOR" + k + " ", {{"Coarse", 0}, {"Fine", 1}, {"Mode", 3}, {"Spread", 4}, {"PAN", 5},
                                   {"Timbre", 6}, {"SpectrumSkew", 7}, {"Brightness", 8}, {"Attack", 9},
                                   {"Decay", 10}, {"Mute", 11}, {"Damping", 12}});
  }
  element("NOISE", 1);
  params("NOISE ", {{"Pitch", 0}, {"Pan", 1}, {"Trigger", 2}, {"SmpMode", 3}, {"SmplSel", 4}});
  // The noise sample record sits at module depth, directly after NOISE, not inside it.
  line(2, "<WAVE" + emptyData);
  line(2, "<!--MIXER GROUP-->");
  element("MIXER", 1);
  // The mixer elements reuse the OSC1, OSC2 and NOISE prefixes. The noise mixer has no Type row,
  // so its rows start at index 1.
  params("OSC1 ", {{"Type", 0}, {"Level", 1}, {"FilterA-B", 2}});
  element("MIXER", 2);
  params("OSC2 ", {{"Type", 0}, {"Level", 1}, {"FilterA-B", 2}});
  element("MIXER", 3);
  params("NOISE ", {{"Level", 1}, {"FilterA-B", 2}});
  line(2, "<!--LFO GROUP-->");
  for (int n = 1; n <= 3; ++n) {
    element("LFO", n);
    // LFO1 names row 8 "Trigger type", while LFO2 and LFO3 name it "TrgType".
    params("LFO" + std::to_string(n) + " ", {{"Wave", 0}, {"Rate", 1}, {"Gain", 2}, {"NOTE-MODE", 3}, {"NOTE-DIV", 4},
                                            {"Delay", 5}, {"SYNC", 6}, {"Steps", 7},
                                            {n == 1 ? "Trigger type" : "TrgType", 8}, {"Smooth", 9}});
    // With no steps set, each LFO writes an empty step array at index 15.
    line(3, "<ByteArray Name=\"STEP_DATA\" index=\"15\" elements=\"0\" Array=\"\">");
  }
  line(2, "<!--FILTER GROUP-->");
  element("FILTER", 1);
  // FILTERA has a Link row at 6 that FILTERB lacks, and both skip index 7.
  params("FILTERA ", {{"Cutoff", 0}, {"EnvAmt", 1}, {"Reso", 2}, {"Drive", 3}, {"KbdTrack", 4}, {"Type", 5},
                      {"Link", 6}, {"ExpLin", 8}});
  element("FILTER", 2);
  params("FILTERB ", {{"Cutoff", 0}, {"EnvAmt", 1}, {"Reso", 2}, {"Drive", 3}, {"KbdTrack", 4}, {"Type", 5},
                      {"ExpLin", 8}});
  line(2, "<!--SHAPER-->");
  element("SHAPER", 1);
  params("SHAPER ", {{"Curve", 0}, {"Density", 1}, {"Type", 2}, {"Insert", 3}});
  line(2, "<!--Modulations Matrix GROUP-->");
  element("ModMatrix", 0);
  params("MODMX ", {{"MACRO1", 0}, {"MACRO2", 1}, {"MACRO3", 2}});
  line(1, "<!--SYNTH PART-->");
  line(1, "<Master>");
  // Master rows are written in this order, not by index: 7 comes before 5, 4 comes after 6, and
  // there is no row 9.
  for (const Param& p : std::vector<Param>{{"VOICE_Tune", 0}, {"GLIDE_Mode", 1}, {"GLIDE_Time", 2}, {"GLIDE_Rate", 3},
                                           {"GLIDE_KbdMode", 7}, {"SYNTH_Octave", 5}, {"SYNTH_Level", 6},
                                           {"SYNTH_VoiceMode", 4}, {"SYNTH_Velocity_Amt", 8}, {"UNISON_Detune", 10}})
    line(2, std::string("<Parameter Name=\"") + p.suffix + "\" index=\"" + std::to_string(p.index) + "\">");
  line(1, "<!--Effect GROUP-->");
  line(1, "<SynthEffect>");
  // In a default set each of the eight slots, 0 to 7, writes only its TYPE row.
  for (int slot = 0; slot < 8; ++slot) {
    const std::string s = std::to_string(slot);
    line(2, "<!--Slot[" + s + "]-->");
    line(2, "<EffectParam Name=\"EFF [" + s + "] TYPE\" index=\"0\" Nr=\"" + s + "\">");
  }
  return out;
}

// Splits on '\n' only. A '\r' stays at the end of its line, and a last line without a newline is
// still returned.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Start tags and comments of a document, " Value=..." removed.
std::vector<std::string> Outline(const std::string& text) {
  std::vector<std::string> out;
  for (std::string l : Lines(text)) {
    // Drops end tags and the XML declaration. rfind with position 0 only matches at the start of
    // the line.
    if (l.find("</") != std::string::npos || l.rfind("<?xml", 0) == 0) continue;
    const auto v = l.find(" Value=\"");
    // " Value=\"" is 8 characters, so the search from v + 8 finds the closing quote. For example,
    // `<X Value="1.0" Nr="2">` becomes `<X Nr="2">`.
    if (v != std::string::npos) l.erase(v, l.find('"', v + 8) + 1 - v);
    out.push_back(l);
  }
  return out;
}

TEST_F(PresetWriter, DefaultSoundInTheFileLayout) {
  CDataSets ds;
  // One change is enough to make the set dirty. Its value drops out of the outline comparison
  // because Values are removed.
  ds.setParam(0x403, 0, 0, 1.0f, 255);
  ASSERT_TRUE(ds.IsDirty());
  EXPECT_EQ(ds.XMLStorePreset("init"), 1);
  EXPECT_FALSE(ds.IsDirty());
  EXPECT_EQ(ds.Path(), PathOf("init"));
  const std::string text = Read("init");
  EXPECT_EQ(Outline(text), ExpectedOutline());

  // Every element has a start and an end tag on lines of their own, no empty-element form.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Program SynthType=\"PX415\" Version=\"4\">\n\t<SynthVoice>\n"
      "\t\t<!--ENVELOPE GROUP-->\n\t\t<ENV Nr=\"1\">\n\t\t\t<Parameter Name=\"ENV1 RatioA\" index=\"0\" Value=\"100.000\">\n"
      "\t\t\t</Parameter>\n\t\t\t<Parameter Name=\"ENV1 RatioDR\" index=\"1\" Value=\"4.000\">\n";
  // Fixes the declaration, tab indentation, separate end-tag lines and the three-decimal form of
  // the first values.
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail =
      "\t\t<EffectParam Name=\"EFF [7] TYPE\" index=\"0\" Value=\"0.000\" Nr=\"7\">\n\t\t</EffectParam>\n"
      "\t</SynthEffect>\n</Program>";
  // Guards the substr below, whose start would otherwise wrap when the text is shorter than the
  // tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("/>"), std::string::npos);

  // The block ctrls without a row, once each, and nothing else of the kind.
  const std::string want =
      "ParamBlock: [0] ctrl:0209, not found\r\nParamBlock: [0] ctrl:021A, not found\r\n"
      "ParamBlock: [0] ctrl:0222, not found\r\nParamBlock: [1] ctrl:0209, not found\r\n"
      "ParamBlock: [1] ctrl:021A, not found\r\nParamBlock: [1] ctrl:0222, not found\r\n"
      "ParamBlock: [0] ctrl:0307, not found\r\nParamBlock: [1] ctrl:0306, not found\r\n"
      "ParamBlock: [1] ctrl:0307, not found\r\n";
  const std::string path = PathOf("init");
  // The whole log must be exactly these lines in this order, each ending in "\r\n". An extra or
  // missing not-found line fails the test.
  EXPECT_EQ(log_.Text(), "XMLStorePreset: <" + path + "> start ...\r\n" + want + "XMLStorePreset: <" + path +
                             "> params:0\r\n");
}

TEST_F(PresetWriter, ValuesStepsRoutesAndEffectSlots) {
  CDataSets ds;
  struct Set {
    int ctrl, instance;
    float value;
    const char* line;
  };
  // Effect rows differ: the TYPE row carries Nr after Value, while the other rows of the slot have
  // no Nr.
  const Set sets[] = {
      // Three places where they hold the value, all it takes where they do not.
      {0x403, 2, 1.0f / 3.0f, "<Parameter Name=\"ENV3 Decay\" index=\"3\" Value=\"0.33333334\">"},
      {0x211, 1, -12.5f, "<Parameter Name=\"ALGOSC2 Fine\" index=\"1\" Value=\"-12.500\">"},
      {0x12, 2, 2.0006f, "<Parameter Name=\"NOISE FilterA-B\" index=\"2\" Value=\"2.0006\">"},
      {0x8, 0, 34.5678f, "<Parameter Name=\"SYNTH_Velocity_Amt\" index=\"8\" Value=\"34.5678\">"},
      {0x800F0, 3, 4.0f, "<EffectParam Name=\"EFF [3] TYPE\" index=\"0\" Value=\"4.000\" Nr=\"3\">"},
      {0x8000E, 3, 0.25f, "<EffectParam Name=\"EFF [3] P15\" index=\"15\" Value=\"0.250\">"},
      {0x8000F, 3, 0.0f, "<EffectParam Name=\"EFF [3] BYPASS\" index=\"16\" Value=\"0.000\">"},
  };
  // Every change in the table must be taken. The two slot changes that follow are not checked.
  for (const Set& s : sets) ASSERT_EQ(ds.setParam(s.ctrl, s.instance, 0, s.value, 255), 1);
  // Slots 8 and 9 are not stored, whatever they hold.
  ds.setParam(0x800F0, 8, 0, 2.0f, 255);
  ds.setParam(0x800F0, 9, 0, 2.0f, 255);

  // The first table is expected to show up as elements="3" Array="0AFF00": one uppercase two-digit
  // hex pair per byte, in step order.
  LfoStepData* steps = ds.StepData(0);
  steps->count = 3;
  steps->steps[0] = 0x0A;
  steps->steps[1] = 0xFF;
  steps->steps[2] = 0x00;
  LfoStepData* full = ds.StepData(2);
  // The stored count is held to 32, so Array holds only the first 32 bytes, 00 to 1F, as fullArray
  // builds them.
  full->count = 200;  // more than the table holds
  for (int k = 0; k < LfoStepData::kSteps; ++k) full->steps[k] = static_cast<uint8_t>(k);

  // The expected Item lines show the field order Nr, Src, Dst, Polarity, Amount, Curve. A curve of
  // 1.7 is written as 1 and -2.9 as -2, so the fraction is dropped toward zero.
  ds.Routes().push_back(ModRoute{4, 5, 17, 2, 0.25f, 1.7f});
  ds.Routes().push_back(ModRoute{0, 26, 37, 0, -1.0f, -2.9f});
  // Source and destination numbers with no name are written with empty SrcName and DstName.
  ds.Routes().push_back(ModRoute{9, 40, 99, 1, 0.0f, 0.0f});  // numbers without a name

  ASSERT_EQ(ds.XMLStorePreset("values"), 1);
  const std::string text = Read("values");
  for (const Set& s : sets) EXPECT_NE(text.find(s.line), std::string::npos) << s.line;

  std::string fullArray;
  for (int k = 0; k < 32; ++k) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", k);
    fullArray += pair;
  }
  const std::string lines[] = {
      "\t\t\t<ByteArray Name=\"STEP_DATA\" index=\"15\" elements=\"3\" Array=\"0AFF00\">",
      "\t\t\t<ByteArray Name=\"STEP_DATA\" index=\"15\" elements=\"32\" Array=\"" + fullArray + "\">",
      "\t\t\t<Item Nr=\"4\" Curve=\"1\" Src=\"5\" SrcName=\"LFO1.OUT\" Amount=\"0.250\" Polarity=\"2\" Dst=\"17\" "
      "DstName=\"VCFA.MOD\">",
      "\t\t\t<Item Nr=\"0\" Curve=\"-2\" Src=\"26\" SrcName=\"MACRO3.OUT\" Amount=\"-1.000\" Polarity=\"0\" Dst=\"37\" "
      "DstName=\"OSC2.AM\">",
      "\t\t\t<Item Nr=\"9\" Curve=\"0\" Src=\"40\" SrcName=\"\" Amount=\"0.000\" Polarity=\"1\" Dst=\"99\" DstName=\"\">",
  };
  // The appended newline makes each match cover a whole line, not a prefix of a longer one.
  for (const std::string& l : lines) EXPECT_NE(text.find(l + "\n"), std::string::npos) << l;

  // Items follow the macros inside the matrix, in vector order.
  EXPECT_LT(text.find("MODMX MACRO3"), text.find("<Item Nr=\"4\""));
  EXPECT_LT(text.find("<Item Nr=\"4\""), text.find("<Item Nr=\"0\""));
  // A slot with a type carries all seventeen rows, one without only its type; 8 and 9 nothing.
  std::size_t effectRows = 0;
  // Stepping one past each hit counts every start tag once.
  for (std::size_t at = text.find("<EffectParam"); at != std::string::npos; at = text.find("<EffectParam", at + 1))
    ++effectRows;
  // Seven slots (0 to 2 and 4 to 7) give one TYPE row each, and slot 3 gives its seventeen rows at
  // indices 0 to 16.
  EXPECT_EQ(effectRows, 7u + 17u);
  EXPECT_EQ(text.find("EFF [8]"), std::string::npos);
  EXPECT_EQ(text.find("EFF [9]"), std::string::npos);
}

TEST_F(PresetWriter, EmbeddedRecordsFollowTheOscillatorType) {
  const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x10, 0x80, 0x7F};
  // Size is the length of the Data text, not the byte count. Five bytes encode to 8 base64
  // characters, and with the 8-character "base64, " prefix Size is 16.
  const std::string data = "base64, " + Base64::Encode(bytes.data(), bytes.size());
  // In the stored name, & becomes &amp; and " becomes &quot;. The WAVE check below shows that '<'
  // becomes &lt; while '>' is left as it is.
  const std::string full = " Name=\"saw &amp; &quot;sq&quot;\" Encoding=\"PCM16\" Size=\"" +
                           std::to_string(data.size()) + "\" Data=\"" + data + "\">";
  const std::string empty = " Name=\"\" Encoding=\"\" Size=\"0\" Data=\"\">";
  struct Case {
    float osc1Type, osc2Type;
    bool record2HasBytes;
    std::string wavetable1, wavetable2;
  };
  // A wavetable record is written in full only when its oscillator's type is 0 and the record has
  // bytes. Otherwise it is written in the empty form.
  const Case cases[] = {
      {0, 0, true, full, full},
      {1, 0, true, empty, full},   // oscillator 1 is not a wavetable oscillator
      {0, 2, true, full, empty},
      {0, 0, false, full, empty},  // nothing to store
  };
  for (const Case& c : cases) {
    CDataSets ds;
    ds.setParam(0x10, 0, 0, c.osc1Type, 255);
    ds.setParam(0x10, 1, 0, c.osc2Type, 255);
    for (int r : {1, 2}) {
      EmbeddedData* e = ds.Embedded(r);
      e->name = "saw & \"sq\"";
      e->encoding = "PCM16";
      // Record 1 always has bytes, and record 2 only when the case asks for them.
      if (r == 1 || c.record2HasBytes) e->data = bytes;
    }
    EmbeddedData* wave = ds.Embedded(3);
    wave->name = "Kick <1>";
    wave->encoding = "RIFF";
    wave->data = bytes;
    ASSERT_EQ(ds.XMLStorePreset("embedded"), 1);
    const std::string text = Read("embedded");
    const std::string wt1 = "\t\t<WTOSC Nr=\"1\">";
    const std::string wt2 = "\t\t<WTOSC>";
    // Inside the wavetable oscillator, after its parameters.
    EXPECT_NE(text.find("\t\t\t<WAVETABLE" + c.wavetable1 + "\n\t\t\t</WAVETABLE>\n\t\t</WTOSC>\n"), std::string::npos);
    // Each WAVETABLE is found by searching from its own WTOSC start tag, and only the second one
    // lacks Nr.
    const std::size_t first = text.find("<WAVETABLE", text.find(wt1));
    const std::size_t second = text.find("<WAVETABLE", text.find(wt2));
    EXPECT_EQ(text.substr(first, text.find('\n', first) - first), "<WAVETABLE" + c.wavetable1);
    EXPECT_EQ(text.substr(second, text.find('\n', second) - second), "<WAVETABLE" + c.wavetable2);
    // The sample sits directly in the voice section, after the noise module.
    EXPECT_NE(text.find("\t\t</NOISE>\n\t\t<WAVE Name=\"Kick &lt;1>\" Encoding=\"RIFF\" Size=\"" +
                        std::to_string(data.size()) + "\" Data=\"" + data + "\">\n\t\t</WAVE>\n"),
              std::string::npos);
    // xmllint must accept the file as well-formed XML, so the escaping has to be valid in every
    // case.
    const auto lint = testing_support::RunCommand("xmllint --noout " + testing_support::Quote(PathOf("embedded")) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.text;
  }
}

// Makes every write after the first few fail, as a full card would.
class FailingOps : public XmlWriterFileOps {
 public:
  std::size_t Write(std::FILE* f, const char* data, std::size_t count) override {
    // Counts every call. Writes 1 to 10 go through, and the 11th and every later one reports that
    // nothing was written.
    return ++writes > 10 ? 0 : XmlWriterFileOps::Write(f, data, count);
  }
  int writes = 0;
};

TEST_F(PresetWriter, RefusedNamesAndFailedWritesKeepTheSetDirty) {
  CDataSets ds;
  ds.setParam(0x300, 0, 0, 123.0f, 255);
  ASSERT_EQ(ds.XMLStorePreset("good"), 1);
  const std::string good = Read("good");
  // Changes the value again so the set is dirty and differs from what "good" holds. A failed store
  // can then be checked to leave that file unchanged.
  ds.setParam(0x300, 0, 0, 456.0f, 255);

  // Empty names, parent steps, absolute paths, trailing slashes and newlines are all refused with
  // the same log line, and the set stays dirty.
  for (const char* name : {"", "../escaped", "a/../../b", "/tmp/abs", "cat/", "bad\nname"}) {
    log_.Clear();
    EXPECT_EQ(ds.XMLStorePreset(name), 0) << name;
    EXPECT_TRUE(ds.IsDirty());
    EXPECT_NE(log_.Text().find("XMLStorePreset: Error create file <"), std::string::npos) << name;
  }
  EXPECT_EQ(ds.XMLStorePreset(nullptr), 0);
  // The "../escaped" attempt must not have created a file at this path under the test root.
  EXPECT_FALSE(std::ifstream(root_.Root() + "/var/lib/ruv/working/escaped.preset").good());

  log_.Clear();
  EXPECT_EQ(ds.XMLStorePreset("no-such-folder/x"), 0);
  // The writer's own line ends in "\n", while the store's line ends in "\r\n".
  EXPECT_EQ(log_.Text(), "XML: ERROR: <" + PathOf("no-such-folder/x") +
                            "> not stored: No such file or directory; nothing at that name changed\n"
                            "XMLStorePreset: Error create file <" + PathOf("no-such-folder/x") + ">\r\n");
  EXPECT_TRUE(ds.IsDirty());

  FailingOps failing;
  ds.SetWriterFileOps(failing);
  // The writes fail partway, yet "good" still reads as before, so a failed store does not leave a
  // partial file at that name.
  EXPECT_EQ(ds.XMLStorePreset("good"), 0);
  EXPECT_TRUE(ds.IsDirty());
  EXPECT_EQ(Read("good"), good);

  // A category folder inside the presets folder is a valid place.
  root_.MakeDir(std::string(kFolder) + "Bass");
  // A fresh set, not dirty, still stores into an existing subfolder.
  CDataSets other;
  EXPECT_EQ(other.XMLStorePreset("Bass/Deep"), 1);
  EXPECT_FALSE(Read("Bass/Deep").empty());
}

}  // namespace

namespace {

// An effect value is held to the range the page of its slot's effect type sets, from any
// source, and a slot given another type holds what it has to the new type's ranges: what a
// store writes, the next load takes.
TEST_F(PresetWriter, AnEffectValueIsHeldToTheTypeItsSlotHolds) {
  CDataSets ds;
  // Slot 3 gets type 5 first, so every change below is held to that type's ranges.
  ASSERT_EQ(ds.setParam(0x800F0, 3, 0, 5.0f, 255), 1);  // a preamp
  struct Set {
    int ctrl;
    float value;
    int taken;
    float held;
  };
  const Set sets[] = {
      {0x80005, 0.2f, 1, 1.0f},      // drive below its floor
      {0x80005, 50.0f, 1, 10.0f},    // and above its top
      {0x80000, -30.0f, 1, -20.0f},  // a shelf's gain
      {0x80004, NAN, 0, -20.0f},     // no number: the value stays
      {0x8000F, 0.5f, 1, 1.0f},      // a bypass as the effect reads it
  };
  for (const Set& s : sets) {
    // Sets a known -20 first so the NaN case can show that the value is left as it was.
    if (s.ctrl == 0x80004) {
      ASSERT_EQ(ds.setParam(0x80004, 3, 0, -20.0f, 255), 1);
    }
    // taken is 0 only for NaN. Out-of-range numbers are still taken and held to the range.
    EXPECT_EQ(ds.setParam(s.ctrl, 3, 0, s.value, 255), s.taken) << std::hex << s.ctrl;
    EXPECT_EQ(ds.getParam(s.ctrl, 3), s.held) << std::hex << s.ctrl;
  }
  // A stereo delay's type is one of two; a type is one of the nine or none.
  ASSERT_EQ(ds.setParam(0x800F0, 4, 0, 3.0f, 255), 1);
  // Under type 3, 2.0 is refused, while 1.7 is taken and held as 1.0.
  EXPECT_EQ(ds.setParam(0x80000, 4, 0, 2.0f, 255), 0);
  EXPECT_EQ(ds.setParam(0x80000, 4, 0, 1.7f, 255), 1);
  EXPECT_EQ(ds.getParam(0x80000, 4), 1.0f);
  // Type 10 is refused and slot 5 keeps type 0.
  EXPECT_EQ(ds.setParam(0x800F0, 5, 0, 10.0f, 255), 0);
  EXPECT_EQ(ds.getParam(0x800F0, 5), 0.0f);

  // Every type over wild values, set before and after the type: stored, each loads whole.
  for (int type = 1; type <= 9; ++type) {
    SCOPED_TRACE(type);
    CDataSets x;
    // Before slot 0 has a type, even rows get 1e6 and odd rows -1e6. Setting the type afterwards
    // must bring them into range.
    for (int p = 0; p < 16; ++p) x.setParam(0x80000 + p, 0, 0, p % 2 ? -1.0e6f : 1.0e6f, 255);
    ASSERT_EQ(x.setParam(0x800F0, 0, 0, static_cast<float>(type), 255), 1);
    // Slot 1 gets 0.7 on rows 0, 3, 6, 9, 12 and 15 before its type is set. Its type is the next
    // one, with 9 wrapping to 1.
    for (int p = 0; p < 16; p += 3) x.setParam(0x80000 + p, 1, 0, 0.7f, 255);
    ASSERT_EQ(x.setParam(0x800F0, 1, 0, static_cast<float>(type % 9 + 1), 255), 1);  // a part plays a type once
    ASSERT_EQ(x.XMLStorePreset("held"), 1);
    CDataSets y;
    // Every loaded value must equal the held one, so what the store writes passes the loader's
    // range checks unchanged.
    EXPECT_GT(y.XMLLoadPreset("held"), 0);
    for (int slot = 0; slot < 2; ++slot)
      for (int p = 0; p < 16; ++p) EXPECT_EQ(y.getParam(0x80000 + p, slot), x.getParam(0x80000 + p, slot)) << p;
  }
}

}  // namespace
