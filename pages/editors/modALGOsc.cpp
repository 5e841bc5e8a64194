/*
 * Edits one algorithmic oscillator of a part: ten value labels built from a spec table, a large
 * scope that draws one cycle from the engine's own generators, and a small scope that shows the
 * voice's live cycle and frequency. Panel messages, encoder turns, MIDI controllers and preset
 * reloads all send their values through ApplyValue. ApplyValue keeps the shape, slave and
 * algorithm state, redraws the cycle and sends the algorithm name and unison count to the front
 * panel's display. Mute is a separate parameter at a fixed offset from the editor's id. SetMute
 * writes it, grays the algorithm label and puts the mute text on the display.
 */
#include "pages/editors/modALGOsc.h"

#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "engine/AlgOsc.h"
#include "engine/AlgWaveforms.h"
#include "engine/VoiceStatus.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/uxScopeView.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_alg_osc {

// The group number PanelAddress uses to match an incoming panel value to one of these labels.
constexpr int kPanelGroup = 11;
// Offset of the mute parameter from the editor's id; SetMute writes it and a reload reads it back.
constexpr int kMuteOffset = 0x21C;
using editor_labels::kFlagsFromController;
using editor_labels::kFlagsFromPanel;
constexpr unsigned kMuteFlags = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
// Shown on the panel's algorithm display in place of the name while muted.
constexpr const char* kMuteText = "    <MUTE>  ";

// Offset is added to the editor's id to make the label's parameter id. Slot is the encoder slot,
// packed with the part shifted left 12 bits, and it also picks the label's group in the
// constructor.
struct LabelSpec {
  const char* text;
  const char* unit;
  int offset;
  int slot;
  int x, y;
  int mode;
  int font;
  float start;
  bool checked;
  uxCOLOR title;
};

// In the order every loop over the labels takes.
constexpr LabelSpec kSpecs[modALGOsc::kLabels] = {
    {"COARSE", "semi", 0x210, 16, 410, 410, 5, 13, 0.0f, true, 0xC0C0C0},
    {"FINE", "cent", 0x211, 17, 410, 340, 4, 13, 0.0f, false, 0xC0C0C0},
    {"SPREAD", "%", 0x215, 25, 610, 340, 1, 13, 80.0f, false, 0x808080},
    {" DETUNE ", "cent", 0x213, 27, 610, 180, 1, 13, 0.0f, false, 0xC0C0C0},
    {" UNISONO ", "cnt", 0x214, 26, 610, 260, 8, 13, 0.0f, false, 0x808080},
    {" PAN ", "%", 0x216, 24, 610, 410, 2, 13, 80.0f, false, 0x808080},
    {"SHAPE", "", 0x217, 1, 10, 340, 7, 13, 0.0f, true, 0xC0C0C0},
    {"SLAVE [P2]", "%", 0x219, 8, 210, 410, 1, 13, 0.0f, true, 0xC0C0C0},
    {"ALGORITHM", "", 0x218, 28, 610, 100, 8, 12, 0.0f, true, 0xC0C0C0},
    {"PHASE", "%", 0x21B, 0, 10, 410, 1, 13, 0.0f, false, 0xC0C0C0},
};

using editor_labels::IndexOf;
using editor_labels::SlotOf;
// NaN names no algorithm (and keeps the cycle drawn last).
int AlgorithmOf(float v) { return v >= -1e6f && v <= 1e6f ? static_cast<int>(v) : -1; }

}  // namespace mod_alg_osc
}  // namespace

