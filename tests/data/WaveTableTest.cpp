/*
 * Tests how WaveTable turns frames of N samples into 256 variants and analyses them. FillVariants
 * crossfades neighbouring frames into groups of variants. LoadFile and LoadNative read a WAV file
 * or 16-bit data, quantise it to 16 bits and fill the variants from it. AnalyseVariant computes a
 * variant's spectrum, magnitudes, phasors and phases. The helpers build constant-level frames, so
 * a variant's crossfade weight can be read off one sample, and write a SampleFile out as WAV under
 * a temporary root.
 */
#include "data/WaveTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/SampleFile.h"
#include "platform/Denormals.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPaths.h"

namespace {

// The logged sample counts show N is 2048 here: 5 frames give 10240 samples.
constexpr int N = WaveTable::kSize;

// Frames whose every sample is the frame's level, so a variant's mix is read from any sample.
std::vector<float> LevelFrames(const std::vector<float>& levels) {
  std::vector<float> data;
  for (float level : levels) data.insert(data.end(), N, level);
  return data;
}

float Level(const WaveTable& t, int v) { return t.Variant(v).samples[N / 2]; }

TEST(WaveTableFill, CrossfadesNeighbouringFramesIntoAllVariants) {
  auto table = std::make_unique<WaveTable>();
  // 2 frames: 256 steps from frame 0 to frame 1.
  EXPECT_EQ(table->FillVariants(2, LevelFrames({0.0f, 1.0f}).data()), 255);
  EXPECT_EQ(Level(*table, 0), 0.0f);
  // Variant v of a group of step s mixes its two frames by v / s, so 128 / 256 gives 0.5. Variant
  // 255 stops one step short of frame 1, at 255/256.
  EXPECT_EQ(Level(*table, 128), 0.5f);
  EXPECT_EQ(Level(*table, 255), 255.0f / 256.0f);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(table->Variant(v).sampleCount, N);

  // 3 frames: two groups of 128.
  EXPECT_EQ(table->FillVariants(3, LevelFrames({0.0f, 1.0f, 3.0f}).data()), 255);
  // With 3 frames the step is 256 / 2 = 128. Variant 64 lies halfway from 0 to 1, variant 128
  // starts group 1 on frame 1 unmixed, and 192 lies halfway from 1 to 3.
  EXPECT_EQ(Level(*table, 64), 0.5f);
  EXPECT_EQ(Level(*table, 128), 1.0f);
  EXPECT_EQ(Level(*table, 192), 2.0f);

  // 4 frames: step 85, variant 255 repeats 254.
  EXPECT_EQ(table->FillVariants(4, LevelFrames({0.0f, 1.0f, 2.0f, 3.0f}).data()), 254);
  // The return is the last variant the groups fill: 3 * 85 - 1 = 254. Variant 254 is 84/85 of the
  // way from 2 to 3, so it stays below 3.
  EXPECT_EQ(Level(*table, 85), 1.0f);
  EXPECT_EQ(Level(*table, 170), 2.0f);
  EXPECT_EQ(Level(*table, 255), Level(*table, 254));
  EXPECT_LT(Level(*table, 254), 3.0f);

  // 129 frames still give step floor(256 / 128) = 2; from 130 frames on the step is 1, each
  // variant a frame and the rest repeating frame frames - 2.
  std::vector<float> levels;
  for (int k = 0; k < 200; ++k) levels.push_back(static_cast<float>(k));
  EXPECT_EQ(table->FillVariants(129, LevelFrames(levels).data()), 255);
  // Step 2 across 128 gaps: variant 1 halves frames 0 and 1, and variant 254 starts group 127 on
  // frame 127. The return is 128 * 2 - 1 = 255.
  EXPECT_EQ(Level(*table, 1), 0.5f);
  EXPECT_EQ(Level(*table, 254), 127.0f);
  for (int frames : {130, 200}) {
    // The return is frames - 2, the last variant filled (130 gives 128). Variants above it repeat
    // that frame, so the level of the last frame, frames - 1, never appears.
    EXPECT_EQ(table->FillVariants(frames, LevelFrames(levels).data()), frames - 2);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(Level(*table, v), static_cast<float>(std::min(v, frames - 2))) << v;
  }

  // A single frame has nothing to fade towards: every variant is that frame.
  EXPECT_EQ(table->FillVariants(1, LevelFrames({0.25f}).data()), -1);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(Level(*table, v), 0.25f) << v;
}

// Encodes s as a WAV image and writes it under the temporary root, returning the path for
// LoadFile.
std::string WriteWav(const testing_support::TempDataRoot& root, const std::string& name, const SampleFile& s) {
  std::vector<uint8_t> image;
  s.EncodeWave(image);
  const std::string path = root.Root() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  return path;
}

// One channel of frames * N samples, each in [-0.5, 0.499]. The k * 7 offset shifts every frame
// differently, so a variant taken from the wrong frame would not match.
SampleFile FramesSample(int frames, int bits) {
  SampleFile s;
  s.SetBitDepth(bits);
  s.Resize(1, frames * N);
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < N; ++i) s.Channel(0)[k * N + i] = static_cast<float>((k * 7 + i) % 1000 - 500) / 1000.0f;
  return s;
}

