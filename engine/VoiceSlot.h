#pragma once
// A render slot: slot n plays voice n of whichever part's bank its last start event named.
// The part engine queues start and stop events into its ring from the routing threads; the
// slot's engine thread takes up to five of them at the start of each block and renders one
// block of the bound voice into the slot's stereo output. The routing threads take turns at
// the ring's writing end; the engine thread reads it without a lock, so it never waits for
// them. A release or stop is never lost to a full ring: it is kept beside the ring at the
// position it would have taken, and carried out once every event before it was taken.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/SynthVoice.h"
#include "engine/VoiceStatus.h"
#include "platform/PiMutex.h"

class FftProcessor;
class TableShare;

// What a slot needs of a part's voice bank.
struct BankVoices {
  static constexpr int32_t kVoices = 16;
  SynthVoice* voices[kVoices] = {};
  int32_t part = 0;
};

class VoiceSlot {
 public:
  static constexpr int32_t kRingCapacity = 32;
  // What a poster other than the period leaves free: the period's own starts always find room.
  static constexpr int32_t kPeriodRoom = 8;
  static constexpr int32_t kEventsPerBlock = 5;
  enum EventKind : int32_t { kStop = 0, kStart = 1, kRelease = 2 };
  struct Event {
    int32_t kind = kStop;
    const BankVoices* bank = nullptr;
    uint8_t note = 0;
    float velocity = 0.0f;
    float offset = 0.0f;  // pitch offset in semitones (unison detune)
  };

  explicit VoiceSlot(int32_t index);
  VoiceSlot(const VoiceSlot&) = delete;
  VoiceSlot& operator=(const VoiceSlot&) = delete;

  // Where Render writes (`frames` floats each, owned by the engine; null: nowhere).
  void SetOutputs(float* left, float* right);

  // Any thread; posts come one at a time (the engine's allocation turn). `room`: the cells this
  // poster may fill. A start that finds them full is dropped (false); a release or stop that
  // does is kept beside the ring and carried out in its place (true): whatever was queued
  // before it plays first, whatever comes after it plays after.
  bool PostEvent(const Event& e, int32_t room = kRingCapacity);
  // The slot's engine thread: drops every queued event.
  void ClearEvents();
  int32_t QueuedEvents() const;
  // Events queued or a release kept, not yet taken.
  bool EventsPending() const { return QueuedEvents() > 0 || lateRelease_.load(std::memory_order_acquire) >= 0; }

  // The slot's engine thread, once per block: events and oscillator preparation, then the
  // block. `share`: the thread's tables built in this block, offered to and taken from.
  void ProcessEvents(FftProcessor& fft, TableShare* share = nullptr);
  void Render();
  // Engine thread: the bound voice's state cleared, envelopes included (missed deadline).
  void Kill();
  // Engine thread: lets go of the bound voice, whose bank stopped being its part's live one.
  void Unbind() { Bind(nullptr); }

  // Any thread.
  bool IsFinished() const;
  // When the bound bank belongs to `part`.
  void SetBend(int32_t part, float octaves);
  void ReleaseIfPart(int32_t part, int32_t room = kRingCapacity);
  void SetPolyAftertouch(int32_t part, float value);
  void OnClock(uint32_t tick, float bpm);
  // Stored by the engine's mix step every block.
  void SetPedal(float level, uint8_t pedalSwitch) {
    pedalLevel_.store(level, std::memory_order_relaxed);
    pedalSwitch_.store(pedalSwitch, std::memory_order_relaxed);
  }

  float PedalLevel() const { return pedalLevel_.load(std::memory_order_relaxed); }
  uint8_t PedalSwitch() const { return pedalSwitch_.load(std::memory_order_relaxed); }
  int32_t index() const { return index_; }
  const BankVoices* BoundBank() const { return bank_.load(std::memory_order_acquire); }
  SynthVoice* BoundVoice() const { return voice_.load(std::memory_order_acquire); }
  VoiceStatus& Status() { return status_; }
  const VoiceStatus& Status() const { return status_; }
  uint32_t BlockCount() const { return blocks_; }

  // The cutoffs (Hz) the voice's filters run at this block, from its settings and this
  // block's modulation.
  static void ComputeCutoffs(SynthVoice& v, float cutoff[2]);

 private:
  bool TakeEvent(Event* e);
  // The release kept beside the ring, when every event before it has been taken.
  bool TakeLateRelease();
  void Bind(const BankVoices* bank);

  // Render steps, in order.
  void ApplyPedal(SynthVoice& v);
  void RenderLfos(SynthVoice& v);
  void RenderEnvelopes(SynthVoice& v);
  void RenderNoise(SynthVoice& v);
  void ResetModulation(SynthVoice& v);
  void RenderOscillators(SynthVoice& v, float frequency[2]);
  void Shape(SynthVoice& v, float* left, float* right);
  // kNoise: the noise played in this block (otherwise its buffers are zeros, not read).
  template <bool kNoise>
  void Mix(SynthVoice& v);
  // routesCleared: every route went since the last block.
  void Amplify(SynthVoice& v, bool routesCleared);
  void UpdateDisplay(SynthVoice& v, const float cutoff[2], const float frequency[2]);
  // The record written as no voice sounds: a page draws from whatever the last watched block
  // left, and a slot that lets its voice go renders no further block to correct it.
  void ShowSilence();

  int32_t index_;
  float* outLeft_ = nullptr;
  float* outRight_ = nullptr;
  std::atomic<const BankVoices*> bank_{nullptr};
  std::atomic<SynthVoice*> voice_{nullptr};

  // Positions count modulo many times the capacity: a full ring and an empty one differ, and
  // a position comes back only after the ring went round 2^24 times.
  static constexpr int32_t kPositions = kRingCapacity * (1 << 24);
  // Any number of posting threads (the audio thread among them), none waiting for another: a
  // poster takes its position by moving head_ on, then fills the cell and publishes it in
  // `filled` (the position); the engine thread stops at a position taken and not yet filled
  // and takes it at its next block.
  struct Cell {
    Event event;
    std::atomic<int32_t> filled{-1};
  };
  Cell ring_[kRingCapacity];
  std::atomic<int32_t> head_{0};  // moved on by the posting threads
  std::atomic<int32_t> tail_{0};  // written by the engine thread alone
  // The position of the release that found the ring full, or -1. One is enough: a later one
  // stands behind every event queued after the first, and those end or replace its note.
  std::atomic<int32_t> lateRelease_{-1};

  std::atomic<float> pedalLevel_{0.0f};
  std::atomic<uint8_t> pedalSwitch_{0};
  float startVelocity_ = 0.0f;
  bool releaseDue_ = false;
  float lastGain_[2] = {};  // each amplifier's gain at the last sample rendered  // a note that started and ended in the last block
  bool noisePlayed_ = false;  // in the block being rendered
  uint32_t blocks_ = 0;

  VoiceStatus status_;
};
