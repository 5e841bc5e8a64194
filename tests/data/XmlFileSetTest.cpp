#include "data/XmlFileSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataTree.h"
#include "data/XmlWriter.h"
#include "platform/Paths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace file_set_test {
namespace {

namespace fs = std::filesystem;

// No process has this number (above any pid_max), so its temporary files count as left.
const std::string kGone = "999999999";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Journal(const std::string& lines) { return "XmlFileSet 2\n5eed 0 1\n" + lines + "end\n"; }

// A song folder beside a folder outside it, each holding documents a journal could aim at.
class XmlFileSetRecover : public ::testing::Test {
 protected:
  void SetUp() override {
    song_ = root_.MakeDir("/data/songs") + "/";
    outside_ = root_.MakeDir("/outside") + "/";
    WriteFile(song_ + "song.arr", "old song");
    WriteFile(song_ + "other.arr", "old other");
    WriteFile(outside_ + "victim", "victim");
    WriteFile(outside_ + "victim.tmp" + kGone + "_1", "planted");
  }
  // Every file of both folders and what it holds.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> out;
    for (const std::string& dir : {song_, outside_})
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != XmlFileSet::kJournalName)
          out.push_back(e.path().string() + "=" + (e.is_regular_file() ? ReadFile(e.path()) : "?"));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string JournalPath() const { return song_ + XmlFileSet::kJournalName; }

  testing_support::TempDataRoot root_;
  testing_support::LogCapture log_;
  std::string song_;
  std::string outside_;
};

