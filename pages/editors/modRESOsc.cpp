/*
 * The editor of a resonator oscillator: it keeps its own ResonatorOsc set from its labels and
 * draws the partials that resonator would ring as histogram bars. Value changes from panel frames,
 * encoder turns, MIDI controllers and reloads all go through ApplyValue, which sets the
 * resonator's parameter or a stored time and, for most slots, calls Update to rebuild the bars.
 * Frames on the part's own key ids show the MODE text or toggle mute; the others reach labels
 * through PanelAddress. ATTACK and DECAY are held here in seconds while their labels hold
 * time-table indices.
 */
#include "pages/editors/modRESOsc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "engine/SynthVoice.h"
#include "numeric/MathTables.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/editors/modADSR.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_res_osc {

// The group passed with the frame's id and part to PanelAddress when matching panel frames to
// labels.
constexpr int kPanelGroup = 12;
// Added to the editor's id to give the uid ToggleMute sends the mute state on.
constexpr int kMuteOffset = 0x22B;
using editor_labels::kFlagsFromController;
using editor_labels::kFlagsFromPanel;
constexpr unsigned kMuteFlags = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
// Shown on the text key in place of the MODE text while mute is on.
constexpr const char* kMuteText = "    <MUTE>  ";

// start is the label's initial value, title its title colour and font the caption's font size.
struct LabelSpec {
  const char* text;
  const char* unit;
  int offset;
  int slot;
  int x, y;
  int mode;
  float start;
  bool checked;
  uxCOLOR title;
  int font;
};

// A label's group is slot / 8: slots 0 to 1 in A, 8 to 9 in B, 16 to 17 in C and 24 to 28 in D.
constexpr LabelSpec kSpecs[modRESOsc::kLabels] = {
    {"TIMBRE", "", 0x226, 1, 10, 340, 7, 0.0f, true, 0xC0C0C0, 13},
    {"SKEW", "%", 0x227, 0, 10, 410, 1, 0.0f, false, 0xC0C0C0, 13},
    {"TIMBRE MODE", nullptr, 0x223, 9, 210, 340, 8, 0.0f, false, 0xC0C0C0, 13},
    {"DAMPING [P2]", "%", 0x22C, 8, 210, 410, 1, 0.0f, true, 0xC0C0C0, 13},
    {"FINE", "cent", 0x221, 17, 410, 340, 4, 0.0f, false, 0xC0C0C0, 13},
    {"COARSE", "semi", 0x220, 16, 410, 410, 5, 0.0f, true, 0xC0C0C0, 13},
    {"BRIGHTNESS", "", 0x228, 28, 610, 100, 1, 0.0f, true, 0xC0C0C0, 12},
    {"ATTACK", "s", 0x229, 27, 610, 180, 10, 0.0005f, false, 0xC0C0C0, 13},
    {"DECAY", "s", 0x22A, 26, 610, 260, 10, 0.0005f, false, 0x808080, 13},
    {"SPREAD", "%", 0x224, 25, 610, 340, 18, 80.0f, false, 0x808080, 13},
    {" PAN ", "%", 0x225, 24, 610, 410, 2, 80.0f, false, 0x808080, 13},
};

using editor_labels::IndexOf;
using editor_labels::SlotOf;

// With isIndex the value is a time-table index read through modADSR::TimeEntry; the digits shrink
// as the time grows: 0.0005 gives "0.0005", 12.5 gives "12.500", 150 gives "150.00". The text
// lives in a static buffer that the next call overwrites.
const char* FormatTime(float v, bool isIndex) {
  static char text[24];
  const float t = isIndex ? modADSR::TimeEntry(static_cast<int>(v)) : v;
  std::snprintf(text, sizeof text, t < 10.0f ? "%.4f" : (t < 100.0f ? "%.3f" : "%.2f"), static_cast<double>(t));
  return text;
}

// The value itself: a label with a formatter sends the number it shows, and the voice and
// the page's bank take SPREAD in percent (a tenth shown went out as a tenth).
const char* FormatSpread(float v, bool) {
  // One static buffer, overwritten by each call.
  static char text[24];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

}  // namespace mod_res_osc
}  // namespace

