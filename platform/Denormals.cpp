/*
 * Turns on the calling thread's flush-to-zero floating-point mode by OR-ing platform control bits
 * into the control register: MXCSR on SSE2, FPSCR on 32-bit ARM, FPCR on AArch64. ReadMode and
 * WriteMode hide the per-platform register access. ScopedFlushToZero saves the whole register on
 * entry and writes it back on exit.
 */
#include "platform/Denormals.h"

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace platform {
namespace {
namespace denormals {

#if defined(__SSE2__)
constexpr unsigned kFlushBits = 0x8040;  // MXCSR FTZ | DAZ
unsigned ReadMode() { return _mm_getcsr(); }
void WriteMode(unsigned m) { _mm_setcsr(m); }
#elif defined(__arm__)
constexpr unsigned kFlushBits = 1u << 24;  // FPSCR.FZ
unsigned ReadMode() {
  unsigned r;
  asm volatile("vmrs %0, fpscr" : "=r"(r));
  return r;
}
void WriteMode(unsigned m) { asm volatile("vmsr fpscr, %0" : : "r"(m)); }
#elif defined(__aarch64__)
constexpr unsigned kFlushBits = 1u << 24;  // FPCR.FZ
unsigned ReadMode() {
  uint64_t r;
  asm volatile("mrs %0, fpcr" : "=r"(r));
  return static_cast<unsigned>(r);
}
void WriteMode(unsigned m) { asm volatile("msr fpcr, %0" : : "r"(static_cast<uint64_t>(m))); }
#else
// On other targets every call is a no-op, and FlushToZeroEnabled always reports false.
constexpr unsigned kFlushBits = 0;
unsigned ReadMode() { return 0; }
void WriteMode(unsigned) {}
#endif

}  // namespace denormals
}  // namespace

void EnableFlushToZero() { denormals::WriteMode(denormals::ReadMode() | denormals::kFlushBits); }

// All flush bits must be set, so on SSE2 FTZ without DAZ counts as disabled.
bool FlushToZeroEnabled() { return denormals::kFlushBits != 0 && (denormals::ReadMode() & denormals::kFlushBits) == denormals::kFlushBits; }

ScopedFlushToZero::ScopedFlushToZero() : saved_(denormals::ReadMode()) { denormals::WriteMode(saved_ | denormals::kFlushBits); }

// Restores the whole saved word, so bits other code changed inside the scope also revert; scopes
// must therefore nest.
ScopedFlushToZero::~ScopedFlushToZero() { denormals::WriteMode(saved_); }

}  // namespace platform
