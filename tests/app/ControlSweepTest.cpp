// Every value label of every page, walked in the application core: each tab (and each tab
// inside it) is shown in turn and every label that answers an encoder there, or that a touch
// makes answer it, is turned one detent up and one down from what the page shows after a kit
// or song load; so are every effect type's labels in a slot and the labels a choice of their
// module makes active. The label must start from its shown value, move one step, move alone,
// and its value must reach the engine (or the effect slot, the setting, the clip); after the
// song's walks a page tree built anew shows what the walked one shows. The controller walks
// learn every learnable label (the effect labels of every type included) and move it by its
// controller to 0, 64 and 127.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ParamRouting.h"
#include "app/host/HostUIManager.h"
#include "audio/CSamplePlayer.h"
#include "data/CDataSetSampler.h"
#include "data/CDataSets.h"
#include "data/ParamRange.h"
#include "data/ParamUid.h"
#include "platform/Paths.h"
#include "tests/app/PageMessages.h"
#include "tests/app/PanelRig.h"
#include "tests/engine/VoiceRig.h"
#include "midi/CClipCore.h"
#include "pages/editors/modMatrix.h"
#include "pages/editors/modOSCCfg.h"
#include "pages/editors/modOsc.h"
#include "pages/drum/appVA_DrumInstrument.h"
#include "pages/effects/appVA_Effects.h"
#include "pages/midi/appVA_MidiTrackFiles.h"
#include "pages/midi/appVA_MidiTrackSeq.h"
#include "pages/master/appVA_Master.h"
#include "pages/part/appVA_Part.h"
#include "pages/seq/SeqClips.h"
#include "pages/seq/appVA_Sequencer.h"
#include "pages/StandardPages.h"
#include "pages/voice/appVA_VOICE.h"
#include "tests/support/RunCommand.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxValueLabel.h"
#if SYNTH_HAS_FACTORY
#include "tools/factory/FactoryBank.h"
#endif

namespace {

using app_test::PanelRig;

constexpr int kUp = 130;
constexpr int kDown = 131;
constexpr int kPush = 132;
constexpr int kEncoderA = 144;

// Value types that an encoder does not move, and the two-nibble one (a nibble moves by 16).
bool Steppable(uxValueLabel* l) {
  const int t = l->GetValueType();
  return t > 0 && t <= 18 && t != 12 && t != 13;
}

// Every label, or (shown) only those of the tabs shown: the ones an encoder event reaches.
void CollectLabels(uxBaseElement* e, std::vector<uxValueLabel*>& out, bool shown) {
  if (auto* label = dynamic_cast<uxValueLabel*>(e)) {
    out.push_back(label);
  } else if (auto* tabs = dynamic_cast<uxTabCtrl*>(e)) {
    for (int i = 0; i < tabs->GetTabCount(); ++i)
      if (!shown || i == tabs->getActiveTab()) CollectLabels(tabs->GetTabItem(i), out, shown);
  } else if (auto* item = dynamic_cast<uxTabItemCtrl*>(e)) {
    for (int i = 0; i < item->GetPanelCount(); ++i)
      if (item->GetPanel(i) != nullptr) CollectLabels(item->GetPanel(i), out, shown);
  } else if (auto* osc = dynamic_cast<modOsc*>(e)) {
    // An oscillator's editors are its own, not its elements: one shown at a time.
    if (!shown || osc->ConfigShown()) CollectLabels(osc->Config(), out, shown);
    for (int t = 0; t < modOsc::kTypes; ++t)
      if (!shown || (!osc->ConfigShown() && osc->Shown() == osc->Editor(t))) CollectLabels(osc->Editor(t), out, shown);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectLabels(child, out, shown);
    // The voice page's module editors are its own, opened over it by its selectors.
    if (auto* voice = dynamic_cast<appVA_VOICE*>(panel))
      for (int i = 0; i < appVA_VOICE::kEditors; ++i)
        if (voice->EditorPanel(i) != nullptr && (!shown || voice->EditorPanel(i)->isEnabled()))
          CollectLabels(voice->EditorPanel(i), out, shown);
  }
}

// The sequencer pages: their labels' values live in the track's edit clip and the launcher.
void CollectSequencers(uxBaseElement* e, std::vector<appVA_Sequencer*>& out) {
  if (auto* seqPage = dynamic_cast<appVA_Sequencer*>(e)) {
    out.push_back(seqPage);
  } else if (auto* tabs = dynamic_cast<uxTabCtrl*>(e)) {
    for (int i = 0; i < tabs->GetTabCount(); ++i) CollectSequencers(tabs->GetTabItem(i), out);
  } else if (auto* item = dynamic_cast<uxTabItemCtrl*>(e)) {
    for (int i = 0; i < item->GetPanelCount(); ++i)
      if (item->GetPanel(i) != nullptr) CollectSequencers(item->GetPanel(i), out);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectSequencers(child, out);
  }
}

// The effects pages.
void CollectEffects(uxBaseElement* e, std::vector<appVA_Effects*>& out) {
  if (auto* fx = dynamic_cast<appVA_Effects*>(e)) {
    out.push_back(fx);
  } else if (auto* tabs = dynamic_cast<uxTabCtrl*>(e)) {
    for (int i = 0; i < tabs->GetTabCount(); ++i) CollectEffects(tabs->GetTabItem(i), out);
  } else if (auto* item = dynamic_cast<uxTabItemCtrl*>(e)) {
    for (int i = 0; i < item->GetPanelCount(); ++i)
      if (item->GetPanel(i) != nullptr) CollectEffects(item->GetPanel(i), out);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectEffects(child, out);
  }
}

// The tab controls directly inside a page (not those inside another tab control).
void CollectTabs(uxBaseElement* e, std::vector<uxTabCtrl*>& out) {
  if (auto* tabs = dynamic_cast<uxTabCtrl*>(e)) {
    out.push_back(tabs);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectTabs(child, out);
  }
}

// A long press on the label: learning starts (or, learned, the controller is forgotten).
void LongPress(uxValueLabel* l) {
  const uxRECT* r = l->getClientRect();
  const int x = r->left + r->width / 2, y = r->top + r->height / 2;
  tagUX_Message press(UX_MSG_TOUCH_EVENT, x, y, TYPE_PRESS);
  l->OnMessage(&press);
  for (int i = 0; i < 31; ++i) {
    tagUX_Message tick(UX_MSG_TICK_EVENT, 0, 0);
    l->OnMessage(&tick);
  }
  l->OnPaint();
  tagUX_Message release(UX_MSG_TOUCH_EVENT, x, y, TYPE_RELEASE);
  l->OnMessage(&release);
}

struct Shown {
  std::string text;
  float value;
  bool operator==(const Shown& o) const { return text == o.text && value == o.value; }
};

Shown ShownOf(uxValueLabel* l) { return {std::string(l->getText()) + "|" + l->getUnitText(), l->GetFloatValue()}; }

// A pad's value as the kit holds it: the key as the drum player's position for it.
bool KitHeld(PanelRig& rig, uint32_t uid, float& held) {
  if (routing::IsSetting(uid) || routing::Kind(uid) != 4 || routing::Instance(uid) >= 16) return false;
  const KitPad& pad = rig.manager->Kit().Pads()[routing::Instance(uid)];
  switch (routing::Ctrl(uid)) {
    case 0xA02: held = pad.Pitch; return true;
    case 0xA03: held = pad.Pan; return true;
    case 0xA04: held = pad.Level; return true;
    case 0xA05: held = pad.VelAmt; return true;
    // The KEY label's position for the key held, within the list or beyond it either side.
    case 0xA06:
      held = CSamplePlayer::TriggerPosition(static_cast<int32_t>(pad.Trigger));
      return true;
    case 0xA08: held = pad.Start; return true;
    case 0xA09: held = pad.End; return true;
    case 0xA0A: held = pad.FadeOut; return true;
    case 0xA0B: held = pad.SideChainLevel; return true;
    default: return false;
  }
}

// What a label draws against what the part holds for its value (never a page's own copy): a
// fault's text, empty when they agree or the part holds no row for the label.
std::string DrawnAgainstHeld(PanelRig& rig, uxValueLabel* l) {
  const auto uid = static_cast<uint32_t>(l->GetID());
  float held = 0.0f;
  if (l->GetID() <= 0 || !l->isActive() || l->isGrayed() || l->GetValueType() == 14 ||
      !(static_cast<uxHost&>(*rig.manager).HeldValue(uid, held) || KitHeld(rig, uid, held)))
    return "";
  l->OnPaint();
  const std::string text = l->getText();
  if (l->hasConvertFunction()) {
    // A table's label shows the number the part takes, to the places it prints.
    const std::size_t point = text.find('.');
    const float places = point == std::string::npos ? 0.0f : static_cast<float>(text.size() - point - 1);
    const float within = 0.5f * std::pow(10.0f, -places) + 1e-4f;
    if (std::fabs(held - std::strtof(text.c_str(), nullptr)) <= within * std::max(1.0f, std::fabs(held) * 1e-6f))
      return "";
  } else if (l->GetFloatValue() == held) {
    // A drum KEY label also names the key the kit holds.
    if (routing::IsSetting(uid) || routing::Kind(uid) != 4 || routing::Ctrl(uid) != 0xA06 || routing::Instance(uid) >= 16)
      return "";
    const auto key = static_cast<int32_t>(rig.manager->Kit().Pads()[routing::Instance(uid)].Trigger);
    const std::string named = appVA_DrumInstrument::KeyText(std::max(key, 0));
    if (text + ":" + l->getUnitText() == named) return "";
  }
  return "draws \"" + text + "\" (" + std::to_string(l->GetFloatValue()) + "), the part holds " + std::to_string(held);
}

// What the engine fakes heard last for each value: the parts' sound values (the bulk of a
// load and each live change) and the pads'.
class EngineHeard {
 public:
  void Take(PanelRig& rig) { Feed(rig.journal.Take()); }
  void Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const char* text = line.c_str();
      if (line.rfind("drums ", 0) == 0) text += 6;
      int rt = 0, part = 0;
      unsigned uid = 0;
      float value = 0.0f;
      if (std::sscanf(text, "param rt %d part %d uid %X value %f", &rt, &part, &uid, &value) == 4) heard_[uid] = value;
    }
  }
  const float* Find(uint32_t uid) const {
    const auto it = heard_.find(uid);
    return it == heard_.end() ? nullptr : &it->second;
  }

 private:
  std::map<uint32_t, float> heard_;
};

class Sweep {
 public:
  // By default each label is turned by its encoder; with `controller` each one that learns
  // controllers learns one and is moved by it instead.
  explicit Sweep(PanelRig& rig, bool controller = false) : rig_(rig), controller_(controller) {}
  // What the engine heard during the walk goes on to `heard` as well.
  void Report(EngineHeard* heard) { heard_ = heard; }

  // The pages of one part (the part pages follow the part chosen) and all the others.
  void Run(const std::string& part) {
    all_.clear();
    CollectLabels(rig_.manager->MainMenu(), all_, false);
    sequencers_.clear();
    CollectSequencers(rig_.manager->MainMenu(), sequencers_);
    Explore(rig_.manager->MainMenu(), part);
  }
  const std::vector<std::string>& Faults() const { return faults_; }
  int Turned() const { return static_cast<int>(swept_.size()); }
  int Editors() const { return editors_; }
  const std::set<uxValueLabel*>& Swept() const { return swept_; }

 private:
  void Explore(uxTabCtrl* tabs, const std::string& path) {
    for (int i = 0; i < tabs->GetTabCount(); ++i) {
      uxTabItemCtrl* item = tabs->GetTabItem(i);
      if (item == nullptr || item->getKind() != uxTabItemCtrl::kTab) continue;
      tabs->setActiveTab(i);
      const std::string here = path + "/" + item->getTabName();
      TurnLive(here);
      TurnAwakened(here);
      for (int p = 0; p < item->GetPanelCount(); ++p) {
        uxPanelCtrl* panel = item->GetPanel(p);
        if (panel == nullptr) continue;
        ExploreInner(panel, here);
        if (auto* voice = dynamic_cast<appVA_VOICE*>(panel)) ExploreEditors(voice, here);
        if (auto* fx = dynamic_cast<appVA_Effects*>(panel)) ExploreEffects(fx, here);
      }
    }
  }

