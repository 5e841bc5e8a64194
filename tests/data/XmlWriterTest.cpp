/*
 * Tests XmlWriter against real files under a temporary data root. They cover the exact bytes of a
 * document, the escaping of attribute values, long values written in pieces through an injected
 * XmlWriterFileOps, and replacement of the target only when a save succeeds. They also cover
 * XmlFileSet commits, the removal of leftover temporary files, and bad paths. The helpers read a
 * file back byte for byte, list a folder, and count or force failures of writes and syncs.
 * Attributes added before BeginElement go to that element, and they come out in reverse order of
 * adding.
 */
#include "data/XmlWriter.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/XmlFileSet.h"
#include "data/XmlReaderBase.h"
#include "data/XmlTagName.h"
#include "platform/Paths.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Waits.h"

namespace {

// Every expected document starts with this declaration; the tests append lines that each begin
// with "\n", so a written file has no trailing newline.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// Binary mode keeps CR and raw high bytes intact for exact comparison; a file that cannot be
// opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the root's Name back as this program's readers do.
constexpr XmlAttributeName kNameAttribute[] = {{"Name", false}};
// Parses the file with the program's own reader, which takes elements of tag kFXParam and the
// single attribute listed in kNameAttribute.
class NameReader : public XmlReaderBase {
 public:
  NameReader() : XmlReaderBase(xml_tags::kFXParam, kNameAttribute) {}
  std::string name;

 protected:
  // Index 0 refers to the first entry of kNameAttribute; the name is overwritten at each element
  // end, so the last element read wins.
  void OnElementEnd(uint32_t) override { name = Attribute(0); }
};

// Skipping names that start with '.' drops "." and ".."; a folder that cannot be opened yields an
// empty list rather than failing.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  if (d) closedir(d);
  return names;
}

// Counts the syncs and pauses of long values; can make the n-th write or any sync fail.
class CountingOps : public XmlWriterFileOps {
 public:
  std::size_t Write(std::FILE* f, const char* data, std::size_t count) override {
    // Write calls are numbered from 1, so the default failWrite of -1 never matches; returning 0
    // reports that nothing was written.
    if (++writes == failWrite) return 0;
    return XmlWriterFileOps::Write(f, data, count);
  }
  int Sync(int fd) override {
    ++syncs;
    // With failSync set, every sync fails, including the one Close may make.
    return failSync ? -1 : XmlWriterFileOps::Sync(fd);
  }
  // Only records the request and never sleeps, so the tests of long values run at full speed.
  void Pause(unsigned us) override {
    ++pauses;
    pausedUs += us;
  }
  int writes = 0, failWrite = -1, syncs = 0, pauses = 0;
  unsigned pausedUs = 0;
  bool failSync = false;
};

class XmlWriterFile : public ::testing::Test {
 private:
  testing_support::TempDataRoot root_;  // first: the paths below are made under it

 protected:
  std::string dir_ = root_.MakeDir("/var/lib/ruv/working/presets");
  std::string path_ = platform::DataPath("/var/lib/ruv/working/presets/t.preset");
};

TEST_F(XmlWriterFile, DocumentLayoutIsByteExact) {
  {
    XmlWriter w(path_);
    ASSERT_TRUE(w.IsOpen());
    w.BeginElement("Root");
    w.AddAttribute("X", "1");
    w.AddAttribute("Y", "2");
    w.AddAttribute("Z", "3");
    w.BeginElement("Child");
    w.EndElement();
    // Child is already closed, so A, B and C wait for the next element, Empty, and come out as C,
    // B, A.
    w.AddAttribute("A", "a");
    w.AddAttribute("B", "b");
    w.AddAttribute("C", "c");
    w.BeginElement("Empty");
    w.WriteComment(" note ");
    w.BeginElement("Deep");
    // Closes Deep, Empty and Root in that order, each closing tag at its element's indentation.
    w.EndAll();
    EXPECT_EQ(w.Depth(), 0);
  }
  EXPECT_EQ(ReadFile(path_), kDecl +
                                 "\n<Root>"
                                 "\n\t<Child Z=\"3\" Y=\"2\" X=\"1\">"
                                 "\n\t</Child>"
                                 "\n\t<Empty C=\"c\" B=\"b\" A=\"a\">"
                                 "\n\t\t<!-- note -->"
                                 "\n\t\t<Deep>"
                                 "\n\t\t</Deep>"
                                 "\n\t</Empty>"
                                 "\n</Root>");
}

