/*
 * Builds one part's effect page: a ten-row slot list, four encoder groups holding the shared label
 * set, and one configuration panel per effect type, each given that same label set. Choosing a row
 * copies the row's type text into the TYPE label, sets up that type's panel for the slot and
 * applies the row's ON state; encoder A's push then assigns the browsed type, writing the slot's
 * bypass and type parameters through the services. The in-use marks on the TYPE choices stop a
 * type from being assigned to a second slot. Controller messages reach the parameter labels first,
 * then, for this page's part, the panel of every non-empty slot.
 */
#include "pages/effects/appVA_Effects.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/PageServices.h"
#include "pages/effects/cfgVA_Base.h"
#include "pages/effects/FxPanelTables.h"
#include "pages/effects/cfgVA_Compressor.h"
#include "pages/effects/cfgVA_None.h"
#include "pages/effects/cfgVA_Reverb.h"
#include "pages/effects/cfgVA_StereoDelay.h"
#include "pages/widgets/StoreLamp.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"

namespace {
namespace app_va_effects {

constexpr uxCOLOR kPageColour = 0x404040;
constexpr uxCOLOR kGroupColour = 0x202020;

// The list: ten rows of 48 pixels, four in view.
constexpr int16_t kTableX = 10;
constexpr int16_t kTableY = 60;
constexpr int16_t kTableWidth = 380;
// 192 = kVisibleRows × kRowHeight (4 × 48), so the frame shows exactly four of the ten rows.
constexpr int16_t kTableHeight = 192;
constexpr int kVisibleRows = 4;
constexpr int kRowHeight = 48;
// Rows with odd numbers (01, 03, ...) take this colour, which is also the list's own background.
constexpr uxCOLOR kOddRow = 0x202020;
constexpr uxCOLOR kEvenRow = 0x000000;
constexpr uxCOLOR kRowFrame = 0x545454;
// Column positions follow the order BuildTable adds the buttons and bar to each row; every
// getColumn call here relies on it.
enum Column { kNumberColumn, kTypeColumn, kOnColumn, kBarColumn };

// Compared with an encoder message's param; kEncoderPush is compared with its flag.
constexpr int kEncoderA = 144;
constexpr int kEncoderPush = 132;
constexpr int kFocusGained = 1;
// A values-changed message with this param refreshes the page whatever its part.
constexpr int kAllParts = -1;
// Part number + 8 = effects target: part 0 gives target 8, the 0x80000 of the page's id.
constexpr int kPartToTarget = 8;
// Browsing passes only a repaint, without the update and send flags kFromController carries, so
// the TYPE label's value changes on screen alone.
constexpr unsigned kBrowseFlags = FLAG_REPAINT;
constexpr unsigned kFromController = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;
// Bit in a TYPE choice's attr, set while some slot holds that type.
constexpr uint32_t kInUse = 1;

struct GroupSpec {
  const char* name;
  int x, y;
  int16_t w, h;
};
constexpr GroupSpec kGroups[4] = {
    {"ENCODER A", 10, 260, 180, 225},
    {"ENCODER B", 210, 260, 180, 225},
    {"ENCODER C", 410, 340, 180, 150},
    {"ENCODER D", 610, 340, 180, 230},
};

// Entries 1..10 of the label set: group, encoder slot, position.
struct LabelSpec {
  int group;
  // Slots run 0-2, 8-10, 16-17 and 24-25: group g's labels start at slot 8·g.
  int slot;
  int x, y;
};
// Entry 0 names no group and BuildLabels starts at 1, so labels_[0] stays null; entry 1 (group 0,
// slot 0) is kTypeLabel.
constexpr LabelSpec kLabels[appVA_Effects::kLabelSet] = {
    {-1, 0, 0, 0},  // entry 0 is always empty
    {0, 0, 10, 410},   {0, 1, 10, 340},   {0, 2, 10, 260},
    {1, 8, 210, 410},  {1, 9, 210, 340},  {1, 10, 210, 260},
    {2, 16, 410, 410}, {2, 17, 410, 340}, {3, 24, 610, 410},
    {3, 25, 610, 340},
};
// The same width as each group, so every label spans its group.
constexpr int16_t kLabelWidth = 180;
constexpr int16_t kLabelHeight = 70;
// The first label of each encoder is the one the encoder drives when a row is chosen.
constexpr bool kDrivenFirst[appVA_Effects::kLabelSet] = {false, true, false, false, true, false,
                                                         false, true, false, true,  false};

// text names the type in the list and on the TYPE label; panel and image go to the generic panel.
struct TypeSpec {
  const char* text;
  const char* panel;
  const char* image;
};
// Index = stored type number; entry 0, "----", is the empty slot.
constexpr TypeSpec kTypeSpecs[appVA_Effects::kTypes] = {
    {"----", "NONE", "Blank.png"},
    {"MOD-DLY", "MODDELAY", "Chorus.png"},
    {"PARAM-EQ", "3BANDEQ", "3BandEQ.png"},
    {"ST-DLY", "DELAY", "Delay.png"},
    {"MOOGFLT", "MOOGLADDER", "MoogLadder.png"},
    {"TUBEAMP", "TUBE_PREAMP", "TubePreamp.png"},
    {"REVERB", "REVERB", "Reverb.png"},
    {"DYNAMIC", "COMPRESSOR", "Dynamics.png"},
    {"PHASER", "PHASER", "Phaser.png"},
    {"j6-chorus", "j6 CHOURS", "J6Chorus.png"},
};

// A stored type the page has no panel for (a damaged preset, NaN) shows and edits as an
// empty slot.
int StoredType(float v) {
  const int t = arm::ToInt32(v);
  // 6.0 gives 6 (REVERB); 12.0 or -1.0 give 0.
  return t >= 0 && t < appVA_Effects::kTypes ? t : 0;
}

}  // namespace app_va_effects
}  // namespace