  void ExploreInner(uxPanelCtrl* panel, const std::string& path) {
    std::vector<uxTabCtrl*> inner;
    CollectTabs(panel, inner);
    for (uxTabCtrl* t : inner) {
      const int was = t->getActiveTab();
      Explore(t, path);
      t->setActiveTab(was);
    }
  }

  // Each selector of the voice page opens its editor: its labels are turned there, then it
  // closes.
  void ExploreEditors(appVA_VOICE* voice, const std::string& path) {
    std::vector<uxSelectCtrl*> selectors;
    for (uxBaseElement* child : *voice->GetElementList())
      if (auto* s = dynamic_cast<uxSelectCtrl*>(child)) selectors.push_back(s);
    for (uxSelectCtrl* s : selectors) {
      TouchAt(s);
      uxPanelCtrl* open = nullptr;
      for (int i = 0; i < appVA_VOICE::kEditors; ++i)
        if (voice->EditorPanel(i) != nullptr && voice->EditorPanel(i)->isEnabled()) open = voice->EditorPanel(i);
      if (open == nullptr) continue;
      ++editors_;
      const std::string here = path + "/" + open->getName();
      if (auto* osc = dynamic_cast<modOsc*>(open)) {
        ExploreOscillator(osc, here);
      } else {
        TurnLive(here);
        TurnAwakened(here);
        ExploreInner(open, here);
      }
      open->Close(true);
    }
  }

  // Each oscillator type's editor in turn (the panel's type key steps through them), then the
  // configuration behind the page's icon. The oscillator is the number its caption ends on.
  void ExploreOscillator(modOsc* osc, const std::string& path) {
    const std::string name = osc->getName();
    const std::size_t digit = name.find_last_of("123456789");
    if (digit == std::string::npos) {
      faults_.push_back(path + ": no oscillator number in its caption");
      return;
    }
    const int typeKey = 0x12A + 16 * (name[digit] - '1');
    // The switch names its part in the message's flag, as the panel's frames do; the part is the
    // letter the sweep's path begins with.
    const int part = path.size() > 5 ? path[5] - 'A' : 0;
    for (int t = 0; t < modOsc::kTypes; ++t) {
      ++editors_;
      TurnLive(path + "/" + modOsc::TypeText(osc->OscType()));
      const int was = osc->OscType();
      float next = 6.0f;
      tagUX_Message step(EN_MSG_SET_VALUE, typeKey, part, &next);
      osc->OnMessage(&step);
      if (osc->OscType() == was) faults_.push_back(path + ": the type key left the type at " + std::to_string(was));
    }
    osc->ShowConfig(true);
    if (osc->ConfigShown()) {
      ++editors_;
      TurnLive(path + "/config");
    }
    osc->ShowConfig(false);
  }

  // Each effect type in a slot of its own (the one it stands in, else an empty one), chosen as
  // a touch on its row chooses it: the labels its panel drives are turned there. The panels
  // share one set of labels, turned again for each type.
  void ExploreEffects(appVA_Effects* fx, const std::string& path) {
    uxValueLabel* type = fx->Label(appVA_Effects::kTypeLabel);
    for (int t = 1; t < appVA_Effects::kTypes; ++t) {
      int slot = -1;
      std::string name;
      for (int s = 0; s < appVA_Effects::kSlots && slot < 0; ++s) {
        if (!fx->TypeInUse(t)) break;
        ChooseSlot(fx, s);
        if (fx->CurrentType() == t) slot = s;
      }
      for (int s = 0; s < appVA_Effects::kSlots && slot < 0; ++s) {
        if (std::string(fx->TypeButton(s)->GetText()) != "----") continue;
        ChooseSlot(fx, s);
        for (int i = 0; i < 2 * appVA_Effects::kTypes; ++i) Detent(type, kDown);
        for (int i = 0; i < 2 * t; ++i) Detent(type, kUp);
        name = type->getText();
        Detent(type, kPush);
        if (fx->CurrentType() == t && fx->SelectedSlot() == s) slot = s;
      }
      if (slot < 0) {
        faults_.push_back(path + ": effect type " + std::to_string(t) + " " + name + " stands in no slot chosen");
        continue;
      }
      for (int entry = 0; entry < appVA_Effects::kLabelSet; ++entry)
        if (entry != appVA_Effects::kTypeLabel) swept_.erase(fx->LabelSet()[entry]);
      const int movedBefore = moved_;
      TurnLive(path + "/slot " + std::to_string(slot + 1) + " " + fx->TypeButton(slot)->GetText());
      // Every type's values answer a learned controller, as every other page's do.
      if (controller_ && moved_ == movedBefore)
        faults_.push_back(path + ": no label of effect type " + fx->TypeButton(slot)->GetText() + " learns a controller");
    }
  }

  void ChooseSlot(appVA_Effects* fx, int slot) {
    fx->Table()->selectRow(slot, true);
    tagUX_Message chosen(UX_MSG_TABLE_ITEM_SEL, slot, 0);
    rig_.manager->SendMessage(&chosen);
  }

  static bool Answers(uxValueLabel* l) {
    return l->isFocus() && l->isChecked() && l->isEnabled() && !l->isGrayed() && l->isActive() && Steppable(l);
  }

  void TurnLive(const std::string& path) {
    std::vector<uxValueLabel*> shown;
    CollectLabels(rig_.manager->MainMenu(), shown, true);
    for (uxValueLabel* l : shown) {
      if (swept_.count(l) != 0 || !l->isFocus() || !l->isEnabled() || l->isGrayed() || !l->isActive() ||
          !Steppable(l))
        continue;
      if (!l->isChecked()) Touch(l);
      if (!Answers(l)) continue;
      if (controller_ && !l->isMidiEnabled()) continue;
      swept_.insert(l);
      if (controller_)
        Move(l, path);
      else
        Turn(l, path);
    }
  }

  // Labels a choice of their module wakes (an envelope's RELEASE B and PEDAL, an LFO's NOTE
  // and DIV): each choice label of the same module steps through its choices, and the labels
  // each choice makes active are turned there; then the choice goes back to where it stood.
  void TurnAwakened(const std::string& path) {
    std::vector<uxValueLabel*> shown;
    CollectLabels(rig_.manager->MainMenu(), shown, true);
    std::set<int> modules;
    for (uxValueLabel* l : shown)
      if (swept_.count(l) == 0 && !l->isActive() && l->GetID() > 0 && Steppable(l) && l->isFocus() && l->isEnabled() &&
          !l->isGrayed())
        modules.insert(l->GetID() & ~0xFF);
    for (uxValueLabel* choice : shown) {
      if (modules.count(choice->GetID() & ~0xFF) == 0 || choice->GetStepCount() <= 1 || !choice->isActive() ||
          !choice->isFocus() || !choice->isEnabled() || choice->isGrayed() || !Steppable(choice))
        continue;
      const Shown start = ShownOf(choice);
      const int steps = choice->GetStepCount();
      for (int i = 0; i <= steps; ++i) Step(choice, kDown);
      for (int i = 0; i <= steps; ++i) {
        TurnLive(path + " at \"" + choice->getLabelText() + "\" " + ShownOf(choice).text);
        Step(choice, kUp);
      }
      for (int i = 0; i <= steps && !(ShownOf(choice) == start); ++i) Step(choice, kDown);
      if (!(ShownOf(choice) == start))
        faults_.push_back(path + " \"" + choice->getLabelText() + "\": its choices do not lead back to " + start.text);
    }
  }

  // A detent on a label, touched first when another label of its encoder holds the encoder.
  void Step(uxValueLabel* l, int code) {
    if (!l->isChecked()) Touch(l);
    Detent(l, code);
  }

  void Touch(uxValueLabel* l) { TouchAt(l); }

  void TouchAt(uxBaseElement* e) {
    const uxRECT* r = e->getClientRect();
    const int x = r->left + r->width / 2, y = r->top + r->height / 2;
    tagUX_Message press(UX_MSG_TOUCH_EVENT, x, y, TYPE_PRESS);
    rig_.manager->SendMessage(&press);
    tagUX_Message release(UX_MSG_TOUCH_EVENT, x, y, TYPE_RELEASE);
    rig_.manager->SendMessage(&release);
  }

  std::map<uxValueLabel*, Shown> Snapshot() {
    std::map<uxValueLabel*, Shown> s;
    for (uxValueLabel* l : all_) s[l] = ShownOf(l);
    return s;
  }

  void Detent(uxValueLabel* l, int code) {
    // As the panel names them: encoder A is 144, B 145 and so on.
    const int encoder = kEncoderA + static_cast<int>((l->GetUserData() & 0xFFF) / 8);
    tagUX_Message m(UX_MSG_ENCODER_EVENT, encoder, code);
    rig_.manager->SendMessage(&m);
  }

