// This file defines putchar and vprintf for the check; the C library's headers also define
// them inline when optimizing, and clang refuses a second definition. Ask them for none.
#ifndef __NO_INLINE__
#define __NO_INLINE__ 1
#endif

#include "tests/support/RealTimeCheck.h"

#include "tests/support/RunCommand.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/RealTimeMark.h"

// ThreadSanitizer's runtime maps its memory with mmap while it starts, before anything a
// stand-in in front of mmap calls can run: under it mmap is left to the runtime.
#if defined(__SANITIZE_THREAD__)
#define SYNTH_RT_CHECK_NO_MMAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SYNTH_RT_CHECK_NO_MMAP 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// SYNTH_RT_CHECK_SANITIZED moves allocation counting from the malloc interposers at the end to the
// sanitizer's allocator hook.
#define SYNTH_RT_CHECK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SYNTH_RT_CHECK_SANITIZED 1
#endif
#endif

extern "C" {
// Declared weak so the program links without a sanitizer runtime; each is then null, and it is
// checked before use.
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*))
    __attribute__((weak));
void __sanitizer_symbolize_pc(void* pc, const char* fmt, char* out, size_t size) __attribute__((weak));
#ifndef SYNTH_RT_CHECK_SANITIZED
// The C library's allocator entry points under their internal names, which the malloc family below
// calls so that an interposer never calls itself.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
#endif
}

