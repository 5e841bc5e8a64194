// Values that reach the pages and the sound from outside the panel (the host link, a kit),
// at and beyond the ends of their controls' ranges: what the page shows is what plays, and the
// next detent moves on from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/host/HostUIManager.h"
#include "data/CDataSetSampler.h"
#include "pages/drum/appVA_DrumInstrument.h"
#include "pages/drum/appVA_DrumSampler.h"
#include "pages/editors/modOsc.h"
#include "pages/voice/appVA_VOICE.h"
#include "tests/app/PanelRig.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {

using app_test::PanelRig;

constexpr int kHostDrumValue = 1;
constexpr int kUp = 130;
constexpr int kDown = 131;

// The last value the drum player heard for this parameter; empty when it heard none.
std::string HeardLast(const std::vector<std::string>& journal, uint32_t uid) {
  char key[48];
  std::snprintf(key, sizeof key, "uid %X value ", uid);
  std::string last;
  for (const std::string& l : journal)
    if (l.find("drums param") != std::string::npos)
      if (const auto at = l.find(key); at != std::string::npos) last = l.substr(at + std::string(key).size());
  return last;
}

float Kept(const KitPad& row, uint32_t ctrl) {
  switch (ctrl) {
    case CDataSetSampler::kCtrlLevel: return row.Level;
    case CDataSetSampler::kCtrlPan: return row.Pan;
    case CDataSetSampler::kCtrlPitch: return row.Pitch;
    case CDataSetSampler::kCtrlStart: return row.Start;
    case CDataSetSampler::kCtrlEnd: return row.End;
    case CDataSetSampler::kCtrlFadeOut: return row.FadeOut;
    case CDataSetSampler::kCtrlSideChainLevel: return row.SideChainLevel;
    case CDataSetSampler::kCtrlVelAmt: return row.VelAmt;
    default: return static_cast<float>(row.Trigger);
  }
}

// A host value beyond its control's range is held to the range: the pad plays, the kit keeps
// and the page shows the end of the range, and a detent back moves one step from it.
TEST(OutsideValues, AHostDrumValueBeyondItsRangeIsHeldToIt) {
  PanelRig rig;
  HostUIManager link;
  link.init(rig.manager.get(), -1);
  const int drumTab = rig.TabNamed("DRUM");
  ASSERT_GE(drumTab, 0);
  auto* drums = dynamic_cast<appVA_DrumSampler*>(rig.manager->MainMenu()->GetTabItem(drumTab)->ActivePanel());
  ASSERT_NE(drums, nullptr);

  struct Case {
    const char* what;
    int pad;
    uint32_t ctrl;
    int label;  // -1: no page edits the pad
    float sent;
    float held;  // what plays and shows
    float kept;  // what the kit keeps (the trigger as its key)
  } cases[] = {
      {"kick level huge", 0, CDataSetSampler::kCtrlLevel, appVA_DrumInstrument::kLevel, 1e9f, 100, 100},
      {"kick level negative", 0, CDataSetSampler::kCtrlLevel, appVA_DrumInstrument::kLevel, -40, 0, 0},
      {"hat pan far right", 3, CDataSetSampler::kCtrlPan, appVA_DrumInstrument::kPan, 500, 100, 100},
      {"snare pitch far down", 1, CDataSetSampler::kCtrlPitch, appVA_DrumInstrument::kPitch, -1e6f, -100, -100},
      {"tom end past the sample", 5, CDataSetSampler::kCtrlEnd, appVA_DrumInstrument::kEnd, 250, 100, 100},
      {"clap side-chain negative", 2, CDataSetSampler::kCtrlSideChainLevel, appVA_DrumInstrument::kSidechain, -3,
       0, 0},
      {"key choice past the last key", 6, CDataSetSampler::kCtrlTrigger, appVA_DrumInstrument::kKey, 1e9f,
       appVA_DrumInstrument::kLastKey - 26, appVA_DrumInstrument::kLastKey},
      {"pad 15 level huge", 14, CDataSetSampler::kCtrlLevel, -1, 1e9f, 100, 100},
      {"pad 16 pitch far up", 15, CDataSetSampler::kCtrlPitch, -1, 3e7f, 100, 100},
      {"pad 16 velocity amount negative", 15, CDataSetSampler::kCtrlVelAmt, -1, -1e4f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.journal.Take();
    link.OnValue(kHostDrumValue, c.pad, static_cast<int>(c.ctrl), c.sent);
    const uint32_t uid = 0x40000u | static_cast<uint32_t>(c.pad) << 12 | c.ctrl;
    const std::string heard = HeardLast(rig.journal.Take(), uid);
    ASSERT_FALSE(heard.empty());
    EXPECT_FLOAT_EQ(std::strtof(heard.c_str(), nullptr), c.held);
    EXPECT_FLOAT_EQ(Kept(rig.manager->Kit().Pads()[c.pad], c.ctrl), c.kept);
    if (c.label < 0) continue;
    rig.manager->MainMenu()->setActiveTab(drumTab);
    drums->Tabs()->setActiveTab(3 + c.pad);
    uxValueLabel* label = drums->Instrument(c.pad)->ValueLabel(c.label);
    EXPECT_FLOAT_EQ(label->GetFloatValue(), c.held);
    // Touched to answer its encoder, the label steps back one detent from the end it shows.
    const uxRECT* r = label->getClientRect();
    for (int type : {TYPE_PRESS, TYPE_RELEASE}) {
      tagUX_Message touch(UX_MSG_TOUCH_EVENT, r->left + r->width / 2, r->top + r->height / 2, type);
      rig.manager->SendMessage(&touch);
    }
    const int code = c.held > 0 ? kDown : kUp;
    tagUX_Message turn(UX_MSG_ENCODER_EVENT, static_cast<int>((label->GetUserData() & 0xFFF) / 8), code);
    rig.manager->SendMessage(&turn);
    EXPECT_FLOAT_EQ(label->GetFloatValue(), c.held + (code == kDown ? -1.0f : 1.0f));
    rig.manager->MainMenu()->setActiveTab(0);
  }
  // A control the drum pads do not have (the sample's name, the play mode) is no value the
  // host sets: nothing reaches the pad.
  for (uint32_t ctrl : {0xA01u, 0xA0Cu, 0x000u, 0xFFFu}) {
    rig.journal.Take();
    link.OnValue(kHostDrumValue, 15, static_cast<int>(ctrl), 1.0f);
    EXPECT_TRUE(HeardLast(rig.journal.Take(), 0x4F000u | ctrl).empty()) << std::hex << ctrl;
  }
  rig.manager->SetHostLink(nullptr);
}

}  // namespace

