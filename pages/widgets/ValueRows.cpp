/*
 * Lights the held value's row, or clears the lit row when the row is a header or past the end.
 */
#include "pages/widgets/ValueRows.h"

#include "toolkit/uxTableCtrl.h"

namespace value_rows {

void Light(uxTableCtrl* table, int row, int first) {
  if (table == nullptr) return;
  table->selectRow(row >= first && row < table->getRowCount() ? row : -1, true);
}

}  // namespace value_rows
