/*
 * Runs the page of one synth part. Seven value labels are set up from kLabelSpecs on encoder
 * groups A and B or on the page itself. A preset browser table lists either category folders or
 * the presets of one category, and the CATEGORY lamp tells which. SAVE, SAVE AS and DELETE act on
 * the preset named on the page: SAVE AS goes through an on-screen keyboard, and DELETE through a
 * popup that Enter confirms. Hardware panel values arrive as EN_MSG_SET_VALUE and pass a pickup
 * check before they move a label. A values-changed notice reloads every label and the preset name.
 */
#include "pages/part/appVA_Part.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "data/CDataSets.h"
#include "data/DamagedDocument.h"
#include "data/DirectoryListing.h"
#include "data/DocumentPath.h"
#include "data/ParamTable.h"
#include "pages/editors/EditorLabels.h"
#include "pages/widgets/NameRows.h"
#include "pages/widgets/TextButton.h"
#include "pages/widgets/StepTables.h"
#include "pages/widgets/TableTurn.h"
#include "pages/widgets/ValueFormatters.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxPopupValue.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_part {

// Preset files sit below this folder, one subfolder per category. It passes through
// platform::DataPath before any listing.
constexpr char kPresetDir[] = "/var/lib/ruv/working/presets/";
constexpr char kPresetExt[] = ".preset";
constexpr char kDefaultName[] = "[default]";

// The forms the page shows for no file: "[default]" (the start-up sound), "<FILE ERROR>" and
// "<FILE DAMAGED>" (a load that failed).
bool StandsForNoFile(const std::string& name) { return name.empty() || name[0] == '<' || name[0] == '['; }
// The table is padded with empty names to at least this many rows.
constexpr std::size_t kMinRows = 8;
// Timer lengths in ticks for the save lamp, the delete question and the value popup.
constexpr int kSaveTicks = 7;
constexpr int kDeleteTicks = 500;
constexpr int kValuePopupTicks = 100;
constexpr int kPanelGroup = 1;
constexpr uxCOLOR kNameBackground = 0x202020;
constexpr uxCOLOR kNameText = 0xFFFFFF;
constexpr uxCOLOR kDeletedText = 0xFF0000;
constexpr uxCOLOR kCategoryRowText = 0x969696;
constexpr uxCOLOR kPresetRowText = 0xFFFFFF;
// Values of a UX_MSG_FOCUS param: page shown, page hidden, keyboard closed, keyboard opened.
constexpr int kFocusShown = 1;
constexpr int kFocusHidden = 2;
constexpr int kFocusKeyboardClosed = 3;
constexpr int kFocusKeyboardOpen = 4;
// An encoder event with this param and this flag is turned into a table selection.
constexpr int kPanelEncoderPush = 148;
constexpr int kEncoderPush = 132;
// table_turn::Aim walks step_tables' time values with kTimeSteps as their count, so the two must
// agree.
static_assert(appVA_Part::kTimeSteps == step_tables::kEntries);

struct LabelSpec {
  const char* text;
  const char* unit;
  // Added to the page id to form the label's uid.
  int param;
  // Slot / 8 names the encoder. Slots 0 to 7 go in group A and 8 to 15 in group B. Slots 16 and 24
  // sit on the page and answer encoders 2 and 3.
  int slot;
  int encoderMode;
  // Enum entries, with unused ones null; a null first entry means a numeric label.
  const char* choices[5];
  bool checked;
  // The label's starting pickup state.
  int pickup;
  int x, y;
};

