/*
 * A stereo chorus built from four modulated delay lines, two for each of its two modes. Each line
 * sweeps its delay with a triangle LFO, reads between two taps with first-order allpass
 * interpolation, and smooths the result with a one-pole lowpass. The output is the dry input plus
 * the wet lines of each mode that is on. Reset builds the lines once, and SetParam then sets their
 * rate, tone and the mode. Process runs all four lines side by side in SIMD lanes, block by block
 * between buffer wraps, while ProcessReference runs the same steps one sample at a time.
 */
#include "audio/CJ6Chorus.h"

#include <algorithm>
#include <cmath>

#include "platform/ArmConvert.h"
#include "platform/Simd4.h"

namespace {
namespace cj6_chorus {

constexpr float kTwoPi = 6.2831853f;
// Above this the lines would take more memory than any audio rate needs.
constexpr float kHighestRate = 1.0e6f;

// The triangle travels 4 units per cycle (from -1 to +1 and back), so its per-sample increment is
// four times the rate in Hz divided by the sample rate. For example, 0.5 Hz at 48000 Hz gives
// 2/48000 per sample, which is one full sweep every 96000 samples, or 2 s.
struct LineStart {
  float lfoValue;
  float cyclesPerSecondTimesFour;  // increment = this / rate
};

// Mode I sweeps at 0.5 Hz, mode II at 0.83 Hz; left and right of a mode start at opposite ends.
constexpr LineStart kLineStarts[CJ6Chorus::kLineCount] = {
    {+1.0f, 2.0f},   // mode I left
    {-1.0f, 2.0f},   // mode I right
    {-1.0f, 3.32f},  // mode II left
    {+1.0f, 3.32f},  // mode II right
};

// Feedback coefficient e = exp(-2π c) of the one-pole lowpass. A c of zero, below zero or NaN uses
// 0.01 instead. Example: c = 0.05 gives e ≈ 0.730.
float TonePole(float c) { return std::exp(-kTwoPi * (c > 0.0f ? c : 0.01f)); }

}  // namespace cj6_chorus
}  // namespace

namespace chorus {

// The buffer holds twice 7 ms of samples, and never fewer than 4. At 48000 Hz that is 2 × 336 =
// 672 samples.
Line::Line(float sampleRate, float lfoStart, float lfoIncrement)
    : sampleRate_(sampleRate),
      buffer_(std::max<std::size_t>(2u * arm::ToUint32(std::floor(sampleRate * 7.0f * 0.001f)), 4u), 0.0f),
      lowPass_{0.0f, 0.0f, 0.0f},
      lfo_{lfoStart, lfoIncrement, sampleRate, 1.0f} {
  // Capping the delay at size - 2 keeps the farther tap, one sample beyond t, at most on the
  // oldest sample, which has not yet been overwritten.
  write_ = buffer_.size() - 1;
  longestDelay_ = static_cast<float>(buffer_.size() - 2);
  SetTone(cj6_chorus::TonePole(0.05f));
}

// The magnitude alone sets the speed, because the sweep direction is part of the LFO state.
void Line::SetRateHz(float hz) { lfo_.increment = 4.0f * std::fabs(hz) / lfo_.sampleRate; }

void Line::SetTone(float e) {
  lowPass_.a = 1.0f - e;
  lowPass_.b = e;
}

float Line::Step(float x) {
  // The direction turns at the bounds before the step, so the value can pass ±1 by up to one
  // increment.
  if (lfo_.value >= 1.0f) {
    lfo_.direction = -1.0f;
  } else if (lfo_.value <= -1.0f) {
    lfo_.direction = 1.0f;
  }
  lfo_.value += lfo_.direction * lfo_.increment;

  // The delay in samples spans 0.1 to 0.7 of maxDelayMs_ as the LFO goes from -1 to +1, centred on
  // 0.4.
  float delay = (0.4f + 0.3f * lfo_.value) * maxDelayMs_ * sampleRate_ * 0.001f;
  // Only a sweep far faster than any rate the pages send overshoots the line.
  delay = delay > 0.0f ? std::min(delay, longestDelay_) : 0.0f;
  const int32_t t = arm::ToInt32(delay);
  // eta is one minus the part of the delay beyond the whole samples t. It weights the nearer tap
  // in the interpolation.
  const float eta = 1.0f - (delay - static_cast<float>(t));

  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(buffer_.size());
  const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(write_);
  // The nearer tap lies t samples behind the write position, and the farther tap one sample
  // further back. Both wrap around the buffer.
  std::ptrdiff_t nearer = w - t;
  if (nearer < 0) nearer += size;
  std::ptrdiff_t farther = nearer - 1;
  if (farther < 0) farther += size;

  // First-order allpass interpolation: y = far + eta·(near − previous y). Its state carries from
  // sample to sample, so a jump in the taps shows up as a short transient rather than a click.
  const float y = buffer_[farther] + eta * (buffer_[nearer] - allPassState_);
  allPassState_ = y;
  // With a = 1 − e and b = e, the lowpass has unity gain at DC.
  lowPass_.state = y * lowPass_.a + lowPass_.state * lowPass_.b;
  lastOutput_ = lowPass_.state;

  // The input is written after both taps are read, so even a delay of 0 reads earlier samples.
  buffer_[write_] = x;
  if (++write_ == buffer_.size()) write_ = 0;
  return lastOutput_;
}

}  // namespace chorus

