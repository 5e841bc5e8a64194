/*
 * Edits one wavetable oscillator of a part: value labels in four encoder groups, a 3D stack view
 * and a 2D single-cycle scope sharing one place, and a browser over the wave directory's .wav
 * files with [OFF] at index 0. A chosen table comes from the services' wavetable cache and is
 * analysed variant by variant, all at once for a front-panel take or kVariantsPerTick per tick for
 * a popup take, before SetWavetable hands it to the view, the sample store and the engine. Label
 * values from the panel, controllers, encoders and reloads pass through ApplyLabelValue by slot.
 * While focused, paints of instances 0 and 1 read the voice's live cycle and position, and the 3D
 * view's data setters run under its mutex.
 */
#include "pages/editors/modWTOsc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/PageServices.h"
#include "data/DirectoryListing.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "data/WaveTable.h"
#include "data/WavetableCache.h"
#include "engine/VoiceStatus.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/uxMultiWaveView.h"
#include "pages/widgets/uxPopupWT.h"
#include "pages/widgets/uxScopeView.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_wt_osc {

// Directory of the .wav tables, resolved through platform::DataPath; ScanWavetables lists it and
// preview loads append the name plus .wav to it.
constexpr char kWaveDir[] = "/var/lib/ruv/working/wave/";
constexpr int kPanelGroup = 10;
// Offset of the mute parameter among this oscillator's ids; SetMute writes it and a reload reads
// it back.
constexpr int kMuteOffset = 0x20D;
// Offset under which the chosen table's name is read back on reload.
constexpr int kNameParam = 1;
// Only encoder 148 drives the table browser; codes 130, 131 and 132 are its next, previous and
// take.
constexpr int kPopupEncoder = 148;
constexpr int kCodeNext = 130, kCodePrevious = 131, kCodeTake = 132;
// Message type that makes the editor rescan the wave directory.
constexpr int kRescan = 283;
// Ticks the popup timer is re-armed to each time progress is shown.
constexpr int kPopupTicks = 10;
using editor_labels::kFlagsFromController;
using editor_labels::kFlagsFromPanel;
constexpr unsigned kFlagsMute = FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM;
constexpr unsigned kFlagsPanelOnly = FLAG_SEND_CAN;

// One label: offset forms its id through Uid, slot picks the ApplyLabelValue case and, divided by
// 8, the encoder group (0 to 7 A, 8 to 15 B, 16 to 23 C, 24 to 31 D), mode is the encoder mode and
// start the initial value.
struct LabelSpec {
  const char* text;
  int offset;
  int slot;
  int x, y;
  const char* unit;
  int mode;
  int font;
  float start;
  bool checked;
};

// In the fixed label order.
constexpr LabelSpec kSpecs[modWTOsc::kLabels] = {
    {"COARSE", 0x200, 16, 410, 410, "semi", 5, 13, 0.0f, true},
    {"FINE", 0x201, 17, 410, 340, "cent", 4, 13, 0.0f, false},
    {"SPREAD", 0x205, 25, 610, 340, "%", 1, 13, 80.0f, false},
    {" DETUNE ", 0x203, 27, 610, 180, "cent", 16, 13, 0.0f, false},
    {" UNISONO ", 0x204, 26, 610, 260, "", 8, 13, 0.0f, false},
    {" PAN ", 0x206, 24, 610, 410, "%", 2, 13, 80.0f, true},
    {"POS [SHAPE]", 0x207, 1, 10, 340, nullptr, 7, 13, 60.0f, true},
    {"SPECT.MORPH", 0x208, 9, 210, 340, "", 8, 12, 0.0f, true},
    {"BEND", 0x20E, 28, 610, 100, "%", 2, 12, 0.0f, false},
    {"MORPH [P2]", 0x20A, 8, 210, 410, "", 1, 13, 0.0f, false},
    {" PHASE ", 0x20C, 0, 10, 410, "%", 1, 13, 0.0f, false},
};

// SPECT.MORPH choices, added in index order.
constexpr const char* kMorphTexts[] = {"None",     "H-SHIFT", "IH-STRETCH", "SMEAR",
                                       "LOW-PASS", "HP-PASS", "V-SCAN"};