namespace {

void TouchAt(PanelRig& rig, uxBaseElement* e) {
  const uxRECT* r = e->getClientRect();
  for (int type : {TYPE_PRESS, TYPE_RELEASE}) {
    tagUX_Message touch(UX_MSG_TOUCH_EVENT, r->left + r->width / 2, r->top + r->height / 2, type);
    rig.manager->SendMessage(&touch);
  }
}

void Turn(PanelRig& rig, uxValueLabel* l, int code, int detents = 1) {
  for (int i = 0; i < detents; ++i) {
    tagUX_Message turn(UX_MSG_ENCODER_EVENT, static_cast<int>((l->GetUserData() & 0xFFF) / 8), code);
    rig.manager->SendMessage(&turn);
  }
}

void CollectTableLabels(uxBaseElement* e, std::vector<uxValueLabel*>& out) {
  if (auto* label = dynamic_cast<uxValueLabel*>(e)) {
    if (label->hasConvertFunction() && label->isEnabled() && !label->isGrayed() && label->isActive()) out.push_back(label);
  } else if (auto* osc = dynamic_cast<modOsc*>(e)) {
    // The oscillator's editors are its own: the one shown.
    CollectTableLabels(osc->Shown(), out);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectTableLabels(child, out);
  }
}

using app_test::PanelRig;

// A table's label (a time, a rate, a frequency) set by a reload (a program change, a song
// load) to a value its own turns reach steps on from that value, as it does after the turns.
TEST(OutsideValues, ATableLabelSetByAReloadStepsOnFromTheValueShown) {
  PanelRig rig;
  rig.manager->SelectPart(0);
  uxTabCtrl* menu = rig.manager->MainMenu();
  appVA_VOICE* voice = nullptr;
  int voiceTab = -1;
  for (int i = 0; i < menu->GetTabCount() && voice == nullptr; ++i)
    for (int p = 0; p < menu->GetTabItem(i)->GetPanelCount() && voice == nullptr; ++p)
      if ((voice = dynamic_cast<appVA_VOICE*>(menu->GetTabItem(i)->GetPanel(p))) != nullptr) voiceTab = i;
  ASSERT_NE(voice, nullptr);
  menu->setActiveTab(voiceTab);
  std::vector<uxSelectCtrl*> selectors;
  for (uxBaseElement* child : *voice->GetElementList())
    if (auto* s = dynamic_cast<uxSelectCtrl*>(child)) selectors.push_back(s);
  int checked = 0;
  for (uxSelectCtrl* s : selectors) {
    TouchAt(rig, s);
    uxPanelCtrl* open = nullptr;
    for (int i = 0; i < appVA_VOICE::kEditors; ++i)
      if (voice->EditorPanel(i) != nullptr && voice->EditorPanel(i)->isEnabled()) open = voice->EditorPanel(i);
    if (open == nullptr) continue;
    // The resonator is the oscillator type whose editor has table labels (its times).
    if (auto* osc = dynamic_cast<modOsc*>(open)) {
      const std::string name = osc->getName();
      const int typeKey = 0x12A + 16 * (name[name.find_last_of("123456789")] - '1');
      for (int i = 0; i < modOsc::kTypes && osc->OscType() != modOsc::kResonator; ++i) {
        float next = 6.0f;
        tagUX_Message step(EN_MSG_SET_VALUE, typeKey, 0, &next);
        osc->OnMessage(&step);
      }
    }
    std::vector<uxValueLabel*> labels;
    CollectTableLabels(open, labels);
    for (uxValueLabel* l : labels) {
      SCOPED_TRACE(std::string(open->getName()) + " \"" + l->getLabelText() + "\"");
      if (!l->isChecked()) TouchAt(rig, l);
      if (!l->isChecked()) continue;
      // Five detents up give a value the table holds, one more the entry above it.
      Turn(rig, l, kUp, 5);
      const float stored = rig.manager->GetParamById(l->GetID());
      const std::string five = l->getText();
      Turn(rig, l, kUp);
      const std::string six = l->getText();
      Turn(rig, l, kDown, 12);
      if (five == six || std::string(l->getText()) == five) continue;  // the table's top, or no steps
      ++checked;
      rig.manager->SetParamById(l->GetID(), stored);
      tagUX_Message reload(UX_MSG_VALUES_CHANGED, -1, 0);
      rig.manager->SendMessage(&reload);
      EXPECT_EQ(std::string(l->getText()), five);
      Turn(rig, l, kUp);
      EXPECT_EQ(std::string(l->getText()), six);
    }
    open->Close(true);
  }
  EXPECT_GT(checked, 5);
}

}  // namespace