// Member order; the first two groups on encoders A and B, KBD-MODE and TUNE on the page.
constexpr LabelSpec kLabelSpecs[appVA_Part::kLabels] = {
    {" PORTAMENTO ", nullptr, 1, 0, 8, {"OFF", "TIME", "FREQ"}, true, 0, 10, 410},
    {" TIME ", "s", 2, 1, 10, {}, false, 1, 10, 260},
    {" RATE ", "%", 3, 2, 1, {}, false, 1, 10, 340},
    {" DETUNE ", "cent", 10, 9, 2, {}, false, 1, 210, 340},
    {"VOICE-MODE", nullptr, 4, 8, 8, {"MONO", "POLY", "UNI2", "UNI3", "UNI4"}, true, 0, 210, 410},
    {"KBD-MODE", nullptr, 7, 16, 8, {"NORM", "LEGATO", "GLIDE_LEG"}, true, 0, 410, 410},
    {" TUNE ", "cent", 0, 24, 2, {}, true, 0, 610, 410},
};

// Empty padding names are added after the sort, so they fill the bottom rows.
void SortAndPad(std::vector<std::string>& names, bool pad) {
  std::sort(names.begin(), names.end());  // byte-wise: std::string compares chars as unsigned
  if (pad && names.size() < kMinRows) names.resize(kMinRows);
}

}  // namespace app_va_part
}  // namespace

// TIME's label holds an index into the time step table; these two convert between that index and
// seconds.
float appVA_Part::TimeEntry(int index) { return step_tables::Entry(step_tables::Id::kTime, static_cast<float>(index)); }

int appVA_Part::TimeIndex(float seconds) { return step_tables::PositionOf(step_tables::Id::kTime, seconds); }

appVA_Part::appVA_Part(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                       uxCOLOR /*colour*/)
    : uxPanelCtrl(services, id, name, pos, w, h, "part_bkg.png"), services_(services),
      part_(static_cast<int>((id >> 16) & 15)) {
  groupA_ = new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 260), 180, 230);
  groupB_ = new uxGroup(services, 0, "ENCODER B", uxPOINT(210, 340), 180, 150);
  AddElement(groupA_);
  AddElement(groupB_);
  for (int i = 0; i < kLabels; ++i) {
    const app_va_part::LabelSpec& s = app_va_part::kLabelSpecs[i];
    // Labels with slots below 16 sit in an encoder group and take one colour set; the rest take
    // another.
    const bool grouped = s.slot < 16;
    const uint32_t uid = id + static_cast<uint32_t>(s.param);
    auto* label = grouped ? new uxValueLabel(services, static_cast<int>(uid), static_cast<uint32_t>(s.slot),
                                             uxPOINT(s.x, s.y), 180, 70, 0x303030, 0xC00000, 0xC0C0C0, 0xFFFFFF,
                                             0xA4A4A4, false)
                          : new uxValueLabel(services, static_cast<int>(uid), static_cast<uint32_t>(s.slot),
                                             uxPOINT(s.x, s.y), 180, 70, 0x303030, 0xC0C0C0, 0x808080, 0xFFFFFF,
                                             0xA4A4A4, false);
    const bool hasChoices = s.choices[0] != nullptr;
    // Enum labels use text size 12, numeric ones 13.
    label->SetLabelText(s.text, s.unit, hasChoices ? 12 : 13);
    for (const char* choice : s.choices)
      if (choice != nullptr) label->AddEnumText(choice);
    label->SetEncoderMode(s.encoderMode);
    if (i == kTime) label->setConvertFunction(value_format::Function(Formatter::kTime));
    // Starts at 0 with no flags, unlike later updates, which pass FLAG_REPAINT.
    label->SetFloatValue(0.0f, 0);
    label->SetChecked(s.checked, false);
    pickup_[i] = s.pickup;
    labels_[i] = label;
    if (s.slot < 8)
      groupA_->AddElement(label);
    else if (s.slot < 16)
      groupB_->AddElement(label);
    else
      AddElement(label);
  }

  loadedCategory_ = new uxLabel(services, uxPOINT(75, 60), 315, 40, 0x808080, 0x303030, 0xFFFFFF, 11);
  presetName_ = new uxLabel(services, uxPOINT(75, 100), 315, 40, 0x202020, 0x303030, 0xFFFFFF, 11);
  presetName_->setText("---");
  category_ = new uxLabel(services, uxPOINT(455, 60), 330, 40, 0x808080, 0x303030, 0xFFFFFF, 11);
  AddElement(loadedCategory_);
  AddElement(presetName_);
  AddElement(category_);

  auto button = [&](unsigned bid, const char* text, int x, int y, int bw, int bh, uxCOLOR bg, uxCOLOR frame) {
    return text_button::Add(services, this, bid, text, x, y, bw, bh, bg, frame);
  };
  saveAs_ = button(kSaveAs, "SAVE AS", 10, 160, 120, 80, 0x802020, 0xFF0000);
  save_ = button(kSave, "SAVE", 140, 160, 120, 80, 0x802020, 0xC00000);
  delete_ = button(kDelete, "DELETE", 270, 160, 120, 80, 0x202020, 0xC00000);
  categoryButton_ = button(kCategory, "CATEGORY", 270, 260, 120, 60, 0x802020, 0xC00000);

  storeAs_.Init(services, this);

  table_ = new uxTableCtrl(services, 0, "Preset", uxPOINT(410, 100), 380, 280, 7, 0x000000);
  // Listed before the table is added, so the page opens on the categories.
  ListCategories();
  categoryButton_->SetChecked(true, false);
  AddElement(table_);
}

