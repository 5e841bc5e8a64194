/*
 * Runs the song page, where a table lists the stored arrangements. Picking a row loads that song,
 * and SAVE, SAVE AS and SAVE ALL write it back under the selected row's name or under a typed one.
 * The constructor builds the controls, fills the table and registers the page as a controller
 * listener; the destructor removes it. OnMessage first passes each message to the panel base. It
 * then loads on table picks, advances the save lamp and mirrors the drum mute on ticks, and drives
 * the store-as keyboard from focus messages. currentName_ holds the loaded or last stored song,
 * and the table is re-selected to it after a relist.
 */
#include "pages/arrange/appVA_Arrange.h"

#include "app/PageServices.h"
#include "data/DamagedDocument.h"
#include "midi/CClipCore.h"
#include "pages/widgets/NameRows.h"
#include "pages/widgets/TextButton.h"
#include "platform/LogSink.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_arrange {

// Directory passed with the "arr" extension to name_rows::ListFiles each time the table is
// relisted.
constexpr char kArrangementDir[] = "/var/lib/ruv/working/arrangments/";
// Tick count given to lamp_.Light after each store that succeeds.
constexpr int kSaveTicks = 7;
// The kFocus values are the msg->param values of UX_MSG_FOCUS that OnMessage switches on.
constexpr int kFocusShown = 1;
constexpr int kFocusHidden = 2;
constexpr int kFocusKeyboardClosed = 3;
constexpr int kFocusKeyboardOpen = 4;
// A UX_MSG_VALUES_CHANGED param that, like -1, makes the page reload both levels and the song
// name.
constexpr int kLevelsChanged = 5;
// Encoder message param and flag pair that OnMessage turns into a table-selection message.
constexpr int kPanelEncoderPush = 148;
constexpr int kEncoderPush = 132;
// Panel modes: values jump to the labels, or are picked up where the labels stand.
constexpr int kPanelJumps = 1;
constexpr int kPanelPicksUp = 0;

}  // namespace app_va_arrange
}  // namespace

appVA_Arrange::appVA_Arrange(PageServices* services)
    : uxPanelCtrl(services, 0, "PANEL_SONG", uxPOINT(0, 40), 800, 440, "song_bkg.png"), services_(services) {
  // The drum level label is tied to kDrumLevelUid; CommitValue pushes its value to that parameter
  // and ReloadLevels reads it back from the settings.
  drumLevel_ = new uxValueLabel(services, kDrumLevelUid, 0, uxPOINT(10, 420), 180, 70, 0x202020, 0xC00000, 0xC0C0C0,
                                0xFFFFFF, 0xA4A4A4, true);
  drumLevel_->SetLabelText("DRUMs", "%");
  drumLevel_->SetEncoderMode(1);
  drumLevel_->SetFloatValue(0.0f, 0);
  drumLevel_->SetChecked(true, false);
  AddElement(drumLevel_);

  // The master tune label is tied to kMasterTuneUid and is only written from the settings, by
  // ReloadLevels.
  masterTune_ = new uxValueLabel(services, kMasterTuneUid, 8, uxPOINT(210, 420), 180, 70, 0x202020, 0xC0C0C0,
                                 0x808080, 0xFFFFFF, 0xA4A4A4, false);
  masterTune_->SetLabelText(" M-TUNE ", "cent");
  masterTune_->SetEncoderMode(2);
  masterTune_->SetFloatValue(0.0f, 0);
  masterTune_->SetChecked(true, false);
  AddElement(masterTune_);

  // Two inactive labels with no uid take user data 16 and 24 and the positions to the right; they
  // are kept in unused_ and never read here.
  for (int i = 0; i < 2; ++i) {
    auto* label = new uxValueLabel(services, -1, static_cast<uint32_t>(16 + 8 * i), uxPOINT(410 + 200 * i, 420), 180,
                                   70, 0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, false);
    label->SetLabelText("", "");
    label->SetEncoderMode(0);
    label->SetActive(false);
    unused_[i] = label;
    AddElement(label);
  }

  nameLabel_ = new uxLabel(services, uxPOINT(80, 60), 310, 40, 0x808080, 0x303030, 0xFFFFFF, 11);
  nameLabel_->setText("---");
  AddElement(nameLabel_);

  // Fixes services and this as the owner, so each button line gives only id, text, geometry and
  // colours.
  auto button = [&](unsigned id, const char* text, int x, int y, int w, int h, uxCOLOR bg, uxCOLOR frame) {
    return text_button::Add(services, this, id, text, x, y, w, h, bg, frame);
  };
  saveAs_ = button(kSaveAs, "SAVE AS", 10, 160, 120, 80, 0x802020, 0xFF0000);
  save_ = button(kSave, "SAVE", 140, 160, 120, 80, 0x802020, 0xC00000);
  saveAll_ = button(kSaveAll, "SAVE ALL", 270, 160, 120, 80, 0x802020, 0xC00000);
  tracking_ = button(kTracking, "TRACKING", 210, 260, 180, 70, 0x202020, 0x0000C0);
  muteDrum_ = button(kMuteDrum, "MUTE DRUM", 10, 340, 180, 70, 0x202020, 0x0000C0);

  // storeAs_ must be initialised before OnButton opens it or a focus message enables its Select
  // control.
  storeAs_.Init(services, this);

  // TRACKING starts off: panel values jump until it is switched on.
  services_->setPanelMode(app_va_arrange::kPanelJumps);

  // The table exists before ScanArrangements, because the listing fills it.
  table_ = new uxTableCtrl(services, 0, "Song", uxPOINT(410, 60), 380, 320, 8, 0x000000);
  ScanArrangements();
  AddElement(table_);
  services_->AddControllerListener(this);
}