// The caption names the editor itself, not the oscillator the container names.
modALGOsc::modALGOsc(PageServices* services, uint32_t id, const char* /*name*/, uxPOINT pos, int16_t w, int16_t h,
                     uxCOLOR colour)
    : uxPanelCtrl(services, id, "Algorithm", pos, w, h, colour, OPTION_FLAG_CAPTION | OPTION_FLAG_CLOSE),
      services_(services), id_(id), part_(param_uid::Kind(id)), instance_(param_uid::Instance(id)) {
  // The cycle view is 580 wide: its marker starts at the middle (290), and OnPaint later moves it
  // to the phase.
  uxPOINT at(10, 100);
  cycle_ = new uxScopeView(services, static_cast<uint32_t>(-1), &at, 580, 220, 0x101010, 0x808080, this, true, 0, 1,
                           false);
  cycle_->SetGrid(32, 25);
  cycle_->SetMarker(290);
  cycle_->SetMarkerText("");
  AddElement(cycle_);
  uxPOINT liveAt(210, 340);
  live_ = new uxScopeView(services, static_cast<uint32_t>(-1), &liveAt, 180, 70, 0x101010, 0x808080, this, false, 0, 1,
                          false);
  live_->SetGrid(16, 12);
  AddElement(live_);
  auto* groupA = new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 340), 180, 150, colour);
  auto* groupC = new uxGroup(services, 0, "ENCODER C", uxPOINT(410, 340), 180, 150, colour);
  auto* groupD = new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 100), 180, 400, colour);
  AddElement(groupA);
  AddElement(groupC);
  AddElement(groupD);
  for (int i = 0; i < kLabels; ++i) {
    const mod_alg_osc::LabelSpec& s = mod_alg_osc::kSpecs[i];
    auto* label = new uxValueLabel(services, static_cast<int>(id + static_cast<uint32_t>(s.offset)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12,
                                   uxPOINT(s.x, s.y), 180, 70, 0x202020, 0xC00000, s.title, 0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.text, s.unit, s.font);
    // The algorithm label shows "<MUTE>" while SetMute keeps it grayed.
    if (i == kAlgorithm) {
      for (int a = 0; a < algwave::kAlgorithmCount; ++a) label->AddEnumText(algwave::Name(a));
      label->setGrayedText("<MUTE>");
    }
    if (i == kUnison)
      for (const char* t : {"1x", "2x", "3x", "4x"}) label->AddEnumText(t);
    label->SetEncoderMode(s.mode);
    label->SetFloatValue(s.start, 0);
    label->SetChecked(s.checked, false);
    labels_[i] = label;
    // Slot 8 (SLAVE) sits on the panel itself; slots below 8 go to group A, those below 24 to
    // group C, and the rest to group D.
    if (s.slot == 8) AddElement(label);
    else if (s.slot < 8) groupA->AddElement(label);
    else if (s.slot < 24) groupC->AddElement(label);
    else groupD->AddElement(label);
  }
  // The first drawing uses the default state: algorithm 0, shape 0 and slave 0.
  DrawWaveform();
}

// The drawn cycle must have the same length as the oscillator's table, or the mean and index
// arithmetic below would not match what the voice plays.
static_assert(modALGOsc::kCycle == AlgOsc::kN);

void modALGOsc::DrawWaveform() {
  // The voice builds its table from this cycle at its own length, its shape held to 0..1,
  // and drops the cycle's mean (an offset, no sound). An unknown algorithm leaves the cycle
  // drawn last.
  const float shape = shape_ >= 0.0f ? (shape_ <= 1.0f ? shape_ : 1.0f) : 0.0f;
  // If Generate returns false, wave_ keeps the previous cycle and is not re-centred a second time.
  if (algwave::Generate(algorithm_, wave_, kCycle, shape, slave_)) {
    double sum = 0.0;
    for (const float v : wave_) sum += v;
    const auto mean = static_cast<float>(sum / kCycle);
    for (float& v : wave_) v -= mean;
  }
  uxScopeView::Point* points = cycle_->Points();
  const int n = cycle_->PointCount();
  for (int k = 0; k < n; ++k) {
    // Spreads the 256 samples over the view's points by truncation. With n = 580, point 290 reads
    // sample 128.
    const int at = static_cast<int>(static_cast<float>(kCycle) / static_cast<float>(n) * static_cast<float>(k));
    // The clamp keeps float rounding from reading past the last sample; the 0.25 scale maps -2..2
    // onto 0..1 around the middle.
    points[k].a = 0.5f + wave_[at < kCycle ? at : kCycle - 1] * kCycleScale;
  }
  cycle_->setRepaint();
}