CJ6Chorus::CJ6Chorus() : CEffectBase(&params_) {}

// The lines are built only on the first valid call. Later calls keep them and all their state. A
// rate that is zero or below, NaN, or above the limit leaves no lines, and the chorus then passes
// the dry signal.
void CJ6Chorus::Reset(float sampleRate) {
  if (lines_[0]) return;
  if (!(sampleRate > 0.0f && sampleRate <= cj6_chorus::kHighestRate)) return;
  for (int i = 0; i < kLineCount; ++i) {
    lines_[i] = std::make_unique<chorus::Line>(sampleRate, cj6_chorus::kLineStarts[i].lfoValue,
                                               cj6_chorus::kLineStarts[i].cyclesPerSecondTimesFour / sampleRate);
  }
}

void CJ6Chorus::SetParam(int id, float value) {
  if (!std::isfinite(value)) return;
  // Values come in hundredths: a rate of 50 means 0.5 Hz, and a tone of 5 gives c = 0.05. Rate and
  // tone sent before the lines exist are dropped.
  const float c = value * 0.01f;
  switch (id) {
    case kParamRateI:
    case kParamRateII: {
      const int first = id == kParamRateI ? kModeILeft : kModeIILeft;
      for (int i = first; i < first + 2; ++i) {
        if (lines_[i]) lines_[i]->SetRateHz(c);
      }
      break;
    }
    case kParamMode: {
      // Mode 0 turns on only mode I, mode 1 only mode II, and any other value both.
      const int32_t mode = arm::ToInt32(value);
      params_.modeIOn = mode != 1;
      params_.modeIIOn = mode != 0;
      break;
    }
    case kParamToneI:
    case kParamToneII: {
      const int first = id == kParamToneI ? kModeILeft : kModeIILeft;
      const float e = cj6_chorus::TonePole(c);
      for (int i = first; i < first + 2; ++i) {
        if (lines_[i]) lines_[i]->SetTone(e);
      }
      break;
    }
    default:
      break;
  }
}

template <bool kModeI, bool kModeII>
void CJ6Chorus::Run(const float* inL, const float* inR, float* outL, float* outR, int frames) {
  chorus::Line& iL = *lines_[kModeILeft];
  chorus::Line& iR = *lines_[kModeIRight];
  chorus::Line& iiL = *lines_[kModeIILeft];
  chorus::Line& iiR = *lines_[kModeIIRight];
  for (int i = 0; i < frames; ++i) {
    const float xl = inL[i];
    const float xr = inR[i];
    float wetL = 0.0f;
    float wetR = 0.0f;
    if constexpr (kModeI) {
      wetL += iL.Step(xl);
      wetR += iR.Step(xr);
    }
    if constexpr (kModeII) {
      wetL += iiL.Step(xl);
      wetR += iiR.Step(xr);
    }
    outL[i] = xl + wetL;
    outR[i] = xr + wetR;
  }
}