namespace {

using app_test::PanelRig;

// A label a mode hides (an LFO's RATE while it is synced, shown as "-") takes no turn: the
// encoder changes nothing the page does not show.
TEST(OutsideValues, AnInactiveLabelTakesNoTurn) {
  PanelRig rig;
  rig.manager->SelectPart(0);
  rig.manager->SetParamById(0x506, 2);  // LFO 1 synced to the tempo
  tagUX_Message reload(UX_MSG_VALUES_CHANGED, -1, 0);
  rig.manager->SendMessage(&reload);
  uxTabCtrl* menu = rig.manager->MainMenu();
  appVA_VOICE* voice = nullptr;
  for (int i = 0; i < menu->GetTabCount() && voice == nullptr; ++i)
    for (int p = 0; p < menu->GetTabItem(i)->GetPanelCount() && voice == nullptr; ++p)
      if ((voice = dynamic_cast<appVA_VOICE*>(menu->GetTabItem(i)->GetPanel(p))) != nullptr) menu->setActiveTab(i);
  ASSERT_NE(voice, nullptr);
  int found = 0;
  for (uxBaseElement* child : *voice->GetElementList()) {
    auto* s = dynamic_cast<uxSelectCtrl*>(child);
    if (s == nullptr) continue;
    TouchAt(rig, s);
    uxPanelCtrl* open = nullptr;
    for (int i = 0; i < appVA_VOICE::kEditors; ++i)
      if (voice->EditorPanel(i) != nullptr && voice->EditorPanel(i)->isEnabled()) open = voice->EditorPanel(i);
    if (open == nullptr) continue;
    std::vector<uxValueLabel*> labels;
    std::vector<uxBaseElement*> todo(open->GetElementList()->begin(), open->GetElementList()->end());
    while (!todo.empty()) {
      uxBaseElement* e = todo.back();
      todo.pop_back();
      if (auto* l = dynamic_cast<uxValueLabel*>(e)) labels.push_back(l);
      else if (auto* p = dynamic_cast<uxPanelCtrl*>(e))
        for (uxBaseElement* c : *p->GetElementList())
          if (c != nullptr) todo.push_back(c);
    }
    for (uxValueLabel* l : labels) {
      if (l->GetID() != 0x501) continue;
      ++found;
      EXPECT_FALSE(l->isActive());
      const float stored = rig.manager->GetParamById(0x501);
      Turn(rig, l, kUp, 3);
      EXPECT_FLOAT_EQ(rig.manager->GetParamById(0x501), stored);
    }
    open->Close(true);
  }
  EXPECT_EQ(found, 1);
}

}  // namespace
