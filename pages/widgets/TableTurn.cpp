#include "pages/widgets/TableTurn.h"

#include <algorithm>
#include <cmath>

#include "toolkit/uxValueLabel.h"

namespace table_turn {
namespace {
namespace table_turn_cpp {

constexpr int kTurnUp = 130, kTurnDown = 131;

// A label sends a value as it prints it ("1022" for 1021.6 Hz): that close, it stands on the
// entry. Neighbouring entries lie further apart than this, or are equal.
bool OnEntry(float value, float entry) {
  const float tolerance = std::fabs(entry) * 1e-3f;
  return std::fabs(value - entry) <= (tolerance > 1e-6f ? tolerance : 1e-6f);
}

// A label sends the number it prints ("102" for 102.2 Hz, "-0.4" for -0.38 dB), so the value
// that sounds after a turn is an entry's printed number, which may lie further from the entry
// than OnEntry allows: read back as the label prints, it stands on the entry (or a turn from
// it would give the same entry again). Only the entries round the value can print as it.
float Snap(const uxValueLabel& label, const float* entries, int count, float value) {
  if (!label.hasConvertFunction() || std::isnan(value)) return value;
  const int at = static_cast<int>(std::lower_bound(entries, entries + count, value) - entries);
  for (int i = at - 2; i <= at + 1; ++i)
    if (i >= 0 && i < count && std::fabs(label.convert(static_cast<float>(i)) - value) <= 1e-6f * std::fabs(value))
      return entries[i];
  return value;
}

}  // namespace table_turn_cpp
}  // namespace

int NextPosition(const float* entries, int count, float value, bool up, int detent) {
  if (count <= 0) return -1;
  const int last = count - 1;
  // No number: the first entry, where a lookup puts it.
  if (std::isnan(value)) return 0;
  if (up) {
    for (int i = last; i >= 0; --i)
      if (table_turn_cpp::OnEntry(value, entries[i])) return i + detent < last ? i + detent : last;
    for (int i = 0; i < count; ++i)
      if (entries[i] > value) return i;
  } else {
    for (int i = 0; i < count; ++i)
      if (table_turn_cpp::OnEntry(value, entries[i])) return i - detent > 0 ? i - detent : 0;
    for (int i = last; i >= 0; --i)
      if (entries[i] < value) return i;
  }
  return -1;
}

bool Aim(uxValueLabel& label, const tagUX_Message& msg, const float* entries, int count, float value) {
  const int code = static_cast<int>(msg.flag);
  if (msg.type != UX_MSG_ENCODER_EVENT || (code != table_turn_cpp::kTurnUp && code != table_turn_cpp::kTurnDown)) return true;
  // The label's own test of whether a turn is its own.
  if (!label.isEnabled() || !label.isChecked() || label.isGrayed() || !label.isActive() ||
      static_cast<int>(msg.param & 7) != static_cast<int>(label.GetUserData() & 0xFFF) / 8)
    return true;
  const bool up = code == table_turn_cpp::kTurnUp;
  const float detent = label.Detent();
  const int steps = detent >= 1.0f ? static_cast<int>(detent) : 1;
  const int next = NextPosition(entries, count, table_turn_cpp::Snap(label, entries, count, value), up, steps);
  if (next < 0) return false;
  label.SetFloatRawValue(static_cast<float>(next) - (up ? detent : -detent));
  return true;
}

}  // namespace table_turn
