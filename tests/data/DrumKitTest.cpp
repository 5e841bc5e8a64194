/*
 * Tests CDataSetSampler, a sixteen-pad drum kit: its built-in pads, the per-control setters
 * SetPadParam and SetPadSample, and storing and loading .smpl kit documents in the sampler folder
 * of a temporary data root. The DrumKit fixture creates that folder, reads and writes kit files by
 * name, wraps instrument elements in a kit document with Doc, and compares a pad with its built-in
 * row through ExpectDefault. The tests check the exact stored text, round trips through
 * XMLStoreSampler and XMLLoadSampler, how missing, cut-short or out-of-range files leave the pads,
 * and when a store is refused or falls back to the kit's own file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "data/CDataSetSampler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"

namespace {

// Built-in Trigger of each pad, indexed by pad number. Pad 5's value, 73, is also what the
// partial-file test expects.
constexpr uint32_t kTriggers[16] = {76, 96, 97, 98, 72, 73, 74, 75, 60, 61, 84, 85, 12, 29, 39, 48};

class DrumKit : public ::testing::Test {
 protected:
  // Members are built in declaration order, and root_ is declared before dir_, so the temporary
  // root exists before the sampler folder is made inside it. The trailing slash lets PathOf append
  // a name directly.
  DrumKit() : dir_(root_.MakeDir("/var/lib/ruv/working/sampler/")) {}

  // Maps a kit name to its file. The layout test confirms the kit's own Path() is this same
  // string.
  std::string PathOf(const std::string& name) const { return dir_ + name + ".smpl"; }
  bool Exists(const std::string& name) const { return std::ifstream(PathOf(name)).good(); }
  // Binary mode keeps tabs and line ends byte for byte, so stored text can be compared exactly.
  std::string Read(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the next load reads it.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(PathOf(name), std::ios::binary) << text;
  }
  // Wraps instrument elements in the kit's XML head, root element and KIT element. Passing root
  // lets a test build a document with another root name, such as SAMPLER.
  static std::string Doc(const std::string& instruments, const char* root = "Sampler") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<") + root +
           " SynthType=\"PX415\" Version=\"1\">\n<KIT>\n" + instruments + "\n</KIT>\n</" + root + ">";
  }

  // Every field of the pad equals the built-in row of pad `def`.
  static void ExpectDefault(const KitPad& row, int def) {
    // GetDefaultPad returns a reference into the built-in table. The first test shows that any
    // index outside 0 to 15 gets pad 15's row.
    const KitPadDef& d = CDataSetSampler::GetDefaultPad(def);
    EXPECT_EQ(row.pad, d.pad);
    EXPECT_EQ(row.Trigger, d.Trigger) << "pad " << def;
    EXPECT_EQ(row.Id, d.Id);
    EXPECT_EQ(row.VelAmt, d.VelAmt);
    EXPECT_EQ(row.Start, d.Start);
    EXPECT_EQ(row.End, d.End);
    EXPECT_EQ(row.FadeOut, d.FadeOut);
    EXPECT_EQ(row.Level, d.Level);
    EXPECT_EQ(row.Pan, d.Pan);
    EXPECT_EQ(row.Pitch, d.Pitch);
    EXPECT_EQ(row.SideChainLevel, d.SideChainLevel);
    // Sample is compared as a C string, by content rather than by pointer.
    EXPECT_STREQ(row.Sample, d.Sample);
  }

  testing_support::TempDataRoot root_;
  std::string dir_;
  // Captures the kit's log output so tests can search it. Tests clear it just before the call
  // whose messages they check.
  testing_support::LogCapture log_;
};

TEST_F(DrumKit, ANewKitHoldsTheBuiltInPads) {
  CDataSetSampler kit;
  EXPECT_EQ(kit.RowCount(), 16);
  for (int pad = 0; pad < 16; ++pad) {
    const KitPad& row = kit.Pads()[pad];
    EXPECT_EQ(row.pad, static_cast<uint32_t>(pad));
    EXPECT_EQ(row.Trigger, kTriggers[pad]);
    // Pad 0 is the only built-in pad with a side-chain level of 100.
    EXPECT_EQ(row.SideChainLevel, pad == 0 ? 100.0f : 0.0f);
    EXPECT_EQ(row.VelAmt, 100.0f);
    EXPECT_EQ(row.Start, 0.0f);
    EXPECT_EQ(row.End, 100.0f);
    EXPECT_EQ(row.FadeOut, 10.0f);
    EXPECT_EQ(row.Level, 80.0f);
    EXPECT_EQ(row.Pan, 0.0f);
    EXPECT_EQ(row.Pitch, 0.0f);
    EXPECT_EQ(row.Id, 0u);
    EXPECT_STREQ(row.Sample, "");
  }
  // Indexes 16, 17, 1000 and -1 all return the very same row as pad 15, checked by address.
  for (int pad : {16, 17, 1000, -1}) EXPECT_EQ(&CDataSetSampler::GetDefaultPad(pad), &CDataSetSampler::GetDefaultPad(15));
}

TEST_F(DrumKit, PadFieldsAreSetByTheirControl) {
  struct Case {
    uint32_t ctrl;
    float value;
    // A null member pointer selects the integer Trigger, which truncates the value: 60.9 is stored
    // as 60.
    float KitPad::*field;  // null: Trigger
    float want;
  };
  const Case cases[] = {
      {0xA02, -12.5f, &KitPad::Pitch, -12.5f},      {0xA03, 30.0f, &KitPad::Pan, 30.0f},
      {0xA04, 64.0f, &KitPad::Level, 64.0f},        {0xA05, 55.5f, &KitPad::VelAmt, 55.5f},
      {0xA06, 60.9f, nullptr, 60.0f},               {0xA08, 12.7f, &KitPad::Start, 12.7f},
      {0xA09, 90.0f, &KitPad::End, 90.0f},          {0xA0A, 33.0f, &KitPad::FadeOut, 33.0f},
      {0xA0B, 50.0f, &KitPad::SideChainLevel, 50.0f},
  };
  for (const Case& c : cases) {
    CDataSetSampler kit;
    // Each case starts from a fresh kit and sets pad 3. It then checks that pad 2 is untouched, so
    // a setter that writes the wrong pad fails.
    kit.SetPadParam(3, c.ctrl, c.value);
    const KitPad& row = kit.Pads()[3];
    EXPECT_EQ(c.field ? row.*c.field : static_cast<float>(row.Trigger), c.want) << std::hex << c.ctrl;
    ExpectDefault(kit.Pads()[2], 2);
  }
  // Controls without a field, pads outside the kit and values that are not numbers change nothing.
  CDataSetSampler kit;
  kit.SetPadParam(3, 0xA07, 1.0f);
  kit.SetPadParam(3, 0xA01, 1.0f);
  // NaN and infinity are refused rather than clamped: pad 3's Level and Pitch must still match the
  // defaults afterwards.
  kit.SetPadParam(3, 0xA04, NAN);
  kit.SetPadParam(3, 0xA02, INFINITY);
  kit.SetPadParam(16, 0xA04, 1.0f);
  kit.SetPadParam(-1, 0xA04, 1.0f);
  kit.SetPadSample(3, 0xA02, 7, "kick");
  kit.SetPadSample(16, 0xA01, 7, "kick");
  kit.SetPadSample(-1, 0xA01, 7, "kick");
  // All sixteen pads are checked, so a refused call that wrote to any other pad is caught too.
  for (int pad = 0; pad < 16; ++pad) ExpectDefault(kit.Pads()[pad], pad);

  // A 40-character name is cut to its first 31 characters, and the Id passed with it is kept.
  kit.SetPadSample(4, 0xA01, 7, "1234567890123456789012345678901234567890");
  EXPECT_STREQ(kit.Pads()[4].Sample, "1234567890123456789012345678901");
  EXPECT_EQ(kit.Pads()[4].Id, 7u);
  // A null name clears the sample to empty rather than leaving the old name.
  kit.SetPadSample(4, 0xA01, 2, nullptr);
  EXPECT_STREQ(kit.Pads()[4].Sample, "");
}

TEST_F(DrumKit, StoredKitHasTheDocumentLayout) {
  CDataSetSampler kit;
  kit.SetPadSample(1, 0xA01, 6, "Snare \"A\" & B");
  kit.SetPadParam(1, 0xA05, 55.5f);
  kit.SetPadParam(1, 0xA08, 12.7f);
  kit.SetPadParam(1, 0xA09, -3.9f);
  kit.SetPadParam(1, 0xA03, -0.25f);
  kit.SetPadParam(1, 0xA02, 1.0005f);
  // A return of 1 means the file was written. Path() then names that file.
  ASSERT_EQ(kit.XMLStoreSampler("layout"), 1);
  EXPECT_EQ(kit.Path(), PathOf("layout"));
  const std::string text = Read("layout");
  // In the stored text, Id is one more than the in-memory Id (0 is written as 1, 6 as 7). Level,
  // Pan and VelAmt have three decimals. Start, End, FadeOut and SideChainLevel drop trailing zeros
  // (12.7, -3.9, 10). Pitch keeps a fourth decimal when three would lose it (1.0005). The quotes
  // and & in Sample are written as entities.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<Sampler SynthType=\"PX415\" Version=\"1\">\n"
      "\t<!--Instrument Collection-->\n"
      "\t<KIT>\n"
      "\t\t<INSTRUMENT Nr=\"0\" Trigger=\"76\" Sample=\"\" Id=\"1\" Level=\"80.000\" Pan=\"0.000\" Pitch=\"0.000\" "
      "VelAmt=\"100.000\" Start=\"0\" End=\"100\" FadeOut=\"10\" SideChainLevel=\"100\">\n"
      "\t\t</INSTRUMENT>\n"
      "\t\t<INSTRUMENT Nr=\"1\" Trigger=\"96\" Sample=\"Snare &quot;A&quot; &amp; B\" Id=\"7\" Level=\"80.000\" "
      "Pan=\"-0.250\" Pitch=\"1.0005\" VelAmt=\"55.500\" Start=\"12.7\" End=\"-3.9\" FadeOut=\"10\" SideChainLevel=\"0\">\n"
      "\t\t</INSTRUMENT>\n"
      "\t\t<INSTRUMENT Nr=\"2\" Trigger=\"97\" ";
  // Only the head and tail are compared exactly. The pads in between are checked by the
  // independent parse below.
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail =
      "\t\t<INSTRUMENT Nr=\"15\" Trigger=\"48\" Sample=\"\" Id=\"1\" Level=\"80.000\" Pan=\"0.000\" Pitch=\"0.000\" "
      "VelAmt=\"100.000\" Start=\"0\" End=\"100\" FadeOut=\"10\" SideChainLevel=\"0\">\n"
      "\t\t</INSTRUMENT>\n"
      "\t</KIT>\n"
      "</Sampler>";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // An independent XML reader sees the same sixteen pads.
  const auto py = testing_support::RunCommand(
      testing_support::Python() + " -c \"import sys,xml.etree.ElementTree as E;r=E.parse(sys.argv[1]).getroot();"
      "print(r.tag,len(r.find('KIT')),r.find('KIT')[1].get('Sample'))\" " + testing_support::Quote(PathOf("layout")));
  EXPECT_EQ(py.status, 0);
  EXPECT_EQ(py.text, "Sampler 16 Snare \"A\" & B\n");
}

TEST_F(DrumKit, AStoredKitLoadsBackWithItsWholeNumbersAndNameLength) {
  CDataSetSampler kit;
  for (int pad = 0; pad < 16; ++pad) {
    std::string name = "s";
    name += std::to_string(pad);
    kit.SetPadSample(pad, 0xA01, pad * 3, name.c_str());
    kit.SetPadParam(pad, 0xA02, pad - 7.25f);
    kit.SetPadParam(pad, 0xA03, -50.0f + pad);
    kit.SetPadParam(pad, 0xA04, 10.125f * pad);
    kit.SetPadParam(pad, 0xA06, 20.0f + pad);
    kit.SetPadParam(pad, 0xA0A, 5.0f * pad);
  }
  kit.SetPadSample(9, 0xA01, 4, "A-forty-character-sample-name-0123456789");
  kit.SetPadParam(2, 0xA05, 55.5f);
  kit.SetPadParam(2, 0xA08, 12.7f);
  kit.SetPadParam(2, 0xA09, 99.9f);
  kit.SetPadParam(2, 0xA0B, 42.6f);
  ASSERT_EQ(kit.XMLStoreSampler("rt"), 1);

  CDataSetSampler back;
  log_.Clear();
  EXPECT_EQ(back.XMLLoadSampler("rt"), 16);
  // The log reports the pads taken alongside the elements parsed, both 16 for a full kit.
  EXPECT_NE(log_.Text().find("XMLLoadSampler: OK params:16 (parsed:16)\r\n"), std::string::npos);
  for (int pad = 0; pad < 16; ++pad) {
    const KitPad& a = kit.Pads()[pad];
    const KitPad& b = back.Pads()[pad];
    EXPECT_EQ(b.Id, a.Id);
    EXPECT_STREQ(b.Sample, a.Sample);
    EXPECT_EQ(b.Trigger, a.Trigger);
    EXPECT_FLOAT_EQ(b.Pitch, a.Pitch);
    EXPECT_FLOAT_EQ(b.Pan, a.Pan);
    EXPECT_NEAR(b.Level, a.Level, 0.0005f);
    EXPECT_EQ(b.FadeOut, a.FadeOut);
  }
  // A fraction a page or the host set comes back as it plays, in the fields a kit writes
  // as whole numbers or to three places alike.
  struct Field {
    uint32_t ctrl;
    float KitPad::*member;
  };
  const Field fields[] = {{0xA05, &KitPad::VelAmt}, {0xA08, &KitPad::Start},         {0xA09, &KitPad::End},
                          {0xA0A, &KitPad::FadeOut}, {0xA0B, &KitPad::SideChainLevel}, {0xA04, &KitPad::Level},
                          {0xA03, &KitPad::Pan},     {0xA02, &KitPad::Pitch}};
  // The edges too: a sign on zero, the smallest and the largest floats, one past what a
  // whole-number field's usual text can hold.
  for (const float v : {55.5f, 12.7f, 99.9f, 0.0625f, -3.14159f, 1.0e-4f, -0.0f, 1.0e-7f, -1.0e-7f,
                        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::lowest(), 3.0e9f, -2147483904.0f}) {
    CDataSetSampler fine;
    for (const Field& f : fields) fine.SetPadParam(4, f.ctrl, v);
    ASSERT_EQ(fine.XMLStoreSampler("fine"), 1);
    CDataSetSampler read;
    ASSERT_EQ(read.XMLLoadSampler("fine"), 16);
    for (const Field& f : fields) EXPECT_EQ(read.Pads()[4].*f.member, v) << std::hex << f.ctrl << " " << v;
  }
  // The forty-character name was already cut to 31 characters when set, so that prefix is what
  // reloads.
  EXPECT_STREQ(back.Pads()[9].Sample, "A-forty-character-sample-name-0");
  // Stored again, the kit is the same file.
  ASSERT_EQ(back.XMLStoreSampler("rt2"), 1);
  ASSERT_EQ(back.XMLLoadSampler("rt2"), 16);
  ASSERT_EQ(back.XMLStoreSampler("rt3"), 1);
  EXPECT_EQ(Read("rt2"), Read("rt3"));
}

TEST_F(DrumKit, PadsAFileDoesNotNameKeepTheirDefaults) {
  // Only the elements with Nr 0 and Nr 5 name a pad. Nr 16 is outside the kit and the third
  // element has no Nr, so the load reports 2.
  Write("two", Doc("<INSTRUMENT Nr=\"0\" Trigger=\"40\" Sample=\"kick\" Id=\"3\" Level=\"70.000\"></INSTRUMENT>\n"
                   "<INSTRUMENT Nr=\"16\" Trigger=\"41\" Level=\"1\"></INSTRUMENT>\n"
                   "<INSTRUMENT Trigger=\"42\" Level=\"2\"></INSTRUMENT>\n"
                   "<INSTRUMENT Nr=\"5\" Sample=\"hat\"></INSTRUMENT>"));
  CDataSetSampler kit;
  kit.SetPadParam(7, 0xA04, 1.0f);  // a load starts from the built-in kit
  EXPECT_EQ(kit.XMLLoadSampler("two"), 2);
  EXPECT_EQ(kit.Pads()[0].Trigger, 40u);
  // The file's Id 3 loads as 2, the reverse of the plus-one applied on store.
  EXPECT_EQ(kit.Pads()[0].Id, 2u);
  EXPECT_EQ(kit.Pads()[0].Level, 70.0f);
  EXPECT_STREQ(kit.Pads()[0].Sample, "kick");
  // Pad 5 names only its sample: the rest is its own default, not pad 0's values.
  EXPECT_STREQ(kit.Pads()[5].Sample, "hat");
  // 73 is pad 5's built-in Trigger, not the 40 that pad 0 took from the file.
  EXPECT_EQ(kit.Pads()[5].Trigger, 73u);
  EXPECT_EQ(kit.Pads()[5].Level, 80.0f);
  EXPECT_EQ(kit.Pads()[5].Id, 0u);
  for (int pad = 1; pad < 16; ++pad)
    if (pad != 5) ExpectDefault(kit.Pads()[pad], pad);
  // The kit's own root name is not the reader's: no parsing-done line for it.
  EXPECT_EQ(log_.Text().find("<Sampler> Parsing done -> OK"), std::string::npos);
}

TEST_F(DrumKit, BadFilesKeepWhatCanBeKept) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file
    int parsed;
    const char* logged;
    float pad0Level, pad1Level;
  };
  const std::string pad0 = "<INSTRUMENT Nr=\"0\" Level=\"10\"></INSTRUMENT>\n";
  // Expected outcomes: a missing file resets pads 0 and 1 to the built-in Level of 80. A file cut
  // short, one with a non-number, or one with a value beyond a float's range leaves the 1 set
  // before the load, even for a complete pad 0. A document with the reader's root name is applied,
  // so pad 0 gets 10 and pad 1 falls back to 80.
  const Case cases[] = {
      {"missing file", "", 0, "XMLLoadSampler: ERROR: 1\r\n", 80, 80},
      // Not taken at all: the pads keep what they had.
      {"cut short", "<Sampler>\n<KIT>\n" + pad0 + "<INSTRUMENT Nr=\"1\" Level=\"20\">", 0,
       "XMLLoadSampler: ERROR: 2\r\n", 1, 1},
      {"not numbers", Doc("<INSTRUMENT Nr=\"0\" Level=\"nan\" Pan=\"inf\" Pitch=\"1e39\" End=\"-nan\"></INSTRUMENT>"), 0,
       "XML: Level=\"nan\" is not a number", 1, 1},
      {"beyond a float", Doc("<INSTRUMENT Nr=\"0\" Level=\"1e39\" Pan=\"-1e39\" Pitch=\"1e39\" End=\"1e40\"></INSTRUMENT>"), 0,
       "XML: Level=\"1e39\" is not a number", 1, 1},
      {"reader's root", Doc(pad0, "SAMPLER"), 1, "<Sampler> Parsing done -> OK\n", 10, 80},
  };
  for (const Case& c : cases) {
    // An empty text writes nothing and loads the name "none", which no case ever creates.
    if (!c.text.empty()) Write("bad", c.text);
    CDataSetSampler kit;
    // Every Level is set to 1 first, so the outcome shows whether the load reset the kit (80),
    // applied the file (10) or left the pads alone (1).
    for (int pad = 0; pad < 16; ++pad) kit.SetPadParam(pad, 0xA04, 1.0f);
    log_.Clear();
    EXPECT_EQ(kit.XMLLoadSampler(c.text.empty() ? "none" : "bad"), c.parsed) << c.what;
    EXPECT_NE(log_.Text().find(c.logged), std::string::npos) << c.what << "\n" << log_.Text();
    EXPECT_EQ(kit.Pads()[0].Level, c.pad0Level) << c.what;
    EXPECT_EQ(kit.Pads()[1].Level, c.pad1Level) << c.what;
    // Pad 0's Pan, Pitch and End must keep their defaults in every case, so a partly applied
    // instrument with bad values would show here.
    EXPECT_EQ(kit.Pads()[0].Pan, 0.0f);
    EXPECT_EQ(kit.Pads()[0].Pitch, 0.0f);
    EXPECT_EQ(kit.Pads()[0].End, 100.0f);
  }
}

// A kit file a load refused this run holds the player's kit; the object does not. A store
// (SAVE ALL after a start that refused the kit) leaves the file while the player has changed
// nothing since, and says it stored nothing; once a pad is changed, the kit is stored.
TEST_F(DrumKit, AKitFileRefusedThisRunIsReplacedOnlyOnceThePlayerChangedTheKit) {
  // The first 100 characters of a valid kit document, which cuts the text inside the instrument
  // element and leaves a file that cannot be parsed.
  const std::string damaged = Doc("<INSTRUMENT Nr=\"0\" Level=\"10\"></INSTRUMENT>").substr(0, 100);
  Write("mine", damaged);
  CDataSetSampler kit;
  EXPECT_EQ(kit.XMLLoadSampler("mine"), 0);
  log_.Clear();
  // Returns 0 and leaves the file byte-identical, because no pad has changed since the refused
  // load.
  EXPECT_EQ(kit.XMLStoreSampler("mine"), 0) << "stored nothing";
  EXPECT_EQ(Read("mine"), damaged);
  EXPECT_NE(log_.Text().find("was not loaded and what would replace it is unchanged since: the file stays"), std::string::npos);
  // Changing a single pad is enough for the next store to replace the damaged file. The reload
  // then shows the new Level.
  kit.SetPadParam(3, 0xA04, 50.0f);
  EXPECT_EQ(kit.XMLStoreSampler("mine"), 1);
  CDataSetSampler back;
  ASSERT_EQ(back.XMLLoadSampler("mine"), 16);
  EXPECT_EQ(back.Pads()[3].Level, 50.0f);
}

TEST_F(DrumKit, StoringWithoutANameUsesTheKitsOwnFileOrNone) {
  CDataSetSampler kit;
  log_.Clear();
  // With no kit loaded, a null or empty name stores nothing, and no file named only by the
  // extension is created.
  EXPECT_EQ(kit.XMLStoreSampler(nullptr), 0);
  EXPECT_EQ(kit.XMLStoreSampler(""), 0);
  EXPECT_FALSE(Exists(""));  // no hidden ".smpl"
  EXPECT_NE(log_.Text().find("XMLStoreSampler: no kit name, nothing stored"), std::string::npos);

  // A parent step, an absolute path and a line break are each refused by both store and load, and
  // none of them sets Path().
  for (const char* bad : {"../escape", "/abs", "a\nb"}) {
    EXPECT_EQ(kit.XMLStoreSampler(bad), 0) << bad;
    EXPECT_EQ(kit.XMLLoadSampler(bad), 0) << bad;
  }
  EXPECT_TRUE(kit.Path().empty());
  EXPECT_FALSE(std::ifstream(root_.Root() + "/var/lib/ruv/working/escape.smpl").good());

  Write("mine", Doc("<INSTRUMENT Nr=\"2\" Level=\"33\"></INSTRUMENT>"));
  // The load makes "mine" the kit's own file, so the store with an empty name below writes back to
  // it.
  ASSERT_EQ(kit.XMLLoadSampler("mine"), 1);
  kit.SetPadParam(2, 0xA03, 7.0f);
  ASSERT_EQ(kit.XMLStoreSampler(""), 1);
  CDataSetSampler back;
  ASSERT_EQ(back.XMLLoadSampler("mine"), 16);
  // Pad 2 keeps the Level from the file and the Pan set after the load, showing the store wrote
  // the loaded kit together with its change.
  EXPECT_EQ(back.Pads()[2].Level, 33.0f);
  EXPECT_EQ(back.Pads()[2].Pan, 7.0f);
}

}  // namespace
