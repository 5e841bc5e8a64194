// The part page alone over recording page services: the preset browser against a temporary
// preset folder, the play-setting labels with the panel's values and their pickup, and the
// page's picture.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/ParamTable.h"
#include "pages/part/appVA_Part.h"
#include "platform/Paths.h"
#include "tests/app/PageRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxKeyboardCtrl.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {

constexpr char kPresets[] = "/var/lib/ruv/working/presets/";

class PartPage : public ::testing::Test {
 protected:
  // A category folder, with empty preset files (the page only lists them).
  void Category(const std::string& category, std::initializer_list<const char*> files = {}) {
    root.MakeDir(kPresets + category);
    for (const char* f : files) std::ofstream(platform::DataPath(kPresets + category + "/" + f)) << "x";
  }
  bool Exists(const std::string& relative) {
    return std::filesystem::exists(platform::DataPath(kPresets + relative));
  }
  appVA_Part& Build(uint32_t id = 0) {
    appVA_Part& page = rig.Build(id, "PART A", uxPOINT(0, 40), 800, 440, 0x404040);
    rig.Show();
    rig.services.Take();
    return page;
  }
  // The page's state after a preset was loaded: what the core's reload gives it.
  void Loaded(const std::string& presetName) {
    rig.services.presetNames[0] = presetName;
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, -1));
    rig.services.Take();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    uxTableCtrl* table = rig.page().Table();
    for (int i = 0; i < table->getRowCount(); ++i) {
      uxTableRow* row = table->getRow(i);
      const auto* number = dynamic_cast<uxButton*>(row->getColumn(0));
      const auto* name = dynamic_cast<uxButton*>(row->getColumn(1));
      out.push_back(std::string(number->GetText()) + " " + name->GetText());
    }
    return out;
  }
  void SelectRow(int index) {
    rig.page().Table()->selectRow(index, true);
    rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, index, 0));
  }
  void Press(int button) {
    uxButton* b = rig.page().Button(button);
    b->SetChecked(!b->isChecked());
    rig.Give(tagUX_Message(UX_MSG_ON_BUTTON, button, 0));
  }
  // The on-screen keyboard's OK with the given edit text.
  void TypeAndClose(const char* text) {
    uxKeyboardCtrl* keyboard = rig.page().Keyboard();
    if (text != nullptr) keyboard->setText(text);
    rig.Give(tagUX_Message(UX_MSG_TOUCH_EVENT, 0, 0, TYPE_RELEASE));  // the finger that opened it
    rig.Give(tagUX_Message(UX_MSG_ON_BUTTON, uxKeyboardCtrl::kOk, 0));
  }
  std::vector<std::string> Calls(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& c : rig.services.Take())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  void PanelValue(int ctrl, float value, int part = 0) { PanelFrame(GetParamCanId(0, ctrl), value, part); }
  void PanelFrame(int canId, float value, int part = 0) {
    tagUX_Message msg(EN_MSG_SET_VALUE, canId, part);
    msg.pData = &value;
    rig.Give(msg);
  }

  testing_support::TempDataRoot root;
  testing_support::LogCapture log;
  page_rig::PageRig<appVA_Part> rig;
};

std::vector<std::string> Numbered(std::vector<std::string> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    char n[24];
    std::snprintf(n, sizeof n, "%03zu", i + 1);
    names[i] = std::string(n) + " " + names[i];
  }
  return names;
}

TEST_F(PartPage, CategoriesAreSortedByteWiseAndPaddedToEightRows) {
  struct Case {
    std::vector<std::string> dirs;  // null entry: no presets folder at all
    bool folder;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{}, false, {"", "", "", "", "", "", "", ""}},
      {{}, true, {"", "", "", "", "", "", "", ""}},
      {{"bass", "Lead", "Z", "a b", "_x"}, true, {"Lead", "Z", "_x", "a b", "bass", "", "", ""}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, true, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(platform::DataPath(kPresets));
    if (c.folder) root.MakeDir(kPresets);
    for (const std::string& d : c.dirs) Category(d);
    Build();
    EXPECT_EQ(Rows(), Numbered(c.rows));
    EXPECT_TRUE(rig.page().Button(appVA_Part::kCategory)->isChecked());
  }
}

TEST_F(PartPage, PresetListHoldsOnlyPresetFilesOfTheCategory) {
  Category("Bass", {"Sub.preset", "Acid.preset", "notes.txt", "old.preset.bak"});
  Category("Bass/Deep");
  Build();
  SelectRow(0);  // "Bass"
  EXPECT_STREQ(rig.page().CategoryLabel()->getText(), "Bass");
  EXPECT_FALSE(rig.page().Button(appVA_Part::kCategory)->isChecked());
  EXPECT_EQ(Rows(), Numbered({"Acid", "Sub", "", "", "", "", "", ""}));
  EXPECT_TRUE(Calls("LoadPreset").empty()) << "choosing a category loads nothing";

  // CATEGORY on shows the categories again and forgets the category.
  Press(appVA_Part::kCategory);
  EXPECT_EQ(Rows(), Numbered({"Bass", "", "", "", "", "", "", ""}));
  EXPECT_STREQ(rig.page().CategoryLabel()->getText(), "");
}