TEST(WaveTableLoad, LongFilesAreCopiedFrameForFrameUpTo256) {
  testing_support::TempDataRoot root;
  for (int frames : {256, 300}) {
    SCOPED_TRACE(frames);
    const SampleFile s = FramesSample(frames, 16);
    const std::string path = WriteWav(root, std::string("t").append(std::to_string(frames)).append(".wav"), s);
    testing_support::LogCapture log;
    auto table = std::make_unique<WaveTable>();
    ASSERT_EQ(table->LoadFile(path), 1);
    // From 256 frames on, each variant is a whole frame and the log gives no out index.
    EXPECT_EQ(log.Text(), "WT Load:'" + path + "' variants: 256\n");
    // RawSamples keeps every frame of the file, 300 included, though only the first 256 become
    // variants.
    EXPECT_EQ(table->RawSamples().size(), static_cast<std::size_t>(frames * N));
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(std::vector<float>(table->Variant(v).samples, table->Variant(v).samples + N),
                std::vector<float>(table->RawSamples().begin() + v * N, table->RawSamples().begin() + (v + 1) * N))
          << v;
  }
}

TEST(WaveTableLoad, FileSamplesAreQuantisedTo16BitsAndClamped) {
  testing_support::TempDataRoot root;
  SampleFile s = FramesSample(2, 32);
  // Samples 1 and 2 lie outside [-1, 1]; 0 and 3 test the truncation.
  s.Channel(0)[0] = 0.5f;
  s.Channel(0)[1] = 1.5f;
  s.Channel(0)[2] = -7.0f;
  s.Channel(0)[3] = -0.99999f;
  const std::string path = WriteWav(root, "q.wav", s);
  testing_support::LogCapture log;
  auto table = std::make_unique<WaveTable>();
  ASSERT_EQ(table->LoadFile(path), 1);
  EXPECT_EQ(log.Text(), "WT Load:'" + path + "' variants: 2, out: 255\n");
  // 0.5 * 32767 = 16383.5 truncates to 16383, and -0.99999 * 32767 ≈ -32766.67 truncates to
  // -32766. 1.5 and -7 clamp to 1 and -1.
  EXPECT_EQ(table->RawSamples()[0], 16383.0f / 32767.0f);
  EXPECT_EQ(table->RawSamples()[1], 1.0f);
  EXPECT_EQ(table->RawSamples()[2], -1.0f);
  EXPECT_EQ(table->RawSamples()[3], -32766.0f / 32767.0f);
  // Variants are filled from the quantised samples, not the file's values.
  EXPECT_EQ(table->Variant(0).samples[0], 16383.0f / 32767.0f);
}

TEST(WaveTableLoad, WavFileAndTheSameNativeDataGiveTheSameTable) {
  testing_support::TempDataRoot root;
  const SampleFile s = FramesSample(5, 16);
  std::vector<int16_t> native(s.Samples()[0].size());
  for (std::size_t i = 0; i < native.size(); ++i) native[i] = static_cast<int16_t>(s.Channel(0)[i] * 32767.0f);  // truncated, as the encoder stores it
  auto fromFile = std::make_unique<WaveTable>();
  ASSERT_EQ(fromFile->LoadFile(WriteWav(root, "five.wav", s)), 1);
  testing_support::LogCapture log;
  auto fromNative = std::make_unique<WaveTable>();
  ASSERT_EQ(fromNative->LoadNative(native.data(), native.size()), 1);
  // LoadNative logs the sample count, 10240 = 5 * N, where LoadFile logs the path.
  EXPECT_EQ(log.Text(), "WT Load: samples 10240 variants: 5, out: 255\n");
  EXPECT_EQ(fromFile->RawSamples(), fromNative->RawSamples());
  // The hash follows the samples alone, so both sources give the same value.
  EXPECT_EQ(fromFile->ContentHash(), fromNative->ContentHash());
  EXPECT_NE(fromFile->ContentHash(), 0);

  // 256 * N + 5 samples hold more than 256 frames, so the log gives no out index.
  std::vector<int16_t> longData(256 * N + 5, 1);
  ASSERT_EQ(fromNative->LoadNative(longData.data(), longData.size()), 1);
  EXPECT_NE(log.Text().find("WT Load: samples: 524293 variants: 256\n"), std::string::npos);
}