// target_ is bits 16-19 of the id: 0x80000 gives 8.
appVA_Effects::appVA_Effects(PageServices* services, uint32_t id, const char* caption, uxPOINT pos, int16_t w,
                             int16_t h)
    : uxPanelCtrl(services, id, caption, pos, w, h, app_va_effects::kPageColour),
      services_(services),
      target_(static_cast<int>((id >> 16) & 0xF)) {
  BuildTable();
  // The labels exist before any panel is made, so the set each panel receives is already filled.
  BuildLabels();
  for (int type = 0; type < kTypes; ++type) {
    panels_[type] = MakePanel(type);
    AddElement(panels_[type]);
  }
}

// The panels, groups (with the labels) and the list are the panel's elements.
appVA_Effects::~appVA_Effects() = default;

// Types 0, 3, 6 and 7 get their own panel classes; every other type gets the generic panel fed by
// its name, image and row table.
cfgVA_Base* appVA_Effects::MakePanel(int type) {
  const uint32_t id = GetUserData();
  switch (type) {
    case 0: return new cfgVA_None(services_, id, labels_, this);
    case 3: return new cfgVA_StereoDelay(services_, id, labels_, this);
    case 6: return new cfgVA_Reverb(services_, id, labels_, this);
    case 7: return new cfgVA_Compressor(services_, id, labels_, this);
    default:
      return new cfgVA_Base(services_, id, labels_, this, app_va_effects::kTypeSpecs[type].panel, app_va_effects::kTypeSpecs[type].image,
                            fx_panels::Rows(type));
  }
}

