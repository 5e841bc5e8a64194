/*
 * Shared encoder handling for the sequencer pages: label 2 shows the edited clip's gate width and
 * label 3 the master tempo. FocusEncoders sets both labels up when a page takes focus.
 * EncoderChanged picks the checked labels an encoder message addresses and hands each to
 * SetEncoderValue, which writes the clip field or the tempo that the label's slot names.
 */
#include "pages/seq/SeqClips.h"

#include <cmath>

#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "toolkit/uxValueLabel.h"

namespace seq {

// The master tempo is read from an atomic as a whole number; without a core it reads 0.
int Tempo(CClipCore* core) { return core ? core->Master().bpm.load(std::memory_order_relaxed) : 0; }

namespace {
namespace seq_clips {

void StoreTempo(CClipCore* core, float value) {
  // To the nearest whole beat, as the label prints it (a controller's 125.75 shows 126).
  if (core) core->Master().SetTempo(value);
}

}  // namespace seq_clips
}  // namespace

void FocusEncoders(Labels labels, CClipCore* core, int track, int clip) {
  // Starts at 0, so the label shows 0 if the clip callback does not run.
  float gate = 0.0f;
  WithClip(core, track, clip, [&](ClipData& c) { gate = c.GateWidth; });
  uxValueLabel* c = labels[2];
  c->SetLabelText(" GATE ", "%", 13);
  c->SetFloatValue(gate, FLAG_REPAINT);
  c->SetEncoderMode(1, 0);
  c->SetChecked(true, true);
  c->SetFloatRawValue(gate);
  // Writes the shown gate back, so the clip and the label agree.
  WithClip(core, track, clip, [&](ClipData& clipData) { clipData.GateWidth = gate; });

  // The whole-number tempo goes to the label and back to the master, so any fraction is dropped on
  // focus.
  const float tempo = static_cast<float>(Tempo(core));
  uxValueLabel* d = labels[3];
  d->SetLabelText(" TEMPO ", "BPM", 13);
  d->SetFloatValue(tempo, FLAG_REPAINT);
  d->SetEncoderMode(15, 0);
  d->SetChecked(true, true);
  d->SetFloatRawValue(tempo);
  seq_clips::StoreTempo(core, tempo);
}

void SetEncoderValue(Labels labels, CClipCore* core, int track, int clip, int slot, bool fromLabel, float value,
                     bool log) {
  if (!fromLabel) {
    // Each label covers eight slots: slot 17 belongs to label 2.
    const int index = slot / 8;
    // An unused slot puts 0 on its label.
    if (index >= 0 && index < kLabels && labels[index]) labels[index]->SetFloatRawValue(slot == kSlotUnused ? 0.0f : value);
  }
  switch (slot) {
    case kSlotMode:
      WithClip(core, track, clip, [&](ClipData& c) { c.OpMode = static_cast<int32_t>(arm::ToUint32(value)); });
      // Logs only when a clip is being edited.
      if (log && clip != -1) platform::LogPrintf("VALUE: %f\n", static_cast<double>(value));
      break;
    case kSlotGate:
      WithClip(core, track, clip, [&](ClipData& c) { c.GateWidth = value; });
      break;
    case kSlotTempo:
      seq_clips::StoreTempo(core, value);
      break;
    default:
      break;
  }
}

void EncoderChanged(Labels labels, CClipCore* core, int track, int clip, uint32_t param, bool log) {
  for (int i = 0; i < kLabels; ++i) {
    uxValueLabel* label = labels[i];
    if (!label) continue;
    const int slot = static_cast<int>(label->GetUserData());
    // The low two bits of the message pick the label: param 6 gives 6 & 3 = 2, so only a checked
    // label in slots 16 to 23 passes its value on.
    if (static_cast<uint32_t>(slot / 8) == (param & 3) && label->isChecked())
      SetEncoderValue(labels, core, track, clip, slot, true, label->GetFloatValue(), log);
  }
}

}  // namespace seq
