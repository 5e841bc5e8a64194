#pragma once
// Sample oscillator of a voice: up to two key/velocity regions of a multi-sample set,
// Hermite-interpolated, one-shot or looped, each balanced left/right and summed.
#include <atomic>
#include <cmath>
#include <cstdint>

class MultiWaveReader;
class SampleFile;
struct MswfRegion;

// What the noise editor reads of a voice's latest note, without a lock and for display only.
// The editor sets `shown` once it has drawn the regions; each note clears it again.
struct RegionDisplay {
  std::atomic<int32_t> regionIndex[2];  // per slot; -1: none
  std::atomic<float> ratio[2];          // per slot: sample frames a frame it plays (at the speed)
  std::atomic<uint8_t> loopMode;        // the region's own loop mode byte
  // per slot: the balance the note plays it at (PlayedPan), latched at the note: a PAN
  // turned while it sounds moves the next note, not this one.
  std::atomic<float> pan[2];
  std::atomic<uint8_t> shown;
  // The latest note and the settings it played at: what a note at that key plays of a set
  // loaded since (RegionPlayer::Pick, PlaybackRatio), before the set has played.
  std::atomic<int32_t> key{-1};  // none before the first note
  std::atomic<int32_t> velocity{0};  // as regions bound it, 0..127
  std::atomic<uint8_t> keyTrack{1};
  std::atomic<int32_t> outputRate{48000};
  std::atomic<float> speed{1.0f};
};
static_assert(sizeof(std::atomic<int32_t>) == 4 && sizeof(std::atomic<float>) == 4,
              "the editor reads the record as plain words");

class RegionPlayer {
 public:
  enum LoopMode : int32_t { kOneShot = 1, kLoopWhole = 2, kLoopPoints = 3 };
  static constexpr int kSlots = 2;

  // What a note plays of a region: the span (frames of the sample) and the loop within it
  // (frames from the span's start). `mode` is the slot's loop mode, kOneShot where a loop
  // would be empty or leave the span; 0 where neither the region nor `defaultMode` names one.
  struct Span {
    int64_t start = 0, length = 0, loopStart = 0, loopEnd = 0;
    int32_t mode = 0;
  };
  static Span PlayedSpan(const MswfRegion& region, const SampleFile& wave, int32_t defaultMode);
  // The balance (-1 left .. +1 right) a note plays a region at: the region's own pan where it
  // names its own loop mode, the part's `partPan` otherwise.
  static float PlayedPan(const MswfRegion& region, float partPan);
  // The share of a slot's gain each channel gets at balance `pan`.
  static void ChannelGains(float pan, float& left, float& right);
  // The loop mode a voice's MODE choice (0, 1, 2) sets as its default.
  static int32_t ModeOfChoice(int32_t choice);
  // The regions of `set` a note at `key` and `velocity` (0..127, as regions bound it) plays,
  // one a slot in slot order, -1 in a slot left empty; the number filled.
  static int Pick(const MultiWaveReader& set, int key, int velocity, int (&regions)[kSlots]);
  // Sample frames a frame that a note at `key` plays `region` of `wave` at.
  static float PlaybackRatio(const MswfRegion& region, const SampleFile& wave, int key, bool keyTrack,
                             int32_t outputRate, float speed);

  RegionPlayer();
  ~RegionPlayer();
  RegionPlayer(const RegionPlayer&) = delete;
  RegionPlayer& operator=(const RegionPlayer&) = delete;

  // Any thread. Holds the new set's count (null: none); the render thread takes it up at its
  // next note or block, stops both slots and lets go of the previous set's count. A set
  // posted and replaced before that is let go at once.
  void AttachSample(MultiWaveReader* set);
  // Render thread: installs the set AttachSample posted, if any (NoteOn and Render do too), so
  // that a voice between notes lets go of the set it no longer plays.
  void TakeSet();
  // key 0..127; velocity 0..1 (the engine's note velocity). Nothing without a set.
  void NoteOn(int key, float velocity);
  // Writes `frames` samples into both outputs. pitchModulation: `frames` values, scaled by
  // modulationAmount (null: none). False when no slot played: the outputs are zeros.
  bool Render(float* outLeft, float* outRight, const float* pitchModulation, float modulationAmount);

  // Plain stores from the engine's parameter path; Render picks them up at its next block.
  void SetKeyTrack(uint8_t on) { keyTrack_.store(on, std::memory_order_relaxed); }
  // 1 one-shot, 2 loop the whole region, 3 loop between the loop points.
  void SetDefaultLoopMode(int32_t mode) { defaultLoopMode_.store(mode, std::memory_order_relaxed); }
  // Non-finite values are ignored: the slot would play NaN until the next setting.
  void SetGain(float gain) {
    if (std::isfinite(gain)) gain_.store(gain, std::memory_order_relaxed);
  }
  // -1 (left) .. +1 (right).
  void SetPan(float pan);
  // >= 0; multiplies the playback increment.
  void SetSpeed(float speed);
  // Hz, > 0.
  void SetOutputRate(int32_t rate) { outputRate_.store(rate, std::memory_order_relaxed); }
  // Samples per Render call, >= 0.
  void SetFrames(int32_t frames) { frames_.store(frames > 0 ? frames : 0, std::memory_order_relaxed); }
  // Gain fall per sample of a retrigger fade, > 0 (1 / (0.005 x rate) for 5 ms).
  void SetFadeStep(float step);
  // Null: none. The record must outlive the player or be detached first.
  void SetDisplay(RegionDisplay* display);

 private:
  struct Slot {
    // Samples from the slot's start. A float would stop resolving the fraction a few seconds
    // into a long sample and drift the pitch toward the root key.
    double position = 0.0;
    int32_t length = 0;
    int32_t start = 0;
    int32_t loopStart = 0;  // relative to start
    int32_t loopEnd = 0;
    int32_t loopMode = 0;
    const SampleFile* wave = nullptr;  // none: idle
    float increment = 0.0f;
    float gainLeft = 0.6f;
    float gainRight = 0.6f;
    uint8_t restart = 0;
    float fade = 1.0f;
  };

  // Per-block values shared by both slots.
  struct BlockParams {
    const float* pitchModulation;
    float modulationAmount;
    float speed;
    float gain;
    float fadeStep;
    int32_t frames;
  };

  void StartSlot(int slotIndex, int regionIndex, const MswfRegion& region, const SampleFile& wave, int key);
  // The settings a note would play at now, for the record's reader.
  void PublishSettings(RegionDisplay& display, float speed) const;
  template <int32_t Mode>
  static void RenderSlot(Slot& s, float* outLeft, float* outRight, const BlockParams& p);

  std::atomic<uint8_t> keyTrack_{1};
  std::atomic<int32_t> defaultLoopMode_{kLoopPoints};
  std::atomic<float> fadeStep_{1.0f / (0.005f * 48000.0f)};
  MultiWaveReader* set_ = nullptr;  // render thread only
  // A loader never holds the render up: it posts the set here and the render swaps it in.
  std::atomic<MultiWaveReader*> pendingSet_;
  std::atomic<int32_t> outputRate_{48000};
  std::atomic<int32_t> frames_{128};
  std::atomic<float> gain_{1.0f};
  std::atomic<float> pan_{0.0f};
  Slot slots_[kSlots];
  std::atomic<RegionDisplay*> display_{nullptr};
  std::atomic<float> speed_{1.0f};
  // Render thread only: each slot's increment at the latest note and the rate the record last
  // showed.
  float displayIncrement_[kSlots] = {};
  float displayRate_[kSlots] = {-1.0f, -1.0f};
};
