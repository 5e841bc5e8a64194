// The clip-set file: the exact bytes written, what a load makes of a file (including files
// the program never wrote), and outside readers agreeing with what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/data/DocumentFiles.h"
#include "tests/midi/ClipRig.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"

namespace {

using namespace clip_test;

// Directory, under the temporary data root, that holds every clip-set file these tests write and
// read; FileRig creates it and keeps the path that MakeDir returns.
constexpr const char* kClipsDir = "/var/lib/ruv/working/clips/";

// Rig built with nullptr, plus a private data root, so each FileRig reads and writes its own
// files. The root member is declared before dir, so it exists when the constructor body calls
// MakeDir.
struct FileRig : Rig {
  FileRig() : Rig(nullptr) { dir = root.MakeDir(kClipsDir); }
  // The set's name is appended straight to the directory, with the extension added, so "every"
  // becomes dir + "every.launch". Store, load and the tests' own reads all agree on this name.
  std::string Path(const std::string& name) const { return dir + name + ".launch"; }
  // Reads in binary mode so the bytes compare exactly, with no newline translation. A missing file
  // inserts nothing and gives an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before any load that follows opens it.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // Every test text goes through the same file name "t". The result is what the load returns; in
  // the tests below, that is the count of elements parsed when the set is taken.
  int Load(const std::string& text) {
    Write("t", text);
    return core->XMLLoadClipLauncher("t");
  }
  testing_support::TempDataRoot root;
  std::string dir;
};

// Named for notes that are still held: the test below runs only 385 ticks into a 1536-tick loop
// and asserts that all four keys are sounding before the path under test runs.
SeqEvent HeldNote(int key) { return {kSeqNote, 0, 1500, 0, static_cast<uint8_t>(key), 100}; }

// Each search restarts one character past the last match, so overlapping matches count:
// Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Exact first bytes of the default set, cut off partway into the second ASTEP. The tabs, the
// newlines and the attribute order are all part of the comparison.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "\n<!--Clip Launch -->"
    "\n<LAUNCHER SynthType=\"PX415\" Version=\"1\">"
    "\n\t<!--Clip Master-->"
    "\n\t<MASTER bpm=\"120\" qn2c=\"16\">"
    "\n\t\t<INSTRUMENT Type=\"internal\" Track=\"0\">"
    "\n\t\t\t<CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"1 A\" QN=\"16\">"
    "\n\t\t\t\t<ARP RestartMode=\"0\" KeySubstitute=\"1\" OrderAlgo=\"0\" OpMode=\"1\" StepCount=\"16\" "
    "Factor=\"12\" GateWidth=\"50.000\">"
    "\n\t\t\t\t\t<!--Arpeggiator Pattern-->"
    "\n\t\t\t\t\t<ASTEP Pos=\"0\" Key=\"5\" Mode=\"1\" Octave=\"0\" Semitone=\"0\" Velocity=\"95\" CVA=\"0\" "
    "CVB=\"0\" CVC=\"0\">"
    "\n\t\t\t\t\t</ASTEP>"
    "\n\t\t\t\t\t<ASTEP Pos=\"1\" ";

// Checks the default set's head, tail and element counts without spelling out the whole file.
TEST(ClipSetFile, DefaultSetIsWrittenByteForByte) {
  FileRig rig;
  ASSERT_EQ(rig.core->XMLStoreClipLauncher("default"), 1);
  const std::string f = rig.Read("default");
  EXPECT_EQ(f.substr(0, kHead.size()), kHead);
  // An empty slot is written as a CLIP with Name "---" and no SubType or pattern.
  EXPECT_NE(f.find("\n\t\t\t</CLIP>\n\t\t\t<CLIP Nr=\"2\" Name=\"---\">\n\t\t\t</CLIP>"), std::string::npos);
  EXPECT_NE(f.find("\n\t\t<INSTRUMENT Type=\"internal\" Track=\"4\">"
                   "\n\t\t\t<CLIP Nr=\"0\" SubType=\"TrgSeq\" Name=\"D1\" QN=\"16\">"
                   "\n\t\t\t\t<TRG-SEQUENCE Kit=\"?\" StepCount=\"16\">"
                   "\n\t\t\t\t\t<!--Trigger Pattern-->"
                   "\n\t\t\t\t\t<TSTEP Pos=\"0\">\n\t\t\t\t\t</TSTEP>"),
            std::string::npos);
  EXPECT_NE(f.find("\n\t\t<INSTRUMENT Type=\"external\" Track=\"6\">"), std::string::npos);
  const std::string tail = "\n\t\t</INSTRUMENT>\n\t</MASTER>\n</LAUNCHER>";
  // The file ends right after </LAUNCHER>, with no trailing newline.
  EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
  // Seven instruments with eight clip slots each give the 56 CLIPs, matching the eight-CLIP limit
  // the loader enforces. Eight arpeggiator clips of 16 steps each give 128 ASTEPs, the one trigger
  // clip has 16 TSTEP rows, and no TRIGGER elements are written for this set.
  EXPECT_EQ(Count(f, "<INSTRUMENT "), 7u);
  EXPECT_EQ(Count(f, "<CLIP "), 56u);
  EXPECT_EQ(Count(f, "<ASTEP "), 8u * 16u);
  EXPECT_EQ(Count(f, "<TSTEP "), 16u);
  EXPECT_EQ(Count(f, "<TRIGGER "), 0u);
}

// A clip set with every kind and the characters XML reserves in its texts.
void FillEveryKind(CClipCore& core) {
  ClipMaster& m = core.Master();
  // Read back as GetBarQuarters() == 8 after a load.
  m.SetBarLength(8);
  m.bpm = 97;
  // Tracks and their clips are only touched while the master's lock is held, here and in every
  // check below.
  auto lock = m.Lock();
  auto& a = static_cast<CInstrumentSeq&>(*m.Track(0));
  ClipData& arp = a.Clip(1);
  arp.StepCount = 3;
  arp.Factor = 24;
  arp.GateWidth = 72.0625f;  // beyond three places: a controller's or the host's value
  arp.OpMode = 4;
  // The sixth value is the Octave that the round trip later checks as -2.
  arp.steps[2] = ArpStep{2, 3, 0, 64, 7, -2, 10, 20, 30};
  auto& s = static_cast<CInstrumentSeq&>(*m.Track(5));
  ClipData& seq = s.Clip(3);
  // A quote, '<', '&' and '>' here, and '&' in Imported, must be escaped when written and
  // unescaped when read. The Python reader below prints them back as they are.
  seq.name = "Bass \"<&>\" line";
  seq.Imported = "a&b.mid";
  seq.Loop_PP = 1536;
  seq.Length_QN = 16;
  seq.Length_PP = 1536;
  seq.Transpose = -5;
  seq.Numerator = 3;
  // Two notes and a control event; the round trip checks that all three come back.
  seq.events = {{kSeqNote, 0, 90, 0, 40, 100}, {kSeqControl, 48, 48, 0, 74, 12},
                {kSeqNote, 96, 20, 0, 43, 1}};
  // Gives slot 3 its MIDI-sequence kind once its data is filled in.
  s.CreateClip(3, kClipMidiSeq);
  auto& d = static_cast<CInstrumentSeq&>(*m.Track(4));
  // The fourth to sixth values are the Note, Pitch and Pan that Python prints as "38 -1.250
  // 0.500". The second trigger is in row 15, and its index 31 is the last of the 32 triggers a
  // TSTEP may hold.
  d.Clip(0).rows[5].triggers[7] = {1, 0, 120, 38, -1.25f, 0.5f};
  d.Clip(0).rows[15].triggers[31] = {1, 0, 1, 127, 0.0f, -1.0f};
}

// One store, then a load into a fresh core and a store back, must give the same bytes. xmllint and
// Python's ElementTree must read the same file as well formed and see the values that were set.
TEST(ClipSetFile, StoreLoadStoreIsByteIdenticalAndOutsideReadersAgree) {
  FileRig rig;
  FillEveryKind(*rig.core);
  ASSERT_EQ(rig.core->XMLStoreClipLauncher("every"), 1);
  const std::string first = rig.Read("every");

  // Has its own data root, so the file written here is a separate copy of the first store.
  FileRig other;
  other.Write("every", first);
  other.core->XMLLoadClipLauncher("every");
  ASSERT_EQ(other.core->XMLStoreClipLauncher(nullptr), 1);  // back to the file it loaded
  EXPECT_EQ(other.Read("every"), first);
  EXPECT_EQ(other.core->Master().GetBarQuarters(), 8);
  EXPECT_EQ(other.core->Master().bpm, 97);
  EXPECT_EQ(other.Seq(5).Clip(3).name, "Bass \"<&>\" line");
  EXPECT_EQ(other.Seq(5).Clip(3).events.size(), 3u);
  EXPECT_EQ(other.Seq(0).Clip(1).steps[2].Octave, -2);
  // The default set shows gate widths with three decimals ("50.000"). An exact compare of 72.0625
  // makes the writer keep enough digits for the value to come back unchanged.
  EXPECT_EQ(other.Seq(0).Clip(1).GateWidth, 72.0625f) << "a stored value lost its digits";

  const std::string path = rig.Path("every");
  // xmllint exits with 0 only when the file is well-formed XML.
  EXPECT_EQ(testing_support::RunCommand("xmllint --noout " + testing_support::Quote(path) + " 2>&1").status, 0);
  // Prints, in document order, the name of each clip that has a SubType, then each SEQ's Imported
  // and Transpose, then each TRIGGER's Note, Pitch and Pan.
  const auto py = testing_support::RunCommand(
      testing_support::Python() + " -c \"import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "for c in r.iter('CLIP'):\n"
      "  if c.get('SubType'): print(c.get('Name'))\n"
      "for s in r.iter('SEQ'): print(s.get('Imported'), s.get('Transpose'))\n"
      "for t in r.iter('TRIGGER'): print(t.get('Note'), t.get('Pitch'), t.get('Pan'))\" " + testing_support::Quote(path));
  EXPECT_EQ(py.status, 0);
  // Eight arpeggiator names, D1 and the renamed sequence clip come first. The only SEQ is the
  // filled one, and the two triggers print with three decimals.
  EXPECT_EQ(py.text,
            "1 A\n2 A\n1 B\n2 B\n1 C\n2 C\n1 D\n2 D\nD1\nBass \"<&>\" line\n"
            "a&b.mid -5\n38 -1.250 0.500\n127 0.000 -1.000\n");
}

// A hand-written set: the log shows each clip as it is read, and only the tracks named in the file
// remain.
TEST(ClipSetFile, LoadPrintsWhatItReadsAndReplacesTheTracks) {
  FileRig rig;
  const int parsed = rig.Load(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER SynthType=\"PX415\" Version=\"1\">"
      "<MASTER bpm=\"90\" qn2c=\"4\">"
      "<INSTRUMENT Type=\"internal\" Track=\"2\">"
      "<CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"up\" QN=\"4\">"
      "<ARP RestartMode=\"0\" KeySubstitute=\"2\" OrderAlgo=\"1\" OpMode=\"3\" StepCount=\"4\" "
      "Factor=\"3\" GateWidth=\"40.000\">"
      "<ASTEP Pos=\"1\" Key=\"0\" Mode=\"2\" Octave=\"1\" Semitone=\"4\" Velocity=\"70\" CVA=\"3.7\" "
      "CVB=\"0\" CVC=\"0\"/>"
      "<ASTEP Pos=\"2\" Key=\"3\"/>"  // the other values carry over
      "</ARP></CLIP>"
      "<CLIP Nr=\"1\" Name=\"anything\"/>"  // no SubType of its own: a trigger clip
      "<CLIP Nr=\"2\" Name=\"---\"/>"
      "</INSTRUMENT>"
      "<INSTRUMENT Type=\"external\" Track=\"7\"><CLIP Nr=\"0\" SubType=\"MidiSeq\" Name=\"x\"/>"
      "</INSTRUMENT>"
      "</MASTER></LAUNCHER>");
  // The count is of elements: LAUNCHER, MASTER, the two INSTRUMENTs, four CLIPs, the ARP and its
  // two ASTEPs, which makes 11.
  EXPECT_EQ(parsed, 11);
  EXPECT_EQ(rig.Log(),
            "track: 2, clip: 0, name up\ntrack: 2, clip: 1, name anything\n"
            "track: 2, clip: 2, name ---\ntrack: 7, clip: 0, name x\n"
            "Launch Tag synth:, version:1\nXMLLoad ClipLauncher: OK parsed:11\r\n");
  ClipMaster& m = rig.core->Master();
  EXPECT_EQ(m.bpm, 90);
  // qn2c 4 gives 96 ticks, 24 per quarter; the default set's qn2c 16 gives 384 the same way.
  EXPECT_EQ(m.barTicks, 96);
  auto lock = m.Lock();
  // No track but 2 holds an instrument afterwards: the external INSTRUMENT for Track 7 is not
  // installed, and the default tracks are gone.
  for (int t = 0; t < ClipMaster::kTracks; ++t) EXPECT_EQ(m.Track(t) != nullptr, t == 2) << t;
  CInstrumentSeq& seq = rig.Seq(2);
  EXPECT_EQ(seq.BarTicks(), 96);
  EXPECT_EQ(seq.Scene(0).kind, kClipArpeggiator);
  EXPECT_EQ(seq.Scene(1).kind, kClipTrigger);
  EXPECT_EQ(seq.Scene(2).kind, kClipNone);
  // Only the arpeggiator and the trigger clip count as clips; the "---" slot holds none.
  EXPECT_EQ(seq.Scene(0).hasClip + seq.Scene(1).hasClip + seq.Scene(2).hasClip, 2);
  const ClipData& arp = seq.Clip(0);
  // The file's Factor 3 is not kept as written.
  EXPECT_EQ(arp.Factor, 6);
  EXPECT_EQ(arp.OpMode, 3);
  EXPECT_FLOAT_EQ(arp.GateWidth, 40.0f);
  // The "3.7" in the file is kept as the integer 3.
  EXPECT_EQ(arp.steps[1].CVA, 3);
  EXPECT_EQ(arp.steps[1].Octave, 1);
  // Step 2 named only its Key; its Velocity of 70 comes from step 1, read just before it.
  EXPECT_EQ(arp.steps[2].Key, 3);
  EXPECT_EQ(arp.steps[2].Velocity, 70);
  EXPECT_EQ(arp.steps[3].Key, 5);  // not in the file: the default step
  EXPECT_EQ(seq.Clip(1).name, "anything");
}

// Every way a sounding track is deleted or replaced ends its notes: a deleted track's table
// of sounding keys is the only record of them, and the part keeps sounding a note nobody
// ends (until the same key is played again).
TEST(ClipSetFile, EveryPathThatReplacesASoundingTrackEndsItsNotes) {
  // Each case ends or replaces track 1 in its own way, while four of its notes sound.
  struct Case {
    const char* path;
    void (*run)(FileRig&);
  };
  const Case cases[] = {
      {"a set loaded", [](FileRig& r) {
         EXPECT_GT(r.Load("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER SynthType=\"PX415\" Version=\"1\">"
                          "<MASTER bpm=\"90\" qn2c=\"4\"><INSTRUMENT Type=\"internal\" Track=\"3\"/>"
                          "</MASTER></LAUNCHER>"),
                   0);
       }},
      {"a set loaded that replaces the same track", [](FileRig& r) {
         // Track 1 in the file gives the same slot a new, empty instrument, which must still end
         // the old one's notes.
         EXPECT_GT(r.Load("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER SynthType=\"PX415\" Version=\"1\">"
                          "<MASTER bpm=\"90\" qn2c=\"4\"><INSTRUMENT Type=\"internal\" Track=\"1\"/>"
                          "</MASTER></LAUNCHER>"),
                   0);
       }},
      {"a missing set (the default one)", [](FileRig& r) { r.core->XMLLoadClipLauncher("absent"); }},
      {"the default set made", [](FileRig& r) { r.core->Master().CreateDefault(); }},
      {"the tracks cleared", [](FileRig& r) { r.core->Master().Clear(); }},
      {"the track installed over", [](FileRig& r) {
         auto lock = r.core->Master().Lock();
         r.core->Master().Install(1, std::make_unique<CInstrumentSeq>(r.core.get(), 1));
       }},
      {"the track stopped", [](FileRig& r) {
         auto lock = r.core->Master().Lock();
         r.core->Master().Track(1)->Stop();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileRig rig;
    // Track 1 with a clip of four held notes, started and clocked one tick past the 384 passed to
    // Start.
    CInstrumentSeq& seq = rig.Only(1);
    seq.Clip(0).Loop_PP = 1536;
    seq.Clip(0).events = {HeldNote(40), HeldNote(43), HeldNote(47), HeldNote(50)};
    rig.Start(1, 0, kClipMidiSeq, 384);
    rig.Tick(384 + 1);
    // Drops everything sent so far, so the next Take holds only what the path under test sends.
    rig.out.Take();
    for (int key : {40, 43, 47, 50}) {
      ASSERT_TRUE(seq.Sounding(key)) << key;
    }
    c.run(rig);
    std::vector<std::string> calls = rig.out.Take();
    // Sorted, because the order in which the note-offs are sent is not part of the check.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"off 1 40", "off 1 43", "off 1 47", "off 1 50"}));
    for (int key : {40, 43, 47, 50}) {
      // Fetched again for each key, because the path may have replaced or removed the track;
      // nullptr is taken as a track that holds nothing.
      const auto* now = dynamic_cast<const CInstrumentSeq*>(rig.core->Master().Track(1));
      EXPECT_TRUE(now == nullptr || !now->Sounding(key)) << key << " ended and still held as sounding";
    }
  }
}

TEST(ClipSetFile, LoadSwitchesTheControllerLedsOff) {
  // The data root is made before the Rig, so the load looks only in the temporary tree.
  testing_support::TempDataRoot root;
  Rig rig;  // with its APC MINI
  // A set that is missing still loads, falling back to the default set, and that load resets the
  // controller's LEDs.
  rig.core->XMLLoadClipLauncher("absent");
  EXPECT_EQ(rig.Leds().size(), 80u);  // every launch button, pad and second-row LED
}

// A null name, an empty name and a name that climbs out of the clips directory are each refused,
// returning 0.
TEST(ClipSetFile, StoringNeedsAName) {
  FileRig rig;
  EXPECT_EQ(rig.core->XMLStoreClipLauncher(nullptr), 0);
  EXPECT_EQ(rig.core->XMLStoreClipLauncher(""), 0);
  EXPECT_EQ(rig.core->XMLStoreClipLauncher("../escape"), 0);
  // find lists only regular files, so an empty result means none of the three stores wrote
  // anything, even though the clips directory exists.
  EXPECT_EQ(testing_support::RunCommand("find " + testing_support::Quote(rig.root.Root()) + " -type f").text, "");
}

// Files the program never wrote: nothing crashes, a failed load leaves the default set.
TEST(ClipSetFile, BadFiles) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER Version=\"1\">";
  struct Case {
    const char* what;
    std::string text;
    const char* result;  // the load's log line
    void (*check)(FileRig&);
    // Only the cases that refuse a file or clamp a value set this.
    const char* line = nullptr;  // a line the load logs before it
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string refused = "XMLLoad ClipLauncher: ERROR: 4\r\n";
  // inClip opens one clip on track 1; clipEnd closes it and the rest of the tree.
  const std::string inClip = head + "<MASTER><INSTRUMENT Track=\"1\"><CLIP Nr=\"0\" Name=\"c\">";
  const std::string clipEnd = "</CLIP></INSTRUMENT></MASTER></LAUNCHER>";
  // LAUNCHER, MASTER, INSTRUMENT, two CLIPs, two SEQs and every event element.
  const std::string longClipParsed =
      "XMLLoad ClipLauncher: OK parsed:" + std::to_string(7 + kMaxClipEvents + 3) + "\r\n";
  const Case cases[] = {
      // Past what a stored set holds, each element would cost a whole clip's memory.
      {"eight instruments", head + "<MASTER>" + repeat("<INSTRUMENT Track=\"1\"/>", 8) + "</MASTER></LAUNCHER>",
       refused.c_str(), nullptr, "more than 7 INSTRUMENT elements, file refused\n"},
      {"thousands of empty patterns", inClip + repeat("<ARP/><SEQ/><TRG-SEQUENCE/>", 4096) + clipEnd,
       refused.c_str(), nullptr, "more than 1 patterns in a CLIP, file refused\n"},
      {"nine clips", head + "<MASTER><INSTRUMENT Track=\"1\">" + repeat("<CLIP Name=\"---\"/>", 9) + "</INSTRUMENT></MASTER></LAUNCHER>",
       refused.c_str(), nullptr, "more than 8 CLIP elements in an INSTRUMENT, file refused\n"},
      {"two masters", head + "<MASTER/><MASTER/></LAUNCHER>", refused.c_str(), nullptr,
       "more than 1 MASTER elements, file refused\n"},
      {"65 arpeggiator steps", inClip + "<ARP>" + repeat("<ASTEP Pos=\"1\"/>", 65) + "</ARP>" + clipEnd,
       refused.c_str(), nullptr, "more than 64 ASTEP elements in an ARP, file refused\n"},
      {"65 trigger rows", inClip + "<TRG-SEQUENCE>" + repeat("<TSTEP Pos=\"1\"/>", 65) + "</TRG-SEQUENCE>" + clipEnd,
       refused.c_str(), nullptr, "more than 64 TSTEP elements in a TRG-SEQUENCE, file refused\n"},
      {"33 triggers", inClip + "<TRG-SEQUENCE><TSTEP Pos=\"1\">" + repeat("<TRIGGER Index=\"1\"/>", 33) +
                          "</TSTEP></TRG-SEQUENCE>" + clipEnd,
       refused.c_str(), nullptr, "more than 32 TRIGGER elements in a TSTEP, file refused\n"},
      // A clip longer than any clip may be loses its later events; the set keeps the others.
      {"more events than an upload carries",
       head + "<MASTER qn2c=\"4\"><INSTRUMENT Track=\"1\"><CLIP Nr=\"0\" SubType=\"MidiSeq\" Name=\"long\">"
              "<SEQ>" + repeat("<CC/>", kMaxClipEvents) + "<NOTE Key=\"9\"/><CC/></SEQ></CLIP>"
              "<CLIP Nr=\"1\" SubType=\"MidiSeq\" Name=\"short\"><SEQ><NOTE Key=\"60\"/></SEQ></CLIP>"
              "</INSTRUMENT></MASTER></LAUNCHER>",
       longClipParsed.c_str(),
       [](FileRig& r) {
         auto lock = r.core->Master().Lock();
         // The first clip is cut at the limit: its last kept event is one of the CCs, so the NOTE
         // with Key 9 that follows them is dropped.
         ASSERT_EQ(r.Seq(1).Clip(0).events.size(), std::size_t{kMaxClipEvents});
         EXPECT_EQ(r.Seq(1).Clip(0).events.back().type, kSeqControl);
         EXPECT_EQ(r.Seq(1).Clip(0).name, "long");
         ASSERT_EQ(r.Seq(1).Clip(1).events.size(), 1u);
         EXPECT_EQ(r.Seq(1).Clip(1).events[0].key, 60);
         // One note gives two play-list entries, as 100000 notes give 200000 in the last test.
         EXPECT_EQ(r.Seq(1).PlayList(1).size(), 2u);
       },
       "more than 524285 events in a SEQ, the rest left out\n"},
      // Values whose sums would overflow are refused one by one; the rest of the file loads.
      {"quantum and transposition out of range",
       head + "<MASTER bpm=\"90\" qn2c=\"89478486\"><INSTRUMENT Track=\"1\">"
              "<CLIP Nr=\"0\" SubType=\"MidiSeq\" Name=\"s\"><SEQ Loop_PP=\"96\" Transpose=\"2147483647\">"
              "<NOTE Key=\"127\" Start=\"0\" End=\"4\" Velocity=\"9\"/></SEQ></CLIP>"
              "<CLIP Nr=\"1\" SubType=\"MidiSeq\" Name=\"t\"><SEQ Transpose=\"-128\"/></CLIP>"
              "</INSTRUMENT></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: OK parsed:8\r\n",
       [](FileRig& r) {
         // With 24 ticks per quarter, as qn2c 4 gives 96, qn2c 89478486 would give 2147483664,
         // which is past the int32 maximum of 2147483647. The bar keeps its 384 ticks, while the
         // bpm of 90 is still taken.
         EXPECT_EQ(r.core->Master().barTicks, 384);
         EXPECT_EQ(r.core->Master().bpm, 90);
         EXPECT_EQ(r.Seq(1).Clip(0).Transpose, 0);
         // A Transpose of -128 is refused too and leaves 0; the log line names only the first
         // value refused.
         EXPECT_EQ(r.Seq(1).Clip(1).Transpose, 0);
       },
       "Transpose 2147483647 out of range, kept 0\n"},
      // The kind and the content of a clip go to the same slot, whatever its Nr says.
      {"Nr disagreeing with the place",
       head + "<MASTER qn2c=\"4\"><INSTRUMENT Track=\"2\"><CLIP Nr=\"5\" SubType=\"MidiSeq\" Name=\"m\">"
              "<SEQ Loop_PP=\"96\"><NOTE Key=\"60\" Start=\"0\" End=\"4\" Velocity=\"9\"/></SEQ></CLIP>"
              "</INSTRUMENT></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: OK parsed:6\r\n",
       [](FileRig& r) {
         auto lock = r.core->Master().Lock();
         EXPECT_EQ(r.Seq(2).Scene(0).kind, kClipMidiSeq);
         EXPECT_EQ(r.Seq(2).Clip(0).events.size(), 1u);
         EXPECT_EQ(r.Seq(2).Scene(5).hasClip, 0);
       }},
      // A tree without a set plays the default one: nothing is wrong.
      {"missing", "", "", nullptr},
      {"truncated", head + "<MASTER bpm=\"90\" qn2c=\"4\"><INSTRUMENT Track=\"1\"><CLIP Nr=\"0",
       "XMLLoad ClipLauncher: ERROR: 2\r\n", nullptr},
      {"unterminated attribute", head + "<MASTER bpm=\"90 qn2c=4></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: ERROR: 2\r\n", nullptr},
      {"quantum and tempo 0",
       head + "<MASTER bpm=\"0\" qn2c=\"0\"><INSTRUMENT Track=\"1\"/></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: OK parsed:3\r\n",
       [](FileRig& r) {
         EXPECT_EQ(r.core->Master().barTicks, 384);
         EXPECT_EQ(r.core->Master().bpm, 120);
         EXPECT_EQ(r.Seq(1).BarTicks(), 384);
       }},
      {"indices out of range",
       head + "<MASTER bpm=\"100\" qn2c=\"-4\"><INSTRUMENT Track=\"-1\"><CLIP Nr=\"0\" Name=\"a\"/>"
              "</INSTRUMENT><INSTRUMENT Track=\"3\">"
              "<CLIP Nr=\"-1\" SubType=\"MidiSeq\" Name=\"n\"><SEQ Loop_PP=\"96\"/></CLIP>"
              "<CLIP Nr=\"99\" SubType=\"Arpeggiator\" Name=\"p\">"
              "<ARP StepCount=\"100\" Factor=\"-5\" GateWidth=\"900\">"
              "<ASTEP Pos=\"-1\" Key=\"0\"/><ASTEP Pos=\"64\" Key=\"0\"/><ASTEP Pos=\"63\" Key=\"2\"/></ARP>"
              "</CLIP>"
              "<CLIP Nr=\"2\" SubType=\"TrgSeq\" Name=\"t\"><TRG-SEQUENCE StepCount=\"-3\">"
              "<TSTEP Pos=\"-2\"><TRIGGER Index=\"0\" Fire=\"1\"/></TSTEP>"
              "<TSTEP Pos=\"70\"/><TSTEP Pos=\"3\"><TRIGGER Index=\"-1\" Fire=\"1\"/>"
              "<TRIGGER Index=\"32\" Fire=\"1\"/><TRIGGER Index=\"31\" Fire=\"9\" Note=\"300\"/></TSTEP>"
              "</TRG-SEQUENCE></CLIP>"
              "</INSTRUMENT></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: OK parsed:21\r\n",
       [](FileRig& r) {
         auto lock = r.core->Master().Lock();
         // Track -1 installs nothing, so track 0 stays empty.
         EXPECT_EQ(r.core->Master().Track(0), nullptr);
         EXPECT_EQ(r.core->Master().barTicks, 384);
         CInstrumentSeq& s = r.Seq(3);
         // StepCount 100 is held to 64, Factor -5 ends up as 6, the ASTEPs at Pos -1 and 64 are
         // dropped, and step 63 takes Key 2. Step 0 keeps its default Key 5.
         EXPECT_EQ(s.Clip(1).StepCount, 64);
         EXPECT_EQ(s.Clip(1).Factor, 6);
         EXPECT_EQ(s.Clip(1).steps[63].Key, 2);
         EXPECT_EQ(s.Clip(1).steps[0].Key, 5);
         // The TSTEPs at Pos -2 and 70 are dropped, so the one at Pos 3 becomes rows[0], and the
         // trigger in the Pos -2 row never lands.
         const TriggerRow& row = s.Clip(2).rows[0];  // the first row with a usable Pos
         EXPECT_EQ(row.row, 3);
         EXPECT_EQ(row.triggers[31].Fire, 1);
         // Indices -1 and 32 are dropped. Index 31 keeps Fire 9 as 1, and Note 300 keeps its low
         // byte, 44. StepCount -3 ends up as 0.
         EXPECT_EQ(row.triggers[31].Note, 300 & 0xFF);
         EXPECT_EQ(row.triggers[0].Fire, 0);
         EXPECT_EQ(s.Clip(2).StepCount, 0);
       }},
      {"named clip without its pattern, duplicate track",
       head + "<MASTER bpm=\"100\" qn2c=\"4\"><INSTRUMENT Track=\"1\"><CLIP Nr=\"0\" Name=\"first\"/>"
              "</INSTRUMENT><INSTRUMENT Track=\"1\"><CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"bare\"/>"
              "</INSTRUMENT></MASTER></LAUNCHER>",
       "XMLLoad ClipLauncher: OK parsed:6\r\n",
       [](FileRig& r) {
         CInstrumentSeq& s = r.Seq(1);
         EXPECT_EQ(s.Clip(0).name, "bare");
         EXPECT_EQ(s.Clip(0).StepCount, 16);
         EXPECT_EQ(s.Scene(0).kind, kClipArpeggiator);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileRig rig;
    // Loads a name that was never written, so the file is missing.
    if (c.text.empty())
      rig.core->XMLLoadClipLauncher("none");
    else
      rig.Load(c.text);
    const std::string log = rig.Log();
    // Only the last XMLLoad line is compared, since the refusal and clamp lines are logged before
    // it.
    const std::size_t last = log.rfind("XMLLoad");
    EXPECT_EQ(last == std::string::npos ? std::string() : log.substr(last), c.result);
    if (c.line) {
      // On failure, shows up to the first 2000 characters of the log.
      EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 2000);
    }
    if (c.check) {
      c.check(rig);
    } else {
      EXPECT_EQ(rig.Seq(0).Clip(1).name, "2 A");  // the default set
      EXPECT_EQ(rig.Seq(4).Clip(0).name, "D1");
    }
    // Whatever was loaded plays without fault.
    for (int t = 0; t < 400; ++t) {
      if (t == 1) {
        auto lock = rig.core->Master().Lock();
        for (int i = 0; i < ClipMaster::kTracks; ++i)
          if (CInstrument* in = rig.core->Master().Track(i)) in->LaunchScene(t % 4);
      }
      rig.Tick(t);
    }
  }
}

// A damaged set is not taken at all: the clips that played go on, a store without a name
// writes them where they came from, and the damaged file is kept aside under a name that
// the next damage of the same song does not reuse.
// A file's tempo and gate width past what plays are held to it on load: the pages show, and
// their next detent starts from, what the clock and the player use.
TEST(ClipSetFile, ATempoAndAGateWidthPastTheirRangeAreHeldToIt) {
  // Tempo is held to 30..220 and gate width to 0..100, so "500" gives 220 and "-20" gives 0. A
  // tempo of 0 is treated as missing and gives 120, not 30.
  struct Case {
    const char* bpm;
    const char* gate;
    int32_t heldBpm;
    float heldGate;
  } cases[] = {
      {"97", "72.5", 97, 72.5f},  {"500", "900", 220, 100.0f}, {"10", "-20", 30, 0.0f},
      {"220", "100", 220, 100.0f}, {"30", "0", 30, 0.0f},     {"0", "100.5", 120, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bpm " << c.bpm << " gate " << c.gate);
    FileRig rig;
    rig.Load(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER Version=\"1\"><MASTER bpm=\"") +
             c.bpm + "\" qn2c=\"4\"><INSTRUMENT Track=\"3\"><CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"a\">" +
             "<ARP StepCount=\"4\" GateWidth=\"" + c.gate + "\"/></CLIP></INSTRUMENT></MASTER></LAUNCHER>");
    auto lock = rig.core->Master().Lock();
    EXPECT_EQ(rig.core->Master().bpm, c.heldBpm);
    EXPECT_EQ(rig.Seq(3).Clip(0).GateWidth, c.heldGate);
  }
}

// A value too large for a float is a number the reader takes; the set it loads into must store
// as a set the reader takes again, or the next load refuses every clip in it.
// A value no float holds (each is stored in one) is no value this program wrote: the set is
// refused whole, not taken with that value alone dropped.
TEST(ClipSetFile, AValueBeyondAFloatRefusesTheSet) {
  // 1e39 is past the largest float, about 3.4e38. Gate widths go on the ARP and Pitch/Pan on a
  // TRIGGER; arp picks which element gets the value.
  for (const char* beyond : {"GateWidth=\"1e39\"", "GateWidth=\"-1e39\"", "Pitch=\"1e39\"", "Pan=\"1e300\""}) {
    SCOPED_TRACE(beyond);
    const bool arp = std::string(beyond).starts_with("Gate");
    FileRig rig;
    rig.Load(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER Version=\"1\"><MASTER bpm=\"100\" qn2c=\"4\">"
                         "<INSTRUMENT Track=\"3\">"
                         "<CLIP Nr=\"0\" SubType=\"Arpeggiator\" Name=\"a\"><ARP StepCount=\"4\" ") +
             (arp ? beyond : "") +
             "/></CLIP>"
             "<CLIP Nr=\"2\" SubType=\"TrgSeq\" Name=\"t\"><TRG-SEQUENCE StepCount=\"4\"><TSTEP Pos=\"1\">"
             "<TRIGGER Index=\"0\" Fire=\"1\" Note=\"5\" " +
             (arp ? "" : beyond) +
             "/></TSTEP></TRG-SEQUENCE></CLIP></INSTRUMENT></MASTER></LAUNCHER>");
    const std::string log = rig.Log();
    EXPECT_NE(log.find("is not a number read whole (a finite float)"), std::string::npos) << log;
    EXPECT_NE(log.find("XMLLoad ClipLauncher: ERROR: 4"), std::string::npos) << log;
    auto lock = rig.core->Master().Lock();
    // The tempo of 100 in the file is not taken: the default set's 120 stays.
    EXPECT_EQ(rig.core->Master().bpm, 120);
  }
}

TEST(ClipSetFile, ADamagedSetLeavesTheClipsThatPlayAndKeepsTheFileAside) {
  FileRig source;
  FillEveryKind(*source.core);
  ASSERT_EQ(source.core->XMLStoreClipLauncher("every"), 1);
  const std::string whole = source.Read("every");
  // Offsets into the stored set, used to damage it at known places.
  const std::size_t track4 = whole.find("<INSTRUMENT Type=\"internal\" Track=\"4\">");
  const std::size_t track4Clip1 = whole.find("<CLIP Nr=\"1\"", track4);
  const std::size_t track5Note = whole.find("<NOTE", whole.find("Track=\"5\""));
  const std::size_t masterEnd = whole.rfind("</MASTER>");
  const std::size_t firstComment = whole.find("-->");
  ASSERT_NE(track4Clip1, std::string::npos);
  ASSERT_NE(track5Note, std::string::npos);
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"last two bytes missing", whole.substr(0, whole.size() - 2)},
      {"one byte changed", whole.substr(0, masterEnd + 8) + "x" + whole.substr(masterEnd + 9)},
      {"a comment's end changed", whole.substr(0, firstComment + 1) + "x" + whole.substr(firstComment + 2)},
      {"a '<' in a value", whole.substr(0, track5Note + 6) + "<" + whole.substr(track5Note + 7)},
      {"cut inside the drum track's second clip", whole.substr(0, track4Clip1 + 8)},
      {"cut inside a note", whole.substr(0, track5Note + 9)},
      {"emptied", ""},
      {"only the declaration", whole.substr(0, whole.find("?>") + 2)},
  };
  FileRig rig;
  rig.Write("good", whole);
  // The last set taken is "good"; every damaged load that follows must leave it playing.
  ASSERT_GT(rig.core->XMLLoadClipLauncher("good"), 0);
  std::vector<std::string> copies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Write("song", c.text);
    rig.core->XMLLoadClipLauncher("song");
    EXPECT_TRUE(rig.core->ClipSetDamaged());
    const std::string log = rig.Log();
    EXPECT_NE(log.find("XMLLoad ClipLauncher: <" + rig.Path("song") + "> damaged, "), std::string::npos) << log;
    // Each damage gets a copy of its own; earlier copies stay as they were.
    copies.push_back(rig.Path("song") + (copies.empty() ? ".damaged" : ".damaged-" + std::to_string(copies.size() + 1)));
    // Every earlier copy is checked again, so a later damage overwriting an earlier copy would
    // show.
    for (std::size_t k = 0; k < copies.size(); ++k)
      EXPECT_EQ(document_files::Read(copies[k]), cases[k].text) << copies[k];

    ClipMaster& m = rig.core->Master();
    EXPECT_EQ(m.bpm, 97);
    EXPECT_EQ(m.GetBarQuarters(), 8);
    {
      auto lock = m.Lock();
      EXPECT_EQ(rig.Seq(0).Clip(1).steps[2].Octave, -2);
      EXPECT_EQ(rig.Seq(4).Clip(0).rows[5].triggers[7].Note, 38);
      EXPECT_EQ(rig.Seq(5).Clip(3).name, "Bass \"<&>\" line");
      EXPECT_EQ(rig.Seq(5).Clip(3).events.size(), 3u);
    }
    // A store without a name goes where the clips came from, never over the damaged song.
    ASSERT_EQ(rig.core->XMLStoreClipLauncher(nullptr), 1);
    EXPECT_EQ(rig.Read("good"), whole);
    EXPECT_EQ(rig.Read("song"), c.text);
  }
  // The song stored by its name leaves the damaged file while the clips are what they were
  // when it was refused, and says it stored nothing; once the player changed them, they
  // replace it. The copies stay.
  ASSERT_EQ(rig.core->XMLStoreClipLauncher("song"), 0);
  // std::end(cases)[-1] is the last case, only the declaration, which is the text "song" still
  // holds after the refused store.
  EXPECT_EQ(rig.Read("song"), std::end(cases)[-1].text);
  rig.core->Master().bpm = 98;
  // After the tempo change, storing under the same name replaces the damaged file.
  ASSERT_EQ(rig.core->XMLStoreClipLauncher("song"), 1);
  EXPECT_NE(rig.Read("song").find("bpm=\"98\""), std::string::npos);
  EXPECT_EQ(document_files::Read(copies[0]), cases[0].text);
}