// The voice count, and after the colon the interval the moved voices sit below the others:
// an octave (ratio 1/2), a fourth (3/4) or a fifth (2/3).
constexpr const char* kUnisonTexts[modWTOsc::kUnisonModes] = {
    "1x",     "2x",     "3x",     "4x",     "1x",     "2x:Oct", "3x:Oct",
    "4x:Oct", "2x:4th", "3x:4th", "4x:4th", "2x:5th", "3x:5th", "4x:5th"};

using editor_labels::IndexOf;
using editor_labels::SlotOf;

}  // namespace mod_wt_osc
}  // namespace

modWTOsc::modWTOsc(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                   uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, uxCOLOR(0x303030), 3), services_(services),
      part_(param_uid::Kind(id)), instance_(param_uid::Instance(id)) {
  // The caption reads OFF until a table is chosen or reloaded; SetCaption rewrites it.
  SetTypeName("WAVE-TABLE [OFF]");
  uxGroup* groups[4] = {
      new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER B", uxPOINT(210, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER C", uxPOINT(410, 340), 180, 150, colour),
      new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 100), 180, 400, colour),
  };
  for (uxGroup* g : groups) {
    AddElement(g);
  }
  for (int i = 0; i < kLabels; ++i) {
    const mod_wt_osc::LabelSpec& s = mod_wt_osc::kSpecs[i];
    // UNISON, SPREAD and PAN get a grey title, the others a lighter one.
    const bool grey = i == kUnison || i == kSpread || i == kPan;
    // The label id is this oscillator's Uid of the offset; the second id carries the slot in the
    // low bits and the part from bit 12.
    auto* label = new uxValueLabel(services, static_cast<int>(Uid(s.offset)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12,
                                   uxPOINT(s.x, s.y), 180, 70, 0x202020, 0xC00000, grey ? 0x808080 : 0xC0C0C0,
                                   0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.text, s.unit, s.font);
    if (i == kSpectMorph)
      for (const char* t : mod_wt_osc::kMorphTexts) label->AddEnumText(t);
    if (i == kUnison)
      for (const char* t : mod_wt_osc::kUnisonTexts) label->AddEnumText(t);
    label->SetEncoderMode(s.mode);
    label->SetFloatValue(s.start, 0);
    if (s.checked) label->SetChecked(true, false);
    labels_[i] = label;
    // Labels sit in the group their slot selects: FINE's slot 17 / 8 = 2 is ENCODER C, and slots
    // 24 to 28 land in ENCODER D; slots must stay below 32 to index the four groups.
    groups[s.slot / 8]->AddElement(label);
  }
  // Both views share this place; only one is enabled at a time, the 3D one at start, and a touch
  // on either swaps them.
  uxPOINT at(10, 100);
  view3d_ = new uxMultiWaveView(services, k3DView, &at, 580, 220, 0x101010, 0x808080, this);
  view3d_->SetGrid(32, 25);
  AddElement(view3d_);
  view2d_ = new uxScopeView(services, k2DView, &at, 580, 220, 0x101010, 0x808080, this, true, 0, 1, false);
  view2d_->SetGrid(32, 25);
  view2d_->SetEnabled(false);
  view2d_->SetTexts("", "", "2D");
  // The marker shows where the played span starts; it carries no label.
  view2d_->SetMarkerText("");
  // The 2D x axis is mapped through BendCurve with the current bend_, so a BEND change needs only
  // a repaint of this view.
  view2d_->SetXAxis(uxScopeView::kCallback, 0.0f, 1.0f);
  view2d_->SetCallback([this](float q) { return BendCurve(q, bend_); });
  view2d_->SetInterpolation(uxScopeView::kLinearInterp);
  view2d_->UpdateLogAxis();
  AddElement(view2d_);
  // Fills names_ so browsing and panel keys have a list from the start, with [OFF] at index 0.
  ScanWavetables();
}

modWTOsc::~modWTOsc() = default;

// Builds a parameter id from the part, this oscillator's instance and an offset; Uid(0) is the id
// the table's samples and engine data go under.
uint32_t modWTOsc::Uid(int offset) const {
  return param_uid::KindBits(part_) | param_uid::InstanceBits(instance_) | static_cast<uint32_t>(offset);
}

void modWTOsc::SetCaption(const std::string& name) {
  SetTypeName(("WAVE-TABLE [" + name + "]").c_str(), true);
}