TEST_F(XmlWriterFile, RootWithOneChildIsFiveLines) {
  {
    XmlWriter w(path_);
    w.BeginElement("Root");
    w.AddAttribute("Name", "v");
    w.BeginElement("Child");
    w.EndAll();
    w.EndElement();  // nothing open: ignored
  }
  EXPECT_EQ(ReadFile(path_), kDecl + "\n<Root>\n\t<Child Name=\"v\">\n\t</Child>\n</Root>");
}

TEST_F(XmlWriterFile, SpecialCharactersAreEscapedAndTheDocumentStaysWellFormed) {
  {
    XmlWriter w(path_);
    // Added before any element, so it lands on Root. '"', '&' and '<' are escaped, '>' is left as
    // is, and an existing "&amp;" is escaped again.
    w.AddAttribute("Name", "say \"hi\" & <go> &amp;");
    w.BeginElement("Root");
    w.EndAll();
  }
  EXPECT_EQ(ReadFile(path_), kDecl + "\n<Root Name=\"say &quot;hi&quot; &amp; &lt;go> &amp;amp;\">\n</Root>");
  // xmllint exits with status 0 only for a well-formed document; its output is shown if it fails.
  const auto lint = testing_support::RunCommand("xmllint --noout " + testing_support::Quote(path_) + " 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.text;
}

// Values that are no XML as they stand: white space a reader would make spaces of, control
// characters XML cannot carry, and bytes that start no UTF-8 character (a Latin-1 name).
// The document stays well-formed, outside readers see the characters, and this program's
// reader gets the same bytes back (control characters excepted).
TEST_F(XmlWriterFile, EveryValueMakesAWellFormedDocumentThatReadsBack) {
  struct Case {
    const char* what;
    std::string value, written, python;
  };
  // Each case gives the written bytes and the ascii() of what ElementTree reads. For example,
  // Latin-1 0xE9 becomes &#233;, which outside readers see as é, while control characters 0x01 and
  // 0x1F become '?' and 0x7F is kept.
  const Case cases[] = {
      {"tab, CR, LF", "a\tb\rc\nd", "a&#9;b&#13;c&#10;d", "'a\\tb\\rc\\nd'"},
      {"control characters", std::string("x\x01y\x1F\x7F", 5), "x?y?\x7F", "'x?y?\\x7f'"},
      {"Latin-1", "caf\xE9", "caf&#233;", "'caf\\xe9'"},
      {"UTF-8 as it is", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "'caf\\xe9 \\u20ac'"},
      {"a cut UTF-8 character", "\xE2\x82", "&#226;&#130;", "'\\xe2\\x82'"},
      {"overlong form", "\xC0\xAF", "&#192;&#175;", "'\\xc0\\xaf'"},
      {"no XML character", "\xEF\xBF\xBF", "&#239;&#191;&#191;", "'\\xef\\xbf\\xbf'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      XmlWriter w(path_);
      w.AddAttribute("Name", c.value);
      w.BeginElement("FXPreset");
      w.EndAll();
    }
    EXPECT_EQ(ReadFile(path_), kDecl + "\n<FXPreset Name=\"" + c.written + "\">\n</FXPreset>");
    const auto lint = testing_support::RunCommand("xmllint --noout " + testing_support::Quote(path_) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.text;
    const auto py = testing_support::RunCommand(
        testing_support::Python() + " -c \"import sys, xml.etree.ElementTree as E; "
        "print(ascii(E.parse(sys.argv[1]).getroot().get('Name')))\" " + testing_support::Quote(path_) + " 2>&1");
    EXPECT_EQ(py.text, c.python + "\n");
    NameReader reader;
    EXPECT_EQ(reader.ParseFile(path_.c_str()), XmlReaderBase::kOk);
    // Skips the control-character case, whose '?' replacements cannot read back as the original
    // bytes.
    if (c.value[1] != '\x01') {
      EXPECT_EQ(reader.name, c.value);
    }
  }
}

TEST_F(XmlWriterFile, LongValuesGoOutInPiecesWithASyncAndPauseAfterEach) {
  struct Case {
    std::size_t length;
    int pieces;
  };
  // The counts fit this rule: nothing under 1000000 characters, and from there the length divided
  // by 500000 rounded down (1250000 gives 2, 2500000 gives 5), with a pause of 10000 microseconds
  // each.
  const Case cases[] = {{999999, 0}, {1000000, 2}, {1250000, 2}, {2500000, 5}};
  for (const Case& c : cases) {
    const std::string value(c.length, 'Q');
    CountingOps ops;
    {
      XmlWriter w(path_, ops);
      w.AddAttribute("Data", value);
      w.BeginElement("W");
      w.EndAll();
      // Checked before Close, so only the syncs that follow pieces are counted, not any sync Close
      // makes.
      EXPECT_EQ(ops.syncs, c.pieces) << c.length;
      EXPECT_EQ(ops.pauses, c.pieces) << c.length;
      EXPECT_EQ(ops.pausedUs, 10000u * static_cast<unsigned>(c.pieces));
      EXPECT_TRUE(w.Close());
    }
    EXPECT_EQ(ReadFile(path_), kDecl + "\n<W Data=\"" + value + "\">\n</W>") << c.length;
  }
}

// Documents written while a set is open replace their targets only at its commit, and only
// all of them: one failed write (or a failure the caller reports) keeps every old file.
TEST_F(XmlWriterFile, ASetReplacesItsFilesAllTogetherOrNone) {
  const std::string other = dir_ + "/u.preset";
  auto write = [](const std::string& path, XmlWriterFileOps& ops) {
    XmlWriter w(path, ops);
    w.BeginElement("New");
    w.EndAll();
    return w.Close();
  };
  struct Case {
    const char* what;
    int failWrite;  // of the second document
    // Passed to Commit as the caller's report on the work outside the documents.
    bool othersOk;
    bool committed;
  } const cases[] = {{"a failed write", 1, true, false},
                     {"a failure outside the documents", -1, false, false},
                     {"nothing failed", -1, true, true}};
  for (const Case& c : cases) {
    // Restores the old contents each round, because a previous committed case replaced them.
    std::ofstream(path_) << "old t";
    std::ofstream(other) << "old u";
    CountingOps good, second;
    second.failWrite = c.failWrite;
    bool committed = false;
    {
      XmlFileSet set;
      EXPECT_TRUE(write(path_, good)) << c.what;
      // Inside a set, a successful Close leaves the target untouched until the commit.
      EXPECT_EQ(ReadFile(path_), "old t") << c.what << ": not before the commit";
      // The result is ignored here; a failed write shows up as a refused commit.
      write(other, second);
      committed = set.Commit(c.othersOk);
    }
    EXPECT_EQ(committed, c.committed) << c.what;
    EXPECT_EQ(ReadFile(path_) == "old t", !c.committed) << c.what;
    EXPECT_EQ(ReadFile(other) == "old u", !c.committed) << c.what;
    // In every case, no temporary file is left beside the two targets.
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"t.preset", "u.preset"})) << c.what;
  }
  // A set left without a commit replaces nothing; after it writers put files in place again.
  {
    XmlFileSet set;
    CountingOps ops;
    write(path_, ops);
  }
  // The set above wrote the same new content again without a commit, so this file is still the
  // last case's committed document.
  EXPECT_EQ(ReadFile(path_).find("old"), std::string::npos) << "the last case committed";
  std::ofstream(path_) << "old t";
  {
    XmlFileSet set;
    CountingOps ops;
    write(path_, ops);
  }
  EXPECT_EQ(ReadFile(path_), "old t");
  CountingOps ops;
  // With no set open, a writer replaces its target at Close again.
  EXPECT_TRUE(write(path_, ops));
  EXPECT_NE(ReadFile(path_), "old t");
}

