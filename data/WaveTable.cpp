/*
 * Builds a table of kVariants single-cycle waves of kSize samples each, from a sample file or from
 * 16-bit data, and analyses each wave's spectrum on demand. The constructor allocates five shared
 * blocks and points each variant at its own slice of them. A load converts the input to values on
 * 16-bit steps in raw_ and hashes them. It then either copies whole frames straight into the
 * variants or crossfades between the frames it has. AnalyseVariant fills a variant's spectrum,
 * magnitudes, phases, unit phasors and a packed scan row; loading sets bins to 0, which marks a
 * variant as needing analysis.
 */
#include "data/WaveTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "data/ContentHash.h"
#include "data/SampleFile.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace wave_table {

// Sample count across all variants, and so the length of each shared block.
constexpr std::size_t kBlock = std::size_t{WaveTable::kVariants} * WaveTable::kSize;
// From this many samples on, the first 256 frames are taken as they are.
constexpr std::size_t kDirectSamples = kBlock;

// The table holds 16-bit data whatever the file stored. Out-of-range values clamp (a plain
// narrowing would wrap 1.5 to a large negative value) and NaN reads as 0.
float Quantise16(float x) {
  // Worked example: 1.5 gives 49150.5, which clamps to 32767 and reads back as 1.0.
  const int32_t q = std::clamp(arm::ToInt32(x * 32767.0f), -32767, 32767);
  // After the clamp the int16 cast is exact, so the result is one of the values FromNative can
  // produce.
  return static_cast<float>(static_cast<int16_t>(q)) / 32767.0f;
}

// A stored 16-bit sample as the table holds it.
float FromNative(int16_t sample) { return static_cast<float>(sample) / 32767.0f; }

}  // namespace wave_table
}  // namespace

// Blocks start zeroed, so a variant holds silence until a load writes it.
WaveTable::WaveTable()
    : spectra_(new ne10_fft_cpx_float32_t[wave_table::kBlock]()),
      phasors_(new ne10_fft_cpx_float32_t[wave_table::kBlock]()),
      samples_(new float[wave_table::kBlock]()),
      magnitudes_(new float[wave_table::kBlock]()),
      phases_(new float[wave_table::kBlock]()),
      scanBins_(new float[std::size_t{kVariants} * kScanBins * 4]()),
      variants_(kVariants) {
  // Variant v's arrays start at v * kSize in each block.
  for (std::size_t v = 0; v < variants_.size(); ++v) {
    const std::size_t at = v * kSize;
    variants_[v].spectrum = spectra_.get() + at;
    variants_[v].samples = samples_.get() + at;
    variants_[v].phasors = phasors_.get() + at;
    variants_[v].magnitudes = magnitudes_.get() + at;
    variants_[v].phases = phases_.get() + at;
  }
  // Set up for the kSize-point transforms AnalyseVariant runs.
  fft_.InitForward(kSize);
}

// Returns 1 or 0 and reads channel 0 only. On failure raw_ is empty, but the variants keep what
// they held before.
int WaveTable::LoadFile(const std::string& path) {
  raw_.clear();
  SampleFile file;
  if (!file.Load(path)) return 0;
  if (file.Channels() == 0 || file.Frames() == 0) return 0;
  const std::size_t count = static_cast<std::size_t>(file.Frames());
  if (count < static_cast<std::size_t>(kSize)) {
    platform::LogPrintf("ERROR: [WaveTable] '%s' holds fewer than %d samples\n", path.c_str(), kSize);
    return 0;
  }
  const float* src = file.Channel(0);
  raw_.resize(count);
  for (std::size_t i = 0; i < count; ++i) raw_[i] = wave_table::Quantise16(src[i]);
  contentHash_ = static_cast<int32_t>(content_hash::Accumulate(0, raw_.data(), raw_.size()));

  // Only whole frames count, and a partial tail is dropped. For example, count = 2.5 * kSize gives
  // 2 frames.
  const int32_t frames = static_cast<int32_t>(std::min<std::size_t>(count / kSize, 0x7FFFFFFF));
  // With at least kBlock samples, every variant gets a frame of its own and no crossfade is
  // needed.
  if (count >= wave_table::kDirectSamples) {
    CopyFrames(kVariants, raw_.data());
    platform::LogPrintf("WT Load:'%s' variants: 256\n", path.c_str());
  } else {
    const int32_t out = FillVariants(frames, raw_.data());
    platform::LogPrintf("WT Load:'%s' variants: %d, out: %d\n", path.c_str(), frames, out);
  }
  return 1;
}

// Like LoadFile, but the input is already on 16-bit steps, so no clamping is needed.
int WaveTable::LoadNative(const int16_t* samples, std::size_t count) {
  raw_.clear();
  if (count < static_cast<std::size_t>(kSize)) {
    platform::LogPrintf("ERROR: [WaveTable] native data holds fewer than %d samples\n", kSize);
    return 0;
  }
  raw_.resize(count);
  for (std::size_t i = 0; i < count; ++i) raw_[i] = wave_table::FromNative(samples[i]);
  contentHash_ = static_cast<int32_t>(content_hash::Accumulate(0, raw_.data(), raw_.size()));

  const int32_t frames = static_cast<int32_t>(std::min<std::size_t>(count / kSize, 0x7FFFFFFF));
  if (count < wave_table::kDirectSamples) {
    const int32_t out = FillVariants(frames, raw_.data());
    platform::LogPrintf("WT Load: samples %d variants: %d, out: %d\n", static_cast<int>(count), frames, out);
  } else {
    CopyFrames(kVariants, raw_.data());
    platform::LogPrintf("WT Load: samples: %d variants: 256\n", static_cast<int>(count));
  }
  return 1;
}

