/*
 * Shows a part's modulation matrix as a table of routes, each with a source, amount bar, group
 * letter, polarity and destination. The selected row is edited through the SRC, AMOUNT and DST
 * labels, and three macro labels share encoder D. records_ mirrors the table in numbers and is
 * what SendRoute packs for the engine; the cells and bars only show it. A row is chosen by table
 * selections, focus or assignments; ApplyValue, AssignSource and AssignDestination then write that
 * row and send it. LoadRoutes rebuilds everything from the stored entries, and OnPaint moves each
 * bar's marker to what the part's voice is playing on that route.
 */
#include "pages/editors/modMatrix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/PageServices.h"
#include "data/CDataSets.h"
#include "data/ModNames.h"
#include "engine/VoiceStatus.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelFocus.h"
#include "platform/LogSink.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_matrix {

// The index into each list is the value stored and sent, and the SRC and DST labels take these
// texts in the same order.
constexpr const char* kSourceList[modMatrix::kSources] = {
    "----",     "EG-A.CV",    "EG-B.CV",  "EG-FLT.CV", "EG-MOD.CV", "LFO1.OUT",   "LFO2.OUT",
    "LFO3.OUT", "OSC1.OUT",   "OSC2.OUT", "FLTA.OUT",  "FLTB.OUT",  "CVA",        "CVB",
    "CVC",      "MIDI.VEL",   "MIDI.PITCH", "MIDI.MOD", "MIDI.AFT", "FIX",        "MIDI.#NOTE",
    "RANDOM",   "MACRO 1",    "MACRO 2",  "MACRO 3",   "MIDI.PAFT"};
constexpr const char* kDestinationList[modMatrix::kDestinations] = {
    "----",       "OSC1.FM",     "OSC1.SHAPE", "OSC1.DTUNE", "OSC1.PAN",   "OSC1.PM",    "OSC1.P1",
    "WTOSC1.MPH", "ALGOSC1.P2",  "OSC2.FM",    "OSC2.SHAPE", "OSC2.DETUNE", "OSC2.PAN",  "OSC2.PM",
    "OSC2.P1",    "WTOSC2.MPH",  "ALGOSC2.P2", "FLT-A.MD",   "FLT-A.ENV",  "FLT-B.MD",   "FLT-B.ENV",
    "AMP-A.ENV",  "AMP-A.AM",    "AMP-B.ENV",  "AMP-B.AM",   "LFO1.AM",    "LFO1.FM",    "LFO2.AM",
    "LFO2.FM",    "LFO3.AM",     "LFO3.FM",    "XFADE-A",    "OSC1.FMAMT", "OSC2.FMAMT", "OSC1.AMAMT",
    "OSC2.AMAMT", "OSC1.AM",     "OSC2.AM",    "SHAPER.CM",  "SHAPER.PGM", "NOISE.FM",   "NOISE.FMAMT",
    "OSC1.BM",    "OSC2.BM",     "OSC1.BMAMT", "OSC2.BMAMT"};
// Names indexed by polarity value; the encoder press cycles the value through 0, 1 and 2.
constexpr const char* kPolarityNames[3] = {"dis", "->>", "<->"};

struct AssignKey {
  int key;
  int group;
  int instance;
  int destination;  // 0: the oscillator's type decides
};
// Keys 294 and 310 carry destination 0 here; AssignDestination picks 7 or 8, or 15 or 16, from the
// oscillator type the voice plays.
constexpr AssignKey kAssignKeys[] = {
    {289, 9, 0, 1},  {291, 9, 0, 2},  {292, 9, 0, 5},  {293, 9, 0, 6},  {294, 9, 0, 0},  {290, 9, 0, 3},
    {296, 9, 0, 4},  {305, 9, 1, 9},  {307, 9, 1, 10}, {308, 9, 1, 13}, {309, 9, 1, 14}, {310, 9, 1, 0},
    {306, 9, 1, 11}, {312, 9, 1, 12}, {368, 3, 0, 17}, {376, 3, 1, 19}, {336, 7, 0, 38}, {337, 7, 0, 39},
    {320, 8, 0, 40}};

// Panel source keys by assign index; -1 selects nothing.
constexpr int kSourceKeys[] = {3, 1, 4, 2, 8, 9, -1, -1, -1, -1, 5, 6, 7};

