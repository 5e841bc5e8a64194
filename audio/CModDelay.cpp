/*
 * Runs a stereo modulated delay in three modes, flanger, chorus and vibrato, with one LFO driving
 * the delay time of both channels alike. SetParam stores the rate, depth, feedback and mode, and
 * Apply pushes the waveform, LFO increment and feedback onto the parts. Each Process block looks
 * up the mode row and fixes feedback and dry and wet levels. It then turns LFO samples into
 * per-frame delay times, in chunks of 64 and four at a time, while ProcessReference maps one frame
 * at a time. Reset must run first so the lines are sized and the LFO knows its rate.
 */
#include "audio/CModDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/ArmConvert.h"
#include "platform/Simd4.h"

namespace {
namespace c_mod_delay {

// Longest line in milliseconds; the largest delay any mode reaches is 25 + 15 = 40 ms.
constexpr float kLineMs = 100.0f;

// Per mode: the LFO value l (depth-scaled) becomes o = clamp(offset + scale * l, low, high)
// and the delay baseMs + spanMs * o; the flanger alone feeds back.
struct ModeRow {
  float offset;
  float scale;
  float low;
  float high;
  float baseMs;
  float spanMs;
  bool feedsBack;
  float dryDb;
  float wetDb;
};

// Traced at full depth with l from -1 to 1: the flanger's o spans 0..1 and its delay 0.1..7.1 ms,
// the chorus 10..40 ms, and the vibrato 0..7 ms with its dry path at -96 dB.
constexpr ModeRow kModes[] = {
    {0.5f, 0.5f, 0.0f, 1.0f, 0.1f, 7.0f, true, -3.0f, -3.0f},      // flanger
    {0.0f, 1.0f, -1.0f, 1.0f, 25.0f, 15.0f, false, 0.0f, -3.0f},   // chorus
    {0.0f, 1.0f, -1.0f, 1.0f, 3.5f, 3.5f, false, -96.0f, 0.0f},    // vibrato
};
constexpr int kModeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);

}  // namespace c_mod_delay
}  // namespace

CModDelay::CModDelay() : CEffectBase(&params_) {
  // Reseeds the process-wide std::rand sequence from the clock at each construction.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void CModDelay::Reset(float sampleRate) {
  for (AudioDelay* d : {&left_, &right_}) {
    d->SetMaxDelayMs(c_mod_delay::kLineMs);
    d->Reset(sampleRate);
  }
  lfo_.Reset(sampleRate);
}

void CModDelay::SetParam(int id, float value) {
  // Non-finite values are dropped before anything is stored or applied.
  if (!std::isfinite(value)) return;
  switch (id) {
    case kParamRate:
      params_.lfoRateHz = value;
      break;
    case kParamDepth:
      params_.depthPercent = value;
      break;
    case kParamFeedback:
      params_.feedbackPercent = value;
      break;
    case kParamMode: {
      const int32_t mode = arm::ToInt32(value);
      // An out-of-range mode keeps the previous one but still reaches Apply; the check keeps
      // kModes indexing in bounds.
      if (mode >= 0 && mode < c_mod_delay::kModeCount) params_.mode = mode;
      break;
    }
    default:
      // Unknown ids skip Apply.
      return;
  }
  Apply();
}

void CModDelay::Apply() {
  lfo_.SetWaveform(params_.mode == kVibrato ? LFO::kSine : LFO::kTriangle);
  // The increment is recomputed only when the rate changes: 2 Hz at 48000 Hz gives about 4.17e-5
  // per sample, and a sample rate of 0 gives 0.
  if (params_.lfoRateHz != lfo_.Frequency()) {
    lfo_.SetFrequency(params_.lfoRateHz);
    const float rate = lfo_.SampleRate();
    lfo_.SetIncrement(rate > 0.0f ? params_.lfoRateHz / rate : 0.0f);
  }
  for (AudioDelay* d : {&left_, &right_}) {
    // Process overrides this per block, with 0 for the modes that do not feed back.
    d->SetFeedback(params_.feedbackPercent);
    d->UpdateDelaySamples();
  }
}