appVA_Arrange::~appVA_Arrange() {
  services_->RemoveControllerListener(this);
}

int appVA_Arrange::OnPaint() {
  uxPanelCtrl::OnPaint();
  // Clears the pending-repaint flag once the base panel has painted.
  repaint_ = false;
  return 1;
}

// Maps a button id to its button; any other id gives nullptr.
uxButton* appVA_Arrange::Button(int id) const {
  switch (id) {
    case kSave:
      return save_;
    case kSaveAs:
      return saveAs_;
    case kSaveAll:
      return saveAll_;
    case kMuteDrum:
      return muteDrum_;
    case kTracking:
      return tracking_;
    default:
      return nullptr;
  }
}

void appVA_Arrange::ScanArrangements() {
  // Replaces names_ with the new listing; callers that need a row highlighted call SelectName
  // afterwards.
  names_ = name_rows::ListFiles(services_, table_, app_va_arrange::kArrangementDir, "arr");
}

void appVA_Arrange::SelectName(const std::string& name) {
  // selectedRow_ moves only when the name is found (row >= 0); an unknown or empty name leaves the
  // previous row in place.
  if (const int row = name_rows::Select(table_, name); row >= 0) selectedRow_ = row;
}

void appVA_Arrange::LoadArrangement() {
  // Reads the selection itself. An empty name, or the song already loaded, returns at once, so
  // picking the current row again does not reload it.
  selectedRow_ = table_->getSelection();
  const std::string name = name_rows::NameAt(table_, selectedRow_);
  if (name.empty() || name == currentName_) return;
  // On a refused load, currentName_ and the playing song stay. The label changes only when the
  // arrangement is reported damaged.
  if (services_->LoadSong(name.c_str(), 0, 1) == 0) {
    // The song that plays stays; the label names the one refused.
    if (services_->ArrangementDamaged()) nameLabel_->setText((name + " <FILE DAMAGED>").c_str());
    return;
  }
  currentName_ = name;
  // A damaged clip set was not taken: the song plays the clips it had, the file is kept aside.
  const CClipCore* clips = services_->ClipLauncher();
  // For example, a song "Live" whose clip set was reported damaged is shown as "Live <CLIPS
  // DAMAGED>"; with no clip launcher the plain name is shown.
  nameLabel_->setText(clips != nullptr && clips->ClipSetDamaged() ? (name + " <CLIPS DAMAGED>").c_str() : name.c_str());
}

