/*
 * Edits one of a part's envelopes through ten value labels in four encoder groups, with a scope
 * that draws the curve by running two EnvGen walkers at the curve's point rate. Values arrive from
 * the front panel, from encoder turns, from controller moves and from reloads. Each path goes
 * through SetEnvelopeValue or UpdateFromEncoder into TakeCurveValue, which turns the value into
 * the shared curve inputs, and then PlotEnvelope walks the curve again. A time label holds a table
 * position as its raw value while times_ keeps its seconds. AimTimeTurns must run before the
 * panel's own message handling so that a label's detent lands on the next step.
 */
#include "pages/editors/modADSR.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "engine/EnvGen.h"
#include "engine/VoiceStatus.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/uxScopeView.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_adsr {

// A label's encoder slot; the bits above it carry the part.
using editor_labels::SlotOf;

// 101 ascending entries in seconds, one per time-label position. TimeIndex relies on the ascending
// order, and TimeEntry clamps every index into 0..100.
constexpr float kTimes[modADSR::kTimeSteps] = {
    0.0005f, 0.0006f, 0.0007f, 0.001f,   0.002f,   0.0032f,  0.0049f,  0.0067f,  0.0087f,  0.0108f,  0.0127f,
    0.0145f, 0.0161f, 0.0175f, 0.0186f,  0.0195f,  0.0202f,  0.0209f,  0.0216f,  0.0225f,  0.0237f,  0.0255f,
    0.0281f, 0.0316f, 0.0363f, 0.0423f,  0.0499f,  0.0593f,  0.0707f,  0.0843f,  0.1002f,  0.1185f,  0.1395f,
    0.1631f, 0.1895f, 0.2187f, 0.2507f,  0.2856f,  0.3234f,  0.364f,   0.4075f,  0.4538f,  0.5028f,  0.5547f,
    0.6093f, 0.6668f, 0.7271f, 0.7904f,  0.8569f,  0.9266f,  1.0f,     1.0773f,  1.159f,   1.2456f,  1.3377f,
    1.4361f, 1.5416f, 1.6553f, 1.7782f,  1.9115f,  2.0568f,  2.2154f,  2.3891f,  2.5797f,  2.7891f,  3.0195f,
    3.2729f, 3.5519f, 3.8586f, 4.1958f,  4.5658f,  4.9714f,  5.4151f,  5.8994f,  6.4269f,  7.0f,     7.6209f,
    8.2917f, 9.014f,  9.7894f, 10.6189f, 11.5029f, 12.4415f, 13.4339f, 14.4787f, 15.5735f, 16.7148f, 17.8982f,
    19.118f, 20.3668f, 21.636f, 22.9149f, 24.1911f, 25.45f,  26.6746f, 27.8454f, 28.9402f, 29.9334f, 30.7966f,
    31.4975f, 32.0f};

// The encoder's steps above the table: a quarter more each, up to the longest time a data set
// holds (its default decay).
constexpr float kLongTimes[modADSR::kTurnSteps - modADSR::kTimeSteps] = {
    40.0f, 50.0f, 64.0f, 80.0f, 100.0f, 128.0f, 160.0f, 200.0f, 256.0f, 320.0f, 400.0f, 512.0f, 644.0f};

// The group PanelAddress matches, together with a set-value message's id and flag, to decide which
// labels the message names.
constexpr int kPanelGroup = 2;
using editor_labels::kFlagsFromController;
using editor_labels::kFlagsFromPanel;
// Indexed by envelope_, which OnMessage checks is below 4; the entry is the focus index announced
// when this editor takes focus.
constexpr int kFocusIndex[4] = {1, 3, 0, 2};
// Indexed by the monitored envelope state; OnPaint shows a name only for a state in 0..kStates-1.
constexpr const char* kStateNames[] = {"off", "attack", "decay", "sustain", "hold", "release", "shoutdown"};
constexpr int kStates = 7;

// Curve stages, as the envelope's own states.
constexpr int32_t kEnded = EnvGen::kIdle, kAttackStage = EnvGen::kAttack, kDecayStage = EnvGen::kDecay,
                  kSustainStage = EnvGen::kSustain, kReleaseStage = EnvGen::kRelease;

