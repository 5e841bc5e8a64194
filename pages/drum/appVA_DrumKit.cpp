/*
 * A drum kit page: it lists the kit files of the kit folder in a table, loads the row the player
 * picks through the services, and stores the kit under the selected name or under a name typed on
 * the keyboard opened by storeAs_. Selection reaches LoadSelectedKit through table-select
 * messages, including one queued by an encoder push. SAVE writes directly, while SAVE_AS finishes
 * only when the keyboard-closed focus message calls FinishStoreAs. kitName_ is set by loads,
 * stores and settings refreshes, and a row naming it is not loaded again. Each tick drives lamp_
 * and copies the mute setting onto the MUTE DRUM button.
 */
#include "pages/drum/appVA_DrumKit.h"

#include "app/PageServices.h"
#include "data/CDataSetSampler.h"
#include "data/DamagedDocument.h"
#include "pages/widgets/NameRows.h"
#include "pages/widgets/TextButton.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_drum_kit {

// Passed to lamp_.Light after a successful store; lamp_.Tick then runs on every tick message with
// both store buttons.
constexpr int kLightTicks = 7;
// Shown refreshes the name, selection and level and enables the keyboard's select control; hidden
// disables that control.
constexpr int kFocusShown = 1;
constexpr int kFocusHidden = 2;
constexpr int kFocusKeyboardClosed = 3;
// The keyboard locks the page when it opens (4) and hands back its text when it closes (3).
constexpr int kFocusKeyboardOpen = 4;
// A values-changed message with this param, or with -1, reloads the kit name and the level from
// the services.
constexpr int kLevelsChanged = 5;
// An encoder event with this param and this flag queues a table selection, which loads the
// selected kit.
constexpr int kPanelEncoderPush = 148;
constexpr int kEncoderPush = 132;

}  // namespace app_va_drum_kit
}  // namespace

appVA_DrumKit::appVA_DrumKit(PageServices* services, const char* name, uxPOINT pos, int16_t w, int16_t h,
                             const char* image)
    : uxPanelCtrl(services, 0, name, pos, w, h, image), services_(services) {
  level_ = new uxValueLabel(services, kDrumLevelUid, 0, uxPOINT(10, 420), 180, 70, 0x202020, 0xC00000, 0xC0C0C0,
                            0xFFFFFF, 0xA4A4A4, true);
  level_->SetLabelText("LEVEL", "%");
  level_->SetEncoderMode(1);
  level_->SetChecked(true, false);
  AddElement(level_);
  // Inactive, with no caption and no learn mark; it only takes part in enabling and disabling.
  second_ = new uxValueLabel(services, kSecondUid, 8, uxPOINT(210, 420), 180, 70, 0x202020, 0xC00000, 0xC0C0C0,
                             0xFFFFFF, 0xA4A4A4, false);
  second_->SetLabelText("", "");
  second_->SetActive(false);
  AddElement(second_);

  nameLabel_ = new uxLabel(services, uxPOINT(80, 100), 310, 40, 0x808080, 0x303030, 0xFFFFFF, 11);
  nameLabel_->setText("---");
  AddElement(nameLabel_);

  auto button = [&](unsigned id, const char* text, int x, int y, int bw, int bh, uxCOLOR bg, uxCOLOR frame) {
    return text_button::Add(services, this, id, text, x, y, bw, bh, bg, frame);
  };
  saveAs_ = button(kSaveAs, "SAVE_AS", 10, 220, 120, 100, 0x802020, 0xFF0000);
  save_ = button(kSave, "SAVE", 140, 220, 120, 100, 0x802020, 0xC00000);
  muteDrum_ = button(kMuteDrum, "MUTE DRUM", 10, 340, 180, 70, 0x202020, 0x0000C0);

  storeAs_.Init(services, this);

  // Filled by ScanKits before it is added to the page.
  table_ = new uxTableCtrl(services, 0, "Kit", uxPOINT(410, 100), 380, 360, 9, 0x000000);
  ScanKits();
  AddElement(table_);
}

