// Drum values that reach the application core from elsewhere than the drum pages: the host
// link's pad values, with the drum pages hidden and then shown, and the drums' level at start
// and after a song load, whichever page was shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host/HostUIManager.h"
#include "audio/CAudioProcess.h"
#include "audio/CSamplePlayer.h"
#include "data/CDataSetSampler.h"
#include "data/CSettings.h"
#include "platform/Paths.h"
#include "pages/arrange/appVA_Arrange.h"
#include "pages/drum/appVA_DrumInstrument.h"
#include "pages/drum/appVA_DrumKit.h"
#include "pages/drum/appVA_DrumSampler.h"
#include "tests/app/PanelRig.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {

using app_test::PanelRig;

constexpr int kHostDrumValue = 1;

bool Heard(const std::vector<std::string>& journal, uint32_t uid, float value) {
  char line[64];
  std::snprintf(line, sizeof line, "uid %X value %g", uid, static_cast<double>(value));
  for (const std::string& l : journal)
    if (l.find("drums param") != std::string::npos && l.find(line) != std::string::npos) return true;
  return false;
}

// The DRUM page as the tab shows it now (a page tree built anew replaces it).
static appVA_DrumSampler* DrumPage(PanelRig& rig) {
  const int drumTab = rig.TabNamed("DRUM");
  if (drumTab < 0) return nullptr;
  return dynamic_cast<appVA_DrumSampler*>(rig.manager->MainMenu()->GetTabItem(drumTab)->ActivePanel());
}

TEST(DrumValuesInCore, AHostValueChangesThePadAndThePageHiddenThenShown) {
  PanelRig rig;
  HostUIManager link;
  link.init(rig.manager.get(), -1);
  const int drumTab = rig.TabNamed("DRUM");
  ASSERT_GE(drumTab, 0);
  ASSERT_NE(rig.Tab(), drumTab);
  auto* drums = dynamic_cast<appVA_DrumSampler*>(rig.manager->MainMenu()->GetTabItem(drumTab)->ActivePanel());
  ASSERT_NE(drums, nullptr);

  struct Case {
    const char* what;
    int pad;
    uint32_t ctrl;
    int label;  // -1: no page edits the pad
    float value;
    float kept;  // what the kit keeps (the trigger as its key)
  } cases[] = {
      {"kick level", 0, CDataSetSampler::kCtrlLevel, appVA_DrumInstrument::kLevel, 55.0f, 55.0f},
      {"closed hat pan", 3, CDataSetSampler::kCtrlPan, appVA_DrumInstrument::kPan, -30.0f, -30.0f},
      {"snare key choice", 1, CDataSetSampler::kCtrlTrigger, appVA_DrumInstrument::kKey, 10.0f, 36.0f},
      {"misc end", 13, CDataSetSampler::kCtrlEnd, appVA_DrumInstrument::kEnd, 64.0f, 64.0f},
      {"pad 15, no page", 15, CDataSetSampler::kCtrlLevel, -1, 20.0f, 20.0f},
      // No page shows the velocity amount: it reaches the pad and the kit for every pad.
      {"kick velocity amount", 0, CDataSetSampler::kCtrlVelAmt, -1, 40.0f, 40.0f},
      {"misc velocity amount", 13, CDataSetSampler::kCtrlVelAmt, -1, 75.0f, 75.0f},
      {"pad 15 velocity amount", 14, CDataSetSampler::kCtrlVelAmt, -1, 10.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.journal.Take();
    link.OnValue(kHostDrumValue, c.pad, static_cast<int>(c.ctrl), c.value);
    const uint32_t uid = 0x40000u | static_cast<uint32_t>(c.pad) << 12 | c.ctrl;
    EXPECT_TRUE(Heard(rig.journal.Take(), uid, c.value));
    const KitPad& row = rig.manager->Kit().Pads()[c.pad];
    ASSERT_EQ(static_cast<int>(row.pad), c.pad);
    const float kept = c.ctrl == CDataSetSampler::kCtrlLevel ? row.Level
                       : c.ctrl == CDataSetSampler::kCtrlPan ? row.Pan
                       : c.ctrl == CDataSetSampler::kCtrlEnd ? row.End
                       : c.ctrl == CDataSetSampler::kCtrlVelAmt ? row.VelAmt
                                                             : static_cast<float>(row.Trigger);
    EXPECT_FLOAT_EQ(kept, c.kept);
    if (c.label < 0) continue;
    // Shown afterwards: the page holds the value and a detent moves on from it.
    rig.manager->MainMenu()->setActiveTab(drumTab);
    drums->Tabs()->setActiveTab(3 + c.pad);
    uxValueLabel* label = drums->Instrument(c.pad)->ValueLabel(c.label);
    EXPECT_FLOAT_EQ(label->GetFloatValue(), c.value);
    rig.manager->MainMenu()->setActiveTab(0);
  }
  rig.manager->SetHostLink(nullptr);
}

// Every drum instrument page shows what its pad plays, whichever source set the kit: a kit
// load, a host value, a learned controller, and a page tree built anew over the kit held in
// memory (the song names no kit file to load after the build).
TEST(DrumValuesInCore, DrumInstrumentPagesShowWhatTheKitPlaysAfterEveryKitSource) {
  PanelRig rig;
  HostUIManager link;
  link.init(rig.manager.get(), -1);
  std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/sampler/"));
  CDataSetSampler& kit = rig.manager->Kit();
  app_test::SetOddPads(kit);
  ASSERT_NE(rig.manager->StoreKit("Odd"), 0);
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad) kit.SetPadParam(pad, CDataSetSampler::kCtrlLevel, 80.0f);

  auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    appVA_DrumSampler* drums = DrumPage(rig);
    ASSERT_NE(drums, nullptr);
    for (int pad = 0; pad < appVA_DrumSampler::kInstruments; ++pad) {
      const KitPad* row = nullptr;
      for (int r = 0; r < CDataSetSampler::kPads; ++r)
        if (static_cast<int>(kit.Pads()[r].pad) == pad) row = &kit.Pads()[r];
      ASSERT_NE(row, nullptr) << pad;
      const appVA_DrumInstrument* page = drums->Instrument(pad);
      const std::pair<int, float> shown[] = {
          {appVA_DrumInstrument::kLevel, row->Level},     {appVA_DrumInstrument::kPan, row->Pan},
          {appVA_DrumInstrument::kPitch, row->Pitch},     {appVA_DrumInstrument::kStart, row->Start},
          {appVA_DrumInstrument::kEnd, row->End},         {appVA_DrumInstrument::kFadeOut, row->FadeOut},
          {appVA_DrumInstrument::kSidechain, row->SideChainLevel},
          {appVA_DrumInstrument::kKey,
           static_cast<float>(appVA_DrumInstrument::KeyChoiceOf(static_cast<int32_t>(row->Trigger)))}};
      for (const auto& [label, plays] : shown)
        EXPECT_FLOAT_EQ(page->ValueLabel(label)->GetFloatValue(), plays)
            << "pad " << pad << " \"" << page->ValueLabel(label)->getLabelText() << "\"";
    }
  };

  ASSERT_NE(rig.manager->LoadKit("Odd"), 0);
  check("a kit load");
  link.OnValue(kHostDrumValue, 2, static_cast<int>(CDataSetSampler::kCtrlPitch), -7.0f);
  check("a host value");
  constexpr int kCC = 23;
  rig.manager->SetCCAssignment(kCC, static_cast<int>(0x40000u | 4u << 12 | CDataSetSampler::kCtrlPan));
  rig.manager->DispatchMidiCC(0, 0, kCC, 100);
  check("a controller");
  rig.manager->SetCCAssignment(kCC, -1);
  link.OnValue(kHostDrumValue, 5, static_cast<int>(CDataSetSampler::kCtrlEnd), 55.0f);
  rig.manager->SetHostLink(nullptr);
  rig.manager->RebuildPages();
  check("a page tree built anew");
}