// setRaw is false for encoder turns, because the label already holds the turned value.
void modALGOsc::ApplyValue(int slot, float value, bool setRaw) {
  uxValueLabel* label = nullptr;
  for (uxValueLabel* l : labels_)
    if (mod_alg_osc::SlotOf(l) == slot) label = l;
  if (label == nullptr) return;
  switch (slot) {
    case 1:
      // Raw SHAPE 0..256 becomes 0..1; for example, 128 gives 0.5. DrawWaveform clamps anything
      // beyond that range.
      shape_ = value / 256.0f;
      DrawWaveform();
      break;
    case 8:
      slave_ = value / 100.0f;
      DrawWaveform();
      break;
    case 28:
      // A NaN or huge value gives -1. Generate then fails, and the last cycle stays drawn.
      algorithm_ = mod_alg_osc::AlgorithmOf(value);
      if (setRaw) label->SetFloatRawValue(value);
      // KeyId()+1 is the panel display for this instance: 298+1 for instance 0, 314+1 for instance
      // 1.
      services_->sendPanelText(KeyId() + 1, part_, label->getText());
      DrawWaveform();
      // Returns early so the raw value is not set twice.
      return;
    case 26:
      if (setRaw) label->SetFloatRawValue(value);
      // The unison count goes to the display's enum field at KeyId()+2.
      services_->sendPanelEnum(KeyId() + 2, part_, mod_alg_osc::IndexOf(value));
      return;
    default:
      break;
  }
  if (setRaw) label->SetFloatRawValue(value);
}

void modALGOsc::SetMute(bool on) {
  mute_ = on;
  uxValueLabel* algorithm = labels_[kAlgorithm];
  // Unmuting restores the current algorithm's name on the display.
  services_->sendPanelText(KeyId() + 1, part_, on ? mod_alg_osc::kMuteText : algorithm->getText());
  algorithm->SetGrayed(on);
  // Stores mute as 1 or 0, which the reload later compares against zero.
  services_->ValueChanged(id_ + mod_alg_osc::kMuteOffset, mod_alg_osc::kMuteFlags, on ? 1.0f : 0.0f);
}

int modALGOsc::OnPaint() {
  // Only instances 0 and 1 have a live oscillator status to show.
  if (isFocus() && instance_ < 2) {
    // The start phase, as a line across the cycle.
    const float phase = labels_[kPhase]->GetFloatValue();
    // Phase 0..100 puts the marker at 0..579; for example, 50 puts it at 289. Values out of range
    // leave the marker where it was.
    if (phase >= 0.0f && phase <= 100.0f) cycle_->SetMarker(static_cast<int>(phase / 100.0f * 579.0f));
    if (const auto* status = static_cast<const VoiceStatus*>(services_->VoiceMonitor(part_)); status != nullptr) {
      // The render thread copies the cycle only when asked: ask for the copy the next
      // fourth paint shows.
      if ((paints_ & 3) == 3) status->oscillator[instance_].cycle.Request();
      if ((paints_++ & 3) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f Hz",
                      static_cast<double>(status->oscillator[instance_].frequency.load(std::memory_order_relaxed)));
        live_->SetTexts("", text, "");
        float block[TableSnapshot::kCapacity];
        const int length = status->oscillator[instance_].cycle.Read(block);
        // An empty read leaves the previous live points in place.
        if (length > 0) {
          const int n = live_->PointCount();
          uxScopeView::Point* points = live_->Points();
          // The 64-bit product keeps k*length from overflowing while the snapshot's samples are
          // spread over the view's points.
          for (int k = 0; k < n; ++k) points[k].a = 0.08f + block[static_cast<int64_t>(k) * length / n] * 0.8f;
        }
        live_->setRepaint();
      }
    }
  }
  uxPanelCtrl::OnPaint();
  // Cleared after the base class paints so the panel is not repainted again until something marks
  // it.
  repaint_ = false;
  return 1;
}