appVA_DrumKit::~appVA_DrumKit() = default;

int appVA_DrumKit::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

uxButton* appVA_DrumKit::Button(int id) const {
  switch (id) {
    case kSave:
      return save_;
    case kSaveAs:
      return saveAs_;
    case kMuteDrum:
      return muteDrum_;
    default:
      return nullptr;
  }
}

void appVA_DrumKit::ScanKits() {
  names_ = name_rows::ListFiles(services_, table_, kKitFolder, "smpl");
  // After a rescan nothing is selected, so SAVE does nothing until a row is picked or SelectName
  // finds the name.
  selectedRow_ = -1;
}

void appVA_DrumKit::SelectName(const std::string& name) {
  // A name that is not in the list leaves selectedRow_ as it was.
  if (const int row = name_rows::Select(table_, name); row >= 0) selectedRow_ = row;
}

void appVA_DrumKit::LoadSelectedKit() {
  // selectedRow_ follows the table even when the load is skipped or fails, so SAVE targets the
  // highlighted row.
  selectedRow_ = table_->getSelection();
  const std::string name = name_rows::NameAt(table_, selectedRow_);
  // Picking the kit that is already loaded does not reload it.
  if (name.empty() || name == kitName_) return;
  if (services_->LoadKit(name.c_str()) == 0) {
    // The pads play on as they were; the label names the kit refused.
    if (services_->Kit().LastFileDamaged()) nameLabel_->setText((name + " <FILE DAMAGED>").c_str());
    return;
  }
  kitName_ = name;
  nameLabel_->setText(name.c_str());
}

int appVA_DrumKit::OnMidiCC(int port, int /*channel*/, int controller, int value) {
  // Returns 0 when the level label does not take this controller; appVA_DrumSampler ignores the
  // result.
  if (level_->OnMidiCC(port, 0, controller, value) == 0) return 0;
  const float v = level_->GetFloatValue();
  level_->SetFloatRawValue(v);
  services_->SetParamById(kDrumLevelUid, v);
  return 1;
}

void appVA_DrumKit::EnableControls(bool enabled) {
  // Focus is taken only when enabling; disabling leaves focus as it is.
  if (enabled) SetFocus(true);
  saveAs_->SetEnabled(enabled);
  save_->SetEnabled(enabled);
  muteDrum_->SetEnabled(enabled);
  table_->SetEnabled(enabled);
  level_->SetEnabled(enabled, false);
  second_->SetEnabled(enabled, false);
  SetEnabled(enabled);
  setRepaint();
}

void appVA_DrumKit::Stored(uxButton* lit) {
  lit->SetChecked(true);
  lamp_.Light(app_va_drum_kit::kLightTicks);
}

void appVA_DrumKit::OnButton(int id) {
  switch (id) {
    case kSave: {
      const std::string name = name_rows::NameAt(table_, selectedRow_);
      // SAVE needs a selected row with a name; otherwise the button is unchecked and nothing is
      // stored.
      if (selectedRow_ < 0 || name.empty()) {
        save_->SetChecked(false);
        return;
      }
      // A bracketed name is not written but still counts as stored: for example, with "[default]"
      // selected, kitName_ becomes "[default]" and the lamp lights.
      if (name[0] != '[' && services_->StoreKit(name.c_str()) == 0) {
        lamp_.Fail(services_, save_, name);
        return;
      }
      kitName_ = name;
      Stored(save_);
      return;
    }
    case kSaveAs:
      // Only opens the keyboard with the current kit name; the store happens in FinishStoreAs when
      // the keyboard closes.
      storeAs_.Open(kitName_);
      saveAs_->SetChecked(false);
      return;
    case kMuteDrum:
      // Only sets the setting; the tick handler later copies the setting back onto the button.
      services_->SetParamById(kDrumMuteUid, muteDrum_->isChecked() ? 1.0f : 0.0f);
      return;
    default:
      return;
  }
}

