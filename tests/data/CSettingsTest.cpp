/*
 * Checks CSettings, a fixed table of rows keyed by control number and part, each holding a float
 * value with a default and, for most rows, a range. It also checks the .settings XML documents
 * behind the table and the CXMLParserSettings reader that parses them. A named store goes to the
 * arrangments sub-directory of the working directory. A nameless store goes to the last path, or
 * to the working "[default]" document on a fresh object. On load, the fromWorking flag picks
 * between the two directories. The tests compare the exact default document with an independent
 * transcription, and cover round trips, range clamping with its log lines, missing, damaged and
 * refused files, and the order of the reader's callbacks.
 */
#include "data/CSettings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {
namespace c_settings_test {

using document_files::Count;
using document_files::Exists;
using document_files::Read;

// Stored documents begin with this declaration, and hand-written test documents are prefixed with
// it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// The settings as the instrument writes them, in file order, transcribed from the settings
// list (not from the code's table): Ctrl, Part, Name, Value.
const char* const kDefaultTags[] = {
    R"(Ctrl="200" Part="0" Name="In A" Value="16.000")",
    R"(Ctrl="201" Part="0" Name="Start A" Value="0.000")",
    R"(Ctrl="202" Part="0" Name="End A" Value="109.000")",
    R"(Ctrl="203" Part="0" Name="Osctave A" Value="3.000")",
    R"(Ctrl="204" Part="0" Name="BendUP A" Value="2.000")",
    R"(Ctrl="205" Part="0" Name="BendDW A" Value="2.000")",
    R"(Ctrl="206" Part="0" Name="VeloCurve A" Value="0.000")",
    R"(Ctrl="200" Part="1" Name="In B" Value="17.000")",
    R"(Ctrl="201" Part="1" Name="Start B" Value="0.000")",
    R"(Ctrl="202" Part="1" Name="End B" Value="109.000")",
    R"(Ctrl="203" Part="1" Name="Osctave B" Value="3.000")",
    R"(Ctrl="204" Part="1" Name="BendUP B" Value="2.000")",
    R"(Ctrl="205" Part="1" Name="BendDW B" Value="2.000")",
    R"(Ctrl="206" Part="1" Name="VeloCurve B" Value="0.000")",
    R"(Ctrl="200" Part="2" Name="In C" Value="18.000")",
    R"(Ctrl="201" Part="2" Name="Start C" Value="0.000")",
    R"(Ctrl="202" Part="2" Name="End C" Value="109.000")",
    R"(Ctrl="203" Part="2" Name="Osctave C" Value="3.000")",
    R"(Ctrl="204" Part="2" Name="BendUP C" Value="2.000")",
    R"(Ctrl="205" Part="2" Name="BendDW C" Value="2.000")",
    R"(Ctrl="206" Part="2" Name="VeloCurve C" Value="0.000")",
    R"(Ctrl="200" Part="3" Name="In D" Value="19.000")",
    R"(Ctrl="201" Part="3" Name="Start D" Value="0.000")",
    R"(Ctrl="202" Part="3" Name="End D" Value="109.000")",
    R"(Ctrl="203" Part="3" Name="Osctave D" Value="3.000")",
    R"(Ctrl="204" Part="3" Name="BendUP D" Value="2.000")",
    R"(Ctrl="205" Part="3" Name="BendDW D" Value="2.000")",
    R"(Ctrl="206" Part="3" Name="VeloCurve D" Value="0.000")",
    R"(Ctrl="200" Part="10" Name="In ET1" Value="26.000")",
    R"(Ctrl="207" Part="10" Name="Out ET1" Value="26.000")",
    R"(Ctrl="201" Part="10" Name="Start ET1" Value="0.000")",
    R"(Ctrl="202" Part="10" Name="End ET1" Value="109.000")",
    R"(Ctrl="203" Part="10" Name="Octave ET1" Value="0.000")",
    R"(Ctrl="206" Part="10" Name="VeloCurve ET1" Value="0.000")",
    R"(Ctrl="200" Part="11" Name="In ET2" Value="27.000")",
    R"(Ctrl="207" Part="11" Name="Out ET2" Value="27.000")",
    R"(Ctrl="201" Part="11" Name="Start ET2" Value="0.000")",
    R"(Ctrl="202" Part="11" Name="End ET2" Value="109.000")",
    R"(Ctrl="203" Part="11" Name="Octave ET2" Value="0.000")",
    R"(Ctrl="206" Part="11" Name="VeloCurve ET2" Value="0.000")",
    R"(Ctrl="208" Part="15" Name="Clock Source" Value="0.000")",
    R"(Ctrl="209" Part="15" Name="Clock send out" Value="0.000")",
    R"(Ctrl="210" Part="15" Name="Transport In" Value="0.000")",
    R"(Ctrl="211" Part="15" Name="Transport Out" Value="0.000")",
    R"(Ctrl="2832" Part="0" Name="PartLevel A" Value="50.000")",
    R"(Ctrl="2833" Part="0" Name="PartMute A" Value="0.000")",
    R"(Ctrl="2834" Part="0" Name="Part ExPedal A" Value="0.000")",
    R"(Ctrl="2832" Part="1" Name="PartLevel B" Value="50.000")",
    R"(Ctrl="2833" Part="1" Name="PartMute B" Value="0.000")",
    R"(Ctrl="2834" Part="1" Name="Part ExPedal B" Value="0.000")",
    R"(Ctrl="2832" Part="2" Name="PartLevel C" Value="50.000")",
    R"(Ctrl="2833" Part="2" Name="PartMute C" Value="0.000")",
    R"(Ctrl="2834" Part="2" Name="Part ExPedal C" Value="0.000")",
    R"(Ctrl="2832" Part="3" Name="PartLevel D" Value="50.000")",
    R"(Ctrl="2833" Part="3" Name="PartMute D" Value="0.000")",
    R"(Ctrl="2834" Part="3" Name="Part ExPedal D" Value="0.000")",
    R"(Ctrl="2835" Part="4" Name="DrumsLevel" Value="60.000")",
    R"(Ctrl="2836" Part="4" Name="DrumsMute" Value="0.000")",
    R"(Ctrl="2837" Part="5" Name="TUNE Cents" Value="0.000")",
    R"(Ctrl="2838" Part="5" Name="VOLUME" Value="0.000")",
};

// Builds the exact text of a document holding only defaults. kDefaultTags is cut by index into the
// three categories, [0,40) for MIDI, [40,44) for MIDI_CLOCK and [44,60) for MASTER. The ranges
// must cover all 60 entries and no more.
std::string DefaultDocument() {
  std::string doc = kDecl + "\n<Settings SynthType=\"PX415\" Version=\"1\">";
  auto category = [&](const char* comment, const char* element, int first, int end) {
    // Each category is preceded by a comment line of its own, and each TAG is written as an open
    // tag and a close tag on separate lines.
    doc += std::string("\n\t<!--") + comment + "-->\n\t<" + element + ">";
    for (int i = first; i < end; ++i) doc += std::string("\n\t\t<TAG ") + kDefaultTags[i] + ">\n\t\t</TAG>";
    doc += std::string("\n\t</") + element + ">";
  };
  category("Category MIDI", "MIDI", 0, 40);
  category("Category (MIDI) Clock Settings", "MIDI_CLOCK", 40, 44);
  category("Category MASTER", "MASTER", 44, 60);
  return doc + "\n</Settings>";
}

class SettingsFile : public ::testing::Test {
 protected:
  std::string WorkingFile(const std::string& name) const { return working_ + "/" + name + ".settings"; }
  std::string ArrangementFile(const std::string& name) const { return arrangements_ + "/" + name + ".settings"; }
  // All kMaxRows slots are read, including the empty ones past RowCount, so comparisons also catch
  // stray writes there.
  std::vector<float> Values(const CSettings& s) const {
    std::vector<float> v;
    for (int i = 0; i < CSettings::kMaxRows; ++i) v.push_back(s.GetValue(i));
    return v;
  }