  std::string Name(uxValueLabel* l, const std::string& path) const {
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(l->GetID()));
    return path + " \"" + l->getLabelText() + "\" (" + id + ")";
  }

  // One detent, then what moved: the label itself by at most one step in the turn's
  // direction, nothing else.
  void CheckDetent(uxValueLabel* l, const std::string& name, const std::map<uxValueLabel*, Shown>& before,
                   int code) {
    const Shown was = before.at(l);
    const Shown now = ShownOf(l);
    if (!l->hasConvertFunction()) {
      const float step = l->GetValueType() == 14 ? 16.0f : (l->Detent() > 0.0f ? l->Detent() : 1.0f);
      const float moved = code == kUp ? now.value - was.value : was.value - now.value;
      if (!(moved >= 0.0f && moved <= step + 1e-3f))
        faults_.push_back(name + (code == kUp ? " up" : " down") + ": " + was.text + " " + std::to_string(was.value) +
                          " -> " + now.text + " " + std::to_string(now.value));
    }
    for (const auto& [other, shown] : before) {
      if (other == l || ShownOf(other) == shown) continue;
      faults_.push_back(name + (code == kUp ? " up" : " down") + " also moved \"" + other->getLabelText() + "\": " +
                        shown.text + " -> " + ShownOf(other).text);
    }
  }

  void CheckDrawn(uxValueLabel* l, const std::string& name) {
    if (const std::string fault = DrawnAgainstHeld(rig_, l); !fault.empty()) faults_.push_back(name + ": " + fault);
  }

  // The engine's journal holds the label's value for its parameter, for the parameters the
  // fakes record (the parts' and the drums').
  void CheckEngine(uxValueLabel* l, const std::string& name) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    const std::vector<std::string> lines = TakeJournal();
    const int kind = static_cast<int>((uid >> 16) & 15);
    if (l->GetID() > 0 && (uid & 0x100000) != 0 && !l->hasConvertFunction()) {
      // A setting (the mixer's, the MIDI inputs', the clock's) is kept where the engine and
      // the next start read it.
      if (std::fabs(rig_.manager->GetSetting(uid) - l->GetFloatValue()) > 1e-3f)
        faults_.push_back(name + ": the setting holds " + std::to_string(rig_.manager->GetSetting(uid)) +
                          ", the label shows " + ShownOf(l).text);
      return;
    }
    // An effect slot's value is kept in the part's data set, where the effects pass and a
    // reload read it.
    if (l->GetID() > 0 && (uid & 0x100000) == 0 && kind >= 8 && kind <= 11) {
      const float held = rig_.manager->GetParamById(l->GetID());
      // A table's label shows the number the effect takes, to the places it prints.
      const std::string text = l->getText();
      const std::size_t point = text.find('.');
      const float shown = l->hasConvertFunction() ? std::strtof(text.c_str(), nullptr) : l->GetFloatValue();
      const float places = point == std::string::npos ? 0.0f : static_cast<float>(text.size() - point - 1);
      const float within = l->hasConvertFunction() ? 0.5f * std::pow(10.0f, -places) + 1e-4f : 1e-3f;
      if (!(std::fabs(held - shown) <= within * std::max(1.0f, std::fabs(held) * 1e-6f)))
        faults_.push_back(name + ": the effect holds " + std::to_string(held) + ", the label shows " + ShownOf(l).text);
      return;
    }
    // Controls below 0x100 are the pages' own (the arpeggiator's, the sequencer's): no engine
    // parameter.
    if (l->GetID() <= 0 || (uid & 0x100000) != 0 || kind > 4 || (uid & 0xFFF) < 0x100 || l->hasConvertFunction())
      return;
    char key[32];
    std::snprintf(key, sizeof key, "uid %X value ", uid);
    std::string last;
    for (const std::string& line : lines)
      if (const auto at = line.find(key); at != std::string::npos) last = line.substr(at + std::string(key).size());
    // A matrix row reaches the engine as a whole route, once it has a source and a target.
    if ((uid & 0xF00) == 0xB00) return;
    if (last.empty()) {
      faults_.push_back(name + ": the engine heard nothing");
      return;
    }
    const float heard = std::strtof(last.c_str(), nullptr);
    // The trigger key goes to the engine as the choice, as the label holds it.
    if (std::fabs(heard - l->GetFloatValue()) > 1e-3f)
      faults_.push_back(name + ": the engine heard " + last + ", the label shows " + ShownOf(l).text);
  }

  // A value the choices lack (a kit's key beyond the KEY list): a detent goes to the nearest
  // choice in its direction, or, with none that way, leaves the value and tells no one.
  void TurnUnlisted(uxValueLabel* l, const std::string& name) {
    const float last = static_cast<float>(l->GetStepCount() - 1);
    for (const int code : {kUp, kDown}) {
      const float v = l->GetFloatValue();
      const bool above = v > last;
      const float want = (code == kUp) == above ? v : (above ? last : 0.0f);
      const Shown was = ShownOf(l);
      TakeJournal();
      Detent(l, code);
      const std::string turned = name + (code == kUp ? " up" : " down");
      if (l->GetFloatValue() != want || (want == v && !(ShownOf(l) == was)))
        faults_.push_back(turned + ": from the unlisted " + was.text + " to " + ShownOf(l).text + " " +
                          std::to_string(l->GetFloatValue()));
      if (want != v) CheckEngine(l, name);
      else if (!TakeJournal().empty()) faults_.push_back(turned + ": told the engine of a detent that moved nothing");
      CheckDrawn(l, turned);
      if (!(l->GetFloatValue() < 0.0f || l->GetFloatValue() > last)) return;
    }
  }

  void Turn(uxValueLabel* l, const std::string& path) {
    const std::string name = Name(l, path);
    if (std::getenv("SWEEP_LIST") != nullptr) std::fprintf(stderr, "TURN %s\n", name.c_str());
    if (!l->hasConvertFunction() && (l->GetValueType() == 8 || l->GetValueType() == 11) && l->GetStepCount() > 0 &&
        (l->GetFloatValue() < 0.0f || l->GetFloatValue() > static_cast<float>(l->GetStepCount() - 1))) {
      TurnUnlisted(l, name);
      return;
    }
    const Shown start = ShownOf(l);
    const float rawStart = l->GetFloatRawValue();
    TakeJournal();
    auto before = Snapshot();
    Detent(l, kUp);
    CheckDetent(l, name, before, kUp);
    CheckEngine(l, name);
    CheckDrawn(l, name + " up");
    CheckClip(l, name + " up");
    const Shown up = ShownOf(l);
    const float rawUp = l->GetFloatRawValue();
    before = Snapshot();
    Detent(l, kDown);
    CheckDetent(l, name, before, kDown);
    CheckEngine(l, name);
    CheckDrawn(l, name + " down");
    CheckClip(l, name + " down");
    const Shown down = ShownOf(l);
    // A label that neither detent moves answers its encoder in name only (a choice of one
    // has nowhere to go; a half-step choice moves its position by half a choice).
    if (up == start && down == start && rawUp == rawStart && !(l->GetValueType() == 11 && l->GetStepCount() <= 1)) {
      faults_.push_back(name + ": neither detent moves it from " + start.text);
      return;
    }
    if (l->hasConvertFunction()) {
      // A table's label steps from entry to entry: a value shown between two (a default of
      // 400 Hz) goes up to the entry above it and down to the one below.
      const float s0 = std::strtof(start.text.c_str(), nullptr), s1 = std::strtof(up.text.c_str(), nullptr),
                  s2 = std::strtof(down.text.c_str(), nullptr);
      if (s1 >= s0 - 1e-3f && s2 <= s0 + 1e-3f) return;
      // Shown below the table (a glide time of 0 s): up reaches the first entry, where the
      // bottom keeps the down detent.
      if (s1 >= s0 && down.text == up.text) {
        Detent(l, kDown);
        if (ShownOf(l).text == down.text) return;
      }
      faults_.push_back(name + ": from " + start.text + " up to " + up.text + " and down to " + down.text);
      return;
    }
    if (down.text == start.text) return;
    // At the top of its range the up detent moved nothing and the down one a step: one more
    // up must bring the start back.
    if (up.text == start.text) {
      Detent(l, kUp);
      if (ShownOf(l).text == start.text) return;
    }
    faults_.push_back(name + ": up and down from " + start.text + " end at " + ShownOf(l).text);
  }

  static int PartOf(uxValueLabel* l) { return static_cast<int>((l->GetUserData() >> 12) & 15); }

  // A sequencer label's value where it lives: the edit clip's mode and gate width, the
  // launcher's tempo.
  void CheckClip(uxValueLabel* l, const std::string& name) {
    for (appVA_Sequencer* page : sequencers_) {
      const int which = l == page->Label(0) ? 0 : l == page->Label(2) ? 2 : l == page->Label(3) ? 3 : -1;
      if (which < 0) continue;
      CClipCore* core = rig_.manager->ClipLauncher();
      float held = 0.0f;
      if (which == 3) {
        held = static_cast<float>(seq::Tempo(core));
      } else if (!seq::WithClip(core, page->Track(), page->EditClip(), [&](ClipData& c) {
                   held = which == 0 ? static_cast<float>(c.OpMode) : c.GateWidth;
                 })) {
        return;
      }
      if (std::fabs(held - l->GetFloatValue()) > 1e-3f)
        faults_.push_back(name + ": the clip holds " + std::to_string(held) + ", the label shows " + ShownOf(l).text);
    }
  }

  // Learned and moved by a controller to 0, 64 and 127: the label moves across its range,
  // every label of the same value follows it, the engine (or the clip) takes it, and the next
  // detent starts from it.
  void Move(uxValueLabel* l, const std::string& path) {
    const std::string name = Name(l, path);
    if (std::getenv("SWEEP_LIST") != nullptr) std::fprintf(stderr, "MOVE %s\n", name.c_str());
    ++moved_;
    constexpr int kCC = 20;
    const int part = PartOf(l);
    LongPress(l);
    if (l->GetMidiState() != STATE_MIDI_CC_LEARN) {
      // The map keeps controllers by UID: a label without one has nowhere to keep it.
      if (l->GetID() >= 0) faults_.push_back(name + ": a long press does not start learning");
      return;
    }
    rig_.manager->DispatchMidiCC(part, part, kCC, 0);
    if (rig_.manager->GetCCAssignment(static_cast<uint32_t>(l->GetID())) != kCC) {
      faults_.push_back(name + ": learning records no controller");
      LongPress(l);
      return;
    }
    float lowest = 0.0f;
    for (int u : {0, 64, 127}) {
      TakeJournal();
      const Shown was = ShownOf(l);
      rig_.manager->DispatchMidiCC(part, part, kCC, u);
      const Shown now = ShownOf(l);
      const std::string at = name + " at " + std::to_string(u);
      if (u == 0) lowest = now.value;
      if (u == 127 && !(now.value > lowest) && !(l->GetValueType() == 11 && l->GetStepCount() <= 1))
        faults_.push_back(at + ": the controller's range ends where it starts, at " + now.text);
      for (uxValueLabel* other : all_)
        if (other != l && other->GetID() == l->GetID() && other->isMidiEnabled() && !other->isGrayed() &&
            other->GetValueType() == l->GetValueType() && ShownOf(other).text != now.text)
          faults_.push_back(at + ": another label of the value shows " + ShownOf(other).text + ", this one " +
                            now.text);
      // A choice shows the entry its value names (a value past the list kept the old text).
      if (l->GetStepCount() > 0 && *l->getEnumText(0) != '\0' && !l->hasConvertFunction()) {
        std::string entry = l->getEnumText(static_cast<int>(now.value));
        if (const auto colon = entry.find(':', 1); colon != std::string::npos) entry.resize(colon);
        if (entry != l->getText())
          faults_.push_back(at + ": the value is choice " + std::to_string(now.value) + " (" + entry +
                            "), the label shows " + now.text);
      }
      if (!(was == now)) CheckEngine(l, at);
      CheckDrawn(l, at);
      CheckClip(l, at);
    }
    // The next detent starts from the controller's value and reaches where it goes.
    TakeJournal();
    auto before = Snapshot();
    Detent(l, kDown);
    CheckDetent(l, name + " after the controller", before, kDown);
    CheckEngine(l, name + " after the controller");
    CheckClip(l, name + " after the controller");
    LongPress(l);
    if (rig_.manager->GetCCAssignment(static_cast<uint32_t>(l->GetID())) >= 0)
      faults_.push_back(name + ": a second long press keeps the controller");
  }

  std::vector<std::string> TakeJournal() {
    std::vector<std::string> lines = rig_.journal.Take();
    if (heard_ != nullptr) heard_->Feed(lines);
    return lines;
  }

  PanelRig& rig_;
  bool controller_;
  EngineHeard* heard_ = nullptr;
  std::vector<appVA_Sequencer*> sequencers_;
  std::vector<uxValueLabel*> all_;
  std::set<uxValueLabel*> swept_;
  std::vector<std::string> faults_;
  int editors_ = 0;
  int moved_ = 0;
};

void SweepEveryPart(PanelRig& rig, Sweep& sweep) {
  for (int part = 0; part < 4; ++part) {
    rig.manager->SelectPart(part);
    sweep.Run(std::string("part ") + "ABCD"[part] + ":");
  }
}

std::string FaultList(const Sweep& sweep) {
  std::string all = std::to_string(sweep.Faults().size()) + " faults:\n";
  for (const std::string& f : sweep.Faults()) all += f + "\n";
  return all;
}

// A label of a value by its UID and its place among the labels of that UID, page order.
using LabelKey = std::pair<int, int>;

// The caption and text of every label that shows a value, in a page tree.
std::map<LabelKey, std::string> LiveTexts(PanelRig& rig) {
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::map<LabelKey, std::string> out;
  std::map<int, int> seen;
  for (uxValueLabel* l : all) {
    if (l->GetID() <= 0 || !l->isActive() || l->isGrayed()) continue;
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(l->GetID()));
    out[{l->GetID(), seen[l->GetID()]++}] = std::string("\"") + l->getLabelText() + "\" (" + id + ") " + ShownOf(l).text;
  }
  return out;
}

// A kit whose every pad differs from the built-in defaults, stored and loaded as a user's.
void LoadOddKit(PanelRig& rig) {
  std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/sampler/"));
  // Kit folders for the FILTER choices.
  for (const char* folder : {"808", "Acid"})
    std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/wave/drumkit/") + folder + "/kick");
  tagUX_Message rescan(APP_MSG_RESCAN_FILES, 0, 0);
  rig.manager->SendMessage(&rescan);
  CDataSetSampler& kit = rig.manager->Kit();
  app_test::SetOddPads(kit);
  ASSERT_NE(rig.manager->StoreKit("Sweep"), 0);
  ASSERT_NE(rig.manager->LoadKit("Sweep"), 0);
}

TEST(ControlSweep, EveryLabelStepsFromItsShownValueAloneAndTheEngineFollows) {
  PanelRig rig;
  LoadOddKit(rig);
  Sweep sweep(rig);
  SweepEveryPart(rig, sweep);
  // The walk reached the pages and the voice editors of every part.
  EXPECT_GT(sweep.Editors(), 4 * 10);
  EXPECT_GT(sweep.Turned(), 500);
  EXPECT_TRUE(sweep.Faults().empty()) << FaultList(sweep);
}

// Whatever a label is handed (a controller's end, a load's number, a page's set), it shows
// what the part then holds: the set may hold a value to the row's range, or refuse it and keep
// what it had, and the label that showed the offer would show what does not play.
TEST(ControlSweep, EveryPartLabelShowsWhatThePartHoldsAfterAnyOffer) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::vector<std::string> faults;
  int checked = 0;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (l->GetID() <= 0 || routing::IsSetting(uid) || routing::Kind(uid) == 4 ||
        routing::TargetOf(uid) == routing::Target::kNone || l->GetValueType() == 14)
      continue;
    CDataSets* ds = rig.manager->DataSet(routing::Part(uid));
    const ParamEntry* entry = ds ? ds->Entry(routing::DataSetRow(uid), static_cast<int>(routing::Instance(uid))) : nullptr;
    if (entry == nullptr) continue;
    ++checked;
    for (float offer : {1.0e6f, -1.0e6f, std::numeric_limits<float>::quiet_NaN()}) {
      l->SetFloatValue(offer);
      const float shown = l->GetFloatValue();
      if (!(shown == entry->value))
        faults.push_back(std::string("\"") + l->getLabelText() + "\" (" + std::to_string(uid) + ") offered " +
                         std::to_string(offer) + " shows " + std::to_string(shown) + " \"" + l->getText() +
                         "\", the part holds " + std::to_string(entry->value));
    }
  }
  EXPECT_GT(checked, 150);
  std::string list;
  for (std::size_t i = 0; i < faults.size() && i < 40; ++i) list += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " labels:\n" << list;
}