int modALGOsc::OnMidiCC(int a, int part, int controller, int value) {
  editor_labels::TakeControllerMove(*services_, labels_, a, part, controller, value, mod_alg_osc::kFlagsFromController,
                                    [this](uxValueLabel* label) {
                                      const float v = label->GetFloatValue();
                                      ApplyValue(mod_alg_osc::SlotOf(label), v);
                                      return v;
                                    });
  return 1;
}

int modALGOsc::OnMessage(tagUX_Message* msg) {
  // The base class handles the message first, and its result is what this method returns.
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      float value;
      if (!ReadPanelValue(*msg, value)) break;
      const int canId = static_cast<int>(msg->param);
      // A panel message's flag carries the part and its param carries the CAN id.
      const bool ours = static_cast<int>(msg->flag) == part_;
      if (ours && canId == KeyId()) {
        // 2 steps the algorithm up and 3 steps it down, clamped to the list's range. While muted,
        // the index stays put but is still re-sent.
        if (value == 2.0f || value == 3.0f) {
          int v = mod_alg_osc::IndexOf(labels_[kAlgorithm]->GetFloatRawValue());
          if (!mute_) {
            if (value == 2.0f && v < algwave::kAlgorithmCount - 1) ++v;
            if (value == 3.0f && v > 0) --v;
          }
          labels_[kAlgorithm]->SetFloatValue(static_cast<float>(v), mod_alg_osc::kFlagsFromPanel);
          ApplyValue(28, static_cast<float>(v));
        } else if (value == 6.0f) {
          if (mute_) {
            services_->sendPanelText(KeyId() + 1, part_, mod_alg_osc::kMuteText);
          } else {
            services_->sendPanelText(KeyId() + 1, part_, labels_[kAlgorithm]->getText());
            services_->sendPanelEnum(KeyId() + 2, part_, mod_alg_osc::IndexOf(labels_[kUnison]->GetFloatRawValue()));
          }
        }
        break;
      }
      if (ours && canId == KeyId() + 1) {
        if (value == 7.0f) {
          // 7 toggles mute.
          SetMute(!mute_);
        } else if (value == 8.0f) {
          // 8 cycles unison through 0..3 and wraps: 3 becomes 4, which resets to 0. An invalid
          // stored index also resets to 0.
          int v = mod_alg_osc::IndexOf(labels_[kUnison]->GetFloatRawValue()) + 1;
          if (v >= 4 || v < 0) v = 0;
          ApplyValue(26, static_cast<float>(v));
          labels_[kUnison]->SetFloatValue(static_cast<float>(v), mod_alg_osc::kFlagsFromPanel);
        }
        break;
      }
      // Any other id is matched against each label's parameter; the value is applied first and
      // then shown.
      const PanelAddress address(canId, mod_alg_osc::kPanelGroup, static_cast<int>(msg->flag));
      for (uxValueLabel* label : labels_) {
        if (!address.Names(*label)) continue;
        ApplyValue(mod_alg_osc::SlotOf(label), value);
        label->SetFloatValue(value, mod_alg_osc::kFlagsFromPanel);
      }
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = mod_alg_osc::SlotOf(label);
        // Encoder turns count only while the page has focus; each turned label applies its value
        // without re-setting it.
        if (editor_labels::TurnedBy(*msg, label, slot)) ApplyValue(slot, label->GetFloatValue(), false);
      }
      break;
    case UX_MSG_VALUES_CHANGED: {
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      // Reloaded values are written with FLAG_SEND_CAN, and each is applied so the cycle and
      // display follow the preset.
      editor_labels::ReloadLabels(*services_, labels_, FLAG_SEND_CAN,
                                  [this](uxValueLabel* label, float v) { ApplyValue(mod_alg_osc::SlotOf(label), v); });
      services_->sendPanelText(KeyId() + 1, part_, labels_[kAlgorithm]->getText());
      // The stored mute parameter decides the mute state: any nonzero value means muted.
      SetMute(services_->GetParamById(static_cast<int>(id_ + mod_alg_osc::kMuteOffset)) != 0.0f);
      break;
    }
    case UX_MSG_FOCUS:
      if (msg->param != 1) break;
      DrawWaveform();
      // Instances of even number announce focus 4 and odd ones focus 5.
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