// The row number that tells the engine to drop all of the part's routes; SendRoute(-1) sends it
// before the full set.
constexpr uint32_t kClearRow = 255;
constexpr int kCellWidths[modMatrix::kCells] = {40, 165, 80, 20, 50, 175};
// The gap left of a cell's frame.
constexpr int kCellGap = 5;
constexpr int kRowHeight = 40;
constexpr uxCOLOR kDisabledText = 0x505050;
constexpr uxCOLOR kGreyText = 0xA4A4A4;
constexpr int kButtonClear = 80;
constexpr int kButtonDefault = 81;

// Gives 0, the "----" entry, for NaN or for values beyond ±1e6.
int Index(float v) { return v >= -1e6f && v <= 1e6f ? static_cast<int>(v) : 0; }
// A route's amount as the voice plays it: held to -100..100 %. The bar (and the AMOUNT label,
// which reads the bar) shows that; the route keeps the amount stored.
float Held(float amount) { return std::clamp(amount, -100.0f, 100.0f); }

}  // namespace mod_matrix
}  // namespace

// Each lookup gives an empty string for an index outside its table, so a stray value shows a blank
// cell instead of an entry past the end.
const char* modMatrix::SourceName(int source) {
  return source >= 0 && source < kSources ? mod_matrix::kSourceList[source] : "";
}
const char* modMatrix::DestinationName(int destination) {
  return destination >= 0 && destination < kDestinations ? mod_matrix::kDestinationList[destination] : "";
}
const char* modMatrix::PolarityName(int polarity) {
  return polarity >= 0 && polarity < 3 ? mod_matrix::kPolarityNames[polarity] : "";
}