namespace {
namespace real_time_check {

// Each Kind indexes kKindNames, so both must keep the same order; kKinds is the array size.
enum Kind { kLock, kWait, kAllocation, kSleep, kSystemCall, kKinds };
constexpr const char* kKindNames[kKinds] = {"lock", "wait", "allocation", "sleep", "system call"};

constexpr int kDepth = 14;  // room for a sanitizer's allocator frames above the caller
constexpr int kSkip = 2;  // Note and the interposed function
// The table has a fixed size: calls from distinct sites beyond it are only counted in g_lost.
constexpr int kSites = 256;

// One slot of an open-addressing table keyed by the stack hash. A zero key marks a free slot; the
// thread that claims it with compare-exchange fills kind, depth and frames, then sets ready, so
// Report reads those fields only after seeing ready with acquire.
struct Site {
  std::atomic<uint64_t> key{0};
  std::atomic<bool> ready{false};
  int kind = 0;
  int depth = 0;
  void* frames[kDepth] = {};
  // Calls seen at this site since the last reset; a reset zeroes only this, so the slot stays
  // claimed.
  std::atomic<long> count{0};
};

Site g_sites[kSites];
// Every noted call, whether or not its site found a slot.
std::atomic<long> g_total{0};
std::atomic<long> g_lost{0};  // calls whose site did not fit the table
// Set while this thread runs the checker itself, so the calls it makes (backtrace, symbolizing,
// formatting a report) are not noted and Note cannot recurse.
thread_local bool t_inside = false;

// Mixes the kind and each frame address into a 64-bit hash, so one stack reached with two kinds
// gives two sites.
uint64_t Key(int kind, void* const* frames, int depth) {
  uint64_t h = 1469598103934665603ULL ^ static_cast<uint64_t>(kind);
  for (int i = 0; i < depth; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ULL;
  // Zero marks a free slot, so a hash of zero is moved to one.
  return h == 0 ? 1 : h;
}

// Counts the call with its stack, without allocating or locking.
__attribute__((noinline)) void Note(int kind) {
  // Reentry guard: backtrace or a sanitizer hook may reach an interposed function again from
  // inside Note.
  if (t_inside) return;
  t_inside = true;
  // kSkip extra frames are fetched so that, after Note and the interposer are dropped, up to
  // kDepth of the caller's remain.
  void* raw[kDepth + kSkip];
  const int got = backtrace(raw, kDepth + kSkip);
  // With got 16, frames starts at raw+2 and depth is 14; with got at most kSkip nothing of the
  // caller is left, depth is zero and the key hashes the kind alone.
  void** frames = raw + (got > kSkip ? kSkip : got);
  const int depth = got > kSkip ? got - kSkip : 0;
  const uint64_t key = Key(kind, frames, depth);
  g_total.fetch_add(1, std::memory_order_relaxed);
  bool placed = false;
  // Linear probing from key mod kSites: the loop stops at a free slot it wins or at a slot already
  // holding this key, and moves on past slots holding other keys.
  for (int probe = 0; probe < kSites && !placed; ++probe) {
    Site& s = g_sites[(key + static_cast<uint64_t>(probe)) % kSites];
    uint64_t seen = s.key.load(std::memory_order_acquire);
    // On failure compare_exchange_strong loads the winner's key into seen, so a slot claimed at
    // the same moment with this same key is still matched below.
    if (seen == 0 && s.key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) {
      s.kind = kind;
      s.depth = depth;
      std::memcpy(s.frames, frames, sizeof(void*) * static_cast<std::size_t>(depth));
      s.ready.store(true, std::memory_order_release);
      // The claiming thread counts its own call through the same branch as every later one.
      seen = key;
    }
    if (seen == key) {
      s.count.fetch_add(1, std::memory_order_relaxed);
      placed = true;
    }
  }
  // All kSites slots were probed and none held or took this key.
  if (!placed) g_lost.fetch_add(1, std::memory_order_relaxed);
  t_inside = false;
}

// Only when platform::RealTimeMarked() is true on this thread is the call recorded; otherwise the
// interposer costs just this test.
inline void NoteIfMarked(int kind) {
  if (platform::RealTimeMarked()) Note(kind);
}

// The function the interposed one stands in front of: a sanitizer's own interceptor where it
// has one (a static sanitizer runtime's is in this program, where RTLD_NEXT would skip it),
// otherwise the next definition, the C library's.
void* Next(const char* name, const char* version = nullptr) {
  char interceptor[96];
  std::snprintf(interceptor, sizeof interceptor, "__interceptor_%s", name);
  // RTLD_DEFAULT searches the whole program, so a statically linked sanitizer's interceptor is
  // found before the C library's function.
  if (void* f = dlsym(RTLD_DEFAULT, interceptor)) return f;
  // A version is given only for symbols defined more than once; if dlvsym finds nothing, the
  // unversioned lookup below is tried.
  if (version != nullptr)
    if (void* f = dlvsym(RTLD_NEXT, name, version)) return f;
  return dlsym(RTLD_NEXT, name);
}

// The condition functions come in two versions; the current one is the one to call.
#if defined(__x86_64__)
constexpr const char* kCondVersion = "GLIBC_2.3.2";
#elif defined(__arm__)
constexpr const char* kCondVersion = "GLIBC_2.4";
#else
constexpr const char* kCondVersion = nullptr;
#endif

// Caches the looked-up function in slot; two threads finding it empty both look it up and store
// the same result. ResolveAll fills every slot at start, so the lookup here normally never runs.
template <typename F>
F Resolve(std::atomic<F>& slot, const char* name, const char* version = nullptr) {
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<F>(Next(name, version));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

// Turns a code address into text, trying the sanitizer's symbolizer first, then dladdr with
// demangling, then addr2line on the object file when dladdr has no name, and last the bare
// address.
std::string Symbol(void* pc) {
  char line[512] = {};
  if (__sanitizer_symbolize_pc != nullptr) {
    // One frame per function inlined there, each ended by a zero byte, the last by two.
    __sanitizer_symbolize_pc(pc, "%f %L", line, sizeof line - 1);
    std::string frames;
    for (const char* f = line; *f != '\0' && f < line + sizeof line - 1; f += std::strlen(f) + 1)
      frames += (frames.empty() ? "" : " in ") + std::string(f);
    // A result starting with <null> means the symbolizer knew nothing, and the dladdr path is
    // tried.
    if (!frames.empty() && frames.compare(0, 6, "<null>") != 0) return frames;
  }
  Dl_info info{};
  if (dladdr(pc, &info) != 0) {
    std::string out;
    if (info.dli_sname != nullptr) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
      out = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
      std::free(demangled);
    }
    const char* file = info.dli_fname != nullptr ? info.dli_fname : "?";
    // Offset from the object's load base; e.g. pc 0x7f0000401234 in an object loaded at
    // 0x7f0000400000 gives 0x1234, the address handed to addr2line.
    const unsigned long offset =
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_fbase));
    // A function the dynamic table does not list (most of a program's own): its line tables say.
    if (out.empty() && info.dli_fname != nullptr) {
      char address[32];
      // Its error output is discarded, so a missing addr2line prints nothing and yields no usable
      // answer.
      std::snprintf(address, sizeof address, " 0x%lx 2>/dev/null", offset);
      const std::string command = "addr2line -Cfpe " + testing_support::Quote(file) + address;
      if (FILE* pipe = popen(command.c_str(), "r")) {
        char answer[400] = {};
        // Only the first line is used; a leading ? means addr2line had no name for the address.
        if (std::fgets(answer, sizeof answer, pipe) != nullptr && answer[0] != '?') {
          answer[std::strcspn(answer, "\n")] = '\0';
          out = answer;
        }
        pclose(pipe);
      }
    }
    // The object file and offset are added in every dladdr case, so a frame is still placed when
    // no name was found.
    std::snprintf(line, sizeof line, " (%s+0x%lx)", file, offset);
    return out + line;
  }
  // No loaded object holds the address: only the raw pointer is printed.
  std::snprintf(line, sizeof line, "%p", pc);
  return line;
}

// Builds the text for every counted site: its kind and count, then one line per frame. It takes no
// lock against Note; a slot still being filled is skipped through ready, and counts are read as
// they stand.
std::string Report() {
  std::string out;
  for (Site& s : g_sites) {
    const long count = s.count.load(std::memory_order_relaxed);
    // A zero count is also what a reset leaves on a claimed slot, so sites from earlier tests stay
    // out of the report.
    if (count == 0 || !s.ready.load(std::memory_order_acquire)) continue;
    char head[96];
    std::snprintf(head, sizeof head, "real-time %s x%ld:\n", kKindNames[s.kind], count);
    out += head;
    // The return addresses point after the call; one byte back is inside it. A sanitizer's
    // own frames (its allocator reporting to the hook) say nothing about the caller.
    for (int i = 0; i < s.depth; ++i) {
      const std::string frame = Symbol(static_cast<char*>(s.frames[i]) - 1);
      // A frame is dropped when its text names any of these; the frames still took part in the
      // site's key.
      if (frame.find("__sanitizer") == std::string::npos && frame.find("__asan") == std::string::npos &&
          frame.find("__tsan") == std::string::npos && frame.find("MallocHook") == std::string::npos)
        out += "    " + frame + "\n";
    }
  }
  const long lost = g_lost.load(std::memory_order_relaxed);
  // Calls that found no slot kept no stack, so only their number is given.
  if (lost > 0) out += "real-time calls whose site the table had no room for: " + std::to_string(lost) + "\n";
  return out;
}

// A program (the sim) says at its end what its marked threads did; a test binary's
// listener has said it test by test already, so the line here only repeats the count.
// Once, whichever way the program ends.
std::atomic<bool> g_reported{false};
// Runs from atexit and from the interposed _exit, whichever comes first; the exchange turns the
// second call into a no-op. With no noted calls it prints nothing and leaves g_reported unset.
void ReportAtExit() {
  const long total = g_total.load(std::memory_order_relaxed);
  if (total == 0 || g_reported.exchange(true)) return;
  // Left set: the report's own allocations, symbolizing and the fprintf below would otherwise be
  // noted while the program ends.
  t_inside = true;
  const std::string report = Report();
  std::fprintf(stderr, "real-time check: %ld blocking calls on real-time threads\n%s", total, report.c_str());
  std::fflush(stderr);
}

// Looks every interposed function's next definition up (a failed lookup allocates its error
// text), so that no marked thread's first call does.
void ResolveAll();

// Note and the hook make the two frames skipped, as for an interposed function.
__attribute__((noinline)) void FreeLockTaken() { Note(kLock); }

#ifdef SYNTH_RT_CHECK_SANITIZED
// The sanitizer's allocator calls this on each allocation; FreeHook is empty because freeing is
// not counted.
void MallocHook(const volatile void*, size_t) { NoteIfMarked(kAllocation); }
void FreeHook(const volatile void*) {}
#endif

// backtrace loads the unwinder on its first call (an allocation, a file read): done here,
// before any thread is marked. The sanitizer's hook goes in here too.
__attribute__((constructor)) void Start() {
  // A throwaway backtrace with t_inside set, so the unwinder's loading is not noted and is done
  // before any thread is marked.
  void* warm[4];
  t_inside = true;
  backtrace(warm, 4);
  t_inside = false;
#ifdef SYNTH_RT_CHECK_SANITIZED
  if (__sanitizer_install_malloc_and_free_hooks != nullptr) __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
#endif
  // Whatever the platform reports through this hook is counted as a lock, with FreeLockTaken in
  // the place of an interposer.
  platform::g_realTimeLockHook = &FreeLockTaken;
  ResolveAll();
  // Registered here so the report runs at a normal exit; _exit reaches it through its own
  // interposer.
  std::atexit(ReportAtExit);
}

// One cache slot per interposed function, filled by Resolve; null means not yet looked up.
std::atomic<int (*)(pthread_mutex_t*)> g_mutexLock{nullptr};
std::atomic<int (*)(pthread_mutex_t*, const timespec*)> g_mutexTimedLock{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> g_condWait{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)> g_condTimedWait{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> g_condClockWait{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> g_rdLock{nullptr};
std::atomic<int (*)(pthread_rwlock_t*)> g_wrLock{nullptr};
std::atomic<int (*)(sem_t*)> g_semWait{nullptr};
std::atomic<int (*)(sem_t*, const timespec*)> g_semTimedWait{nullptr};
std::atomic<int (*)(const timespec*, timespec*)> g_nanosleep{nullptr};
std::atomic<int (*)(clockid_t, int, const timespec*, timespec*)> g_clockNanosleep{nullptr};
std::atomic<int (*)(useconds_t)> g_usleep{nullptr};
std::atomic<unsigned (*)(unsigned)> g_sleep{nullptr};
std::atomic<void (*)(int)> g_exit{nullptr};
std::atomic<ssize_t (*)(int, void*, size_t)> g_read{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t)> g_write{nullptr};
std::atomic<int (*)(pollfd*, nfds_t, int)> g_poll{nullptr};
std::atomic<int (*)(int, fd_set*, fd_set*, fd_set*, timeval*)> g_select{nullptr};
// Variadic like the C library's syscall; the interposer always passes six longs after the number.
std::atomic<long (*)(long, ...)> g_syscall{nullptr};
std::atomic<int (*)(const char*, int, ...)> g_open{nullptr};
std::atomic<int (*)(const char*, int, ...)> g_open64{nullptr};
std::atomic<int (*)(int, const char*, int, ...)> g_openat{nullptr};
std::atomic<int (*)(int, const char*, int, ...)> g_openat64{nullptr};
std::atomic<int (*)(const char*, mode_t)> g_creat{nullptr};
std::atomic<FILE* (*)(const char*, const char*)> g_fopen{nullptr};
std::atomic<FILE* (*)(const char*, const char*)> g_fopen64{nullptr};
std::atomic<FILE* (*)(const char*, const char*, FILE*)> g_freopen{nullptr};
// Both mmap slots stay null under the thread sanitizer, where neither is resolved nor interposed.
std::atomic<void* (*)(void*, size_t, int, int, int, long)> g_mmap{nullptr};
std::atomic<void* (*)(void*, size_t, int, int, int, int64_t)> g_mmap64{nullptr};
std::atomic<int (*)(void*, size_t)> g_munmap{nullptr};
std::atomic<int (*)(int, int, int)> g_socket{nullptr};
std::atomic<int (*)(int, int, int, int*)> g_socketpair{nullptr};
std::atomic<int (*)(int, const sockaddr*, socklen_t)> g_connect{nullptr};
std::atomic<int (*)(int, const sockaddr*, socklen_t)> g_bind{nullptr};
std::atomic<int (*)(int, int)> g_listen{nullptr};
std::atomic<int (*)(int, sockaddr*, socklen_t*)> g_accept{nullptr};
std::atomic<int (*)(int, sockaddr*, socklen_t*, int)> g_accept4{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, int)> g_send{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)> g_sendto{nullptr};
std::atomic<ssize_t (*)(int, const msghdr*, int)> g_sendmsg{nullptr};
std::atomic<ssize_t (*)(int, void*, size_t, int)> g_recv{nullptr};
std::atomic<ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*)> g_recvfrom{nullptr};
std::atomic<ssize_t (*)(int, msghdr*, int)> g_recvmsg{nullptr};
std::atomic<size_t (*)(const void*, size_t, size_t, FILE*)> g_fwrite{nullptr};
std::atomic<int (*)(const char*, FILE*)> g_fputs{nullptr};
std::atomic<int (*)(int, FILE*)> g_fputc{nullptr};
std::atomic<int (*)(int, FILE*)> g_putc{nullptr};
std::atomic<int (*)(int)> g_putchar{nullptr};
std::atomic<int (*)(const char*)> g_puts{nullptr};
std::atomic<int (*)(FILE*, const char*, va_list)> g_vfprintf{nullptr};
std::atomic<int (*)(FILE*, int, const char*, va_list)> g_vfprintfChk{nullptr};
std::atomic<int (*)(int, const char*, va_list)> g_vdprintf{nullptr};
std::atomic<int (*)(FILE*)> g_fflush{nullptr};

// t_inside is held across the lookups so nothing dlsym allocates on this thread is noted.
void ResolveAll() {
  t_inside = true;
  Resolve(g_mutexLock, "pthread_mutex_lock");
  Resolve(g_mutexTimedLock, "pthread_mutex_timedlock");
  Resolve(g_condWait, "pthread_cond_wait", kCondVersion);
  Resolve(g_condTimedWait, "pthread_cond_timedwait", kCondVersion);
  Resolve(g_condClockWait, "pthread_cond_clockwait");
  Resolve(g_rdLock, "pthread_rwlock_rdlock");
  Resolve(g_wrLock, "pthread_rwlock_wrlock");
  Resolve(g_semWait, "sem_wait");
  Resolve(g_semTimedWait, "sem_timedwait");
  Resolve(g_nanosleep, "nanosleep");
  Resolve(g_clockNanosleep, "clock_nanosleep");
  Resolve(g_usleep, "usleep");
  Resolve(g_sleep, "sleep");
  Resolve(g_exit, "_exit");
  Resolve(g_read, "read");
  Resolve(g_write, "write");
  Resolve(g_poll, "poll");
  Resolve(g_select, "select");
  Resolve(g_syscall, "syscall");
  Resolve(g_open, "open");
  Resolve(g_open64, "open64");
  Resolve(g_openat, "openat");
  Resolve(g_openat64, "openat64");
  Resolve(g_creat, "creat");
  Resolve(g_fopen, "fopen");
  Resolve(g_fopen64, "fopen64");
  Resolve(g_freopen, "freopen");
#ifndef SYNTH_RT_CHECK_NO_MMAP
  Resolve(g_mmap, "mmap");
  Resolve(g_mmap64, "mmap64");
#endif
  Resolve(g_munmap, "munmap");
  Resolve(g_socket, "socket");
  Resolve(g_socketpair, "socketpair");
  Resolve(g_connect, "connect");
  Resolve(g_bind, "bind");
  Resolve(g_listen, "listen");
  Resolve(g_accept, "accept");
  Resolve(g_accept4, "accept4");
  Resolve(g_send, "send");
  Resolve(g_sendto, "sendto");
  Resolve(g_sendmsg, "sendmsg");
  Resolve(g_recv, "recv");
  Resolve(g_recvfrom, "recvfrom");
  Resolve(g_recvmsg, "recvmsg");
  Resolve(g_fwrite, "fwrite");
  Resolve(g_fputs, "fputs");
  Resolve(g_fputc, "fputc");
  Resolve(g_putc, "putc");
  Resolve(g_putchar, "putchar");
  Resolve(g_puts, "puts");
  Resolve(g_vfprintf, "vfprintf");
  Resolve(g_vfprintfChk, "__vfprintf_chk");
  Resolve(g_vdprintf, "vdprintf");
  Resolve(g_fflush, "fflush");
  t_inside = false;
}

}  // namespace real_time_check
}  // namespace

namespace testing_support {

// Every noted call since the last reset, including those the table had no room for.
long RealTimeBlockingCalls() { return real_time_check::g_total.load(std::memory_order_relaxed); }

// Zeroes the counters but keeps claimed slots and their stacks, so a site seen earlier reuses its
// slot. It takes no lock against Note, so a call noted during the reset may survive in one counter
// and not in another.
void ResetRealTimeBlockingCalls() {
  for (real_time_check::Site& s : real_time_check::g_sites) s.count.store(0, std::memory_order_relaxed);
  real_time_check::g_total.store(0, std::memory_order_relaxed);
  real_time_check::g_lost.store(0, std::memory_order_relaxed);
}

std::string RealTimeBlockingReport() {
  // The previous value is restored, so a caller already inside the checker stays inside.
  const bool inside = real_time_check::t_inside;
  real_time_check::t_inside = true;
  std::string report = real_time_check::Report();
  real_time_check::t_inside = inside;
  return report;
}

}  // namespace testing_support

namespace rtc = real_time_check;

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m) {
  // Each interposer notes the call first and then forwards to the cached next definition, so even
  // an uncontended lock is counted.
  rtc::NoteIfMarked(rtc::kLock);
  return rtc::Resolve(rtc::g_mutexLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) {
  rtc::NoteIfMarked(rtc::kLock);
  return rtc::Resolve(rtc::g_mutexTimedLock, "pthread_mutex_timedlock")(m, t);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  rtc::NoteIfMarked(rtc::kWait);
  // kCondVersion picks the current symbol of the condition calls; where it is null the plain
  // lookup is used.
  return rtc::Resolve(rtc::g_condWait, "pthread_cond_wait", rtc::kCondVersion)(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
  rtc::NoteIfMarked(rtc::kWait);
  return rtc::Resolve(rtc::g_condTimedWait, "pthread_cond_timedwait", rtc::kCondVersion)(c, m, t);
}
int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t) {
  rtc::NoteIfMarked(rtc::kWait);
  return rtc::Resolve(rtc::g_condClockWait, "pthread_cond_clockwait")(c, m, clock, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  rtc::NoteIfMarked(rtc::kLock);
  return rtc::Resolve(rtc::g_rdLock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  rtc::NoteIfMarked(rtc::kLock);
  return rtc::Resolve(rtc::g_wrLock, "pthread_rwlock_wrlock")(l);
}
int sem_wait(sem_t* s) {
  rtc::NoteIfMarked(rtc::kWait);
  return rtc::Resolve(rtc::g_semWait, "sem_wait")(s);
}
int sem_timedwait(sem_t* s, const timespec* t) {
  rtc::NoteIfMarked(rtc::kWait);
  return rtc::Resolve(rtc::g_semTimedWait, "sem_timedwait")(s, t);
}
int nanosleep(const timespec* t, timespec* rest) {
  rtc::NoteIfMarked(rtc::kSleep);
  return rtc::Resolve(rtc::g_nanosleep, "nanosleep")(t, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rest) {
  rtc::NoteIfMarked(rtc::kSleep);
  return rtc::Resolve(rtc::g_clockNanosleep, "clock_nanosleep")(clock, flags, t, rest);
}
int usleep(useconds_t us) {
  rtc::NoteIfMarked(rtc::kSleep);
  return rtc::Resolve(rtc::g_usleep, "usleep")(us);
}
unsigned sleep(unsigned s) {
  rtc::NoteIfMarked(rtc::kSleep);
  return rtc::Resolve(rtc::g_sleep, "sleep")(s);
}
// The calls that can wait on a descriptor or a futex (std::atomic::wait). The sound card's
// write is the audio thread's one meant wait: the driver lifts the mark around it.
ssize_t read(int fd, void* buffer, size_t n) {
  // Every read is noted, whatever the descriptor and whether or not it would block.
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_read, "read")(fd, buffer, n);
}
ssize_t write(int fd, const void* buffer, size_t n) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_write, "write")(fd, buffer, n);
}
int poll(pollfd* fds, nfds_t n, int timeout) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_poll, "poll")(fds, n, timeout);
}
int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* t) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_select, "select")(n, r, w, e, t);
}
// Six arguments are read whatever the caller passed, as the C library's own syscall does: the
// sixth lies in the caller's frame, which the address sanitizer would call an underflow.
__attribute__((no_sanitize("address"))) long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  // Six values are taken whatever the call needs, which lets any system call be forwarded
  // unchanged.
  for (long& x : a) x = va_arg(args, long);
  va_end(args);
  // Only a futex wait is noted; FUTEX_CMD_MASK strips flags such as the private bit before the
  // command is compared. Wakes and every other system call made through syscall pass uncounted.
  if (number == SYS_futex && ((a[1] & FUTEX_CMD_MASK) == FUTEX_WAIT || (a[1] & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET))
    rtc::NoteIfMarked(rtc::kWait);
  // All six values are forwarded; a system call taking fewer arguments ignores the rest.
  return rtc::Resolve(rtc::g_syscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Opening a file, mapping memory and the sockets' calls go to the kernel (a file system, the
// memory map's lock, the network stack) and may wait there. Declared under their link names: a build whose headers
// turn `open` or `mmap` into their 64-bit names would otherwise define those twice.
int RtcOpen(const char*, int, ...) __asm__("open");
int RtcOpen64(const char*, int, ...) __asm__("open64");
int RtcOpenAt(int, const char*, int, ...) __asm__("openat");
int RtcOpenAt64(int, const char*, int, ...) __asm__("openat64");
int RtcCreat(const char*, mode_t) __asm__("creat");
FILE* RtcFopen(const char*, const char*) __asm__("fopen");
FILE* RtcFopen64(const char*, const char*) __asm__("fopen64");
FILE* RtcFreopen(const char*, const char*, FILE*) __asm__("freopen");
#ifndef SYNTH_RT_CHECK_NO_MMAP
void* RtcMmap(void*, size_t, int, int, int, long) __asm__("mmap");
void* RtcMmap64(void*, size_t, int, int, int, int64_t) __asm__("mmap64");
#endif

}  // extern "C"

namespace {
namespace real_time_check {

// The mode argument is there only for a file the call may create.
mode_t ModeOf(int flags, va_list args) {
  // The mode is read only when O_CREAT is set or all of O_TMPFILE's bits are (it shares a bit with
  // O_DIRECTORY); otherwise the caller passed none and 0 is forwarded.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace real_time_check
}  // namespace

extern "C" {

int RtcOpen(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  // The mode is taken out here because the cached function is called with a fixed third argument.
  const mode_t mode = rtc::ModeOf(flags, args);
  va_end(args);
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_open, "open")(path, flags, mode);
}
int RtcOpen64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = rtc::ModeOf(flags, args);
  va_end(args);
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_open64, "open64")(path, flags, mode);
}
int RtcOpenAt(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = rtc::ModeOf(flags, args);
  va_end(args);
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_openat, "openat")(dir, path, flags, mode);
}
int RtcOpenAt64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = rtc::ModeOf(flags, args);
  va_end(args);
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_openat64, "openat64")(dir, path, flags, mode);
}
int RtcCreat(const char* path, mode_t mode) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_creat, "creat")(path, mode);
}
FILE* RtcFopen(const char* path, const char* mode) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_fopen, "fopen")(path, mode);
}
FILE* RtcFopen64(const char* path, const char* mode) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_fopen64, "fopen64")(path, mode);
}
FILE* RtcFreopen(const char* path, const char* mode, FILE* f) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_freopen, "freopen")(path, mode, f);
}
#ifndef SYNTH_RT_CHECK_NO_MMAP
// Defined only when mmap is not left to the thread sanitizer's runtime.
void* RtcMmap(void* at, size_t n, int protection, int flags, int fd, long offset) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_mmap, "mmap")(at, n, protection, flags, fd, offset);
}
void* RtcMmap64(void* at, size_t n, int protection, int flags, int fd, int64_t offset) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_mmap64, "mmap64")(at, n, protection, flags, fd, offset);
}
#endif
// __THROW matches the C library's own declaration of these, which C++ would otherwise reject as a
// conflicting exception specification.
int munmap(void* at, size_t n) __THROW {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_munmap, "munmap")(at, n);
}
int socket(int domain, int type, int protocol) __THROW {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_socket, "socket")(domain, type, protocol);
}
int socketpair(int domain, int type, int protocol, int ends[2]) __THROW {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_socketpair, "socketpair")(domain, type, protocol, ends);
}
// Declared without __THROW, matching the headers' own declaration of this call.
int connect(int fd, const sockaddr* address, socklen_t length) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_connect, "connect")(fd, address, length);
}
int bind(int fd, const sockaddr* address, socklen_t length) __THROW {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_bind, "bind")(fd, address, length);
}
int listen(int fd, int backlog) __THROW {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_listen, "listen")(fd, backlog);
}
int accept(int fd, sockaddr* address, socklen_t* length) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_accept, "accept")(fd, address, length);
}
int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_accept4, "accept4")(fd, address, length, flags);
}
ssize_t send(int fd, const void* bytes, size_t n, int flags) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_send, "send")(fd, bytes, n, flags);
}
ssize_t sendto(int fd, const void* bytes, size_t n, int flags, const sockaddr* to, socklen_t length) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_sendto, "sendto")(fd, bytes, n, flags, to, length);
}
ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_sendmsg, "sendmsg")(fd, message, flags);
}
ssize_t recv(int fd, void* bytes, size_t n, int flags) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_recv, "recv")(fd, bytes, n, flags);
}
ssize_t recvfrom(int fd, void* bytes, size_t n, int flags, sockaddr* from, socklen_t* length) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_recvfrom, "recvfrom")(fd, bytes, n, flags, from, length);
}
ssize_t recvmsg(int fd, msghdr* message, int flags) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_recvmsg, "recvmsg")(fd, message, flags);
}

