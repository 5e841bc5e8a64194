/*
 * Holds one table row as a horizontal run of column elements and passes paint, messages,
 * selection, checking and moves on to them. Columns join through addColumn, which widens the row's
 * rectangle. The row disposes of them in Clear and in its destructor. Painting shifts the columns
 * by the table's whole-row offset and repaints all of them once after Clear.
 */
#include "toolkit/uxTableRow.h"

#include <algorithm>
#include <iterator>

#include "toolkit/uxDC.h"
#include "toolkit/uxTableCtrl.h"

uxTableRow::uxTableRow(uxTableCtrl* table, int id, uint32_t data, int height, const char* name)
    : uxBaseElement(table ? table->getGUIManager() : nullptr, id, data, name), height_(height), table_(table) {}

uxTableRow::~uxTableRow() { uxTableRow::Clear(); }

void uxTableRow::Clear() {
  // The loop walks a local vector, so columns_ is already empty and cannot change under it while
  // columns are disposed.
  std::vector<uxBaseElement*> gone;
  gone.swap(columns_);
  for (uxBaseElement* c : gone) Dispose(c);
  repaint_ = true;
}

#if SYNTH_TOOLKIT_SCRIPT
void uxTableRow::Release(uxBaseElement* column) {
  // Held once; searched from the end, where a let-go of all starts.
  if (const auto it = std::find(columns_.rbegin(), columns_.rend(), column); it != columns_.rend())
    columns_.erase(std::next(it).base());
}
#endif

void uxTableRow::addColumn(uxBaseElement* column) {
  if (!column) return;
  const uxRECT& r = *column->getClientRect();
  // The first column gives the row its position and height; each later one widens right and width,
  // e.g. 40 then 30 gives width 70.
  if (columns_.empty()) {
    rect_ = r;
  } else {
    rect_.right += r.width;
    rect_.width += r.width;
  }
  columns_.push_back(column);
}

uxBaseElement* uxTableRow::getColumn(int index) const {
  // The unsigned cast turns a negative index into a huge one, so a single compare rejects both
  // sides and yields nullptr.
  return static_cast<unsigned>(index) < columns_.size() ? columns_[std::size_t(index)] : nullptr;
}

int uxTableRow::OnPaint() {
  if (dc_ && table_) dc_->StartPanning(uxPOINT(0, table_->PaintOffset(height_)));
  for (uxBaseElement* c : columns_) {
    // After Clear every column is forced to repaint once; later paints leave it to each column.
    if (repaint_) c->setRepaint();
    c->OnPaint();
  }
  repaint_ = false;
  if (dc_) dc_->ReleasePanning();
  return 1;
}

int uxTableRow::OnMessage(tagUX_Message* msg) {
  int result = 0;
  // Only the last column's result is returned; a row without columns returns 0.
  for (std::size_t i = 0; i < columns_.size(); ++i) result = columns_[i]->OnMessage(msg);
  return result;
}

void uxTableRow::invalidate() {
  for (uxBaseElement* c : columns_) c->setRepaint();
}

void uxTableRow::Select(bool selected) {
  // Only the last column shows the selection.
  if (!columns_.empty()) columns_.back()->Select(selected);
}

void uxTableRow::SetChecked(bool checked, bool all) {
  if (checkDisabled_) return;
  for (uxBaseElement* c : columns_) {
    c->SetChecked(checked, true);
    // With all false only the first column changes, the one isChecked reads.
    if (!all) break;
  }
  invalidate();
}

bool uxTableRow::isChecked() { return !columns_.empty() && columns_.front()->isChecked(); }

void uxTableRow::SetRelativePos(int x, int y) {
  uxBaseElement::SetRelativePos(x, y);
  for (uxBaseElement* c : columns_) c->SetRelativePos(x, y);
}
