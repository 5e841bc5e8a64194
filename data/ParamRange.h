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

  // An effect slot's parameters, whose meaning depends on the effect type the slot holds.
  static constexpr int32_t kEffectTypeParam = 0xF0;  // the type itself: none, or one of the types
  static constexpr int32_t kEffectBypassParam = 15;
  static constexpr int32_t kEffectTypes = 9;
  struct EffectRow {
    int8_t type;
    int8_t param;
    Kind kind;
    float lo, hi;
  };
  // Holds `value` for parameter `param` of a slot holding effect `type`, as Hold does for a
  // voice parameter; parameters without a row (ones no page sets, such as a delay's clear)
  // pass unchanged.
  static bool HoldEffect(int32_t type, int32_t param, float& value);
  static const EffectRow* FindEffect(int32_t type, int32_t param);
  static const EffectRow kEffectRows[];

  // What a modulation route may hold: its slot, source, destination, polarity and amount.
  static constexpr int32_t kRouteSlots = 24;
  static constexpr int32_t kPolarities = 3;
  static constexpr float kRouteAmount = 100.0f;
  // Whether a route of these values is one the matrix page can make (any slot outside the
  // matrix, source, destination or polarity beyond the tables, an amount beyond its range or
  // no number is not).
  static bool RouteWithin(int32_t slot, int32_t source, int32_t destination, int32_t polarity, float amount,
                          float curve);
};