// Only presets whose path the loader takes are listed: a name as long as a file name may be
// (255 bytes with the extension) is too long inside its category.
TEST_F(PartPage, PresetListLeavesOutNamesTooLongToLoad) {
  // The longest name that loads from "Bass": the path's 255 bytes less the folder, the
  // category and the extension.
  const std::size_t longest = 255 - std::strlen(kPresets) - std::strlen("Bass/") - std::strlen(".preset");
  const std::string fits(longest, 'a'), over(longest + 1, 'b'), fileSized(255 - std::strlen(".preset"), 'c');
  Category("Bass", {"Sub.preset"});
  for (const std::string& name : {fits, over, fileSized})
    std::ofstream(platform::DataPath(std::string(kPresets) + "Bass/" + name + ".preset")) << "x";
  Build();
  SelectRow(0);  // "Bass"
  EXPECT_EQ(Rows(), Numbered({"Sub", fits, "", "", "", "", "", ""}));
}

TEST_F(PartPage, LoadingTakesTheRowWithItsCategoryAndReportsFailure) {
  Category("Bass", {"Acid.preset", "Sub.preset"});
  Build();
  SelectRow(0);
  rig.services.Take();

  SelectRow(1);
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 0 Bass/Sub 1 1"});
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub");
  EXPECT_STREQ(rig.page().LoadedCategoryLabel()->getText(), "Bass");

  // The loaded preset again: only a forced load (touch, encoder push) reloads it.
  rig.page().LoadSelectedPreset(false);
  EXPECT_TRUE(Calls("LoadPreset").empty());
  rig.page().LoadSelectedPreset(true);
  EXPECT_EQ(Calls("LoadPreset").size(), 1u);

  // An empty row loads nothing.
  SelectRow(5);
  EXPECT_TRUE(Calls("LoadPreset").empty());

  rig.services.loadResult = 0;
  SelectRow(0);
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 0 Bass/Acid 1 1"});
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "<FILE ERROR>");
}

TEST_F(PartPage, EncoderPushLoadsTheSelectedRowOnTheNextTick) {
  Category("Pad", {"Warm.preset"});
  Build(0x20000);
  SelectRow(0);
  rig.page().Table()->selectRow(0, true);
  rig.services.Take();

  rig.Encoder(148, 132);
  EXPECT_TRUE(Calls("LoadPreset").empty()) << "not before the tick";
  rig.Tick(false);  // the table's own report of the push: no load
  EXPECT_TRUE(Calls("LoadPreset").empty());
  rig.Tick(false);
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 2 Pad/Warm 1 1"});
  // Any other encoder event ends a delete confirmation instead.
  rig.Encoder(144, 130);
  EXPECT_EQ(Calls("HideDeletePopup").size(), 1u);
}

