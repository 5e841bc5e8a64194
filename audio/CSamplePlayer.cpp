#include "audio/CSamplePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/PadMixer.h"
#include "data/SampleFile.h"
#include "platform/ArmConvert.h"
#include "platform/Simd4.h"

namespace {
namespace c_sample_player {

constexpr int32_t kDefaultTriggerNotes[CSamplePlayer::kPads] = {76, 96, 97, 98, 72, 73, 74, 75,
                                                                 60, 61, 84, 85, 12, 29, 39, 48};
// A trigger no MIDI note matches.
constexpr int32_t kNoTriggerNote = -1;
constexpr uint8_t kDrumPart = 9;

// The playable frames of a sample, 0 when it has no channel to read.
int32_t FramesOf(const SampleFile& s) { return s.Channels() > 0 ? s.Frames() : 0; }

bool CrossesZero(float a, float b) { return (a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f); }

}  // namespace c_sample_player
}  // namespace

CSamplePlayer::CSamplePlayer() {
  for (int p = 0; p < kPads; ++p) {
    triggerNotes_[p].store(c_sample_player::kDefaultTriggerNotes[p], std::memory_order_relaxed);
    sideChainLevels_[p].store(p == 0 ? 1.0f : 0.0f, std::memory_order_relaxed);
  }
}

void CSamplePlayer::init(tagPluginAttr attr, EngineLogFn /*log*/) {
  frames_ = std::max(attr.frames, 0);
  rate_ = static_cast<float>(attr.rate);
  for (std::vector<float>& a : accumulators_) a.assign(static_cast<std::size_t>(frames_), 0.0f);
  for (Voice& v : voices_) {
    v.mode.store(1, std::memory_order_relaxed);
    v.fadeLength.store(arm::ToInt32(0.01 * rate_), std::memory_order_relaxed);
  }
}

void CSamplePlayer::UpdateGains(Voice& v) {
  const float a = v.level;
  const float right = v.pan < 0.0f ? (v.pan + 1.0f) * a : a;
  const float left = v.pan < 0.0f ? a : (1.0f - v.pan) * a;
  v.rightGain.store(right, std::memory_order_relaxed);
  v.leftGain.store(left, std::memory_order_relaxed);
}

// The first sign change at or after a point that Start moves over the first quarter of the
// sample, so a trimmed hit begins without a click.
int32_t CSamplePlayer::StartCrossing(const SampleFile& s, float start) {
  const int64_t n = c_sample_player::FramesOf(s);
  if (n < 2) return -1;
  const float* L = s.Channel(0);
  const int64_t from = static_cast<int64_t>(arm::ToInt32(start * 0.25f * static_cast<float>(n))) + 1;
  for (int64_t i = std::max<int64_t>(from, 1); i < n - 1; ++i)
    if (c_sample_player::CrossesZero(L[i - 1], L[i])) return static_cast<int32_t>(i);
  return -1;
}

// The end cut counts samples taken off the end, so the crossing is looked for where
// playback stops, (1 - End) x n before the end, moving the end later until one is found.
int32_t CSamplePlayer::EndCrossing(const SampleFile& s, float end) {
  const int64_t n = c_sample_player::FramesOf(s);
  if (n < 2) return -1;
  const float* L = s.Channel(0);
  const int64_t cut = static_cast<int64_t>(arm::ToInt32((1.0f - end) * static_cast<float>(n))) + 1;
  // End at or below 0 would start the search before the first sample.
  for (int64_t j = std::max<int64_t>(n - cut, 1); j < n - 1; ++j)
    if (c_sample_player::CrossesZero(L[j - 1], L[j])) return static_cast<int32_t>(n - j);
  return -1;
}

void CSamplePlayer::SearchStart(Voice& v, const SampleFile& s) {
  if (const int32_t i = StartCrossing(s, v.start); i >= 0) v.startIndex.store(i, std::memory_order_relaxed);
}

void CSamplePlayer::SearchEnd(Voice& v, const SampleFile& s) {
  if (const int32_t cut = EndCrossing(s, v.end); cut >= 0) v.endIndex.store(cut, std::memory_order_relaxed);
}