// Row n (1..10) sits at y = 60 + (n-1)·48, so row 10 starts at 492. Its number button reads
// "01".."10", which RowNumber parses back; slot = number - 1. Every row's ON button carries
// kOnButtonId, so an ON message cannot tell rows apart and ToggleSlotBypass works on selectedRow_.
void appVA_Effects::BuildTable() {
  table_ = new uxTableCtrl(services_, 0, "Effect List", uxPOINT(app_va_effects::kTableX, app_va_effects::kTableY), app_va_effects::kTableWidth, app_va_effects::kTableHeight, app_va_effects::kVisibleRows, app_va_effects::kOddRow);
  table_->setSelectionMode(uxTableCtrl_RadioToggle);
  for (int n = 1; n <= kSlots; ++n) {
    const uxCOLOR colour = n % 2 == 1 ? app_va_effects::kOddRow : app_va_effects::kEvenRow;
    const int16_t x = app_va_effects::kTableX;
    const int16_t y = static_cast<int16_t>(app_va_effects::kTableY + (n - 1) * app_va_effects::kRowHeight);
    auto* row = new uxTableRow(table_, n, static_cast<uint32_t>(n), app_va_effects::kRowHeight, "ROW");
    auto* number = new uxButton(services_, static_cast<unsigned>(-1), uxPOINT(x, y), 40, app_va_effects::kRowHeight, 0xC0C0C0,
                                app_va_effects::kRowFrame, 0x202020);
    // Room for "10" and its terminator with space to spare.
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    number->SetText(text);
    number->setMode(BtnModeSelectable);
    auto* type = new uxButton(services_, static_cast<unsigned>(-1), uxPOINT(x + 40, y), 230, app_va_effects::kRowHeight, colour,
                              app_va_effects::kRowFrame, 0xFFFFFF);
    type->SetText(app_va_effects::kTypeSpecs[0].text);
    type->setMode(BtnModeSelectable);
    auto* on = new uxButton(services_, kOnButtonId, uxPOINT(x + 270, y), 60, app_va_effects::kRowHeight, colour, app_va_effects::kRowFrame, 0xFFFFFF);
    on->SetText("ON");
    on->setMode(BtnModeGridToggle);
    auto* bar = new uxBarCtrl(services_, 0, static_cast<int16_t>(x + 330), y, 20, app_va_effects::kRowHeight, colour, app_va_effects::kRowFrame,
                              0xC00000);
    bar->setMax(100.0f);
    bar->setLevel(0.0f);
    bar->setOrientation(uxBarCtrl_BottomUp);
    row->addColumn(number);
    row->addColumn(type);
    row->addColumn(on);
    row->addColumn(bar);
    table_->addRow(row);
  }
  AddElement(table_);
}

// The TYPE choices are built from kTypeSpecs in order, so a choice's index is its stored type
// number.
void appVA_Effects::BuildLabels() {
  for (int g = 0; g < 4; ++g) {
    const app_va_effects::GroupSpec& s = app_va_effects::kGroups[g];
    groups_[g] = new uxGroup(services_, 0, s.name, uxPOINT(s.x, s.y), s.w, s.h, app_va_effects::kGroupColour);
    AddElement(groups_[g]);
  }
  for (const app_va_effects::TypeSpec& t : app_va_effects::kTypeSpecs) {
    tEnumItem item;
    item.text = t.text;
    types_.push_back(item);
  }
  for (int entry = 1; entry < kLabelSet; ++entry) {
    const app_va_effects::LabelSpec& s = app_va_effects::kLabels[entry];
    const bool typeLabel = entry == kTypeLabel;
    const uxCOLOR accent = typeLabel ? 0xC00000 : 0xC0C0C0;
    // Entry 7 (the first of encoder C) has a dimmer title.
    const uxCOLOR title = entry == 7 ? 0x808080 : 0xC0C0C0;
    // Only TYPE gets an id now (the page's user data + kTypeParam); the others stay at -1 until a
    // panel sets them up.
    const int uid = typeLabel ? static_cast<int>(GetUserData()) + kTypeParam : -1;
    // The parameter labels learn controllers of the page's part once a panel gives them a
    // value (as the part's other pages' labels do). TYPE learns none: turning it only
    // browses, and the push assigns.
    const uint32_t slot = static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(target_ - app_va_effects::kPartToTarget) << 12;
    auto* label = new uxValueLabel(services_, uid, slot, uxPOINT(s.x, s.y), app_va_effects::kLabelWidth, app_va_effects::kLabelHeight,
                                   0x303030, accent, title, 0xFFFFFF, 0xA4A4A4, false);
    if (typeLabel) {
      label->SetLabelText("TYPE", "", 12);
      label->SetEnumRef(&types_);
      label->SetEncoderMode(8, 0);
      // Starts on choice 0, "----".
      label->SetFloatValue(0.0f, FLAG_NONE);
      label->SetChecked(true);
      // Turning encoder A only browses: the type is stored and sent by the push.
      label->setEncoderNotifications(static_cast<int>(app_va_effects::kBrowseFlags));
    } else if (entry <= 3) {
      // Entries 2 and 3, the rest of encoder A, show a placeholder with "%".
      label->SetLabelText("  ?  ", "%");
    } else {
      label->SetLabelText(" ? ", "");
    }
    labels_[entry] = label;
    // Labels belong to their group, not to the page directly.
    groups_[s.group]->AddElement(label);
  }
}