TEST_F(PartPage, SaveStoresUnderTheCategoryAndStaysLitForEightTicks) {
  Category("Bass", {"Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kSave);
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Sub"});
  EXPECT_EQ(rig.page().Table()->getSelection(), 0);
  for (int tick = 0; tick < 8; ++tick) {
    EXPECT_TRUE(rig.page().Button(appVA_Part::kSave)->isChecked()) << tick;
    rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  }
  EXPECT_FALSE(rig.page().Button(appVA_Part::kSave)->isChecked());
}

TEST_F(PartPage, ReservedNamesAreNeverStored) {
  Category("Bass");
  Build();
  struct Case {
    const char* current;
    const char* line;
  };
  // The reserved forms with and without a category: the check looks at the name too, since
  // under a category the path begins with the category.
  const Case cases[] = {
      {"[default]", "[PART:1] skipped store preset <[default]>"},
      {"Bass/[default]", "[PART:1] skipped store preset <Bass/[default]>"},
      {"Bass/<FILE ERROR>", "[PART:1] skipped store preset <Bass/<FILE ERROR>>"},
  };
  for (const Case& c : cases) {
    Loaded(c.current);
    log.Clear();
    Press(appVA_Part::kSave);
    EXPECT_TRUE(Calls("StorePreset").empty()) << c.current;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
  }
}

// A keyboard closed without OK stores nothing and leaves the table as it was: the loaded
// preset's row stays lit.
TEST_F(PartPage, SaveAsCancelledKeepsTheLoadedPresetsRowLit) {
  Category("Bass", {"Acid.preset", "Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  ASSERT_EQ(rig.page().Table()->getSelection(), 1);
  Press(appVA_Part::kSaveAs);
  rig.Give(tagUX_Message(UX_MSG_TAB_SELECT, 0, 0));  // another tab closes the keyboard
  EXPECT_TRUE(rig.page().isEnabled());
  EXPECT_TRUE(Calls("StorePreset").empty());
  EXPECT_EQ(rig.page().Table()->getSelection(), 1);
}

TEST_F(PartPage, SaveAsStartsFromTheNameAndStoresWhenTheKeyboardCloses) {
  Category("Bass", {"Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kSaveAs);
  EXPECT_FALSE(rig.page().Button(appVA_Part::kSaveAs)->isChecked());
  EXPECT_FALSE(rig.page().isEnabled()) << "the keyboard has the page";
  EXPECT_TRUE(Calls("StorePreset").empty());
  TypeAndClose(nullptr);  // the proposed name as it stands
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Sub_"});
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub_");
  EXPECT_TRUE(rig.page().Button(appVA_Part::kSaveAs)->isChecked());
  EXPECT_TRUE(rig.page().isEnabled());

  // From the start-up sound the name starts empty, and an empty name stores nothing.
  Loaded("[default]");
  Press(appVA_Part::kSaveAs);
  TypeAndClose(nullptr);
  EXPECT_TRUE(Calls("StorePreset").empty());
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "[default]");

  // A later close of the keyboard (not opened by SAVE AS) stores nothing.
  rig.Give(tagUX_Message(UX_MSG_FOCUS, 3, 0));
  EXPECT_TRUE(Calls("StorePreset").empty());
}

TEST_F(PartPage, TypedNamesThatLeaveTheFolderAreRefused) {
  Category("Bass", {"Sub.preset"});
  Build();
  for (const char* typed : {"a/b", "../up", "x..y", "[mine", "<mine"}) {
    Loaded("Bass/Sub");
    log.Clear();
    Press(appVA_Part::kSaveAs);
    TypeAndClose(typed);
    EXPECT_TRUE(Calls("StorePreset").empty()) << typed;
    EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub") << typed;
    EXPECT_NE(log.Text().find("[PART:1] refused preset name"), std::string::npos) << typed;
  }
}

TEST_F(PartPage, DeleteAsksThenRemovesTheFileOnEnter) {
  Category("Bass", {"Sub.preset", "Acid.preset"});
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kDelete);
  EXPECT_EQ(rig.services.PopupTimer(popupDel).load(), 500);
  EXPECT_TRUE(rig.services.PopupDelete()->isVisible());
  EXPECT_FALSE(rig.page().Button(appVA_Part::kDelete)->isChecked());
  EXPECT_TRUE(Exists("Bass/Sub.preset")) << "not before the confirmation";

  // Another key only ends the confirmation.
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ESC, 0));
  EXPECT_EQ(Calls("HideDeletePopup").size(), 1u);
  EXPECT_TRUE(Exists("Bass/Sub.preset"));

  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_FALSE(Exists("Bass/Sub.preset"));
  EXPECT_EQ(Rows(), Numbered({"Acid", "", "", "", "", "", "", ""}));
  EXPECT_EQ(rig.page().Table()->getSelection(), -1);
  EXPECT_TRUE(rig.page().DeletePath().empty());
}

// After a delete the list shows the presets, and CATEGORY says so: with CATEGORY left lit
// while the categories were listed, a tap on a preset made it the category.
TEST_F(PartPage, ADeleteWithTheCategoriesListedListsPresetsAndUnlightsCategory) {
  Category("Bass", {"Sub.preset"});
  std::ofstream(platform::DataPath(std::string(kPresets) + "Top.preset")) << "x";
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kCategory);  // lit: the categories, and no category browsed
  ASSERT_TRUE(rig.page().Button(appVA_Part::kCategory)->isChecked());
  ASSERT_EQ(Rows(), Numbered({"Bass", "", "", "", "", "", "", ""}));
  Press(appVA_Part::kDelete);
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  ASSERT_FALSE(Exists("Bass/Sub.preset"));
  EXPECT_EQ(Rows(), Numbered({"Top", "", "", "", "", "", "", ""}));
  EXPECT_FALSE(rig.page().Button(appVA_Part::kCategory)->isChecked());
  rig.services.Take();
  SelectRow(0);
  EXPECT_STREQ(rig.page().CategoryLabel()->getText(), "") << "a preset row is no category";
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 0 Top 1 1"});
}

TEST_F(PartPage, DeletingAFileAlreadyGoneLogsAndRelists) {
  Category("Bass", {"Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kDelete);
  std::filesystem::remove(platform::DataPath(std::string(kPresets) + "Bass/Sub.preset"));
  log.Clear();
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_NE(log.Text().find("delete preset"), std::string::npos) << log.Text();
  EXPECT_EQ(Rows(), Numbered({"", "", "", "", "", "", "", ""}));
  EXPECT_EQ(rig.services.PopupMessage()->Title(), "NOT DELETED") << "the screen does not claim a removal";
  rig.services.PopupTimer(popupMsg).store(0);

  // Without a name there is nothing to ask about; while a popup counts down, none is shown.
  rig.services.PopupTimer(popupDel).store(0);
  rig.page().PresetLabel()->setText("");
  Press(appVA_Part::kDelete);
  EXPECT_EQ(rig.services.PopupTimer(popupDel).load(), 0);
  rig.page().PresetLabel()->setText("Sub");
  rig.services.PopupTimer(popupMsg).store(5);
  Press(appVA_Part::kDelete);
  EXPECT_EQ(rig.services.PopupTimer(popupDel).load(), 0);
}

// A preset that cannot be removed (a read-only folder; here a folder in the file's place)
// stays as it was on the screen, and the screen says the delete failed.
TEST_F(PartPage, AFailedDeleteShowsTheFailureAndKeepsTheName) {
  Category("Bass", {"Acid.preset"});
  root.MakeDir(std::string(kPresets) + "Bass/Sub.preset/held");
  Build();
  Loaded("Bass/Sub");
  rig.Paint();
  const auto name = toolkit_test::Snapshot(rig.dc, toolkit_test::Source::Screen, 75, 100, 315, 40);
  Press(appVA_Part::kDelete);
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_TRUE(Exists("Bass/Sub.preset"));
  uxPopupMsg* message = rig.services.PopupMessage();
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->Title(), "DELETE FAILED");
  EXPECT_GT(rig.services.PopupTimer(popupMsg).load(), 0);
  EXPECT_EQ(Calls("HideDeletePopup").size(), 2u) << "the question goes before the message";
  message->hide();
  rig.Paint();
  EXPECT_EQ(toolkit_test::Snapshot(rig.dc, toolkit_test::Source::Screen, 75, 100, 315, 40).pixels, name.pixels);
  EXPECT_TRUE(rig.page().DeletePath().empty());
}

// DELETE and SAVE act on the preset the page shows as loaded, whatever the browser shows
// since: a cleared or changed category, or a same-named file where the browser stands, never
// turns them onto another file, and the screen names the file removed.
TEST_F(PartPage, DeleteAndSaveActOnTheLoadedPresetNotTheBrowsedCategory) {
  struct Case {
    const char* what;
    const char* browse;  // nullptr: CATEGORY clears the browsed category
    std::vector<std::string> others;
  };
  const Case cases[] = {
      {"cleared category, no file of that name", nullptr, {}},
      {"cleared category, same name at the top", nullptr, {"Sub.preset"}},
      {"changed category, same name there", "Lead", {"Lead/Sub.preset"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(platform::DataPath(kPresets));
    Category("Bass", {"Sub.preset", "Acid.preset"});
    Category("Lead");
    for (const std::string& other : c.others) std::ofstream(platform::DataPath(kPresets + other)) << "x";
    Build();
    Loaded("Bass/Sub");
    Press(appVA_Part::kCategory);
    if (c.browse != nullptr) {
      SelectRow(1);  // "Lead"
      ASSERT_STREQ(rig.page().CategoryLabel()->getText(), c.browse) << c.what;
    }
    rig.services.Take();
    Press(appVA_Part::kSave);
    EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Sub"}) << c.what;

    rig.services.PopupTimer(popupMsg).store(0);
    Press(appVA_Part::kDelete);
    EXPECT_EQ(rig.page().DeletePath(), platform::DataPath(std::string(kPresets) + "Bass/Sub.preset")) << c.what;
    rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
    EXPECT_FALSE(Exists("Bass/Sub.preset")) << c.what;
    EXPECT_TRUE(Exists("Bass/Acid.preset")) << c.what;
    for (const std::string& other : c.others) EXPECT_TRUE(Exists(other)) << c.what << ": " << other;
    uxPopupMsg* message = rig.services.PopupMessage();
    EXPECT_TRUE(message->isVisible()) << c.what;
    EXPECT_EQ(message->Title(), "DELETED") << c.what;
    EXPECT_EQ(message->Text(), "Bass/Sub") << c.what;
  }
}

// The names the page shows for no file (the start-up sound, a failed or damaged load) are
// never offered for deletion: the page says there is no preset file and keeps the name as it is.
TEST_F(PartPage, DeleteOffersNoNameThatStandsForNoFile) {
  Category("Bass", {"Sub.preset"});
  Build();
  for (const char* current : {"[default]", "Bass/<FILE ERROR>", "Bass/<FILE DAMAGED>"}) {
    Loaded(current);
    rig.Paint();
    const auto name = toolkit_test::Snapshot(rig.dc, toolkit_test::Source::Screen, 75, 100, 315, 40);
    Press(appVA_Part::kDelete);
    EXPECT_EQ(rig.services.PopupTimer(popupDel).load(), 0) << current;
    EXPECT_TRUE(rig.page().DeletePath().empty()) << current;
    uxPopupMsg* message = rig.services.PopupMessage();
    EXPECT_EQ(message->Title(), "NOT DELETED") << current;
    EXPECT_EQ(message->Footer(), "no preset file") << current;
    message->hide();
    rig.services.PopupTimer(popupMsg).store(0);
    rig.Paint();
    EXPECT_EQ(toolkit_test::Snapshot(rig.dc, toolkit_test::Source::Screen, 75, 100, 315, 40).pixels, name.pixels)
        << current;
  }
  EXPECT_TRUE(Exists("Bass/Sub.preset"));
}

// A song may name a preset in a folder below a category; SAVE and DELETE act on that very
// file, never on a same-named preset in the category above it.
TEST_F(PartPage, APresetBelowACategoryIsStoredAndDeletedByItsWholePath) {
  Category("Bass", {"Sub.preset"});
  Category("Bass/Deep", {"Sub.preset"});
  Build();
  Loaded("Bass/Deep/Sub");
  Press(appVA_Part::kSave);
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Deep/Sub"});
  rig.services.PopupTimer(popupMsg).store(0);
  Press(appVA_Part::kDelete);
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_FALSE(Exists("Bass/Deep/Sub.preset"));
  EXPECT_TRUE(Exists("Bass/Sub.preset"));
  EXPECT_EQ(rig.services.PopupMessage()->Text(), "Bass/Deep/Sub");
}

// A load that lands on this part while the delete question is open (a program change, a song)
// changes the preset the page shows: the question about the old file is withdrawn, so Enter
// neither removes a file the page no longer shows nor marks the new preset as deleted. A load
// on another part leaves the question standing.
TEST_F(PartPage, ALoadOnThisPartWithdrawsAnOpenDeleteQuestion) {
  struct Case {
    const char* what;
    int part;  // the part the load notice names; -1 is every part (a song)
    bool withdrawn;
  };
  const Case cases[] = {
      {"program change on this part", 0, true},
      {"song load", -1, true},
      {"program change on another part", 1, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(platform::DataPath(kPresets));
    Category("Bass", {"Sub.preset", "Acid.preset"});
    Build();
    Loaded("Bass/Sub");
    Press(appVA_Part::kDelete);
    ASSERT_FALSE(rig.page().DeletePath().empty()) << c.what;
    rig.services.presetNames[0] = c.withdrawn ? "Bass/Acid" : "Bass/Sub";
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, c.part, -1));
    rig.services.Take();
    rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
    EXPECT_EQ(Exists("Bass/Sub.preset"), c.withdrawn) << c.what;
    EXPECT_TRUE(Exists("Bass/Acid.preset")) << c.what;
    EXPECT_EQ(rig.services.PopupMessage()->isVisible(), !c.withdrawn) << c.what;
    EXPECT_TRUE(rig.page().DeletePath().empty()) << c.what;
    rig.services.PopupMessage()->hide();
    rig.services.PopupTimer(popupMsg).store(0);
    rig.services.PopupTimer(popupDel).store(0);
  }
}

// SAVE AS stores where the browser stands; from then on SAVE and DELETE act on that new file.
TEST_F(PartPage, AfterSaveAsInAnotherCategoryDeleteRemovesTheNewFile) {
  Category("Bass", {"Sub.preset"});
  Category("Lead", {"Sub_.preset"});
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kCategory);
  SelectRow(1);  // "Lead"
  rig.services.Take();
  Press(appVA_Part::kSaveAs);
  TypeAndClose(nullptr);  // "Sub_"
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Lead/Sub_"});
  EXPECT_STREQ(rig.page().LoadedCategoryLabel()->getText(), "Lead");
  rig.services.PopupTimer(popupMsg).store(0);
  Press(appVA_Part::kDelete);
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_FALSE(Exists("Lead/Sub_.preset"));
  EXPECT_TRUE(Exists("Bass/Sub.preset"));
}

// A folder the program may not write keeps the file; the screen gives the reason.
TEST_F(PartPage, DeleteInAReadOnlyFolderSaysWhy) {
  Category("Bass", {"Sub.preset"});
  const std::string dir = platform::DataPath(std::string(kPresets) + "Bass");
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (access(dir.c_str(), W_OK) == 0) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "the folder stays writable for this user (root)";
  }
  Build();
  Loaded("Bass/Sub");
  Press(appVA_Part::kDelete);
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  EXPECT_TRUE(Exists("Bass/Sub.preset"));
  uxPopupMsg* message = rig.services.PopupMessage();
  EXPECT_EQ(message->Title(), "DELETE FAILED");
  EXPECT_EQ(message->Text(), "Bass/Sub");
  EXPECT_EQ(message->Footer(), std::strerror(EACCES));
}

// Names with dots of their own: every file is listed, loaded and deleted by its own name,
// and a file that is all extension hides none of them.
TEST_F(PartPage, NamesWithDotsFindTheirOwnFiles) {
  Category("Pad", {"Pad 1.5.preset", "a.b.preset", "a.preset", "preset", ".preset"});
  Build();
  SelectRow(0);  // "Pad"
  EXPECT_EQ(Rows(), Numbered({"Pad 1.5", "a", "a.b", "", "", "", "", ""}));
  rig.services.Take();
  SelectRow(2);
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 0 Pad/a.b 1 1"});
  SelectRow(0);
  EXPECT_EQ(Calls("LoadPreset"), std::vector<std::string>{"LoadPreset 0 Pad/Pad 1.5 1 1"});

  SelectRow(2);
  Press(appVA_Part::kDelete);
  EXPECT_EQ(rig.page().DeletePath(), platform::DataPath(std::string(kPresets) + "Pad/a.b.preset"));
  rig.Give(tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0));
  EXPECT_FALSE(Exists("Pad/a.b.preset"));
  EXPECT_TRUE(Exists("Pad/a.preset"));
  EXPECT_EQ(Rows(), Numbered({"Pad 1.5", "a", "", "", "", "", "", ""}));
}