void modWTOsc::SendName(const std::string& text, bool alt) {
  services_->sendPanelText(kTextId + kIdStride * instance_, part_, text.c_str(), alt);
}

// Relists the wave directory sorted by name with [OFF] put first, and returns current_'s index in
// the new list, or 0 when it is not there.
int modWTOsc::ScanWavetables() {
  names_.clear();
  GetDirectoryFiles(names_, platform::DataPath(mod_wt_osc::kWaveDir), "wav", true);
  std::sort(names_.begin(), names_.end());
  names_.insert(names_.begin(), "[OFF]");
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == current_) return static_cast<int>(i);
  return 0;
}

void modWTOsc::Rescan() {
  // A list that shrank must not be indexed past its end later; a name that went keeps
  // the loaded table and the nearest index.
  const int found = ScanWavetables();
  const int last = static_cast<int>(names_.size()) - 1;
  // With five entries (last 4) and current_ gone, an index_ of 7 becomes 4; last never falls below
  // 0 because [OFF] is always listed.
  index_ = found != 0 ? found : std::clamp(index_, 0, last);
  // The browse position is kept inside the new list the same way.
  browse_ = std::clamp(browse_, 0, last);
}

// Loads the table at index into the preview shown by the popup; index 0 is [OFF], needs no table
// and counts as success. Callers pass an index already clamped to names_.
bool modWTOsc::LoadPreviewWavetable(int index) {
  if (index == 0) return true;
  // A table is some 15 MB: made when a preview is first shown, not with every editor of
  // every page tree (each part's oscillators, built again at every song load).
  if (preview_ == nullptr) preview_ = std::make_unique<WaveTable>();
  return preview_->LoadFile(platform::DataPath(mod_wt_osc::kWaveDir) + names_[static_cast<std::size_t>(index)] + ".wav") != 0;
}

// Installs a table or, with null, clears it: the 3D view, the panel name, the caption and the
// engine's data under Uid(0) all follow; store also writes the raw samples, or an empty [OFF]
// entry, as PCM16, and live reaches the engine as 1 or 0.
void modWTOsc::SetWavetable(WaveTable* table, bool store, bool live) {
  if (table != nullptr) {
    {
      // Every change to the 3D view's wave data is made under its mutex, here as in OnPaint.
      std::lock_guard lock(view3d_->Mutex());
      view3d_->SetWavetable(table);
    }
    view3d_->setRepaint();
    if (store) {
      const auto& raw = table->RawSamples();
      services_->StoreSamplePCM16(static_cast<int>(Uid(0)), current_.c_str(), raw.data(), static_cast<int>(raw.size()));
    }
    SendName(current_);
    services_->SetWavetableData(static_cast<int>(Uid(0)), live ? 1 : 0, table);
    SetCaption(current_);
    return;
  }
  SetCaption("OFF");
  services_->SetWavetableData(static_cast<int>(Uid(0)), live ? 1 : 0, nullptr);
  if (store) services_->StoreSamplePCM16(static_cast<int>(Uid(0)), "[OFF]", nullptr, 0);
  {
    std::lock_guard lock(view3d_->Mutex());
    view3d_->SetWavetable(nullptr);
  }
  view3d_->setRepaint();
  SendName("[OFF]");
}

// The mute state shows in the name slot: kMuteText while muted, otherwise the current name or
// [OFF].
void modWTOsc::SetMute(bool on) {
  muted_ = on;
  SendName(on ? kMuteText : (current_.empty() ? "[OFF]" : current_));
  services_->ValueChanged(Uid(mod_wt_osc::kMuteOffset), mod_wt_osc::kFlagsMute, on ? 1.0f : 0.0f);
}

