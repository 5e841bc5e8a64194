/*
 * Shows a clip-launcher grid: one column of eight row buttons per track, a master column that
 * launches a scene on every track, and value labels that choose an operation, a clip name, a
 * take-over length and a tempo. The checked state of the slot buttons serves as the selection that
 * the create, copy, paste, delete and rename steps act on, each while holding a ClipMaster lock.
 * OnMessage routes ticks, buttons, table picks and encoder changes. Each tick updates the
 * transport button, the position text and the bars, and every seventh tick recolours slots.
 * states_ keeps the last drawn scene state of each slot; -1 forces a redraw, so every path that
 * edits a slot resets it. When clips_ is null, the editing, launching and tick steps return early.
 */
#include "pages/clips/appVA_Clips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "platform/LogSink.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_clips {

// Height of each table row and of the button placed in it; AddTextTable stacks the buttons at this
// step from the table's client top.
constexpr int kRowHeight = 32;
// Id shared by all row buttons; the grid tells slots apart by table and row, not by button id.
constexpr unsigned kNoId = static_cast<unsigned>(-1);
// Encoder flag on which the operation and name labels act; turning alone only changes their
// values.
constexpr int kPush = 132;
// OnTick blinks and recolours every kBlinkTicks ticks.
constexpr int kBlinkTicks = 7;
// Quarters per take-over choice, by the label index. For example, index 2 ("2" BAR) gives 8
// quarters, and RefreshGrid maps 8 back to index 2.
constexpr int kTakeOverQuarters[] = {2, 4, 8, 16, 32};

// Slot background colours used by RenewSlotColours; a stopped slot's colour depends on its clip
// kind.
constexpr uxCOLOR kPlaying = 0x00A800;
constexpr uxCOLOR kDark = 0x181818;
constexpr uxCOLOR kStoppedArp = 0x181860;
constexpr uxCOLOR kStoppedTrigger = 0x404018;
constexpr uxCOLOR kStoppedOther = 0x606018;

constexpr const char* kTrackNames[appVA_Clips::kTracks] = {"PART A", "PART B", "PART C", "PART D",
                                                          "DRUMS",  "TRACK 6", "TRACK 7"};
// Texts of the eight track rows; nullptr ends the list for AddTextTable.
constexpr const char* kTrackRows[] = {"-", "-", "-", "-", "-", "-", "-", "", nullptr};
constexpr const char* kMasterRows[] = {"1", "2", "3", "4", "5", "6", "7", "8", nullptr};
// Operation label texts; OnEncoderChange casts the label value to an index and compares it with
// kCreateArp and the other operation values.
constexpr const char* kOperations[] = {"-", "CreateArp", "CreateSeq", "CreateTrg", "Copy", "Paste", "Delete"};
// Name choices; index 0, "-", means no name, and a table pick launches only while it is chosen.
constexpr const char* kNames[] = {"-",      "Intro 1", "Intro 2",  "Intro 3", "Main 1", "Main 2",     "Main 3",
                                  "Bridge 1", "Bridge 2", "Drop 1", "Drop 2", "Drop 3", "Preending", "Ending"};
constexpr const char* kTakeOvers[] = {"1/2", "1", "2", "4", "8"};

// The name text when none is chosen.
const std::string kNoName = "-";

// Gives nullptr for a null track or one that is not a CInstrumentSeq, so callers test the result
// before use.
CInstrumentSeq* Sequence(CInstrument* track) { return dynamic_cast<CInstrumentSeq*>(track); }

// A slot with a pending delete request counts as empty.
bool HoldsClip(const SceneSlot& s) { return s.hasClip != 0 && s.deleteRequest == 0; }

}  // namespace app_va_clips
}  // namespace