// A store that wrote nothing (full disk, read-only or missing folder, a name too long for a
// path) lights no lamp, keeps the shown name and says so on the screen.
TEST_F(PartPage, AFailedStoreShowsTheFailure) {
  Category("Bass", {"Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  rig.services.loadResult = 0;
  uxPopupMsg* message = rig.services.PopupMessage();

  Press(appVA_Part::kSave);
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Sub"});
  EXPECT_FALSE(rig.page().Button(appVA_Part::kSave)->isChecked());
  EXPECT_TRUE(message->isVisible());
  EXPECT_GT(rig.services.PopupTimer(popupMsg).load(), 0);

  message->hide();
  rig.services.PopupTimer(popupMsg).store(0);
  Press(appVA_Part::kSaveAs);
  TypeAndClose("Sub 2");
  EXPECT_EQ(Calls("StorePreset"), std::vector<std::string>{"StorePreset 0 Bass/Sub 2"});
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub") << "the name of no file";
  EXPECT_FALSE(rig.page().Button(appVA_Part::kSaveAs)->isChecked());
  EXPECT_TRUE(message->isVisible());
  for (int tick = 0; tick < 8; ++tick) rig.Give(tagUX_Message(UX_MSG_TICK_EVENT));
  EXPECT_FALSE(rig.page().Button(appVA_Part::kSaveAs)->isChecked());

  // A store that works lights the lamp again.
  rig.services.loadResult = 1;
  Press(appVA_Part::kSave);
  EXPECT_TRUE(rig.page().Button(appVA_Part::kSave)->isChecked());
}

TEST_F(PartPage, TimeTableIndex) {
  struct Case {
    float seconds;
    int index;
  };
  const Case cases[] = {{0.2f, 50},  {0.008f, 0}, {0.0f, 0},    {-1.0f, 0},  {0.0085f, 1},
                        {1.0f, 75},  {5.001f, 100}, {5.0011f, 100}, {100.0f, 100}};
  for (const Case& c : cases) EXPECT_EQ(appVA_Part::TimeIndex(c.seconds), c.index) << c.seconds;
}

TEST_F(PartPage, PanelValuesJumpWhileTrackingIsOff) {
  Build();
  rig.services.panelMode = 1;
  PanelValue(2, 0.2f);  // GLIDE_Time
  uxValueLabel* time = rig.page().ValueLabel(appVA_Part::kTime);
  EXPECT_EQ(time->GetFloatRawValue(), 50.0f);
  EXPECT_STREQ(time->getText(), "0.200");
  EXPECT_EQ(Calls("SetParamById"), std::vector<std::string>{"SetParamById 2 0.2"});
  EXPECT_TRUE(rig.services.PopupValue()->isVisible());
  EXPECT_EQ(rig.services.PopupTimer(popupValue).load(), 100);

  // Values for another part, or for no label of this page, are not this page's.
  PanelValue(2, 0.5f, 1);
  PanelFrame(0x10C, 0.5f);  // an envelope control
  EXPECT_TRUE(Calls("SetParamById").empty());

  Build(0x30000);
  PanelValue(10, 12.0f, 3);  // UNISON_Detune
  EXPECT_EQ(Calls("SetParamById"), std::vector<std::string>{"SetParamById 3000A 12"});
}

// Values set from outside reach a page not on the screen too: it takes them, but its value
// popup, drawn over whatever page is shown, is for a page on the screen only.
TEST_F(PartPage, AHiddenPageTakesAPanelValueWithoutItsPopup) {
  Build();
  rig.services.panelMode = 1;
  rig.Give(tagUX_Message(UX_MSG_FOCUS, 2, 0));
  PanelValue(10, 12.0f);  // UNISON_Detune
  EXPECT_EQ(Calls("SetParamById"), std::vector<std::string>{"SetParamById A 12"});
  EXPECT_FALSE(rig.services.PopupValue()->isVisible());
  EXPECT_EQ(rig.services.PopupTimer(popupValue).load(), 0);
}

TEST_F(PartPage, AfterAPartChangeTheFirstPanelMoveOnlySetsTheDirection) {
  Build();
  rig.services.panelMode = 0;  // tracking on
  rig.services.params[3] = 40.0f;  // GLIDE_Rate
  Loaded("[default]");
  rig.Give(tagUX_Message(UX_MSG_PART_CHANGED, 0, 0));
  EXPECT_EQ(rig.page().PickupState(appVA_Part::kRate), appVA_Part::kPickupArmed);

  struct Step {
    float panel;
    int state;
    bool applied;
  };
  const Step steps[] = {
      {10.0f, appVA_Part::kPickupBelow, false},   // direction only
      {30.0f, appVA_Part::kPickupBelow, false},   // still below the shown 40
      {45.0f, appVA_Part::kPickupCaught, false},  // passes it: caught, not yet applied
      {47.0f, appVA_Part::kPickupCaught, true},
      {5.0f, appVA_Part::kPickupCaught, true},
  };
  for (const Step& s : steps) {
    PanelValue(3, s.panel);
    EXPECT_EQ(rig.page().PickupState(appVA_Part::kRate), s.state) << s.panel;
    EXPECT_EQ(Calls("SetParamById").size(), s.applied ? 1u : 0u) << s.panel;
  }

  // Labels without pickup follow at once, with no value popup.
  rig.services.PopupValue()->hide();
  rig.services.PopupTimer(popupValue).store(0);
  PanelValue(0, 7.0f);  // VOICE_Tune
  EXPECT_EQ(Calls("SetParamById"), std::vector<std::string>{"SetParamById 0 7"});
  EXPECT_EQ(rig.services.PopupTimer(popupValue).load(), 0);
}

// A glide time stored beyond the table's top (a file, the host) is picked up from below, as
// the knob comes up to the table's top, never caught at its bottom.
TEST_F(PartPage, AGlideTimeStoredAboveTheTableIsPickedUpAtItsTop) {
  Build();
  rig.services.panelMode = 0;  // tracking on
  rig.services.params[2] = 6.0f;  // GLIDE_Time
  Loaded("[default]");
  rig.Give(tagUX_Message(UX_MSG_PART_CHANGED, 0, 0));
  struct Step {
    float panel;
    int state;
  };
  const Step steps[] = {
      {0.01f, appVA_Part::kPickupBelow},  // direction only
      {2.0f, appVA_Part::kPickupBelow},
      {0.008f, appVA_Part::kPickupBelow},
      {5.0f, appVA_Part::kPickupCaught},  // the table's top stands for the stored time
  };
  for (const Step& s : steps) {
    PanelValue(2, s.panel);
    EXPECT_EQ(rig.page().PickupState(appVA_Part::kTime), s.state) << s.panel;
    EXPECT_TRUE(Calls("SetParamById").empty()) << s.panel;
  }
}

TEST_F(PartPage, EncoderTurnsOfVoiceModeStopThePartAndPortamentoArmsTheTimes) {
  Build(0x10000);
  Loaded("[default]");
  rig.Encoder(145, 130);  // encoder B: VOICE-MODE
  EXPECT_EQ(Calls("SendPartStop"), std::vector<std::string>{"SendPartStop 1"});

  rig.Encoder(144, 130);  // encoder A: PORTAMENTO
  EXPECT_EQ(rig.page().PickupState(appVA_Part::kTime), appVA_Part::kPickupArmed);
  EXPECT_EQ(rig.page().PickupState(appVA_Part::kRate), appVA_Part::kPickupArmed);
  EXPECT_TRUE(Calls("SendPartStop").empty());
}

TEST_F(PartPage, ReloadReadsTheLabelsAndSplitsTheCurrentPresetName) {
  Category("Bass", {"Sub.preset", "Acid.preset"});
  Build();
  rig.services.params[2] = 0.2f;
  rig.services.params[4] = 2.0f;
  rig.services.presetNames[0] = "Bass/Sub";
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 0, 0));
  EXPECT_STREQ(rig.page().ValueLabel(appVA_Part::kTime)->getText(), "0.200");
  EXPECT_EQ(rig.page().ValueLabel(appVA_Part::kTime)->GetFloatRawValue(), 50.0f);
  EXPECT_STREQ(rig.page().ValueLabel(appVA_Part::kVoiceMode)->getText(), "UNI2");
  EXPECT_STREQ(rig.page().CategoryLabel()->getText(), "Bass");
  EXPECT_STREQ(rig.page().LoadedCategoryLabel()->getText(), "Bass");
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub");
  EXPECT_EQ(Rows(), Numbered({"Acid", "Sub", "", "", "", "", "", ""}));
  EXPECT_EQ(rig.page().Table()->getSelection(), 1);
  // Every label's value goes to the panel.
  int sent = 0;
  for (const std::string& c : rig.services.Take())
    if (c.rfind("ValueChanged", 0) == 0 && c.find(" 17 ") != std::string::npos) ++sent;
  EXPECT_EQ(sent, appVA_Part::kLabels);

  // Another part's reload is not this page's.
  rig.services.presetNames[0] = "[default]";
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 1, 0));
  EXPECT_STREQ(rig.page().PresetLabel()->getText(), "Sub");
}