// param is added to the editor's id to form the label's id. slot's eighth picks the group and
// encoder row. type is the encoder mode. time selects FormatTime and table-position stepping.
struct LabelSpec {
  const char* text;
  int param;
  int slot;
  int x, y;
  const char* unit;
  int type;
  bool time;
  bool checked;
  uxCOLOR second, third;
};

// Page order.
constexpr LabelSpec kSpecs[modADSR::kLabels] = {
    {" RATIO A", 0x400, 1, 10, 340, "%", 1, false, false, 0xC00000, 0xC0C0C0},
    {" RATIO DR ", 0x401, 9, 210, 340, "%", 1, false, false, 0xC00000, 0xC0C0C0},
    {" ATTACK ", 0x402, 0, 10, 410, "s", 10, true, true, 0xC00000, 0xC0C0C0},
    {" DECAY ", 0x403, 8, 210, 410, "s", 10, true, true, 0xC00000, 0xC0C0C0},
    {" SUSTAIN ", 0x404, 16, 410, 410, "%", 1, false, true, 0xC00000, 0x808080},
    {" RELEASE ", 0x405, 24, 610, 410, "s", 10, true, true, 0xC00000, 0xC00000},
    {" MODE ", 0x407, 27, 610, 180, nullptr, 8, false, false, 0xC00000, 0xC0C0C0},
    {" VELOCITY ", 0x406, 17, 410, 340, "%", 1, false, false, 0xC00000, 0x808080},
    {" PEDAL ", 0x408, 26, 610, 260, nullptr, 8, false, false, 0xC00000, 0xC0C0C0},
    {"RELEASE B", 0x409, 25, 610, 340, "s", 10, true, false, 0xC00000, 0xC0C0C0},
};

// With isIndex the value is a table position, read through TimeEntry. For example, 12.4415 s
// prints as "12.442" and 0.0005 s as "0.0005". The text sits in a static buffer that the next call
// overwrites.
const char* FormatTime(float v, bool isIndex) {
  static char text[24];
  const float t = isIndex ? modADSR::TimeEntry(static_cast<int>(v)) : v;
  std::snprintf(text, sizeof text, t < 10.0f ? "%.4f" : (t < 100.0f ? "%.3f" : "%.2f"), static_cast<double>(t));
  return text;
}

// The flag is ignored: 99.99 prints "99.99" and 5 prints "5.000".
const char* FormatRatio(float v, bool) {
  static char text[24];
  std::snprintf(text, sizeof text, v < 10.0f ? "%.3f" : "%.2f", static_cast<double>(v));
  return text;
}

// The slots of ATTACK, DECAY, RELEASE and RELEASE B in kSpecs. This must stay in step with the
// specs' time flags.
bool IsTimeSlot(int slot) { return slot == 0 || slot == 8 || slot == 24 || slot == 25; }

// A label sends a time as it prints it (three decimals from 10 s up), so a time this close to
// an entry stands on it; neighbouring entries lie more than 1 % apart.
bool OnEntry(float seconds, int step) {
  // For example, 12.4415 sent as 12.442 differs by 0.0005, within the allowed 0.00124, so it
  // stands on that entry.
  const float entry = modADSR::TurnStep(step);
  return std::fabs(seconds - entry) <= entry * 1e-4f;
}

// The msg.flag codes of one encoder detent up and one down.
constexpr int kTurnUp = 130, kTurnDown = 131;
// What a time label's own turn tells the store, the engine and the panel.
constexpr unsigned kFlagsFromEncoder = FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM | FLAG_SEND_CAN;

}  // namespace mod_adsr
}  // namespace

// An out-of-range position takes the nearer end: -3 reads 0.0005 s and 150 reads 32 s.
float modADSR::TimeEntry(int index) { return mod_adsr::kTimes[index < 0 ? 0 : (index > 100 ? 100 : index)]; }
int modADSR::CurveIndex(float setting) {
  // The stored setting is the curve index the voice truncates and clamps; anything that is
  // no number takes the first entry.
  int index = 0;
  // For example, 0.9 gives 0, 68.7 gives 68 and 250 gives 100; NaN fails the comparison and stays
  // 0.
  if (setting >= 1.0f) index = setting < 100.0f ? static_cast<int>(setting) : 100;
  return index;
}

