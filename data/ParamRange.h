#pragma once
// The range of every sound parameter the engine takes, in the units it arrives in (percent,
// cents, semitones, seconds, Hz, choice index): what the pages can set. Presets, the host,
// scripts, the panel and the pages all reach the engine through CSynthEngine::SetParam, which
// holds each value here before any module sees it, so a damaged or hand-written file cannot
// give a module a setting it was never built for. The data sets hold what they store to the
// same ranges, and a preset holding a value outside them is refused.
#include <cstdint>

class ParamRange {
 public:
  enum Kind : int8_t {
    kContinuous,  // held to lo..hi
    kChoice,      // the whole numbers lo..hi (a fraction is cut off as the module does); others refused
    kSwitch,      // any finite value: the module reads zero / not zero
    kSwitchAbove,  // any finite value: on above zero
    kSwitchWhole,  // any finite value: on when its whole part is not zero
    kWhole,       // held to lo..hi, a fraction cut off as the module does (semitones, curve steps)
  };
  struct Row {
    int16_t number;
    int8_t instance;  // -1: every instance without a row of its own before this one
    Kind kind;
    float lo, hi;
  };

  // Holds `value` for parameter `number` of module `instance`. False when the value is to be
  // refused (not finite, or a choice that does not exist); numbers without a row (the ones
  // nothing reads) pass unchanged.
  static bool Hold(int32_t number, int32_t instance, float& value);
  // For a switch's row: whether the module reads `value` as on.
  static bool IsSwitch(Kind kind) { return kind == kSwitch || kind == kSwitchAbove || kind == kSwitchWhole; }
  static bool On(const Row& row, float value);
  // The row for (number, instance), or null.
  static const Row* Find(int32_t number, int32_t instance);

  static const Row kRows[];
  static const int32_t kRowCount;
};
