#pragma once
// A copy of the cycle an oscillator plays, for display threads: the render thread publishes
// it under a sequence count (odd while it writes), and a reader keeps a copy only when the
// count was even and the same before and after it read. Neither side waits for the other, and
// a reader never sees a cycle half old and half new.
#include <atomic>
#include <cstdint>

class TableSnapshot {
 public:
  static constexpr int32_t kCapacity = 256;  // the oscillators' table length

  // The one writing thread. A null table, or a length below 1, publishes an empty snapshot;
  // a longer table is cut to kCapacity.
  void Publish(const float* table, int32_t length);
  // Any thread: copies the cycle into `out` (kCapacity floats) and returns its length; 0 when
  // the snapshot is empty or the writer changed it during each of a few tries (`out` may then
  // hold a mix and is not to be shown).
  int32_t Read(float* out) const;

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<int32_t> length_{0};
  std::atomic<float> values_[kCapacity] = {};
};