appVA_Part::~appVA_Part() = default;

int appVA_Part::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

uxButton* appVA_Part::Button(int id) const {
  switch (id) {
    case kSave:
      return save_;
    case kSaveAs:
      return saveAs_;
    case kCategory:
      return categoryButton_;
    case kDelete:
      return delete_;
    default:
      return nullptr;
  }
}

int appVA_Part::LabelBySlot(int slot) const {
  for (int i = 0; i < kLabels; ++i)
    if (app_va_part::kLabelSpecs[i].slot == slot) return i;
  return -1;
}

std::string appVA_Part::PathOf(const std::string& name) const {
  const std::string category = category_->getText();
  // Example: category "Bass" and name "Soft" give "Bass/Soft". With no category the name stands
  // alone.
  return category.empty() ? name : category + "/" + name;
}

std::string appVA_Part::LoadedPath() const {
  // The browsed category may have moved on since the load (CATEGORY clears it): the file the
  // page shows is the loaded category's, never a same-named one where the browser stands.
  const std::string category = loadedCategory_->getText();
  const std::string name = presetName_->getText();
  return category.empty() ? name : category + "/" + name;
}

void appVA_Part::Relist(std::vector<std::string>& names, uxCOLOR text) {
  app_va_part::SortAndPad(names, true);
  name_rows::Fill(services_, table_, names, text);
}

// CATEGORY is lit exactly while the list shows the categories: a tap on a row is taken as a
// category or a preset by the lamp, so whatever relists sets it.
void appVA_Part::ListCategories() {
  categories_ = GetDirectories(platform::DataPath(app_va_part::kPresetDir));
  Relist(categories_, app_va_part::kCategoryRowText);
  categoryButton_->SetChecked(true);
}

void appVA_Part::ListPresets() {
  const std::string category = category_->getText();
  // The category folder gets a trailing slash. With no category browsed, the top folder itself is
  // listed.
  const std::string dir = category.empty() ? std::string(app_va_part::kPresetDir) : app_va_part::kPresetDir + category + "/";
  presets_ = GetDirectoryFiles(platform::DataPath(dir), "preset", true);
  // A file whose name makes too long a path could never load: it is not offered.
  std::erase_if(presets_, [this](const std::string& name) {
    return !document_path::Fits(app_va_part::kPresetDir, PathOf(name).c_str(), app_va_part::kPresetExt);
  });
  Relist(presets_, app_va_part::kPresetRowText);
  categoryButton_->SetChecked(false);
}

