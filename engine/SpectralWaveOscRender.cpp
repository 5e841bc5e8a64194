// The block render of SpectralWaveOsc: phases, bend, table reads and the stereo mix.
#include <sched.h>

#include <algorithm>

#include "platform/ProfilingBuffer.h"
#include "numeric/MathTables.h"
#include "engine/SpectralWaveOsc.h"
#include "engine/Unison.h"
#include "platform/ArmConvert.h"
#include "platform/Simd4.h"

namespace {
namespace spectral_wave_osc_render {

constexpr float kTwo32 = 4294967296.0f;
constexpr float kInvTwo32 = 1.0f / 4294967296.0f;
constexpr float kInvTwo24 = 1.0f / 16777216.0f;
// Output level by unison count 1..4.
constexpr float kOutputGain[SpectralWaveOsc::kMaxUnison] = {0.5f, 0.45f, 0.4f, 0.35f};

// How the phase bend runs over a block: b > 0 in every sample (x^e), b = 0 in every
// sample (no bend), or either way from sample to sample.
enum BendMode : int { kBendMixed, kBendUp, kBendFlat };

constexpr uint16_t kStageRender = 51;
constexpr uint16_t kStageRenderEnd = 52;

void Mark(uint8_t event, uint16_t stage, uint16_t subStage) {
  const int cpu = sched_getcpu();
  ProfilingBuffer::Write(event, static_cast<uint8_t>(cpu < 0 ? 0 : cpu), stage, subStage, 0);
}

// Four samples from k of a per-sample buffer of `frames` values; null and the padding
// beyond the block read 0.
inline v4::f4 LoadGroup(const float* p, int32_t k, int32_t frames) {
  if (!p) return v4::Set1(0.0f);
  if (k + 4 <= frames) return v4::Load(p + k);
  alignas(16) float t[4] = {};
  for (int32_t l = 0; k + l < frames; ++l) t[l] = p[k + l];
  return v4::Load(t);
}

inline void StoreGroup(float* p, int32_t k, int32_t frames, v4::f4 v) {
  if (k + 4 <= frames) {
    v4::Store(p + k, v);
    return;
  }
  alignas(16) float t[4];
  v4::Store(t, v);
  for (int32_t l = 0; k + l < frames; ++l) p[k + l] = t[l];
}

// Linear interpolation between table points j and j + 1 (point 256 is the guard).
inline v4::f4 ReadTable(const float* table, v4::u4 index, v4::f4 fraction) {
  v4::f4 t0;
  v4::f4 t1;
  v4::GatherPairs(table, v4::AsInt(index), t0, t1);
  return v4::MulAdd(t0, v4::Sub(t1, t0), fraction);
}

// One unison voice's part of a block: what it reads, and the phase state it carries on.
struct VoiceRun {
  const float* fmProduct;
  const uint32_t* phaseOffset;
  const float* ramp;
  const float* exponent;
  const uint32_t* bendUp;
  const uint32_t* bendDown;
  uint32_t* raw;          // the voice's phases of the block
  const float* previous;  // the table the block fades from
  const float* next;      // and the one it fades to
  bool steady;            // the two are equal
  float base;             // the voice's frequency over the sample rate
  int32_t restartAt;      // the sample the voice restarts at, or -1
  uint32_t restartPhase;
  float restartValue;
  int32_t counter;        // the restart counter at the first group
  float rowLeft;
  float rowRight;
  float* sumLeft;         // the voices mixed so far, added to
  float* sumRight;
  int32_t frames;
  int32_t padded;
  uint32_t accumulator;  // in and out
  uint32_t phase;        // the last phase, in and out
  bool publish;          // in and out: a new cycle began or the display asked
};

// The voice's phase run over the block, four samples at a time as running sums of the
// increments; the group that holds the restart sample, and the block's end, go sample by
// sample, and the padding beyond the block holds the last phase.
void RunPhases(VoiceRun& r) {
  const v4::f4 two32 = v4::Set1(kTwo32);
  const v4::f4 one = v4::Set1(1.0f);
  const v4::u4 none = v4::Set1U(0u);
  const v4::f4 base = v4::Set1(r.base);
  const float* fmProduct = r.fmProduct;
  const uint32_t* offset = r.phaseOffset;
  uint32_t* raw = r.raw;
  const int32_t frames = r.frames;
  const int32_t restartAt = r.restartAt;
  // Whole groups before the one that restarts, and from it on.
  const int32_t whole = frames / 4 * 4;
  const int32_t restartGroup = restartAt >= 0 ? restartAt / 4 * 4 : r.padded;
  bool publish = r.publish;
  v4::u4 runLast = v4::Set1U(r.accumulator);  // the accumulator in every lane
  v4::u4 phaseLast = v4::Set1U(r.phase);      // the last phase in lane 3
  v4::u4 wrapped = none;
  auto vectorGroups = [&](int32_t from, int32_t to) {
    for (int32_t k = from; k < to; k += 4) {
      // Linear FM: an FM product of -1 or below stops the voice.
      v4::u4 sum = v4::ToUint32Sat(v4::Mul(v4::Mul(base, v4::Add(one, v4::Load(fmProduct + k))), two32));
      sum = v4::AddU(sum, v4::ExtractU<3>(none, sum));
      sum = v4::AddU(sum, v4::ExtractU<2>(none, sum));
      const v4::u4 run = v4::AddU(runLast, sum);
      const v4::u4 p = v4::AddU(run, v4::LoadU(offset + k));
      v4::StoreU(raw + k, p);
      // A phase below the one before it has wrapped: the cycle starts again.
      wrapped = v4::OrU(wrapped, v4::CmpLtU(p, v4::ExtractU<3>(phaseLast, p)));
      runLast = v4::BroadcastLastU(run);
      phaseLast = p;
    }
  };
  auto scalarGroup = [&](int32_t k) {
    alignas(16) uint32_t lanes[4];
    alignas(16) uint32_t steps[4];
    v4::StoreU(steps, v4::ToUint32Sat(v4::Mul(v4::Mul(base, v4::Add(one, v4::Load(fmProduct + k))), two32)));
    v4::StoreU(lanes, runLast);
    uint32_t a = lanes[3];
    v4::StoreU(lanes, phaseLast);
    uint32_t prev = lanes[3];
    for (int32_t l = 0; l < 4; ++l) {
      const int32_t n = k + l;
      if (n < frames) {
        if (n == restartAt) {
          a = r.restartPhase;
          publish = true;
        } else {
          a += steps[l];
        }
        const uint32_t q = a + offset[n];
        publish = publish || q < prev;
        prev = q;
      }
      raw[n] = prev;
    }
    runLast = v4::Set1U(a);
    phaseLast = v4::Set1U(prev);
  };
  const int32_t firstEnd = std::min(restartGroup, whole);
  vectorGroups(0, firstEnd);
  int32_t k = firstEnd;
  if (k < r.padded && k == restartGroup) {
    scalarGroup(k);
    k += 4;
    vectorGroups(k, whole);
    k = std::max(k, whole);
  }
  for (; k < r.padded; k += 4) scalarGroup(k);
  alignas(16) uint32_t lanes[4];
  v4::StoreU(lanes, runLast);
  r.accumulator = lanes[3];
  v4::StoreU(lanes, phaseLast);
  r.phase = lanes[3];
  v4::StoreU(lanes, wrapped);
  r.publish = publish || (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
}

// The voice's phases through the bend and the table reads, added into the mix.
template <int Mode>
void MixVoice(const VoiceRun& r) {
  const v4::f4 two32 = v4::Set1(kTwo32);
  const v4::f4 one = v4::Set1(1.0f);
  const v4::f4 invTwo32 = v4::Set1(kInvTwo32);
  const v4::f4 invTwo24 = v4::Set1(kInvTwo24);
  const v4::u4 fracMask = v4::Set1U(0xFFFFFFu);
  const v4::f4 rowLeft = v4::Set1(r.rowLeft);
  const v4::f4 rowRight = v4::Set1(r.rowRight);
  const float* const previous = r.previous;
  const float* const next = r.next;
  const uint32_t* const raw = r.raw;
  const float* const exponent = r.exponent;
  float* const sumLeft = r.sumLeft;
  float* const sumRight = r.sumRight;
  auto bent = [&](int32_t k) {
    const v4::f4 x = v4::Mul(v4::FromUint(v4::LoadU(raw + k)), invTwo32);
    v4::f4 y = x;
    if constexpr (Mode == kBendUp) {
      y = fastPow4(x, v4::Load(exponent + k));
    } else if constexpr (Mode == kBendMixed) {
      const v4::f4 e = v4::Load(exponent + k);
      const v4::f4 early = fastPow4(x, e);
      const v4::f4 late = v4::Sub(one, fastPow4(v4::Sub(one, x), e));
      y = v4::Select(v4::LoadU(r.bendUp + k), early, v4::Select(v4::LoadU(r.bendDown + k), late, x));
    }
    return v4::ToUint32Sat(v4::Mul(y, two32));
  };
  auto add = [&](int32_t k, v4::f4 value) {
    v4::Store(sumLeft + k, v4::MulAdd(v4::Load(sumLeft + k), value, rowLeft));
    v4::Store(sumRight + k, v4::MulAdd(v4::Load(sumRight + k), value, rowRight));
  };
  int32_t k = 0;
  // A restarting voice's first groups go from the running waveform, read plainly, to the
  // value the voice restarts at.
  if (r.restartAt >= 0) {
    const float* window = PhaseRestart::Window();
    for (int32_t c = r.counter; c > 0 && k < r.padded; c -= 4, k += 4) {
      const v4::u4 index = v4::ShiftRightU<24>(bent(k));
      add(k, v4::Add(v4::Mul(v4::Gather(previous, index), v4::Load(window + 12 - c)),
                     v4::Mul(v4::Set1(r.restartValue), v4::Load(window + 24 - c))));
    }
  }
  const int32_t padded = r.padded;
  if (r.steady) {
    // The fade between equal tables gives the table's own values.
    for (; k < padded; k += 4) {
      const v4::u4 b = bent(k);
      // Below 2^24 the signed conversion is exact.
      const v4::f4 fraction = v4::Mul(v4::FromInt(v4::AsInt(v4::AndU(b, fracMask))), invTwo24);
      add(k, ReadTable(next, v4::ShiftRightU<24>(b), fraction));
    }
    return;
  }
  const float* const ramp = r.ramp;
  for (; k < padded; k += 4) {
    const v4::u4 b = bent(k);
    const v4::u4 index = v4::ShiftRightU<24>(b);
    const v4::f4 fraction = v4::Mul(v4::FromInt(v4::AsInt(v4::AndU(b, fracMask))), invTwo24);
    const v4::f4 newValue = ReadTable(next, index, fraction);
    const v4::f4 oldValue = ReadTable(previous, index, fraction);
    add(k, v4::MulAdd(oldValue, v4::Sub(newValue, oldValue), v4::Load(ramp + k)));
  }
}

}  // namespace spectral_wave_osc_render
}  // namespace

void SpectralWaveOsc::Render(float* outLeft, float* outRight, const float* fm, float fmAmount, float frequency,
                             float bmAmount, const float* pm, const float* bm) {
  const int32_t frames = frames_;
  restart_.Take();
  if (!wavetable_.load(std::memory_order_acquire)) {
    std::fill(outLeft, outLeft + frames, 0.0f);
    std::fill(outRight, outRight + frames, 0.0f);
    return;
  }
  ApplyPending();
  const int32_t count = count_;

  const bool profiling = ProfilingBuffer::Enabled();
  if (profiling) spectral_wave_osc_render::Mark(1, spectral_wave_osc_render::kStageRender, 0);

  if (frequency != frequency_) {
    frequency_ = frequency;
    detuneOctaves_.store(detuneSemitones_.load(std::memory_order_relaxed) / 12.0f, std::memory_order_relaxed);
  }

  float gainLeft = 0.0f;
  float gainRight = 0.0f;
  if (!mute_.load(std::memory_order_relaxed)) {
    unison::PanGains(*inputs_[kInputPan] + pan_.value, 0.5f * spectral_wave_osc_render::kOutputGain[count - 1], gainLeft, gainRight);
  }

  const double d = static_cast<double>(*inputs_[kInputDetune] / 12.0f) +
                   static_cast<double>(detuneOctaves_.load(std::memory_order_relaxed));
  unison::Frequencies(frequency_, frequency_ * ratio_, count, d, unisonFreq_);

  if (profiling) spectral_wave_osc_render::Mark(2, spectral_wave_osc_render::kStageRenderEnd, spectral_wave_osc_render::kStageRender);

  RenderVoices(outLeft, outRight, fm, fmAmount, pm, bm, bmAmount, count, gainLeft, gainRight);
}

void SpectralWaveOsc::RenderVoices(float* outLeft, float* outRight, const float* fm, float fmAmount,
                                   const float* pm, const float* bm, float bmAmount, int32_t count,
                                   float gainLeft, float gainRight) {
  const int32_t frames = frames_;
  const int32_t padded = paddedFrames_;
  const v4::f4 two32 = v4::Set1(spectral_wave_osc_render::kTwo32);
  const v4::f4 one = v4::Set1(1.0f);
  const v4::f4 zero = v4::Set1(0.0f);
  const float phase = phase_.value;

  // FM product and phase offset.
  {
    const v4::f4 amount = v4::Set1(fmAmount);
    const v4::u4 phi = v4::Set1U(arm::ToUint32(phase * spectral_wave_osc_render::kTwo32));
    for (int32_t k = 0; k < padded; k += 4) {
      v4::Store(rows_.fmProduct.data() + k, v4::Mul(spectral_wave_osc_render::LoadGroup(fm, k, frames), amount));
      // Saturating: a PM below 0 adds nothing, 1 or more almost a whole cycle.
      v4::StoreU(rows_.phaseOffset.data() + k, v4::AddU(v4::ToUint32Sat(v4::Mul(spectral_wave_osc_render::LoadGroup(pm, k, frames), two32)), phi));
    }
  }

  // The phase bend's exponent for each group: the unrefined estimate, as the bend curve was
  // voiced; |b| of 1 and above gives 50. Whether the whole block bends one way, or not at
  // all, decides which curves the groups need.
  const float bendValue = bend_.load(std::memory_order_relaxed);
  spectral_wave_osc_render::BendMode mode = spectral_wave_osc_render::kBendFlat;
  if (!(bendValue == 0.0f && (!bm || bmAmount == 0.0f))) {
    const v4::f4 bend = v4::Set1(bendValue);
    const v4::f4 bendAmount = v4::Set1(bmAmount);
    const v4::f4 limit = v4::Set1(1.02f);
    v4::u4 allUp = v4::Set1U(~0u);
    v4::u4 allFlat = v4::Set1U(~0u);
    for (int32_t k = 0; k < padded; k += 4) {
      const v4::f4 b = v4::MulAdd(bend, spectral_wave_osc_render::LoadGroup(bm, k, frames), bendAmount);
      v4::Store(rows_.exponent.data() + k, v4::RecipEstimate(v4::Sub(limit, v4::Min(one, v4::Abs(b)))));
      const v4::u4 up = v4::CmpGt(b, zero);
      const v4::u4 down = v4::CmpLt(b, zero);
      v4::StoreU(rows_.bendUp.data() + k, up);
      v4::StoreU(rows_.bendDown.data() + k, down);
      allUp = v4::AndU(allUp, up);
      allFlat = v4::AndU(allFlat, v4::AndU(v4::CmpGe(b, zero), v4::CmpGe(zero, b)));
    }
    alignas(16) uint32_t up[4];
    alignas(16) uint32_t flat[4];
    v4::StoreU(up, allUp);
    v4::StoreU(flat, allFlat);
    mode = (up[0] & up[1] & up[2] & up[3]) ? spectral_wave_osc_render::kBendUp : (flat[0] & flat[1] & flat[2] & flat[3]) ? spectral_wave_osc_render::kBendFlat : spectral_wave_osc_render::kBendMixed;
  }

  const float spread = count > 1 ? spread_.value : 0.0f;
  const double w = 1.0 / std::max(static_cast<double>(spread) + 1.0, 2.0);
  // Where the restarted waveform begins: the phase control and the phase modulation of the
  // restart sample.
  const float pmAtRestart = (pm && frames > PhaseRestart::kSample) ? pm[PhaseRestart::kSample] : 0.0f;
  const float rate = static_cast<float>(sampleRate_);

  spectral_wave_osc_render::VoiceRun r{};
  r.fmProduct = rows_.fmProduct.data();
  r.phaseOffset = rows_.phaseOffset.data();
  r.ramp = rows_.ramp.data();
  r.exponent = rows_.exponent.data();
  r.bendUp = rows_.bendUp.data();
  r.bendDown = rows_.bendDown.data();
  r.raw = rows_.raw.data();
  r.counter = restart_.Counter();
  r.sumLeft = rows_.sumLeft.data();
  r.sumRight = rows_.sumRight.data();
  r.frames = frames;
  r.padded = padded;
  std::fill(rows_.sumLeft.begin(), rows_.sumLeft.end(), 0.0f);
  std::fill(rows_.sumRight.begin(), rows_.sumRight.end(), 0.0f);
  // The voices one after the other, each over the whole block, and added into the sums in
  // voice order as a group-by-group mix would: a voice's tables, gains and phase state stay in
  // registers through its block instead of being fetched again for every group.
  for (int32_t v = 0; v < count; ++v) {
    if (newTable_[v].load()) {
      newTable_[v].store(0);
      tableIndex_[v].fetch_xor(1);
    }
    const int32_t k = tableIndex_[v].load();
    r.previous = previous_[k];
    r.next = next_[k];
    r.steady = steady_[k];
    r.base = rate > 0.0f ? unisonFreq_[v] / rate : 0.0f;
    r.restartAt = restart_.SampleFor(v);
    r.restartPhase = restart_.RestartPhase(v);
    r.restartValue = next_[k][RestartIndex(kTableLength, restart_.Offset(v) + phase + pmAtRestart)];
    r.rowLeft = gainRows_[0][v];
    r.rowRight = gainRows_[1][v];
    r.accumulator = accumulator_[v];
    r.phase = previousPhase_[v];
    r.publish = displayRefresh_[v] != 0;
    spectral_wave_osc_render::RunPhases(r);
    if (mode == spectral_wave_osc_render::kBendUp) spectral_wave_osc_render::MixVoice<spectral_wave_osc_render::kBendUp>(r);
    else if (mode == spectral_wave_osc_render::kBendFlat) spectral_wave_osc_render::MixVoice<spectral_wave_osc_render::kBendFlat>(r);
    else spectral_wave_osc_render::MixVoice<spectral_wave_osc_render::kBendMixed>(r);
    accumulator_[v] = r.accumulator;
    previousPhase_[v] = r.phase;
    if (r.publish) {
      displayRefresh_[v] = 0;
      display_.store(next_[lastBuilt_], std::memory_order_relaxed);
    }
  }

  const v4::f4 mid = v4::Set1(static_cast<float>(w));
  const v4::f4 side = v4::Set1(static_cast<float>(w * static_cast<double>(spread)));
  const v4::f4 outGainLeft = v4::Set1(gainLeft);
  const v4::f4 outGainRight = v4::Set1(gainRight);
  for (int32_t k = 0; k < padded; k += 4) {
    const v4::f4 sumLeft = v4::Load(rows_.sumLeft.data() + k);
    const v4::f4 sumRight = v4::Load(rows_.sumRight.data() + k);
    const v4::f4 m = v4::Mul(mid, v4::Add(sumLeft, sumRight));
    const v4::f4 s = v4::Mul(side, v4::Sub(sumLeft, sumRight));
    spectral_wave_osc_render::StoreGroup(outLeft, k, frames, v4::Mul(v4::Sub(m, s), outGainLeft));
    spectral_wave_osc_render::StoreGroup(outRight, k, frames, v4::Mul(v4::Add(m, s), outGainRight));
  }
  restart_.EndGroups(padded / 4);
}
