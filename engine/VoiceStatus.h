#pragma once
// What the display reads of the voice a render slot plays: six oscilloscope captures (the
// four filter outputs, the shaper's two outputs) and the latest values of the envelopes,
// LFOs, oscillators, shaper, filter cutoffs, matrix routes and noise regions. A page shows
// one voice of a part at a time, so the values are written only for a record a page is
// watching: the reader raises Watch() when it fetches the record to draw, and the slot's
// render thread writes the values at its next block. Display threads read without a lock,
// for display only. The slot's entry of the voice allocation table is copied in once a period
// by the audio thread in the engine's allocation turn, which display threads do not take.
#include <atomic>
#include <cstdint>

#include "engine/RegionPlayer.h"
#include "engine/ScopeCapture.h"
#include "engine/TableSnapshot.h"

struct VoiceStatus {
  static constexpr int32_t kScopes = 6;
  enum Scope : int32_t { kFilterALeft, kFilterARight, kFilterBLeft, kFilterBRight, kShaperLeft, kShaperRight };

  struct Envelope {
    std::atomic<int32_t> state{0};  // as EnvGen::State
    std::atomic<float> level{0.0f};
    std::atomic<uint8_t> release2{0};  // 1 while the pedal selects the second release
  };
  struct Lfo {
    std::atomic<float> output{0.0f};  // last value of the block
    std::atomic<float> phase{0.0f};   // 0..1 of the cycle
  };
  struct Oscillator {
    std::atomic<float> frequency{0.0f};  // Hz, bend included
    std::atomic<float> position{0.0f};   // wavetable position 0..1
    TableSnapshot cycle;  // a copy of the cycle the oscillator plays, made when a page requests one
  };
  struct Filter {
    std::atomic<float> cutoff{0.0f};  // Hz, as the block ran
    std::atomic<float> base{0.0f};    // the smoothed setting before modulation
  };

  // What the slot's allocation entry held: the state (CVoiceAlloc::State) and the part.
  struct Allocation {
    int32_t state = 0;
    int32_t part = 0;
  };

  // Both halves in one word, so a reader never pairs one period's state with another's part.
  void StoreAllocation(int32_t state, int32_t part) {
    allocation_.store((static_cast<uint32_t>(state) & 0xFFFFu) | (static_cast<uint32_t>(part) & 0xFFFFu) << 16,
                      std::memory_order_relaxed);
  }
  // Any thread: a page is about to draw from this record.
  void Watch() const { watched_.store(true, std::memory_order_relaxed); }
  // The render thread: true once for each Watch() (and clears it).
  bool TakeWatch() {
    return watched_.load(std::memory_order_relaxed) && watched_.exchange(false, std::memory_order_relaxed);
  }

  Allocation LoadAllocation() const {
    const uint32_t word = allocation_.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(word & 0xFFFFu), static_cast<int32_t>(word >> 16)};
  }

  ScopeCapture scope[kScopes];
  Envelope envelope[4];
  Lfo lfo[3];
  Oscillator oscillator[2];
  std::atomic<float> shaperCurve{0.0f};    // modulation included
  std::atomic<float> shaperDensity{0.0f};
  Filter filter[2];
  std::atomic<float> route[24] = {};
  RegionDisplay noise{};
  std::atomic<uint32_t> blocks{0};

 private:
  std::atomic<uint32_t> allocation_{0};  // a free entry of part 0, as the table starts
  mutable std::atomic<bool> watched_{false};
};
