#pragma once
// A copy of the cycle an oscillator plays, for display threads: the render thread publishes
// it under a sequence count (odd while it writes), and a reader keeps a copy only when the
// count was even and the same before and after it read. Neither side waits for the other, and
// a reader never sees a cycle half old and half new. Copying a cycle costs the render thread
// more than the rest of a voice's display record, so it copies one only when a page asked for
// it since the last copy: a page raises the request each time it draws, and reads the copy the
// next block made.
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

  // Any thread: asks the writer for one fresh copy.
  void Request() const { requested_.store(true, std::memory_order_relaxed); }
  // The writing thread: true once for each request (and clears it).
  bool TakeRequest() {
    return requested_.load(std::memory_order_relaxed) && requested_.exchange(false, std::memory_order_relaxed);
  }

 private:
  std::atomic<uint32_t> sequence_{0};
  std::atomic<int32_t> length_{0};
  std::atomic<float> values_[kCapacity] = {};
  // Raised by readers holding a const view of the display record.
  mutable std::atomic<bool> requested_{false};
};