void appVA_Part::SelectCategory() {
  // The browsed category becomes the selected row's name, and then its presets are listed.
  category_->setText(name_rows::NameAt(table_, table_->getSelection()).c_str());
  ListPresets();
}

void appVA_Part::RefreshList() {
  // While "[default]" is shown the table returns to the categories; otherwise it shows the presets
  // of the browsed category.
  const bool isDefault = std::strcmp(presetName_->getText(), app_va_part::kDefaultName) == 0;
  if (isDefault)
    ListCategories();
  else
    ListPresets();
}

void appVA_Part::SelectName(const std::string& name) {
  // Padding rows show no name: an empty name selects none of them.
  if (!name.empty()) name_rows::Select(table_, name);
}

bool appVA_Part::PopupBusy(int except) const {
  // True if any popup other than except still counts down. The progress popup counts only when an
  // exception is given. Example: PopupBusy(popupValue) ignores the value popup's own timer, so a
  // fresh value can replace an open value popup.
  for (int popup : {popupValue, popupMsg, popupDel, popupWT})
    if (popup != except && services_->PopupTimer(popup).load() != 0) return true;
  return except != -1 && services_->ProgressShown();
}

void appVA_Part::LoadSelectedPreset(bool force) {
  const std::string name = name_rows::NameAt(table_, table_->getSelection());
  // A padding row has no name and loads nothing. The name already shown is not loaded again unless
  // forced or it is "[default]".
  if (name.empty()) return;
  if (name != app_va_part::kDefaultName && name == presetName_->getText() && !force) return;
  const std::string path = PathOf(name);
  presetName_->setText(name.c_str());
  services_->ShowProgress("LOAD PRESET", name.c_str());
  // A nonzero LoadPreset result counts as success and gives the name the name colours. A failure
  // shows <FILE DAMAGED> when the data set reports damage, and <FILE ERROR> otherwise.
  if (services_->LoadPreset(part_, path.c_str(), 1, 1) != 0) {
    presetName_->setText(name.c_str(), app_va_part::kNameText, app_va_part::kNameBackground);
  } else {
    const CDataSets* ds = services_->DataSet(part_);
    presetName_->setText(ds != nullptr && ds->LoadDamaged() ? "<FILE DAMAGED>" : "<FILE ERROR>");
  }
  // Set after success and failure alike, so SAVE and DELETE follow the category of the last load.
  loadedCategory_->setText(category_->getText());
  services_->HideProgress();
}

bool appVA_Part::StoreCurrentPreset(const std::string& name, const std::string& path) {
  services_->ShowProgress("STORE PRESET", name.c_str());
  bool stored = false;
  // The reserved forms stand for no file ("<FILE ERROR>", "[default]"), also under a
  // category, where the path itself starts with the category's name.
  const bool reserved = app_va_part::StandsForNoFile(path) || app_va_part::StandsForNoFile(name);
  if (reserved) {
    platform::LogPrintf("[PART:%d] skipped store preset <%s>\n", part_ + 1, path.c_str());
  } else if (!name_rows::UsableName(name)) {
    platform::LogPrintf("[PART:%d] refused preset name <%s>\n", part_ + 1, name.c_str());
  } else {
    // True only when StorePreset returns nonzero. The progress popup is shown and hidden for
    // refused names too.
    stored = services_->StorePreset(part_, path.c_str()) != 0;
  }
  services_->HideProgress();
  return stored;
}

void appVA_Part::SetLabelRaw(int slot, float value) {
  const int i = LabelBySlot(slot);
  if (i < 0) return;
  // TIME keeps seconds in glideTime_, while its label's raw value is the step index.
  if (i == kTime) glideTime_ = value;
  labels_[i]->SetFloatRawValue(i == kTime ? static_cast<float>(TimeIndex(value)) : value);
}