// CurveIndex's clamp keeps the index within 0..100.
float modADSR::RatioEntry(float setting) { return EnvGen::kCurveTable[CurveIndex(setting)]; }

int modADSR::TimeIndex(float seconds) {
  // The negated test also catches NaN. Otherwise this is the first entry at or above the time:
  // 0.0015 s lies between 0.001 (position 3) and 0.002 and gives 4.
  if (!(seconds > mod_adsr::kTimes[0]) || mod_adsr::OnEntry(seconds, 0)) return 0;
  for (int i = 1; i < kTimeSteps; ++i)
    if (seconds <= mod_adsr::kTimes[i] || mod_adsr::OnEntry(seconds, i)) return i;
  // Above 32 s, including every long encoder step, the position reads as 100.
  return kTimeSteps - 1;
}

float modADSR::TurnStep(int step) {
  // Negative steps read the first entry. Step 101 is 40 s, and step 113 or anything higher is 644
  // s.
  if (step < kTimeSteps) return mod_adsr::kTimes[step < 0 ? 0 : step];
  return mod_adsr::kLongTimes[(step < kTurnSteps ? step : kTurnSteps - 1) - kTimeSteps];
}

int modADSR::NextTimeStep(float seconds, bool up) {
  // NaN matches no comparison in either loop, so it is sent to step 0 here.
  if (std::isnan(seconds)) return 0;
  if (up) {
    // For example, 0.0015 s goes up to step 4 (0.002 s) and down to step 3 (0.001 s). Going up
    // from 644 s or down from 0.0005 s finds nothing and gives -1.
    for (int i = 0; i < kTurnSteps; ++i)
      if (seconds < TurnStep(i) && !mod_adsr::OnEntry(seconds, i)) return i;
  } else {
    for (int i = kTurnSteps - 1; i >= 0; --i)
      if (seconds > TurnStep(i) && !mod_adsr::OnEntry(seconds, i)) return i;
  }
  return -1;
}

modADSR::TimeTurn modADSR::AimTimeTurn(uxValueLabel& label, float& seconds, const tagUX_Message& msg) {
  const int code = static_cast<int>(msg.flag);
  // Messages other than a detent pass on untouched.
  if (msg.type != UX_MSG_ENCODER_EVENT || (code != mod_adsr::kTurnUp && code != mod_adsr::kTurnDown)) return TimeTurn::kToLabel;
  // The label's own test of whether a turn is its own.
  if (!label.isEnabled() || !label.isChecked() || !label.isActive() ||
      static_cast<int>(msg.param & 7) != mod_adsr::SlotOf(&label) / 8)
    return TimeTurn::kToLabel;
  const bool up = code == mod_adsr::kTurnUp;
  const int next = NextTimeStep(seconds, up);
  // No step lies that way; the caller keeps the message from the labels.
  if (next < 0) return TimeTurn::kStopped;
  // For example, 32 s turned up gives step 101. The label's position is pinned at 100, the label
  // shows 40 s, and it reports that value with the encoder flags.
  if (next >= kTimeSteps) {
    // Beyond the label's positions, which stay at the table's top.
    label.SetFloatRawValue(static_cast<float>(kTimeSteps - 1));
    seconds = TurnStep(next);
    label.SetFloatValue(seconds, mod_adsr::kFlagsFromEncoder);
    return TimeTurn::kTaken;
  }
  // The label steps its position by one and clamps it to the table.
  label.SetFloatRawValue(static_cast<float>(up ? next - 1 : next + 1));
  return TimeTurn::kToLabel;
}