// Converts in 256-sample chunks, so the hash needs no buffer of count floats.
int32_t WaveTable::NativeContentHash(const int16_t* samples, std::size_t count) {
  uint32_t h = 0;
  float chunk[256];
  for (std::size_t at = 0; at < count; at += std::size(chunk)) {
    const std::size_t n = std::min(std::size(chunk), count - at);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = wave_table::FromNative(samples[at + i]);
    h = content_hash::Accumulate(h, chunk, n);
  }
  return static_cast<int32_t>(h);
}

// An exact float comparison works here because LoadFile's and LoadNative's values are both of the
// form int16 / 32767.
bool WaveTable::HoldsNative(const int16_t* samples, std::size_t count) const {
  if (raw_.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (raw_[i] != wave_table::FromNative(samples[i])) return false;
  return true;
}

// data must hold at least frames * kSize floats.
void WaveTable::CopyFrames(int32_t frames, const float* data) {
  const int32_t n = std::min(frames, kVariants);
  for (int32_t v = 0; v < n; ++v) {
    WaveVariant& variant = variants_[static_cast<std::size_t>(v)];
    std::memcpy(variant.samples, data + static_cast<std::size_t>(v) * kSize, kSize * sizeof(float));
    variant.sampleCount = kSize;
    variant.bins = 0;
  }
}

// Returns the index of the last faded variant, or -1 when there are fewer than two frames.
int32_t WaveTable::FillVariants(int32_t frames, const float* data) {
  if (frames < 1) return -1;
  // A single frame has nothing to crossfade towards (the step would divide by zero):
  // every variant is that frame.
  if (frames == 1) {
    for (WaveVariant& variant : variants_) {
      std::memcpy(variant.samples, data, kSize * sizeof(float));
      variant.sampleCount = kSize;
      variant.bins = 0;
    }
    return -1;
  }
  // Beyond 257 frames the step would be 0; every variant is then a frame of its own.
  frames = std::min(frames, kVariants + 1);
  // Worked example with 256 variants and 4 frames: step is 85, fading fills variants 0..254, and
  // variant 255 copies 254.
  const int32_t step = kVariants / (frames - 1);
  const float inverseStep = 1.0f / static_cast<float>(step);
  for (int32_t k = 0; k + 1 < frames; ++k) {
    const float* a = data + static_cast<std::size_t>(k) * kSize;
    const float* b = a + kSize;
    for (int32_t i = 0; i < step; ++i) {
      WaveVariant& variant = variants_[static_cast<std::size_t>(k * step + i)];
      // d runs from 0 up to just below 1, so each stretch starts exactly on frame k and never
      // fully reaches frame k+1.
      const float d = static_cast<float>(i) * inverseStep;
      const float keep = 1.0f - d;
      float* out = variant.samples;
      for (int32_t s = 0; s < kSize; ++s) out[s] = keep * a[s] + d * b[s];
      variant.sampleCount = kSize;
      variant.bins = 0;
    }
  }
  // When kVariants does not divide evenly by frames - 1, the variants past the faded stretches
  // repeat the last faded one.
  const int32_t last = (frames - 1) * step - 1;
  for (int32_t v = last + 1; v < kVariants; ++v) {
    std::memcpy(variants_[static_cast<std::size_t>(v)].samples, variants_[static_cast<std::size_t>(last)].samples,
                kSize * sizeof(float));
    variants_[static_cast<std::size_t>(v)].sampleCount = kSize;
    variants_[static_cast<std::size_t>(v)].bins = 0;
  }
  return last;
}

// Indices out of range and variants with no samples are ignored.
void WaveTable::AnalyseVariant(int32_t i) {
  if (i < 0 || i >= kVariants) return;
  WaveVariant& v = variants_[static_cast<std::size_t>(i)];
  if (v.sampleCount == 0) return;
  // The analysis of these samples is there already. A table the voices play is the cache's
  // one copy, handed out again when the same file is chosen; analysing it again would run
  // the transform's working stages through the spectrum the engine is reading.
  if (v.bins > 0) return;
  fft_.Forward(v.spectrum, v.samples);
  for (int32_t k = 0; k < kSize; ++k) {
    const float re = v.spectrum[k].r;
    const float im = v.spectrum[k].i;
    // A zero bin gives atan2(0, 0) = 0, so its phasor is (1, 0).
    const float phase = std::atan2(im, re);
    v.magnitudes[k] = std::sqrt(re * re + im * im);
    v.phases[k] = phase;
    v.phasors[k] = {std::cos(phase), std::sin(phase)};
  }
  // Each variant's scan row holds kScanBins groups of four floats: phasor real, phasor imaginary,
  // magnitude, and a 0.
  float* scan = scanBins_.get() + static_cast<std::size_t>(i) * kScanBins * 4;
  for (int32_t k = 0; k < kScanBins; ++k) {
    scan[4 * k] = v.phasors[k].r;
    scan[4 * k + 1] = v.phasors[k].i;
    scan[4 * k + 2] = v.magnitudes[k];
    scan[4 * k + 3] = 0.0f;
  }
  // Bins stays kSize until a load resets it to 0, which enables the next analysis.
  v.bins = kSize;
}