  testing_support::TempDataRoot root_;
  std::string working_ = root_.MakeDir("/var/lib/ruv/working");
  // arrangements_ sits inside working_, and declaration order makes working_ exist before this
  // MakeDir.
  std::string arrangements_ = root_.MakeDir("/var/lib/ruv/working/arrangments");
};

TEST_F(SettingsFile, DefaultsAreWrittenByCategoryWithTheirNamesVerbatim) {
  CSettings s;
  EXPECT_EQ(s.RowCount(), 60);
  ASSERT_EQ(s.XMLStoreSettings("song"), 1);
  EXPECT_EQ(Read(ArrangementFile("song")), DefaultDocument());
  // Path() reports the program's own path, while ArrangementFile above gives the real file under
  // the temporary root.
  EXPECT_EQ(s.Path(), "/var/lib/ruv/working/arrangments/song.settings");
}

TEST_F(SettingsFile, StoringWritesCategoriesInFileOrderWhateverTheValues) {
  CSettings s;
  // 0xB16 is 2838, so with part 5 this is the VOLUME row. Likewise 0xD0 with part 15 is Clock
  // Source (208) and 0xB15 with part 5 is TUNE Cents (2837).
  s.SetValue(s.Find(0xB16, 5), 12.5f);
  s.SetValue(s.Find(0xD0, 15), 1.0f);
  s.SetValue(s.Find(0xB15, 5), -3.0004f);
  // On a fresh object the nameless store writes the working "[default]" document.
  ASSERT_EQ(s.XMLStoreSettings(nullptr), 1);
  const std::string doc = Read(WorkingFile("[default]"));
  EXPECT_NE(doc.find(R"(Name="VOLUME" Value="12.500")"), std::string::npos);
  EXPECT_NE(doc.find(R"(Name="Clock Source" Value="1.000")"), std::string::npos);
  // Three places where they hold the value, all it takes where they do not.
  EXPECT_NE(doc.find(R"(Name="TUNE Cents" Value="-3.0004")"), std::string::npos);
  // The categories keep their file order no matter which rows were changed.
  EXPECT_LT(doc.find("<MIDI>"), doc.find("<MIDI_CLOCK>"));
  EXPECT_LT(doc.find("</MIDI_CLOCK>"), doc.find("<MASTER>"));
  EXPECT_EQ(Count(doc, "<TAG "), 60);
}

TEST_F(SettingsFile, StoreAndLoadRestoreEveryValue) {
  CSettings a;
  // Values on a 0.25 grid inside each row's range, none its default.
  for (int i = 0; i < a.RowCount(); ++i) {
    const SettingDef& def = SettingsTable[i];
    float v = static_cast<float>(i) * 1.25f - 20.0f;
    if (def.hi < FLT_MAX) v = def.lo + std::fmod(static_cast<float>(i) * 0.25f, def.hi - def.lo);
    // A value that lands on the default is moved to the other end of the range so that every row
    // differs from its default.
    if (v == def.value) v = def.value == def.lo ? def.hi : def.lo;
    a.SetValue(i, v);
  }
  ASSERT_EQ(a.XMLStoreSettings("song"), 1);
  CSettings b;
  testing_support::LogCapture log;
  // The false flag reads from arrangments, where the named store above wrote.
  EXPECT_EQ(b.XMLLoadSettings("song", false), 60);
  EXPECT_EQ(Values(b), Values(a));
  // The instrument's own root is "Settings", which the reader does not know by that name.
  EXPECT_EQ(log.Text(), "XMLLoadSettings: OK params:60 (parsed:60)\r\n");
  // A load from arrangments does not turn AutoSave on.
  EXPECT_FALSE(b.AutoSave());
}

TEST_F(SettingsFile, MissingFileKeepsDefaultsAndCreatesOnlyWorkingDocuments) {
  struct Case {
    const char* name;
    bool fromWorking;
    const char* created;  // file written with the defaults, or null
  };
  const Case cases[] = {
      {"[default]", true, "/var/lib/ruv/working/[default].settings"},
      {"[other]", true, "/var/lib/ruv/working/[other].settings"},
      {"song", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own temporary root, so a file created by an earlier case cannot show up
    // in this case's file list.
    testing_support::TempDataRoot root;
    root.MakeDir("/var/lib/ruv/working/arrangments");
    CSettings s;
    // Row 0 is changed first to show that the failed load puts it back to its default of 16.
    s.SetValue(0, 99.0f);
    testing_support::LogCapture log;
    EXPECT_EQ(s.XMLLoadSettings(c.name, c.fromWorking), 0);
    const std::string path = s.Path();
    // The log names the real file, which is why the program path is run through
    // platform::DataPath.
    EXPECT_EQ(log.Text(), "XMLLoadSettings: ERROR: <" + platform::DataPath(path) + "> not exists! created\r\n");
    EXPECT_EQ(s.GetValue(0), 16.0f);
    EXPECT_EQ(s.AutoSave(), c.fromWorking);
    const auto files = document_files::FilesBelow(root.Root());
    // Only working-directory loads create the missing document, and they create it with exactly
    // the default content.
    if (c.created) {
      EXPECT_EQ(path, c.created);
      ASSERT_EQ(files, std::vector<std::string>{platform::DataPath(c.created)});
      EXPECT_EQ(Read(files[0]), DefaultDocument());
    } else {
      EXPECT_EQ(path, std::string("/var/lib/ruv/working/arrangments/") + c.name + ".settings");
      EXPECT_TRUE(files.empty());
    }
  }
}

TEST_F(SettingsFile, LoadingMissingWorkingDocumentLeavesTheDefaultDocumentAlone) {
  document_files::Write(WorkingFile("[default]"), "mine");
  CSettings s;
  // The missing "[other]" is created under its own name, and the existing "[default]" is not
  // overwritten.
  EXPECT_EQ(s.XMLLoadSettings("[other]", true), 0);
  EXPECT_EQ(Read(WorkingFile("[default]")), "mine");
}

TEST_F(SettingsFile, LoadTakesOnlyKnownFiniteSettings) {
  // Root and categories in the reader's spelling, TAGs in any category, the Part of a TAG
  // forgotten after it, pairs the table lacks.
  document_files::Write(WorkingFile("[t]"),
                        kDecl +
                            "<SETTINGS SynthType=\"PX415\" Version=\"1\">"
                            "<MASTER><TAG Ctrl=\"2838\" Part=\"5\" Value=\"12.5\"/>"
                            "<TAG Ctrl=\"200\" Part=\"3\" Value=\"7\"/>"
                            "<TAG Ctrl=\"201\" Value=\"4\"/></MASTER>"
                            "<CONFIG><TAG Ctrl=\"999\" Part=\"0\" Value=\"1\"/>"
                            "<TAG Ctrl=\"-1\" Part=\"-1\" Value=\"1\"/>"
                            "<TAG Ctrl=\"2837\" Part=\"5\" Value=\"-1e-3\"/></CONFIG>"
                            "</SETTINGS>");
  CSettings s;
  // Row 0xC8 with part 1 is In B. The file lacks it, and the load resets it to its default of 17,
  // so a load starts from the defaults.
  s.SetValue(s.Find(0xC8, 1), 55.0f);  // not in the file: back to its default
  testing_support::LogCapture log;
  // Four TAGs match rows: 2838/5, 200/3, 201 with no Part and 2837/5. The pairs 999/0 and -1/-1
  // are not in the table and are not counted.
  EXPECT_EQ(s.XMLLoadSettings("[t]", true), 4);
  EXPECT_EQ(s.GetValue(s.Find(0xB16, 5)), 12.5f);
  EXPECT_EQ(s.GetValue(s.Find(0xC8, 3)), 7.0f);
  // Unlike a PORT or MAP attribute in the other readers, a missing Part reads as 0 rather than
  // taking the previous TAG's part.
  EXPECT_EQ(s.GetValue(s.Find(0xC9, 0)), 4.0f);  // no Part: part 0
  EXPECT_EQ(s.GetValue(s.Find(0xC9, 3)), 0.0f);
  EXPECT_EQ(s.GetValue(s.Find(0xC8, 1)), 17.0f);
  EXPECT_EQ(s.GetValue(s.Find(0xCA, 1)), 109.0f);
  EXPECT_EQ(s.GetValue(s.Find(0xCA, 2)), 109.0f);
  EXPECT_EQ(s.GetValue(s.Find(0xCA, 3)), 109.0f);
  EXPECT_EQ(s.GetValue(s.Find(0xB15, 5)), -0.001f);
  // params is the full row count of 60, while parsed is the number of TAGs taken.
  EXPECT_NE(log.Text().find("<Settings> Parsing done -> OK\nXMLLoadSettings: OK params:60 (parsed:4)\r\n"), std::string::npos)
      << log.Text();
}

TEST_F(SettingsFile, ADamagedFileLeavesTheSettingsAsTheyWere) {
  document_files::Write(WorkingFile("[good]"), kDecl + "<Settings><MIDI><TAG Ctrl=\"200\" Part=\"0\" Value=\"3\"/></MIDI></Settings>");
  const std::string damaged = kDecl + "<Settings><MIDI><TAG Ctrl=\"200\" Part=\"0\" Value=\"5\"/>"
                                      "<TAG Ctrl=\"201\" Part=\"0\" Value=\"6\"";
  document_files::Write(WorkingFile("[t]"), damaged);
  CSettings s;
  ASSERT_EQ(s.XMLLoadSettings("[good]", true), 1);
  testing_support::LogCapture log;
  // The file ends inside a tag, so the load fails with code 2 and marks the file damaged. The
  // values and Path stay as the "[good]" load left them.
  EXPECT_EQ(s.XMLLoadSettings("[t]", true), 0);
  EXPECT_TRUE(s.LastFileDamaged());
  EXPECT_EQ(s.GetValue(0), 3.0f);
  EXPECT_EQ(s.Path(), "/var/lib/ruv/working/[good].settings");
  EXPECT_NE(log.Text().find("XMLLoadSettings: ERROR: 2\r\n"), std::string::npos);
  // Never replaced by the defaults.
  EXPECT_EQ(document_files::Read(WorkingFile("[t]")), damaged);
}

// Readers of settings documents see the root and category ends by the reader's names.
class RecordingSettingsReader : public CXMLParserSettings {
 public:
  // One entry is kept per callback, in the order the reader makes them.
  std::vector<std::string> calls;

 protected:
  // type and version come from the root's SynthType and Version attributes.
  void OnSettings(const char* type, const char* version) override {
    calls.push_back(std::string("settings ") + type + " " + version);
  }
  void OnCategory(const char* name) override { calls.push_back(std::string("category ") + name); }
  void OnTag(int32_t ctrl, int32_t part, const char* name, float value) override {
    calls.push_back("tag " + std::to_string(ctrl) + " " + std::to_string(part) + " " + name + " " +
                    std::to_string(value));
  }
};

TEST_F(SettingsFile, ReaderReportsRootCategoriesAndTags) {
  document_files::Write(WorkingFile("r"), kDecl +
                                              "<SETTINGS SynthType=\"X\" Version=\"2\"><MIDI_CLOCK>"
                                              "<TAG Ctrl=\"208\" Part=\"15\" Name=\"Clock Source\" Value=\"1\"/>"
                                              "</MIDI_CLOCK><CONFIG/></SETTINGS>");
  RecordingSettingsReader r;
  // ParseFile returns 0 for a document it read through.
  EXPECT_EQ(r.ParseFile(WorkingFile("r").c_str()), 0);
  // Each callback comes at an element's end, so the tag is reported before its category and the
  // root comes last. The empty CONFIG category is still reported.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"tag 208 15 Clock Source 1.000000", "category MIDI_CLOCK",
                                               "category CONFIG", "settings X 2"}));
}

