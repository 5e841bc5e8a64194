/*
 * Edits a part's waveshaper: value labels set curve, type, insert routing and pre-gain, a private
 * shaper is sampled into a transfer-curve scope, and two scopes show the engine's left and right
 * shaper captures. Panel values, encoder turns and part reloads all reach ApplyValue through the
 * label's slot, which updates the private shaper and replots. PlotCurve draws the labels' curve
 * into channel a and, on every fourth paint while focused, the engine's live curve amount into
 * channel b. The insert choice is not modelled here: it goes to the panel and, when one is given,
 * to the caller's store.
 */
#include "pages/editors/modShaper.h"

#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "engine/VoiceStatus.h"
#include "pages/editors/CaptureDrawing.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/uxScopeView.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_shaper {

// Group number passed with each panel id to PanelAddress when matching incoming values to labels.
constexpr int kPanelGroup = 7;
// Panel ids whose presses step TYPE and INSERT on by one choice; OnMessage handles them before the
// general label match.
constexpr int kTypeKey = 338, kInsertKey = 339;
constexpr int kFocusIndex = 7;
using editor_labels::kFlagsFromPanel;
constexpr float kLiveScale = 0.45f;

// One label's layout: param is added to the editor id to form the label id, slot is packed with
// the part as slot | part << 12 and picks the ApplyValue case, and type is the encoder mode.
struct LabelSpec {
  const char* text;
  const char* unit;
  int param;
  int slot;
  int x;
  int type;
  uxCOLOR title;
};

// Slots 0, 8, 16 and 24 are the cases ApplyValue switches on; the order must match the label
// indices kCurve, kType and kInsert used in the constructor and OnMessage.
constexpr LabelSpec kSpecs[modShaper::kLabels] = {
    {"CURVE", "%", 0x600, 0, 10, 2, 0xC0C0C0},
    {"TYPE", "", 0x602, 8, 210, 8, 0xC0C0C0},
    {"INSERT", "", 0x603, 16, 410, 8, 0xC0C0C0},
    {"PRE-GAIN", "%", 0x601, 24, 610, 1, 0x808080},
};

using editor_labels::IndexOf;
using editor_labels::SlotOf;

}  // namespace mod_shaper
}  // namespace