// Applies a label value by slot. POS, UNISON and BEND have their own effects; any other slot only
// stores its raw value on matching labels. previewOnly, used for encoder turns, leaves raw values
// untouched.
void modWTOsc::ApplyLabelValue(int slot, float value, bool previewOnly) {
  switch (slot) {
    case 1: {
      // The voice spreads POS 0..256 over the 256 variants (255 steps) and builds its cycle
      // from the variant its position lies on or, between two, the lower: the front wave.
      const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 256.0f);
      {
        std::lock_guard lock(view3d_->Mutex());
        // POS 128 gives 128 / 256 × 255 = 127.5, drawn as variant 127; POS 256 gives 255.
        view3d_->SetWaveA(static_cast<int>(v / 256.0f * 255.0f));
      }
      view3d_->setRepaint();
      if (!previewOnly) labels_[kPos]->SetFloatRawValue(value);
      return;
    }
    case 26:
      if (!previewOnly) labels_[kUnison]->SetFloatRawValue(value);
      // The unison choice index goes to the panel even on a preview.
      services_->sendPanelEnum(kUnisonId + kIdStride * instance_, part_, mod_wt_osc::IndexOf(value));
      return;
    case 28:
      // BEND in percent becomes a fraction clamped to -1..1, and NaN becomes 0.
      bend_ = std::isnan(value) ? 0.0f : std::clamp(value / 100.0f, -1.0f, 1.0f);
      {
        std::lock_guard lock(view3d_->Mutex());
        view3d_->SetBend(bend_);
      }
      view3d_->setRepaint();
      // The 2D view is repainted too, since its x axis reads bend_ through BendCurve.
      view2d_->setRepaint();
      return;
    default:
      break;
  }
  if (previewOnly) return;
  for (uxValueLabel* label : labels_)
    if (mod_wt_osc::SlotOf(label) == slot) label->SetFloatRawValue(value);
}

// Bends a position q in 0..1: a positive b raises q to 1 / (1.02 - b), a negative b mirrors that
// curve, and b = 0 leaves q alone. With b = 0.5 the exponent is about 1.92, so q = 0.5 maps to
// about 0.26, and with b = -0.5 to about 0.74. The 1.02 keeps the exponent finite at b = ±1, where
// it is 50.
float modWTOsc::BendCurve(float q, float b) {
  if (b > 0.0f) return std::pow(q, 1.0f / (1.02f - b));
  if (b < 0.0f) return 1.0f - std::pow(1.0f - q, 1.0f / (b + 1.02f));
  return q;
}

// Writes the frequency and position texts and, when a cycle is given and the position lies within
// the stack (scaled below 256), resamples the cycle onto the 2D view's points.
void modWTOsc::UpdateScope(int scaled, const float* block, int length, float frequency, float position) {
  char text[48];
  std::snprintf(text, sizeof text, "%2f Hz", static_cast<double>(frequency));
  std::string first = text;
  std::snprintf(text, sizeof text, "%2f %%", static_cast<double>(position * 100.0f));
  view2d_->SetTexts(first, text, "2D");
  // Each of the kViewPoints columns spans one period divided by kViewPoints; a frequency of zero
  // or below gives 0, so cursor times read 0 instead of dividing by zero.
  secondsPerPixel_ = frequency > 0.0f ? 1.0f / frequency / static_cast<float>(kViewPoints) : 0.0f;
  if (scaled < 256 && block != nullptr && length > 0) {
    uxScopeView::Point* points = view2d_->Points();
    const int count = std::min(kViewPoints, view2d_->PointCount());
    for (int i = 0; i < count; ++i) {
      // Index i × length / kViewPoints spreads the picks evenly over the cycle; the product is
      // formed in 64 bits so it cannot overflow int.
      const int k = static_cast<int>(static_cast<int64_t>(i) * length / kViewPoints);
      // Samples are drawn small around 0.48: a sample of 1 plots at 0.53.
      points[i].a = 0.48f + block[k] * 0.05f;
    }
  }
  view2d_->setRepaint();
}

// The time at cursor column x within one period, in milliseconds.
std::string modWTOsc::CursorText(int x) const {
  char text[32];
  std::snprintf(text, sizeof text, "%3f ms", static_cast<double>(static_cast<float>(x) * secondsPerPixel_ * 1000.0f));
  return text;
}

void modWTOsc::ShowProgress(float value) {
  // Without the page factory the core's popup is a plain frame that shows no bar.
  if (auto* popup = dynamic_cast<uxPopupWT*>(services_->PopupWT()); popup != nullptr) {
    // The bar's full scale is 255, so ShowProgress(255) shows it full.
    popup->SetProgress(true, 255.0f, value);
    popup->SetShown(true);
    popup->setRepaint();
  }
}

// Analyses up to variants more variants of prepared_ from counter_ on, never past
// WaveTable::kVariants; counter_ ends at the next variant to do. Callers set prepared_ first.
void modWTOsc::Prepare(int variants) {
  for (int n = 0; n < variants && counter_ < WaveTable::kVariants; ++n) prepared_->AnalyseVariant(counter_++);
}

