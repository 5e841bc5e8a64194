/*
 * Lists, in a table, the distinct controller numbers used by the control events of the track's
 * edit clip. The chosen one is published through the clip core's chosenController and
 * chosenControllerRow fields, which the grid passes to its piano roll. The list is rebuilt each
 * time the panel gains focus with param 1. A table selection then maps the row back to a
 * controller number.
 */
#include "pages/midi/appVA_MidiTrackSettings.h"

#include <algorithm>
#include <cstdio>

#include "midi/CClipCore.h"
#include "pages/midi/MidiTrackClip.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"

namespace {
namespace app_va_midi_track_settings {

const uxPOINT kTablePos{10, 100};
constexpr int kRowHeight = 40;

}  // namespace app_va_midi_track_settings
}  // namespace

appVA_MidiTrackSettings::appVA_MidiTrackSettings(uxHost* manager, int track, const char* name, uxPOINT pos,
                                                 int16_t w, int16_t h, uxCOLOR colour, CClipCore* clips,
                                                 MidiTrackLabels labels)
    : uxPanelCtrl(manager, static_cast<uint32_t>(track), name, pos, w, h, colour),
      clips_(clips),
      labels_(labels),
      track_(track) {
  table_ = new uxTableCtrl(manager, 0, "Midi-CC", app_va_midi_track_settings::kTablePos, 380, 280, 7, colour);
  AddElement(table_);
  if (clips_) {
    // Nothing is chosen until a row is picked; -1 in both fields means no controller.
    clips_->chosenControllerRow = -1;
    clips_->chosenController = -1;
  }
}

void appVA_MidiTrackSettings::FillControllerList(int track, int clip) {
  std::vector<int> found;
  // Duplicates are dropped by a linear search as the events are read. If the clip is missing, the
  // function returns before the table is cleared, so the old rows stay.
  if (!midi_track::WithClip(clips_, track, clip, [&](ClipData& c) {
        for (const SeqEvent& e : c.events)
          if (e.type == kSeqControl && std::find(found.begin(), found.end(), e.key) == found.end())
            found.push_back(e.key);
      }))
    return;
  table_->Clear();
  controllers_ = std::move(found);
  std::sort(controllers_.begin(), controllers_.end());
  // At least kMinRows rows are built; rows past the found controllers read " - ".
  const int rows = std::max<int>(kMinRows, static_cast<int>(controllers_.size()));
  for (int i = 0; i < rows; ++i) {
    // Rows step down 40 pixels: row 2 sits at y 100 + 80 = 180.
    const uxPOINT at{app_va_midi_track_settings::kTablePos.x, static_cast<int16_t>(app_va_midi_track_settings::kTablePos.y + app_va_midi_track_settings::kRowHeight * i)};
    auto* row = new uxTableRow(table_, i + 1, 0, app_va_midi_track_settings::kRowHeight, "ROW");
    auto* number = new uxButton(manager_, static_cast<unsigned>(-1), at, 40, 40, 0x808080, 0x545454, 0x000000);
    char text[32];
    // Row numbers are 1-based and zero-padded, so row 0 reads "001".
    std::snprintf(text, sizeof text, "%03d", i + 1);
    number->SetText(text);
    auto* cell = new uxButton(manager_, static_cast<unsigned>(-1), {static_cast<int16_t>(at.x + 40), at.y}, 310, 40,
                              i % 2 ? 0x000000 : 0x202020, 0x545454, 0xFFFFFF);
    if (i < static_cast<int>(controllers_.size()))
      std::snprintf(text, sizeof text, "%d (control)", controllers_[i]);
    else
      std::snprintf(text, sizeof text, " - ");
    cell->SetText(text);
    row->addColumn(number);
    row->addColumn(cell);
    table_->addRow(row);
    // The last chosen row is selected again as the rows go in.
    if (selectedRow_ != -1) table_->selectRow(selectedRow_, true);
  }
  table_->setRepaint();
}

int appVA_MidiTrackSettings::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int appVA_MidiTrackSettings::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL: {
      // The row comes in the parameter; pData is never read.
      const int r = static_cast<int>(msg->param);
      selectedRow_ = r;
      if (!clips_) break;
      // A padding row or an out-of-range row clears both fields to -1. The row is kept in
      // selectedRow_ even without a clip core.
      if (r >= 0 && r < static_cast<int>(controllers_.size())) {
        clips_->chosenControllerRow = r;
        clips_->chosenController = controllers_[r];
      } else {
        clips_->chosenControllerRow = -1;
        clips_->chosenController = -1;
      }
      break;
    }
    case UX_MSG_FOCUS:
      if (msg->param == 1) FillControllerList(track_, midi_track::EditClip(clips_, track_));
      break;
    default:
      break;
  }
  return result;
}