// Every label of every page draws what the part holds for its value, whatever moved it last:
// a learned controller at any position (pages that hand a controller's number on themselves
// included), a preset or a song load. The part may hold another than was offered: held to the
// row's range, or refused.
TEST(ControlSweep, EveryLabelDrawsWhatThePartHoldsWhateverMovedIt) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::vector<std::string> faults;
  int checked = 0;
  auto check = [&](uxValueLabel* l, const std::string& when) {
    ++checked;
    const std::string fault = DrawnAgainstHeld(rig, l);
    if (fault.empty()) return;
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(l->GetID()));
    faults.push_back(when + " \"" + l->getLabelText() + "\" (" + id + ") " + fault);
  };
#if SYNTH_HAS_FACTORY
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  for (uxValueLabel* l : all) check(l, "song load");
#endif
  constexpr int kCC = 20;
  std::set<int> learned;
  all.clear();
  CollectLabels(rig.manager->MainMenu(), all, false);
  for (uxValueLabel* l : all) {
    float held = 0.0f;
    if (l->GetID() <= 0 || !l->isMidiEnabled() || !learned.insert(l->GetID()).second ||
        !(static_cast<uxHost&>(*rig.manager).HeldValue(static_cast<uint32_t>(l->GetID()), held) ||
          KitHeld(rig, static_cast<uint32_t>(l->GetID()), held)))
      continue;
    rig.manager->SetCCAssignment(kCC, l->GetID());
    const int part = static_cast<int>((l->GetUserData() >> 12) & 15);
    for (int u : {0, 1, 2, 63, 64, 65, 126, 127}) {
      rig.manager->DispatchMidiCC(part, part, kCC, u);
      for (uxValueLabel* other : all)
        if (other->GetID() == l->GetID()) check(other, "controller at " + std::to_string(u));
    }
  }
  rig.manager->SetCCAssignment(kCC, -1);
  EXPECT_GT(learned.size(), 150u);
  // The host's pad values, as its link hands them on (held to the control's range): ends,
  // fractions.
  struct HostControl {
    uint32_t ctrl;
    float lo, hi;
  };
  constexpr HostControl kHost[] = {{0xA02, -100, 100}, {0xA03, -100, 100}, {0xA04, 0, 100},
                                   {0xA05, 0, 100},    {0xA06, 0, 55},     {0xA08, 0, 100},
                                   {0xA09, 0, 100},    {0xA0A, 0, 100},    {0xA0B, 0, 100}};
  for (int pad = 0; pad < 16; ++pad)
    for (const HostControl& c : kHost)
      for (float v : {c.lo, c.hi, c.lo + 0.37f, c.hi - 2.5f, 0.5f * (c.lo + c.hi) + 0.63f}) {
        const uint32_t uid = c.ctrl | static_cast<uint32_t>(pad) << 12 | 0x40000u;
        float value = v;
        tagUX_Message msg(EN_MSG_SET_VALUE, static_cast<int>(uid), 4, &value);
        rig.manager->SendMessage(&msg);
        for (uxValueLabel* l : all)
          if (static_cast<uint32_t>(l->GetID()) == uid) check(l, "host value " + std::to_string(v));
      }
  std::string list;
  for (std::size_t i = 0; i < faults.size() && i < 60; ++i) list += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << checked << ":\n" << list;
}

#if SYNTH_HAS_FACTORY
// The same walk from the factory tree's song: its parts' presets, its kit and its clips, where
// the pages show values a load gave them rather than those they were built with.
TEST(ControlSweep, EveryLabelStepsFromASongsValuesAloneAndTheEngineFollows) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  for (bool controller : {false, true}) {
    Sweep sweep(rig, controller);
    SweepEveryPart(rig, sweep);
    EXPECT_GT(sweep.Turned(), 300);
    EXPECT_TRUE(sweep.Faults().empty()) << (controller ? "controllers: " : "encoders: ") << FaultList(sweep);
    // What the walks left, stored whole, is what a page tree built anew over it shows.
    ASSERT_NE(rig.manager->StoreSong("Swept", 1), 0);
    const std::map<LabelKey, std::string> walked = LiveTexts(rig);
    rig.manager->RebuildPages();
    const std::map<LabelKey, std::string> anew = LiveTexts(rig);
    std::string differ;
    int compared = 0;
    for (const auto& [key, text] : walked) {
      const auto it = anew.find(key);
      if (it == anew.end()) continue;
      ++compared;
      if (it->second != text) differ += text + " walked, " + it->second + " built anew\n";
    }
    EXPECT_GT(compared, 100);
    EXPECT_TRUE(differ.empty()) << (controller ? "controllers: " : "encoders: ") << differ;
  }
}
#endif

TEST(ControlSweep, EveryLearnableLabelFollowsItsControllerAcrossItsRangeAndTheEngineFollows) {
  PanelRig rig;
  LoadOddKit(rig);
  Sweep sweep(rig, true);
  SweepEveryPart(rig, sweep);
  EXPECT_GT(sweep.Turned(), 300);
  EXPECT_TRUE(sweep.Faults().empty()) << FaultList(sweep);
}

// Every choice the engine plays has its entry in the label's list: a value past the list
// would keep showing whatever the label showed before (the last preset's choice).
TEST(ControlSweep, EveryChoiceTheEnginePlaysHasItsTextInTheLabelsList) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  int checked = 0;
  std::set<std::string> faults;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (l->GetID() <= 0 || param_uid::IsSetting(uid) || param_uid::Kind(uid) > 3 || l->hasConvertFunction() ||
        l->GetStepCount() <= 0 || *l->getEnumText(0) == '\0')
      continue;
    const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
    if (row == nullptr || row->kind != ParamRange::kChoice) continue;
    ++checked;
    for (int v = static_cast<int>(row->lo); v <= static_cast<int>(row->hi); ++v) {
      l->SetFloatValue(-1.0f, FLAG_NONE);
      l->SetFloatValue(static_cast<float>(v), FLAG_NONE);
      std::string entry = l->getEnumText(v);
      if (const auto colon = entry.find(':', 1); colon != std::string::npos) entry.resize(colon);
      if (v >= l->GetStepCount() || entry != l->getText() || l->GetFloatValue() != static_cast<float>(v)) {
        char id[16];
        std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(param_uid::Ctrl(uid)));
        faults.insert(std::string("\"") + l->getLabelText() + "\" (" + id + ") " + std::to_string(v) + " shows " +
                      l->getText());
      }
    }
  }
  EXPECT_GT(checked, 20);
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text;
}

// A switch stored as any number (a hand-written file's -1, 0.5 or 2) shows, after a load,
// the choice its module plays: off or on as the engine reads the number.
TEST(ControlSweep, EverySwitchShowsWhatTheEnginePlaysForAnyStoredNumber) {
  PanelRig rig;
  std::vector<uxValueLabel*> all, switches;
  CollectLabels(rig.manager->MainMenu(), all, false);
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (l->GetID() <= 0 || param_uid::IsSetting(uid) || param_uid::Kind(uid) > 3 || l->hasConvertFunction() ||
        l->GetStepCount() != 2)
      continue;
    const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
    if (row != nullptr && ParamRange::IsSwitch(row->kind)) switches.push_back(l);
  }
  EXPECT_GE(switches.size(), 8u);
  std::set<std::string> faults;
  for (float stored : {1.0f, -1.0f, 0.0f, 0.5f, 2.0f, 0.0f}) {
    for (uxValueLabel* l : switches) rig.manager->SetParamById(l->GetID(), stored);
    tagUX_Message load(UX_MSG_VALUES_CHANGED, -1, -1);
    rig.manager->MainMenu()->OnMessage(&load);
    for (uxValueLabel* l : switches) {
      const auto uid = static_cast<uint32_t>(l->GetID());
      const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
      const char* plays = l->getEnumText(ParamRange::On(*row, stored) ? 1 : 0);
      if (std::string(l->getText()) != plays) {
        char id[16];
        std::snprintf(id, sizeof id, "%X", uid);
        faults.insert(std::string("\"") + l->getLabelText() + "\" (" + id + ") stored " + std::to_string(stored) +
                      " shows " + l->getText() + ", plays " + plays);
      }
    }
  }
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text;
}

// A controller reaches the editors of a part that is not selected as it reaches the shown
// ones: the label moves, and the part's engine plays it.
TEST(ControlSweep, ControllersMoveTheLabelsOfAPartNotSelectedAndTheEngineFollows) {
  PanelRig rig;
  rig.manager->SelectPart(0);
  uxTabItemCtrl* item = rig.manager->MainMenu()->GetTabItem(1);
  auto* master = item != nullptr ? dynamic_cast<appVA_Master*>(item->ActivePanel()) : nullptr;
  ASSERT_NE(master, nullptr);
  // Part B's pages, kept by the master while part A's are shown.
  std::vector<uxValueLabel*> all;
  CollectLabels(master->VoicePage(1), all, false);
  CollectLabels(master->PartPage(1), all, false);
  constexpr int kCC = 21;
  int moved = 0;
  std::vector<std::string> faults;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    const int part = static_cast<int>((l->GetUserData() >> 12) & 15);
    if (l->GetID() <= 0 || !l->isMidiEnabled() || part != 1 || ((uid >> 16) & 15) != 1 || (uid & 0x100000) != 0 ||
        (uid & 0xFFF) < 0x100 || l->hasConvertFunction() || !l->isEnabled() || l->isGrayed() || !l->isActive() ||
        !Steppable(l) || l->GetValueType() == 14)
      continue;
    rig.manager->SetCCAssignment(kCC, static_cast<int>(uid));
    char key[32];
    std::snprintf(key, sizeof key, "uid %X value ", uid);
    for (int u : {127, 0}) {
      rig.journal.Take();
      const float was = l->GetFloatValue();
      rig.manager->DispatchMidiCC(part, part, kCC, u);
      if (l->GetFloatValue() == was) continue;
      ++moved;
      std::string last;
      for (const std::string& line : rig.journal.Take())
        if (const auto at = line.find(key); at != std::string::npos) last = line.substr(at + std::string(key).size());
      if (last.empty() || std::fabs(std::strtof(last.c_str(), nullptr) - l->GetFloatValue()) > 1e-3f)
        faults.push_back(std::string("\"") + l->getLabelText() + "\" (" + std::to_string(uid) + ") at " +
                         std::to_string(u) + ": the engine heard \"" + last + "\", the label shows " + l->getText());
    }
    rig.manager->SetCCAssignment(kCC, -1);
  }
  EXPECT_GT(moved, 50);
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text;
}

