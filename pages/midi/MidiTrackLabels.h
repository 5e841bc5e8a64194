#pragma once
// The LOOP (bars) and TEMPO (BPM) value labels of a MIDI track page, which its sub-pages
// refresh. The track page owns them; either may be null while it has none.
#include <algorithm>

class uxValueLabel;

struct MidiTrackLabels {
  // LOOP's choices: OFF and 1-16 bars; a longer loop stands on the last and keeps its length.
  static constexpr int kLoopChoices = 16;
  // The LOOP choice that stands for a loop of `bars` bars.
  static float LoopChoice(int bars) { return static_cast<float>(std::clamp(bars, 0, kLoopChoices)); }
  // Shows a loop of `bars` bars on `loop` (null: none): its choice as the value, and the
  // loop's own length as the text where that is longer than the choices go.
  static void ShowLoop(uxValueLabel* loop, int bars, unsigned flags);

  uxValueLabel* loop = nullptr;
  uxValueLabel* tempo = nullptr;
};
