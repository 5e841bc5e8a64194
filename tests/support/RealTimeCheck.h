#pragma once
// The check that real-time threads never block: linked into every test binary and into
// synthcore-sim, it counts each blocking lock, condition or semaphore wait, allocation and
// sleep a thread makes while it carries the real-time mark (platform/RealTimeMark.h), with the
// call stack it came from. Locks are counted whether or not another thread held them at that
// moment: a lock a period takes is a wait the next time someone else holds it.
//
// The calls are interposed here (the pthread, semaphore and sleep functions; read, write, poll,
// select and the futex waits made through syscall, as std::atomic::wait does; opening a file,
// mmap and munmap; the sockets' calls; stdio output, which the C library writes with a write
// of its own; malloc, calloc, realloc and the aligned allocators, or the sanitizer's
// allocation hook where a sanitizer owns malloc), so calls from the standard library count
// too. A try-lock never waits and is not counted.
#include <cstddef>
#include <string>

namespace testing_support {

// Calls counted on marked threads since the start or the last reset.
long RealTimeBlockingCalls();
void ResetRealTimeBlockingCalls();
// The sites counted since the last reset, one per line: kind, count and symbolized stack.
std::string RealTimeBlockingReport();

}  // namespace testing_support
