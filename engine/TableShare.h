#pragma once
// The spectral tables one render thread has built in the current block. Voices that start
// together on one patch build the same table in the same block: an oscillator whose build
// inputs match one listed here copies that table instead of running its own transforms. The
// thread clears its list at the start of every block, so the list only names oscillators the
// thread itself built since, which no other thread renders; nothing here locks or allocates.
#include <cstdint>

class SpectralWaveOsc;

class TableShare {
 public:
  static constexpr int32_t kCapacity = 16;

  void Clear() { count_ = 0; }
  // A full list takes no more: later builds from those inputs make their own tables.
  void Add(const SpectralWaveOsc* osc) {
    if (count_ < kCapacity) built_[count_++] = osc;
  }
  int32_t Count() const { return count_; }
  const SpectralWaveOsc* At(int32_t i) const { return built_[i]; }

 private:
  const SpectralWaveOsc* built_[kCapacity] = {};
  int32_t count_ = 0;
};