// part_ and envelope_ come from the editor id. Each label's user data is its slot in the low 12
// bits, which SlotOf reads, with the part above.
modADSR::modADSR(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                 uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, uxCOLOR(0x303030)), services_(services),
      part_(param_uid::Kind(id)), envelope_(param_uid::Instance(id)) {
  // One group per encoder row: a label goes to groups[slot / 8], so every slot must stay below 32.
  uxGroup* groups[4] = {new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 340), 180, 150, colour),
                        new uxGroup(services, 0, "ENCODER B", uxPOINT(210, 340), 180, 150, colour),
                        new uxGroup(services, 0, "ENCODER C", uxPOINT(410, 340), 180, 150, colour),
                        new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 180), 180, 350, colour)};
  for (uxGroup* g : groups) AddElement(g);
  for (int i = 0; i < kLabels; ++i) {
    const mod_adsr::LabelSpec& s = mod_adsr::kSpecs[i];
    auto* label = new uxValueLabel(services, static_cast<int>(id + static_cast<uint32_t>(s.param)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12, uxPOINT(s.x, s.y), 180, 70, 0x202020, s.second,
                                   s.third, 0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.text, s.unit, 13);
    if (i == kMode)
      for (const char* t : {"ADSR", "AR", "AD", "AD_LOOP", "ADSR+R", "AR+R", "AD+R"}) label->AddEnumText(t);
    if (i == kPedal)
      // The envelope plays a fourth pedal mode as no pedal at all.
      for (const char* t : {"OFF", "HOLD", "RELEASE", "OFF"}) label->AddEnumText(t);
    label->SetEncoderMode(s.type);
    if (s.time) label->setConvertFunction(mod_adsr::FormatTime);
    if (i == kRatioDR) label->setConvertFunction(mod_adsr::FormatRatio);
    // The start value also seeds times_. Flags 0 report nothing to the store, the engine or the
    // panel.
    const float start = i == kRatioA || i == kRatioDR ? 99.99f : (s.time && i != kReleaseB ? 0.0005f : 0.0f);
    label->SetFloatValue(start, 0);
    times_[i] = start;
    label->SetChecked(s.checked, false);
    labels_[i] = label;
    groups[s.slot / 8]->AddElement(label);
  }
  uxPOINT at(10, 100);
  // The scope holds kPoints points, which PlotEnvelope fills at once so a curve shows before any
  // value arrives.
  scope_ = new uxScopeView(services, 0, &at, kPoints, 200, 0x101010, 0x808080, this, false, 0, 1, true);
  scope_->SetGrid(32, 25);
  AddElement(scope_);
  PlotEnvelope(false);
}

// May be null; every caller checks for that and that envelope_ is below 4 before indexing.
const void* modADSR::Monitor() const { return services_->VoiceMonitor(part_); }

bool modADSR::TakeCurveValue(int slot, float value, bool fromEncoder) {
  // From an encoder the value is a table position, otherwise seconds; either becomes curve points,
  // so position 50 (1.0 s) gives 50.
  const auto time = [&](float v) { return (fromEncoder ? TimeEntry(static_cast<int>(v)) : v) * kPointsPerSecond; };
  switch (slot) {
    case 0: attack_ = time(value); return true;
    case 8: decay_ = time(value); return true;
    case 24: release_ = time(value); return true;
    case 25: releaseB_ = time(value); return true;
    // Both paths carry the curve index, which the voice turns into its segment ratio.
    case 1: curveA_ = CurveIndex(value); return true;
    case 9: curveDR_ = CurveIndex(value); return true;
    // A percent becomes a level: 75 gives 0.75.
    case 16: sustain_ = value * 0.01f; return true;
    case 26:
    case 27: {
      unsigned& choice = slot == 26 ? pedal_ : mode_;
      // The same parameter numbers as the PEDAL and MODE specs; a refused value leaves the current
      // choice in place.
      choice = static_cast<unsigned>(editor_labels::ChoicePlayed(slot == 26 ? 0x408 : 0x407, envelope_, value,
                                                                 static_cast<int>(choice)));
      return true;
    }
    default:
      return false;
  }
}

void modADSR::SetCurveValue(int slot, float value, bool fromEncoder) {
  if (!TakeCurveValue(slot, value, fromEncoder)) return;
  PlotEnvelope(false);
  // Mode and pedal change which labels are active, so the scope repaints for them even when the
  // editor is not focused.
  if (slot == 26 || slot == 27 || (isFocus() && isEnabled())) scope_->setRepaint();
}