appVA_Clips::appVA_Clips(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                         uxCOLOR colour, CClipCore* clips)
    : uxPanelCtrl(services, id, name, pos, w, h, colour), services_(services), clips_(clips) {
  // Starting every state at -1 makes the first RenewSlotColours colour every slot.
  for (auto& track : states_) std::fill(std::begin(track), std::end(track), -1);
  for (int t = 0; t < kTracks; ++t) {
    // Columns are 95 pixels apart: track 0 at x 15, track 1 at 110, and so on.
    const int x = 15 + 95 * t;
    auto* button = new uxButton(services, static_cast<unsigned>(kTrackButton + t), uxPOINT(x, 55), 90, 30, 0x808080,
                                0x303030, 0x000000);
    button->SetText(app_va_clips::kTrackNames[t]);
    trackButtons_[t] = button;
    AddElement(button);
    auto* bar = new uxBarCtrl(services, 0, static_cast<int16_t>(x + 1), 86, 88, 10, 0x404040, 0x808080, 0xFFFFFF);
    bar->setOrientation(uxBarCtrl_LeftRight);
    bar->setLevel(0.0f);
    bar->SetEnabled(true);
    positionBars_[t] = bar;
    AddElement(bar);
    // Eight rows of 32 fit the table: no scroll bar.
    auto* table = new uxTableCtrl(services, 0, "Tracks", uxPOINT(x, 100), 90, 320, 8, 0x202020, false);
    table->setSelectionMode(uxTableCtrl_RadioToggle);
    trackTables_[t] = table;
    // Flag 1 also sets the second text of each row button, and slots_[t] receives the eight button
    // pointers for later selection checks.
    AddTextTable(table, app_va_clips::kTrackRows, 0x202020, 1, slots_[t].data());
  }
  masterButton_ = new uxButton(services, kMasterButton, uxPOINT(680, 55), 90, 40, 0xC0C0C0, 0x303030, 0x000000);
  masterButton_->SetText("MASTER");
  AddElement(masterButton_);
  masterTable_ = new uxTableCtrl(services, kMasterButton, "Master", uxPOINT(700, 100), 70, 320, 8, 0x202020, false);
  // The master rows use flag 0 and fill masterRows_, which RenewSlotColours unchecks when a scene
  // plays.
  AddTextTable(masterTable_, app_va_clips::kMasterRows, 0x802020, 0, masterRows_.data());

  // Only the tempo label gets kTempoUid and the MIDI argument; the others have uid -1. The slot
  // becomes user data, which OnMessage reads to route encoder changes.
  auto label = [&](int slot, int x, const char* text, const char* unit, bool midi, int mode, int font) {
    auto* l = new uxValueLabel(services, midi ? kTempoUid : -1, static_cast<uint32_t>(slot), uxPOINT(x, 420), 180, 70,
                               0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, midi);
    l->SetLabelText(text, unit, font);
    l->SetEncoderMode(mode);
    // The labels carry no parameter: their changes are this page's to act on, never a
    // setting or an engine value.
    l->setEncoderNotifications(FLAG_REPAINT);
    AddElement(l);
    return l;
  };
  operation_ = label(kOperationSlot, 10, "OPERATION", nullptr, false, 8, 12);
  for (const char* t : app_va_clips::kOperations) operation_->AddEnumText(t);
  name_ = label(kNameSlot, 210, " Name ", nullptr, false, 8, 12);
  for (const char* t : app_va_clips::kNames) name_->AddEnumText(t);
  takeOver_ = label(kTakeOverSlot, 410, "TAKE-OVER", "BAR", false, 8, 13);
  for (const char* t : app_va_clips::kTakeOvers) takeOver_->AddEnumText(t);
  tempo_ = label(kTempoSlot, 610, " TEMPO ", "BPM", true, 15, 13);
  // All four labels start at 0 and checked, so the operation starts at "-" and the name at no
  // name.
  for (uxValueLabel* l : {operation_, name_, takeOver_, tempo_}) {
    l->SetFloatValue(0.0f, FLAG_REPAINT);
    l->SetChecked(true, false);
  }

  signature_ = new uxLabel(services, uxPOINT(10, 370), 50, 35, 0x802020, 0x802020, 0xC0C0C0, 11);
  signature_->setText("4/4");
  position_ = new uxLabel(services, uxPOINT(70, 370), 120, 40, 0x802020, 0x802020, 0xC0C0C0, 11);
  position_->setText("1-1,1");
  AddElement(signature_);
  AddElement(position_);
  open_ = new uxButton(services, kOpenButton, uxPOINT(210, 370), 180, 40, 0x202020, 0xFF0000, 0xFFFFFF);
  open_->SetText("OPEN");
  // The play button starts with STOP text; OnTick rewrites it whenever the transport state differs
  // from shownRunning_.
  play_ = new uxButton(services, kPlayButton, uxPOINT(410, 370), 180, 40, 0x202020, 0xFF0000, 0xFFFFFF, true, 2);
  play_->SetText("STOP");
  play_->SetText("STOP", false);
  AddElement(open_);
  AddElement(play_);

  services_->AddControllerListener(this);
}