// Output through stdio: the C library writes a stream's buffer out with its own internal
// write, which nothing above sees, and takes the stream's lock; only the first output
// allocated (the buffer). Each call is counted as the write it may be.
size_t fwrite(const void* bytes, size_t size, size_t n, FILE* f) {
  // A buffered write that never reaches the kernel is still noted, since the real write inside the
  // C library cannot be seen from here.
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_fwrite, "fwrite")(bytes, size, n, f);
}
int fputs(const char* text, FILE* f) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_fputs, "fputs")(text, f);
}
int fputc(int c, FILE* f) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_fputc, "fputc")(c, f);
}
int putc(int c, FILE* f) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_putc, "putc")(c, f);
}
int putchar(int c) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_putchar, "putchar")(c);
}
int puts(const char* text) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_puts, "puts")(text);
}
int vfprintf(FILE* f, const char* format, va_list args) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_vfprintf, "vfprintf")(f, format, args);
}
// Forwarded to vfprintf on stdout, so vprintf needs no slot of its own.
int vprintf(const char* format, va_list args) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_vfprintf, "vfprintf")(stdout, format, args);
}
int fprintf(FILE* f, const char* format, ...) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  va_list args;
  va_start(args, format);
  // The cached pointer is the C library's vfprintf, not the interposer above, so one printf call
  // is noted once.
  const int n = rtc::Resolve(rtc::g_vfprintf, "vfprintf")(f, format, args);
  va_end(args);
  return n;
}
int printf(const char* format, ...) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  va_list args;
  va_start(args, format);
  const int n = rtc::Resolve(rtc::g_vfprintf, "vfprintf")(stdout, format, args);
  va_end(args);
  return n;
}
// The fortified forms called instead of the plain ones when a build fortifies its sources; flag is
// passed through unchanged.
int __vfprintf_chk(FILE* f, int flag, const char* format, va_list args) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_vfprintfChk, "__vfprintf_chk")(f, flag, format, args);
}
int __vprintf_chk(int flag, const char* format, va_list args) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  // __vprintf_chk and __printf_chk go to __vfprintf_chk on stdout, as vprintf and printf go to
  // vfprintf.
  return rtc::Resolve(rtc::g_vfprintfChk, "__vfprintf_chk")(stdout, flag, format, args);
}
int __fprintf_chk(FILE* f, int flag, const char* format, ...) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  va_list args;
  va_start(args, format);
  const int n = rtc::Resolve(rtc::g_vfprintfChk, "__vfprintf_chk")(f, flag, format, args);
  va_end(args);
  return n;
}
int __printf_chk(int flag, const char* format, ...) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  va_list args;
  va_start(args, format);
  const int n = rtc::Resolve(rtc::g_vfprintfChk, "__vfprintf_chk")(stdout, flag, format, args);
  va_end(args);
  return n;
}
int vdprintf(int fd, const char* format, va_list args) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  return rtc::Resolve(rtc::g_vdprintf, "vdprintf")(fd, format, args);
}
int dprintf(int fd, const char* format, ...) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  va_list args;
  va_start(args, format);
  // dprintf writes straight to a descriptor through vdprintf, with no stream buffer in between.
  const int n = rtc::Resolve(rtc::g_vdprintf, "vdprintf")(fd, format, args);
  va_end(args);
  return n;
}
int fflush(FILE* f) {
  rtc::NoteIfMarked(rtc::kSystemCall);
  // fflush(nullptr) flushes every stream and is still noted once.
  return rtc::Resolve(rtc::g_fflush, "fflush")(f);
}