void appVA_Part::OnLabelChanged(int slot, bool changed, float value) {
  const int i = LabelBySlot(slot);
  if (i < 0) return;
  if (!changed) {
    SetLabelRaw(slot, value);
    return;
  }
  // A changed TIME label carries a step index, and the seconds kept are that step's table entry. A
  // changed VOICE-MODE sends the part a stop.
  if (i == kTime) glideTime_ = step_tables::Entry(step_tables::Id::kTime, value);
  if (i == kVoiceMode) services_->SendPartStop(part_);
}

void appVA_Part::ApplyPanelValue(int index, float value) {
  SetLabelRaw(app_va_part::kLabelSpecs[index].slot, value);
  labels_[index]->SetFloatValue(value, FLAG_REPAINT);
  // Order: raw value, then shown value with a repaint, then the parameter sent under the label's
  // id.
  services_->SetParamById(labels_[index]->GetID(), value);
}

void appVA_Part::ShowValuePopup(int index, float target, float first, float second) {
  if (PopupBusy(popupValue)) return;
  uxPopupValue* popup = services_->PopupValue();
  if (popup == nullptr) return;
  uxValueLabel* label = labels_[index];
  // The popup spans 0 to 100. It shows the label's raw value as the target, with the incoming
  // value both as converted and as received.
  popup->setValues(0.0f, 100.0f, part_, target, first, second, label->getUnitText(), label->getLabelText());
  popup->show();
  services_->PopupTimer(popupValue).store(app_va_part::kValuePopupTicks);
}

void appVA_Part::OnPanelValue(int index, float value) {
  if (index < 0 || index >= kLabels) return;
  const float first = index == kTime ? static_cast<float>(TimeIndex(value)) : value;
  const float raw = labels_[index]->GetFloatRawValue();
  // In panel mode 0 a knob must reach the label's raw value before it moves the label; any other
  // mode applies the value at once.
  const bool tracking = services_->getPanelMode() == 0;
  bool quiet = false;
  if (!tracking) {
    ApplyPanelValue(index, value);
  } else {
    // Example: raw 40 with the state armed. A panel value of 10 gives below, 30 keeps below, 45
    // catches without applying, and 46 is applied. TIME compares step indices, not seconds.
    switch (pickup_[index]) {
      case kPickupArmed:
        pickup_[index] = first < raw ? kPickupBelow : kPickupAbove;
        break;
      case kPickupBelow:
        if (first >= raw) pickup_[index] = kPickupCaught;
        break;
      case kPickupAbove:
        if (first <= raw) pickup_[index] = kPickupCaught;
        break;
      default:
        // A label in kPickupNone takes the value with no popup; any other state that reaches here
        // takes it with one.
        quiet = pickup_[index] == kPickupNone;
        ApplyPanelValue(index, value);
        break;
    }
  }
  // The popup goes over whatever page is shown: a page not on the screen takes the value only.
  if ((index == kTime || index == kRate || index == kDetune) && !quiet && isFocus())
    ShowValuePopup(index, raw, first, value);
}

void appVA_Part::EnableControls(bool enabled) {
  // Focus is taken before the controls are enabled again.
  if (enabled) SetFocus(true);
  for (uxBaseElement* e : {static_cast<uxBaseElement*>(saveAs_), static_cast<uxBaseElement*>(save_),
                           static_cast<uxBaseElement*>(categoryButton_), static_cast<uxBaseElement*>(table_),
                           static_cast<uxBaseElement*>(presetName_), static_cast<uxBaseElement*>(category_)})
    e->SetEnabled(enabled);
  for (uxValueLabel* label : labels_) label->SetEnabled(enabled, false);
  SetEnabled(enabled);
  setRepaint();
}