// A journal that names anything but a document of its own folder and the writer's temporary
// file for that very document moves nothing, and is logged and removed.
TEST_F(XmlFileSetRecover, AJournalNamingAnythingElseIsRefused) {
  const std::string temp = "song.arr.tmp" + kGone + "_1";
  const std::string victim = outside_ + "victim";
  struct Case {
    const char* what;
    std::string text;
  } const cases[] = {
      {"absolute target", Journal(temp + "\t" + victim + "\n")},
      {"absolute temporary", Journal(victim + ".tmp" + kGone + "_1\tsong.arr\n")},
      {"\"..\" out of the folder", Journal(temp + "\t../../outside/victim\n")},
      {"\"..\" as the target", Journal("...tmp" + kGone + "_1\t..\n")},
      {"another song's name", Journal(temp + "\tother.arr\n")},
      {"a temporary not in the writer's form", Journal("victim\tsong.arr\n")},
      {"a name cut short", Journal("song.ar.tmp" + kGone + "_1\tsong.arr\n")},
      {"the journal as target", Journal(".store.journal.tmp" + kGone + "_1\t.store.journal\n")},
      {"one good line among bad", Journal(temp + "\tsong.arr\n" + temp + "\t" + victim + "\n")},
      {"the earlier form with paths", "XmlFileSet 1\n" + song_ + temp + "\t" + victim + "\nend\n"},
      {"no end", "XmlFileSet 2\n5eed 0 1\n" + temp + "\tsong.arr\n"},
      {"no set line", "XmlFileSet 2\n" + temp + "\tsong.arr\nend\n"},
      {"a set of more journals than may be", "XmlFileSet 2\n5eed 0 65\n" + temp + "\tsong.arr\nend\n"},
      {"a line with no tab", Journal(temp + " song.arr\n")},
      {"no entries", Journal("")},
      {"binary", std::string("XmlFileSet 2\n5eed 0 1\n\0\t\0\nend\n", 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(song_ + temp, "new song");
    const std::vector<std::string> before = Snapshot();
    WriteFile(JournalPath(), c.text);
    log_.Clear();
    const XmlFileSet::Recovery recovery = XmlFileSet::Recover({song_});
    EXPECT_EQ(recovery.completed, 0);
    EXPECT_TRUE(recovery.mixed.empty());
    EXPECT_NE(log_.Text().find("Store journal refused ("), std::string::npos) << log_.Text();
    EXPECT_FALSE(Present(JournalPath()));
    EXPECT_EQ(ReadFile(song_ + "song.arr"), "old song");
    EXPECT_EQ(ReadFile(song_ + "other.arr"), "old other");
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(ReadFile(victim + ".tmp" + kGone + "_1"), "planted") << "only the folders named are cleared";
    std::vector<std::string> expected = before;
    std::erase(expected, song_ + temp + "=new song");
    EXPECT_EQ(Snapshot(), expected) << "the left temporary file goes, nothing else";
  }
}

// What stands in the journal's place is looked at, never followed or waited on: a pipe, a
// link (to a journal that would be sound in this folder, or to an endless file), an oversize
// file, a folder. Each is logged and removed; the start neither hangs nor reads it whole.
TEST_F(XmlFileSetRecover, AJournalThatIsNoSmallRegularFileIsRefusedUnread) {
  const std::string temp = "song.arr.tmp" + kGone + "_1";
  WriteFile(outside_ + "journal", Journal(temp + "\tsong.arr\n"));
  struct Case {
    const char* what;
    const char* reason;
    void (*make)(const std::string& journal, const std::string& outside);
  } const cases[] = {
      {"a pipe nobody writes", "not a regular file",
       [](const std::string& j, const std::string&) { ASSERT_EQ(::mkfifo(j.c_str(), 0644), 0); }},
      {"a link to a journal", "not a regular file",
       [](const std::string& j, const std::string& o) { ASSERT_EQ(::symlink((o + "journal").c_str(), j.c_str()), 0); }},
      {"a link to an endless file", "not a regular file",
       [](const std::string& j, const std::string&) { ASSERT_EQ(::symlink("/dev/zero", j.c_str()), 0); }},
      {"a folder", "not a regular file", [](const std::string& j, const std::string&) { fs::create_directory(j); }},
      {"a 300 MB line", "too large",
       [](const std::string& j, const std::string&) {
         // Sparse: the size is what counts, the disk holds next to nothing.
         const int fd = ::open(j.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         ASSERT_GE(fd, 0);
         const std::string head = "XmlFileSet 2\n5eed 0 1\nsong.arr.tmp";
         ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
         ASSERT_EQ(::ftruncate(fd, 300l << 20), 0);
         ::close(fd);
       }},
      {"just over the size a journal may have", "too large",
       [](const std::string& j, const std::string&) { WriteFile(j, Journal(std::string(64 * 1024, 'x') + "\n")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(song_ + temp, "new song");
    c.make(JournalPath(), outside_);
    log_.Clear();
    EXPECT_EQ(XmlFileSet::Recover({song_}).completed, 0);
    EXPECT_NE(log_.Text().find(std::string("Store journal refused (") + c.reason + "), removed <" + JournalPath() + ">\n"),
              std::string::npos)
        << log_.Text();
    EXPECT_FALSE(Present(JournalPath()));
    EXPECT_EQ(ReadFile(song_ + "song.arr"), "old song");
    EXPECT_FALSE(Present(song_ + temp));
    EXPECT_EQ(ReadFile(outside_ + "journal"), Journal(temp + "\tsong.arr\n")) << "a link's target stays";
  }
  // What cannot be removed is not said to be, and holds back no clearing of left files.
  fs::create_directories(JournalPath() + "/held");
  WriteFile(song_ + temp, "new song");
  log_.Clear();
  XmlFileSet::Recover({song_});
  EXPECT_NE(log_.Text().find("Store journal refused (not a regular file), cannot be removed <" + JournalPath() + ">: "),
            std::string::npos)
      << log_.Text();
  EXPECT_FALSE(Present(song_ + temp));
}

// The journals of one store, written by the commit and left by a kill, complete the store:
// also for a name the writer had to shorten to fit its temporary file's suffix and a folder
// named twice in two spellings, while a journal of the same set that is missing (a kill while
// they were written) undoes it.
TEST_F(XmlFileSetRecover, TheCommitsOwnJournalsCompleteItsStore) {
  struct Stop {};
  static int stopAt;
  XmlFileSet::SetStepHook([](int step) {
    if (step == stopAt) throw Stop{};
  });
  const std::string songs2 = root_.MakeDir("/data/more") + "/";
  const std::string longName = std::string(NAME_MAX - 4, 'n') + ".arr";
  const std::vector<std::string> targets = {song_ + "song.arr", song_ + longName, songs2 + "kit.kit",
                                            song_ + "./song.settings"};
  auto store = [&](const char* text) {
    XmlFileSet set;
    for (const std::string& target : targets) {
      XmlWriter w(target);
      w.AddAttribute("V", text);
      w.BeginElement("Doc");
      w.EndAll();
      EXPECT_TRUE(w.Close());
    }
    return set.Commit();
  };
  stopAt = -1;
  ASSERT_TRUE(store("old"));
  std::vector<std::string> old;
  for (const std::string& target : targets) old.push_back(ReadFile(target));
  // 1, 2: the two journals; 3: the first rename.
  for (const int step : {1, 3}) {
    SCOPED_TRACE(step);
    stopAt = step;
    try {
      store("new");
      ADD_FAILURE() << "not stopped";
    } catch (const Stop&) {
    }
    log_.Clear();
    const XmlFileSet::Recovery recovery = XmlFileSet::Recover({song_, songs2});
    EXPECT_EQ(recovery.completed, step == 3 ? 1 : 0);
    for (std::size_t i = 0; i < targets.size(); ++i)
      EXPECT_EQ(ReadFile(targets[i]).find("\"new\"") != std::string::npos, step == 3) << targets[i];
    EXPECT_EQ(log_.Text().find("refused"), std::string::npos) << log_.Text();
    for (const std::string& dir : {song_, songs2})
      for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(Present(JournalPath()));
    stopAt = -1;
    ASSERT_TRUE(store("old"));
  }
  XmlFileSet::SetStepHook(nullptr);
}

// Renames the start cannot make (a read-only disk) keep the journal and its temporary files,
// through the start's and a later writer's clearing of left files, and say the song may be
// mixed; a start that can write completes the store.
TEST_F(XmlFileSetRecover, AStoreTheStartCannotCompleteIsKeptForTheNext) {
  const std::string arr = "song.arr.tmp" + kGone + "_1";
  const std::string settings = "song.settings.tmp" + kGone + "_2";
  // Killed between the two renames: the song is half new.
  WriteFile(song_ + "song.arr", "new song");
  WriteFile(song_ + settings, "new settings");
  WriteFile(JournalPath(), Journal(arr + "\tsong.arr\n" + settings + "\tsong.settings\n"));

  testing_support::UnwritableFolder readOnly(song_);
  if (!readOnly.Held()) GTEST_SKIP() << "this file system cannot hold a folder unwritable";
  XmlFileSet::Recovery recovery = XmlFileSet::Recover({song_});
  readOnly.Release();
  EXPECT_EQ(recovery.completed, 0);
  EXPECT_EQ(recovery.mixed, std::vector<std::string>{song_ + "song.arr"});
  EXPECT_NE(log_.Text().find("Store completed at start: ERROR renaming <" + song_ + settings + ">\n"), std::string::npos);
  EXPECT_NE(log_.Text().find("Store not completed at start: the song may be mixed, kept for the next start <" +
                             JournalPath() + ">\n"),
            std::string::npos)
      << log_.Text();
  EXPECT_EQ(log_.Text().find("Store completed at start: 2"), std::string::npos);
  EXPECT_TRUE(Present(JournalPath()));
  EXPECT_EQ(ReadFile(song_ + settings), "new settings");

  // A document saved meanwhile clears left files, but not these; a set cannot replace the
  // journal that still needs them.
  {
    XmlWriter w(song_ + "other.arr");
    w.BeginElement("Doc");
    w.EndAll();
    EXPECT_TRUE(w.Close());
  }
  EXPECT_TRUE(Present(song_ + settings));
  {
    XmlFileSet set;
    XmlWriter w(song_ + "song.arr");
    w.BeginElement("Doc");
    w.EndAll();
    EXPECT_TRUE(w.Close());
    EXPECT_FALSE(set.Commit());
  }
  EXPECT_EQ(ReadFile(song_ + "song.arr"), "new song");
  EXPECT_TRUE(Present(JournalPath()));

  log_.Clear();
  recovery = XmlFileSet::Recover({song_});
  EXPECT_EQ(recovery.completed, 1);
  EXPECT_TRUE(recovery.mixed.empty());
  EXPECT_NE(log_.Text().find("Store completed at start: 2 documents <" + JournalPath() + ">\n"), std::string::npos)
      << log_.Text();
  EXPECT_EQ(ReadFile(song_ + "song.settings"), "new settings");
  EXPECT_FALSE(Present(JournalPath()));
  EXPECT_FALSE(Present(song_ + settings));
}

// A journal whose target is a folder names no document a store ever wrote: no start could
// make that rename, so keeping the journal for one would say at every start that the song
// may be mixed and refuse every later store into the folder. The entry is refused, the rest
// of the journal completed, and the folder and what it holds stay.
TEST_F(XmlFileSetRecover, AJournalAimedAtAFolderIsRefusedNotKeptForever) {
  {
    // Its only entry refused: no store was completed, and the log does not say one was.
    const std::string folder = "presets.tmp" + kGone + "_2";
    WriteFile(song_ + folder, "planted");
    fs::create_directories(song_ + "presets");
    WriteFile(JournalPath(), Journal(folder + "\tpresets\n"));
    log_.Clear();
    EXPECT_EQ(XmlFileSet::Recover({song_}).completed, 0);
    EXPECT_EQ(log_.Text().find("Store completed at start"), std::string::npos) << log_.Text();
    EXPECT_NE(log_.Text().find("Store journal at start: nothing left to complete, removed <" + JournalPath() + ">\n"),
              std::string::npos)
        << log_.Text();
    EXPECT_FALSE(Present(JournalPath()));
    fs::remove_all(song_ + "presets");
  }
  for (const bool holding : {false, true}) {
    SCOPED_TRACE(holding ? "a folder holding a file" : "an empty folder");
    const std::string arr = "song.arr.tmp" + kGone + "_1";
    const std::string folder = "presets.tmp" + kGone + "_2";
    WriteFile(song_ + arr, "new song");
    WriteFile(song_ + folder, "planted");
    fs::create_directories(song_ + "presets");
    if (holding) WriteFile(song_ + "presets/held", "held");
    WriteFile(JournalPath(), Journal(arr + "\tsong.arr\n" + folder + "\tpresets\n"));
    log_.Clear();
    const XmlFileSet::Recovery recovery = XmlFileSet::Recover({song_});
    EXPECT_TRUE(recovery.mixed.empty());
    EXPECT_NE(log_.Text().find("Store journal entry refused (a folder in the document's place) <" + song_ + "presets>\n"),
              std::string::npos)
        << log_.Text();
    EXPECT_FALSE(Present(JournalPath()));
    EXPECT_FALSE(Present(song_ + folder));
    EXPECT_EQ(ReadFile(song_ + "song.arr"), "new song");
    EXPECT_TRUE(fs::is_directory(song_ + "presets"));
    if (holding) {
      EXPECT_EQ(ReadFile(song_ + "presets/held"), "held");
    }

    XmlFileSet set;
    XmlWriter w(song_ + "other.arr");
    w.BeginElement("Doc");
    w.EndAll();
    EXPECT_TRUE(w.Close());
    EXPECT_TRUE(set.Commit()) << "a later store into the folder goes through";
    fs::remove_all(song_ + "presets");
    WriteFile(song_ + "song.arr", "old song");
  }
}

// The start looks for journals in every folder below the tree's own, where a document's name
// may lead, but not through a link below them: a folder outside (here holding a journal that
// would be sound in it) stays untouched, and a link back up ends no walk in a loop.
TEST(DataTreeStart, FindsJournalsInDeeperFoldersAndFollowsNoLinkBelow) {
  testing_support::TempDataRoot root;
  data_tree::Create();
  const std::string deep = root.MakeDir("/var/lib/ruv/working/presets/a/b/c") + "/";
  const std::string outside = root.MakeDir("/outside") + "/";
  const std::string temp = "x.preset.tmp" + kGone + "_1";
  for (const std::string& dir : {deep, outside}) {
    WriteFile(dir + "x.preset", "old");
    WriteFile(dir + temp, "new");
    WriteFile(dir + XmlFileSet::kJournalName, Journal(temp + "\tx.preset\n"));
  }
  ASSERT_EQ(::symlink(outside.c_str(), (deep + "out").c_str()), 0);
  ASSERT_EQ(::symlink("../..", (deep + "up").c_str()), 0);

  EXPECT_TRUE(data_tree::FinishInterruptedStores().empty());
  EXPECT_EQ(ReadFile(deep + "x.preset"), "new");
  EXPECT_FALSE(Present(deep + XmlFileSet::kJournalName));
  EXPECT_EQ(ReadFile(outside + "x.preset"), "old");
  EXPECT_EQ(ReadFile(outside + temp), "new");
  EXPECT_TRUE(Present(outside + XmlFileSet::kJournalName));
}

// A data folder or a preset category that is itself a link out of the tree is where a store
// through it wrote, but the start renames and removes nothing there: it acts only on files
// whose real path lies in the tree. A category linked to a folder of the tree is still done.
TEST(DataTreeStart, ALinkedDataFolderOrCategoryOutsideTheTreeIsLeftAlone) {
  const std::string temp = "x.preset.tmp" + kGone + "_1";
  const std::string left = "y.preset.tmp" + kGone + "_1";  // no journal names it: left by a store
  struct Case {
    const char* what;
    const char* link;  // made a link to the outside folder
  };
  for (const Case c : {Case{"data folder", "/var/lib/ruv/working/clips"},
                       Case{"preset category", "/var/lib/ruv/working/presets/linked"}}) {
    SCOPED_TRACE(c.what);
    testing_support::TempDataRoot root;
    testing_support::LogCapture log;
    data_tree::Create();
    const std::string outside = root.MakeDir("/outside") + "/";
    const std::string inside = root.MakeDir("/var/lib/ruv/working/presets/real") + "/";
    for (const std::string& dir : {outside, inside}) {
      WriteFile(dir + "x.preset", "old");
      WriteFile(dir + temp, "new");
      WriteFile(dir + left, "left");
      WriteFile(dir + XmlFileSet::kJournalName, Journal(temp + "\tx.preset\n"));
    }
    const std::string link = platform::DataPath(c.link);
    fs::remove_all(link);
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink(inside.c_str(), platform::DataPath("/var/lib/ruv/working/presets/alias").c_str()), 0);

    EXPECT_TRUE(data_tree::FinishInterruptedStores().empty());
    EXPECT_EQ(ReadFile(outside + "x.preset"), "old");
    EXPECT_EQ(ReadFile(outside + temp), "new");
    EXPECT_EQ(ReadFile(outside + left), "left");
    EXPECT_TRUE(Present(outside + XmlFileSet::kJournalName));
    EXPECT_NE(log.Text().find("lies outside the data tree"), std::string::npos);
    EXPECT_EQ(ReadFile(inside + "x.preset"), "new");
    EXPECT_FALSE(Present(inside + left));
    EXPECT_FALSE(Present(inside + XmlFileSet::kJournalName));
  }
}

// The temporary names the recovery accepts for a target are the writer's own, no others.
TEST(XmlWriterTempName, OnlyTheWritersOwnFormForThatTarget) {
  const std::string longName(NAME_MAX, 'n');
  struct Case {
    std::string temp;
    std::string target;
    bool own;
  } const cases[] = {
      {"a.preset.tmp12_0", "a.preset", true},
      {"a.preset.tmp12_4294967295", "a.preset", true},
      {".preset.tmp7_3", ".preset", true},
      {longName.substr(0, NAME_MAX - 9) + ".tmp12_34", longName, true},
      {longName.substr(0, NAME_MAX - 10) + ".tmp12_34", longName, false},  // cut more than the writer cuts
      {"a.preset.tmp12_0", "b.preset", false},
      {"a.pre.tmp12_0", "a.preset", false},
      {"a.preset.x.tmp12_0", "a.preset", false},
      {"a.preset.tmp0_1", "a.preset", false},
      {"a.preset.tmp+12_1", "a.preset", false},
      {"a.preset.tmp 12_1", "a.preset", false},
      {"a.preset.tmp12_", "a.preset", false},
      {"a.preset.tmp12", "a.preset", false},
      {"a.preset.tmp_1", "a.preset", false},
      {".tmp12_1", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlWriter::IsTempNameFor(c.temp, c.target), c.own) << c.temp << " " << c.target;
}

}  // namespace
}  // namespace file_set_test