TEST(WaveTableLoad, RealFileFromAlsaUtils) {
  const std::string path = "/usr/share/sounds/alsa/Front_Center.wav";
  SampleFile probe;
  probe.SetLogErrors(false);
  if (!probe.Load(path)) GTEST_SKIP() << path << " is missing (Debian package alsa-utils)";
  const int frames = probe.Frames() / N;
  testing_support::LogCapture log;
  auto table = std::make_unique<WaveTable>();
  ASSERT_EQ(table->LoadFile(path), 1);
  // Same step as FillVariants: with 5 frames, 256 / 4 = 64 and the out index is 4 * 64 - 1 = 255.
  const int step = 256 / (frames - 1);
  const int last = (frames - 1) * step - 1;
  EXPECT_EQ(log.Text(), "WT Load:'" + path + "' variants: " + std::to_string(frames) + ", out: " +
                            std::to_string(last) + "\n");
  // Each group starts on its frame unmixed.
  for (int k = 0; k + 1 < frames; ++k)
    EXPECT_EQ(table->Variant(k * step).samples[100], table->RawSamples()[static_cast<std::size_t>(k * N + 100)]);
}

TEST(WaveTableLoad, TooShortOrUnreadableInputIsRefused) {
  testing_support::TempDataRoot root;
  auto table = std::make_unique<WaveTable>();
  testing_support::LogCapture log;
  SampleFile shortFile;
  // N - 1 samples, one short of a single frame.
  shortFile.Resize(1, N - 1);
  const std::string path = WriteWav(root, "short.wav", shortFile);
  log.Clear();
  EXPECT_EQ(table->LoadFile(path), 0);
  EXPECT_NE(log.Text().find("fewer than 2048 samples"), std::string::npos);
  EXPECT_TRUE(table->RawSamples().empty());
  EXPECT_EQ(table->LoadFile(root.Root() + "/missing.wav"), 0);
  std::vector<int16_t> few(N - 1, 100);
  EXPECT_EQ(table->LoadNative(few.data(), few.size()), 0);
  EXPECT_EQ(table->LoadNative(few.data(), 0), 0);
  // After only refused loads the table holds no samples in any variant.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(table->Variant(v).sampleCount, 0);
}

