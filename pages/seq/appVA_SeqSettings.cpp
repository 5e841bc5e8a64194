/*
 * A sequencer settings page with five single-choice lists (steps, key substitute, order, restart,
 * clock factor) under header buttons. A row touched in any list writes all five current choices
 * into the clip being edited. Focus and value-change messages light the rows from that clip and
 * refresh the gate, op-mode and tempo labels. Each message first re-reads which clip is being
 * edited, so reads and writes always go to the current one.
 */
#include "pages/seq/appVA_SeqSettings.h"

#include <algorithm>
#include <iterator>

#include "app/PageServices.h"
#include "pages/widgets/ValueRows.h"
#include "platform/LogSink.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_seq_settings {

// Used for both the row and its cell, so cell i sits at the client top plus 35 × i.
constexpr int kRowHeight = 35;
constexpr int16_t kHeaderY = 135;
constexpr int16_t kTableY = 170;
// The columns start 20 pixels past the end of the previous list's width: 15 + 80 = 95 leaves room
// up to 115.
constexpr int16_t kColumnX[] = {15, 115, 275, 435, 595};

// Every list ends at nullptr, which is where AddListTable stops adding rows.
constexpr const char* kStepTexts[] = {"8", "16", "24", "32", "48", "64", nullptr};
// Here the row number itself is what KeySubstitute stores, so this text order is the stored value;
// the order and restart lists work the same way.
constexpr const char* kSubstituteTexts[] = {"none",  "last",        "last+1 Oct", "last-1 Oct",
                                            "first", "first+1 Oct", "first-1 Oct", nullptr};
constexpr const char* kOrderTexts[] = {"pitchup", "pitchdw", "keyup", "keydw", nullptr};
constexpr const char* kRestartTexts[] = {"beat", "key", nullptr};
constexpr const char* kFactorTexts[] = {"1", "1/2", "1/4", "1/8", "1/16", "1/32", nullptr};

// Row i of the steps list stands for kStepValues[i].
constexpr int32_t kStepValues[] = {8, 16, 24, 32, 48, 64};
constexpr int32_t kFactorValues[] = {96, 48, 24, 12, 6, 3};  // clock ticks, 24 a quarter note
constexpr int kDefaultFactorRow = 4;                          // "1/16"

// The list height is the row count times the row height: 6 × 35 = 210, 7 × 35 = 245, 4 × 35 = 140
// and 2 × 35 = 70, so every row is visible.
struct TableShape {
  const char* header;
  const char* name;
  int16_t width;
  int16_t height;
  int visibleRows;
  const char* const* texts;
};
// tables_[t] is built from kShapes[t], so this order must match the indices kSteps, kSubstitute,
// kOrder, kRestart and kFactor used later.
constexpr TableShape kShapes[] = {
    {"STEPS", "Steps", 80, 210, 6, kStepTexts},
    {"SUBST", "Substitude", 140, 245, 7, kSubstituteTexts},
    {"ORDER", "Substitude", 140, 140, 4, kOrderTexts},
    {"RESTART", "Substitude", 140, 70, 2, kRestartTexts},
    {"FACTOR", "Factor", 140, 210, 6, kFactorTexts},
};

// The row of `value` in `values`, -1 when none stands for it.
template <std::size_t N>
int RowOf(const int32_t (&values)[N], int32_t value) {
  // RowOf(kStepValues, 32) gives 3, and RowOf(kStepValues, 20) gives -1.
  const auto* it = std::find(std::begin(values), std::end(values), value);
  return it == std::end(values) ? -1 : static_cast<int>(it - std::begin(values));
}

}  // namespace app_va_seq_settings
}  // namespace

appVA_SeqSettings::appVA_SeqSettings(PageServices* services, int track, const char* name, uxPOINT pos, int16_t w,
                                     int16_t h, uxCOLOR colour, CClipCore* clips, seq::Labels labels)
    : uxPanelCtrl(services, static_cast<uint32_t>(track), name, pos, w, h, colour),
      labels_(labels),
      clips_(clips),
      track_(track) {
  setRepaint();
  // Headers are added before the tables.
  for (int t = 0; t < kTables; ++t) {
    const app_va_seq_settings::TableShape& s = app_va_seq_settings::kShapes[t];
    // As wide as its list: "RESTART" does not fit in the steps list's width.
    auto* header = new uxButton(services, static_cast<unsigned>(-1), uxPOINT(app_va_seq_settings::kColumnX[t], app_va_seq_settings::kHeaderY), s.width, 35,
                                0x808080, 0x303030, 0x000000);
    header->SetText(s.header);
    AddElement(header);
  }
  for (int t = 0; t < kTables; ++t) {
    const app_va_seq_settings::TableShape& s = app_va_seq_settings::kShapes[t];
    // Every list shows whole, so no table needs a scroll bar.
    tables_[t] = new uxTableCtrl(services, static_cast<uint32_t>(t), s.name, uxPOINT(app_va_seq_settings::kColumnX[t], app_va_seq_settings::kTableY), s.width,
                                 s.height, s.visibleRows, 0x202020, false);
    // Rows are filled before the table is added to the panel.
    AddListTable(tables_[t], s.texts);
    // Radio mode keeps one chosen row per list, the one the clip stores.
    tables_[t]->setSelectionMode(uxTableCtrl_Radio);
    tables_[t]->setEntryMode(uxTableCtrl_touchonly);
  }
}