TEST_F(XmlWriterFile, AFailedSaveReportsFailureAndKeepsTheOldFile) {
  std::ofstream(path_) << "old contents";
  struct Case {
    const char* what;
    int failWrite;
    bool failSync;
  };
  // failWrite 5 fails the fifth call to Write, after the document has started going out.
  const Case cases[] = {{"first write", 1, false}, {"a later write", 5, false}, {"sync", -1, true}};
  for (const Case& c : cases) {
    CountingOps ops;
    ops.failWrite = c.failWrite;
    ops.failSync = c.failSync;
    XmlWriter w(path_, ops);
    w.AddAttribute("A", "1");
    w.BeginElement("Root");
    w.EndAll();
    EXPECT_FALSE(w.Close()) << c.what;
    EXPECT_EQ(ReadFile(path_), "old contents") << c.what;
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"t.preset"}) << c.what;  // no temporary file left
  }
  {
    XmlWriter w(path_);
    w.BeginElement("Root");
    w.EndAll();
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(w.Close());  // already closed
  }
  EXPECT_EQ(ReadFile(path_), kDecl + "\n<Root>\n</Root>");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"t.preset"});
}

// A save killed part-way (the panel ends the process with a signal) leaves the previous file;
// the next save clears away what the killed one left.
TEST_F(XmlWriterFile, AKilledSaveLeavesTheOldFileWhole) {
  std::ofstream(path_) << "old contents";
  // The save stops after its first piece, written and synced, until the kill: a kill timed by
  // the clock lands after a save a loaded machine let finish.
  int told[2];
  // The child writes one byte to this pipe once a piece is out, so the kill is timed by that event
  // instead of by the clock.
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct StopsAfterAPiece : XmlWriterFileOps {
      void Pause(unsigned) override {
        const char piece = 1;
        // Pause follows a piece that was written and synced; after reporting it, the child blocks
        // until it is killed.
        if (write(fd, &piece, 1) != 1) _exit(1);
        for (;;) pause();
      }
      int fd = -1;
    } ops;
    ops.fd = told[1];
    XmlWriter w(path_, ops);
    // Far above the size at which values go out in pieces, so Pause is sure to be reached.
    w.AddAttribute("Data", std::string(10000000, 'Q'));
    w.BeginElement("Root");
    w.EndAll();
    w.Close();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    _exit(0);
  }
  // The parent closes its own write end so that only the child holds one.
  close(told[1]);
  pollfd piece{told[0], POLLIN, 0};
  const bool written = poll(&piece, 1, static_cast<int>(testing_support::kReportedStateBound.count())) == 1;
  // Killed whether or not the byte came, so the child never outlives the test; waitpid then reaps
  // it.
  kill(child, SIGKILL);
  close(told[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(written) << "the save wrote no piece";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(path_), "old contents");
  // The target plus the temporary file the killed save left behind.
  EXPECT_EQ(Entries(dir_).size(), 2u);
  {
    XmlWriter w(path_);
    w.BeginElement("Root");
    w.EndAll();
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(ReadFile(path_), kDecl + "\n<Root>\n</Root>");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"t.preset"});
}