modMatrix::modMatrix(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                     uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, colour), services_(services),
      part_(static_cast<int>((id >> 16) & 0xF)) {
  const int top = pos.y;
  table_ = new uxTableCtrl(services, 0, "Modulation Matrix", uxPOINT(20, static_cast<int16_t>(140)), 570, 240, 6,
                           0x000000);
  // The headings below place the cells left to right as number, source, amount bar, group,
  // polarity and destination, at the widths in kCellWidths. Row backgrounds alternate between
  // 0x202020 and black.
  for (int r = 0; r < kRows; ++r) {
    const uxCOLOR back = r % 2 == 0 ? 0x202020 : 0x000000;
    auto* row = new uxTableRow(table_, r + 1, static_cast<uint32_t>(r + 1), mod_matrix::kRowHeight, "ROW");
    int16_t x = 20;
    const auto y = static_cast<int16_t>(140 + r * mod_matrix::kRowHeight);
    for (int c = 0; c < kCells; ++c) {
      const auto width = static_cast<int16_t>(mod_matrix::kCellWidths[c]);
      if (c == kBar) {
        // Bipolar from -100 to 100, with a marker that OnPaint moves to the played value.
        auto* bar = new uxBarCtrl(services, 0, x, y, width, mod_matrix::kRowHeight, back, 0x545454, 0xC00000);
        bar->setMax(100.0f);
        bar->setMin(-100.0f);
        bar->setOrientation(uxBarCtrl_horicontalBipolarMarker);
        row->addColumn(bar);
      } else {
        const uxCOLOR text = (c == kGroup || c == kPolarity) ? mod_matrix::kGreyText : 0xFFFFFF;
        // The number's frame spans its whole cell: three digits are wider than the cell
        // less the gap the other cells leave on their left.
        auto* cell = new uxButton(services, static_cast<unsigned>(-1), uxPOINT(x, y), width, mod_matrix::kRowHeight,
                                  c == kNumber ? 0x303030 : back, 0x545454, text, true, 1,
                                  c == kNumber ? 0 : mod_matrix::kCellGap);
        char number[8];
        // Rows are numbered from 1 with three digits, so row 0 shows 001.
        std::snprintf(number, sizeof number, "%03d", r + 1);
        // Group and polarity cells start blank, and the source and destination cells start as
        // "----".
        cell->SetText(c == kNumber ? number : ((c == kGroup || c == kPolarity) ? " " : "----"));
        cell->setMode(BtnModeSelectable);
        row->addColumn(cell);
      }
      x = static_cast<int16_t>(x + width);
    }
    table_->addRow(row);
  }
  AddElement(table_);

  struct Heading {
    const char* text;
    int x, w;
  };
  for (const Heading& hd : {Heading{"   SRC", 20, 205}, Heading{"AMT", 225, 80}, Heading{"+", 305, 20},
                            Heading{"POL", 325, 50}, Heading{"DST", 375, 175}}) {
    auto* b = new uxButton(services, static_cast<unsigned>(-1), uxPOINT(static_cast<int16_t>(hd.x), 100),
                           static_cast<int16_t>(hd.w), 40, colour, colour, 0xA4A4A4);
    b->SetText(hd.text);
    b->Label(true);
    AddElement(b);
  }
  // buttons_[0] is DEFAULT and buttons_[1] is CLEAR; UX_MSG_OFF_BUTTON unchecks them by this
  // order.
  const int buttonIds[2] = {mod_matrix::kButtonDefault, mod_matrix::kButtonClear};
  const char* buttonText[2] = {"DEFAULT", "CLEAR"};
  for (int b = 0; b < 2; ++b) {
    buttons_[b] = new uxButton(services, static_cast<unsigned>(buttonIds[b]),
                               uxPOINT(620, static_cast<int16_t>(b == 0 ? 100 : 180)), 160, 50, 0x802020, 0xFF0000,
                               0xFFFFFF);
    buttons_[b]->SetText(buttonText[b]);
    AddElement(buttons_[b]);
  }

  struct LabelSpec {
    const char* text;
    uint32_t uid;
    int slot, x, y, font, type;
    const char* unit;
    uxCOLOR second, third;
  };
  // Type-2 labels (AMOUNT and the macros) get an encoder factor of a tenth below; SRC and DST are
  // type 8 and carry the enum texts.
  const LabelSpec specs[kLabels] = {
      {" SRC ", 0xB00, 0, 10, 410, 12, 8, nullptr, 0xC00000, 0xC0C0C0},
      {" AMOUNT ", 0xB01, 8, 210, 410, 13, 2, "%", 0xC00000, 0xC0C0C0},
      {" DST ", 0xB02, 16, 410, 410, 12, 8, nullptr, 0xC0C0C0, 0x808080},
      {"MACRO 1", 0x700, 24, 610, 260, 13, 2, "%", 0xC0C0C0, 0xC0C0C0},
      {"MACRO 2", 0x701, 25, 610, 340, 13, 2, "%", 0xC0C0C0, 0xC0C0C0},
      {"MACRO 3", 0x702, 26, 610, 410, 13, 2, "%", 0xC0C0C0, 0xC0C0C0},
  };
  auto* groupD = new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 260), 180, 225, 0x202020);
  AddElement(groupD);
  for (int i = 0; i < kLabels; ++i) {
    const LabelSpec& s = specs[i];
    const bool macro = i >= kMacro1;
    // Macro ids are built from the part, while the other labels use their fixed uid.
    const uint32_t uid = macro ? MacroUid(i - kMacro1) : s.uid;
    // The macros take controllers on channel 0 whatever the part (see OnMidiCC).
    auto* label = new uxValueLabel(services, static_cast<int>(uid),
                                   static_cast<uint32_t>(s.slot) | (macro ? 0u : static_cast<uint32_t>(part_) << 12),
                                   uxPOINT(static_cast<int16_t>(s.x), static_cast<int16_t>(s.y)), 180, 70,
                                   macro ? 0x303030 : 0x202020, s.second, s.third, 0xFFFFFF, 0xA4A4A4, macro);
    label->SetLabelText(s.text, s.unit, s.font);
    if (i == kSrc)
      for (const char* t : mod_matrix::kSourceList) label->AddEnumText(t);
    if (i == kDst)
      for (const char* t : mod_matrix::kDestinationList) label->AddEnumText(t);
    label->SetEncoderMode(s.type);
    if (s.type == 2) label->setEncoderFactor(0.1f, "/10");
    if (i == kAmount) label->setEncoderNotifications(static_cast<int>(FLAG_REPAINT));
    label->SetFloatValue(0.0f, 0);
    // The three macros share encoder D: MACRO 1 answers it until a touch picks another.
    label->SetChecked(!macro || i == kMacro1, false);
    labels_[i] = label;
    if (macro)
      groupD->AddElement(label);
    else
      AddElement(label);
  }
  (void)top;
}

// For example, part 2's second macro (k = 1) gives 0x701 | 2 << 16 = 0x20701.
uint32_t modMatrix::MacroUid(int k) const {
  // The macros are the part's own: a fixed number alone would always edit part 1's.
  return static_cast<uint32_t>(0x700 + k) | static_cast<uint32_t>(part_) << 16;
}

// Returns null for a row the table lacks. Through the casts below, CellText then gives "", Bar
// gives null, and the setters do nothing.
uxBaseElement* modMatrix::CellOf(int row, int cell) const {
  uxTableRow* r = table_->getRow(row);
  return r != nullptr ? r->getColumn(cell) : nullptr;
}

