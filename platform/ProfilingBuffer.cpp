/*
 * Logs timestamped events lock-free into two fixed blocks, with g_current choosing the block. A
 * writer claims a record by raising the block's reservation count, fills it, then raises
 * completed. Block and CurrentIndex let a reader drain one block while writers fill the other.
 */
#include "platform/ProfilingBuffer.h"

#include <time.h>


namespace {
namespace profiling_buffer {

// A closed buffer (not current, or being dumped) has this reservation count, so that
// writers spin instead of claiming records the dumper is about to read.
constexpr int32_t kClosed = -1;

std::atomic<uint8_t> g_switch{0};
std::atomic<int32_t> g_current{0};
// Block 0 starts open and current; block 1 starts closed.
ProfilingBlock g_blocks[2] = {{{}, 0, 0}, {{}, kClosed, 0}};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace profiling_buffer
}  // namespace

void ProfilingBuffer::SetEnabled(bool on) { profiling_buffer::g_switch.store(on ? 1 : 0, std::memory_order_relaxed); }

bool ProfilingBuffer::Enabled() { return profiling_buffer::g_switch.load(std::memory_order_relaxed) != 0; }

bool ProfilingBuffer::Write(uint8_t event, uint8_t cpu, uint16_t stage, uint16_t subStage, uint16_t slot) {
  if (!Enabled()) return false;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  int closedSpins = 0;
  for (;;) {
    ProfilingBlock& block = profiling_buffer::g_blocks[profiling_buffer::g_current.load(std::memory_order_acquire)];
    int32_t c = block.reserved.load(std::memory_order_acquire);
    // On a closed block, spin up to kClosedSpins times, then drop the event rather than wait.
    if (c < 0) {
      if (++closedSpins > kClosedSpins) return false;
      profiling_buffer::CpuRelax();
      continue;
    }
    if (c >= kRecords) return false;
    // On any failed exchange, including a spurious one, the loop starts over and rereads the
    // current block.
    if (!block.reserved.compare_exchange_weak(c, c + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      continue;
    }
    block.records[c] = {event,
                        cpu,
                        stage,
                        subStage,
                        slot,
                        static_cast<uint32_t>(now.tv_sec),
                        static_cast<uint32_t>(now.tv_nsec)};
    // Release ordering means a reader that sees this count also sees the record's bytes.
    block.completed.fetch_add(1, std::memory_order_release);
    return true;
  }
}

// Any index maps to block 0 or 1; 3 gives block 1.
ProfilingBlock& ProfilingBuffer::Block(int index) { return profiling_buffer::g_blocks[index & 1]; }

std::atomic<int32_t>& ProfilingBuffer::CurrentIndex() { return profiling_buffer::g_current; }
