#pragma once
// One-pole smoothing of a control that another thread sets: once per block the value moves
// a fixed fraction of the way toward its source.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

struct ControlSmoother {
  ControlSmoother(const std::atomic<float>* followed, float coeff)
      : source(followed), value(Finite(followed->load(std::memory_order_relaxed), 0.0f)), coefficient(coeff) {}

  void Step() {
    const float target = source->load(std::memory_order_relaxed);
    // At rest, the usual case once a control has landed: nothing to move.
    if (target == value) {
      step = 0.0f;
      return;
    }
    const float distance = target - value;
    if (std::isfinite(distance)) {
      const float next = value + distance * coefficient;
      // Some units in the last place short of the source a step no longer moves the value:
      // there it lands on the source, which an editor draws as the setting.
      const float landed = next == value ? target : next;
      step = landed - value;  // no farther than the distance
      value = landed;
      return;
    }
    // Not every writer of the source holds it finite: a NaN or infinity taken in would stay
    // in the value for good, so the value holds where it is until the source is finite again.
    if (!std::isfinite(target)) {
      step = 0.0f;
      return;
    }
    // Between values near the ends of the float range the distance itself overflows: there
    // the move is taken in double. It lies between the value and the target, a finite float.
    const float next = static_cast<float>(static_cast<double>(value) + (static_cast<double>(target) - value) * coefficient);
    const float landed = next == value ? target : next;
    step = static_cast<float>(std::clamp(static_cast<double>(landed) - value, -double{FLT_MAX}, double{FLT_MAX}));
    value = landed;
  }

  static float Finite(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

  const std::atomic<float>* source;
  float value;
  float step = 0.0f;  // the last move, kept for display
  float coefficient;
};

// What a parameter setter does with a value from another thread: keeps it for the next block
// unless it is NaN or infinite, which would poison the smoothing for good.
inline void StoreFinite(std::atomic<float>& target, float v) {
  if (std::isfinite(v)) target.store(v, std::memory_order_relaxed);
}
