/*
 * Holds incoming MIDI between Hold and Release: Keep swallows each message while holding, dropping
 * clock bytes and storing the rest up to kCapacity, and Release replays them in order, reopens the
 * pass and returns how many overflowed.
 */
#include "app/MidiStartHold.h"

namespace {
namespace midi_start_hold {

constexpr int kClock = 0xF8;

}  // namespace midi_start_hold
}  // namespace

void MidiStartHold::Hold() {
  std::lock_guard<platform::PiMutex> lock(mutex_);
  holding_.store(true, std::memory_order_release);
  count_ = 0;
  dropped_ = 0;
}

bool MidiStartHold::Keep(const Message& m) {
  // Once released, the input threads pass without touching the lock.
  if (!holding_.load(std::memory_order_acquire)) return false;
  std::lock_guard<platform::PiMutex> lock(mutex_);
  // Checked again under the lock: a Release between the two loads has already replayed the buffer,
  // so this message passes straight on.
  if (!holding_.load(std::memory_order_relaxed)) return false;
  if (m.status == midi_start_hold::kClock) return true;
  if (count_ < kCapacity)
    kept_[count_++] = m;
  else
    ++dropped_;
  return true;
}

int MidiStartHold::Release(Receiver receiver, void* context) {
  std::lock_guard<platform::PiMutex> lock(mutex_);
  for (int i = 0; i < count_; ++i) receiver(context, kept_[i]);
  const int dropped = dropped_;
  holding_.store(false, std::memory_order_release);
  count_ = 0;
  dropped_ = 0;
  return dropped;
}
