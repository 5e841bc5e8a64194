/*
 * Publish makes the sequence count odd, stores the length and values, then makes it even again.
 * Read keeps a copy only when the count was even and unchanged around it, and tries at most four
 * times.
 */
#include "engine/TableSnapshot.h"

void TableSnapshot::Publish(const float* table, int32_t length) {
  const auto relaxed = std::memory_order_relaxed;
  if (table == nullptr || length < 1) length = 0;
  if (length > kCapacity) length = kCapacity;
  const uint32_t sequence = sequence_.load(relaxed);
  // Only one thread writes, so load then store is enough: a count of 4 becomes 5 while writing and
  // 6 when done.
  sequence_.store(sequence + 1, relaxed);
  // The odd count is seen before any value that follows it.
  std::atomic_thread_fence(std::memory_order_release);
  length_.store(length, relaxed);
  for (int32_t i = 0; i < length; ++i) values_[i].store(table[i], relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

int32_t TableSnapshot::Read(float* out) const {
  const auto relaxed = std::memory_order_relaxed;
  for (int tries = 0; tries < 4; ++tries) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    // An odd count means a publish is in progress; this still uses up one of the four tries.
    if (before & 1u) continue;
    int32_t length = length_.load(relaxed);
    if (length < 0 || length > kCapacity) length = 0;
    for (int32_t i = 0; i < length; ++i) out[i] = values_[i].load(relaxed);
    // The values are read before the count is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(relaxed) == before) return length;
  }
  // Every try overlapped a publish.
  return 0;
}