// Temporary files of saves killed part-way, for any document of the folder, go when the
// folder is next written; files of running processes and the user's own files stay.
TEST_F(XmlWriterFile, LeftoversInTheFolderGoWhenItIsNextWritten) {
  // A child that exits at once and is reaped gives the pid of no running process.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string deadPid = std::to_string(dead), livePid = std::to_string(getppid());
  // Kept: a file of the running parent process, a name with no pid, a name with the dead pid but
  // no "_" suffix, and one whose suffix is not a number.
  const std::vector<std::string> kept = {"b.preset.tmp" + livePid + "_1", "notes.tmp", "c.tmp" + deadPid,
                                         "d.tmp" + deadPid + "_x"};
  for (const std::string& name : kept) std::ofstream(dir_ + "/" + name) << "x";
  for (const std::string& name : {"other.preset.tmp" + deadPid + "_3", "t.preset.tmp" + deadPid + "_0"})
    std::ofstream(dir_ + "/" + name) << "x";
  {
    // The writer is never closed explicitly; its destruction still leaves new.preset in place.
    XmlWriter w(dir_ + "/new.preset");
    w.BeginElement("Root");
  }
  std::vector<std::string> want = kept;
  want.push_back("new.preset");
  std::vector<std::string> have = Entries(dir_);
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want);
}

TEST_F(XmlWriterFile, NamesUpToTheFileSystemLimitSaveLongerOnesFail) {
  // NAME_MAX is the longest name of a single path component that the system allows.
  const std::string longest(NAME_MAX, 'n');
  {
    XmlWriter w(dir_ + "/" + longest);
    w.BeginElement("Root");
    w.EndAll();
    EXPECT_TRUE(w.Close());
  }
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{longest});
  testing::internal::CaptureStdout();
  {
    // One byte over the limit: the open fails, and the later calls write nothing.
    XmlWriter w(dir_ + "/" + longest + "x");
    EXPECT_FALSE(w.IsOpen());
    w.BeginElement("Root");
    EXPECT_FALSE(w.Close());
  }
  // rfind at position 0 checks that the captured output begins with this message.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Unable to open output fileXML: ERROR: <", 0), 0u);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{longest});
}

TEST_F(XmlWriterFile, AMissingDirectoryReportsAndLaterCallsDoNothing) {
  const std::string path = dir_ + "/missing/t.preset";
  testing::internal::CaptureStdout();
  {
    XmlWriter w(path);
    EXPECT_FALSE(w.IsOpen());
    w.AddAttribute("A", "1");
    w.BeginElement("Root");
    w.WriteComment("c");
    // BeginElement on a writer that failed to open opens no element.
    EXPECT_EQ(w.Depth(), 0);
    w.EndAll();
    EXPECT_FALSE(w.Close());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Unable to open output fileXML: ERROR: <", 0), 0u);
  EXPECT_TRUE(Entries(dir_).empty());
}

}  // namespace