namespace {
namespace c_mod_delay {

// Feedback and levels are fixed for the block: set once, as setting them every frame would
// change nothing after the first.
const ModeRow& PrepareBlock(const CModDelay::Params& p, AudioDelay& left, AudioDelay& right) {
  // SetParam only stores modes inside the table, so this index stays in range.
  const ModeRow& m = kModes[p.mode];
  const float feedback = m.feedsBack ? p.feedbackPercent : 0.0f;
  for (AudioDelay* d : {&left, &right}) {
    d->SetFeedback(feedback);
    d->SetDryLevelDb(m.dryDb);
    d->SetWetLevelDb(m.wetDb);
  }
  return m;
}

}  // namespace c_mod_delay
}  // namespace

void CModDelay::Process(float** in, float** out, int frames, float level) {
  if (frames <= 0) return;
  const c_mod_delay::ModeRow& m = c_mod_delay::PrepareBlock(params_, left_, right_);
  using namespace v4;
  const f4 depth = Set1(params_.depthPercent / 100.0f);
  const f4 offset = Set1(m.offset), scale = Set1(m.scale), low = Set1(m.low), high = Set1(m.high);
  const f4 baseMs = Set1(m.baseMs), spanMs = Set1(m.spanMs);
  constexpr int kChunk = 64;
  alignas(16) float ms[kChunk] = {};  // the last group of four may reach past the frames
  for (int done = 0; done < frames;) {
    const int n = std::min(kChunk, frames - done);
    // The buffer first holds LFO values, then the loop below overwrites them in place with delay
    // times in milliseconds.
    lfo_.RenderNormal(ms, n);
    // Because kChunk is a multiple of four, the last group never leaves the buffer even when n is
    // not.
    for (int i = 0; i < n; i += 4) {
      // std::clamp(v, low, high): low if v < low, else high if high < v, else v.
      const f4 o = MulAdd(offset, scale, Mul(depth, Load(ms + i)));
      const f4 clamped = Select(CmpLt(o, low), low, Select(CmpLt(high, o), high, o));
      // With chorus, full depth and an LFO value of 0.5, this stores 25 + 15 * 0.5 = 32.5 ms.
      Store(ms + i, MulAdd(baseMs, spanMs, clamped));
    }
    // Both channels read the same delay times, so the modulation is identical left and right.
    left_.ProcessBlock(in[0] + done, ms, level, out[0] + done, n);
    right_.ProcessBlock(in[1] + done, ms, level, out[1] + done, n);
    done += n;
  }
}

void CModDelay::ProcessReference(float** in, float** out, int frames, float level) {
  if (frames <= 0) return;
  const c_mod_delay::ModeRow& m = c_mod_delay::PrepareBlock(params_, left_, right_);
  const float depth = params_.depthPercent / 100.0f;
  const float* inL = in[0];
  const float* inR = in[1];
  float* outL = out[0];
  float* outR = out[1];
  for (int i = 0; i < frames; ++i) {
    // Depth scales the LFO before the offset and clamp, matching the vector path in Process.
    const float l = depth * lfo_.RenderOutput().normal;
    const float o = std::clamp(m.offset + m.scale * l, m.low, m.high);
    const float ms = m.baseMs + m.spanMs * o;
    left_.SetDelayMs(ms, ms);
    right_.SetDelayMs(ms, ms);
    const float xl = inL[i];
    const float xr = inR[i];
    outL[i] = level * left_.ProcessSample(xl);
    outR[i] = level * right_.ProcessSample(xr);
  }
}

// Only the delay lines are cleared; the LFO keeps its phase.
void CModDelay::ClearState() {
  left_.ClearState();
  right_.ClearState();
}
