#include "pages/effects/cfgVA_Base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/PageServices.h"
#include "pages/widgets/TableTurn.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace cfg_va_base {

constexpr int16_t kPanelX = 410;
constexpr int16_t kPanelY = 60;
constexpr int16_t kPanelWidth = 380;
constexpr int16_t kPanelHeight = 240;
constexpr int kEnumFont = 12;
constexpr int kValueFont = 13;
constexpr unsigned kDefaultFlags = FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
constexpr unsigned kFlagsFromController = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;

}  // namespace cfg_va_base
}  // namespace

cfgVA_Base::cfgVA_Base(PageServices* services, uint32_t pageId, uxValueLabel** labels, appVA_Effects* page,
                       const char* name, const char* image, std::span<const FxLabelRow> rows)
    : uxPanelCtrl(services, static_cast<uint32_t>(-1), name, uxPOINT(cfg_va_base::kPanelX, cfg_va_base::kPanelY), cfg_va_base::kPanelWidth, cfg_va_base::kPanelHeight, image),
      services_(services),
      pageId_(pageId),
      target_(static_cast<int>((pageId >> 16) & 0xF)),
      labels_(labels),
      page_(page),
      rows_(rows) {
  SetEnabled(false);
}

cfgVA_Base::~cfgVA_Base() = default;

int cfgVA_Base::OnMessage(tagUX_Message* msg) { return uxPanelCtrl::OnMessage(msg); }

int cfgVA_Base::Uid(int param) const { return (target_ << 16) | (slot_ << 12) | param; }

void cfgVA_Base::IdleLabel(int entry, bool dash) {
  uxValueLabel* label = labels_[entry];
  if (label == nullptr) return;
  formats_[entry] = Formatter::kNone;
  label->ClearEnums();
  label->SetLabelText("", "", cfg_va_base::kValueFont);
  label->setConvertFunction(nullptr);
  label->SetChecked(false);
  label->SetEncoderMode(0, 0);
  label->SetID(kNoUid);
  label->setEnableMidiCC(false);
  if (dash) label->SetTextValue("-", cfg_va_base::kDefaultFlags);
}

void cfgVA_Base::ConfigureLabel(const FxLabelRow& row) {
  uxValueLabel* label = labels_[row.entry];
  if (label == nullptr) return;
  if (row.mode == 0) {
    IdleLabel(row.entry, row.text != nullptr && std::strcmp(row.text, "-") == 0);
    label->SetChecked(row.selected);
    return;
  }
  const bool isEnum = row.choices[0] != nullptr;
  formats_[row.entry] = row.format;
  label->SetID(Uid(row.param));
  // A list the panel fills from files (the reverb's presets) loads a file at each choice: no
  // controller sweeps it.
  label->setEnableMidiCC(isEnum || row.mode != 8);
  label->FollowAssignment();
  label->SetLabelText(row.text, row.unit, row.font != 0 ? row.font : isEnum ? cfg_va_base::kEnumFont : cfg_va_base::kValueFont);
  // The labels are shared by all panels: a list left from another type or slot goes first.
  if (isEnum) {
    int n = 0;
    while (n < kFxMaxChoices && row.choices[n] != nullptr) ++n;
    SetChoices(label, std::span<const char* const>(row.choices, static_cast<size_t>(n)));
  }
  label->setConvertFunction(value_format::Function(row.format));
  label->SetChecked(row.selected);
  label->SetEncoderMode(row.mode, 0);
}

void cfgVA_Base::SetChoices(uxValueLabel* label, std::span<const char* const> texts) {
  label->ClearEnums();
  for (const char* text : texts) label->AddEnumText(text);
  label->setRepaint();
}

void cfgVA_Base::SetPosition(int entry, float value) {
  if (labels_[entry] != nullptr) labels_[entry]->SetFloatRawValue(value_format::PositionFor(formats_[entry], value));
}

bool cfgVA_Base::AimTurn(const tagUX_Message& msg) {
  for (int entry = kFirstParam; entry < kLabelSet; ++entry) {
    uxValueLabel* label = labels_[entry];
    int count = 0;
    const float* entries = value_format::TableOf(formats_[entry], count);
    if (label == nullptr || entries == nullptr || label->GetID() == kNoUid) continue;
    // The label's position was set from the value at the last refresh; the data set holds
    // what a panel, the host or a load put there since.
    if (!table_turn::Aim(*label, msg, entries, count, services_->GetParamById(label->GetID()))) return false;
  }
  return true;
}

void cfgVA_Base::FollowController(int slot, int controller, int u) {
  for (const FxLabelRow& row : rows_) {
    if (row.mode == 0 || (row.mode == 8 && row.choices[0] == nullptr)) continue;
    const int uid = (target_ << 16) | (slot << 12) | row.param;
    if (services_->GetCCAssignment(static_cast<uint32_t>(uid)) != controller) continue;
    // A label that shows the value took the controller itself.
    bool shown = false;
    for (int entry = kFirstParam; entry < kLabelSet; ++entry)
      shown = shown || (labels_[entry] != nullptr && labels_[entry]->GetID() == uid);
    if (shown) continue;
    int choices = 0;
    while (choices < kFxMaxChoices && row.choices[choices] != nullptr) ++choices;
    // As the label of the row: a list's length, else the one step an empty list gives.
    const float position = uxValueLabel::ControllerValue(row.mode, choices > 0 ? choices : 1, u);
    // A table's label is at a position; the effect takes the number it shows there.
    const uxConvertFn convert = value_format::Function(row.format);
    const float value = convert != nullptr ? std::strtof(convert(position, true), nullptr) : position;
    services_->ValueChanged(static_cast<uint32_t>(uid), cfg_va_base::kFlagsFromController, value);
  }
}

void cfgVA_Base::SetupSlot(int slot) {
  slot_ = slot;
  for (const FxLabelRow& row : rows_) ConfigureLabel(row);
  for (int entry = kFirstParam; entry < kLabelSet; ++entry) {
    const auto row = std::find_if(rows_.begin(), rows_.end(), [&](const FxLabelRow& r) { return r.entry == entry; });
    if (row == rows_.end()) IdleLabel(entry, false);
  }
  SetEnabled(true);
  setRepaint();
}

void cfgVA_Base::RefreshValues(int flags) {
  for (int entry = kFirstParam; entry < kLabelSet; ++entry) {
    uxValueLabel* label = labels_[entry];
    // An idle label stands for no parameter: it neither reads nor sends.
    if (label == nullptr || !label->isEnabled() || label->GetID() == kNoUid) continue;
    const float v = services_->GetParamById(label->GetID());
    SetPosition(entry, v);
    label->SetFloatValue(v, static_cast<unsigned>(flags));
  }
}

void cfgVA_Base::SetDefaults() {
  int last = 0;
  for (const FxLabelRow& row : rows_) last = std::max(last, row.order);
  for (int order = 1; order <= last; ++order) {
    for (const FxLabelRow& row : rows_) {
      if (row.order != order || labels_[row.entry] == nullptr || labels_[row.entry]->GetID() == kNoUid) continue;
      SetPosition(row.entry, row.value);
      labels_[row.entry]->SetFloatValue(row.value, cfg_va_base::kDefaultFlags);
    }
  }
}