// A controller learned on one track's GATE moves that track's clip alone, and still does
// after a restart; a map stored while every track's GATE had one UID moves them all; a
// second long press forgets the controller either way.
TEST(ControlSweep, ATracksLearnedGateControllerOutlivesARestartAndItsUnlearning) {
  PanelRig rig;
  constexpr int kCC = 22;
  auto pages = [&] {
    tagUX_Message tick(UX_MSG_TICK_EVENT, 0, 0);
    rig.manager->SendMessage(&tick);
    // The master keeps every track's page; its track tab shows one at a time.
    uxTabItemCtrl* item = rig.manager->MainMenu()->GetTabItem(1);
    auto* master = item != nullptr ? dynamic_cast<appVA_Master*>(item->ActivePanel()) : nullptr;
    std::vector<appVA_Sequencer*> out;
    for (int t = 0; master != nullptr && t < appVA_Master::kTracks; ++t)
      if (auto* page = dynamic_cast<appVA_Sequencer*>(master->SequencerPage(t))) out.push_back(page);
    return out;
  };
  auto gate = [&](appVA_Sequencer* page) {
    float held = -1.0f;
    seq::WithClip(rig.manager->ClipLauncher(), page->Track(), page->EditClip(),
                  [&](ClipData& c) { held = c.GateWidth; });
    return held;
  };
  auto gates = [&](const std::vector<appVA_Sequencer*>& all) {
    std::vector<float> out;
    for (appVA_Sequencer* page : all) out.push_back(gate(page));
    return out;
  };
  // Moves the controller to 127 and back to 0: which tracks' gates followed it.
  auto moved = [&](const std::vector<appVA_Sequencer*>& all) {
    const std::vector<float> before = gates(all);
    rig.manager->DispatchMidiCC(0, 0, kCC, 127);
    const std::vector<float> top = gates(all);
    rig.manager->DispatchMidiCC(0, 0, kCC, 0);
    const std::vector<float> bottom = gates(all);
    std::vector<int> tracks;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (top[i] == before[i] && bottom[i] == before[i]) continue;
      tracks.push_back(all[i]->Track());
      EXPECT_EQ(bottom[i], all[i]->Label(2)->GetFloatValue()) << "track " << all[i]->Track();
    }
    return tracks;
  };
  auto restart = [&] {
    rig.manager.reset();
    rig.manager = std::make_unique<app_test::RecordingManager>(&rig.dc, rig.midi, &StandardPages());
    rig.manager->SetSleep([](uint32_t) {});
    rig.manager->SetAudioProcess(rig.audio.get());
    rig.manager->BuildPages();
  };

  std::vector<appVA_Sequencer*> all = pages();
  ASSERT_GE(all.size(), 2u);
  for (appVA_Sequencer* page : all) ASSERT_GE(gate(page), 0.0f) << "track " << page->Track() << " has no edit clip";
  const int track = all[1]->Track();
  // Learned and forgotten where it is shown: the part's track tab.
  auto show = [&](int part) {
    rig.manager->SelectPart(part);
    auto* master = dynamic_cast<appVA_Master*>(rig.manager->MainMenu()->GetTabItem(1)->ActivePanel());
    ASSERT_NE(master, nullptr);
    for (int i = 0; i < rig.manager->MainMenu()->GetTabCount(); ++i)
      if (rig.manager->MainMenu()->GetTabItem(i) == master->TabItem(appVA_Master::kTrackTab))
        rig.manager->MainMenu()->setActiveTab(i);
  };
  show(1);
  ASSERT_TRUE(all[1]->Label(2)->isFocus());
  LongPress(all[1]->Label(2));
  ASSERT_EQ(all[1]->Label(2)->GetMidiState(), STATE_MIDI_CC_LEARN);
  rig.manager->DispatchMidiCC(0, 0, kCC, 0);
  EXPECT_EQ(moved(all), std::vector<int>{track});

  restart();
  all = pages();
  EXPECT_EQ(all[1]->Label(2)->GetMidiState(), STATE_MIDI_CC_ASSIGNED);
  EXPECT_EQ(moved(all), std::vector<int>{track});
  show(1);
  LongPress(all[1]->Label(2));
  EXPECT_EQ(moved(all), std::vector<int>{});

  // The map of an older release: the controller under the one UID every GATE shared.
  rig.manager->SetCCAssignment(kCC, 243);
  restart();
  all = pages();
  std::vector<int> every;
  for (appVA_Sequencer* page : all) every.push_back(page->Track());
  EXPECT_EQ(moved(all), every);
  show(0);
  LongPress(all[0]->Label(2));
  EXPECT_LT(rig.manager->GetCCAssignment(243), 0);
  EXPECT_EQ(moved(all), std::vector<int>{});
}


// A controller comes to the sequencer's labels through the MIDI input as it comes to a part's:
// queued for every part with that part's channel, so one learned on track B's GATE moves its
// clip whichever part's channel carries it, part A's as well as its own.
TEST(ControlSweep, ATracksLearnedControllerComesOnAnyPartsChannel) {
  PanelRig rig;
  constexpr int kCC = 23;
  auto* master = dynamic_cast<appVA_Master*>(rig.manager->MainMenu()->GetTabItem(1)->ActivePanel());
  ASSERT_NE(master, nullptr);
  auto* page = dynamic_cast<appVA_Sequencer*>(master->SequencerPage(1));
  ASSERT_NE(page, nullptr);
  rig.manager->SetCCAssignment(kCC, page->Label(2)->GetID());
  auto gate = [&] {
    float held = -1.0f;
    seq::WithClip(rig.manager->ClipLauncher(), page->Track(), page->EditClip(), [&](ClipData& c) { held = c.GateWidth; });
    return held;
  };
  ASSERT_GE(gate(), 0.0f);
  // "In A".."In D" listen on channels 1-4 by default; channel 8 is no part's.
  for (int channel : {0, 1, 3, 7}) {
    SCOPED_TRACE(channel);
    for (int value : {127, 0}) {
      rig.manager->RouteMidi(0, 0, channel, 0xB0, kCC, value);
      rig.manager->Tick();
      EXPECT_FLOAT_EQ(gate(), value == 0 ? 0.0f : 100.0f);  // GATE's range, in percent
      EXPECT_FLOAT_EQ(gate(), page->Label(2)->GetFloatValue());
    }
  }
}

}  // namespace
namespace {

// A controller on a value the voice plays in whole steps (an oscillator's COARSE semitones, an
// envelope's curve steps) at every position: the label shows the step the voice plays, and
// the part stores it, not a fraction the label rounds one way and the voice cuts the other
// (-11.6 shown as -12, played as -11).
TEST(ControlSweep, AControllerOnAWholeStepValueStoresAndShowsTheStepThatPlays) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  int checked = 0;
  std::set<std::string> faults;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (!l->isMidiEnabled() || l->GetID() <= 0 || param_uid::IsSetting(uid) || param_uid::Kind(uid) > 3) continue;
    const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
    if (row == nullptr || row->kind != ParamRange::kWhole) continue;
    const int part = static_cast<int>((l->GetUserData() >> 12) & 15);
    // Learned as a stored map brings it (a long press needs the page shown).
    rig.manager->SetCCAssignment(21, l->GetID());
    ++checked;
    for (int u = 0; u <= 127; ++u) {
      rig.manager->DispatchMidiCC(part, part, 21, u);
      const float shown = l->GetFloatValue();
      const float stored = rig.manager->GetParamById(l->GetID());
      const float played = std::trunc(stored);
      char text[16];
      std::snprintf(text, sizeof text, "%.0f", static_cast<double>(played));
      if (shown != played || stored != played || (!l->hasConvertFunction() && std::string(l->getText()) != text)) {
        char f[160];
        std::snprintf(f, sizeof f, "%X at %d: shows %s (%g), stores %g, plays %g", static_cast<unsigned>(l->GetID()), u,
                      l->getText(), static_cast<double>(shown), static_cast<double>(stored), static_cast<double>(played));
        faults.insert(f);
      }
    }
    rig.manager->SetCCAssignment(21, -1);
  }
  EXPECT_GE(checked, 4 * 3);
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text.substr(0, 3000);
}

// A controller on any value of a part, at its foot, one above, either side of its middle and
// its top: the label shows what the part stores, to the last place it prints, and the voice
// plays that (a position of 0..256 moved to 129.008, stored and played so, showed 129).
TEST(ControlSweep, AControllerStoresWhatTheLabelShowsAtEveryPosition) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  int checked = 0;
  std::set<std::string> faults;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (!l->isMidiEnabled() || l->GetID() <= 0 || param_uid::IsSetting(uid) || param_uid::Kind(uid) > 3 ||
        l->hasConvertFunction() || l->GetStepCount() > 1 || !Steppable(l) || l->GetValueType() == 14)
      continue;
    const ParamRange::Row* row = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
    if (row == nullptr || (row->kind != ParamRange::kContinuous && row->kind != ParamRange::kWhole)) continue;
    const int part = static_cast<int>((l->GetUserData() >> 12) & 15);
    rig.manager->SetCCAssignment(21, l->GetID());
    ++checked;
    for (int u : {0, 1, 63, 64, 127}) {
      rig.manager->DispatchMidiCC(part, part, 21, u);
      const float shown = std::strtof(l->getText(), nullptr);
      const float stored = rig.manager->GetParamById(l->GetID());
      const float played = row->kind == ParamRange::kWhole ? std::trunc(stored) : stored;
      if (l->GetFloatValue() != stored || shown != stored || played != stored) {
        char f[200];
        std::snprintf(f, sizeof f, "\"%s\" (%X) at %d: shows %s (%g), stores %g, plays %g", l->getLabelText(),
                      static_cast<unsigned>(uid), u, l->getText(), static_cast<double>(l->GetFloatValue()),
                      static_cast<double>(stored), static_cast<double>(played));
        faults.insert(f);
      }
    }
    rig.manager->SetCCAssignment(21, -1);
  }
  EXPECT_GE(checked, 4 * 20);
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text.substr(0, 4000);
}

// A learned controller moves its value over the whole range the label steps: every fifth of
// its travel moves the value on (a list's at least from end to end), none stands on an end
// of a table while the controller still turns.
TEST(ControlSweep, EveryControllerMovesItsValueAcrossItsTravel) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::set<int> seen;
  std::set<std::string> faults;
  for (uxValueLabel* l : all) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (!l->isMidiEnabled() || l->GetID() <= 0 || !Steppable(l) || l->GetValueType() == 14 || !seen.insert(l->GetID()).second)
      continue;
    float held = 0.0f;
    if (!(static_cast<uxHost&>(*rig.manager).HeldValue(uid, held) || KitHeld(rig, uid, held))) continue;
    const int part = static_cast<int>((l->GetUserData() >> 12) & 15);
    const bool list = l->GetStepCount() > 1;
    rig.manager->SetCCAssignment(21, l->GetID());
    std::vector<float> travel;
    for (int u : {0, 32, 64, 96, 127}) {
      rig.manager->DispatchMidiCC(part, part, 21, u);
      rig.manager->Tick();
      float v = 0.0f;
      if (!(static_cast<uxHost&>(*rig.manager).HeldValue(uid, v) || KitHeld(rig, uid, v))) v = NAN;
      travel.push_back(v);
    }
    rig.manager->SetCCAssignment(21, -1);
    bool rises = travel.back() > travel.front();
    for (std::size_t k = 1; k < travel.size(); ++k) rises = rises && (list ? travel[k] >= travel[k - 1] : travel[k] > travel[k - 1]);
    if (!rises) {
      char f[240];
      std::snprintf(f, sizeof f, "\"%s\" (%X) type %d: %g %g %g %g %g", l->getLabelText(), static_cast<unsigned>(uid),
                    l->GetValueType(), static_cast<double>(travel[0]), static_cast<double>(travel[1]),
                    static_cast<double>(travel[2]), static_cast<double>(travel[3]), static_cast<double>(travel[4]));
      faults.insert(f);
    }
  }
  EXPECT_GT(seen.size(), 200u);
  std::string text;
  for (const std::string& f : faults) text += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults (a controller at 0, 32, 64, 96 and 127):\n" << text.substr(0, 6000);
}