modRESOsc::modRESOsc(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                     uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, colour, OPTION_FLAG_CAPTION | OPTION_FLAG_CLOSE), services_(services),
      id_(id), part_(param_uid::Kind(id)),
      instance_(param_uid::Instance(id)) {
  uxPOINT at(10, 100);
  // The bar area spans the width of groups A to C above them, from (10, 100), 580 by 220.
  histogram_ = new uxHistogram(services, 0, &at, 580, 220, 0x101010, 0x808080, 0);
  histogram_->SetGrid(32, 24);
  // Each partial stands at its frequency: SPREAD moves them as it moves the voice's.
  histogram_->SetPlaceByPosition(true);
  // The histogram keeps its own copy of the bars: size it once for the most there can be.
  histogram_->SetBars(bars_, ResonatorOsc::kMaxPartials);
  // The voice's pitch comes from its tables: filled once, whoever asks first.
  initMathTables();
  // The base frequency is the pitch of kEditorNote at the current coarse and fine, divided by
  // kEditorRate.
  resonator_.SetBaseFrequency(SynthVoice::NoteHz(kEditorNote, coarse_, fine_) / kEditorRate);
  AddElement(histogram_);
  // Indexed by slot / 8, as each label is placed below.
  uxGroup* groups[4] = {
      new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER B", uxPOINT(210, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER C", uxPOINT(410, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 100), 180, 400, colour),
  };
  for (uxGroup* g : groups) AddElement(g);
  for (int i = 0; i < kLabels; ++i) {
    const mod_res_osc::LabelSpec& s = mod_res_osc::kSpecs[i];
    auto* label = new uxValueLabel(services, static_cast<int>(id + static_cast<uint32_t>(s.offset)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12,
                                   uxPOINT(s.x, s.y), 180, 70, 0x202020, 0xC00000, s.title, 0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.text, s.unit, s.font);
    if (i == kMode)
      for (const char* t : {"SIN-MOD", "SAW-SQR", "SIN-SAW", "MODULO"}) label->AddEnumText(t);
    label->SetEncoderMode(s.mode);
    if (i == kAttack || i == kDecay) label->setConvertFunction(mod_res_osc::FormatTime);
    if (i == kSpread) {
      // SPREAD shows its value through FormatSpread and turns in steps a tenth as large.
      editor_labels::ShowScaled(*label, mod_res_osc::FormatSpread);
      label->setEncoderFactor(0.1f, "fine");
    }
    label->SetFloatValue(s.start, 0);
    label->SetChecked(s.checked, false);
    labels_[i] = label;
    groups[s.slot / 8]->AddElement(label);
  }
  // Draws the bars for the starting values before any message arrives.
  Update();
}

// Recomputes the resonator's modes, then copies into bars_ only the partials that ring with a
// nonzero weight, packed from index 0, and hands the histogram that count.
void modRESOsc::Update() {
  resonator_.ResetModes();
  int count = resonator_.UpdateModes();
  // Keeps the count within the kMaxPartials the histogram was sized for, and never negative.
  if (count > ResonatorOsc::kMaxPartials) count = ResonatorOsc::kMaxPartials;
  if (count < 0) count = 0;
  // Only what the render rings: the pairs it sounds of the active partials, below the
  // Nyquist frequency, by the engine's own weights (a partial weighted 0 is silent too).
  count = ResonatorOsc::SoundingPartials(count);
  ResonatorOsc::Weights(resonator_.Weighting(), resonator_.TimbreTarget(), count, weights_);
  int drawn = 0;
  for (int m = 0; m < count; ++m) {
    if (!resonator_.Rings(m) || weights_[m] == 0.0f) continue;
    const ResonatorOsc::PartialDisplay& d = resonator_.DisplayAt(m);
    // Skipped partials leave no gap: if partial 1 is silent, partial 2 lands in bars_[1]. A bar's
    // height is the partial's damping times its weight.
    bars_[drawn++] = {d.frequency, d.damping * weights_[m]};
  }
  count_ = drawn;
  histogram_->SetBars(bars_, count_);
  histogram_->setRepaint();
}

// Finds the label by slot (the last match wins); a slot no label has returns with nothing changed.
// setRaw is false when the label already holds the turned value.
void modRESOsc::ApplyValue(int slot, float value, bool setRaw) {
  uxValueLabel* label = nullptr;
  for (uxValueLabel* l : labels_)
    if (mod_res_osc::SlotOf(l) == slot) label = l;
  if (label == nullptr) return;
  switch (slot) {
    case 0: resonator_.SetSkew(ResonatorOsc::SkewOf(value)); break;
    case 1:
      timbre_ = ResonatorOsc::TimbreOf(value);
      resonator_.SetTimbre(timbre_);
      break;
    case 8: resonator_.SetDamping(ResonatorOsc::DampingOf(value)); break;
    case 9:
      // Only shown: the voice weights its partials by the cosine comb whatever the choice,
      // and so does the bank drawn here.
      mode_ = mod_res_osc::IndexOf(value);
      if (setRaw) label->SetFloatRawValue(value);
      // The text key (KeyId() + 1) shows the chosen mode's text.
      services_->sendPanelText(KeyId() + 1, part_, label->getText());
      Update();
      return;
    case 25:
      resonator_.SetStretch(ResonatorOsc::StretchOf(value));
      break;
    case 26:
    case 27:
      (slot == 27 ? attack_ : decay_) = value;
      if (setRaw) label->SetFloatRawValue(static_cast<float>(modADSR::TimeIndex(value)));
      return;
    case 16:
    case 17:
      // The partials above the Nyquist frequency are silent: which ones ring follows the pitch.
      if (slot == 16)
        coarse_ = SynthVoice::CoarseOf(value);
      else
        fine_ = SynthVoice::FineOf(value);
      // Coarse or fine changes the base frequency, and with it which partials stay below the
      // Nyquist frequency.
      resonator_.SetBaseFrequency(SynthVoice::NoteHz(kEditorNote, coarse_, fine_) / kEditorRate);
      break;
    case 24:
      // PAN is only held by its label: the bars do not depend on it.
      if (setRaw) label->SetFloatRawValue(value);
      return;
    default: break;
  }
  if (setRaw) label->SetFloatRawValue(value);
  Update();
}

