#include "engine/RegionPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "data/MultiWaveReader.h"
#include "data/SampleFile.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace region_player {

// Larger steps (an infinite modulation, a huge speed) only skip around the region and are
// cut to this.
constexpr float kMaxStep = 16777216.0f;

// Room for the interpolator's three samples ahead of the last index without int overflow.
constexpr int64_t kMaxFrames = std::numeric_limits<int32_t>::max() - 8;

// Regions store velocity bounds as MIDI bytes (full range 0..127) while the engine's note
// velocity runs 0..1.
int VelocityByte(float velocity) {
  const int32_t v = arm::ToInt32(velocity * 127.0f + 0.5f);
  return std::clamp(v, 0, 127);
}

// Frames every channel the player reads (the first two) really holds.
int64_t PlayableFrames(const SampleFile& wave) {
  const auto& channels = wave.Samples();
  int64_t frames = static_cast<int64_t>(channels[0].size());
  if (channels.size() > 1) frames = std::min(frames, static_cast<int64_t>(channels[1].size()));
  return std::min(frames, kMaxFrames);
}

float NoteFrequency(int key) { return 440.0f * std::exp2(static_cast<float>(key - 69) / 12.0f); }

// The slot's balance law: the far side falls linearly, the near side keeps the gain.
void Balance(float pan, float gain, float& left, float& right) {
  if (pan < 0.0f) {
    left = gain;
    right = (pan + 1.0f) * gain;
  } else {
    left = (1.0f - pan) * gain;
    right = gain;
  }
}

// Region pans come from files: outside -1..1 the balance law would invert a side, and NaN
// would reach the filters' state.
float ClampPan(float pan) { return std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f); }

// 4-point third-order Hermite between x1 and x2.
inline float Hermite(float x0, float x1, float x2, float x3, float t) {
  return x1 +
         ((x2 - x0) * 0.5f + (2.0f * x2 + x0 - (x3 + 5.0f * x1) * 0.5f + (3.0f * (x1 - x2) - x0 + x3) * 0.5f * t) * t) *
             t;
}

// Marks an empty hand-over (null is a valid request: detach).
MultiWaveReader* const kNoSet = reinterpret_cast<MultiWaveReader*>(alignof(std::max_align_t));

}  // namespace region_player
}  // namespace

RegionPlayer::RegionPlayer() : pendingSet_(region_player::kNoSet) {
  for (Slot& s : slots_) s = Slot{};
}

// The attached set's count is left as it stands: the cache that owns the set may already be
// gone when the voices are.
RegionPlayer::~RegionPlayer() = default;

void RegionPlayer::SetPan(float pan) { pan_.store(region_player::ClampPan(pan), std::memory_order_relaxed); }

void RegionPlayer::SetSpeed(float speed) { speed_.store(speed > 0.0f ? speed : 0.0f, std::memory_order_relaxed); }

void RegionPlayer::SetFadeStep(float step) {
  // A zero, negative or NaN step would hold a retriggered slot in its fade for ever.
  if (step > 0.0f && std::isfinite(step)) fadeStep_.store(step, std::memory_order_relaxed);
}

void RegionPlayer::SetDisplay(RegionDisplay* display) { display_.store(display, std::memory_order_release); }

void RegionPlayer::AttachSample(MultiWaveReader* set) {
  if (set) set->AddRef();
  // A request the render has not taken yet is replaced: it never played.
  MultiWaveReader* replaced = pendingSet_.exchange(set, std::memory_order_acq_rel);
  if (replaced != region_player::kNoSet && replaced) replaced->Release();
}

void RegionPlayer::TakeSet() {
  if (pendingSet_.load(std::memory_order_relaxed) == region_player::kNoSet) return;
  MultiWaveReader* set = pendingSet_.exchange(region_player::kNoSet, std::memory_order_acq_rel);
  if (set == region_player::kNoSet) return;
  for (Slot& s : slots_) {
    s.wave = nullptr;
    s.position = 0.0;
  }
  // Release only counts down; the cache frees on its own thread once nobody holds the set.
  if (set_) set_->Release();
  set_ = set;
}

