/*
 * Formats value labels from one row of settings per formatter. The rows are kept in enumeration
 * order after kNone. Each formatter is a Format instance with its own static buffer. Shown,
 * PositionFor and TableOf read the same row to go between a position and its number, either
 * through a step table or through a factor.
 */
#include "pages/widgets/ValueFormatters.h"

#include <cstdio>
#include <iterator>

namespace value_format {
namespace {
namespace value_formatters {

using step_tables::Id;

// How a formatter turns a shown number into text: `high` when the number is above the
// threshold (or at it, unless `strictlyAbove`), `low` otherwise.
struct Row {
  bool fromTable;
  Id table;
  float factor;  // scaled formatters; 0 for table ones
  float threshold;
  bool strictlyAbove;
  const char* low;
  const char* high;
};

// Every row that uses this has the same format on both sides of the threshold, so its value does
// not matter.
constexpr float kNoThreshold = 0.0f;

// In the order of the Formatter enumeration, from kTime.
constexpr Row kRows[] = {
    {true, Id::kTime, 0, 10.0f, false, "%.3f", "%.2f"},      // three decimals below 10 s
    {true, Id::kFreq, 0, 100.0f, true, "%.1f", "%.0f"},      // whole hertz above 100
    {true, Id::kDb, 0, kNoThreshold, false, "%.1f", "%.1f"},
    {true, Id::kDelay, 0, 1.0f, false, "%.3f", "%.2f"},      // three decimals below 1 s
    {true, Id::kFreq, 0, 10000.9f, false, "%.1f", "%.0f"},   // whole hertz from 10 kHz
    {true, Id::kFreq, 0, 999.0f, true, "%.1f", "%.0f"},      // whole hertz above 999
    {true, Id::kDrive, 0, kNoThreshold, false, "%.2f", "%.2f"},
    {true, Id::kHiFc, 0, kNoThreshold, false, "%.1f", "%.1f"},
    {true, Id::kLoFc, 0, kNoThreshold, false, "%.1f", "%.1f"},
    {true, Id::kGain, 0, kNoThreshold, false, "%.1f", "%.1f"},
    {false, Id::kTime, 0.078125f, kNoThreshold, false, "%.2f", "%.2f"},
    {false, Id::kTime, 0.01f, kNoThreshold, false, "%.2f", "%.2f"},
    {false, Id::kTime, 0.01f, kNoThreshold, false, "%.2f", "%.2f"},
};
// One row for each formatter from kTime to kEnvTime, which is the last value at 13.
static_assert(std::size(kRows) == static_cast<int>(Formatter::kEnvTime));

// kNone has no row, so callers must test for kNone first, as Shown, PositionFor and TableOf do.
const Row& RowOf(Formatter f) { return kRows[static_cast<int>(f) - 1]; }

template <Formatter F>
const char* Format(float x, bool isPosition) {
  // Each instance has its own buffer, so a returned text stays intact until the same formatter
  // runs again.
  static char text[32];
  const Row& row = RowOf(F);
  const float shown = isPosition ? Shown(F, x) : x;
  // kTime: 9.5 is below 10 and prints "9.500", while 10 prints "10.00". kEqFreq is strict at 100:
  // 100 prints "100.0" and 250.4 prints "250".
  const bool high = row.strictlyAbove ? shown > row.threshold : shown >= row.threshold;
  std::snprintf(text, sizeof text, high ? row.high : row.low, static_cast<double>(shown));
  return text;
}

// Index 0 is null for kNone and the rest follow the enumeration, so Function indexes by the
// enumeration value directly.
constexpr uxConvertFn kFunctions[] = {
    nullptr,
    Format<Formatter::kTime>,
    Format<Formatter::kEqFreq>,
    Format<Formatter::kDb>,
    Format<Formatter::kDelay>,
    Format<Formatter::kDelayFc>,
    Format<Formatter::kCutoff>,
    Format<Formatter::kDrive>,
    Format<Formatter::kHiFc>,
    Format<Formatter::kLoFc>,
    Format<Formatter::kGain>,
    Format<Formatter::kRate>,
    Format<Formatter::kReverbTime>,
    Format<Formatter::kEnvTime>,
};
static_assert(std::size(kFunctions) == std::size(kRows) + 1);

}  // namespace value_formatters
}  // namespace

uxConvertFn Function(Formatter f) { return value_formatters::kFunctions[static_cast<int>(f)]; }

float Shown(Formatter f, float position) {
  if (f == Formatter::kNone) return position;
  const value_formatters::Row& row = value_formatters::RowOf(f);
  // Scaled formatters: kRate position 64 × 0.078125 gives 5.0, and kReverbTime position 250 × 0.01
  // gives 2.5.
  return row.fromTable ? step_tables::Entry(row.table, position) : position * row.factor;
}

float PositionFor(Formatter f, float value) {
  if (f == Formatter::kNone) return value;
  const value_formatters::Row& row = value_formatters::RowOf(f);
  // The result is not rounded, so kRate 5.05 gives position 64.64.
  return row.fromTable ? static_cast<float>(step_tables::PositionOf(row.table, value)) : value / row.factor;
}

const float* TableOf(Formatter f, int& count) {
  count = 0;
  if (f == Formatter::kNone || !value_formatters::RowOf(f).fromTable) return nullptr;
  // Reach stops the shelf tables at 100 entries, so a turn never aims at the entry their positions
  // cannot reach.
  count = step_tables::Reach(value_formatters::RowOf(f).table);
  return step_tables::Values(value_formatters::RowOf(f).table);
}

}  // namespace value_format