// Values stored beyond what the voice plays show as what it plays: a glide of 6 s as the
// longest it glides, a tune beyond a semitone as the end of its range.
TEST_F(PartPage, ReloadShowsWhatTheVoicePlaysForValuesBeyondItsRange) {
  Build();
  const struct {
    int label;
    float stored;
    const char* shown;
  } cases[] = {{appVA_Part::kTime, 6.0f, "5.001"}, {appVA_Part::kTime, -1.0f, "0.000"},
               {appVA_Part::kTune, 150.0f, "100"},   {appVA_Part::kTune, -300.0f, "-100"},
               {appVA_Part::kRate, 250.0f, "100"}};
  for (const auto& c : cases) {
    rig.services.params[rig.page().ValueLabel(c.label)->GetID()] = c.stored;
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 0, 0));
    EXPECT_STREQ(rig.page().ValueLabel(c.label)->getText(), c.shown) << c.label << " stored " << c.stored;
  }
}

TEST_F(PartPage, RescanRequestRereadsTheFolder) {
  Category("Bass", {"Sub.preset"});
  Build();
  Loaded("Bass/Sub");
  std::ofstream(platform::DataPath(std::string(kPresets) + "Bass/Acid.preset")) << "x";
  rig.Give(tagUX_Message(APP_MSG_RESCAN_FILES, 0, 0));
  EXPECT_EQ(Rows(), Numbered({"Acid", "Sub", "", "", "", "", "", ""}));

  // While the table shows categories it goes on showing categories.
  Press(appVA_Part::kCategory);
  ASSERT_TRUE(rig.page().Button(appVA_Part::kCategory)->isChecked());
  Category("Keys");
  rig.Give(tagUX_Message(APP_MSG_RESCAN_FILES, 0, 0));
  EXPECT_EQ(Rows(), Numbered({"Bass", "Keys", "", "", "", "", "", ""}));
}

