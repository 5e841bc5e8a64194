/*
 * Shows one track's edit clip in a piano roll. ShowClip copies the clip's events into the roll and
 * derives the grid's columns, accent and vertical offset from the clip's metre, loop length and
 * lowest note. OnPaint moves the play cursor from the clip's position. A focus message reloads the
 * clip and resets the LOOP and TEMPO labels that this panel shares with its sibling tabs.
 */
#include "pages/midi/appVA_MidiTrackGrid.h"

#include <algorithm>

#include "midi/CClipCore.h"
#include "pages/midi/MidiTrackClip.h"
#include "pages/widgets/uxPianoRoll.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_midi_track_grid {

// Stands above every note key, so it marks "no note found". With it the offset below comes out as
// 256 * 20 - 2080 = 3040, and the roll's first note is left as it was.
constexpr int kNoKey = 256;
constexpr int kKeyHeight = 20;
constexpr int kKeyOffset = 2080;

// Sets both the raw and the shown value; a null label is skipped.
void SetLabel(uxValueLabel* label, float v) {
  if (!label) return;
  label->SetFloatRawValue(v);
  label->SetFloatValue(v, FLAG_REPAINT);
}

}  // namespace app_va_midi_track_grid
}  // namespace

appVA_MidiTrackGrid::appVA_MidiTrackGrid(uxHost* manager, int track, const char* name, uxPOINT pos, int16_t w,
                                         int16_t h, uxCOLOR colour, CClipCore* clips, MidiTrackLabels labels)
    : uxPanelCtrl(manager, static_cast<uint32_t>(track), name, pos, w, h, colour),
      clips_(clips),
      labels_(labels),
      track_(track) {
  uxPOINT at(5, 100);
  roll_ = new uxPianoRoll(manager, &at, 790, 300, colour);
  AddElement(roll_);
}

void appVA_MidiTrackGrid::ShowClip(int track, int clip) {
  int lowest = app_va_midi_track_grid::kNoKey;
  // A clip may hold half a million events: the copy is made under the edit mutex alone, so
  // the clock that plays the clip never waits for it.
  const bool shown = midi_track::ReadClip(clips_, track, clip, [&](const ClipData& c) {
    roll_->Events() = c.events;
    // A numerator of 0 takes 16 columns with accent 4. Otherwise, for example, a 3/4 clip looping
    // 2 bars gives accent 3 and 2 * 3 * 4 = 24 columns.
    const int n = c.Numerator;
    if (n == 0) {
      columns_ = 16;
      accent_ = 4;
    } else {
      const int bars = midi_track::LoopBars(c.Loop_PP, n);
      accent_ = n > 64 || n < 0 ? 4 : n;
      if (bars >= midi_track::kMaxBars) accent_ = midi_track::kMaxBars;
      columns_ = bars * accent_ * 4;
    }
    // The lowest note is searched only when the roll has at least one octave; otherwise lowest
    // stays kNoKey.
    if (roll_->Octaves() >= 1)
      for (const SeqEvent& e : c.events)
        if (e.type == kSeqNote) lowest = std::min<int>(lowest, e.key);
  });
  // With no clip at that index the lambda never ran, so the roll keeps the events and grid it had.
  if (!shown) return;
  columnWidth_ = roll_->ColumnWidth();
  contentWidth_ = static_cast<int>(static_cast<float>(columns_) * columnWidth_);
  roll_->SetGrid(columns_, accent_, columnWidth_, contentWidth_);
  // Example: lowest note 60 gives 60 * 20 - 2080 = -880 as the offset, and 104 + -880 / 20 = 60.
  roll_->SetOffset(roll_->OffsetX(), lowest * app_va_midi_track_grid::kKeyHeight - app_va_midi_track_grid::kKeyOffset);
  // The roll draws from its first note, which a drag ties to the offset as 104 + offset / 20:
  // the same relation puts the lowest note in the bottom row.
  if (lowest < app_va_midi_track_grid::kNoKey) roll_->SetFirstNote(lowest);
  roll_->SetController(clips_->chosenController);
  roll_->setRepaint();
}

int appVA_MidiTrackGrid::OnPaint() {
  const int clip = midi_track::EditClip(clips_, track_);
  int position = 0;
  if (midi_track::WithClip(clips_, track_, clip, [&](ClipData& c) { position = c.position; })) {
    // Example: column width 24, position 96 and zoom 1 give 4 * (24 / 96 * 96 * 1) = 96 pixels
    // right of the roll's x offset. The roll repaints only when that x differs from its cursor.
    const int x = roll_->OffsetX() +
                  static_cast<int>(4.0f * ((roll_->ColumnWidth() / 96.0f) * static_cast<float>(position) * roll_->Zoom()));
    if (x != roll_->Cursor()) {
      roll_->SetCursor(x);
      roll_->setRepaint();
    }
  }
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int appVA_MidiTrackGrid::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  // Only a focus message with param 1 reloads, and only after the base panel has handled it. The
  // loop label is set only when the track has an edit clip.
  if (msg->type == UX_MSG_FOCUS && msg->param == 1 && clips_) {
    const int clip = midi_track::EditClip(clips_, track_);
    ShowClip(track_, clip);
    app_va_midi_track_grid::SetLabel(labels_.tempo, static_cast<float>(clips_->Master().bpm.load(std::memory_order_relaxed)));
    if (clip >= 0) {
      int bars = 0;
      midi_track::WithClip(clips_, track_, clip, [&](ClipData& c) { bars = midi_track::LoopBars(c.Loop_PP, c.Numerator); });
      if (labels_.loop) labels_.loop->SetFloatRawValue(MidiTrackLabels::LoopChoice(bars));
      MidiTrackLabels::ShowLoop(labels_.loop, bars, FLAG_REPAINT);
    }
  }
  return result;
}