void appVA_Part::Reload() {
  for (int i = 0; i < kLabels; ++i) {
    uxValueLabel* label = labels_[i];
    const float value = editor_labels::PlayedValue(*services_, *label);
    // Pickup is re-aimed against the old raw value before SetLabelRaw replaces it. Labels in
    // kPickupNone stay there.
    if (pickup_[i] != kPickupNone) pickup_[i] = value < label->GetFloatRawValue() ? kPickupBelow : kPickupAbove;
    SetLabelRaw(app_va_part::kLabelSpecs[i].slot, value);
    label->SetFloatValue(value, FLAG_REPAINT | FLAG_SEND_CAN);
  }
  const std::string current = services_->PresetName(part_);
  // A song may name a preset below a category: the category is the whole folder, so SAVE and
  // DELETE reach that file and not a same-named one higher up.
  const std::size_t last = current.rfind('/');
  // Example: "Bass/Soft/Pad" gives category "Bass/Soft" and name "Pad". With no slash the category
  // is empty.
  const std::string category = last == std::string::npos ? std::string() : current.substr(0, last);
  const std::string name = last == std::string::npos ? current : current.substr(last + 1);
  category_->setText(category.c_str());
  loadedCategory_->setText(category.c_str());
  presetName_->setText(name.c_str(), app_va_part::kNameText, app_va_part::kNameBackground);
  // The list is rebuilt before the name is selected in it.
  RefreshList();
  SelectName(name);
  // An open delete question names the file shown before this load; Enter must not remove a
  // file the page no longer shows, nor mark the preset now shown as deleted.
  if (!deletePath_.empty() && deleteShown_ != LoadedPath()) {
    deletePath_.clear();
    deleteShown_.clear();
    if (isFocus()) services_->HideDeletePopup();
  }
}

void appVA_Part::OnButton(int id) {
  switch (id) {
    case kSave: {
      // An empty name only unlights SAVE. Otherwise the store goes to the loaded category, and the
      // presets are relisted so a new file shows up.
      const std::string name = presetName_->getText();
      if (name.empty()) {
        save_->SetChecked(false);
        return;
      }
      const std::string path = LoadedPath();
      presetName_->setText(name.c_str(), app_va_part::kNameText, app_va_part::kNameBackground);
      const bool stored = StoreCurrentPreset(name, path);
      ListPresets();
      SelectName(name);
      if (stored)
        lamp_.Light(app_va_part::kSaveTicks);
      else
        lamp_.Fail(services_, save_, name);
      return;
    }
    case kSaveAs:
      // The keyboard starts from the shown name, and SAVE AS stays unlit until FinishStoreAs.
      storeAs_.Open(presetName_->getText());
      ListPresets();
      saveAs_->SetChecked(false);
      return;
    case kCategory:
      // When lit, CATEGORY lists the categories and forgets the browsed one; when unlit it lists
      // the presets of the browsed category.
      if (categoryButton_->isChecked()) {
        ListCategories();
        category_->setText("");
      } else {
        ListPresets();
      }
      return;
    case kDelete: {
      const std::string name = presetName_->getText();
      if (!name.empty()) {
        const std::string shown = LoadedPath();
        std::string path;
        // A name that stands for no file, or cannot be one (".."), leaves nothing to delete.
        if (app_va_part::StandsForNoFile(name) || !document_path::MakeRooted(app_va_part::kPresetDir, shown.c_str(), app_va_part::kPresetExt, path)) {
          if (!PopupBusy(popupMsg)) StoreLamp::ShowMessage(services_, "NOT DELETED", shown, "no preset file");
        } else if (!PopupBusy(popupDel) && services_->PopupDelete() != nullptr) {
          // The question keeps the path to remove and the name it showed. Enter, in a UX_MSG_KEY
          // while the question's timer runs, confirms it.
          deletePath_ = path;
          deleteShown_ = shown;
          services_->PopupDelete()->Message("DELETE", shown.c_str(), "Press Enter");
          services_->PopupDelete()->show();
          services_->PopupTimer(popupDel).store(app_va_part::kDeleteTicks);
        }
      }
      // DELETE is unlit whatever happened.
      delete_->SetChecked(false);
      return;
    }
    default:
      return;
  }
}