template <bool kModeI, bool kModeII>
void CJ6Chorus::RunLanes(const float* inL, const float* inR, float* outL, float* outR, int frames) {
  // The lanes step their write positions together, so a block is cut where any line wraps.
  const uint32_t size = static_cast<uint32_t>(lines_[0]->buffer_.size());
  while (frames > 0) {
    uint32_t n = static_cast<uint32_t>(frames);
    for (const auto& line : lines_) n = std::min(n, size - static_cast<uint32_t>(line->write_));
    RunLanesSegment<kModeI, kModeII>(inL, inR, outL, outR, static_cast<int>(n));
    inL += n;
    inR += n;
    outL += n;
    outR += n;
    frames -= static_cast<int>(n);
  }
}

// Line::Step's operations in its order, one line per lane; no write position wraps within
// the segment. Lanes of a mode that is off run on but are neither written nor stored back.
template <bool kModeI, bool kModeII>
void CJ6Chorus::RunLanesSegment(const float* inL, const float* inR, float* outL, float* outR, int frames) {
  using namespace v4;
  chorus::Line* l[kLineCount];
  for (int k = 0; k < kLineCount; ++k) l[k] = lines_[k].get();
  auto lanes = [&l](auto field) { return Set(field(*l[0]), field(*l[1]), field(*l[2]), field(*l[3])); };
  f4 value = lanes([](const chorus::Line& x) { return x.lfo_.value; });
  f4 direction = lanes([](const chorus::Line& x) { return x.lfo_.direction; });
  const f4 increment = lanes([](const chorus::Line& x) { return x.lfo_.increment; });
  const f4 maxDelayMs = lanes([](const chorus::Line& x) { return x.maxDelayMs_; });
  const f4 sampleRate = lanes([](const chorus::Line& x) { return x.sampleRate_; });
  const f4 longest = lanes([](const chorus::Line& x) { return x.longestDelay_; });
  const f4 toneA = lanes([](const chorus::Line& x) { return x.lowPass_.a; });
  const f4 toneB = lanes([](const chorus::Line& x) { return x.lowPass_.b; });
  f4 allPass = lanes([](const chorus::Line& x) { return x.allPassState_; });
  f4 lowPass = lanes([](const chorus::Line& x) { return x.lowPass_.state; });
  alignas(16) int32_t start[4];
  for (int k = 0; k < 4; ++k) start[k] = static_cast<int32_t>(l[k]->write_);
  i4 writeI = LoadI(start);
  float* base[4];
  for (int k = 0; k < 4; ++k) base[k] = l[k]->buffer_.data();
  float* written[4];
  for (int k = 0; k < 4; ++k) written[k] = base[k] + start[k];

  const f4 zero = Set1(0.0f), one = Set1(1.0f), minusOne = Set1(-1.0f);
  const i4 sizeI = Set1I(static_cast<int32_t>(l[0]->buffer_.size()));
  const i4 oneI = Set1I(1);
  const f4 centre = Set1(0.4f), swing = Set1(0.3f), perMs = Set1(0.001f);
  alignas(16) int32_t nearer[4], farther[4];
  alignas(16) float nearV[4], farV[4], y[4];
  for (int i = 0; i < frames; ++i) {
    // The same turn-then-step rule as Line::Step, one lane per line.
    direction = Select(CmpGe(value, one), minusOne, Select(CmpGe(minusOne, value), one, direction));
    value = MulAdd(value, direction, increment);
    f4 delay = Mul(Mul(Mul(MulAdd(centre, swing, value), maxDelayMs), sampleRate), perMs);
    // std::min(delay, longest) is delay unless longest < delay; NaN and below 0 give 0.
    delay = Select(CmpGt(delay, zero), Select(CmpLt(longest, delay), longest, delay), zero);
    const i4 t = ToInt32Sat(delay);
    const f4 whole = FromInt(t);
    const f4 eta = Sub(one, Sub(delay, whole));
    // The integer lanes have no comparison; their values convert exactly.
    const i4 nearI = SubI(writeI, t);
    // Select works on float lanes, so the integer positions pass through it as raw bits. Only the
    // sign test converts them to float.
    const i4 nearW = Bits(Select(CmpLt(FromInt(nearI), zero), FromBits(AddI(nearI, sizeI)), FromBits(nearI)));
    const i4 farI = SubI(nearW, oneI);
    const i4 farW = Bits(Select(CmpLt(FromInt(farI), zero), FromBits(AddI(farI, sizeI)), FromBits(farI)));
    StoreI(nearer, nearW);
    StoreI(farther, farW);
    // The taps of each lane sit in a different buffer, so they are gathered one by one.
    for (int k = 0; k < 4; ++k) {
      nearV[k] = base[k][nearer[k]];
      farV[k] = base[k][farther[k]];
    }
    allPass = MulAdd(Load(farV), eta, Sub(Load(nearV), allPass));
    lowPass = Add(Mul(allPass, toneA), Mul(lowPass, toneB));
    Store(y, lowPass);

    const float xl = inL[i];
    const float xr = inR[i];
    float wetL = 0.0f;
    float wetR = 0.0f;
    if constexpr (kModeI) {
      wetL += y[kModeILeft];
      wetR += y[kModeIRight];
      // Writes need no wrap check, because RunLanes ends each segment where a write position would
      // wrap.
      written[kModeILeft][i] = xl;
      written[kModeIRight][i] = xr;
    }
    if constexpr (kModeII) {
      wetL += y[kModeIILeft];
      wetR += y[kModeIIRight];
      written[kModeIILeft][i] = xl;
      written[kModeIIRight][i] = xr;
    }
    outL[i] = xl + wetL;
    outR[i] = xr + wetR;
    writeI = AddI(writeI, oneI);
  }

  alignas(16) float v[4], d[4], ap[4], lp[4];
  Store(v, value);
  Store(d, direction);
  Store(ap, allPass);
  Store(lp, lowPass);
  for (int k = 0; k < 4; ++k) {
    // Lanes of a mode that is off are not stored back. Their lines stay exactly as they were, as
    // they would in Run, which does not step them.
    const bool on = k < kModeIILeft ? kModeI : kModeII;
    if (!on) continue;
    chorus::Line& line = *l[k];
    line.lfo_.value = v[k];
    line.lfo_.direction = d[k];
    line.allPassState_ = ap[k];
    line.lowPass_.state = lp[k];
    line.lastOutput_ = lp[k];
    line.write_ += static_cast<std::size_t>(frames);
    // A segment never writes past the wrap, so write_ reaches at most the size and goes back to 0
    // there.
    if (line.write_ == line.buffer_.size()) line.write_ = 0;
  }
}

