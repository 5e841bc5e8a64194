/*
 * Checks CMidiCCSets, a table of 128 MIDI controllers that can each be learned to a parameter id,
 * and its .cc XML file form. SetCC learns a controller or clears it with -1, FindCC gives the
 * lowest controller holding a parameter, and Entry exposes a controller's record, or null outside
 * 0 to 127. Storing writes every controller in order. Loading first empties the table, so a file
 * replaces the map rather than merging with it. A load also remembers its path, and a later
 * nameless store writes to that path.
 */
#include "data/CMidiCCSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {
namespace c_midi_cc_sets_test {

using document_files::Count;
using document_files::Read;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// Gives the learned controllers as (controller, parameter) pairs in ascending controller order.
// Entry is never null inside 0 to kControllers - 1.
std::vector<std::pair<int, int>> Learned(const CMidiCCSets& map) {
  std::vector<std::pair<int, int>> v;
  for (int cc = 0; cc < CMidiCCSets::kControllers; ++cc)
    if (map.Entry(cc)->assigned) v.emplace_back(cc, map.Entry(cc)->paramId);
  return v;
}

class MidiCCMapFile : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return working_ + "/" + name + ".cc"; }

  testing_support::TempDataRoot root_;
  // root_ is declared first so it is built before MakeDir runs on it.
  std::string working_ = root_.MakeDir("/var/lib/ruv/working");
};