void modADSR::SetEnvelopeValue(int slot, float value, bool plot) {
  for (int i = 0; i < kLabels; ++i) {
    if (mod_adsr::SlotOf(labels_[i]) != slot) continue;
    // times_ keeps the seconds a turn starts from, while the label's raw value takes the table
    // position, so 1.0 s sets raw 50.
    if (mod_adsr::IsTimeSlot(slot)) times_[i] = value;
    labels_[i]->SetFloatRawValue(mod_adsr::IsTimeSlot(slot) ? static_cast<float>(TimeIndex(value)) : value);
  }
  // A reload passes plot false and walks the curve once, after all values are taken.
  if (plot) SetCurveValue(slot, value, false);
  else TakeCurveValue(slot, value, false);
}

void modADSR::UpdateFromEncoder(int slot, float value) {
  if (mod_adsr::IsTimeSlot(slot))
    for (int i = 0; i < kLabels; ++i)
      if (mod_adsr::SlotOf(labels_[i]) == slot) times_[i] = TimeEntry(editor_labels::IndexOf(value));
  SetCurveValue(slot, value, true);
}

// Every time label is aimed, even after one has stopped or taken the turn. A taken turn already
// holds seconds, so it is passed with fromEncoder false.
bool modADSR::AimTimeTurns(const tagUX_Message& msg) {
  bool reaches = true;
  for (int i = 0; i < kLabels; ++i) {
    const int slot = mod_adsr::SlotOf(labels_[i]);
    if (!mod_adsr::IsTimeSlot(slot)) continue;
    const TimeTurn turn = AimTimeTurn(*labels_[i], times_[i], msg);
    if (turn == TimeTurn::kTaken) SetCurveValue(slot, times_[i], false);
    if (turn != TimeTurn::kToLabel) reaches = false;
  }
  return reaches;
}