// The instrument ends with _exit once its threads run (no static destructor may race them):
// the report goes out first.
__attribute__((noreturn)) void _exit(int status) {
  // The report goes first because the C library's _exit ends the process at once, without running
  // atexit handlers.
  rtc::ReportAtExit();
  rtc::Resolve(rtc::g_exit, "_exit")(status);
  // The forwarded _exit does not return, matching the noreturn declaration.
  __builtin_unreachable();
}

#ifndef SYNTH_RT_CHECK_SANITIZED
// Without a sanitizer the C library's allocator is called by its own names; the
// sanitizers' allocators report through the hook installed at the start instead.
void* malloc(size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  // Called by name rather than through a dlsym lookup, which can itself allocate and land back in
  // this function.
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  rtc::NoteIfMarked(rtc::kAllocation);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  return __libc_realloc(p, n);
}
// Aligned allocation (operator new of an over-aligned type comes here).
void* memalign(size_t alignment, size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  // aligned_alloc goes to the same memalign entry point, with no check of its own on the
  // arguments.
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  // posix_memalign's own rules: the alignment must be a power of two and a multiple of
  // sizeof(void*); on a 64-bit build 24 fails the first and 4 the second. Errors are returned, not
  // set in errno, and *p is left untouched.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* got = __libc_memalign(alignment, n);
  if (got == nullptr) return ENOMEM;
  *p = got;
  return 0;
}
void* valloc(size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  // valloc and pvalloc forward to the C library's page-aligned allocators.
  return __libc_valloc(n);
}
void* pvalloc(size_t n) {
  rtc::NoteIfMarked(rtc::kAllocation);
  return __libc_pvalloc(n);
}
#endif

}  // extern "C"