appVA_Clips::~appVA_Clips() { services_->RemoveControllerListener(this); }

// Adds one row and one button per text until nullptr, giving rows ids from 1. Each button sits at
// the client rect's left and is placed kRowHeight lower than the last. The button pointers are
// stored only when a buttons array is given.
void appVA_Clips::AddTextTable(uxTableCtrl* table, const char* const* texts, uxCOLOR colour, int flag,
                               uxButton** buttons) {
  const uxRECT& area = *table->getClientRect();
  for (int n = 0; texts[n] != nullptr; ++n) {
    auto* row = new uxTableRow(table, n + 1, 0, app_va_clips::kRowHeight, "ROW");
    auto* button = new uxButton(services_, app_va_clips::kNoId, uxPOINT(area.left, area.top + app_va_clips::kRowHeight * n), area.width,
                                app_va_clips::kRowHeight, colour, 0x303030, 0xFFFFFF, true, 2);
    button->SetText(texts[n]);
    if (flag != 0) button->SetText(texts[n], false);
    row->addColumn(button);
    table->addRow(row);
    if (buttons != nullptr) buttons[n] = button;
  }
  AddElement(table);
}

// Maps a slot value to its label; any other value gives nullptr.
uxValueLabel* appVA_Clips::Label(int slot) const {
  switch (slot) {
    case kOperationSlot: return operation_;
    case kNameSlot: return name_;
    case kTakeOverSlot: return takeOver_;
    case kTempoSlot: return tempo_;
    default: return nullptr;
  }
}

// Sets both texts of a slot button, the same pair AddTextTable sets for track rows.
void appVA_Clips::SetSlotText(int track, int scene, const char* text) {
  uxButton* b = slots_[track][scene];
  b->SetText(text);
  b->SetText(text, false);
}

// Under the master lock, it rewrites every slot's text from its clip name ("-" when empty, unnamed
// or not a sequence) and resets states_. The tempo and take-over labels are set after the lock
// ends.
void appVA_Clips::RefreshGrid() {
  if (clips_ == nullptr) return;
  ClipMaster& master = clips_->Master();
  {
    auto lock = master.Lock();
    for (int t = 0; t < kTracks; ++t) {
      CInstrument* track = master.Track(t);
      CInstrumentSeq* seq = app_va_clips::Sequence(track);
      for (int s = 0; s < kScenes; ++s) {
        const bool named = seq != nullptr && app_va_clips::HoldsClip(seq->Scene(s)) && !seq->Clip(s).name.empty();
        SetSlotText(t, s, named ? seq->Clip(s).name.c_str() : "-");
        states_[t][s] = -1;
      }
    }
  }
  tempo_->SetFloatRawValue(static_cast<float>(master.bpm));
  tempo_->SetFloatValue(static_cast<float>(master.bpm), FLAG_REPAINT);
  // For example, barTicks of 16 quarters matches index 3 ("4" BAR); a count not in the table
  // leaves the take-over label as it was.
  const int quarters = master.barTicks / ClipMaster::kTicksPerQuarter;
  for (int i = 0; i < static_cast<int>(std::size(app_va_clips::kTakeOverQuarters)); ++i)
    if (app_va_clips::kTakeOverQuarters[i] == quarters) {
      takeOver_->SetFloatRawValue(static_cast<float>(i));
      takeOver_->SetFloatValue(static_cast<float>(i), FLAG_REPAINT);
    }
}

// Unchecks every slot button and deselects each track table, emptying the selection.
void appVA_Clips::ClearSelection() {
  for (int t = 0; t < kTracks; ++t) {
    for (uxButton* b : slots_[t]) b->SetChecked(false, true);
    trackTables_[t]->deselectRow();
    trackTables_[t]->setRepaint();
  }
}

// A track of -1 checks every track. A scene that is beginning, playing or changing counts as
// active.
bool appVA_Clips::AnyActive(int track) {
  if (clips_ == nullptr) return false;
  auto lock = clips_->Master().Lock();
  for (int t = 0; t < kTracks; ++t) {
    if (track >= 0 && t != track) continue;
    CInstrument* inst = clips_->Master().Track(t);
    if (inst == nullptr) continue;
    for (int s = 0; s < kScenes; ++s) {
      const int state = inst->Scene(s).state;
      if (state == kSceneBeginning || state == kScenePlaying || state == kSceneChanging) return true;
    }
  }
  return false;
}