// A value shown on two pages (the drum level on the song and the kit page) learned on one and
// then on the other: the second controller moves the value and is the number both labels
// show; the first one lets it go (the map held both, the lower one moved the value and the
// number shown moved nothing).
TEST(ControlSweep, AValueLearnedOnTwoPagesMovesByTheLastControllerOnly) {
  PanelRig rig;
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::map<int, std::vector<uxValueLabel*>> byUid;
  for (uxValueLabel* l : all)
    if (l->isMidiEnabled() && l->GetID() > 0 && !l->isGrayed() && Steppable(l) && l->GetValueType() != 14)
      byUid[l->GetID()].push_back(l);
  int checked = 0;
  for (const auto& [uid, labels] : byUid) {
    if (labels.size() < 2 || labels[0]->GetValueType() != labels[1]->GetValueType()) continue;
    uxValueLabel* first = labels[0];
    uxValueLabel* second = labels[1];
    const int part = static_cast<int>((first->GetUserData() >> 12) & 15);
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(uid));
    for (bool byMove : {true, false}) {
      SCOPED_TRACE(std::string(first->getLabelText()) + " " + id + (byMove ? " learned" : " a map entry"));
      ++checked;
      // As the page shown takes touches.
      first->SetFocus(true);
      second->SetFocus(true);
      if (byMove) {
        LongPress(first);
        ASSERT_EQ(first->GetMidiState(), STATE_MIDI_CC_LEARN);
        rig.manager->DispatchMidiCC(part, part, 21, 0);
      } else {
        // Kept in the map before the other label ever saw the controller move.
        rig.manager->SetCCAssignment(21, uid);
        first->FollowAssignment();
      }
      // Pressed until it learns: one wearing the first controller's mark forgets it first.
      for (int attempt = 0; attempt < 2 && second->GetMidiState() != STATE_MIDI_CC_LEARN; ++attempt) LongPress(second);
      ASSERT_EQ(second->GetMidiState(), STATE_MIDI_CC_LEARN);
      // The first message is the one learned; the second moves.
      rig.manager->DispatchMidiCC(part, part, 22, 0);
      rig.manager->DispatchMidiCC(part, part, 22, 0);
      const float low = second->GetFloatValue();
      rig.manager->DispatchMidiCC(part, part, 22, 127);
      EXPECT_GT(second->GetFloatValue(), low) << "the controller the label shows moves nothing";
      EXPECT_EQ(rig.manager->GetCCAssignment(static_cast<uint32_t>(uid)), 22);
      const float high = second->GetFloatValue();
      rig.manager->DispatchMidiCC(part, part, 21, 0);
      EXPECT_EQ(second->GetFloatValue(), high) << "the controller let go of still moves the value";
      for (uxValueLabel* l : {first, second}) {
        tagUX_Message tick(UX_MSG_TICK_EVENT, 0, 0);
        l->OnMessage(&tick);
        EXPECT_STREQ(l->GetControllerText(), "22");
        EXPECT_EQ(l->GetMidiState(), STATE_MIDI_CC_ASSIGNED);
      }
      rig.manager->SetCCAssignment(21, -1);
      rig.manager->SetCCAssignment(22, -1);
      for (uxValueLabel* l : {first, second}) l->FollowAssignment();
    }
  }
  EXPECT_GE(checked, 4);
}

}  // namespace

// Controllers learned over a loaded song still move their values once the song loads again:
// every label of such a value keeps (or takes) its controller's mark, shows the controller's
// value, and the engine plays the value the label shows.
#if SYNTH_HAS_FACTORY
TEST(ControlSweep, ControllersLearnedBeforeASecondSongLoadMoveWhatTheLabelsShow) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  rig.manager->SelectPart(0);
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  // One controller for each value of part A a label can learn, as a stored map brings them.
  std::map<int, int> ccOf;
  for (uxValueLabel* l : all) {
    const int uid = l->GetID();
    if (!l->isMidiEnabled() || uid <= 0 || ((l->GetUserData() >> 12) & 15) != 0 || ccOf.count(uid) != 0 ||
        ccOf.size() >= 120 || l->GetValueType() <= 0 || l->GetValueType() == 13 || l->GetValueType() == 14)
      continue;
    const int cc = static_cast<int>(ccOf.size());
    ccOf[uid] = cc;
    rig.manager->SetCCAssignment(cc, uid);
  }
  ASSERT_GT(ccOf.size(), 40u);
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  all.clear();
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::string faults;
  int checked = 0;
  for (const auto& [uid, cc] : ccOf) {
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(uid));
    for (int u : {0, 64, 127}) {
      rig.journal.Take();
      std::map<uxValueLabel*, float> before;
      for (uxValueLabel* l : all) before[l] = l->GetFloatValue();
      rig.manager->DispatchMidiCC(0, 0, cc, u);
      const std::vector<std::string> lines = rig.journal.Take();
      for (uxValueLabel* l : all) {
        if (l->GetID() != uid || !l->isMidiEnabled() || l->isGrayed() || !l->isActive()) continue;
        const std::string name = std::string("\"") + l->getLabelText() + "\" (" + id + ") at " + std::to_string(u);
        if (l->GetMidiState() != STATE_MIDI_CC_ASSIGNED || std::atoi(l->GetControllerText()) != cc)
          faults += name + ": the label lost its controller's mark\n";
        // The parts' sound values: what the engine heard last is what the label shows.
        const auto key = static_cast<uint32_t>(uid);
        if (l->hasConvertFunction() || (key & 0x100000) != 0 || ((key >> 16) & 15) > 4 || (key & 0xFFF) < 0x100 ||
            (key & 0xF00) == 0xB00)
          continue;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "uid %X value ", key);
        std::string last;
        for (const std::string& line : lines)
          if (const auto at = line.find(prefix); at != std::string::npos) last = line.substr(at + std::strlen(prefix));
        ++checked;
        if (last.empty() && l->GetFloatValue() != before[l])
          faults += name + ": the engine heard nothing, the label shows " + l->getText() + "\n";
        else if (!last.empty() && std::fabs(std::strtof(last.c_str(), nullptr) - l->GetFloatValue()) > 1e-3f)
          faults += name + ": the engine heard " + last + ", the label shows " + l->getText() + "\n";
      }
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_TRUE(faults.empty()) << faults;
}
#endif

#if SYNTH_HAS_FACTORY
namespace {

// Each label of every page after a source moved values: it draws what the part, the kit or
// the clip holds, the engine plays what is held (the parts' sound values and the pads'), and
// a page tree built anew draws what the walked one draws.
class EveryLabel {
 public:
  explicit EveryLabel(PanelRig& rig) : rig_(rig) { heard_.Take(rig); }

  void Check(const std::string& source) {
    heard_.Take(rig_);
    std::vector<uxValueLabel*> all;
    CollectLabels(rig_.manager->MainMenu(), all, false);
    std::set<int> engineChecked;
    // An effects page's TYPE shows the type of the slot chosen on the page (none without one),
    // whatever slot its UID names.
    std::vector<appVA_Effects*> effects;
    CollectEffects(rig_.manager->MainMenu(), effects);
    std::set<uxValueLabel*> types;
    for (appVA_Effects* fx : effects) {
      uxValueLabel* type = fx->Label(appVA_Effects::kTypeLabel);
      types.insert(type);
      const int slot = fx->SelectedSlot();
      const float held = slot < 0 ? 0.0f : rig_.manager->GetParamById(fx->Uid(slot, appVA_Effects::kTypeParam));
      if (type->GetFloatValue() != held)
        faults_.push_back(source + " " + Named(type) + " slot " + std::to_string(slot + 1) + ": shows " + ShownOf(type).text +
                          ", the slot holds type " + std::to_string(held));
    }
    for (uxValueLabel* l : all) {
      if (l->GetID() <= 0 || types.count(l) != 0) continue;
      const std::string name = source + " " + Named(l);
      if (const std::string fault = DrawnAgainstHeld(rig_, l); !fault.empty()) faults_.push_back(name + ": " + fault);
      if (engineChecked.insert(l->GetID()).second) CheckEngine(l, name);
    }
    std::vector<appVA_Sequencer*> sequencers;
    CollectSequencers(rig_.manager->MainMenu(), sequencers);
    for (appVA_Sequencer* page : sequencers) CheckClip(page, source);
    // Built anew as a start builds them, over what the source left stored whole.
    if (rig_.manager->StoreSong("Swept", 1) == 0) faults_.push_back(source + ": the song was not stored");
    const std::map<LabelKey, std::string> walked = LiveTexts(rig_);
    rig_.manager->RebuildPages();
    heard_.Take(rig_);
    const std::map<LabelKey, std::string> anew = LiveTexts(rig_);
    int compared = 0;
    for (const auto& [key, text] : walked) {
      const auto it = anew.find(key);
      // The oscillators' crossfade is a performance value no preset keeps: a start plays 0.
      // The matrix's SRC, AMOUNT and DST show the row chosen, which a start does not keep.
      const auto uid = static_cast<uint32_t>(key.first);
      const bool part = !routing::IsSetting(uid) && routing::Kind(uid) < 4;
      if (it == anew.end() || (part && (routing::Ctrl(uid) == 0x13 || (routing::Ctrl(uid) >= 0xB00 && routing::Ctrl(uid) <= 0xB02))))
        continue;
      ++compared;
      if (it->second != text) faults_.push_back(source + ": " + text + " walked, " + it->second + " built anew");
    }
    if (compared < 100) faults_.push_back(source + ": only " + std::to_string(compared) + " labels compared with a page built anew");
  }

  // The labels of one value after a source moved that value alone.
  void CheckValue(int uid, const std::string& source) {
    heard_.Take(rig_);
    std::vector<uxValueLabel*> all;
    CollectLabels(rig_.manager->MainMenu(), all, false);
    bool engine = false;
    for (uxValueLabel* l : all) {
      if (l->GetID() != uid) continue;
      const std::string name = source + " " + Named(l);
      if (const std::string fault = DrawnAgainstHeld(rig_, l); !fault.empty()) faults_.push_back(name + ": " + fault);
      if (!engine) CheckEngine(l, name);
      engine = true;
    }
  }

  void CheckClip(appVA_Sequencer* page, const std::string& source) {
    CClipCore* core = rig_.manager->ClipLauncher();
    for (int which : {0, 2, 3}) {
      uxValueLabel* l = page->Label(which);
      if (l == nullptr || !l->isActive() || l->isGrayed()) continue;
      float held = 0.0f;
      if (which == 3)
        held = static_cast<float>(seq::Tempo(core));
      else if (!seq::WithClip(core, page->Track(), page->EditClip(),
                              [&](ClipData& c) { held = which == 0 ? static_cast<float>(c.OpMode) : c.GateWidth; }))
        continue;
      if (std::fabs(held - l->GetFloatValue()) > 1e-3f)
        faults_.push_back(source + " track " + std::to_string(page->Track()) + " " + Named(l) + ": the clip holds " +
                          std::to_string(held) + ", the label shows " + ShownOf(l).text);
    }
  }

  const std::vector<std::string>& Faults() const { return faults_; }
  EngineHeard* Heard() { return &heard_; }

 private:
  static std::string Named(uxValueLabel* l) {
    char id[16];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(l->GetID()));
    return std::string("\"") + l->getLabelText() + "\" (" + id + ")";
  }

  // The parts' sound values and the pads': what the engine heard last is what is held.
  void CheckEngine(uxValueLabel* l, const std::string& name) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    if (routing::IsSetting(uid) || routing::Kind(uid) > 4 || routing::Ctrl(uid) < 0x100 || (routing::Ctrl(uid) & 0xF00) == 0xB00)
      return;
    float held = 0.0f;
    if (!(static_cast<uxHost&>(*rig_.manager).HeldValue(uid, held) || KitHeld(rig_, uid, held))) return;
    const float* heard = heard_.Find(uid);
    if (heard == nullptr)
      faults_.push_back(name + ": the engine never heard it, the part holds " + std::to_string(held));
    else if (!(std::fabs(*heard - held) <= 1e-5f * std::max(1.0f, std::fabs(held))))
      faults_.push_back(name + ": the engine heard " + std::to_string(*heard) + ", the part holds " + std::to_string(held));
  }

  PanelRig& rig_;
  EngineHeard heard_;
  std::vector<std::string> faults_;
};

// The first faults of each source.
std::string Listed(const std::vector<std::string>& faults) {
  std::string text = std::to_string(faults.size()) + " faults:\n";
  std::map<std::string, int> bySource;
  for (const std::string& f : faults)
    if (++bySource[f.substr(0, f.find_first_of("\":"))] <= 12) text += f + "\n";
  for (const auto& [source, count] : bySource) text += source + ": " + std::to_string(count) + "\n";
  return text;
}

