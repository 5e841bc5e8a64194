#include "pages/midi/MidiTrackLabels.h"

#include <cstdio>

#include "toolkit/uxValueLabel.h"

void MidiTrackLabels::ShowLoop(uxValueLabel* loop, int bars, unsigned flags) {
  if (!loop) return;
  loop->SetFloatValue(LoopChoice(bars), flags);
  if (bars <= kLoopChoices) return;
  // No choice names it: a turn starts from the last choice, but until then the clip's own
  // length is what the label says.
  char text[16];
  std::snprintf(text, sizeof text, "%d", bars);
  loop->SetTextValue(text, flags & FLAG_REPAINT);
}