// 100000 notes in one SEQ of a MIDI-sequence clip, one tick apart, each lasting 10 ticks.
TEST(ClipSetFile, AHundredThousandNotesLoad) {
  FileRig rig;
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<LAUNCHER Version=\"1\"><MASTER bpm=\"120\" qn2c=\"4\">"
      "<INSTRUMENT Track=\"5\"><CLIP Nr=\"0\" SubType=\"MidiSeq\" Name=\"long\"><SEQ Loop_PP=\"96000\">";
  for (int i = 0; i < 100000; ++i)
    text += "<NOTE Key=\"" + std::to_string(30 + i % 60) + "\" Velocity=\"100\" Start=\"" +
            std::to_string(i) + "\" End=\"" + std::to_string(i + 10) + "\"/>";
  text += "</SEQ></CLIP></INSTRUMENT></MASTER></LAUNCHER>";
  // The count is the five containers (LAUNCHER, MASTER, INSTRUMENT, CLIP and SEQ) plus the 100000
  // NOTEs.
  EXPECT_EQ(rig.Load(text), 100005);
  EXPECT_EQ(rig.Seq(5).Clip(0).events.size(), 100000u);
  // Each note gives two play-list entries.
  EXPECT_EQ(rig.Seq(5).PlayList(0).size(), 200000u);
}

}  // namespace