// Flips mute, shows the mute text or the MODE text on the text key, and sends 1 or 0 on the mute
// uid.
void modRESOsc::ToggleMute() {
  mute_ = !mute_;
  services_->sendPanelText(KeyId() + 1, part_, mute_ ? mod_res_osc::kMuteText : labels_[kMode]->getText());
  services_->ValueChanged(id_ + mod_res_osc::kMuteOffset, mod_res_osc::kMuteFlags, mute_ ? 1.0f : 0.0f);
}

int modRESOsc::OnMidiCC(int a, int part, int controller, int value) {
  editor_labels::TakeControllerMove(*services_, labels_, a, part, controller, value, mod_res_osc::kFlagsFromController,
                                    [this](uxValueLabel* label) {
                                      float v = label->GetFloatValue();
                                      const int slot = mod_res_osc::SlotOf(label);
                                      // The controller moves a time label's index: ApplyValue gets
                                      // it in seconds.
                                      if (slot == 26 || slot == 27) v = modADSR::TimeEntry(mod_res_osc::IndexOf(v));
                                      ApplyValue(slot, v);
                                      return v;
                                    });
  return 1;
}

int modRESOsc::OnMessage(tagUX_Message* msg) {
  // A time turned past its last step keeps its value, and one turned to a step above the table
  // is set before the labels see the turn: either way the turn goes no further.
  if (msg->type == UX_MSG_ENCODER_EVENT && isFocus()) {
    // Both time labels see the turn; if either takes it, the base element's handler alone runs and
    // the panel's labels never see it.
    const auto attack = modADSR::AimTimeTurn(*labels_[kAttack], attack_, *msg);
    const auto decay = modADSR::AimTimeTurn(*labels_[kDecay], decay_, *msg);
    if (attack != modADSR::TimeTurn::kToLabel || decay != modADSR::TimeTurn::kToLabel)
      return uxBaseElement::OnMessage(msg);
  }
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      float value;
      // Frames without a readable value are ignored.
      if (!ReadPanelValue(*msg, value)) break;
      const int canId = static_cast<int>(msg->param);
      const bool ours = static_cast<int>(msg->flag) == part_;
      if (ours && canId == KeyId()) {
        // Value 6 on the type key is the type switch reaching this editor: it shows the mute text,
        // or, unmuted, the MODE text and lamp enum 1.
        if (value == 6.0f) {
          if (mute_) {
            services_->sendPanelText(KeyId() + 1, part_, mod_res_osc::kMuteText);
          } else {
            services_->sendPanelText(KeyId() + 1, part_, labels_[kMode]->getText());
            services_->sendPanelEnum(KeyId() + 2, part_, 1);
          }
        }
        break;
      }
      if (ours && canId == KeyId() + 1) {
        // Value 7 on the text key toggles mute; other values on it do nothing.
        if (value == 7.0f) ToggleMute();
        break;
      }
      const PanelAddress address(canId, mod_res_osc::kPanelGroup, static_cast<int>(msg->flag));
      for (uxValueLabel* label : labels_) {
        if (!address.Names(*label)) continue;
        // The panel sends SPREAD in tenths of the label's range.
        const float v = mod_res_osc::SlotOf(label) == 25 ? value * 10.0f : value;
        ApplyValue(mod_res_osc::SlotOf(label), v);
        label->SetFloatValue(v, mod_res_osc::kFlagsFromPanel);
      }
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = mod_res_osc::SlotOf(label);
        if (!editor_labels::TurnedBy(*msg, label, slot)) continue;
        float v = label->GetFloatValue();
        // As in OnMidiCC, a time label's index is turned into seconds before ApplyValue.
        if (slot == 26 || slot == 27) v = modADSR::TimeEntry(mod_res_osc::IndexOf(v));
        if (label == labels_[kSpread]) editor_labels::ReportScaledTurn(*services_, *label);
        // The turn has already set the label's raw value, so ApplyValue does not set it again.
        ApplyValue(slot, v, false);
      }
      break;
    case UX_MSG_VALUES_CHANGED:
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      // Each label is reloaded and its value passed through ApplyValue, so the bars follow the
      // reloaded set.
      editor_labels::ReloadLabels(*services_, labels_, FLAG_SEND_CAN,
                                  [this](uxValueLabel* label, float v) { ApplyValue(mod_res_osc::SlotOf(label), v); });
      break;
    case UX_MSG_FOCUS:
      // Only gaining focus counts; flag 0 also sends the CAN focus, 4 or 5 by the instance's
      // lowest bit, while flag 1, as modOsc sends on a type switch, does not.
      if (msg->param != 1) break;
      histogram_->setRepaint();
      if (msg->flag == 0) services_->sendCANFocus(4 + (instance_ & 1));
      break;
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    default:
      break;
  }
  return result;
}