const char* modMatrix::CellText(int row, int cell) const {
  auto* b = dynamic_cast<uxButton*>(CellOf(row, cell));
  return b != nullptr ? b->GetText() : "";
}

uxBarCtrl* modMatrix::Bar(int row) const { return dynamic_cast<uxBarCtrl*>(CellOf(row, kBar)); }

void modMatrix::SetCellText(int row, int cell, const char* text) {
  if (auto* b = dynamic_cast<uxButton*>(CellOf(row, cell))) {
    b->SetText(text);
    b->setRepaint();
  }
}

void modMatrix::SetCellColour(int row, int cell, uxCOLOR colour) {
  if (auto* b = dynamic_cast<uxButton*>(CellOf(row, cell))) b->SetColor(ButtonTextColor, colour);
}

// Packs the destination into bits 24..31 and the source into bits 16..23; for example, source 5 to
// destination 21 gives 0x15050000. The row goes out with the part in bits 16 and up, and
// amountOnly is passed on unchanged.
void modMatrix::SendRoute(int row, int amountOnly) {
  const uint32_t partBits = static_cast<uint32_t>(part_) << 16;
  if (row >= 0 && row < kRows) {
    const Record& r = records_[row];
    const uint32_t packed = static_cast<uint32_t>(r.destination) << 24 |
                            ((static_cast<uint32_t>(r.source) << 16) & 0xFFFFFF);
    services_->EditModMatrix(static_cast<int>(static_cast<uint32_t>(row) | partBits), packed, r.polarity, r.amount,
                             amountOnly);
    return;
  }
  // -1 resends the whole matrix: a clear for the part's row 255, then every row that has both a
  // source and a destination. Any other row outside the table sends nothing.
  if (row != -1) return;
  services_->EditModMatrix(static_cast<int>(partBits + mod_matrix::kClearRow), 0, 0, 0.0f, 0);
  for (int i = 0; i < kRows; ++i)
    if (records_[i].source != 0 && records_[i].destination != 0) SendRoute(i, 0);
}

// Writes a route into records_ and its cells, with the source's default polarity. The bar shows
// the amount held to ±100 while the record keeps it as given. Nothing is sent.
void modMatrix::SetRoute(int row, int source, int destination, float amount) {
  if (row < 0 || row >= kRows) return;
  Record& r = records_[row];
  r.source = source;
  r.sourceName = SourceName(source);
  r.destination = destination;
  r.destinationName = DestinationName(destination);
  r.amount = amount;
  r.polarity = static_cast<int>(DefaultPolarity(source));
  r.changed = 0;
  SetCellText(row, kSource, SourceName(source));
  SetCellText(row, kDestination, DestinationName(destination));
  SetCellText(row, kPolarity, PolarityName(r.polarity));
  if (uxBarCtrl* bar = Bar(row)) bar->setLevel(mod_matrix::Held(amount));
}

// Gives a letter to each destination used by more than one row, in the order of first use. For
// example, with rows 0 and 5 on 17 and rows 2 and 3 on 20, rows 0 and 5 show 'a' (1 + 0x60) and
// rows 2 and 3 show 'b'. Destination 0, and any destination used once, leave the cell blank.
void modMatrix::ComputeGroups() {
  for (Record& r : records_) r.group = 0;
  int counter = 1;
  for (int k = 0; k < kRows; ++k) {
    const int d = records_[k].destination;
    // Rows that already have a letter are skipped, so each shared destination is counted once.
    if (d == 0 || records_[k].group != 0) continue;
    bool shared = false;
    for (int l = 0; l < kRows; ++l)
      if (l != k && records_[l].destination == d) shared = true;
    if (!shared) continue;
    for (Record& r : records_)
      if (r.destination == d) r.group = counter;
    ++counter;
  }
  for (int k = 0; k < kRows; ++k) {
    char text[4] = "";
    if (records_[k].group != 0) std::snprintf(text, sizeof text, "%c", records_[k].group + 0x60);
    SetCellText(k, kGroup, text);
  }
}

// Clears every row; the Record reset also drops the polarity SetRoute wrote. It then lays down
// four routes at 100 %: EG-A.CV to AMP-A.ENV, EG-B.CV to AMP-B.ENV, and EG-FLT.CV to FLT-A.ENV and
// FLT-B.ENV. Row 4, the first free one, is selected and the whole set is sent.
void modMatrix::ResetRoutes() {
  for (int i = 0; i < kRows; ++i) {
    SetRoute(i, 0, 0, 0.0f);
    records_[i] = Record{};
    SetCellText(i, kPolarity, " ");
  }
  SetRoute(0, 1, 21, 100.0f);
  SetRoute(1, 2, 23, 100.0f);
  SetRoute(2, 3, 18, 100.0f);
  SetRoute(3, 3, 20, 100.0f);
  ComputeGroups();
  table_->selectRow(4);
  selected_ = 4;
  SendRoute(-1, 0);
}