TEST_F(MidiCCMapFile, LearnedControllerRoundTrips) {
  CMidiCCSets a;
  // 0x300 is 768, the PARAM_ID the file shows for controller 74 below.
  a.SetCC(74, 0x300);
  ASSERT_EQ(a.XMLStoreMidiCCMap("MidiCCMap"), 1);
  const std::string doc = Read(File("MidiCCMap"));
  // Only the text up to the record of controller 1 is compared exactly: the declaration, the
  // category comment, the root and controller 0.
  EXPECT_EQ(doc.substr(0, doc.find("\n\t<MAP CC=\"1\"")),
            kDecl +
                "\n<!--Category MIDI Controls-->"
                "\n<CCMAP SynthType=\"QR62\" Version=\"1\">"
                "\n\t<MAP CC=\"0\" PARAM_ID=\"0\" LEARNED=\"FALSE\">\n\t</MAP>");
  // All 128 controllers are written, learned or not.
  EXPECT_EQ(Count(doc, "<MAP "), 128);
  EXPECT_NE(doc.find("\n\t<MAP CC=\"74\" PARAM_ID=\"768\" LEARNED=\"TRUE\">\n\t</MAP>"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("\n\t<MAP CC=\"127\" PARAM_ID=\"0\" LEARNED=\"FALSE\">\n\t</MAP>\n</CCMAP>"));

  CMidiCCSets b;
  b.SetCC(3, 9);  // a load starts from an empty map
  testing_support::LogCapture log;
  // The count is the number of MAP records read, so a full stored map gives 128, not the one
  // learned controller.
  EXPECT_EQ(b.XMLLoadMidiCCMap("MidiCCMap"), 128);
  EXPECT_EQ(log.Text(), "XMLLoad MidiCCMap: OK parsed:128\r\n");
  EXPECT_EQ(b.FindCC(0x300), 74);
  EXPECT_EQ(Learned(b), (std::vector<std::pair<int, int>>{{74, 0x300}}));
}

TEST_F(MidiCCMapFile, LearningClearingAndFinding) {
  CMidiCCSets map;
  map.SetCC(10, 0x300);
  map.SetCC(5, 0x300);
  map.SetCC(127, 0x301);
  // Parameter 0 is a value that can be learned; controller 0 becomes assigned with it.
  map.SetCC(0, 0);
  EXPECT_EQ(map.FindCC(0x300), 5);  // the lowest controller
  // Only learned entries are searched, so unlearned controllers whose paramId is 0 do not match
  // and the answer is 0 from the SetCC(0, 0) above.
  EXPECT_EQ(map.FindCC(0), 0);
  EXPECT_EQ(map.FindCC(0x302), -1);
  // Controllers that do not exist change nothing, for learning and for clearing.
  const auto before = Learned(map);
  // Each of these lies outside 0 to 127, so neither learning 0x305 nor clearing with -1 may touch
  // the table.
  for (int cc : {-1, -128, 128, 1000}) {
    map.SetCC(cc, 0x305);
    map.SetCC(cc, -1);
  }
  EXPECT_EQ(Learned(map), before);
  EXPECT_EQ(map.Entry(-1), nullptr);
  EXPECT_EQ(map.Entry(128), nullptr);
  // Clearing the lowest holder of 0x300 lets FindCC fall through to the next one, controller 10.
  map.SetCC(5, -1);
  EXPECT_EQ(map.FindCC(0x300), 10);
  map.SetCC(10, -1);
  EXPECT_EQ(map.FindCC(0x300), -1);
  // A cleared controller is left with paramId 0 as well as unassigned.
  EXPECT_EQ(map.Entry(10)->paramId, 0);
  EXPECT_EQ(Learned(map), (std::vector<std::pair<int, int>>{{0, 0}, {127, 0x301}}));
}

TEST_F(MidiCCMapFile, LoadTakesControllers0To127AndOnlyExactTrue) {
  document_files::Write(File("t"), kDecl +
                                       "<!-- c --><CCMAP SynthType=\"QR62\" Version=\"1\">"
                                       "<MAP CC=\"1\" PARAM_ID=\"11\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"2\" PARAM_ID=\"12\"/>"  // LEARNED carried over
                                       "<MAP CC=\"3\" PARAM_ID=\"13\" LEARNED=\"True\"/>"
                                       "<MAP CC=\"4\" PARAM_ID=\"14\" LEARNED=\"true\"/>"
                                       "<MAP CC=\"-1\" PARAM_ID=\"15\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"128\" PARAM_ID=\"16\"/>"
                                       "<MAP CC=\"-2147483648\" PARAM_ID=\"17\"/>"
                                       "</CCMAP>");
  CMidiCCSets map;
  // Four records have a controller in 0 to 127 and are counted. The three out of range are neither
  // taken nor counted.
  EXPECT_EQ(map.XMLLoadMidiCCMap("t"), 4);
  // Controller 2 is learned because a missing LEARNED takes controller 1's TRUE. Controllers 3 and
  // 4 spell it differently and stay unlearned.
  EXPECT_EQ(Learned(map), (std::vector<std::pair<int, int>>{{1, 11}, {2, 12}}));
  // An unlearned record still keeps its PARAM_ID.
  EXPECT_EQ(map.Entry(3)->paramId, 13);
}

// Learning keeps one controller a value; a file naming several (out of order, or one of them
// carried over) keeps the lowest, the one the label shows: another would move the value unseen.
TEST_F(MidiCCMapFile, ALoadKeepsOneControllerAValue) {
  document_files::Write(File("t"), kDecl +
                                       "<CCMAP SynthType=\"QR62\" Version=\"1\">"
                                       "<MAP CC=\"90\" PARAM_ID=\"768\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"22\" PARAM_ID=\"768\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"21\" PARAM_ID=\"769\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"40\" PARAM_ID=\"768\"/>"  // LEARNED carried over
                                       "<MAP CC=\"50\" PARAM_ID=\"769\" LEARNED=\"FALSE\"/>"
                                       "<MAP CC=\"60\" PARAM_ID=\"0\" LEARNED=\"TRUE\"/>"
                                       "<MAP CC=\"61\" PARAM_ID=\"0\" LEARNED=\"TRUE\"/>"
                                       "</CCMAP>");
  CMidiCCSets map;
  EXPECT_EQ(map.XMLLoadMidiCCMap("t"), 7);
  // 768 goes to 22 rather than 90 or the carried-over 40, and parameter 0 goes to 60 rather than
  // 61. 769 stays on 21 because 50 is FALSE. All seven records are counted although three are
  // dropped.
  EXPECT_EQ(Learned(map), (std::vector<std::pair<int, int>>{{21, 769}, {22, 768}, {60, 0}}));
  // Stored and loaded again, the map is the same.
  ASSERT_EQ(map.XMLStoreMidiCCMap(nullptr), 1);
  CMidiCCSets again;
  EXPECT_EQ(again.XMLLoadMidiCCMap("t"), 128);
  EXPECT_EQ(Learned(again), Learned(map));
}

TEST_F(MidiCCMapFile, MissingFileGivesAnEmptyMap) {
  CMidiCCSets map;
  map.SetCC(7, 1);
  testing_support::LogCapture log;
  // A missing file returns 0 and logs error code 1, and it also empties the map that had
  // controller 7 learned.
  EXPECT_EQ(map.XMLLoadMidiCCMap("MidiCCMap"), 0);
  EXPECT_EQ(log.Text(), "XMLLoad MidiCCMap: ERROR: 1\r\n");
  EXPECT_TRUE(Learned(map).empty());
  // The application core then writes the empty map under the same name.
  EXPECT_EQ(map.XMLStoreMidiCCMap(nullptr), 1);
  EXPECT_EQ(document_files::FilesBelow(root_.Root()), std::vector<std::string>{File("MidiCCMap")});
  CMidiCCSets fresh;
  // A fresh object has neither loaded nor stored, so it has no path, and a nameless store writes
  // nothing.
  EXPECT_EQ(fresh.XMLStoreMidiCCMap(nullptr), 0);
}

}  // namespace c_midi_cc_sets_test
}  // namespace