TEST_F(SettingsFile, SetValueAndGetValueStayInsideTheRows) {
  CSettings s;
  const std::vector<float> before = Values(s);
  struct Case {
    int index;
    float value;
  };
  // Index 256 is refused while 255 below is accepted, and no non-finite value is ever stored.
  const Case refused[] = {{-1, 1.0f}, {256, 1.0f}, {1000000, 1.0f}, {0, NAN}, {0, INFINITY}, {0, -INFINITY}};
  for (const Case& c : refused) s.SetValue(c.index, c.value);
  EXPECT_EQ(Values(s), before);
  EXPECT_EQ(s.GetValue(-1), 0.0f);
  EXPECT_EQ(s.GetValue(256), 0.0f);
  // Part 4 has no In row, so Find gives -1.
  EXPECT_EQ(s.Find(0xC8, 4), -1);
  EXPECT_EQ(s.Find(-1, 0), -1);  // empty rows are not found
  // Row 255 is past RowCount but still inside the table, so it can be set and read.
  s.SetValue(255, 3.0f);
  EXPECT_EQ(s.GetValue(255), 3.0f);
}

// Out-of-range values from a file or a caller are held to the row's range with a line; the
// tuning has no range and keeps what it is given.
TEST_F(SettingsFile, ValuesAreHeldToTheirRowsRangeOnLoadAndSet) {
  struct Case {
    uint32_t ctrl, part;
    const char* value;
    float held;
    const char* line;  // "" when the value is in range
  };
  // Large values are printed in exponent form, so 1e10 appears as 1e+10. The TUNE Cents row
  // (0xB15, part 5) has no range and keeps -1e6 unchanged.
  const Case cases[] = {
      {0xD0, 15, "1e10", 1.0f, "<Clock Source> 1e+10 outside 0..1, set to 1"},
      {0xD0, 15, "-2", 0.0f, "<Clock Source> -2 outside 0..1, set to 0"},
      {0xD3, 15, "1", 1.0f, ""},
      {0xC8, 0, "-3", 0.0f, "<In A> -3 outside 0..255, set to 0"},
      {0xCF, 10, "300", 255.0f, "<Out ET1> 300 outside 0..255, set to 255"},
      {0xCA, 1, "200", 127.0f, "<End B> 200 outside 0..127, set to 127"},
      {0xCB, 2, "9", 6.0f, "<Osctave C> 9 outside 0..6, set to 6"},
      {0xCC, 3, "12", 12.0f, ""},
      {0xCE, 11, "-250.5", -100.0f, "<VeloCurve ET2> -250.5 outside -100..100, set to -100"},
      {0xB10, 1, "100.5", 100.0f, "<PartLevel B> 100.5 outside 0..100, set to 100"},
      {0xB12, 0, "2", 1.0f, "<Part ExPedal A> 2 outside 0..1, set to 1"},
      {0xB16, 5, "-1", 0.0f, "<VOLUME> -1 outside 0..100, set to 0"},
      {0xB15, 5, "-1e6", -1e6f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("row ") + std::to_string(c.ctrl) + "/" + std::to_string(c.part) + " value " + c.value);
    document_files::Write(WorkingFile("[t]"), kDecl + "<SETTINGS><MIDI><TAG Ctrl=\"" + std::to_string(c.ctrl) +
                                                  "\" Part=\"" + std::to_string(c.part) + "\" Value=\"" + c.value +
                                                  "\"/></MIDI></SETTINGS>");
    // The expected line gets a newline only when one is expected at all.
    const std::string line = *c.line ? std::string(c.line) + "\n" : "";
    CSettings loaded;
    testing_support::LogCapture loadLog;
    EXPECT_EQ(loaded.XMLLoadSettings("[t]", true), 1);
    EXPECT_EQ(loaded.GetValue(loaded.Find(static_cast<int32_t>(c.ctrl), static_cast<int32_t>(c.part))), c.held);
    // A load logs the clamping line with the "XMLLoadSettings: " prefix, and a direct SetValue
    // below logs it with "Settings: ".
    EXPECT_EQ(loadLog.Text(), (*c.line ? "XMLLoadSettings: " + line : "") +
                                  "<Settings> Parsing done -> OK\nXMLLoadSettings: OK params:60 (parsed:1)\r\n");
    CSettings set;
    testing_support::LogCapture setLog;
    const int index = set.Find(static_cast<int32_t>(c.ctrl), static_cast<int32_t>(c.part));
    // strtof reads the same text the file holds, so a load and a direct set are given the same
    // float.
    set.SetValue(index, std::strtof(c.value, nullptr));
    EXPECT_EQ(set.GetValue(index), c.held);
    EXPECT_EQ(setLog.Text(), *c.line ? "Settings: " + line : "");
  }
}

