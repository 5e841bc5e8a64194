/*
 * A step editor: one column per step of the current eight-step bank, each made of a numbered
 * header and one row per choice of a StepFamily. The family names the ArpStep byte the column
 * edits, the row-to-byte mapping (store) and its reverse (mark), captions and layout. ShowBank
 * reads that byte for steps 8·bank onward and lights the matching rows. Touching a row writes
 * store(row) into the step. Each paint polls the clip's play position and lights the header of the
 * playing step.
 */
#include "pages/seq/appVA_SeqStep.h"

#include <cstddef>
#include <cstdio>

#include "app/PageServices.h"
#include "pages/widgets/ValueRows.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_seq_step {

constexpr int16_t kColumnWidth = 80;
constexpr int16_t kHeaderHeight = 34;
constexpr int16_t kColumnY = 130;

void Text(char* text, std::size_t size, const char* s) { std::snprintf(text, size, "%s", s); }

// Row 1 is CHORD, rows 2 to 6 show K4 to K0, and row 7 is FIX.
void AssignCaption(int row, char* text, std::size_t size) {
  if (row == 1)
    Text(text, size, "CHORD");
  else if (row == 7)
    Text(text, size, "FIX");
  else
    std::snprintf(text, size, "K%01d", 6 - row);  // K4 down to K0
}
void ModeCaption(int row, char* text, std::size_t size) {
  static constexpr const char* kModes[] = {"OFF", "ON", "HLD", "LEG"};
  // Rows 1 to 4 show OFF, ON, HLD and LEG, stored as 0 to 3 through Minus1 and marked back through
  // Plus1.
  Text(text, size, kModes[row - 1]);
}
void SemiCaption(int row, char* text, std::size_t size) {
  static constexpr const char* kNotes[] = {"H", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#", "C"};
  // Row 1 shows H and row 12 shows C; TwelveLess stores these as 11 down to 0 and is its own
  // reverse, since 12 − 11 = 1.
  Text(text, size, kNotes[row - 1]);
}
void OctaveCaption(int row, char* text, std::size_t size) { std::snprintf(text, size, "%d", 5 - row); }

int Minus1(int row) { return row - 1; }
int Plus1(int value) { return value + 1; }
int TwelveLess(int x) { return 12 - x; }
// Row 1 stores −4 and row 9 stores 4; OctaveMark undoes this.
int OctaveStore(int row) { return row - 5; }
int OctaveMark(int value) { return value + 5; }
// Row 1 stores 124 and row 32 stores 0; VelocityMark(124) = 32 − 31 = 1, and integer division
// sends 127 to row 1 too.
int VelocityStore(int row) { return 128 - 4 * row; }
int VelocityMark(int value) { return 32 - value / 4; }
// Row 1 stores 0 and row 32 stores 124; CvMark(124) = 32.
int CvStore(int row) { return 4 * row - 4; }
int CvMark(int value) { return value / 4 + 1; }

}  // namespace app_va_seq_step
}  // namespace

// The column height is the header plus its rows: 34 + 7 × 34 = 272, 34 + 12 × 20 = 274 and 34 + 32
// × 7 = 258.
const StepFamily kStepAssign = {"StepAssign", 272, 7, 7, 34, offsetof(ArpStep, Key), false, true, true, false,
                                app_va_seq_step::Minus1, app_va_seq_step::Plus1, app_va_seq_step::AssignCaption};
const StepFamily kStepMode = {"StepMode", 170, 5, 4, 34, offsetof(ArpStep, Mode), false, false, false, false,
                              app_va_seq_step::Minus1, app_va_seq_step::Plus1, app_va_seq_step::ModeCaption};
const StepFamily kStepSemi = {"StepSemi", 274, 6, 12, 20, offsetof(ArpStep, Semitone), false, false, false, false,
                              app_va_seq_step::TwelveLess, app_va_seq_step::TwelveLess, app_va_seq_step::SemiCaption};
const StepFamily kStepOctave = {"StepOCTAVE", 250, 6, 9, 24, offsetof(ArpStep, Octave), true, false, false, false,
                                app_va_seq_step::OctaveStore, app_va_seq_step::OctaveMark, app_va_seq_step::OctaveCaption};
const StepFamily kStepVelocity = {"StepVelo", 258, 6, 32, 7, offsetof(ArpStep, Velocity), false, false, false, true,
                                  app_va_seq_step::VelocityStore, app_va_seq_step::VelocityMark, nullptr};