void appVA_Clips::CreateClips(int kind) {
  if (clips_ == nullptr) return;
  // A label index with no text falls back to kNoName.
  const char* chosen = name_->getEnumText(static_cast<int>(name_->GetFloatValue()));
  const std::string name = chosen != nullptr ? chosen : app_va_clips::kNoName;
  auto lock = clips_->Master().Lock();
  for (int t = 0; t < kTracks; ++t) {
    CInstrumentSeq* seq = app_va_clips::Sequence(clips_->Master().Track(t));
    if (seq == nullptr) continue;
    // The drum track plays trigger sequences and no arpeggiator; the others the reverse.
    if (kind == kClipArpeggiator && t == kDrumTrack) continue;
    if (kind == kClipTrigger && t != kDrumTrack) continue;
    for (int s = 0; s < kScenes; ++s) {
      if (!slots_[t][s]->isChecked()) continue;
      // The name is set before CreateClip; the slot is unchecked and its state reset so the next
      // recolour redraws it.
      seq->Clip(s).name = name;
      SetSlotText(t, s, name.c_str());
      slots_[t][s]->SetChecked(false, true);
      states_[t][s] = -1;
      seq->CreateClip(s, kind);
    }
  }
}

// Only the first checked slot, in track-then-scene order, is looked at, and the loop ends there
// whether or not it held a clip. The slot stays checked.
void appVA_Clips::CopyClip() {
  if (clips_ == nullptr) return;
  auto lock = clips_->Master().EditLock();
  for (int t = 0; t < kTracks; ++t)
    for (int s = 0; s < kScenes; ++s) {
      if (!slots_[t][s]->isChecked()) continue;
      CInstrumentSeq* seq = app_va_clips::Sequence(clips_->Master().Track(t));
      // Only a clip is copied: an empty slot would paste as a clip of no kind.
      if (seq == nullptr || !app_va_clips::HoldsClip(seq->Scene(s))) return;
      clipboard_ = std::make_unique<ClipData>(seq->Clip(s));
      clipboardKind_ = seq->Scene(s).kind;
      clipboardSource_ = {t, s};
      return;
    }
}

// Pastes into the first checked slot only. An arpeggiator clip is refused on the drum track, and
// that slot is unchecked.
void appVA_Clips::PasteClip() {
  if (clips_ == nullptr || clipboard_ == nullptr) return;
  for (int t = 0; t < kTracks; ++t)
    for (int s = 0; s < kScenes; ++s) {
      if (!slots_[t][s]->isChecked()) continue;
      if (clipboardKind_ == kClipArpeggiator && t == kDrumTrack) {
        slots_[t][s]->SetChecked(false, true);
        return;
      }
      // The copy and its play list are made before the lock; the clock waits for swaps only.
      ClipData incoming = *clipboard_;
      std::vector<SeqEvent> events;
      events.swap(incoming.events);
      std::vector<CInstrumentSeq::PlayEntry> list = CInstrumentSeq::MakePlayList(events);
      {
        auto lock = clips_->Master().Lock();
        CInstrumentSeq* seq = app_va_clips::Sequence(clips_->Master().Track(t));
        if (seq == nullptr) return;
        ClipData& clip = seq->Clip(s);
        std::vector<SeqEvent> previous;
        previous.swap(clip.events);
        // incoming.events is empty after the swap above, so the assignment takes the other fields.
        // The old event vector is put back so that SwapEvents is the step that trades it for the
        // new events and play list.
        clip = incoming;
        clip.events.swap(previous);
        seq->SwapEvents(s, events, list);
        // The slot takes the kind recorded when the clip was copied.
        seq->CreateClip(s, clipboardKind_);
      }
      SetSlotText(t, s, clipboard_->name.c_str());
      states_[t][s] = -1;
      return;  // `events` and `list` now hold what the slot had, freed here
    }
}

// Deletes on any track, not only on sequences, and leaves each emptied slot unchecked, showing
// "-".
void appVA_Clips::DeleteClips() {
  if (clips_ == nullptr) return;
  auto lock = clips_->Master().Lock();
  for (int t = 0; t < kTracks; ++t) {
    CInstrument* track = clips_->Master().Track(t);
    if (track == nullptr) continue;
    for (int s = 0; s < kScenes; ++s) {
      if (!slots_[t][s]->isChecked()) continue;
      track->DeleteClip(s);
      slots_[t][s]->SetChecked(false, true);
      SetSlotText(t, s, "-");
      states_[t][s] = -1;
    }
  }
}