TEST_F(SettingsFile, UnsafeNamesAreRefusedWithoutWriting) {
  const std::string longName(300, 'x');
  // The names cover parent steps, an absolute path, control characters, an empty name and one of
  // 300 characters. Each is refused by all three calls.
  const char* names[] = {"../x", "/etc/x", "a/../../x", "..", "bad\nname", "tab\tname", "", longName.c_str()};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CSettings s;
    testing_support::LogCapture log;
    EXPECT_EQ(s.XMLStoreSettings(name), 0);
    EXPECT_EQ(s.XMLLoadSettings(name, true), 0);
    EXPECT_EQ(s.XMLLoadSettings(name, false), 0);
    EXPECT_EQ(Count(log.Text(), "Document name refused"), 3);
    // A refused name leaves no path behind, so a later nameless store cannot reach it.
    EXPECT_EQ(s.Path(), "");
  }
  EXPECT_TRUE(document_files::FilesBelow(root_.Root()).empty());
  // A sub-directory inside the document directory is a name like any other.
  root_.MakeDir("/var/lib/ruv/working/arrangments/live");
  CSettings s;
  // The sub-directory already exists, so the slash in "live/set1" only names a file inside it.
  EXPECT_EQ(s.XMLStoreSettings("live/set1"), 1);
  EXPECT_TRUE(Exists(ArrangementFile("live/set1")));
}

TEST_F(SettingsFile, FailedSaveReportsFailure) {
  CSettings s;
  // A folder where the file should go cannot be replaced; a missing folder cannot be written.
  std::filesystem::create_directories(ArrangementFile("dir"));
  testing_support::LogCapture log;
  // A directory already stands at the target path, so the store fails and logs the program path.
  EXPECT_EQ(s.XMLStoreSettings("dir"), 0);
  EXPECT_EQ(log.Text(), "XMLStoreSettings: ERROR: </var/lib/ruv/working/arrangments/dir.settings> not written\r\n");
  // The folder "nofolder" does not exist, so nothing is written and the file list stays empty.
  EXPECT_EQ(s.XMLStoreSettings("nofolder/song"), 0);
  EXPECT_TRUE(document_files::FilesBelow(root_.Root()).empty());
}

}  // namespace c_settings_test
}  // namespace
