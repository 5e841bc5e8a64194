#pragma once
// A number for the calling thread, given at its first use and never given to another thread.
// A thread's id is no such mark: the system hands an ended thread's id to a later one, which
// would then pass for a stopped stream's audio thread.
#include <atomic>
#include <cstdint>

namespace platform {

inline std::atomic<uint32_t> g_lastThreadSerial{0};
inline constinit thread_local uint32_t t_threadSerial = 0;

// Never 0: a store of 0 says no thread yet.
inline uint32_t ThreadSerial() {
  if (t_threadSerial == 0) t_threadSerial = g_lastThreadSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  return t_threadSerial;
}

}  // namespace platform