void appVA_Part::FinishStoreAs() {
  const std::string text = storeAs_.Close();
  if (text.empty()) {
    // Opening the keyboard relisted the presets; a closing without a name stores nothing and
    // lights the loaded preset's row again.
    SelectName(presetName_->getText());
    return;
  }
  // A refused name fails the lamp and stores nothing.
  if (!name_rows::UsableName(text)) {
    platform::LogPrintf("[PART:%d] refused preset name <%s>\n", part_ + 1, text.c_str());
    lamp_.Fail(services_, saveAs_, text);
    return;
  }
  // The shown name stays the one last loaded or stored until the new file exists. The player
  // named the file: it is replaced even where a load refused it (that one was kept aside).
  bool stored;
  {
    const DamagedDocument::NamedStore named;
    stored = StoreCurrentPreset(text, PathOf(text));
  }
  // Relisted whether or not the store worked, so the table matches the folder.
  ListPresets();
  if (!stored) {
    lamp_.Fail(services_, saveAs_, text);
    SelectName(presetName_->getText());
    return;
  }
  presetName_->setText(text.c_str(), app_va_part::kNameText, app_va_part::kNameBackground);
  // The new file lives where the browser stands: SAVE and DELETE act on it from now on.
  loadedCategory_->setText(category_->getText());
  saveAs_->SetChecked(true);
  lamp_.Light(app_va_part::kSaveTicks);
  SelectName(text);
}

void appVA_Part::DeleteConfirmed() {
  if (deletePath_.empty()) return;
  const bool removed = std::remove(deletePath_.c_str()) == 0;
  // errno is read at once, before the logging can change it.
  const int error = errno;
  if (removed) {
    platform::LogPrintf("[PART:%d] deleted preset <%s>\n", part_ + 1, deletePath_.c_str());
  } else {
    platform::LogPrintf("[PART:%d] delete preset <%s> failed: %s\n", part_ + 1, deletePath_.c_str(),
                        std::strerror(error));
  }
  const std::string shown = deleteShown_;
  deletePath_.clear();
  deleteShown_.clear();
  // The question goes first: the delete popup stays while the message popup counts down.
  services_->HideDeletePopup();
  // A file already gone leaves the preset as deleted as a removal does, but the screen says
  // which happened; any other failure leaves the preset there, so its name keeps its colour.
  if (!removed && error != ENOENT) {
    StoreLamp::ShowMessage(services_, "DELETE FAILED", shown, std::strerror(error));
    return;
  }
  StoreLamp::ShowMessage(services_, removed ? "DELETED" : "NOT DELETED", shown,
                         removed ? "file removed" : "no such file");
  // The name stays but turns the deleted colour, and no row stays selected.
  presetName_->setText(presetName_->getText(), app_va_part::kDeletedText, app_va_part::kNameBackground);
  ListPresets();
  table_->selectRow(-1, true);
}