void modADSR::PlotEnvelope(bool releaseB) {
  // Shapes 3 (AD_LOOP) and any other value besides 0 and 1 leave SUSTAIN, PEDAL and RELEASE B
  // inactive.
  const unsigned shape = mode_ & ~4u;  // the "+R" modes draw like their plain ones
  const bool adsr = shape == 0, ar = shape == 1;
  const auto activate = [this](int label, bool on) {
    labels_[label]->SetActive(on, true);
  };
  activate(kAttack, true);
  activate(kDecay, !ar);
  activate(kSustain, adsr);
  activate(kRelease, adsr || ar);
  activate(kPedal, adsr);
  activate(kReleaseB, adsr && pedal_ == 2);
  // These levels set the plot's length and the decay marker: AR holds at full with no decay, and
  // the AD shapes end at zero with no release.
  float sustain = sustain_, decay = decay_, release = release_;
  if (ar) {
    sustain = 1.0f;
    decay = 0.0f;
  } else if (!adsr) {
    sustain = 0.0f;
    release = 0.0f;
  }

  // The voice's own envelope walks the curve, one step a curve point: a held note that lets
  // go after the plateau, the B walk releasing by RELEASE B.
  for (EnvGen* env : {&walk_, &walkB_}) {
    // The sample rate is the point rate, so points become milliseconds: 50 points (1 s) gives 1000
    // ms and lasts 50 walk steps.
    constexpr float kMsPerPoint = 1000.0f / kPointsPerSecond;
    env->SetSampleRate(kPointsPerSecond);
    env->SetAttackCurve(curveA_);
    env->SetDecayReleaseCurve(curveDR_);
    env->SetAttack(attack_ * kMsPerPoint);
    env->SetDecay(decay_ * kMsPerPoint);
    env->SetRelease(release_ * kMsPerPoint);
    env->SetRelease2(releaseB_ * kMsPerPoint);
    env->SetSustain(sustain_);
    // Velocity and pedal are turned off so the drawn curve depends only on the time, level and
    // curve inputs.
    env->SetVelocityAmount(0.0f);
    env->SetPedalFunction(0);
    env->SetMode(static_cast<int32_t>(mode_));
    env->Reset();
    env->Trigger(1.0f);
  }
  // Only the B walker releases by RELEASE B; it feeds channel b.
  walkB_.SetUseRelease2(true);

  // The length in curve points is attack + decay + 200 + half the release. Attack 500, decay 500
  // and release 1000 give 1700, a step of about 0.347; short curves cap the step at 1.
  const bool secondRelease = pedal_ == 2 && releaseB_ > release;
  const float total = attack_ + decay + 200.0f + 0.5f * (secondRelease ? releaseB_ : release);
  float step = std::isfinite(total) && total > 0.0f ? static_cast<float>(kPoints) / total : 1.0f;
  if (step > 1.0f) step = 1.0f;
  walkStep_ = step;
  // Stays -1 unless the plateau runs out within the plotted width.
  releaseStep_ = -1;

  scope_->SetMarkChannelA(!releaseB);
  scope_->ClearMarks();
  int32_t monitorState = 0;
  float monitorLevel = 0.0f;
  if (const auto* status = static_cast<const VoiceStatus*>(Monitor()); status != nullptr && envelope_ < 4) {
    monitorState = status->envelope[envelope_].state.load(std::memory_order_relaxed);
    monitorLevel = status->envelope[envelope_].level.load(std::memory_order_relaxed);
  }
  // A snapshot of the voice; clearing markerStage_ after the first mark limits each walk to one
  // marker.
  markerStage_ = monitorState;

  uxScopeView::Point* points = scope_->Points();
  const int last = scope_->PointCount() - 1;
  // Modes 0 and 4 decay into a sustain; there a decay marker also needs a non-zero sustain.
  const bool decayToSustain = walk_.mode() == 0 || walk_.mode() == 4;
  // The steps a note is held in sustain before it is let go.
  int hold = kPlateau;
  bool released = false;
  float x = 0.0f;
  int walked = 0;
  while (x < static_cast<float>(kPoints - 1)) {
    bool releaseStart = false;
    // On the step the hold runs out, both walkers release instead of processing. The dotted mark
    // is set only when the sustain level is above zero.
    if (walk_.state() == EnvGen::kSustain && --hold == 0) {
      walk_.Release();
      walkB_.Release();
      released = true;
      releaseStep_ = walked;
      releaseStart = walk_.sustainLevel() > 0.0f;
    } else {
      walk_.Process(nullptr, nullptr);
      walkB_.Process(nullptr, nullptr);
    }
    const double y = walk_.level(), yB = walkB_.level();
    // Once let go the curve stays in its release, down to silence and on.
    const int32_t stage = released ? mod_adsr::kReleaseStage : walk_.state();
    bool mark = false;
    switch (stage) {
      // Each stage marks the first point where the walk passes the monitored level in that stage's
      // direction.
      case mod_adsr::kAttackStage: mark = markerStage_ == mod_adsr::kAttackStage && monitorLevel <= y; break;
      case mod_adsr::kDecayStage:
        mark = markerStage_ == mod_adsr::kDecayStage && monitorLevel >= y && (!decayToSustain || sustain != 0.0f);
        break;
      case mod_adsr::kSustainStage: mark = markerStage_ == mod_adsr::kSustainStage; break;
      case mod_adsr::kReleaseStage:
        mark = markerStage_ == mod_adsr::kReleaseStage && (releaseB ? yB : y) < monitorLevel;
        break;
      default: break;
    }
    // x can pass the last point once step rounding adds up, so the index is clamped.
    int i = static_cast<int>(x);
    if (i > last) i = last;
    points[i].a = static_cast<float>(0.9 * y);
    // Channel b carries the B walker only in release with pedal RELEASE, and -1 otherwise.
    points[i].b = stage == mod_adsr::kReleaseStage && pedal_ == 2 ? static_cast<float>(0.9 * yB) : -1.0f;
    if (releaseStart) points[i].marks[uxScopeView::kDottedMark] = 1;
    x += step;
    ++walked;
    if (mark) {
      // The marker goes on the point the next step reaches, clamped to the last.
      int m = static_cast<int>(x);
      if (m > last) m = last;
      points[m].marks[0] = 1;
      for (int k = 1; k < uxScopeView::kDottedMark; ++k) points[m].marks[static_cast<std::size_t>(k)] = 0;
      markerStage_ = 0;
    }
  }
}

