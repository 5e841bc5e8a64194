// The effects' share of one audio period for the whole instrument: four parts, each with
// every effect type switched on in its own slot (one instance per type and page allows nine
// per part), running on a noisy part signal with a drum side-chain. The argument is the
// number of effects switched on per part, to show how the cost scales.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "audio/CFXEngine.h"
#include "bench/BenchPeriod.h"
#include "platform/Denormals.h"
#include "platform/LogSink.h"

namespace FxPeriodBench {

namespace {

constexpr int kFrames = 128;
constexpr int kParts = 4;
constexpr uint32_t kType = 0xF0;
constexpr uint32_t kBypass = 0x00F;
constexpr int kWarmPeriods = 100;

struct PartBuffers {
  std::array<std::array<float, kFrames>, 4> in{};
  std::array<std::array<float, kFrames>, 4> out{};
  std::array<float*, 4> inPtr{};
  std::array<float*, 4> outPtr{};
};

void BM_FxPeriod_4Parts(benchmark::State& state) {
  platform::ScopedFlushToZero ftz;
  platform::SetLogSink([](const char*, void*) {}, nullptr);
  const int active = static_cast<int>(state.range(0));
  std::array<std::unique_ptr<CFXEngine>, kParts> parts;
  std::array<PartBuffers, kParts> buffers;
  unsigned noise = 12345;
  for (int p = 0; p < kParts; ++p) {
    parts[p] = std::make_unique<CFXEngine>();
    parts[p]->init({3 + p, kFrames, 48000}, nullptr);
    int slot = 0;
    for (int type = 1; type <= 9 && slot < active; ++type) {
      parts[p]->SetParam(1, slot, kType, static_cast<float>(type));
      parts[p]->SetParam(1, slot, kBypass, 0.0f);
      ++slot;
    }
    PartBuffers& b = buffers[p];
    for (int i = 0; i < 4; ++i) {
      b.inPtr[i] = b.in[i].data();
      b.outPtr[i] = b.out[i].data();
      for (float& x : b.in[i]) {
        x = 0.25f * bench::NextNoise(noise);  // about -12 dBFS
      }
    }
  }
  platform::SetLogSink(nullptr, nullptr);
  // Past the switched-on effects' fade-in, so every counted period is a steady one.
  for (int warm = 0; warm < kWarmPeriods; ++warm)
    for (int p = 0; p < kParts; ++p) parts[p]->Process(buffers[p].inPtr.data(), buffers[p].outPtr.data());
  // A chain that ends in silence, or near it, would time its later effects on silence, which
  // costs less than the part's signal does.
  for (const PartBuffers& b : buffers) {
    double in = 0.0, out = 0.0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kFrames; ++i) {
        in += static_cast<double>(b.in[c][i]) * b.in[c][i];
        out += static_cast<double>(b.out[c][i]) * b.out[c][i];
      }
    if (out < 1e-6 * in) state.SkipWithError("a part's chain ends in silence");
  }
  for (auto _ : state) {
    bench::CountedRegion([&] {
      for (int p = 0; p < kParts; ++p) parts[p]->Process(buffers[p].inPtr.data(), buffers[p].outPtr.data());
    });
    benchmark::DoNotOptimize(buffers[0].out[0][0]);
  }
  bench::ReportPeriodShare(state);
}
BENCHMARK(BM_FxPeriod_4Parts)->Arg(0)->Arg(1)->Arg(3)->Arg(9);

// One part with one effect type at its page's defaults (type 0: the part's chain with no
// effect, the base that scripts/perf subtracts).
void BM_FxPeriod_OneEffect(benchmark::State& state) {
  platform::ScopedFlushToZero ftz;
  platform::SetLogSink([](const char*, void*) {}, nullptr);
  const int type = static_cast<int>(state.range(0));
  CFXEngine part;
  part.init({3, kFrames, 48000}, nullptr);
  if (type > 0) {
    part.SetParam(1, 0, kType, static_cast<float>(type));
    part.SetParam(1, 0, kBypass, 0.0f);
  }
  PartBuffers b;
  unsigned noise = 12345;
  for (int i = 0; i < 4; ++i) {
    b.inPtr[i] = b.in[i].data();
    b.outPtr[i] = b.out[i].data();
  }
  platform::SetLogSink(nullptr, nullptr);
  for (int warm = 0; warm < kWarmPeriods; ++warm) part.Process(b.inPtr.data(), b.outPtr.data());
  for (auto _ : state) {
    // A new noise period each time, so no effect settles on a repeated block.
    for (int i = 0; i < 4; ++i)
      for (float& x : b.in[i]) x = 0.25f * bench::NextNoise(noise);
    bench::CountedRegion([&] { part.Process(b.inPtr.data(), b.outPtr.data()); });
    benchmark::DoNotOptimize(b.out[0][0]);
  }
  bench::ReportPeriodShare(state);
}
BENCHMARK(BM_FxPeriod_OneEffect)->ArgName("type")->DenseRange(0, 9);

// One part through a sound change: both pages hold every type switched on, and an iteration
// is the flip and the 40 periods after it, while the page set aside fades out beside the new
// one (the dearest periods a part's chain has). The share is that of one such period.
// `change` 0: the new page holds the same effects with the same settings; 1: each effect of
// the new page has one setting of its own (a sound change that keeps no effect as it was);
// both with the part's noise going on through the flip. 2: other effects, in the order a
// part's swap brings them: the part falls silent, the swap's start switches the sounding page
// off, and the flip comes 12 periods later (those periods, a load's and the noise before it
// outside the count).
void BM_FxPeriod_SwapFade(benchmark::State& state) {
  constexpr int kFadePeriods = 40;
  // One parameter per type (id, value) that the new sound sets otherwise.
  constexpr std::array<std::pair<uint32_t, float>, 9> kOtherSetting = {{
      {1, 30.0f},     // mod delay depth
      {3, 3.0f},      // EQ mid gain
      {2, 30.0f},     // stereo delay feedback
      {0, 2000.0f},   // ladder cutoff
      {5, 4.0f},      // tube preamp drive
      {2, 1.5f},      // reverb time
      {0, -20.0f},    // dynamics threshold
      {1, 50.0f},     // phaser depth
      {3, 1.0f},      // chorus mode
  }};
  constexpr int kSwapStartPeriods = 12;
  const int change = static_cast<int>(state.range(0));
  const bool other = change != 0;
  platform::ScopedFlushToZero ftz;
  platform::SetLogSink([](const char*, void*) {}, nullptr);
  CFXEngine part;
  part.init({3, kFrames, 48000}, nullptr);
  for (int rt = 0; rt < 2; ++rt)
    for (int type = 1; type <= 9; ++type) {
      part.SetParam(rt, type - 1, kType, static_cast<float>(type));
      part.SetParam(rt, type - 1, kBypass, 0.0f);
    }
  PartBuffers b;
  unsigned noise = 12345;
  for (int i = 0; i < 4; ++i) {
    b.inPtr[i] = b.in[i].data();
    b.outPtr[i] = b.out[i].data();
    for (float& x : b.in[i]) x = 0.25f * bench::NextNoise(noise);
  }
  platform::SetLogSink(nullptr, nullptr);
  for (int warm = 0; warm < kWarmPeriods; ++warm) part.Process(b.inPtr.data(), b.outPtr.data());
  const auto noiseIn = b.in;
  bool setOtherwise = true;
  for (auto _ : state) {
    // The next sound, prepared on the page that does not sound (outside the count: a load's
    // work, not the period's): every other load sets the one setting, so no effect of the
    // sounding page is ever the same as the new page's.
    if (other) state.PauseTiming();
    if (other) {
      platform::SetLogSink([](const char*, void*) {}, nullptr);
      for (int type = 1; type <= 9; ++type) {
        part.SetParam(0, type - 1, kType, 0.0f);
        part.SetParam(0, type - 1, kType, static_cast<float>(type));
        if (setOtherwise)
          part.SetParam(0, type - 1, kOtherSetting[type - 1].first, kOtherSetting[type - 1].second);
        part.SetParam(0, type - 1, kBypass, 0.0f);
      }
      platform::SetLogSink(nullptr, nullptr);
      setOtherwise = !setOtherwise;
    }
    if (change == 2) {
      b.in = noiseIn;
      for (int n = 0; n < kFadePeriods; ++n) part.Process(b.inPtr.data(), b.outPtr.data());
      for (int i = 0; i < 2; ++i) b.in[i].fill(0.0f);
      part.SwapPage(2);
      for (int n = 0; n < kSwapStartPeriods; ++n) part.Process(b.inPtr.data(), b.outPtr.data());
    }
    if (other) state.ResumeTiming();
    bench::CountedRegion([&] {
      part.SwapPage(0);
      for (int n = 0; n < kFadePeriods; ++n) part.Process(b.inPtr.data(), b.outPtr.data());
    });
    benchmark::DoNotOptimize(b.out[0][0]);
  }
  bench::ReportPeriodShare(state, kFadePeriods);
}
BENCHMARK(BM_FxPeriod_SwapFade)->ArgName("change")->DenseRange(0, 2);

}  // namespace

}  // namespace FxPeriodBench
