/*
 * Each thread's real-time mark starts off, and the lock hook starts unset.
 */
#include "platform/RealTimeMark.h"

namespace platform {

constinit thread_local bool t_realTimeMark = false;
RealTimeLockHook g_realTimeLockHook = nullptr;

}  // namespace platform