TEST_F(PartPage, GoldenPicture) {
  Category("Bass", {"Sub.preset", "Acid.preset", "Growl.preset"});
  Category("Keys");
  Category("Pad");
  Build();
  rig.services.params[1] = 1.0f;
  rig.services.params[2] = 0.2f;
  rig.services.params[3] = 40.0f;
  rig.services.params[10] = 12.0f;
  rig.services.params[4] = 1.0f;
  rig.services.params[0] = -3.0f;
  Loaded("Bass/Sub");
  rig.dc.FillScreen(0);
  rig.Paint();
  EXPECT_TRUE(toolkit_test::MatchesGolden("part_page", rig.Screen()));
}

// A detent moves a stored glide time to the next entry of the time table in its direction,
// whether it lies on an entry, between two or beyond either end; turned past the end it
// already lies beyond, it stays and nothing is sent. A time stored beyond the longest glide
// the voice plays turns from that one, the table's last entry.
TEST_F(PartPage, AGlideTimeTurnGoesToTheNextEntryInItsDirection) {
  const struct {
    float stored;
    bool up;
    float sent;  // NaN for none
  } cases[] = {{6.0f, true, 5.001f},  {6.0f, false, 4.689f}, {5.001f, true, 5.001f}, {5.001f, false, 4.689f},
               {1.05f, true, 1.067f},
               {1.05f, false, 1.0f},  {1.0f, true, 1.067f},  {0.001f, false, NAN},   {0.001f, true, 0.008f},
               {0.008f, false, 0.008f}, {0.009f, true, 0.01f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << (c.up ? " up" : " down"));
    Build();
    rig.services.params[2] = c.stored;  // GLIDE_Time
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, -1, -1));
    uxValueLabel* time = rig.page().ValueLabel(appVA_Part::kTime);
    rig.page().ValueLabel(appVA_Part::kPortamento)->SetChecked(false);
    time->SetChecked(true);
    rig.services.Take();
    rig.Encoder(144, c.up ? 130 : 131);
    const float sent = page_rig::SentValue(rig.services.Take(), 2);
    if (std::isnan(c.sent)) {
      EXPECT_TRUE(std::isnan(sent)) << sent;
    } else {
      EXPECT_NEAR(sent, c.sent, 1e-4f * c.sent);
    }
  }
}

}  // namespace