// Only slots holding a clip on a sequence track are renamed, but every checked slot is unchecked.
void appVA_Clips::RenameClips() {
  if (clips_ == nullptr) return;
  auto lock = clips_->Master().Lock();
  for (int t = 0; t < kTracks; ++t) {
    CInstrumentSeq* seq = app_va_clips::Sequence(clips_->Master().Track(t));
    for (int s = 0; s < kScenes; ++s) {
      if (!slots_[t][s]->isChecked()) continue;
      if (seq != nullptr && app_va_clips::HoldsClip(seq->Scene(s))) {
        seq->Clip(s).name = nameText_;
        SetSlotText(t, s, nameText_.c_str());
        states_[t][s] = -1;
      }
      slots_[t][s]->SetChecked(false, true);
    }
  }
}

// Zeroes both the raw and the shown value of a label.
void appVA_Clips::ResetLabel(uxValueLabel* label) {
  label->SetFloatRawValue(0.0f);
  label->SetFloatValue(0.0f, FLAG_REPAINT);
}

// changed is true when called from OnMessage. The tempo and take-over cases then leave the raw
// value to the label.
void appVA_Clips::OnEncoderChange(int slot, int flag, bool changed, float value) {
  switch (slot) {
    case kOperationSlot: {
      // The label value is taken as an operation index, and each create, paste or delete is
      // followed by a RefreshGrid.
      if (flag != app_va_clips::kPush) return;
      switch (static_cast<int>(value)) {
        case kCreateArp: CreateClips(kClipArpeggiator); RefreshGrid(); break;
        case kCreateSeq: CreateClips(kClipMidiSeq); RefreshGrid(); break;
        case kCreateTrg: CreateClips(kClipTrigger); RefreshGrid(); break;
        case kCopy:
          CopyClip();
          // The label goes on to "CreateTrg" after a copy; the owner's choice, kept.
          operation_->SetFloatRawValue(static_cast<float>(kCreateTrg));
          operation_->SetFloatValue(static_cast<float>(kCreateTrg), FLAG_REPAINT);
          RefreshGrid();
          break;
        case kPaste: PasteClip(); RefreshGrid(); break;
        case kDelete: DeleteClips(); RefreshGrid(); break;
        default: break;
      }
      // Any push of the operation label also unchecks OPEN.
      open_->SetChecked(false, true);
      break;
    }
    case kNameSlot: {
      // nameText_ follows every turn. A push with a real name renames the selection, then puts the
      // label back to "-".
      const char* text = name_->getEnumText(static_cast<int>(value));
      nameText_ = text != nullptr ? std::string(text) : app_va_clips::kNoName;
      if (flag == app_va_clips::kPush && nameText_ != "-") {
        RenameClips();
        nameText_ = app_va_clips::kNoName;
        ResetLabel(name_);
      }
      break;
    }
    case kTakeOverSlot: {
      // An index outside 0..4 leaves the bar length unchanged.
      const int index = static_cast<int>(value);
      if (clips_ != nullptr && index >= 0 && index < static_cast<int>(std::size(app_va_clips::kTakeOverQuarters)))
        clips_->Master().SetBarLength(app_va_clips::kTakeOverQuarters[index]);
      if (!changed) takeOver_->SetFloatRawValue(value);
      break;
    }
    case kTempoSlot:
      if (clips_ != nullptr) clips_->Master().SetTempo(value);
      if (!changed) tempo_->SetFloatRawValue(value);
      break;
    default:
      break;
  }
}

// The master button stops every track, and a track button stops only its own. Each button stays
// checked while AnyActive finds a running scene. AnyActive takes the lock itself, so it runs
// before this method's lock is taken.
void appVA_Clips::OnButton(int id) {
  if (clips_ == nullptr) return;
  ClipMaster& master = clips_->Master();
  if (id == kMasterButton) {
    if (!AnyActive(-1)) masterButton_->SetChecked(false, true);
    auto lock = master.Lock();
    for (int t = 0; t < kTracks; ++t)
      if (CInstrument* track = master.Track(t)) track->StopAllScenes();
  } else if (id >= kTrackButton && id < kTrackButton + kTracks) {
    const int t = id - kTrackButton;
    if (!AnyActive(t)) trackButtons_[t]->SetChecked(false, true);
    auto lock = master.Lock();
    if (CInstrument* track = master.Track(t)) track->StopAllScenes();
  } else if (id == kOpenButton) {
    // OPEN resets the operation and name labels to index 0.
    for (uxValueLabel* l : {operation_, name_}) ResetLabel(l);
  } else if (id == kPlayButton) {
    services_->TogglePlay();
  }
}