// Fills the three edit labels from the selected row's cells. AMOUNT comes from the bar, so it
// shows the held amount, and its raw value is set too so the encoder steps from there. Does
// nothing without a selected row.
void modMatrix::LoadRowIntoLabels() {
  if (selected_ < 0 || selected_ >= kRows) return;
  for (int i : {kSrc, kAmount, kDst}) labels_[i]->SetEnabled(true);
  labels_[kSrc]->SetTextValue(CellText(selected_, kSource), FLAG_REPAINT);
  labels_[kDst]->SetTextValue(CellText(selected_, kDestination), FLAG_REPAINT);
  const float amount = Bar(selected_)->getLevel();
  labels_[kAmount]->SetFloatValue(amount, FLAG_REPAINT);
  labels_[kAmount]->SetFloatRawValue(amount);
}

void modMatrix::LoadRoutes() {
  for (int k = 0; k < 3; ++k) {
    // Shown as the voice plays it, and only shown: the store keeps what was stored, so a
    // value beyond the range is not rewritten by a load (nor saved back held).
    const float v = editor_labels::PlayedValue(*services_, static_cast<int>(MacroUid(k)));
    labels_[kMacro1 + k]->SetFloatValue(v, FLAG_REPAINT | FLAG_UPDATE_ENGINE_IM);
    // With fromEncoder false this also sets the macro's raw value, so its encoder continues from
    // the played value.
    ApplyValue(24 + k, false, v);
  }
  // Every row is blanked first, so a row the store no longer holds does not keep showing an old
  // route.
  for (int i = 0; i < kRows; ++i) {
    records_[i] = Record{};
    SetCellText(i, kSource, "----");
    SetCellText(i, kDestination, "----");
    SetCellText(i, kGroup, "");
    SetCellText(i, kPolarity, " ");
    if (uxBarCtrl* bar = Bar(i)) bar->setLevel(std::min(0.0f, bar->getMax()));
  }
  int skipped = 0;
  for (int j = 0; j < kRows; ++j) {
    // Entries are fetched as j | part << 16, but the row written is the entry's own slot, not j.
    const auto* e = static_cast<const ModRoute*>(services_->GetParamEntry(j | part_ << 16));
    if (e == nullptr) continue;
    // A file can carry anything: an entry that names a row, source or destination the page
    // does not have would write past the table.
    if (e->slot >= kRows || e->source >= kSources || e->destination >= kDestinations) {
      ++skipped;
      continue;
    }
    const int row = e->slot;
    labels_[kSrc]->SetFloatValue(static_cast<float>(e->source), 0);
    labels_[kDst]->SetFloatValue(static_cast<float>(e->destination), 0);
    labels_[kAmount]->SetFloatRawValue(e->amount);
    SetCellText(row, kSource, SourceName(e->source));
    SetCellText(row, kDestination, DestinationName(e->destination));
    if (uxBarCtrl* bar = Bar(row)) bar->setLevel(mod_matrix::Held(e->amount));
    SetCellText(row, kPolarity, PolarityName(static_cast<int>(e->polarity)));
    Record& r = records_[row];
    r.source = e->source;
    r.sourceName = SourceName(e->source);
    r.destination = e->destination;
    r.destinationName = DestinationName(e->destination);
    r.amount = e->amount;
    r.polarity = static_cast<int>(e->polarity);
    r.changed = 0;
  }
  if (skipped != 0) platform::LogPrintf("modMatrix: %d stored routes out of range skipped\n", skipped);
  // AMOUNT shows the chosen row's amount and steps from it, not from whichever entry the
  // store held last (its next detent jumped from the 0 shown to that entry's 100).
  uxBarCtrl* chosen = selected_ >= 0 && selected_ < kRows ? Bar(selected_) : nullptr;
  // Without a selected row, AMOUNT keeps its own value.
  const float amount = chosen != nullptr ? chosen->getLevel() : labels_[kAmount]->GetFloatValue();
  labels_[kAmount]->SetFloatValue(amount, FLAG_REPAINT);
  labels_[kAmount]->SetFloatRawValue(amount);
  ComputeGroups();
  table_->setRepaint();
}