void CSamplePlayer::Trigger(int pad, float velocity) {
  if (pad < 0 || pad >= kPads || !std::isfinite(velocity)) return;
  Voice& v = voices_[pad];
  // The sample is not looked at here: a loader may let it go at any time but while the render
  // reads it.
  if (v.sample.load(std::memory_order_relaxed) == nullptr) return;
  const float amount = v.velocityAmount.load(std::memory_order_relaxed);
  PendingNote& p = v.pending;
  p.velocityGain.store(1.0f + amount * velocity - amount, std::memory_order_relaxed);
  p.pitchRatio.store(v.pitchRatio.load(std::memory_order_relaxed), std::memory_order_relaxed);
  p.startOffset.store(v.startIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
  p.endCut.store(v.endIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
  p.ready.store(true, std::memory_order_release);
}

void CSamplePlayer::OnEvent(const EngineEvent* event) {
  if (event == nullptr || event->part != c_sample_player::kDrumPart || event->type != kEventNoteOn) return;
  const int pad = event->first.note;
  if (pad < kPads) Trigger(pad, event->second);
}

void CSamplePlayer::OnMidi(const PartMidiMessage* message) {
  if (message == nullptr || (message->part & 0x0F) != c_sample_player::kDrumPart || (message->status & 0xF0) != 0x90) return;
  const float velocity = static_cast<float>(message->data2) / 128.0f;
  for (int p = 0; p < kPads; ++p) {
    if (triggerNotes_[p].load(std::memory_order_relaxed) == message->data1) Trigger(p, velocity);
  }
}

void CSamplePlayer::SetParam(int /*rt*/, int /*part*/, uint32_t uid, float value) {
  const int pad = static_cast<int>((uid >> 12) & 0xF);
  Voice& v = voices_[pad];
  const float x = value * 0.01f;
  const uint32_t param = uid & 0xFFF;
  Lock lock(writers_);
  // Gains and sends refuse an undefined value, as the effects do: it would reach the part
  // buses and the side-chain for good.
  const bool gain = param == kParamPan || param == kParamLevel || param == kParamVelocityAmount ||
                    param == kParamSideChainLevel;
  if (gain && !std::isfinite(value)) return;
  switch (param) {
    case kParamPitch:
      v.pitchRatio.store(x < 0.0f ? 1.0f / (1.0f - 2.0f * x) : 1.0f + 2.0f * x, std::memory_order_relaxed);
      break;
    case kParamPan: {
      v.pan = x;
      UpdateGains(v);
      break;
    }
    case kParamLevel: {
      v.level = x;
      UpdateGains(v);
      break;
    }
    case kParamVelocityAmount:
      v.velocityAmount.store(x, std::memory_order_relaxed);
      break;
    case kParamTrigger: {
      const int32_t key = TriggerKey(value);
      triggerNotes_[pad].store(key > 0 ? key : c_sample_player::kNoTriggerNote, std::memory_order_relaxed);
      break;
    }
    case kParamStart: {
      v.start = x;
      if (const SampleFile* s = v.sample.load(std::memory_order_relaxed)) SearchStart(v, *s);
      break;
    }
    case kParamEnd: {
      v.end = x;
      if (const SampleFile* s = v.sample.load(std::memory_order_relaxed)) SearchEnd(v, *s);
      break;
    }
    case kParamFadeOut: {
      // Only a loader holding writers_ lets a sample go.
      const SampleFile* s = v.sample.load(std::memory_order_relaxed);
      if (s == nullptr) break;
      const double t = std::max(value * 0.001, 0.001);  // NaN gives the shortest fade
      v.fadeLength.store(std::min(arm::ToInt32(t * rate_), c_sample_player::FramesOf(*s)), std::memory_order_relaxed);
      v.fadeRestart.store(true, std::memory_order_release);
      break;
    }
    case kParamSideChainLevel:
      sideChainLevels_[pad].store(x, std::memory_order_relaxed);
      break;
    case kParamMode:
      v.mode.store(1, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void CSamplePlayer::SetPadSample(int, int, uint32_t uid, SampleFile* sample) {
  Voice& v = voices_[(uid >> 12) & 0xF];
  Lock lock(writers_);
  // The points first: a note taken with the new sample plays from them.
  if (sample != nullptr) {
    // Points found in a longer sample mean nothing in this one; when the search below finds
    // no crossing they would otherwise stay and leave the pad without a playable range.
    const int32_t n = c_sample_player::FramesOf(*sample);
    if (v.startIndex.load(std::memory_order_relaxed) >= n) v.startIndex.store(0, std::memory_order_relaxed);
    if (v.endIndex.load(std::memory_order_relaxed) >= n) v.endIndex.store(0, std::memory_order_relaxed);
    SearchStart(v, *sample);
    SearchEnd(v, *sample);
  }
  const SampleFile* old = v.sample.exchange(sample, std::memory_order_seq_cst);
  // A render that announced the old one before the exchange may still read it; one that
  // announces after it sees the new one. It is the caller's again once no render reads it.
  if (old == nullptr || old == sample) return;
  while (v.reading.load(std::memory_order_seq_cst) == old) std::this_thread::yield();
}

bool CSamplePlayer::Read(Voice& v, const SampleFile*& s) {
  s = v.sample.load(std::memory_order_seq_cst);
  for (int tries = 0; tries < 4; ++tries) {
    v.reading.store(s, std::memory_order_seq_cst);
    const SampleFile* again = v.sample.load(std::memory_order_seq_cst);
    if (again == s) return true;
    s = again;
  }
  v.reading.store(nullptr, std::memory_order_release);
  return false;
}

void CSamplePlayer::RenderVoice(Voice& v, float* right, float* left) {
  PendingNote& p = v.pending;
  // Only this thread sets idle; a pad with nothing to play and no note waiting costs nothing.
  if (v.idle && !p.ready.load(std::memory_order_relaxed)) return;
  const SampleFile* s = nullptr;
  if (!Read(v, s)) return;  // the voice goes on with the next period
  RenderRead(v, s, right, left);
  // Whatever it read of the sample it read before this.
  v.reading.store(nullptr, std::memory_order_release);
}

void CSamplePlayer::RenderRead(Voice& v, const SampleFile* s, float* right, float* left) {
  PendingNote& p = v.pending;
  // A new sample plays from its start.
  if (s != v.playing) {
    v.playing = s;
    v.position = 0.0f;
  }
  // A note left over from a sample that was taken away is dropped with it.
  if (p.ready.exchange(false, std::memory_order_acquire) && s != nullptr &&
      v.mode.load(std::memory_order_relaxed) == 1) {
    const float increment = static_cast<float>(s->SampleRate()) / rate_ * p.pitchRatio.load(std::memory_order_relaxed);
    // A sample rate of 0 (or a player never initialised) would hold the voice on one sample.
    if (increment > 0.0f && std::isfinite(increment)) {
      v.velocityGain = p.velocityGain.load(std::memory_order_relaxed);
      v.increment = increment;
      v.startOffset = p.startOffset.load(std::memory_order_relaxed);
      v.endCut = p.endCut.load(std::memory_order_relaxed);
      v.idle = false;
      v.position = 0.0f;
      // An end fade longer than the note never resets the gain; start each note at full level.
      v.fadeGain = 1.0f;
    }
  }
  if (s == nullptr || v.idle) return;
  if (v.fadeRestart.exchange(false, std::memory_order_acquire)) v.fadeGain = 1.0f;

  const int32_t n = c_sample_player::FramesOf(*s);
  const int32_t start = v.startOffset;
  const int32_t cut = v.endCut;
  // Points kept from another (longer) sample have no range in this one.
  if (start < 0 || start >= n || cut < 0 || cut >= n) {
    v.idle = true;
    return;
  }
  const int32_t f = n - cut - start;
  v.playableLength = f;
  if (f < 3) {
    v.idle = true;
    return;
  }
  PadMixer::Note note;
  // Both outputs read the first channel.
  note.data = s->Channel(0) + start;
  note.length = f;
  note.increment = v.increment;
  note.rightGain = v.rightGain.load(std::memory_order_relaxed);
  note.leftGain = v.leftGain.load(std::memory_order_relaxed);
  note.velocityGain = v.velocityGain;
  note.fadeLength = v.fadeLength.load(std::memory_order_relaxed);
  PadMixer::Playhead head{v.position, v.fadeGain};
  if (!PadMixer::Mix(note, head, frames_, right, left)) v.idle = true;
  v.position = head.position;
  v.fadeGain = head.fade;
}

void CSamplePlayer::Process(float** /*in*/, float** out) {
  if (frames_ == 0 || out == nullptr) return;
  const std::size_t n = static_cast<std::size_t>(frames_);
  float* left = accumulators_[0].data();
  float* right = accumulators_[1].data();
  float* scLeft = accumulators_[2].data();
  float* scRight = accumulators_[3].data();
  for (std::vector<float>& a : accumulators_) std::fill(a.begin(), a.end(), 0.0f);
  for (int p = 0; p < kPads; ++p) {
    RenderVoice(voices_[p], right, left);
    // The accumulators hold the sum of the pads so far, so each send carries every pad
    // before it as well.
    const float c = sideChainLevels_[p].load(std::memory_order_relaxed);
    if (c != 0.0f) {
      const v4::f4 level = v4::Set1(c);
      std::size_t k = 0;
      for (; k + 4 <= n; k += 4) {
        v4::Store(scLeft + k, v4::MulAdd(v4::Load(scLeft + k), level, v4::Load(left + k)));
        v4::Store(scRight + k, v4::MulAdd(v4::Load(scRight + k), level, v4::Load(right + k)));
      }
      for (; k < n; ++k) {
        scLeft[k] += c * left[k];
        scRight[k] += c * right[k];
      }
    }
  }
  for (int o = 0; o < kOutputs; ++o) std::memcpy(out[o], accumulators_[o].data(), n * sizeof(float));
}