void appVA_Arrange::ReloadLevels() {
  // For each label, the stored setting becomes both its raw value and its shown value, and
  // FLAG_UPDATE_ENGINE is passed with the shown value.
  for (auto [label, uid] : {std::pair{drumLevel_, kDrumLevelUid}, std::pair{masterTune_, kMasterTuneUid}}) {
    const float v = services_->GetSetting(static_cast<unsigned>(uid));
    label->SetFloatRawValue(v);
    label->SetFloatValue(v, FLAG_UPDATE_ENGINE);
  }
}

// Makes the label's current value its raw value too, then sends it to kDrumLevelUid; always
// returns 1.
int appVA_Arrange::CommitValue() {
  const float v = drumLevel_->GetFloatValue();
  drumLevel_->SetFloatRawValue(v);
  services_->SetParamById(kDrumLevelUid, v);
  return 1;
}

int appVA_Arrange::OnMidiCC(int port, int /*channel*/, int controller, int value) {
  // Only the drum level answers MIDI CC, with the channel passed as 0. The value is committed only
  // when the label reports a handled change (nonzero).
  if (drumLevel_->OnMidiCC(port, 0, controller, value) != 0) CommitValue();
  return 1;
}

// Enabling takes focus first. EnableControls(true) re-enables every control, including those that
// kFocusKeyboardOpen leaves alone.
void appVA_Arrange::EnableControls(bool enabled) {
  if (enabled) SetFocus(true);
  saveAs_->SetEnabled(enabled);
  save_->SetEnabled(enabled);
  saveAll_->SetEnabled(enabled);
  tracking_->SetEnabled(enabled);
  muteDrum_->SetEnabled(enabled);
  table_->SetEnabled(enabled);
  drumLevel_->SetEnabled(enabled, false);
  masterTune_->SetEnabled(enabled, false);
  SetEnabled(enabled);
  setRepaint();
}

void appVA_Arrange::OnButton(int id) {
  switch (id) {
    case kSave:
    case kSaveAll: {
      // SAVE and SAVE ALL share one path; StoreSong gets 1 for SAVE ALL and 0 for SAVE.
      uxButton* button = id == kSave ? save_ : saveAll_;
      const std::string name = name_rows::NameAt(table_, selectedRow_);
      // With no selected row or no name, the button is unchecked and nothing is stored.
      if (selectedRow_ < 0 || name.empty()) {
        button->SetChecked(false);
        return;
      }
      // A failed store goes to the lamp, and currentName_ keeps the last good song.
      if (services_->StoreSong(name.c_str(), id == kSaveAll ? 1 : 0) == 0) {
        lamp_.Fail(services_, button, name);
        return;
      }
      currentName_ = name;
      lamp_.Light(app_va_arrange::kSaveTicks);
      return;
    }
    case kSaveAs:
      // The selection is snapshotted before the keyboard opens with the label's text. The result
      // comes back through kFocusKeyboardClosed and FinishStoreAs.
      selectedRow_ = table_->getSelection();
      storeAs_.Open(nameLabel_->getText());
      ScanArrangements();
      saveAs_->SetChecked(false);
      return;
    case kMuteDrum:
      // Sends 1.0 or 0.0 from the button's check state; each tick pulls the button back in line
      // with the stored setting.
      services_->SetParamById(kDrumMuteUid, muteDrum_->isChecked() ? 1.0f : 0.0f);
      return;
    case kTracking:
      // TRACKING checked lets the panel pick up values; unchecked makes them jump.
      services_->setPanelMode(tracking_->isChecked() ? app_va_arrange::kPanelPicksUp : app_va_arrange::kPanelJumps);
      return;
    default:
      return;
  }
}

// An empty keyboard result re-highlights the loaded song, a name UsableName refuses is logged and
// lamped, and any other name is stored.
void appVA_Arrange::FinishStoreAs() {
  const std::string text = storeAs_.Close();
  if (text.empty()) {
    // Opening the keyboard relisted the songs; a closing without a name lights the loaded
    // song's row again.
    SelectName(currentName_);
    return;
  }
  if (!name_rows::UsableName(text)) {
    platform::LogPrintf("refused arrangement name <%s>\n", text.c_str());
    lamp_.Fail(services_, saveAs_, text);
    return;
  }
  // The braces keep the NamedStore guard alive only for this StoreSong call.
  bool stored;
  {
    // The player named the files: a song a load refused is replaced (its files were kept aside).
    const DamagedDocument::NamedStore named;
    stored = services_->StoreSong(text.c_str(), 0) != 0;
  }
  // The relist runs whether or not the store succeeded, so the table matches the directory before
  // the row is chosen.
  ScanArrangements();
  if (!stored) {
    lamp_.Fail(services_, saveAs_, text);
    SelectName(currentName_);
    return;
  }
  // On success the typed name becomes current, labels the page, and keeps SAVE AS checked while
  // the lamp lights.
  currentName_ = text;
  nameLabel_->setText(text.c_str());
  saveAs_->SetChecked(true);
  lamp_.Light(app_va_arrange::kSaveTicks);
  SelectName(text);
}