// Every source the instrument has, in turn, from a loaded song that is not the pages' own
// defaults, each followed by the whole check of every label: a song load, a kit load, a
// program change on every part, a MIDI file's import, the host's values (the pads' and the clips' settings it
// sets), every learnable label's controller at 0, 64 and 127, and the encoders of every page
// from what all of those left.
TEST(ControlSweep, EverySourceLeavesEveryLabelShowingWhatPlays) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  EveryLabel check(rig);
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  check.Check("song load");

  LoadOddKit(rig);
  check.Check("kit load");

  // Each part takes the preset another part holds, by a program change.
  for (int part = 0; part < 4; ++part) {
    const std::string name = "SweepProgram" + std::to_string(part);
    ASSERT_NE(rig.manager->StorePreset((part + 1) % 4, name.c_str()), 0);
    rig.manager->Arranger().OnProgram(name.c_str(), 100 + part);
  }
  rig.manager->Tick();
  const std::map<LabelKey, std::string> before = LiveTexts(rig);
  for (int part = 0; part < 4; ++part) ASSERT_EQ(rig.manager->ProgramChange(part, 100 + part), 1);
  rig.manager->WaitForProgramLoads();
  rig.manager->Tick();
  EXPECT_NE(LiveTexts(rig), before) << "the program changes changed no label";
  check.Check("program change");

  // A MIDI file imported into every track's edit clip that takes one (its loop, 3 bars, differs
  // from the song's clips'), written by csvmidi as a user's file would come.
  {
    const std::string folder = platform::DataPath("/var/lib/ruv/working/midifiles/");
    std::filesystem::create_directories(folder);
    const std::string csv = folder + "sweep.csv";
    std::FILE* f = std::fopen(csv.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Title_t, \"Swept\"\n1, 0, Note_on_c, 0, 60, 100\n"
               "1, 96, Note_off_c, 0, 60, 0\n1, 960, End_track\n0, 0, End_of_file\n",
               f);
    std::fclose(f);
    const auto made = testing_support::RunCommand("csvmidi " + testing_support::Quote(csv) + " " +
                                                  testing_support::Quote(folder + "sweep.mid") + " 2>&1");
    ASSERT_EQ(made.status, 0) << "csvmidi (midicsv, scripts/setup): " << made.text;
    // The master keeps every track's MIDI page; its track tab shows one at a time.
    auto tracks = [&] {
      auto* master = dynamic_cast<appVA_Master*>(rig.manager->MainMenu()->GetTabItem(1)->ActivePanel());
      std::vector<appVA_MidiTrackSeq*> out;
      for (int t = 0; master != nullptr && t < appVA_Master::kTracks; ++t)
        if (auto* page = dynamic_cast<appVA_MidiTrackSeq*>(master->MidiTrackPage(t))) out.push_back(page);
      return out;
    };
    std::set<int> imported;
    for (appVA_MidiTrackSeq* page : tracks())
      if (page->Files()->ReadMidiFile("sweep.mid", true) != 0) imported.insert(page->GetID());
    EXPECT_FALSE(imported.empty());
    rig.manager->Tick();
    // LOOP shows the imported clip's 3 bars, on the page walked and on one built anew.
    auto loops = [&](const char* when) {
      for (appVA_MidiTrackSeq* page : tracks())
        if (imported.count(page->GetID()) != 0) {
          EXPECT_EQ(page->Loop()->GetFloatValue(), 3.0f) << when << " track page " << page->GetID();
        }
    };
    loops("imported");
    check.Check("import");
    loops("built anew");
  }

  // The host's values: every pad control it sets, and the edit clips' GATE and MODE.
  HostUIManager link;
  link.init(rig.manager.get(), -1);
  struct HostControl {
    uint32_t ctrl;
    float value;
  };
  constexpr HostControl kPadValues[] = {{0xA02, -33.0f}, {0xA03, 41.0f}, {0xA04, 63.0f}, {0xA05, 22.0f}, {0xA06, 17.0f},
                                        {0xA08, 11.0f},  {0xA09, 88.0f}, {0xA0A, 73.0f}, {0xA0B, 5.0f}};
  for (int pad = 0; pad < CDataSetSampler::kPads; ++pad)
    for (const HostControl& c : kPadValues) {
      link.OnValue(1, pad, static_cast<int>(c.ctrl), c.value + static_cast<float>(pad % 3));
      check.CheckValue(static_cast<int>(0x40000u | static_cast<uint32_t>(pad) << 12 | c.ctrl), "host pad value");
    }
  std::vector<appVA_Sequencer*> sequencers;
  CollectSequencers(rig.manager->MainMenu(), sequencers);
  for (appVA_Sequencer* page : sequencers) {
    link.OnClipProperty(3, page->Track(), page->EditClip(), 2, 37.0f);  // GATE
    link.OnClipProperty(3, page->Track(), page->EditClip(), 4, 2.0f);   // MODE
    rig.manager->Tick();
    check.CheckClip(page, "host clip setting");
  }
  check.Check("host values");

  // A controller on every learnable value, at 0, 64 and 127.
  std::vector<uxValueLabel*> all;
  CollectLabels(rig.manager->MainMenu(), all, false);
  std::map<int, int> partOf;
  for (uxValueLabel* l : all)
    if (l->GetID() > 0 && l->isMidiEnabled() && Steppable(l) && l->GetValueType() != 14)
      partOf.emplace(l->GetID(), static_cast<int>((l->GetUserData() >> 12) & 15));
  EXPECT_GT(partOf.size(), 200u);
  constexpr int kCC = 20;
  for (int u : {0, 64, 127}) {
    for (const auto& [uid, part] : partOf) {
      rig.manager->SetCCAssignment(kCC, uid);
      rig.manager->DispatchMidiCC(part, part, kCC, u);
      check.CheckValue(uid, "controller at " + std::to_string(u));
    }
    rig.manager->SetCCAssignment(kCC, -1);
    check.Check("controllers at " + std::to_string(u));
  }

  // The encoders from what the other sources left.
  Sweep sweep(rig);
  sweep.Report(check.Heard());
  SweepEveryPart(rig, sweep);
  EXPECT_GT(sweep.Turned(), 300);
  EXPECT_TRUE(sweep.Faults().empty()) << "encoders: " << FaultList(sweep);
  check.Check("encoders");

  EXPECT_TRUE(check.Faults().empty()) << Listed(check.Faults());
}

}  // namespace
#endif

#if SYNTH_HAS_FACTORY
namespace {

// A note rendered by a voice given what the engine heard for part A: the plain patch, then
// each value as heard.
std::vector<float> NoteWith(const std::map<uint32_t, float>& values) {
  voice_test::VoiceRig voice;
  voice.SineThroughEnv1();
  voice.Env1(0.01f, 0.2f, 50.0f, 0.1f);
  for (const auto& [uid, value] : values)
    voice.Param(static_cast<int32_t>(routing::Ctrl(uid)), routing::Instance(uid), value);
  std::vector<float> out;
  voice.Start(60, 0.8f);
  voice.Run(40, &out);
  voice.ReleaseNote();
  voice.Run(40, &out);
  return out;
}

// A value a learned controller set and the same value a preset load brought sound the same:
// a note after each, rendered by a voice from what the engine heard, is the same sample for
// sample; one per kind of label (a time table, a level, a whole-step choice).
TEST(ControlSweep, ANoteSoundsTheSameWhicheverSourceSetTheValue) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  struct Case {
    const char* what;
    uint32_t uid;  // part A
    int position;  // the controller's
  } const cases[] = {
      {"ENV1 ATTACK (a time table)", 0x402, 37},
      {"ENV1 SUSTAIN (a level)", 0x404, 90},
      {"OSC1 LEVEL (a level)", 0x11, 51},
      {"ENV1 DECAY (a time table)", 0x403, 11},
  };
  constexpr int kCC = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineHeard byController, byLoad;
    rig.journal.Take();
    rig.manager->SetCCAssignment(kCC, static_cast<int>(c.uid));
    rig.manager->DispatchMidiCC(0, 0, kCC, c.position);
    rig.manager->SetCCAssignment(kCC, -1);
    byController.Take(rig);
    const float held = rig.manager->GetParamById(static_cast<int>(c.uid));
    ASSERT_NE(byController.Find(c.uid), nullptr) << "the controller reached no engine";
    // The same value from a preset load: stored, another sound loaded, then the stored one.
    ASSERT_NE(rig.manager->StorePreset(0, "SweepSound"), 0);
    ASSERT_NE(rig.manager->StorePreset(1, "SweepOther"), 0);
    ASSERT_NE(rig.manager->LoadPreset(0, "SweepOther", 1, 1), 0);
    ASSERT_NE(rig.manager->LoadPreset(0, "SweepSound", 1, 1), 0);
    byLoad.Take(rig);
    ASSERT_NE(byLoad.Find(c.uid), nullptr) << "the load reached no engine";
    EXPECT_EQ(rig.manager->GetParamById(static_cast<int>(c.uid)), held);
    const std::vector<float> controlled = NoteWith({{c.uid, *byController.Find(c.uid)}});
    const std::vector<float> loaded = NoteWith({{c.uid, *byLoad.Find(c.uid)}});
    EXPECT_EQ(controlled, loaded);
    // The value is heard: the note differs from one at the value's foot.
    EXPECT_NE(controlled, NoteWith({{c.uid, 0.0f}})) << "the value moves nothing in the note";
  }
}

}  // namespace
#endif

#if SYNTH_HAS_FACTORY
namespace {

void CollectMatrices(uxBaseElement* e, std::vector<modMatrix*>& out) {
  if (auto* m = dynamic_cast<modMatrix*>(e)) {
    out.push_back(m);
  } else if (auto* tabs = dynamic_cast<uxTabCtrl*>(e)) {
    for (int i = 0; i < tabs->GetTabCount(); ++i) CollectMatrices(tabs->GetTabItem(i), out);
  } else if (auto* item = dynamic_cast<uxTabItemCtrl*>(e)) {
    for (int i = 0; i < item->GetPanelCount(); ++i)
      if (item->GetPanel(i) != nullptr) CollectMatrices(item->GetPanel(i), out);
  } else if (auto* panel = dynamic_cast<uxPanelCtrl*>(e)) {
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectMatrices(child, out);
    if (auto* voice = dynamic_cast<appVA_VOICE*>(panel))
      for (int i = 0; i < appVA_VOICE::kEditors; ++i)
        if (voice->EditorPanel(i) != nullptr) CollectMatrices(voice->EditorPanel(i), out);
  }
}

// The matrix's SRC, AMOUNT and DST show the row chosen: every row, chosen in turn after a song
// load and after a program change brought another part's routes, shows the route the part holds.
TEST(ControlSweep, EveryMatrixRowChosenShowsTheRouteThePartHolds) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  auto check = [&](const std::string& source) {
    rig.manager->Tick();
    std::vector<modMatrix*> pages;
    CollectMatrices(rig.manager->MainMenu(), pages);
    ASSERT_FALSE(pages.empty());
    int routes = 0;
    for (modMatrix* page : pages) {
      const int part = static_cast<int>((page->ValueLabel(modMatrix::kSrc)->GetUserData() >> 12) & 15);
      CDataSets* data = rig.manager->DataSet(part);
      ASSERT_NE(data, nullptr);
      for (int row = 0; row < modMatrix::kRows; ++row) {
        const ModRoute* held = nullptr;
        for (const ModRoute& r : data->Routes())
          if (r.slot == row) held = &r;
        routes += held != nullptr;
        page->Table()->selectRow(row);
        tagUX_Message chosen = page_msg::TableChoice(page->Table(), row);
        page->OnMessage(&chosen);
        rig.manager->Tick();
        const std::string where = source + " part " + std::to_string(part) + " row " + std::to_string(row);
        EXPECT_EQ(std::string(page->ValueLabel(modMatrix::kSrc)->getText()),
                  held != nullptr ? modMatrix::SourceName(held->source) : "----") << where;
        EXPECT_EQ(std::string(page->ValueLabel(modMatrix::kDst)->getText()),
                  held != nullptr ? modMatrix::DestinationName(held->destination) : "----") << where;
        EXPECT_EQ(page->ValueLabel(modMatrix::kAmount)->GetFloatValue(),
                  held != nullptr ? std::clamp(held->amount, -100.0f, 100.0f) : 0.0f) << where;
      }
    }
    EXPECT_GT(routes, 0) << source;
  };
  check("song load");
  for (int part = 0; part < 4; ++part) {
    const std::string name = "MatrixProgram" + std::to_string(part);
    ASSERT_NE(rig.manager->StorePreset((part + 1) % 4, name.c_str()), 0);
    rig.manager->Arranger().OnProgram(name.c_str(), 100 + part);
  }
  for (int part = 0; part < 4; ++part) ASSERT_EQ(rig.manager->ProgramChange(part, 100 + part), 1);
  rig.manager->WaitForProgramLoads();
  check("program change");
}