// Choosing a table the cache already holds hands back the table the voices are playing, and
// the editor analyses what it was handed: that must leave the analysis the engine reads
// untouched, not rewrite it through the transform's working stages under a playing voice.
TEST(WaveTableThreads, AnalysingAPlayingTableAgainWritesNothingItsReaderSees) {
  platform::ScopedFlushToZero ftz;
  std::vector<float> frames(2 * N);
  for (int i = 0; i < 2 * N; ++i) frames[i] = static_cast<float>(std::sin(0.0123 * i * i / N) + (i % 7) * 0.1);
  auto table = std::make_unique<WaveTable>();
  table->FillVariants(2, frames.data());
  // This first analysis gives the spectra a playing voice would be reading.
  for (int v = 0; v < WaveTable::kVariants; ++v) table->AnalyseVariant(v);
  std::vector<ne10_fft_cpx_float32_t> before(static_cast<std::size_t>(WaveTable::kVariants) * N);
  for (int v = 0; v < WaveTable::kVariants; ++v)
    std::copy(table->Variant(v).spectrum, table->Variant(v).spectrum + N, before.begin() + v * N);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  int changed = 0;
  std::thread reader([&] {
    // As a voice's builds do: the spectrum of one variant after another, over and over.
    for (int v = 0; !done.load(std::memory_order_acquire) || reads.load() == 0; v = (v + 1) % WaveTable::kVariants) {
      const WaveVariant& variant = table->Variant(v);
      // Checking every third bin keeps a pass short, so more passes fall within the second
      // analysis.
      for (int k = 0; k < N; k += 3) {
        const ne10_fft_cpx_float32_t was = before[static_cast<std::size_t>(v * N + k)];
        if (variant.spectrum[k].r != was.r || variant.spectrum[k].i != was.i) ++changed;
      }
      reads.fetch_add(1);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  for (int v = 0; v < WaveTable::kVariants; ++v) table->AnalyseVariant(v);
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(changed, 0);
  // Beyond the bins the reader sampled, every bin of every variant must match bit for bit.
  for (int v = 0; v < WaveTable::kVariants; ++v) {
    for (int k = 0; k < N; ++k) {
      ASSERT_EQ(table->Variant(v).spectrum[k].r, before[static_cast<std::size_t>(v * N + k)].r) << v << " " << k;
      ASSERT_EQ(table->Variant(v).spectrum[k].i, before[static_cast<std::size_t>(v * N + k)].i) << v << " " << k;
    }
  }
}

// Loading new samples into a table makes its analysis due again.
TEST(WaveTableAnalyse, NewSamplesAreAnalysedAgain) {
  platform::ScopedFlushToZero ftz;
  auto table = std::make_unique<WaveTable>();
  table->FillVariants(1, LevelFrames({0.5f}).data());
  table->AnalyseVariant(3);
  // A constant 0.5 frame puts all its energy in bin 0, giving 0.5 * N.
  EXPECT_NEAR(table->Variant(3).spectrum[0].r, 0.5f * N, 1e-2f);
  for (const auto& load : {std::function<void()>([&] { table->FillVariants(1, LevelFrames({-0.25f}).data()); }),
                           std::function<void()>([&] { table->FillVariants(2, LevelFrames({-0.25f, -0.25f}).data()); })}) {
    // Each round starts from an analysed 0.5 table, so bins is set before the load.
    table->FillVariants(1, LevelFrames({0.5f}).data());
    table->AnalyseVariant(3);
    load();
    // Loading clears bins, marking the analysis due. The next AnalyseVariant then finds -0.25 * N
    // at bin 0.
    EXPECT_EQ(table->Variant(3).bins, 0);
    table->AnalyseVariant(3);
    EXPECT_NEAR(table->Variant(3).spectrum[0].r, -0.25f * N, 1e-2f);
  }
}

TEST(WaveTableAnalyse, CosineAtBin3PeaksAtBins3And2045WithUnitPhasors) {
  platform::ScopedFlushToZero ftz;
  std::vector<int16_t> data(2 * N);
  const double pi = std::acos(-1.0);
  // Amplitude 20000 in 16 bits, 3 cycles per frame, phase 0.3. A real cosine splits into bin 3 and
  // its mirror N - 3 = 2045.
  for (int i = 0; i < 2 * N; ++i) data[i] = static_cast<int16_t>(std::lrint(20000.0 * std::cos(2 * pi * 3 * i / N + 0.3)));
  auto table = std::make_unique<WaveTable>();
  ASSERT_EQ(table->LoadNative(data.data(), data.size()), 1);
  table->AnalyseVariant(7);  // any variant: both frames are the same cosine
  const WaveVariant& v = table->Variant(7);
  EXPECT_EQ(v.bins, N);
  const float* mag = v.magnitudes;
  std::vector<int> peaks;
  const float top = *std::max_element(mag, mag + N);
  for (int k = 0; k < N; ++k)
    if (mag[k] > 0.5f * top) peaks.push_back(k);
  EXPECT_EQ(peaks, (std::vector<int>{3, 2045}));
  // At the two peaks the phasors have unit length. The phase is +0.3 at bin 3 and -0.3 at its
  // conjugate bin.
  for (int k : {3, 2045}) EXPECT_NEAR(std::hypot(v.phasors[k].r, v.phasors[k].i), 1.0f, 1e-6f);
  EXPECT_NEAR(v.phases[3], 0.3f, 1e-4f);
  EXPECT_NEAR(v.phases[2045], -0.3f, 1e-4f);

  // Against a direct DFT of the same samples.
  for (int k : {0, 1, 3, 100, 1024, 2045}) {
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      // The forward sign convention e^(-2πikn/N) matches the spectrum's phases.
      re += v.samples[n] * std::cos(2 * pi * k * n / N);
      im -= v.samples[n] * std::sin(2 * pi * k * n / N);
    }
    EXPECT_NEAR(v.spectrum[k].r, re, 2e-3 * top) << k;
    EXPECT_NEAR(v.spectrum[k].i, im, 2e-3 * top) << k;
    EXPECT_NEAR(mag[k], std::hypot(re, im), 2e-3 * top) << k;
  }

  // A variant that holds no samples is not analysed.
  auto empty = std::make_unique<WaveTable>();
  // The fresh table holds no samples, so bins stays at 0.
  empty->AnalyseVariant(0);
  EXPECT_EQ(empty->Variant(0).bins, 0);
}

}  // namespace