// Slots 0 and 16 take both source and destination from the labels and resend the whole matrix.
// Slot 8 sends only the selected row, with amountOnly set. fromEncoder matters only for the
// macros.
void modMatrix::ApplyValue(int slot, bool fromEncoder, float value) {
  const bool row = selected_ >= 0 && selected_ < kRows;
  switch (slot) {
    case 0: {
      if (!row) break;
      const int s = mod_matrix::Index(labels_[kSrc]->GetFloatValue());
      // Bit 0 of an enum entry's attributes marks it disabled; such a choice is kept, but its cell
      // text is greyed.
      const bool disabled = (labels_[kSrc]->getEnumAttr(s) & 1) != 0;
      SetCellText(selected_, kSource, labels_[kSrc]->getText());
      SetCellColour(selected_, kSource, disabled ? mod_matrix::kDisabledText : 0xFFFFFF);
      Record& r = records_[selected_];
      r.source = s;
      r.sourceName = labels_[kSrc]->getText();
      r.destination = mod_matrix::Index(labels_[kDst]->GetFloatValue());
      r.destinationName = labels_[kDst]->getText();
      // A new source resets the row's polarity to that source's default.
      r.polarity = static_cast<int>(DefaultPolarity(s));
      SetCellText(selected_, kPolarity, PolarityName(r.polarity));
      SendRoute(-1, 0);
      break;
    }
    case 8: {
      if (!row) break;
      // The bar is only capped at its maximum here, and the record takes the label's value without
      // holding it.
      if (uxBarCtrl* bar = Bar(selected_)) bar->setLevel(std::min(value, bar->getMax()));
      records_[selected_].amount = labels_[kAmount]->GetFloatValue();
      SendRoute(selected_, 1);
      break;
    }
    case 16: {
      if (!row) break;
      Record& r = records_[selected_];
      r.source = mod_matrix::Index(labels_[kSrc]->GetFloatValue());
      r.sourceName = labels_[kSrc]->getText();
      r.destination = mod_matrix::Index(labels_[kDst]->GetFloatValue());
      r.destinationName = labels_[kDst]->getText();
      SetCellText(selected_, kDestination, labels_[kDst]->getText());
      // Groups are recomputed because a changed destination can create or end a shared
      // destination.
      ComputeGroups();
      const bool disabled = (labels_[kDst]->getEnumAttr(r.destination) & 1) != 0;
      SetCellColour(selected_, kDestination, disabled ? mod_matrix::kDisabledText : 0xFFFFFF);
      SendRoute(-1, 0);
      break;
    }
    case 24:
    case 25:
    case 26:
      if (!fromEncoder) labels_[kMacro1 + slot - 24]->SetFloatRawValue(value);
      break;
    default:
      break;
  }
}

// key indexes kSourceKeys: key 0 picks source 3, while keys 6..9 or keys past the table leave SRC
// on its current value. With withRow set, the route goes to the table's current selection and its
// amount is zeroed. Otherwise it goes to the first row without a source, which becomes selected,
// with polarity 0 and the AMOUNT and DST labels zeroed. Either way only that row is sent.
void modMatrix::AssignSource(int key, int withRow) {
  const int source = key >= 0 && key < static_cast<int>(std::size(mod_matrix::kSourceKeys)) ? mod_matrix::kSourceKeys[key] : -1;
  int row;
  if (withRow != 0) {
    // Without a selected row there is no route to give the source to.
    row = table_->getSelection();
    if (row < 0 || row >= kRows) return;
    table_->ScrollToSelected();
    if (source >= 0) labels_[kSrc]->SetFloatValue(static_cast<float>(source), FLAG_REPAINT);
    const int s = mod_matrix::Index(labels_[kSrc]->GetFloatValue());
    if (selected_ >= 0 && selected_ < kRows) SetCellText(selected_, kSource, labels_[kSrc]->getText());
    Record& r = records_[row];
    r.source = s;
    r.sourceName = labels_[kSrc]->getText();
    r.amount = 0.0f;
    r.polarity = static_cast<int>(DefaultPolarity(s));
    labels_[kAmount]->SetFloatRawValue(0.0f);
    labels_[kAmount]->SetFloatValue(0.0f, FLAG_REPAINT);
  } else {
    row = -1;
    // Stops at the first free row; if no row is free, nothing changes.
    for (int i = 0; i < kRows && row < 0; ++i)
      if (records_[i].source == 0) row = i;
    if (row < 0) return;
    table_->selectRow(row);
    table_->ScrollToSelected();
    selected_ = row;
    if (source >= 0) labels_[kSrc]->SetFloatValue(static_cast<float>(source), FLAG_REPAINT);
    SetCellText(row, kSource, labels_[kSrc]->getText());
    Record& r = records_[row];
    r.source = mod_matrix::Index(labels_[kSrc]->GetFloatValue());
    r.sourceName = labels_[kSrc]->getText();
    r.polarity = 0;
    r.amount = 0.0f;
    for (int i : {kAmount, kDst}) {
      labels_[i]->SetFloatRawValue(0.0f);
      labels_[i]->SetFloatValue(0.0f, FLAG_REPAINT);
    }
  }
  SendRoute(row, 0);
}