void RegionPlayer::NoteOn(int key, float velocity) {
  TakeSet();
  const int v = region_player::VelocityByte(velocity);
  RegionDisplay* display = display_.load(std::memory_order_acquire);
  if (display) {
    display->key.store(key, std::memory_order_relaxed);
    display->velocity.store(v, std::memory_order_relaxed);
    PublishSettings(*display, speed_.load(std::memory_order_relaxed));
  }
  if (!set_) return;
  for (Slot& s : slots_) s.wave = nullptr;
  for (int slot = 0; slot < kSlots; ++slot) displayIncrement_[slot] = displayRate_[slot] = 0.0f;
  if (display) {
    for (auto& index : display->regionIndex) index.store(-1, std::memory_order_relaxed);
  }
  int regions[kSlots];
  const int filled = Pick(*set_, key, v, regions);
  for (int slot = 0; slot < filled; ++slot) {
    const MswfRegion& region = set_->Regions()[static_cast<std::size_t>(regions[slot])];
    StartSlot(slot, regions[slot], region, *set_->Item(static_cast<int32_t>(region.sampleIndex)), key);
  }
}

void RegionPlayer::PublishSettings(RegionDisplay& display, float speed) const {
  display.keyTrack.store(keyTrack_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  display.outputRate.store(outputRate_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  display.speed.store(speed, std::memory_order_relaxed);
}

int RegionPlayer::Pick(const MultiWaveReader& set, int key, int velocity, int (&regions)[kSlots]) {
  const std::vector<MswfRegion>& all = set.Regions();
  const uint32_t items = static_cast<uint32_t>(set.ItemCount());
  int filled = 0;
  for (std::size_t r = 0; r < all.size() && filled < kSlots; ++r) {
    const MswfRegion& region = all[r];
    if (key < region.lowKey || key > region.highKey) continue;
    if (velocity < region.lowVelocity || velocity > region.highVelocity) continue;
    if (region.sampleIndex >= items) continue;
    const SampleFile* wave = set.Item(static_cast<int32_t>(region.sampleIndex));
    if (!wave || wave->Channels() < 1) continue;
    regions[filled++] = static_cast<int>(r);
  }
  for (int slot = filled; slot < kSlots; ++slot) regions[slot] = -1;
  return filled;
}

float RegionPlayer::PlaybackRatio(const MswfRegion& region, const SampleFile& wave, int key, bool keyTrack,
                                  int32_t outputRate, float speed) {
  const float targetFreq = region_player::NoteFrequency(key);
  const float naturalFreq = region_player::NoteFrequency(region.rootKey);
  const float waveRate = static_cast<float>(wave.SampleRate());
  float increment = 0.0f;
  if (outputRate > 0) {
    const float outRate = static_cast<float>(outputRate);
    increment = keyTrack ? (waveRate * targetFreq) / (outRate * naturalFreq) : waveRate / outRate;
  }
  if (!std::isfinite(increment)) increment = 0.0f;
  return increment * speed;
}

void RegionPlayer::StartSlot(int slotIndex, int regionIndex, const MswfRegion& region, const SampleFile& wave,
                             int key) {
  Slot& s = slots_[slotIndex];
  s.wave = &wave;

  const float increment = PlaybackRatio(region, wave, key, keyTrack_.load(std::memory_order_relaxed) != 0,
                                        outputRate_.load(std::memory_order_relaxed), 1.0f);
  s.increment = increment;
  platform::LogPrintf("Region [%d] adjustedKey %f, targetFreq:%f, naturalFreq:%f, lokey:%d hikey:%d, pan:%f, note %d\n",
                      regionIndex, static_cast<double>(increment),
                      static_cast<double>(region_player::NoteFrequency(key)),
                      static_cast<double>(region_player::NoteFrequency(region.rootKey)), region.lowKey, region.highKey,
                      static_cast<double>(region.pan), key);

  const int32_t defaultMode = defaultLoopMode_.load(std::memory_order_relaxed);
  const Span span = PlayedSpan(region, wave, defaultMode);
  if (span.mode != 0) s.loopMode = span.mode;
  // A slot left with no mode of its own keeps the last one: an empty loop still plays once.
  if (s.loopMode == kLoopPoints && !(0 <= span.loopStart && span.loopStart < span.loopEnd && span.loopEnd <= span.length))
    s.loopMode = kOneShot;
  const float pan = PlayedPan(region, pan_.load(std::memory_order_relaxed));
  s.start = static_cast<int32_t>(span.start);
  s.length = static_cast<int32_t>(span.length);
  s.loopStart = static_cast<int32_t>(std::clamp<int64_t>(span.loopStart, 0, span.length));
  s.loopEnd = static_cast<int32_t>(std::clamp<int64_t>(span.loopEnd, 0, span.length));

  region_player::Balance(pan, gain_.load(std::memory_order_relaxed), s.gainLeft, s.gainRight);

  // A slot caught mid-sample fades out before it starts again; one that has run out starts at once.
  const double position = s.position;
  if (position > 0.0 && position < static_cast<double>(s.length))
    s.restart = 1;
  else if (position >= static_cast<double>(s.length))
    s.position = 0.0;

  displayIncrement_[slotIndex] = increment;
  displayRate_[slotIndex] = increment * speed_.load(std::memory_order_relaxed);
  if (RegionDisplay* display = display_.load(std::memory_order_acquire)) {
    display->regionIndex[slotIndex].store(regionIndex, std::memory_order_relaxed);
    display->ratio[slotIndex].store(displayRate_[slotIndex], std::memory_order_relaxed);
    display->pan[slotIndex].store(pan, std::memory_order_relaxed);
    display->loopMode.store(region.loopMode, std::memory_order_relaxed);
    display->shown.store(0, std::memory_order_relaxed);
  }
}

int32_t RegionPlayer::ModeOfChoice(int32_t choice) {
  constexpr int32_t kModes[] = {kLoopWhole, kOneShot, kLoopPoints};
  return kModes[choice <= 0 ? 0 : (choice == 1 ? 1 : 2)];
}

float RegionPlayer::PlayedPan(const MswfRegion& region, float partPan) {
  return region_player::ClampPan(region.loopMode != 0 ? region.pan * 0.01f : partPan);
}

void RegionPlayer::ChannelGains(float pan, float& left, float& right) {
  region_player::Balance(region_player::ClampPan(pan), 1.0f, left, right);
}

RegionPlayer::Span RegionPlayer::PlayedSpan(const MswfRegion& region, const SampleFile& wave, int32_t defaultMode) {
  // Start, end and loop points come from files: everything is held inside the channel so
  // that no read leaves it.
  const int64_t available = region_player::PlayableFrames(wave);
  int64_t start = 0;
  int64_t length = available;
  if (region.startFrame != 0 || region.endFrame != 0) {
    start = std::min<int64_t>(region.startFrame, available);
    length = std::clamp<int64_t>(int64_t{region.endFrame} - int64_t{region.startFrame}, 0, available - start);
  }
  int64_t loopStart = 0;
  int64_t loopEnd = 0;
  if (region.loopStart != 0 || region.loopEnd != 0) {
    loopStart = int64_t{region.loopStart} - start;
    loopEnd = int64_t{region.loopEnd} - start;
  } else {
    loopStart = wave.LoopStart();
    loopEnd = wave.LoopEnd();
  }

  const int32_t mode = region.loopMode != 0 ? region.loopMode : defaultMode;
  Span span{start, length, loopStart, loopEnd, 0};
  if (mode == kLoopWhole) {
    // A region's own mode 2 means the same as the voice's (left as 2 it would render silence).
    // The loop points are relative to the slot's start, so the whole region is 0..length.
    span.loopStart = 0;
    span.loopEnd = length;
    span.mode = kLoopPoints;
  } else if (mode == kOneShot || mode == kLoopPoints || region.loopMode != 0) {
    span.mode = mode;
  }
  // An empty, inverted or out-of-range loop would wrap for ever or read outside the region.
  if (span.mode == kLoopPoints && !(0 <= span.loopStart && span.loopStart < span.loopEnd && span.loopEnd <= length))
    span.mode = kOneShot;
  return span;
}

bool RegionPlayer::Render(float* outLeft, float* outRight, const float* pitchModulation, float modulationAmount) {
  TakeSet();
  const int32_t frames = frames_.load(std::memory_order_relaxed);
  std::memset(outLeft, 0, sizeof(float) * static_cast<std::size_t>(frames));
  std::memset(outRight, 0, sizeof(float) * static_cast<std::size_t>(frames));
  if (!set_) return false;
  const BlockParams p{pitchModulation,
                      modulationAmount,
                      speed_.load(std::memory_order_relaxed),
                      gain_.load(std::memory_order_relaxed),
                      fadeStep_.load(std::memory_order_relaxed),
                      frames};
  // The record shows the rate a slot plays at, which a turn of the speed changes mid-note.
  if (RegionDisplay* display = display_.load(std::memory_order_acquire)) {
    PublishSettings(*display, p.speed);
    for (int slot = 0; slot < kSlots; ++slot) {
      const float rate = displayIncrement_[slot] * p.speed;
      if (rate == displayRate_[slot]) continue;
      displayRate_[slot] = rate;
      display->ratio[slot].store(rate, std::memory_order_relaxed);
      display->shown.store(0, std::memory_order_relaxed);
    }
  }
  // Two slots that match one note are layered.
  bool played = false;
  for (Slot& s : slots_) {
    if (!s.wave) continue;
    if (s.loopMode == kOneShot)
      RenderSlot<kOneShot>(s, outLeft, outRight, p);
    else if (s.loopMode == kLoopPoints)
      RenderSlot<kLoopPoints>(s, outLeft, outRight, p);
    else
      continue;
    played = true;
  }
  return played;
}

template <int32_t Mode>
void RegionPlayer::RenderSlot(Slot& s, float* outLeft, float* outRight, const BlockParams& p) {
  const SampleFile& wave = *s.wave;
  const float* left = wave.Channel(0) + s.start;
  const float* right = (wave.Channels() > 1 ? wave.Channel(1) : wave.Channel(0)) + s.start;
  const int32_t length = s.length;
  const int32_t loopStart = s.loopStart;
  const int32_t loopEnd = s.loopEnd;
  const int32_t loopLength = loopEnd - loopStart;  // >= 1 in loop mode
  const double lengthF = length;
  const double loopStartF = loopStart;
  const double loopEndF = loopEnd;
  const double loopLengthF = loopLength;

  // Brings a position at or past the loop end back into the loop; one subtraction is the
  // usual case, a step longer than the loop takes the remainder.
  auto wrap = [&](double position) {
    if (position >= loopEndF) {
      position -= loopLengthF;
      if (position >= loopEndF) position = loopStartF + std::fmod(position - loopStartF, loopLengthF);
    }
    return position;
  };
  auto index = [&](int32_t i) {
    if (Mode == kLoopPoints && i >= loopEnd) i = loopStart + (i - loopStart) % loopLength;
    return i;
  };

  double position = s.position;
  float fade = s.fade;
  uint8_t restart = s.restart;
  const float increment = s.increment;
  const float gainLeft = s.gainLeft;
  const float gainRight = s.gainRight;
  const float gain = p.gain;
  const float speed = p.speed;
  const float fadeStep = p.fadeStep;
  // A new note may have left the position past a shorter loop.
  if (Mode == kLoopPoints) position = wrap(position);

  for (int32_t n = 0; n < p.frames; ++n) {
    // The position stays within 0..length (steps are finite and at most kMaxStep).
    const int32_t i = static_cast<int32_t>(position);
    const float t = static_cast<float>(position - static_cast<double>(i));
    float l[4];
    float r[4];
    for (int k = 0; k < 4; ++k) {
      const int32_t j = index(i + k);
      const bool inside = j < length;  // one-shot: past the end reads silence
      l[k] = inside ? left[j] : 0.0f;
      r[k] = inside ? right[j] : 0.0f;
    }
    const float yLeft = region_player::Hermite(l[0], l[1], l[2], l[3], t);
    const float yRight = region_player::Hermite(r[0], r[1], r[2], r[3], t);
    outLeft[n] += yLeft * gainLeft * fade * gain;
    outRight[n] += yRight * gainRight * fade * gain;

    const float modulation = p.pitchModulation ? 1.0f + p.pitchModulation[n] * p.modulationAmount : 1.0f;
    float step = modulation * increment * speed;
    if (!(step >= 0.0f))  // pitch modulation never plays backwards; NaN stands still too
      step = 0.0f;
    else if (step > region_player::kMaxStep)
      step = region_player::kMaxStep;
    position += step;
    if (Mode == kLoopPoints)
      position = wrap(position);
    else if (position >= lengthF)
      position = lengthF;

    if (restart) {
      if (fade - fadeStep < 0.0f) {
        restart = 0;
        fade = 1.0f;
        position = 0.0;
      } else {
        fade -= fadeStep;
      }
    }
  }
  s.position = position;
  s.fade = fade;
  s.restart = restart;
}