void appVA_SeqSettings::AddListTable(uxTableCtrl* table, const char* const* texts) {
  const uxRECT* r = table->getClientRect();
  for (int i = 0; texts[i] != nullptr; ++i) {
    // Row ids start at 1, and each cell is placed from the table's client rectangle.
    auto* row = new uxTableRow(table, i + 1, 0, app_va_seq_settings::kRowHeight, "ROW");
    auto* cell = new uxButton(manager_, static_cast<unsigned>(-1),
                              uxPOINT(r->left, r->top + app_va_seq_settings::kRowHeight * i), static_cast<int16_t>(r->width), app_va_seq_settings::kRowHeight,
                              0x202020, 0x303030, 0xFFFFFF);
    cell->SetText(texts[i]);
    row->addColumn(cell);
    table->addRow(row);
  }
  AddElement(table);
}

int appVA_SeqSettings::OnPaint() {
  uxPanelCtrl::OnPaint();
  // Painting consumes the pending repaint.
  repaint_ = false;
  return 1;
}

bool appVA_SeqSettings::ReadClip(Shown& shown) {
  // Returns whether the clip could be reached; otherwise `shown` is left as it was.
  return seq::WithClip(clips_, track_, editClip_, [&](ClipData& c) {
    shown = {c.StepCount, c.Factor, c.KeySubstitute, c.OrderAlgo, c.RestartMode, c.OpMode, c.GateWidth};
  });
}

void appVA_SeqSettings::SelectFromClip(const Shown& clip) {
  // A value outside a list lights no row of it, as on a page built for this clip.
  value_rows::Light(tables_[kSteps], app_va_seq_settings::RowOf(app_va_seq_settings::kStepValues, clip.StepCount));
  value_rows::Light(tables_[kFactor], app_va_seq_settings::RowOf(app_va_seq_settings::kFactorValues, clip.Factor));
  // These three fields are stored as row numbers, so they light directly.
  value_rows::Light(tables_[kSubstitute], clip.KeySubstitute);
  value_rows::Light(tables_[kOrder], clip.OrderAlgo);
  value_rows::Light(tables_[kRestart], clip.RestartMode);
}

// The steps list keeps its current row, while the factor list falls back to "1/16".
void appVA_SeqSettings::SelectDefaults() {
  tables_[kFactor]->selectRow(app_va_seq_settings::kDefaultFactorRow, true);
  tables_[kSubstitute]->selectRow(0, true);
  tables_[kOrder]->selectRow(0, true);
  tables_[kRestart]->selectRow(0, true);
}

// Used on focus: either the clip's values or the defaults are lit.
void appVA_SeqSettings::UpdateTables() {
  Shown shown;
  if (ReadClip(shown))
    SelectFromClip(shown);
  else
    SelectDefaults();
}

void appVA_SeqSettings::updateParam() {
  editClip_ = seq::EditClip(clips_, track_);
  // With no clip to edit, the tables and labels keep what they show.
  if (editClip_ == -1) return;
  Shown shown;
  if (!ReadClip(shown)) {
    platform::LogPrintf("[Sequencer] Error >updateParam> on Track:%d, Clip:%d\n", track_, editClip_);
    return;
  }
  SelectFromClip(shown);
  // These call SetFloatValue rather than the raw setter, refreshing the op-mode, gate and tempo
  // labels from the clip.
  labels_[0]->SetFloatValue(static_cast<float>(shown.OpMode), FLAG_REPAINT);
  labels_[2]->SetFloatValue(shown.GateWidth, FLAG_REPAINT);
  labels_[3]->SetFloatValue(static_cast<float>(seq::Tempo(clips_)), FLAG_REPAINT);
}

void appVA_SeqSettings::SetEncoderValue(int slot, bool fromLabel, float value) {
  // The settings page logs mode changes.
  seq::SetEncoderValue(labels_, clips_, track_, editClip_, slot, fromLabel, value, true);
}

int appVA_SeqSettings::OnMessage(tagUX_Message* msg) {
  // Refreshed before every message, so any write below targets the clip currently being edited.
  editClip_ = seq::EditClip(clips_, track_);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL: {
      // The report's table is only compared: posted reports may carry none.
      if (std::find(std::begin(tables_), std::end(tables_), msg->pData) == std::end(tables_)) break;
      // All five lists are read, not just the reporting one, so the clip gets the whole current
      // choice.
      const int steps = tables_[kSteps]->getSelection();
      const int substitute = tables_[kSubstitute]->getSelection();
      const int order = tables_[kOrder]->getSelection();
      const int restart = tables_[kRestart]->getSelection();
      const int factor = tables_[kFactor]->getSelection();
      // A list without a chosen row leaves its field: playback has no meaning for -1.
      seq::WithClip(clips_, track_, editClip_, [&](ClipData& c) {
        // Steps and factor index value tables, so their rows are range-checked; the other three
        // are stored as row numbers.
        if (steps >= 0 && steps < static_cast<int>(std::size(app_va_seq_settings::kStepValues))) c.StepCount = app_va_seq_settings::kStepValues[steps];
        if (substitute >= 0) c.KeySubstitute = substitute;
        if (order >= 0) c.OrderAlgo = order;
        if (restart >= 0) c.RestartMode = restart;
        if (factor >= 0 && factor < static_cast<int>(std::size(app_va_seq_settings::kFactorValues))) c.Factor = app_va_seq_settings::kFactorValues[factor];
      });
      break;
    }
    case UX_MSG_FOCUS:
      // Encoders are set up first, then the lists are lit from the clip or from the defaults.
      seq::FocusEncoders(labels_, clips_, track_, editClip_);
      UpdateTables();
      break;
    case UX_MSG_VALUES_CHANGED:
      updateParam();
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      // Only the focused page acts on encoder moves, because the pages share the same labels.
      if (isFocus()) seq::EncoderChanged(labels_, clips_, track_, editClip_, msg->param, true);
      break;
    default:
      break;
  }
  // The base panel handles every message after this page does.
  return uxPanelCtrl::OnMessage(msg);
}
