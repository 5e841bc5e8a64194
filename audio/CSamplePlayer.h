#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/IAudioProcess.h"
#include "platform/ArmConvert.h"
#include "platform/PiMutex.h"

// Sixteen-pad drum machine: one-shot sample voices with linear interpolation, level/pan,
// velocity amount, zero-crossing start and end points, an end fade and a side-chain send,
// summed into a stereo pair and a stereo side-chain pair.
class CSamplePlayer : public IAudioProcess {
 public:
  static constexpr int kPads = 16;
  static constexpr int kOutputs = 4;  // left, right, side-chain left, side-chain right

  // Pad parameter numbers (UID bits 0-11; the pad is bits 12-15).
  enum Param : uint32_t {
    kParamPitch = 0xA02,           // -100..100: ratio 1/3..3
    kParamPan = 0xA03,             // -100..100
    kParamLevel = 0xA04,           // 0..100
    kParamVelocityAmount = 0xA05,  // 0..100
    kParamTrigger = 0xA06,         // a position along the keys: TriggerKey
    kParamStart = 0xA08,           // 0..100: up to a quarter of the sample
    kParamEnd = 0xA09,             // 0..100
    kParamFadeOut = 0xA0A,         // ms, at least 1
    kParamSideChainLevel = 0xA0B,  // 0..100
    kParamMode = 0xA0C,
  };

  // A pad's trigger is a position along the keys around the KEY list's "---" at 0: from 1 up
  // the keys from 27 (position + 26), from -1 down the keys from 26 (position + 27), so that
  // every key a kit holds, those below the list as well, has a position apart from "no key".
  // Positions between -1 and 1 (and NaN) are no key, 0, as the kit keeps it; so is any
  // position under key 1. Whole parts count.
  static constexpr int32_t TriggerKey(float position) {
    const int64_t whole = arm::ToInt32(position);
    if (whole >= 1) return static_cast<int32_t>(std::min<int64_t>(whole + 26, INT32_MAX));
    if (whole <= -1 && whole + 27 >= 1) return static_cast<int32_t>(whole + 27);
    return 0;
  }
  // The position of a key a kit holds; 0 (no key) for keys from 0 down.
  static constexpr float TriggerPosition(int32_t key) {
    if (key <= 0) return 0.0f;
    return static_cast<float>(key >= 27 ? static_cast<int64_t>(key) - 26 : static_cast<int64_t>(key) - 27);
  }

  CSamplePlayer();
  ~CSamplePlayer() override = default;
  CSamplePlayer(const CSamplePlayer&) = delete;
  CSamplePlayer& operator=(const CSamplePlayer&) = delete;

  // attr.frames > 0, attr.rate > 0; the instance and the log callback are not used.
  void init(tagPluginAttr attr, EngineLogFn log) override;
  // in is not read; out: left, right, side-chain left, side-chain right (frames each).
  void Process(float** in, float** out) override;
  // A note on (type 2) for the drum part, 9: the first value is the pad 0-15, the second the velocity 0..1.
  void OnEvent(const EngineEvent* event) override;
  // A note on for the drum part, 9: every pad whose trigger note is data 1 plays at velocity data 2 / 128.
  void OnMidi(const PartMidiMessage* message) override;
  void SetParam(int rt, int part, uint32_t uid, float value) override;
  // pad = UID bits 12-15. The sample is borrowed until the pad's next SetPadSample returns:
  // that waits, on the caller's side, until no render reads the one it lets go of.
  void SetPadSample(int, int, uint32_t uid, SampleFile* sample) override;

  // Velocity 0..1. Any thread, no lock: the voice takes the note in at its next render, with
  // the sample the pad holds then.
  void Trigger(int pad, float velocity);

  // Where a note of `s` starts for Start `start` (0..1), in frames, and how many frames End
  // `end` (0..1) cuts off its end; -1 when the sample has no sign change to settle on (the
  // pad then keeps the point it had). A page draws the region that plays from these.
  static int32_t StartCrossing(const SampleFile& s, float start);
  static int32_t EndCrossing(const SampleFile& s, float end);

 private:
  // A note handed from a trigger thread to the render. The fields are separate words; two
  // triggers racing each other can mix them, which still gives a valid note of that pad.
  struct PendingNote {
    std::atomic<float> velocityGain{0.0f};
    std::atomic<float> pitchRatio{1.0f};
    std::atomic<int32_t> startOffset{0};
    std::atomic<int32_t> endCut{0};
    std::atomic<bool> ready{false};
  };

  // A pad. The loaders' side is changed under writers_ and handed to the render in single
  // words; the render's side is the audio thread's alone. A loader never holds the render up:
  // the render takes no lock, and a loader that lets a sample go waits on its own side until
  // no render reads it.
  struct Voice {
    // The loaders' side.
    float level = 0.0f;
    float pan = 0.0f;
    float start = 0.0f;                // fraction
    float end = 1.0f;
    // Handed to the render.
    std::atomic<const SampleFile*> sample{nullptr};
    std::atomic<const SampleFile*> reading{nullptr};  // announced by the render while it reads it
    std::atomic<int32_t> mode{0};      // 1 = one-shot
    std::atomic<float> rightGain{0.6f};
    std::atomic<float> leftGain{0.6f};
    std::atomic<int32_t> fadeLength{0};
    std::atomic<bool> fadeRestart{false};
    std::atomic<float> pitchRatio{1.0f};
    std::atomic<int32_t> startIndex{0};  // taken over at each trigger
    std::atomic<int32_t> endIndex{0};
    std::atomic<float> velocityAmount{1.0f};
    PendingNote pending;
    // The render's side.
    const SampleFile* playing = nullptr;  // the sample of the last render
    int32_t playableLength = 0;
    float position = 0.0f;             // samples from the start offset
    float increment = 0.0f;
    float fadeGain = 1.0f;
    int32_t startOffset = 0;           // in force for the sounding note
    int32_t endCut = 0;
    float velocityGain = 0.0f;
    bool idle = true;
  };

  using Lock = std::lock_guard<platform::PiMutex>;

  static void UpdateGains(Voice& v);
  // Both run under writers_.
  static void SearchStart(Voice& v, const SampleFile& s);
  static void SearchEnd(Voice& v, const SampleFile& s);
  // Sets `s` to the pad's sample (null for none), announced as read until the render lets it
  // go; false (nothing announced) while a loader keeps changing it.
  static bool Read(Voice& v, const SampleFile*& s);
  void RenderVoice(Voice& v, float* right, float* left);
  void RenderRead(Voice& v, const SampleFile* s, float* right, float* left);

  std::atomic<int32_t> triggerNotes_[kPads];
  Voice voices_[kPads];
  std::vector<float> accumulators_[kOutputs];
  std::atomic<float> sideChainLevels_[kPads];
  int32_t frames_ = 0;
  float rate_ = 0.0f;
  platform::PiMutex writers_;  // SetParam and SetPadSample, one at a time; never the render
};