void appVA_DrumKit::FinishStoreAs() {
  const std::string text = storeAs_.Close();
  // An empty text from the keyboard stores nothing and leaves the name as it is.
  if (text.empty()) return;
  // Names in brackets are the application's own ("[default]"): never written.
  // The player named the file: a kit a load refused is replaced (it was kept aside).
  const DamagedDocument::NamedStore named;
  if (text[0] != '[' && services_->StoreKit(text.c_str()) == 0) {
    lamp_.Fail(services_, saveAs_, text);
    return;
  }
  kitName_ = text;
  nameLabel_->setText(text.c_str());
  Stored(saveAs_);
  // The rescan clears the selection, so SelectName must follow for SAVE to target the new name.
  ScanKits();
  SelectName(text);
}

int appVA_DrumKit::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL:
      // pData only names the table: a queued selection carries none.
      if (isFocus() && msg->flag == 0 && (msg->pData == nullptr || msg->pData == table_)) LoadSelectedKit();
      break;
    case UX_MSG_ENCODER_EVENT:
      if (msg->param == app_va_drum_kit::kPanelEncoderPush && msg->flag == app_va_drum_kit::kEncoderPush) {
        tagUX_Message select(UX_MSG_TABLE_ITEM_SEL, 0, 0);
        // Sent queued with no pData, which the table-select case above accepts.
        services_->SendMessage(&select, true);
      }
      break;
    case UX_MSG_TICK_EVENT:
      lamp_.Tick(save_, saveAs_);
      // Makes a mute changed elsewhere show on the button within one tick.
      if (const bool muted = services_->GetSetting(kDrumMuteUid) != 0.0f; muted != muteDrum_->isChecked())
        muteDrum_->SetChecked(muted);
      break;
    case UX_MSG_ON_BUTTON:
      if (isFocus()) OnButton(static_cast<int>(msg->param));
      break;
    case UX_MSG_VALUES_CHANGED:
      if (const int param = static_cast<int>(msg->param); param == app_va_drum_kit::kLevelsChanged || param == -1) {
        kitName_ = services_->KitName();
        nameLabel_->setText(kitName_.c_str());
        const float v = services_->GetSetting(kDrumLevelUid);
        // The raw value and the displayed value are both set, as in the shown-focus case.
        level_->SetFloatRawValue(v);
        level_->SetFloatValue(v, FLAG_REPAINT);
      }
      break;
    case UX_MSG_FOCUS:
      switch (msg->param) {
        case app_va_drum_kit::kFocusKeyboardClosed:
          // Focus is restored before FinishStoreAs runs, and EnableControls then re-enables
          // everything disabled when the keyboard opened.
          SetFocus(true);
          FinishStoreAs();
          // The second label has no value behind it: it stays blank as it was before.
          EnableControls(true);
          break;
        case app_va_drum_kit::kFocusKeyboardOpen:
          // The table and second_ are left enabled.
          saveAs_->SetEnabled(false);
          save_->SetEnabled(false);
          muteDrum_->SetEnabled(false);
          level_->SetEnabled(false, false);
          SetEnabled(false);
          break;
        case app_va_drum_kit::kFocusShown: {
          kitName_ = services_->KitName();
          if (!kitName_.empty()) nameLabel_->setText(kitName_.c_str());
          SelectName(kitName_);
          const float v = services_->GetSetting(kDrumLevelUid);
          level_->SetFloatRawValue(v);
          level_->SetFloatValue(v, FLAG_REPAINT);
          // The keyboard's select control is enabled only while this page is shown.
          storeAs_.Select()->SetEnabled(true);
          break;
        }
        case app_va_drum_kit::kFocusHidden:
          storeAs_.Select()->SetEnabled(false);
          break;
        default:
          break;
      }
      break;
    case APP_MSG_RESCAN_FILES:
      ScanKits();
      break;
    default:
      break;
  }
  return result;
}