const StepFamily kStepCVA = {"StepCVA", 258, 6, 32, 7, offsetof(ArpStep, CVA), false, false, false, false,
                             app_va_seq_step::CvStore, app_va_seq_step::CvMark, nullptr};
const StepFamily kStepCVB = {"StepCVB", 258, 6, 32, 7, offsetof(ArpStep, CVB), false, false, false, false,
                             app_va_seq_step::CvStore, app_va_seq_step::CvMark, nullptr};
const StepFamily kStepCVC = {"StepCVC", 258, 6, 32, 7, offsetof(ArpStep, CVC), false, false, false, false,
                             app_va_seq_step::CvStore, app_va_seq_step::CvMark, nullptr};

namespace {
namespace app_va_seq_step {

int ReadByte(const StepFamily& f, const ArpStep& step) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&step);
  // Signed families sign-extend, so a stored 252 reads back as −4.
  return f.isSigned ? static_cast<int>(static_cast<int8_t>(bytes[f.field])) : static_cast<int>(bytes[f.field]);
}

void WriteByte(const StepFamily& f, ArpStep& step, int value) {
  // The value is cut to one byte: −4 is written as 252.
  reinterpret_cast<uint8_t*>(&step)[f.field] = static_cast<uint8_t>(value);
}

}  // namespace app_va_seq_step
}  // namespace

appVA_SeqStep::appVA_SeqStep(const StepFamily& family, PageServices* services, int track, const char* name,
                             uxPOINT pos, int16_t w, int16_t h, uxCOLOR colour, CClipCore* clips, seq::Labels labels)
    : uxPanelCtrl(services, static_cast<uint32_t>(track), name, pos, w, h, colour),
      family_(family),
      services_(services),
      clips_(clips),
      labels_(labels),
      track_(track) {
  setRepaint();
  char text[16];
  for (int i = 0; i < kColumns; ++i) {
    // Columns are 97 pixels apart, leaving 17 pixels between 80-wide columns.
    const int16_t x = static_cast<int16_t>(15 + 97 * i);
    // The rows fill the column, so it never scrolls and needs no scroll bar.
    auto* column = new uxTableCtrl(services, static_cast<uint32_t>(i), family.columnName, uxPOINT(x, app_va_seq_step::kColumnY),
                                   app_va_seq_step::kColumnWidth, family.columnHeight, family.visibleRows, 0x202020, false);
    column->setEntryMode(uxTableCtrl_touchonly);
    if (family.radio) column->setSelectionMode(uxTableCtrl_Radio);
    // Item selection is off while the header row is added and is turned on again before the choice
    // rows.
    column->setItemmSelection(false);
    column->setUpdateMode(false);
    auto* headerRow = new uxTableRow(column, 1, 0, app_va_seq_step::kHeaderHeight, "ROW");
    auto* header = new uxButton(services, static_cast<unsigned>(-1), uxPOINT(x, app_va_seq_step::kColumnY), app_va_seq_step::kColumnWidth,
                                app_va_seq_step::kHeaderHeight, 0x404040, 0x303030, 0xFFFFFF);
    std::snprintf(text, sizeof text, "%02d", i + 1);
    header->SetText(text);
    headerRow->addColumn(header);
    column->addRow(headerRow);
    int y = app_va_seq_step::kColumnY + app_va_seq_step::kHeaderHeight;
    for (int r = 1; r <= family.rows; ++r) {
      column->setItemmSelection(true);
      // Choice row r gets id r + 1, after the header row's id 1.
      auto* row = new uxTableRow(column, r + 1, 0, family.rowHeight, "ROW");
      auto* cell = new uxButton(services, static_cast<unsigned>(-1), uxPOINT(x, static_cast<int16_t>(y)),
                                app_va_seq_step::kColumnWidth, family.rowHeight, 0x202020, 0x303030, 0xFFFFFF);
      if (family.caption) {
        family.caption(r, text, sizeof text);
        cell->SetText(text);
      }
      row->addColumn(cell);
      column->addRow(row);
      y += family.rowHeight;
    }
    columns_[i] = column;
    headers_[i] = header;
    AddElement(column);
  }
  // Starts on steps 1 onward.
  ShowBank(0);
}