uxButton* appVA_Effects::NumberButton(int slot) const {
  // Row index = slot; a null row (no such slot) gives null.
  uxTableRow* row = table_->getRow(slot);
  return row ? static_cast<uxButton*>(row->getColumn(app_va_effects::kNumberColumn)) : nullptr;
}
uxButton* appVA_Effects::TypeButton(int slot) const {
  uxTableRow* row = table_->getRow(slot);
  return row ? static_cast<uxButton*>(row->getColumn(app_va_effects::kTypeColumn)) : nullptr;
}
uxButton* appVA_Effects::OnButton(int slot) const {
  uxTableRow* row = table_->getRow(slot);
  return row ? static_cast<uxButton*>(row->getColumn(app_va_effects::kOnColumn)) : nullptr;
}

bool appVA_Effects::TypeInUse(int type) const {
  // Bounds are checked before reading attr, so any int may be asked.
  return type >= 0 && type < static_cast<int>(types_.size()) && (types_[std::size_t(type)].attr & app_va_effects::kInUse) != 0;
}

int appVA_Effects::RowNumber(uxTableRow* row) const {
  auto* number = static_cast<uxButton*>(row->getColumn(app_va_effects::kNumberColumn));
  // "01".."10" parse to 1..10.
  return static_cast<int>(std::strtol(number->GetText(), nullptr, 10));
}

int appVA_Effects::OnPaint() {
  const int result = uxPanelCtrl::OnPaint();
  // Cleared only after the base paint, so FirstPaint() stays true throughout the first paint.
  firstPaint_ = false;
  return result;
}

void appVA_Effects::ShowConfigPanel(int type, int slot) {
  for (cfgVA_Base* panel : panels_) panel->SetEnabled(false);
  panels_[type]->SetupSlot(slot);
}

// With no row chosen, the first row stands in. The row's type text is set on the TYPE label and
// its value is read back to get the type number, so the text must match one of the choices;
// anything else falls to 0 through StoredType.
void appVA_Effects::SelectRow() {
  uxTableRow* row = table_->getSelectedRow();
  if (row == nullptr) row = table_->getRow(0);
  selectedRow_ = row;
  const int n = RowNumber(row);
  auto* type = static_cast<uxButton*>(row->getColumn(app_va_effects::kTypeColumn));
  labels_[kTypeLabel]->SetTextValue(type->GetText(), app_va_effects::kBrowseFlags);
  currentType_ = app_va_effects::StoredType(labels_[kTypeLabel]->GetFloatValue());
  // currentType_ is refreshed even then, but re-choosing the slot already being edited keeps its
  // panel as set up and skips the refresh.
  if (n - 1 == selectedSlot_) return;
  for (cfgVA_Base* panel : panels_) panel->SetEnabled(false);
  panels_[currentType_]->SetupSlot(n - 1);
  selectedSlot_ = n - 1;
  panels_[currentType_]->RefreshValues(1);
}

void appVA_Effects::OnRowChosen() {
  SelectRow();
  // Checks entries 1, 4, 7 and 9: the first label of each encoder group.
  for (int entry = 1; entry < kLabelSet; ++entry) labels_[entry]->SetChecked(app_va_effects::kDrivenFirst[entry]);
  // The chosen slot's bypass is written to match its row's ON button.
  ToggleSlotBypass();
}

