#pragma once
// Controller and program changes for the pages that found the MIDI inbox full. A knob turned
// fast or a sweep from a host sends hundreds of values while the GUI thread (at idle priority)
// takes none; each is worth only its last value, so the latest one of every controller (part,
// channel, number) and program (part) is kept here and handed to the pages after what the
// inbox holds. While any is kept, later ones are kept too: an older value never reaches the
// pages after a newer one. Lock-free, any number of producers and one reader, like the inbox.
#include <atomic>
#include <cstdint>

#include "app/MsgFifo.h"

class MidiOverflow {
 public:
  static constexpr int kParts = 4;
  static constexpr int kChannels = 16;
  static constexpr int kControllers = 128;

  // Whether a producer must keep its entry here rather than push it to the inbox.
  bool Active() const { return active_.load(std::memory_order_acquire); }

  // Any producer. Entries for no part the pages serve are left out, as the reader skips them.
  void Keep(const MidiFifoEntry& e) {
    if (e.part >= kParts) return;
    if (e.kind == 0xB0) {
      const int channel = e.data[0] & (kChannels - 1), number = e.data[1] & (kControllers - 1);
      value_[e.part][channel][number].store(e.data[2], std::memory_order_relaxed);
      pending_[e.part][channel][number / 32].fetch_or(1u << (number % 32), std::memory_order_release);
    } else if (e.kind == 0xC0) {
      program_[e.part].store(e.data[0], std::memory_order_relaxed);
      programs_.fetch_or(1u << e.part, std::memory_order_release);
    } else {
      return;
    }
    active_.store(true, std::memory_order_release);
  }

  // The reader, after it emptied the inbox: every kept entry, controllers first, as an inbox
  // entry to `deliver`. A value kept while this runs is delivered now or at the next call.
  // Once this has begun, producers go back to the inbox: a value kept after one of them did
  // is newer than what it put there, so the kept ones still here wait for the next call,
  // after the inbox (`inboxEmpty` says whether anything came into it since it was emptied).
  template <typename Deliver, typename InboxEmpty>
  void Take(Deliver&& deliver, InboxEmpty&& inboxEmpty) {
    if (!active_.exchange(false, std::memory_order_acq_rel)) return;
    MidiFifoEntry e;
    for (int part = 0; part < kParts; ++part) {
      for (int channel = 0; channel < kChannels; ++channel) {
        for (int word = 0; word < kControllers / 32; ++word) {
          std::atomic<uint32_t>& pending = pending_[part][channel][word];
          if (pending.load(std::memory_order_relaxed) == 0) continue;
          uint32_t bits = pending.exchange(0, std::memory_order_acquire);
          if (!inboxEmpty()) {
            pending.fetch_or(bits, std::memory_order_relaxed);
            active_.store(true, std::memory_order_release);
            return;
          }
          while (bits != 0) {
            const int bit = __builtin_ctz(bits);
            bits &= bits - 1;
            const int number = word * 32 + bit;
            e = Controller(part, channel, number, value_[part][channel][number].load(std::memory_order_relaxed));
            deliver(static_cast<const MidiFifoEntry&>(e));
          }
        }
      }
    }
    if (programs_.load(std::memory_order_relaxed) == 0) return;
    uint32_t parts = programs_.exchange(0, std::memory_order_acquire);
    if (!inboxEmpty()) {
      programs_.fetch_or(parts, std::memory_order_relaxed);
      active_.store(true, std::memory_order_release);
      return;
    }
    while (parts != 0) {
      const int part = __builtin_ctz(parts);
      parts &= parts - 1;
      e = MidiFifoEntry{};
      e.kind = 0xC0;
      e.length = 2;
      e.part = static_cast<uint8_t>(part);
      e.data[0] = program_[part].load(std::memory_order_relaxed);
      deliver(static_cast<const MidiFifoEntry&>(e));
    }
  }

 private:
  static MidiFifoEntry Controller(int part, int channel, int number, uint8_t value) {
    MidiFifoEntry e;
    e.kind = 0xB0;
    e.length = 4;
    e.part = static_cast<uint8_t>(part);
    e.data[0] = static_cast<uint8_t>(channel);
    e.data[1] = static_cast<uint8_t>(number);
    e.data[2] = value;
    return e;
  }

  std::atomic<uint8_t> value_[kParts][kChannels][kControllers] = {};
  std::atomic<uint32_t> pending_[kParts][kChannels][kControllers / 32] = {};
  std::atomic<uint8_t> program_[kParts] = {};
  std::atomic<uint32_t> programs_{0};
  std::atomic<bool> active_{false};
};
