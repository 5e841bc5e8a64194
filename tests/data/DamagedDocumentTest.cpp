// A damaged file no copy could be made of stays in place, whichever spelling of its path a
// store is asked for.
#include "data/DamagedDocument.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "data/BoardLimits.h"
#include "data/CSettings.h"
#include "data/XmlWriter.h"
#include "platform/Paths.h"
#include "tests/data/DocumentFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {

using document_files::Read;
using document_files::Write;

constexpr char kDamaged[] = "<?xml version=\"1.0\" ?>\n<Settings Version=\"1\">\n\t<SETUP>";

class DamagedDocumentTest : public ::testing::Test {
 protected:
  // Keeps `path` aside while a file may grow no further than a few bytes (a full disk): the
  // copy cannot be made.
  static bool KeepAsideOnAFullDisk(const std::string& path) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit room {};
    getrlimit(RLIMIT_FSIZE, &room);
    rlimit full = room;
    full.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &full);
    std::string keptAs;
    const bool kept = DamagedDocument::KeepAside(path, keptAs);
    setrlimit(RLIMIT_FSIZE, &room);
    sigaction(SIGXFSZ, &before, nullptr);
    return kept;
  }

  testing_support::TempDataRoot root_;
  testing_support::LogCapture log_;
};

// The folder's path spelled with "." components, doubled slashes or through a link to the
// folder names the same file: none of them replaces it, and a load that takes the file
// under any spelling lifts the protection for all.
TEST_F(DamagedDocumentTest, NoSpellingOfTheFilesPathReplacesIt) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/arrangments/");
  std::filesystem::create_directory_symlink(dir, root_.Root() + "/linked");
  const std::string path = dir + "song.settings";
  Write(path, kDamaged);
  ASSERT_FALSE(KeepAsideOnAFullDisk(path));
  const std::string spellings[] = {
      path,
      dir + "./song.settings",
      dir + "././song.settings",
      dir.substr(0, dir.size() - 1) + "//song.settings",
      root_.Root() + "/linked/song.settings",
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    XmlWriter writer(spelling);
    EXPECT_FALSE(writer.IsOpen());
    writer.BeginElement("Settings");
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(Read(path), kDamaged);
  }
  // A name a host may send for the song's settings.
  CSettings settings;
  EXPECT_EQ(settings.XMLStoreSettings("./song"), 0);
  EXPECT_EQ(Read(path), kDamaged);

  DamagedDocument::Taken(root_.Root() + "/linked/./song.settings");
  EXPECT_TRUE(DamagedDocument::MayReplace(path));
  EXPECT_EQ(settings.XMLStoreSettings("song"), 1);
  EXPECT_NE(Read(path), kDamaged);
}

// The copy holds what the damaged entry holds and shows it to no one the file did not: a link
// at the document's name is kept as a link (the root-only file it points to is not copied into
// the data tree), and a private file's copy is private.
TEST_F(DamagedDocumentTest, TheCopyShowsNoMoreThanTheFileDid) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/arrangments/");
  const std::string outside = root_.Root() + "/shadow";
  Write(outside, "root:secret\n");
  ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
  std::filesystem::create_symlink(outside, dir + "linked.settings");
  Write(dir + "private.settings", "private:secret\n");
  ASSERT_EQ(chmod((dir + "private.settings").c_str(), 0600), 0);

  CSettings settings;
  EXPECT_EQ(settings.XMLLoadSettings("linked", false), 0);
  EXPECT_TRUE(settings.LastFileDamaged());
  EXPECT_EQ(settings.XMLLoadSettings("private", false), 0);
  EXPECT_TRUE(settings.LastFileDamaged());
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    const auto status = std::filesystem::symlink_status(entry.path());
    if (std::filesystem::is_regular_file(status)) {
      EXPECT_NE(Read(entry.path()), "root:secret\n");
      EXPECT_EQ(status.permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                std::filesystem::perms::none);
    }
  }
  EXPECT_EQ(std::filesystem::read_symlink(dir + "linked.settings.damaged"), outside);
  EXPECT_EQ(Read(dir + "private.settings.damaged"), "private:secret\n");
  // The same link found again keeps its copy.
  EXPECT_EQ(settings.XMLLoadSettings("linked", false), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir + "linked.settings.damaged-2")));
  // A store of the object unchanged since leaves the link and says it stored nothing; the
  // store the player names replaces the link, never what it points to.
  EXPECT_EQ(settings.XMLStoreSettings("linked"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "linked.settings"));
  {
    const DamagedDocument::NamedStore named;
    EXPECT_EQ(settings.XMLStoreSettings("linked"), 1);
  }
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "linked.settings"));
  EXPECT_EQ(Read(outside), "root:secret\n");
}

// A file larger than any document this program writes or reads (planted, or grown by a
// broken card) is not copied: the copy would cost the start as long as the file is large,
// and as much room. It stays in place, and no store replaces it.
TEST_F(DamagedDocumentTest, AFileBeyondAnyDocumentsSizeIsNotCopiedButStays) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/arrangments/");
  const std::string path = dir + "huge.settings";
  Write(path, "<Settings>");
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(board_limits::kMaxFileBytes + 1)), 0);
  CSettings settings;
  EXPECT_EQ(settings.XMLLoadSettings("huge", false), 0);
  EXPECT_TRUE(settings.LastFileDamaged());
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "huge.settings") << entry.path();
  EXPECT_EQ(settings.XMLStoreSettings("huge"), 0);
  EXPECT_EQ(std::filesystem::file_size(path), board_limits::kMaxFileBytes + 1);
  EXPECT_NE(log_.Text().find("could not be kept aside"), std::string::npos);
  DamagedDocument::Taken(path);
}

// Links planted at the names the copy's temporary file takes are never written through,
// however many copies this process has made before (the names carry a running count).
TEST_F(DamagedDocumentTest, LinksAtTheTemporarysNamesAreNotFollowed) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/arrangments/");
  const std::string outside = root_.Root() + "/outside";
  Write(outside, "outside");
  const std::string path = dir + "linked.settings";
  Write(path, kDamaged);
  const std::string stem = path + ".damaged.tmp" + std::to_string(getpid()) + "_";
  for (int n = 0; n < 4000; ++n) std::filesystem::create_symlink(outside, stem + std::to_string(n));
  std::string keptAs;
  // Every name tried holds a link: no copy rather than one written through a link.
  EXPECT_FALSE(DamagedDocument::KeepAside(path, keptAs));
  EXPECT_EQ(Read(outside), "outside");
  EXPECT_TRUE(std::filesystem::is_symlink(stem + "0"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path + ".damaged")));
  DamagedDocument::Taken(path);
}

}  // namespace