// Reads oscillator osc's stored type (uid 0x010 or 0x1010 in the part) and caches the type the
// voice plays. A value the voice refuses leaves the cached type from the last accepted read.
int modMatrix::PlayedOscType(int osc) {
  const int uid = (part_ << 16) + (osc == 0 ? 0x010 : 0x1010);
  const float stored = services_->GetParamById(uid);
  if (!editor_labels::Refused(uid, stored)) oscPlayed_[osc] = static_cast<int>(PageServices::Played(uid, stored));
  return oscPlayed_[osc];
}

// Looks the key up in kAssignKeys and, if a row is selected, routes it there at amount. Keys 294
// and 310 take their destination from the played oscillator type: type 0 gives 7 or 15, any other
// type 8 or 16. The record keeps amount as given, the bar shows it held to ±100, and only that row
// is sent.
void modMatrix::AssignDestination(int key, float amount) {
  platform::LogPrintf("AMMOUT Ext:%f\n", static_cast<double>(amount));
  const mod_matrix::AssignKey* found = nullptr;
  for (const mod_matrix::AssignKey& k : mod_matrix::kAssignKeys)
    if (k.key == key) found = &k;
  if (found == nullptr || selected_ < 0 || selected_ >= kRows) return;
  int destination = found->destination;
  if (key == 294) destination = PlayedOscType(0) == 0 ? 7 : 8;
  if (key == 310) destination = PlayedOscType(1) == 0 ? 15 : 16;
  labels_[kDst]->SetFloatValue(static_cast<float>(destination), FLAG_REPAINT);
  SetCellText(selected_, kDestination, labels_[kDst]->getText());
  // The record goes to the table's selection when that is a valid row, otherwise to selected_.
  const int row = table_->getSelection() >= 0 && table_->getSelection() < kRows ? table_->getSelection() : selected_;
  Record& r = records_[row];
  r.destination = destination;
  r.destinationName = labels_[kDst]->getText();
  r.amount = amount;
  labels_[kAmount]->SetFloatRawValue(amount);
  labels_[kAmount]->SetFloatValue(amount, FLAG_REPAINT);
  if (uxBarCtrl* bar = Bar(row)) bar->setLevel(mod_matrix::Held(amount));
  SendRoute(row, 0);
}

int modMatrix::OnPaint() {
  const int result = uxPanelCtrl::OnPaint();
  // Markers move on every second paint while the panel is focused and enabled; paints_ is
  // incremented first, so paints 2, 4 and so on do the work.
  if (isFocus() && isEnabled() && (++paints_ & 1) == 0) {
    const auto* voice = static_cast<const VoiceStatus*>(services_->VoiceMonitor(part_));
    if (voice != nullptr) {
      bool moved = false;
      for (int i = 0; i < kRows; ++i) {
        uxBarCtrl* bar = Bar(i);
        // The voice's route value is scaled to percent and held to the bar's range: 0.42 sets 42
        // and 1.5 sets 100.
        const float marker = std::clamp(voice->route[i].load(std::memory_order_relaxed) * 100.0f, -bar->getMax(), bar->getMax());
        // Unchanged markers are skipped, so an idle matrix does not ask for a repaint.
        if (marker == bar->getMarker()) continue;
        bar->setMarker(marker);
        moved = true;
      }
      // The table paints its rows only when told to: a bar's own repaint alone never reached
      // the screen, and the markers stood where the table last painted them.
      if (moved) table_->setRepaintCtrls();
    }
  }
  return result;
}