int appVA_Part::OnMessage(tagUX_Message* msg) {
  // A glide time turned past the end it already lies beyond keeps its value.
  if (msg->type == UX_MSG_ENCODER_EVENT && isFocus() &&
      !table_turn::Aim(*labels_[kTime], *msg, step_tables::Values(step_tables::Id::kTime), kTimeSteps, glideTime_))
    return uxBaseElement::OnMessage(msg);
  // Reached only when the message is not a focused encoder event or Aim took the turn; otherwise
  // only the base element saw it.
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL:
      if (!isFocus()) break;
      // Only flag 0 acts. A lit CATEGORY takes the row as a category; otherwise the row's preset
      // is loaded even if it is already shown. Any selection closes the delete question.
      if (msg->flag == 0) {
        if (categoryButton_->isChecked())
          SelectCategory();
        else
          LoadSelectedPreset(true);
      }
      services_->HideDeletePopup();
      break;
    case UX_MSG_ENCODER_EVENT:
      // The push is sent on as a table selection. Any other encoder event closes an open delete
      // question.
      if (msg->param == app_va_part::kPanelEncoderPush && msg->flag == app_va_part::kEncoderPush) {
        tagUX_Message select(UX_MSG_TABLE_ITEM_SEL, 0, 0);
        services_->SendMessage(&select, true);
      } else {
        services_->HideDeletePopup();
      }
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (int i = 0; i < kLabels; ++i) {
        uxValueLabel* label = labels_[i];
        // A label answers the turned encoder when its slot / 8 equals param & 3 and it is checked;
        // TUNE's slot 24 answers encoder 3.
        if (app_va_part::kLabelSpecs[i].slot / 8 != static_cast<int>(msg->param & 3) || !label->isChecked()) continue;
        OnLabelChanged(app_va_part::kLabelSpecs[i].slot, true, label->GetFloatValue());
        if (pickup_[i] != kPickupNone)
          pickup_[i] = label->GetFloatValue() < label->GetFloatRawValue() ? kPickupBelow : kPickupAbove;
        // Turning PORTAMENTO rearms TIME and RATE.
        if (i == kPortamento) pickup_[kTime] = pickup_[kRate] = kPickupArmed;
      }
      break;
    case UX_MSG_TICK_EVENT:
      lamp_.Tick(save_, saveAs_);
      break;
    case UX_MSG_KEY:
      // Keys count only while the delete question's timer runs. Any key closes the question; only
      // Enter deletes.
      if (!isFocus() || services_->PopupTimer(popupDel).load() == 0) break;
      if (static_cast<int>(msg->param) == UX_PARAM_ENTER) DeleteConfirmed();
      services_->HideDeletePopup();
      break;
    case UX_MSG_ON_BUTTON:
      if (isFocus()) OnButton(static_cast<int>(msg->param));
      break;
    case EN_MSG_SET_VALUE: {
      // Only messages for this part that carry data are taken. The float is copied out of pData
      // byte by byte, and each label is matched by the low byte of its id.
      if (msg->pData == nullptr || static_cast<int>(msg->flag) != part_) break;
      const int canId = static_cast<int>(msg->param);
      const int ctrl = GetParamCtrlByCanId(canId, app_va_part::kPanelGroup);
      float value;
      std::memcpy(&value, msg->pData, sizeof value);
      for (int i = 0; i < kLabels; ++i)
        if (ctrl == (labels_[i]->GetID() & 0xFF)) OnPanelValue(i, value);
      break;
    }
    case UX_MSG_PART_CHANGED:
      // A part change rearms TIME, RATE and DETUNE.
      pickup_[kTime] = pickup_[kRate] = pickup_[kDetune] = kPickupArmed;
      break;
    case UX_MSG_VALUES_CHANGED:
      // A param of -1 reloads every part's page.
      if (static_cast<int>(msg->param) == -1 || static_cast<int>(msg->param) == part_) Reload();
      break;
    case UX_MSG_FOCUS:
      switch (msg->param) {
        case app_va_part::kFocusKeyboardClosed:
          FinishStoreAs();
          EnableControls(true);
          break;
        case app_va_part::kFocusKeyboardOpen:
          EnableControls(false);
          break;
        case app_va_part::kFocusShown:
          SelectName(presetName_->getText());
          // The keyboard's select control is enabled only while the page is shown.
          storeAs_.Select()->SetEnabled(true);
          break;
        case app_va_part::kFocusHidden:
          storeAs_.Select()->SetEnabled(false);
          break;
        default:
          break;
      }
      break;
    case UX_MSG_CLOSE_PANEL:
      if (!isFocus()) break;
      services_->HideDeletePopup();
      // Closing the panel drops any pending delete.
      deletePath_.clear();
      break;
    case APP_MSG_RESCAN_FILES:
      // The table goes on showing what it showed: categories while CATEGORY is lit.
      if (categoryButton_->isChecked())
        ListCategories();
      else
        ListPresets();
      break;
    default:
      break;
  }
  return result;
}
