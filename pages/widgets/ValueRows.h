#pragma once
// The lists whose rows stand for the values a setting can take (the sequencer's settings and
// step columns): the row of the value held is lit, and only that one.
class uxTableCtrl;

namespace value_rows {

// Lights `row` when it is one of the table's value rows (first .. last row; rows before
// `first` are headers), else lights none: a row left lit from the value shown before would
// claim a value the instrument does not hold, and a tap on it would be taken as no change.
void Light(uxTableCtrl* table, int row, int first = 0);

}  // namespace value_rows