int modADSR::OnPaint() {
  // Polled on every second paint while focused. A new state changes the scope's text, and a new
  // level replots with the voice's release2 flag choosing the marked channel.
  if (isFocus() && (++paints_ & 1) == 0) {
    const auto* status = static_cast<const VoiceStatus*>(Monitor());
    if (status != nullptr && envelope_ < 4) {
      const VoiceStatus::Envelope& e = status->envelope[envelope_];
      const int32_t state = e.state.load(std::memory_order_relaxed);
      if (state != shownState_) {
        shownState_ = state;
        if (state >= 0 && state < mod_adsr::kStates) scope_->SetTexts(mod_adsr::kStateNames[state], "", "");
        scope_->setRepaint();
      }
      const float level = e.level.load(std::memory_order_relaxed);
      if (level != shownLevel_) {
        shownLevel_ = level;
        PlotEnvelope(e.release2.load(std::memory_order_relaxed) != 0);
        scope_->setRepaint();
      }
    }
  }
  uxPanelCtrl::OnPaint();
  // Cleared after the base paint so the next paint starts from a clean request.
  repaint_ = false;
  return 1;
}

int modADSR::OnMidiCC(int a, int part, int controller, int value) {
  // HoldAsPlayed runs before the callback. A time label's new position is turned into seconds,
  // which are both taken into the curve and reported.
  editor_labels::TakeControllerMove(*services_, labels_, a, part, controller, value, mod_adsr::kFlagsFromController,
                                    [this](uxValueLabel* label) {
                                      const int slot = mod_adsr::SlotOf(label);
                                      float v = label->GetFloatValue();
                                      if (mod_adsr::IsTimeSlot(slot)) v = TimeEntry(static_cast<int>(v));
                                      SetEnvelopeValue(slot, v);
                                      return v;
                                    });
  return 1;
}

int modADSR::OnMessage(tagUX_Message* msg) {
  // A time turned past its last step keeps its value, and one turned to a step above the table
  // is set before the labels see the turn: either way the turn goes no further.
  if (msg->type == UX_MSG_ENCODER_EVENT && isFocus() && !AimTimeTurns(*msg)) return uxBaseElement::OnMessage(msg);
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      float value;
      if (!ReadPanelValue(*msg, value)) break;
      const int canId = static_cast<int>(msg->param);
      const PanelAddress address(canId, mod_adsr::kPanelGroup, static_cast<int>(msg->flag));
      for (uxValueLabel* label : labels_) {
        if (!address.Names(*label)) continue;
        // SetEnvelopeValue runs first, so times_ and the raw position hold the new time before the
        // label shows it with the panel flags.
        SetEnvelopeValue(mod_adsr::SlotOf(label), value);
        label->SetFloatValue(value, mod_adsr::kFlagsFromPanel);
      }
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (uxValueLabel* label : labels_) {
        const int slot = mod_adsr::SlotOf(label);
        // Only checked, active labels on the message's row take the value.
        if (editor_labels::TurnedBy(*msg, label, slot)) UpdateFromEncoder(slot, label->GetFloatValue());
      }
      break;
    case UX_MSG_FOCUS:
      if (envelope_ < 4) AnnounceFocus(*services_, *msg, mod_adsr::kFocusIndex[envelope_]);
      break;
    case UX_MSG_VALUES_CHANGED:
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      // Every value is taken first and the curve walked once for all of them: a part's load
      // reloads every envelope editor of the part at once.
      editor_labels::ReloadLabels(*services_, labels_, FLAG_SEND_CAN, [this](uxValueLabel* label, float v) {
        SetEnvelopeValue(mod_adsr::SlotOf(label), v, false);
      });
      PlotEnvelope(false);
      scope_->setRepaint();
      break;
    case UX_MSG_CLOSE_PANEL:
      // Whether the request closes this panel is decided by CloseOnRequest.
      CloseOnRequest(*this, *msg);
      break;
    default:
      break;
  }
  return result;
}