void appVA_Clips::OnTable(uxTableCtrl* table, int scene) {
  if (clips_ == nullptr) return;
  ClipMaster& master = clips_->Master();
  // A master row launches that scene on every track, then marks the launcher running.
  if (table == masterTable_) {
    if (scene < 0 || scene >= kScenes) return;
    {
      auto lock = master.Lock();
      for (int t = 0; t < kTracks; ++t)
        if (CInstrument* track = master.Track(t)) track->LaunchScene(scene);
    }
    master.running.store(1, std::memory_order_relaxed);
    return;
  }
  const auto it = std::find(trackTables_.begin(), trackTables_.end(), table);
  if (it == trackTables_.end()) return;
  const int t = static_cast<int>(it - trackTables_.begin());
  platform::LogPrintf("Track:%d,Scene:%d\n", t, scene);
  if (scene < 0 || scene >= kScenes) return;
  // With OPEN checked, a pick records the clip being edited, sets the track type outside the lock
  // and clears the selection. An empty slot only clears the selection.
  if (open_->isChecked()) {
    int kind = kClipNone;
    {
      auto lock = master.Lock();
      CInstrument* track = master.Track(t);
      if (track != nullptr && app_va_clips::HoldsClip(track->Scene(scene))) {
        platform::LogPrintf("[CLIP] Open Scene (%d:%d) \n", t, scene);
        clips_->editClips[t] = scene;
        kind = track->Scene(scene).kind;
      }
    }
    if (kind != kClipNone) services_->SetTrackType(t, kind);
    ClearSelection();
    return;
  }
  // A pick launches only while the operation is "-" and no name is chosen; otherwise the checked
  // slot stays as part of the selection.
  if (static_cast<int>(operation_->GetFloatValue()) != kNone || static_cast<int>(name_->GetFloatValue()) != 0) return;
  {
    auto lock = master.Lock();
    if (CInstrument* track = master.Track(t)) track->LaunchScene(scene);
  }
  master.running.store(1, std::memory_order_relaxed);
  // The launched slot is unchecked so it does not join the selection.
  slots_[t][scene]->SetChecked(false, true);
}

void appVA_Clips::RenewSlotColours() {
  ClipMaster& master = clips_->Master();
  auto lock = master.Lock();
  for (int t = 0; t < kTracks; ++t) {
    CInstrument* track = master.Track(t);
    bool changed = false;
    for (int s = 0; s < kScenes; ++s) {
      // A missing track is drawn as an empty slot.
      const SceneSlot scene = track != nullptr ? track->Scene(s) : SceneSlot{kSceneEmpty, 0, 0, 0, kClipNone};
      const int state = scene.state;
      const bool queued = state == kSceneBeginning || state == kSceneChanging;
      // Queued scenes are redrawn on every blink so they flash; any other slot only when its state
      // changed.
      if (state == states_[t][s] && !queued) continue;
      uxButton* b = slots_[t][s];
      switch (state) {
        case kSceneBeginning:
        case kSceneChanging:
          b->SetColor(ButtonBackgroundColor, blink_ ? app_va_clips::kPlaying : app_va_clips::kDark);
          break;
        case kScenePlaying:
          b->SetColor(ButtonBackgroundColor, app_va_clips::kPlaying);
          // A playing scene unchecks its master row; a stopped one unchecks its track and master
          // buttons.
          masterRows_[s]->SetChecked(false, true);
          break;
        case kSceneStopped:
          b->SetColor(ButtonBackgroundColor, scene.kind == kClipArpeggiator ? app_va_clips::kStoppedArp
                                             : scene.kind == kClipTrigger   ? app_va_clips::kStoppedTrigger
                                                                            : app_va_clips::kStoppedOther);
          trackButtons_[t]->SetChecked(false, true);
          masterButton_->SetChecked(false, true);
          break;
        case kSceneEmpty:
          b->SetColor(ButtonBackgroundColor, app_va_clips::kDark);
          break;
        default:
          break;
      }
      states_[t][s] = state;
      changed = true;
    }
    // Only tables with a recoloured slot are asked to repaint.
    if (changed) trackTables_[t]->setRepaintCtrls();
  }
}