// Every pad plays the key its kit holds and its KEY label names it, whatever the key: the
// built-in kit's (pad 12 on key 12, below the KEY list; pads 1-3, 10 and 11 above it), and a
// loaded kit's down to key 1 and key 26 beside the list's "---". A kit's 0 is no key.
TEST(DrumValuesInCore, EveryPadPlaysAndShowsTheKeyItsKitHolds) {
  PanelRig rig;
  std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/sampler/"));
  CDataSetSampler& kit = rig.manager->Kit();
  auto check = [&](const char* after, const std::vector<std::string>& journal) {
    SCOPED_TRACE(after);
    appVA_DrumSampler* drums = DrumPage(rig);
    ASSERT_NE(drums, nullptr);
    for (int pad = 0; pad < appVA_DrumSampler::kInstruments; ++pad) {
      const auto key = static_cast<int32_t>(kit.Pads()[pad].Trigger);
      char prefix[48];
      std::snprintf(prefix, sizeof prefix, "uid %X value ", 0x40000u | static_cast<uint32_t>(pad) << 12 | CDataSetSampler::kCtrlTrigger);
      std::string last;
      for (const std::string& l : journal)
        if (const auto at = l.find(prefix); l.find("drums param") != std::string::npos && at != std::string::npos)
          last = l.substr(at + std::strlen(prefix));
      ASSERT_FALSE(last.empty()) << "pad " << pad << " was told no key";
      EXPECT_EQ(CSamplePlayer::TriggerKey(std::strtof(last.c_str(), nullptr)), std::max(key, 0)) << "pad " << pad;
      const uxValueLabel* label = drums->Instrument(pad)->ValueLabel(appVA_DrumInstrument::kKey);
      EXPECT_EQ(std::string(label->getText()) + ":" + label->getUnitText(), appVA_DrumInstrument::KeyText(std::max(key, 0)))
          << "pad " << pad;
    }
  };
  ASSERT_EQ(kit.Pads()[12].Trigger, 12u);
  rig.manager->RebuildPages();
  check("the built-in kit", rig.journal.Take());
  constexpr int kKeys[] = {0, 1, 12, 25, 26, 27, 81, 82, 84, 127, 60, 36, 2, 26, 0, 1};
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad)
    kit.SetPadParam(pad, CDataSetSampler::kCtrlTrigger, static_cast<float>(kKeys[pad]));
  ASSERT_NE(rig.manager->StoreKit("Keys"), 0);
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad) kit.SetPadParam(pad, CDataSetSampler::kCtrlTrigger, 50.0f);
  ASSERT_NE(rig.manager->LoadKit("Keys"), 0);
  check("a kit load", rig.journal.Take());
  // What a stored kit took from the page is the key itself.
  ASSERT_NE(rig.manager->StoreKit("Keys"), 0);
  ASSERT_NE(rig.manager->LoadKit("Keys"), 0);
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad) EXPECT_EQ(static_cast<int>(kit.Pads()[pad].Trigger), kKeys[pad]) << pad;
  check("a second load", rig.journal.Take());
}