// Refreshes the played oscillator types, then offers the controller to each macro on channel 0,
// ignoring the channel given. A macro that takes it applies the value and reports it with
// FLAG_UPDATE_DS and FLAG_UPDATE_ENGINE_IM. Always returns 1.
int modMatrix::OnMidiCC(int port, int /*channel*/, int controller, int value) {
  for (int osc = 0; osc < 2; ++osc) PlayedOscType(osc);
  for (int k = 0; k < 3; ++k) {
    uxValueLabel* label = labels_[kMacro1 + k];
    if (label->OnMidiCC(port, 0, controller, value) == 0) continue;
    const float v = label->GetFloatValue();
    ApplyValue(24 + k, false, v);
    services_->ValueChanged(static_cast<uint32_t>(label->GetID()), FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM, v);
  }
  return 1;
}

int modMatrix::OnMessage(tagUX_Message* msg) {
  // The type can be changed from the oscillator page's key, a script or a load, none of which
  // tells this page: what it plays is taken again whenever the page hears anything, so that a
  // later load the voice refuses leaves the keys on the type it went on playing.
  for (int osc = 0; osc < 2; ++osc) PlayedOscType(osc);
  const int result = uxPanelCtrl::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_TABLE_ITEM_SEL:
      // Posted selections carry no table: the pointer is only an identity.
      if (msg->pData != nullptr && msg->pData != table_) break;
      // A selection from this table, or one posted without a table, becomes the edited row.
      selected_ = table_->getSelection();
      LoadRowIntoLabels();
      break;
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (int i = 0; i < kLabels; ++i) {
        const int slot = static_cast<int>(labels_[i]->GetUserData() & 0xFF);
        if (editor_labels::TurnedBy(*msg, labels_[i], slot)) ApplyValue(slot, true, labels_[i]->GetFloatValue());
      }
      break;
    case UX_MSG_ENCODER_EVENT:
      // An encoder event with param & 7 == 2 and flag 132 cycles the selected row's polarity
      // through 0, 1, 2 and back to 0, then sends the row.
      if (!isFocus() || (msg->param & 7) != 2 || msg->flag != 132 || selected_ < 0 || selected_ >= kRows) break;
      records_[selected_].polarity = (records_[selected_].polarity + 1) % 3;
      SetCellText(selected_, kPolarity, PolarityName(records_[selected_].polarity));
      SendRoute(selected_, 0);
      break;
    case UX_MSG_ON_BUTTON:
      if (!isFocus()) break;
      // CLEAR zeroes the edit labels and applies source, destination, then amount to the selected
      // row. The first two each resend the whole matrix, which leaves the row out once it has no
      // source.
      if (msg->param == mod_matrix::kButtonClear) {
        for (int i : {kSrc, kDst, kAmount}) labels_[i]->SetFloatValue(0.0f, FLAG_REPAINT);
        ApplyValue(0, false, 0.0f);
        ApplyValue(16, false, 0.0f);
        ApplyValue(8, false, 0.0f);
      } else if (msg->param == mod_matrix::kButtonDefault) {
        ResetRoutes();
      }
      break;
    case UX_MSG_OFF_BUTTON:
      if (msg->param == mod_matrix::kButtonClear) buttons_[1]->SetChecked(false);
      if (msg->param == mod_matrix::kButtonDefault) buttons_[0]->SetChecked(false);
      break;
    case UX_MSG_VALUES_CHANGED:
      // param -1 reloads for any part.
      if (static_cast<int>(msg->param) == -1 || static_cast<int>(msg->param) == part_) {
        LoadRoutes();
      }
      break;
    case UX_MSG_FOCUS:
      // param 4 reloads and enables the table, and 3 disables it. 1 takes the table's selection
      // into the labels and sends CAN focus 255 when arg is -1.
      if (msg->param == 4) {
        LoadRoutes();
        table_->SetEnabled(true);
      } else if (msg->param == 3) {
        table_->SetEnabled(false);
      } else if (msg->param == 1) {
        selected_ = table_->getSelection();
        table_->setRepaint();
        LoadRowIntoLabels();
        if (static_cast<int>(msg->arg) == -1) services_->sendCANFocus(255);
      }
      break;
    case UX_MSG_ASSIGN_SOURCE:
      AssignSource(static_cast<int>(msg->param), static_cast<int>(msg->flag));
      break;
    case UX_MSG_ASSIGN_DESTINATION: {
      float amount = 0.0f;
      // The amount arrives as a float's bytes behind pData; without data it stays 0.
      if (msg->pData != nullptr) std::memcpy(&amount, msg->pData, sizeof amount);
      AssignDestination(static_cast<int>(msg->param), amount);
      break;
    }
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    default:
      break;
  }
  return result;
}