void appVA_Clips::OnTick() {
  const int running = services_->TransportRunning() ? 1 : 0;
  if (running != shownRunning_) {
    shownRunning_ = running;
    play_->SetChecked(running == 0, true);
    const char* text = running != 0 ? "STOP" : "PLAY";
    play_->SetText(text);
    play_->SetText(text, false);
  }
  if (clips_ == nullptr) return;
  char text[32];
  const int beat = clips_->Beat();
  // For example, bar 0, beat 2 and tick 30 give "1-3,07"; beat 0 gets a red background.
  std::snprintf(text, sizeof text, "%d-%d,%02d", clips_->Bar() + 1, beat + 1, clips_->Tick() % 24 + 1);
  position_->setText(text, 0xFFFFFF, beat == 0 ? 0xC02020 : 0x202020);

  ClipMaster& master = clips_->Master();
  {
    auto lock = master.Lock();
    for (int t = 0; t < kTracks; ++t) {
      CInstrumentSeq* seq = app_va_clips::Sequence(master.Track(t));
      // Current() is checked against the scene range before the scene is read.
      const int current = seq != nullptr ? seq->Current() : -1;
      const bool playing = current >= 0 && current < kScenes && seq->Scene(current).state == kScenePlaying;
      uxBarCtrl* bar = positionBars_[t];
      if (!playing) {
        bar->setLevel(0.0f);
        continue;
      }
      const ClipData& clip = seq->Clip(current);
      // A clip of no length has nothing to show: the bar keeps a maximum of 1 and stays empty.
      const float length = static_cast<float>(std::max(clip.Length_PP, 1));
      bar->setMax(length);
      bar->setLevel(clip.Length_PP > 0 ? std::clamp(static_cast<float>(clip.position), 0.0f, length) : 0.0f);
    }
  }
  // Every seventh tick flips blink_ and recolours the slots.
  if (++ticks_ % app_va_clips::kBlinkTicks == 0) {
    blink_ = !blink_;
    RenewSlotColours();
  }
}

int appVA_Clips::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int appVA_Clips::OnMidiCC(int port, int channel, int controller, int value) {
  // Only the tempo label answers MIDI CC, and the call always returns 1.
  if (tempo_->OnMidiCC(port, channel, controller, value) == 0 || clips_ == nullptr) return 1;
  // The launcher keeps whole beats a minute; the label shows the tempo it plays.
  clips_->Master().SetTempo(tempo_->GetFloatValue());
  const float bpm = static_cast<float>(clips_->Master().bpm.load(std::memory_order_relaxed));
  tempo_->SetFloatValue(bpm, FLAG_REPAINT);
  tempo_->SetFloatRawValue(bpm);
  return 1;
}

int appVA_Clips::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_FOCUS:
      RefreshGrid();
      break;
    case UX_MSG_VALUES_CHANGED:
      RefreshGrid();
      // After new values, the grid is rebuilt and the clock is ticked once so the launcher state
      // is current.
      if (clips_ != nullptr) clips_->OnClockTick(0, 1);
      break;
    case UX_MSG_ON_BUTTON:
      OnButton(static_cast<int>(msg->param));
      break;
    case UX_MSG_TABLE_ITEM_SEL:
      OnTable(static_cast<uxTableCtrl*>(msg->pData), static_cast<int>(msg->param));
      break;
    case UX_MSG_TICK_EVENT:
      OnTick();
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      // Encoder changes count only with focus. A label answers when its slot divided by 8 equals
      // the low two bits of param.
      if (!focus_) break;
      for (uxValueLabel* l : {operation_, name_, takeOver_, tempo_}) {
        const int slot = static_cast<int>(l->GetUserData());
        if (slot / 8 == static_cast<int>(msg->param & 3)) OnEncoderChange(slot, static_cast<int>(msg->flag), true,
                                                                          l->GetFloatValue());
      }
      break;
    case APP_MSG_CLIP_CHANGED:
      RefreshGrid();
      break;
    default:
      break;
  }
  return result;
}