modShaper::modShaper(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                     uxCOLOR colour, int* insertStore)
    : uxPanelCtrl(services, id, name, pos, w, h, colour, OPTION_FLAG_CAPTION | OPTION_FLAG_CLOSE), services_(services),
      part_(param_uid::Kind(id)),
      insertStore_(insertStore) {
  // The private shaper starts at type 0, the same index the TYPE label starts at, so the first
  // plot matches what TYPE shows.
  shaper_.SetType(0);
  uxPOINT at(10, 100);
  curve_ = new uxScopeView(services, 0, &at, kPoints, 300, 0x101010, 0x808080, this, false, 0, 0, false);
  curve_->SetGrid(32, 25);
  AddElement(curve_);
  const char* names[2] = {"Left", "Right"};
  for (int k = 0; k < 2; ++k) {
    uxPOINT liveAt(410, k == 0 ? 100 : 260);
    live_[k] = new uxScopeView(services, static_cast<uint32_t>(-1), &liveAt, 380, 140, 0x101010, 0x808080, this,
                               false, 1, 0, false);
    live_[k]->SetTexts("", names[k], "");
    AddElement(live_[k]);
  }
  for (int i = 0; i < kLabels; ++i) {
    const mod_shaper::LabelSpec& s = mod_shaper::kSpecs[i];
    auto* label = new uxValueLabel(services, static_cast<int>(id + static_cast<uint32_t>(s.param)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12,
                                   uxPOINT(s.x, 410), 180, 70, 0x202020, 0xC00000, s.title, 0xFFFFFF, 0xA4A4A4, false);
    label->SetLabelText(s.text, s.unit, 13);
    // Enum texts are added in index order, TANH and OFF first.
    if (i == kType)
      for (const char* t : {"TANH", "HARD", "ARC", "SIN", "EXP", "CRUSHER"}) label->AddEnumText(t);
    if (i == kInsert)
      for (const char* t : {"OFF", "OSC1", "OSC2", "MIX"}) label->AddEnumText(t);
    label->SetEncoderMode(s.type);
    label->SetFloatValue(0.0f, 0);
    if (i == kCurve) label->SetChecked(true, false);
    labels_[i] = label;
    AddElement(label);
  }
  // Every point's b channel is set to -1 before the first plot fills only channel a; OnPaint later
  // draws the engine's live curve into b.
  for (uxScopeView::Point* p = curve_->Points(); p != curve_->Points() + kPoints; ++p) p->b = -1.0f;
  PlotCurve(0.0f, true);
}

// Samples the private shaper over x from -1 to 1 into table_ and into one channel of the curve
// scope: a for the labels' settings, b for the value the engine reports.
void modShaper::PlotCurve(float curve, bool channelA) {
  uxScopeView::Point* points = curve_->Points();
  for (int j = 0; j < kPoints; ++j) {
    // Two halves: j from 0 to 190 gives x from -1 to 0, and j from 191 gives x from 0 upward, so j
    // = 95 is -0.5 and j = 286 is 0.5; x = 0 is sampled at both 190 and 191.
    const float x = j <= 190 ? -1.0f + static_cast<float>(j) / 190.0f : static_cast<float>(j - 191) / 190.0f;
    // The 1e-7 shift keeps every sample off exactly -1 and 0.
    float y = shaper_.ShapeSample(x + 0.0000001f, curve);
    // NaN is the only value not equal to itself; such results plot as 0.
    if (!(y == y)) y = 0.0f;
    // The plotted height is 0.45 + 0.54 y, so y = 0 sits at 0.45 and y = 1 at 0.99.
    table_[j] = y;
    (channelA ? points[j].a : points[j].b) = 0.45f + y * 0.54f;
  }
  // Highlights the span 150 ± 150 × preGain_: a pre-gain of 0.5 marks 75 to 225.
  curve_->SetHighlight(true, static_cast<int>(150.0f - preGain_ * 150.0f), static_cast<int>(150.0f + preGain_ * 150.0f));
  curve_->setRepaint();
}

// CURVE and PRE-GAIN arrive in percent and are kept as fractions, so 50 becomes 0.5; each change
// replots channel a.
void modShaper::ApplyValue(int slot, float value) {
  switch (slot) {
    case 0:
      curveValue_ = value / 100.0f;
      PlotCurve(curveValue_, true);
      break;
    case 8:
      // The type kept is what editor_labels::ChoicePlayed returns for TYPE's value and the current
      // type_; the shaper and curve follow it.
      type_ = editor_labels::ChoicePlayed(0x602, 0, value, type_);
      shaper_.SetType(type_);
      PlotCurve(curveValue_, true);
      break;
    case 16:
      // The insert choice index goes to the panel and, when the owner passed a store, into it as
      // well.
      services_->sendPanelEnum(mod_shaper::kInsertKey, part_, mod_shaper::IndexOf(value));
      if (insertStore_ != nullptr) *insertStore_ = mod_shaper::IndexOf(value);
      break;
    case 24:
      preGain_ = value / 100.0f;
      PlotCurve(curveValue_, true);
      break;
    default:
      break;
  }
}

int modShaper::OnPaint() {
  // Live views refresh on one paint in four, and only while this editor has focus.
  if (isFocus() && (paints_++ & 3) == 0) {
    if (auto* status = static_cast<VoiceStatus*>(const_cast<void*>(services_->VoiceMonitor(part_)));
        status != nullptr) {
      for (int k = 0; k < 2; ++k) {
        ScopeCapture& capture = status->scope[VoiceStatus::kShaperLeft + k];
        // TakeOnce with the channel's taken_ flag decides whether a capture is plotted; a refused
        // channel is skipped without stopping the other.
        if (!capture_drawing::TakeOnce(capture, taken_[k])) continue;
        capture_drawing::Plot(capture, live_[k], [](float sample) { return sample * mod_shaper::kLiveScale; });
      }
      // The engine's current curve amount is drawn into channel b over the labels' curve in a.
      PlotCurve(status->shaperCurve.load(std::memory_order_relaxed), false);
    }
  }
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int modShaper::OnMessage(tagUX_Message* msg) {
  // The base panel handles the message first; its result is returned whatever the cases below do.
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      const int canId = static_cast<int>(msg->param);
      const bool ours = static_cast<int>(msg->flag) == part_;
      // A TYPE or INSERT key press for this part steps the choice forward by one; reaching kTypes
      // or kInserts, or a negative index, wraps to 0.
      if (ours && (canId == mod_shaper::kTypeKey || canId == mod_shaper::kInsertKey)) {
        const int index = canId == mod_shaper::kTypeKey ? kType : kInsert;
        const int count = canId == mod_shaper::kTypeKey ? kTypes : kInserts;
        int v = mod_shaper::IndexOf(labels_[index]->GetFloatRawValue()) + 1;
        if (v >= count || v < 0) v = 0;
        labels_[index]->SetFloatRawValue(static_cast<float>(v));
        labels_[index]->SetFloatValue(static_cast<float>(v), mod_shaper::kFlagsFromPanel);
        ApplyValue(mod_shaper::kSpecs[index].slot, static_cast<float>(v));
        break;
      }
      float value;
      // Other values must decode from the message; one that does not is ignored.
      if (!ReadPanelValue(*msg, value)) break;
      const PanelAddress address(canId, mod_shaper::kPanelGroup, static_cast<int>(msg->flag));
      for (uxValueLabel* label : labels_) {
        if (!address.Names(*label)) continue;
        // Each named label stores the raw value, the editor state is updated, then the label is
        // shown with the from-panel flags.
        label->SetFloatRawValue(value);
        ApplyValue(mod_shaper::SlotOf(label), value);
        label->SetFloatValue(value, mod_shaper::kFlagsFromPanel);
      }
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      // Encoder turns reach only the focused editor; each label TurnedBy matches applies its new
      // displayed value.
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = mod_shaper::SlotOf(label);
        if (editor_labels::TurnedBy(*msg, label, slot)) ApplyValue(slot, label->GetFloatValue());
      }
      break;
    case UX_MSG_VALUES_CHANGED:
      // Reloads for another part are ignored; otherwise every label is refilled with FLAG_SEND_CAN
      // and each value passes through ApplyValue so the curve matches.
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      editor_labels::ReloadLabels(*services_, labels_, FLAG_SEND_CAN,
                                  [this](uxValueLabel* label, float v) { ApplyValue(mod_shaper::SlotOf(label), v); });
      break;
    case UX_MSG_FOCUS:
      // Focus index 7 identifies this editor when focus is announced.
      AnnounceFocus(*services_, *msg, mod_shaper::kFocusIndex);
      break;
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    default:
      break;
  }
  return result;
}