// The drums play at the level the pages show (the setting, 60 % at first) from the start and
// after every song load, not only once the ARRANGER page was shown.
TEST(DrumValuesInCore, TheDrumLevelReachesTheMixAtStartAndAtASongLoad) {
  PanelRig rig;
  rig.manager->InitialLoad();
  // The first start: no song to load, the settings' defaults stand.
  EXPECT_EQ(rig.manager->LoadSong("[default]", 0, 0), 0);
  EXPECT_FLOAT_EQ(rig.audio->DrumTarget(), CAudioProcess::LevelOf(60.0f));

  CSettings& settings = rig.manager->Settings();
  settings.SetValue(settings.Find(0xB13, 4), 30.0f);
  ASSERT_NE(rig.manager->StoreSong("Quiet", 0), 0);
  settings.SetValue(settings.Find(0xB13, 4), 90.0f);
  rig.audio->SetParam(0, 0x154B13, 90.0f);
  ASSERT_NE(rig.manager->LoadSong("Quiet", 0, 0), 0);
  EXPECT_FLOAT_EQ(rig.audio->DrumTarget(), CAudioProcess::LevelOf(30.0f));
}

// The song's drum level is what the ARRANGER and DRUM KIT labels show after its load, the page
// shown during the load or hidden, and the next detent steps from it.
TEST(DrumValuesInCore, TheDrumLevelLabelsShowTheLoadedSongsLevel) {
  PanelRig rig;
  rig.manager->InitialLoad();
  const int arranger = rig.TabNamed("ARRANGER");
  const int drumTab = rig.TabNamed("DRUM");
  ASSERT_GE(arranger, 0);
  ASSERT_GE(drumTab, 0);
  auto* song = dynamic_cast<appVA_Arrange*>(rig.manager->MainMenu()->GetTabItem(arranger)->ActivePanel());
  auto* drums = dynamic_cast<appVA_DrumSampler*>(rig.manager->MainMenu()->GetTabItem(drumTab)->ActivePanel());
  ASSERT_NE(song, nullptr);
  ASSERT_NE(drums, nullptr);
  drums->Tabs()->setActiveTab(0);
  CSettings& settings = rig.manager->Settings();
  const struct {
    const char* name;
    float level;
    int shown;  // the tab shown during the load
  } songs[] = {{"Soft", 30.0f, arranger}, {"Loud", 85.0f, drumTab}, {"Mid", 47.0f, rig.TabNamed("MASTER")}};
  for (const auto& s : songs) {
    settings.SetValue(settings.Find(0xB13, 4), s.level);
    ASSERT_NE(rig.manager->StoreSong(s.name, 0), 0);
  }
  settings.SetValue(settings.Find(0xB13, 4), 60.0f);
  for (const auto& s : songs) {
    SCOPED_TRACE(s.name);
    ASSERT_GE(s.shown, 0);
    rig.manager->MainMenu()->setActiveTab(s.shown);
    ASSERT_NE(rig.manager->LoadSong(s.name, 0, 0), 0);
    for (uxValueLabel* label : {song->DrumLevel(), drums->Kit()->Level()}) {
      EXPECT_FLOAT_EQ(label->GetFloatValue(), s.level) << label->getLabelText();
      EXPECT_EQ(std::string(label->getText()), std::to_string(static_cast<int>(s.level))) << label->getLabelText();
    }
    EXPECT_FLOAT_EQ(rig.manager->GetSetting(appVA_Arrange::kDrumLevelUid), s.level);
  }
  rig.manager->MainMenu()->setActiveTab(arranger);
  tagUX_Message down(UX_MSG_ENCODER_EVENT, 0, 131);
  rig.manager->SendMessage(&down);
  EXPECT_FLOAT_EQ(rig.manager->GetSetting(appVA_Arrange::kDrumLevelUid), 46.0f);
  EXPECT_FLOAT_EQ(song->DrumLevel()->GetFloatValue(), 46.0f);
  rig.manager->MainMenu()->setActiveTab(drumTab);
  EXPECT_FLOAT_EQ(drums->Kit()->Level()->GetFloatValue(), 46.0f);
}

}  // namespace