// ON gives bypass 0, off gives 1. Slot 3 of target 8 writes Uid(3, 0x00F) = 0x8300F. An empty slot
// writes nothing and its ON button is forced off.
void appVA_Effects::ToggleSlotBypass() {
  if (selectedRow_ == nullptr) return;
  const int n = RowNumber(selectedRow_);
  currentType_ = app_va_effects::StoredType(labels_[kTypeLabel]->GetFloatValue());
  auto* on = static_cast<uxButton*>(selectedRow_->getColumn(app_va_effects::kOnColumn));
  if (currentType_ != 0) {
    services_->SetParamById(Uid(n - 1, kBypassParam), on->getButtonState() ? 0.0f : 1.0f);
  } else {
    on->setButtonState(false);
  }
}

void appVA_Effects::AssignType() {
  if (selectedRow_ == nullptr || currentType_ > kTypes - 1) return;
  uxValueLabel* typeLabel = labels_[kTypeLabel];
  // The raw value is the browsed choice, which may differ from the type the row holds.
  const int type = arm::ToInt32(typeLabel->GetFloatRawValue());
  if (type < 0 || type >= static_cast<int>(types_.size())) return;
  auto* typeButton = static_cast<uxButton*>(selectedRow_->getColumn(app_va_effects::kTypeColumn));
  // Pushing the type the row already has (an empty row's "----") changes nothing.
  if (types_[std::size_t(type)].text == typeButton->GetText()) return;
  // The part plays each type in one slot: the push would do nothing unseen.
  if (TypeInUse(type)) {
    StoreLamp::ShowMessage(services_, "FX TYPE", types_[std::size_t(type)].text, "in use in another slot");
    return;
  }
  currentType_ = type;
  // The row's index equals its number - 1, the same slot SelectRow keeps.
  const int slot = table_->getRowIndex(selectedRow_);
  typeButton->SetText(typeLabel->getText());
  static_cast<uxButton*>(selectedRow_->getColumn(app_va_effects::kOnColumn))->setButtonState(false);
  selectedSlot_ = slot;
  // The slot is left bypassed, matching the cleared ON button, and the type parameter is written
  // after it; the panel's defaults then follow.
  services_->SetParamById(Uid(slot, kBypassParam), 1.0f);
  services_->SetParamById(Uid(slot, kTypeParam), static_cast<float>(type));
  ShowConfigPanel(type, slot);
  panels_[type]->SetDefaults();
  // Recomputed from every row's text, so the old type's mark clears and the new one's is set.
  MarkTypesInUse();
  table_->repaintRow(selectedRow_);
  platform::LogPrintf("ID %X  nr:%d, FXType:%d\n", static_cast<unsigned>(typeLabel->GetID()), slot, type);
}

int appVA_Effects::OnMidiCC(int port, int channel, int controller, int value) {
  // TYPE (entry 1) learns no controller, so the loop starts after it.
  for (int entry = kTypeLabel + 1; entry < kLabelSet; ++entry) {
    uxValueLabel* label = labels_[entry];
    if (label->OnMidiCC(port, channel, controller, value) == 0) continue;
    // A table's label holds its position; the effect takes the number it shows.
    const float v = label->hasConvertFunction() ? label->convert(label->GetFloatValue()) : label->GetFloatValue();
    services_->ValueChanged(static_cast<uint32_t>(label->GetID()), app_va_effects::kFromController, v);
  }
  // Channel 1 gives 1 + 8 = 9, part B's target; other parts' channels end here, returning 1 like
  // every path.
  if (channel + app_va_effects::kPartToTarget != target_) return 1;
  // The values of the slots no label shows.
  for (int slot = 0; slot < kSlots; ++slot) {
    const int type = app_va_effects::StoredType(services_->GetParamById(Uid(slot, kTypeParam)));
    if (type != 0) panels_[type]->FollowController(slot, controller, value);
  }
  return 1;
}