void appVA_SeqStep::ShowBank(int bank) {
  bank_ = bank;
  editClip_ = seq::EditClip(clips_, track_);
  int values[kColumns];
  bool valid[kColumns] = {};
  float gate = 0.0f;
  const bool loaded = seq::WithClip(clips_, track_, editClip_, [&](ClipData& c) {
    gate = c.GateWidth;
    for (int i = 0; i < kColumns; ++i) {
      // Bank 2 covers steps 16 onward; column 0 shows "17".
      const int s = 8 * bank + i;
      // Only the clip's 64 steps are ever read or written.
      if (s < 0 || s >= kClipSteps) continue;
      values[i] = app_va_seq_step::ReadByte(family_, c.steps[s]);
      valid[i] = true;
    }
  });
  char text[16];
  for (int i = 0; i < kColumns; ++i) {
    std::snprintf(text, sizeof text, "%02d", 8 * bank + i + 1);
    headers_[i]->SetText(text);
    // Families that do not keep headers clear every header here, and the play position is then lit
    // afresh.
    if (!family_.keepsHeaders) headers_[i]->SetChecked(false, true);
    // A byte that no row stands for marks none (row 0 is the header).
    if (loaded && valid[i]) value_rows::Light(columns_[i], family_.mark(values[i]), 1);
    columns_[i]->setRepaint();
  }
  if (family_.keepsHeaders)
    Relight();
  else
    litColumn_ = -1;
  // The gate is refreshed only when the clip was read, while the tempo is always refreshed.
  if (loaded) labels_[2]->SetFloatRawValue(gate);
  labels_[3]->SetFloatRawValue(static_cast<float>(seq::Tempo(clips_)));
  // The lit header was cleared: light it again at the next paint.
  if (!family_.keepsHeaders) lastStep_ = -1;
}

void appVA_SeqStep::ShowPlayStep(unsigned step) {
  // Unsigned arithmetic makes a step before the bank wrap to a large number, so it takes the else
  // branch: on bank 1, step 10 gives 2 and step 5 does not fit.
  const unsigned k = step - 8u * static_cast<unsigned>(bank_);
  if (k < kColumns) {
    for (int i = 0; i < kColumns; ++i) headers_[i]->SetChecked(static_cast<unsigned>(i) == k, true);
    litColumn_ = static_cast<int>(k);
  } else {
    // Playback leaves a bank from its last column (step counts are whole banks).
    headers_[kColumns - 1]->SetChecked(false, true);
    if (litColumn_ == kColumns - 1) litColumn_ = -1;
  }
  lastStep_ = static_cast<int>(step);
}

void appVA_SeqStep::Relight() {
  if (litColumn_ >= 0 && litColumn_ < kColumns) headers_[litColumn_]->SetChecked(true, true);
}

int appVA_SeqStep::OnPaint() {
  editClip_ = seq::EditClip(clips_, track_);
  int step = -1;
  // The position stays −1 when no clip is read, and then nothing changes.
  seq::WithClip(clips_, track_, editClip_, [&](ClipData& c) { step = c.position; });
  // The headers change only when the play position moves.
  if (step >= 0 && step != lastStep_) ShowPlayStep(static_cast<unsigned>(step));
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

void appVA_SeqStep::SetEncoderValue(int slot, bool fromLabel, float value) {
  seq::SetEncoderValue(labels_, clips_, track_, editClip_, slot, fromLabel, value, false);
}

int appVA_SeqStep::OnMessage(tagUX_Message* msg) {
  // The base panel handles the message first, and its result is what this method returns.
  const int result = uxPanelCtrl::OnMessage(msg);
  editClip_ = seq::EditClip(clips_, track_);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL: {
      // Choice rows count from 1, because row 0 is the header.
      const int row = static_cast<int>(msg->param);
      for (int i = 0; i < kColumns; ++i) {
        // The report's table is only compared: posted reports may carry none.
        if (msg->pData != columns_[i]) continue;
        const int s = 8 * bank_ + i;
        // The header is no choice, and nothing outside the clip's steps is written.
        if (row < 1 || row > family_.rows || s < 0 || s >= kClipSteps) break;
        seq::WithClip(clips_, track_, editClip_, [&](ClipData& c) { app_va_seq_step::WriteByte(family_, c.steps[s], family_.store(row)); });
        break;
      }
      // Runs after any table report, lighting the tracked playing column's header again.
      Relight();
      // The parameter id puts the track above bit 12: track 2 gives 0x2000 | kBankReportId.
      if (family_.reportsBank) services_->SetParamById((track_ << 12) | kBankReportId, static_cast<float>(bank_));
      break;
    }
    case UX_MSG_FOCUS:
      seq::FocusEncoders(labels_, clips_, track_, editClip_);
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      // Unlike the settings page, mode changes here are not logged.
      if (isFocus()) seq::EncoderChanged(labels_, clips_, track_, editClip_, msg->param, false);
      break;
    default:
      break;
  }
  return result;
}