int appVA_Arrange::OnMessage(tagUX_Message* msg) {
  // The base panel handles the message first, and its result is returned unchanged.
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL:
      // Only a pick with flag 0, made while the page has focus, loads a song.
      if (isFocus() && msg->flag == 0) LoadArrangement();
      break;
    case UX_MSG_ENCODER_EVENT:
      // The encoder push becomes a table-selection message with flag 0, the form the case above
      // loads on.
      if (msg->param == app_va_arrange::kPanelEncoderPush && msg->flag == app_va_arrange::kEncoderPush) {
        tagUX_Message select(UX_MSG_TABLE_ITEM_SEL, 0, 0);
        services_->SendMessage(&select, true);
      }
      break;
    case UX_MSG_TICK_EVENT:
      lamp_.Tick(save_, saveAs_, {saveAll_});
      // SetChecked runs only when the setting and the button differ, so it is not repeated on
      // every tick.
      if (const bool muted = services_->GetSetting(kDrumMuteUid) != 0.0f; muted != muteDrum_->isChecked())
        muteDrum_->SetChecked(muted);
      break;
    case UX_MSG_ON_BUTTON:
      if (isFocus()) OnButton(static_cast<int>(msg->param));
      break;
    case UX_MSG_OFF_BUTTON:
      // SAVE ALL is unchecked again when its button is released.
      if (isFocus() && static_cast<int>(msg->param) == kSaveAll) saveAll_->SetChecked(false);
      break;
    case UX_MSG_VALUES_CHANGED:
      if (const int param = static_cast<int>(msg->param); param == app_va_arrange::kLevelsChanged || param == -1) {
        ReloadLevels();
        currentName_ = services_->SongName();
        nameLabel_->setText(currentName_.c_str());
      }
      break;
    case UX_MSG_FOCUS:
      switch (msg->param) {
        // FinishStoreAs runs while the controls are still disabled from the keyboard opening;
        // EnableControls(true) then restores all of them.
        case app_va_arrange::kFocusKeyboardClosed:
          SetFocus(true);
          FinishStoreAs();
          EnableControls(true);
          break;
        case app_va_arrange::kFocusKeyboardOpen:
          // While the keyboard is open, SAVE AS, both level labels and the panel itself are
          // disabled.
          saveAs_->SetEnabled(false);
          drumLevel_->SetEnabled(false, false);
          masterTune_->SetEnabled(false, false);
          SetEnabled(false);
          break;
        case app_va_arrange::kFocusShown: {
          // The start-up song is loaded after the pages are built: the first showing names it.
          if (currentName_.empty()) {
            currentName_ = services_->SongName();
            if (!currentName_.empty()) nameLabel_->setText(currentName_.c_str());
          }
          SelectName(currentName_);
          // Each showing rereads the drum level from the settings; the master tune is refreshed
          // only by ReloadLevels.
          const float v = services_->GetSetting(kDrumLevelUid);
          drumLevel_->SetFloatRawValue(v);
          drumLevel_->SetFloatValue(v, FLAG_UPDATE_ENGINE);
          // The store-as Select control is enabled only while the page is shown.
          storeAs_.Select()->SetEnabled(true);
          break;
        }
        case app_va_arrange::kFocusHidden:
          storeAs_.Select()->SetEnabled(false);
          break;
        default:
          break;
      }
      break;
    case APP_MSG_RESCAN_FILES:
      // A rescan request relists the table without changing the selected row.
      ScanArrangements();
      break;
    default:
      break;
  }
  return result;
}