// The effect labels show the slot chosen: after a song load, a controller learned on a value of
// each slot (shown or not) and a program change, every occupied slot chosen in turn shows what
// the slot holds and what the engine heard, and a controller on one slot moves no other's label.
TEST(ControlSweep, EveryEffectSlotsLabelsShowWhatTheSlotHoldsAfterEverySource) {
  PanelRig rig;
  ASSERT_TRUE(FactoryBank::Write());
  ASSERT_NE(rig.manager->LoadSong("[default]", 0, 0), 0);
  std::vector<appVA_Effects*> pages;
  CollectEffects(rig.manager->MainMenu(), pages);
  ASSERT_FALSE(pages.empty());
  auto choose = [&](appVA_Effects* fx, int slot) {
    fx->Table()->selectRow(slot, true);
    tagUX_Message chosen(UX_MSG_TABLE_ITEM_SEL, slot, 0);
    fx->OnMessage(&chosen);
    rig.manager->Tick();
  };
  auto occupied = [&](appVA_Effects* fx) {
    std::vector<int> slots;
    for (int s = 0; s < appVA_Effects::kSlots; ++s)
      if (std::string(fx->TypeButton(s)->GetText()) != "----") slots.push_back(s);
    return slots;
  };
  std::vector<std::string> faults;
  auto check = [&](const std::string& source) {
    int checked = 0;
    for (appVA_Effects* fx : pages)
      for (int slot : occupied(fx)) {
        choose(fx, slot);
        for (int entry = 0; entry < appVA_Effects::kLabelSet; ++entry) {
          uxValueLabel* l = fx->LabelSet()[entry];
          if (entry == appVA_Effects::kTypeLabel || l == nullptr || l->GetID() <= 0 || !l->isActive() || l->isGrayed()) continue;
          ++checked;
          const int labelSlot = (l->GetID() >> 12) & 15;
          if (labelSlot != slot)
            faults.push_back(source + ": slot " + std::to_string(slot + 1) + " chosen, a label names slot " +
                             std::to_string(labelSlot + 1));
          if (const std::string fault = DrawnAgainstHeld(rig, l); !fault.empty())
            faults.push_back(source + " target " + std::to_string(fx->Target()) + " slot " + std::to_string(slot + 1) +
                             " \"" + l->getLabelText() + "\": " + fault);
        }
      }
    EXPECT_GT(checked, 8) << source;
  };
  // The page of each part shown, its first slots given types as a hand would.
  std::function<bool(uxTabCtrl*, appVA_Effects*)> show = [&](uxTabCtrl* tabs, appVA_Effects* fx) {
    for (int i = 0; i < tabs->GetTabCount(); ++i) {
      std::vector<appVA_Effects*> inside;
      CollectEffects(tabs->GetTabItem(i), inside);
      if (std::find(inside.begin(), inside.end(), fx) == inside.end()) continue;
      tabs->setActiveTab(i);
      uxTabItemCtrl* item = tabs->GetTabItem(i);
      for (int p = 0; p < item->GetPanelCount(); ++p) {
        std::vector<uxTabCtrl*> inner;
        if (item->GetPanel(p) != nullptr) CollectTabs(item->GetPanel(p), inner);
        for (uxTabCtrl* t : inner) show(t, fx);
      }
      return true;
    }
    return false;
  };
  auto detent = [&](uxValueLabel* l, int code) {
    tagUX_Message m(UX_MSG_ENCODER_EVENT, kEncoderA + static_cast<int>((l->GetUserData() & 0xFFF) / 8), code);
    rig.manager->SendMessage(&m);
  };
  for (appVA_Effects* fx : pages) {
    ASSERT_TRUE(show(rig.manager->MainMenu(), fx));
    rig.manager->Tick();
    uxValueLabel* type = fx->Label(appVA_Effects::kTypeLabel);
    for (int s = 0; s + 1 < appVA_Effects::kTypes; ++s) {
      fx->Table()->selectRow(s, true);
      tagUX_Message chosen(UX_MSG_TABLE_ITEM_SEL, s, 0);
      rig.manager->SendMessage(&chosen);
      for (int i = 0; i < 2 * appVA_Effects::kTypes; ++i) detent(type, kDown);
      for (int i = 0; i < 2 * (s + 1); ++i) detent(type, kUp);
      detent(type, kPush);
    }
    rig.manager->Tick();
    ASSERT_EQ(occupied(fx).size(), static_cast<std::size_t>(appVA_Effects::kTypes - 1));
  }
  ASSERT_NE(rig.manager->StoreSong("Effects", 1), 0);
  ASSERT_NE(rig.manager->LoadSong("Effects", 0, 0), 0);
  rig.manager->Tick();
  pages.clear();
  CollectEffects(rig.manager->MainMenu(), pages);
  ASSERT_EQ(pages.size(), 1u);
  // Part A's sound with its effects, for a program change to bring back over what the
  // controllers move.
  ASSERT_NE(rig.manager->StorePreset(0, "EffectProgram"), 0);
  rig.manager->Arranger().OnProgram("EffectProgram", 100);
  check("song load");

  // A controller learned on every value of every occupied slot, at 0, 64 and 127: the slot
  // takes the same value whether its labels are shown or another slot's are, and moves no
  // other slot's label.
  constexpr int kCC = 21;
  int moved = 0;
  for (appVA_Effects* fx : pages) {
    const std::vector<int> slots = occupied(fx);
    const int part = fx->Target() - 8;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const int slot = slots[i];
      const int other = slots[(i + 1) % slots.size()];
      choose(fx, slot);
      std::vector<int> uids;
      for (int entry = appVA_Effects::kTypeLabel + 1; entry < appVA_Effects::kLabelSet; ++entry) {
        uxValueLabel* l = fx->LabelSet()[entry];
        if (l != nullptr && l->GetID() > 0 && l->isActive() && !l->isGrayed() && l->isMidiEnabled()) uids.push_back(l->GetID());
      }
      for (const int uid : uids) {
        // Each step of the controller's travel moves the value: a list at least from end to end.
        std::vector<float> travel;
        bool list = false;
        for (int entry = appVA_Effects::kTypeLabel + 1; entry < appVA_Effects::kLabelSet; ++entry)
          if (uxValueLabel* l = fx->LabelSet()[entry]; l != nullptr && l->GetID() == uid) list = l->GetValueType() == 8;
        for (int u : {0, 32, 64, 96, 127}) {
          const std::string where = "controller at " + std::to_string(u) + " slot " + std::to_string(slot + 1) + " " +
                                    fx->TypeButton(slot)->GetText() + " value " + std::to_string(uid & 0xFFF);
          rig.manager->SetCCAssignment(kCC, uid);
          choose(fx, slot);
          const float before = rig.manager->GetParamById(uid);
          rig.manager->DispatchMidiCC(part, part, kCC, u);
          rig.manager->Tick();
          const float shown = rig.manager->GetParamById(uid);
          moved += shown != before;
          travel.push_back(shown);
          for (int entry = appVA_Effects::kTypeLabel + 1; entry < appVA_Effects::kLabelSet; ++entry) {
            uxValueLabel* l = fx->LabelSet()[entry];
            if (l == nullptr || l->GetID() != uid) continue;
            if (const std::string fault = DrawnAgainstHeld(rig, l); !fault.empty()) faults.push_back(where + " shown: " + fault);
          }
          // From another value, the same position with the slot's labels hidden.
          rig.manager->DispatchMidiCC(part, part, kCC, 127 - u);
          rig.manager->Tick();
          choose(fx, other);
          std::map<uxValueLabel*, float> others;
          for (int entry = 0; entry < appVA_Effects::kLabelSet; ++entry)
            if (uxValueLabel* l = fx->LabelSet()[entry]) others[l] = l->GetFloatValue();
          rig.manager->DispatchMidiCC(part, part, kCC, u);
          rig.manager->Tick();
          const float hidden = rig.manager->GetParamById(uid);
          if (other != slot && hidden != shown)
            faults.push_back(where + ": " + std::to_string(shown) + " with its labels shown, " + std::to_string(hidden) +
                             " hidden");
          for (const auto& [l, was] : others)
            if (other != slot && l->GetFloatValue() != was)
              faults.push_back(where + ": moved the label \"" + l->getLabelText() + "\" of slot " + std::to_string(other + 1));
          choose(fx, slot);
          for (int entry = appVA_Effects::kTypeLabel + 1; entry < appVA_Effects::kLabelSet; ++entry) {
            uxValueLabel* l = fx->LabelSet()[entry];
            if (l == nullptr || l->GetID() != uid) continue;
            if (const std::string fault = DrawnAgainstHeld(rig, l); !fault.empty())
              faults.push_back(where + " shown again: " + fault);
          }
        }
        bool rises = travel.back() > travel.front();
        for (std::size_t k = 1; k < travel.size(); ++k) rises = rises && (list ? travel[k] >= travel[k - 1] : travel[k] > travel[k - 1]);
        if (!rises) {
          std::string values;
          for (float v : travel) values += " " + std::to_string(v);
          faults.push_back("slot " + std::to_string(slot + 1) + " " + fx->TypeButton(slot)->GetText() + " value " +
                           std::to_string(uid & 0xFFF) + ": a controller at 0, 32, 64, 96 and 127 sets" + values);
        }
      }
    }
  }
  rig.manager->SetCCAssignment(kCC, -1);
  EXPECT_GT(moved, 10);
  check("controllers");

  ASSERT_EQ(rig.manager->ProgramChange(0, 100), 1);
  rig.manager->WaitForProgramLoads();
  rig.manager->Tick();
  check("program change");
  ASSERT_NE(rig.manager->LoadSong("Effects", 0, 0), 0);
  rig.manager->Tick();
  check("second song load");
  std::string text;
  for (std::size_t i = 0; i < faults.size() && i < 30; ++i) text += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text;
}


// A pad whose kit holds a key beyond the KEY list (below it, beside its "---", above it, past
// the notes) or none, moved by a learned controller or the host: the label names what the kit
// then holds and the player was told that key.
TEST(ControlSweep, ADrumKeyFromAnyKitFollowsControllersAndTheHost) {
  PanelRig rig;
  std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/sampler/"));
  HostUIManager link;
  link.init(rig.manager.get(), -1);
  constexpr int kPad = 5;
  const auto uid = 0x40000u | static_cast<uint32_t>(kPad) << 12 | CDataSetSampler::kCtrlTrigger;
  struct Source {
    const char* what;
    int controller;  // -1: the host's value
    float host;
  } const sources[] = {{"controller at 0", 0, 0},  {"controller at 64", 64, 0}, {"controller at 127", 127, 0},
                       {"host 0", -1, 0.0f},       {"host 55", -1, 55.0f},      {"host 0.5", -1, 0.5f},
                       {"host -3", -1, -3.0f},     {"host 80", -1, 80.0f}};
  EngineHeard heard;
  std::vector<std::string> faults;
  for (const int key : {12, 26, 1, 84, 127, 128, 0, -1, 27, 81}) {
    for (const Source& source : sources) {
      const std::string where = "key " + std::to_string(key) + ", " + source.what;
      rig.manager->Kit().SetPadParam(kPad, CDataSetSampler::kCtrlTrigger, static_cast<float>(key));
      ASSERT_NE(rig.manager->StoreKit("Keys"), 0);
      ASSERT_NE(rig.manager->LoadKit("Keys"), 0);
      rig.manager->Tick();
      std::vector<uxValueLabel*> all;
      CollectLabels(rig.manager->MainMenu(), all, false);
      uxValueLabel* label = nullptr;
      for (uxValueLabel* l : all)
        if (static_cast<uint32_t>(l->GetID()) == uid) label = l;
      ASSERT_NE(label, nullptr);
      if (const std::string fault = DrawnAgainstHeld(rig, label); !fault.empty()) faults.push_back(where + ", loaded: " + fault);
      if (source.controller >= 0) {
        rig.manager->SetCCAssignment(21, static_cast<int>(uid));
        const int part = static_cast<int>((label->GetUserData() >> 12) & 15);
        rig.manager->DispatchMidiCC(part, part, 21, source.controller);
        rig.manager->SetCCAssignment(21, -1);
      } else {
        link.OnValue(1, kPad, static_cast<int>(CDataSetSampler::kCtrlTrigger), source.host);
      }
      rig.manager->Tick();
      heard.Take(rig);
      if (const std::string fault = DrawnAgainstHeld(rig, label); !fault.empty()) faults.push_back(where + ": " + fault);
      float held = 0.0f;
      ASSERT_TRUE(KitHeld(rig, uid, held));
      const float* told = heard.Find(uid);
      if (told == nullptr || CSamplePlayer::TriggerKey(*told) != CSamplePlayer::TriggerKey(held))
        faults.push_back(where + ": the player was told " + (told ? std::to_string(*told) : "nothing") + ", the kit holds key " +
                         std::to_string(static_cast<int32_t>(rig.manager->Kit().Pads()[kPad].Trigger)));
    }
  }
  std::string text;
  for (std::size_t i = 0; i < faults.size() && i < 30; ++i) text += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << text;
}

}  // namespace
#endif