int modWTOsc::OnPaint() {
  // Live data is read only for instances 0 and 1, and only while this editor has focus.
  if (isFocus() && (instance_ == 0 || instance_ == 1)) {
    if (const auto* status = static_cast<const VoiceStatus*>(services_->VoiceMonitor(part_)); status != nullptr) {
      const VoiceStatus::Oscillator& osc = status->oscillator[instance_];
      const float position = osc.position.load(std::memory_order_relaxed);
      // The 3D view keeps the pointer until it paints: the copy lives in the page. The
      // render thread copies the cycle only when asked: ask for the next paint's.
      const int length = osc.cycle.Read(cycle_);
      osc.cycle.Request();
      const float* block = length > 0 ? cycle_ : nullptr;
      // Position 0..1 as a stack index: 0.5 gives 127.
      const int scaled = static_cast<int>(position * 255.0f);
      // viewMode_ 1 is the 2D scope, which also gets a marker at PHASE percent of kViewPoints (25
      // % is a quarter across); otherwise the 3D stack shows the live cycle.
      if (viewMode_ == 1) {
        if (block != nullptr)
          UpdateScope(scaled, block, length, osc.frequency.load(std::memory_order_relaxed), position);
        // The record has no end of the played span, so only its start is marked.
        view2d_->SetMarker(static_cast<int>(labels_[kPhase]->GetFloatRawValue() / 100.0f * kViewPoints));
      } else {
        // The live cycle stands in the stack where the front wave does for the same place:
        // the variant the voice builds its cycle from, the lower of two it lies between.
        const float place = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
        // A position of 1 or above shows as variant 255, and NaN as 0.
        const int live = static_cast<int>(place * 255.0f);
        std::lock_guard lock(view3d_->Mutex());
        // WaveB is reset only when the live variant has moved.
        if (view3d_->WaveB() != live) view3d_->SetWaveB(live);
        view3d_->SetSamplesB(block, length);
        view3d_->SetGains(1.0f, 0.25f);
        view3d_->setRepaint();
      }
    }
  }
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

// editor_labels takes the controller move for the matching labels; each value taken passes through
// ApplyLabelValue with raw values stored.
int modWTOsc::OnMidiCC(int a, int part, int controller, int value) {
  editor_labels::TakeControllerMove(*services_, labels_, a, part, controller, value, mod_wt_osc::kFlagsFromController,
                                    [this](uxValueLabel* label) {
                                      const float v = label->GetFloatValue();
                                      ApplyLabelValue(mod_wt_osc::SlotOf(label), v);
                                      return v;
                                    });
  return 1;
}

// Handles a decoded panel value. On this oscillator's key id, 2 and 3 browse next and previous, 4
// takes the browsed table and 6 resends unison and name; on its text id, 7 toggles mute and 8
// steps unison; any other id goes to the labels its address names.
void modWTOsc::SetValue(tagUX_Message* msg, float value) {
  const int canId = static_cast<int>(msg->param);
  const bool ours = static_cast<int>(msg->flag) == part_;
  const int count = static_cast<int>(names_.size());
  if (ours && canId == kKeyId + kIdStride * instance_) {
    if (value == 2.0f || value == 3.0f) {
      if (!muted_) {
        // Browsing is frozen while muted, but the browsed name is still sent as alternate text,
        // and the current name returns after kRestoreTicks ticks.
        if (value == 2.0f && browse_ + 1 < count) ++browse_;
        if (value == 3.0f && browse_ > 0) --browse_;
      }
      if (browse_ >= 0 && browse_ < count) SendName(names_[static_cast<std::size_t>(browse_)], true);
      restore_ = kRestoreTicks;
    } else if (value == 4.0f) {
      if (muted_) {
        SendName(kMuteText);
        return;
      }
      // browse_ is clamped into the list; count is at least 1 since [OFF] is always listed.
      const int index = std::clamp(browse_, 0, count - 1);
      if (index == 0) {
        index_ = 0;
        current_ = names_[0];
        SendName("[OFF]");
        // Taking [OFF] clears the table at once and stores the empty entry.
        SetWavetable(nullptr, true, true);
        return;
      }
      // A table that does not load leaves the choice and everything shown as it was.
      WaveTable* table = services_->WaveTables().LoadFile(names_[static_cast<std::size_t>(index)]);
      if (table == nullptr) return;
      index_ = index;
      current_ = names_[static_cast<std::size_t>(index)];
      prepared_ = table;
      SendName(current_);
      counter_ = 0;
      // A front-panel take analyses every variant here at once, then counter_ is set to kIdle
      // before the table is installed.
      Prepare(WaveTable::kVariants);
      counter_ = kIdle;
      SetWavetable(table, true, true);
    } else if (value == 6.0f) {
      services_->sendPanelEnum(kUnisonId + kIdStride * instance_, part_, mod_wt_osc::IndexOf(labels_[kUnison]->GetFloatRawValue()));
      SendName(current_.empty() ? "[OFF]" : current_);
    }
    return;
  }
  if (ours && canId == kTextId + kIdStride * instance_) {
    if (value == 7.0f) {
      SetMute(!muted_);
    } else if (value == 8.0f) {
      // Unison steps forward; index kUnisonModes - 1, or a negative index, wraps to 0.
      int unison = mod_wt_osc::IndexOf(labels_[kUnison]->GetFloatRawValue()) + 1;
      if (unison >= kUnisonModes || unison < 0) unison = 0;
      labels_[kUnison]->SetFloatValue(static_cast<float>(unison), mod_wt_osc::kFlagsFromPanel);
      ApplyLabelValue(26, static_cast<float>(unison));
    }
    return;
  }
  // Any other value goes to every label the address names, applied first and then shown with the
  // from-panel flags.
  const PanelAddress address(canId, mod_wt_osc::kPanelGroup, static_cast<int>(msg->flag));
  for (uxValueLabel* label : labels_) {
    if (!address.Names(*label)) continue;
    ApplyLabelValue(mod_wt_osc::SlotOf(label), value);
    label->SetFloatValue(value, mod_wt_osc::kFlagsFromPanel);
  }
}

int modWTOsc::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  // A non-zero popup timer is taken as the popup being up: encoder codes then browse within it
  // instead of opening it.
  std::atomic<int32_t>& popupTimer = services_->PopupTimer(popupWT);
  switch (msg->type) {
    case UX_MSG_TICK_EVENT:
      // A popup take is analysed kVariantsPerTick variants per tick while fewer than 256 are done;
      // when counter_ lands on a multiple of kVariantsPerTick and the popup is up, its timer is
      // re-armed and the bar updated.
      if (prepared_ != nullptr && counter_ <= 255) {
        Prepare(kVariantsPerTick);
        if (counter_ % kVariantsPerTick == 0 && popupTimer.load() != 0) {
          popupTimer.store(mod_wt_osc::kPopupTicks);
          ShowProgress(static_cast<float>(counter_));
        }
      } else if (prepared_ != nullptr && counter_ == WaveTable::kVariants) {
        // The name is the one taken with the table: the popup may have been browsed on since.
        SetWavetable(prepared_, true, true);
        // counter_ goes idle so the finished table is installed only once.
        counter_ = kIdle;
      }
      // restore_ counts down one per tick; at 1 the current name replaces a browsed one on the
      // panel.
      if (restore_ == 1) {
        SendName(current_.empty() ? "[OFF]" : current_);
        restore_ = 0;
      } else if (restore_ > 1) {
        --restore_;
      }
      break;
    case EN_MSG_SET_VALUE:
      if (float value; ReadPanelValue(*msg, value)) SetValue(msg, value);
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = mod_wt_osc::SlotOf(label);
        // Turns apply as a preview: the views and the unison enum follow, raw label values are not
        // stored.
        if (editor_labels::TurnedBy(*msg, label, slot)) ApplyLabelValue(slot, label->GetFloatValue(), true);
      }
      break;
    case UX_MSG_ENCODER_EVENT: {
      // Only encoder 148 on the focused editor browses tables.
      if (!isFocus() || static_cast<int>(msg->param) != mod_wt_osc::kPopupEncoder) break;
      const int code = static_cast<int>(msg->flag);
      const int last = static_cast<int>(names_.size()) - 1;
      // With the popup up, next and previous step index_ within the list and show that table's
      // preview, [OFF] with no table; a preview that fails to load leaves the popup as it was,
      // though index_ has moved.
      if (popupTimer.load() != 0) {
        if (code == mod_wt_osc::kCodeNext || code == mod_wt_osc::kCodePrevious) {
          index_ = std::clamp(index_ + (code == mod_wt_osc::kCodeNext ? 1 : -1), 0, last);
          if (LoadPreviewWavetable(index_))
            services_->ShowWavetablePopup(names_[static_cast<std::size_t>(index_)].c_str(),
                                          index_ == 0 ? nullptr : preview_.get());
        } else if (code == mod_wt_osc::kCodeTake) {
          // A take loads through the cache and leaves analysis to the tick, which installs the
          // table once counter_ reaches kVariants; a table that does not load changes nothing.
          const std::string& name = names_[static_cast<std::size_t>(std::clamp(index_, 0, last))];
          if (index_ != 0) {
            if (WaveTable* table = services_->WaveTables().LoadFile(name); table != nullptr) {
              current_ = name;
              prepared_ = table;
              counter_ = 0;
            }
          } else {
            // [OFF] is installed at once and the progress bar shown full.
            current_ = name;
            prepared_ = nullptr;
            counter_ = kIdle;
            SetWavetable(nullptr, true, true);
            if (popupTimer.load() != 0) {
              popupTimer.store(mod_wt_osc::kPopupTicks);
              ShowProgress(255.0f);
            }
          }
        }
      } else if (code == mod_wt_osc::kCodeNext || code == mod_wt_osc::kCodePrevious) {
        // With the popup closed, a turn opens it at current_'s place in a fresh listing instead of
        // stepping.
        index_ = ScanWavetables();
        if (LoadPreviewWavetable(index_))
          services_->ShowWavetablePopup(names_[static_cast<std::size_t>(index_)].c_str(),
                                        index_ == 0 ? nullptr : preview_.get());
      }
      break;
    }
    case UX_MSG_VALUES_CHANGED: {
      // Reloads for another part are ignored; labels are refilled with panel-only flags and each
      // value applied.
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      editor_labels::ReloadLabels(*services_, labels_, mod_wt_osc::kFlagsPanelOnly,
                                  [this](uxValueLabel* label, float v) { ApplyLabelValue(mod_wt_osc::SlotOf(label), v); });
      char name[64] = {};
      services_->GetSampleName(static_cast<int>(Uid(mod_wt_osc::kNameParam)), name);
      current_ = name;
      // The stored name is looked up with Find, not loaded; when nothing is found the view is
      // cleared and the caption shows OFF.
      WaveTable* table = services_->WaveTables().Find(current_);
      {
        std::lock_guard lock(view3d_->Mutex());
        view3d_->SetWavetable(table);
      }
      view3d_->setRepaint();
      if (table != nullptr) {
        SendName(current_);
        SetCaption(current_);
        platform::LogPrintf("Load WT %d, <%s>\n", instance_ + 1, current_.c_str());
      } else {
        SetCaption("OFF");
      }
      // The stored mute is restored last, so SetMute decides the final name text: kMuteText or the
      // name again.
      SetMute(services_->GetParamById(static_cast<int>(Uid(mod_wt_osc::kMuteOffset))) != 0.0f);
      break;
    }
    case UX_MSG_FOCUS:
      // Instances announce focus as 4 or 5 by their low bit.
      AnnounceFocus(*services_, *msg, 4 + (instance_ & 1));
      break;
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    case UX_MSG_ON_BUTTON:
      // A touch on either view swaps which one is enabled; touchLatch_ allows one swap per press
      // until the release clears it.
      if (!isFocus() || (msg->param != k3DView && msg->param != k2DView) || touchLatch_) break;
      view3d_->SetEnabled(viewMode_ == 1);
      view2d_->SetEnabled(viewMode_ == 0);
      viewMode_ = viewMode_ == 0 ? 1 : 0;
      view3d_->setRepaint();
      view2d_->setRepaint();
      touchLatch_ = true;
      break;
    case UX_MSG_OFF_BUTTON:
      if (isFocus() && (msg->param == k3DView || msg->param == k2DView)) touchLatch_ = false;
      break;
    default:
      // A rescan request keeps index_ and browse_ valid against the new list.
      if (msg->type == mod_wt_osc::kRescan) Rescan();
      break;
  }
  return result;
}