void CJ6Chorus::Process(float** in, float** out, int frames, float level) {
  if (frames <= 0) return;
  // Until Reset has built the lines, the scalar path's dry copy is used.
  if (!lines_[0]) {
    ProcessReference(in, out, frames, level);
    return;
  }
  if (params_.modeIOn && params_.modeIIOn) {
    RunLanes<true, true>(in[0], in[1], out[0], out[1], frames);
  } else if (params_.modeIOn) {
    RunLanes<true, false>(in[0], in[1], out[0], out[1], frames);
  } else if (params_.modeIIOn) {
    RunLanes<false, true>(in[0], in[1], out[0], out[1], frames);
  }
}

// The scalar path. It steps the lines in the same order of operations as the SIMD path.
void CJ6Chorus::ProcessReference(float** in, float** out, int frames, float /*level*/) {
  if (frames <= 0) return;
  if (!lines_[0]) {
    // Nothing to add before the lines exist: the dry signal passes.
    for (int c = 0; c < 2; ++c) {
      if (out[c] != in[c]) std::copy(in[c], in[c] + frames, out[c]);
    }
    return;
  }
  if (params_.modeIOn && params_.modeIIOn) {
    Run<true, true>(in[0], in[1], out[0], out[1], frames);
  } else if (params_.modeIOn) {
    Run<true, false>(in[0], in[1], out[0], out[1], frames);
  } else if (params_.modeIIOn) {
    Run<false, true>(in[0], in[1], out[0], out[1], frames);
  }
}

// Clears the delay contents and filter states. LFO positions, rates, tones and the mode are kept.
void CJ6Chorus::ClearState() {
  for (auto& line : lines_) {
    if (!line) continue;
    std::fill(line->buffer_.begin(), line->buffer_.end(), 0.0f);
    line->lastOutput_ = 0.0f;
    line->lowPass_.state = 0.0f;
    line->allPassState_ = 0.0f;
  }
}