// Choice 0, "----", is never marked, so any number of slots may stand empty.
void appVA_Effects::MarkTypesInUse() {
  for (tEnumItem& item : types_) item.attr &= ~app_va_effects::kInUse;
  for (int slot = 0; slot < kSlots; ++slot) {
    const char* text = TypeButton(slot)->GetText();
    for (std::size_t t = 1; t < types_.size(); ++t)
      if (types_[t].text == text) types_[t].attr |= app_va_effects::kInUse;
  }
  labels_[kTypeLabel]->setRepaint();
}

// Each slot's ON state, type text and panel values are re-read from the engine; the TYPE label
// serves as a converter from type number to text.
void appVA_Effects::RefreshPart() {
  for (int i = 0; i < kSlots; ++i) {
    const int t = app_va_effects::StoredType(services_->GetParamById(Uid(i, kTypeParam)));
    // A bypass that is not a number reads as off.
    OnButton(i)->setButtonState(t != 0 && services_->GetParamById(Uid(i, kBypassParam)) == 0.0f);
    labels_[kTypeLabel]->SetFloatValue(static_cast<float>(t), app_va_effects::kBrowseFlags);
    TypeButton(i)->SetText(labels_[kTypeLabel]->getText());
    table_->repaintRow(table_->getRow(i));
    panels_[t]->SetupSlot(i);
    panels_[t]->RefreshValues(0);
  }
  // The list's choice is dropped along with selectedRow_ and selectedSlot_, so the next row chosen
  // always gets a fresh panel setup in SelectRow.
  table_->selectRow(-1, true);
  selectedRow_ = nullptr;
  selectedSlot_ = -1;
  // The label named each slot's type above; without a row it names none, as on a page built
  // now, not the last slot's type.
  labels_[kTypeLabel]->SetFloatValue(0.0f, app_va_effects::kBrowseFlags);
  // Without a row the encoders must edit nothing: the refresh leaves the labels on the
  // last slot otherwise. The marks follow the types the part now holds.
  ShowConfigPanel(0, -1);
  MarkTypesInUse();
}

// Without a chosen row the empty panel takes the labels, so the encoders edit no slot.
void appVA_Effects::OnFocus() {
  if (selectedRow_ == nullptr) {
    ShowConfigPanel(0, -1);
    return;
  }
  const int n = RowNumber(selectedRow_);
  ShowConfigPanel(currentType_, n - 1);
  panels_[currentType_]->RefreshValues(1);
}

int appVA_Effects::OnMessage(tagUX_Message* msg) {
  // While focused, a turn goes first to the enabled panels; one whose AimTurn returns false gets
  // the message handed to the base element, skipping the page's own handling below.
  if (msg->type == UX_MSG_ENCODER_EVENT && isFocus())
    for (cfgVA_Base* panel : panels_)
      if (panel->isEnabled() && !panel->AimTurn(*msg)) return uxBaseElement::OnMessage(msg);
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL:
      // Another list's choice (a panel's own) is not a slot.
      if (msg->pData == nullptr || msg->pData == table_) OnRowChosen();
      break;
    case UX_MSG_ENCODER_EVENT:
      if (static_cast<int>(msg->param) != app_va_effects::kEncoderA) break;
      // TYPE browses for a slot; without one the turn and the push would do nothing unseen.
      if (selectedRow_ == nullptr)
        StoreLamp::ShowMessage(services_, "FX TYPE", "no slot chosen", "choose a slot first");
      else if (static_cast<int>(msg->flag) == app_va_effects::kEncoderPush)
        AssignType();
      break;
    case UX_MSG_FOCUS:
      if (static_cast<int>(msg->param) == app_va_effects::kFocusGained) OnFocus();
      break;
    case UX_MSG_VALUES_CHANGED:
      // Param -1 or this page's part (part + 8 = target) refreshes.
      if (static_cast<int>(msg->param) == app_va_effects::kAllParts || static_cast<int>(msg->param) + app_va_effects::kPartToTarget == target_) RefreshPart();
      break;
    case UX_MSG_ON_BUTTON:
      // Every row's ON button has this id; the toggle acts on the chosen row.
      if (static_cast<int>(msg->param) == kOnButtonId && isFocus()) ToggleSlotBypass();
      break;
    default:
      break;
  }
  return result;
}
