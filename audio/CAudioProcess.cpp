/*
 * Each period runs through a three-party barrier shared by the audio thread and two engine
 * threads. Each engine thread runs RenderWorker and then waits at the barrier. The audio thread
 * waits at the same barrier at the start of ProcessCycle, so once it is released the engine
 * threads' next RenderWorker overlaps its own work. The audio thread then renders the engine into
 * one of two alternating buffer sets, runs each part's effects and mixes them with smoothed
 * levels, and adds the drums. It then calls the cycle tick and records timing and overruns.
 * InitAudioProcess must come before any period, and Stop must come before the barrier goes away.
 */
#include "audio/CAudioProcess.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/ProfilingBuffer.h"
#include "platform/RealTimeMark.h"
#include "platform/ArmConvert.h"
#include "platform/Denormals.h"
#include "platform/LogSink.h"
#include "platform/RtThread.h"
#include "platform/Simd4.h"

namespace {
namespace c_audio_process {

// Parts start with their level at 0 and this as their target, so each part fades in over the first
// periods.
constexpr float kInitialLevel = 0.8f;
// One-pole steps taken once a period: each period covers this share of the distance to the target.
// At 0.01 with 128 frames at 48 kHz (about 2.67 ms a period), about 63% of a change is covered
// after 100 periods, roughly 267 ms.
constexpr float kPartSmoothing = 0.01f;
constexpr float kDrumSmoothing = 0.029f;
constexpr float kPedalSmoothing = 0.05f;
constexpr float kMasterSecondsPerUnit = 0.35f;

struct EngineThreadSpec {
  const char* name;
  const char* startLine;
  int cpu;
};
// Each engine thread gets its name, the log line printed at its start, and the CPU it is pinned
// to.
constexpr EngineThreadSpec kEngineThreads[2] = {
    {"Engine A", "INFO: SynthEngines Core A", 1},
    {"Engine B", "INFO: SynthEngines Core B", 2},
};
// SCHED_FIFO priority for both engine threads.
constexpr int kEnginePriority = 98;

// Non-finite samples become 0, four at a time: one would stay in most effects' state (their
// filters, delay lines and feedback) for good.
void ZeroNonFinite(float* p, int n) {
  using namespace v4;
  const f4 largest = Set1(std::numeric_limits<float>::max());
  const f4 zero = Set1(0.0f);
  int i = 0;
  // The vector loop takes whole groups of four and the scalar loop the rest. With n = 130, 128
  // samples go four at a time and 2 one by one.
  for (; i + 4 <= n; i += 4) {
    const f4 x = Load(p + i);
    Store(p + i, Select(CmpGe(largest, Abs(x)), x, zero));  // false for NaN and infinity
  }
  for (; i < n; ++i)
    if (!std::isfinite(p[i])) p[i] = 0.0f;
}

// Microseconds from a to b.
uint32_t Micros(const timespec& a, const timespec& b) {
  // For a = {5 s, 999000000 ns} and b = {6 s, 1000000 ns}, this gives 2000000 ns, which is 2000
  // µs. A zero or negative span gives 0.
  const int64_t ns = (static_cast<int64_t>(b.tv_sec) - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
  return ns > 0 ? static_cast<uint32_t>(ns / 1000) : 0;
}

// Every period over its deadline since the start, printed or not.
std::atomic<uint32_t> g_overruns{0};

// Monotonic time, so changes to the wall clock do not distort the measured spans.
timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

}  // namespace c_audio_process
}  // namespace

CAudioProcess::CAudioProcess() : CAudioProcess(DefaultSoundObjects()) {}

uint32_t CAudioProcess::Overruns() { return c_audio_process::g_overruns.load(std::memory_order_relaxed); }

CAudioProcess::CAudioProcess(const SoundObjectFactory& factory) : factory_(factory) {
  for (auto& t : partTarget_) t.store(c_audio_process::kInitialLevel, std::memory_order_relaxed);
  // Tick runs once a period, so the ramp advances 128 / 48000 s, about 2.667 ms, per tick.
  masterRamp_.SetTickPeriod(static_cast<float>(kFrames) / static_cast<float>(kRate));
  // Each cell starts with its own index as its sequence, which marks it free for the first lap.
  for (uint32_t i = 0; i < PostedRing::kSize; ++i) posted_.cells[i].sequence.store(i, std::memory_order_relaxed);
}

CAudioProcess::~CAudioProcess() {
  // The engine threads must be joined before the sound objects they render through are deleted.
  Stop();
  delete engine_;
  delete drums_;
  for (IAudioProcess* fx : effects_) delete fx;
}

int InitAudioProcess(CAudioProcess* process, EngineLogFn log) {
  // Returns -1 for a null process or for a second call.
  if (process == nullptr || process->barrierReady_) return -1;
  CAudioProcess& p = *process;
  // Three parties: the audio thread and the two engine threads.
  pthread_barrier_init(&p.barrier_, nullptr, 3);
  p.barrierReady_ = true;

  const auto frames = static_cast<std::size_t>(p.frames_);
  for (auto& set : p.partBuffers_)
    for (auto& b : set) b.assign(frames, 0.0f);
  for (auto& set : p.drumBuffers_)
    for (auto& b : set) b.assign(frames, 0.0f);
  for (auto* group : {&p.scratch_}) for (auto& b : *group) b.assign(frames, 0.0f);
  for (auto& b : p.mix_) b.assign(frames, 0.0f);
  for (auto& b : p.fxOut_) b.assign(frames, 0.0f);

  if (p.factory_.makeEngine != nullptr) {
    p.engine_ = p.factory_.makeEngine(&CAudioProcess::OnEngineSwap, &CAudioProcess::ReleasesWaiting, process);
    if (p.engine_ != nullptr) p.engine_->init({0, p.frames_, p.rate_}, log);
  }
  if (p.factory_.makeDrums != nullptr) {
    p.drums_ = p.factory_.makeDrums();
    if (p.drums_ != nullptr) p.drums_->init({2, p.frames_, p.rate_}, log);
  }
  for (int part = 0; part < CAudioProcess::kParts; ++part) {
    // With no effects maker every slot stays null, and ProcessCycle then copies each part's inputs
    // straight through.
    if (p.factory_.makeEffects == nullptr) break;
    p.effects_[part] = p.factory_.makeEffects();
    if (p.effects_[part] != nullptr) p.effects_[part]->init({3 + part, p.frames_, p.rate_}, log);
  }

  // Either thread missing leaves the barrier one party short and the audio thread waiting
  // for ever, so both results count.
  int result = 0;
  for (int t = 0; t < 2; ++t) {
    CAudioProcess::EngineThread& thread = p.threads_[t];
    thread.owner = process;
    thread.index = t;
    const platform::ThreadConfig config{c_audio_process::kEngineThreads[t].name, SCHED_FIFO, c_audio_process::kEnginePriority, c_audio_process::kEngineThreads[t].cpu};
    const platform::ThreadStart start =
        platform::StartThread(thread.handle, config, &CAudioProcess::EngineThreadMain, &thread);
    thread.running = start.started;
    platform::LogPrintf("%s%s\n", c_audio_process::kEngineThreads[t].startLine, start.started ? " <Started>" : " <Error>");
    // A failed start overwrites the result with its create error, or -1 when there is none.
    if (!start.started) result = start.createError != 0 ? start.createError : -1;
  }
  return result;
}

void* CAudioProcess::EngineThreadMain(void* arg) {
  EngineThread& thread = *static_cast<EngineThread*>(arg);
  CAudioProcess& p = *thread.owner;
  // Flush-to-zero stays in force for this thread's whole life.
  platform::ScopedFlushToZero ftz;
  TimingRecord& record = p.timing_[thread.index];
  float* scratch[2] = {p.scratch_[0].data(), p.scratch_[1].data()};
  int64_t passed = 0;
  for (;;) {
    const timespec start = c_audio_process::Now();
    // The first figure is measured from the zeroed lastStart, so it reads large.
    std::atomic_ref<uint32_t>(record.periodMicros).store(c_audio_process::Micros(record.lastStart, start), std::memory_order_relaxed);
    record.lastStart = start;
    if (p.engine_ != nullptr) {
      const platform::RealTimeScope marked;
      p.engine_->RenderWorker(scratch, thread.index);
    }
    std::atomic_ref<uint32_t>(record.busyMicros).store(c_audio_process::Micros(start, c_audio_process::Now()), std::memory_order_relaxed);
    // Waits until the audio thread and the other engine thread have also arrived.
    pthread_barrier_wait(&p.barrier_);
    // The cycle the stopper took part in is the last; a thread released late from an earlier
    // cycle must not take a stop that was asked for after it.
    if (++passed == p.stopAfterCycle_.load(std::memory_order_acquire)) break;
  }
  return nullptr;
}

void CAudioProcess::Stop() {
  if (!barrierReady_) return;
  if (threads_[0].running || threads_[1].running) {
    // The engine threads wait at the barrier for the audio thread; arriving in its place
    // once more ends their loop after that cycle. A thread that never started is stood in
    // for as well.
    stopAfterCycle_.store(audioCycles_ + 1, std::memory_order_release);
    // The stopper's own barrier wait counts as one audio cycle. The engine threads' pass count
    // then reaches stopAfterCycle_ on exactly that wait.
    ++audioCycles_;
    std::vector<std::thread> standIns;
    for (const EngineThread& t : threads_)
      if (!t.running) standIns.emplace_back([this] { pthread_barrier_wait(&barrier_); });
    pthread_barrier_wait(&barrier_);
    for (std::thread& s : standIns) s.join();
    for (EngineThread& t : threads_) {
      if (t.running) pthread_join(t.handle, nullptr);
      t.running = false;
    }
  }
  // Destroyed only after every party has left its last wait.
  pthread_barrier_destroy(&barrier_);
  barrierReady_ = false;
}

void CAudioProcess::SetPeriodHook(Hook hook, void* context) { periodHook_.Publish(hook, context); }

void CAudioProcess::SetCycleTick(Hook tick, void* context) { cycleTick_.Publish(tick, context); }

CAudioProcess::TimingRecord CAudioProcess::ReadTiming(int i) const {
  TimingRecord copy;
  // An index out of range yields a default record with an empty name and zero figures.
  if (i < 0 || i >= kTimingRecords) return copy;
  // atomic_ref needs a non-const object; the figures are only loaded here.
  TimingRecord& record = const_cast<TimingRecord&>(timing_[i]);
  std::memcpy(copy.name, record.name, sizeof copy.name);
  copy.busyMicros = std::atomic_ref<uint32_t>(record.busyMicros).load(std::memory_order_relaxed);
  copy.periodMicros = std::atomic_ref<uint32_t>(record.periodMicros).load(std::memory_order_relaxed);
  return copy;
}

void CAudioProcess::RunPeriodHook() {
  // With no hook in the slot, a period runs with pedal switch 0 and pedal level 0.
  if (!periodHook_.Call()) ProcessCycle(0, 0.0f);
}

void CAudioProcess::ProcessCycle(int pedalSwitch, float pedalLevel) {
  const platform::RealTimeScope marked;
  // Lets OnAudioThread tell that a later send comes from this thread.
  audioThread_.store(platform::ThreadSerial(), std::memory_order_relaxed);
  midiMicros_[0].store(0, std::memory_order_relaxed);
  const int set = bufferSet_;
  // The sets alternate every period: this period fills `set`, and the next one uses the other set.
  bufferSet_ ^= 1;
  if (barrierReady_) {
    ++audioCycles_;
    // The real-time mark is lifted for the barrier wait, the only blocking step in the period.
    const platform::RealTimeUnmarked meeting;
    pthread_barrier_wait(&barrier_);
  }

  const timespec start = c_audio_process::Now();
  const float masterGoal = masterGoal_.load(std::memory_order_relaxed);
  // The ramp is re-aimed only on the first period or when the goal has changed.
  if (masterGoal != masterRamp_.goal || masterRamp_.target == nullptr)
    masterRamp_.SetTarget(&masterLevel_, masterGoal, 1.0f, c_audio_process::kMasterSecondsPerUnit);
  masterRamp_.Tick();

  // For example, a stored level of 0 and an input of 1 give 0.05 this period.
  const float pedal = pedalLevel_ + (pedalLevel - pedalLevel_) * c_audio_process::kPedalSmoothing;
  float* parts[2 * kParts];
  for (int i = 0; i < 2 * kParts; ++i) parts[i] = partBuffers_[set][i].data();
  if (engine_ != nullptr) engine_->Render(parts, pedalSwitch, pedal);

  const std::size_t bytes = static_cast<std::size_t>(frames_) * sizeof(float);
  for (Buffer& b : mix_) std::memset(b.data(), 0, bytes);
  float* mixL = mix_[0].data();
  float* mixR = mix_[1].data();
  float* out[4] = {fxOut_[0].data(), fxOut_[1].data(), fxOut_[2].data(), fxOut_[3].data()};
  const float master = masterLevel_;

  for (int p = 0; p < kParts; ++p) {
    TimingRecord& record = timing_[3 + p];
    const timespec partStart = c_audio_process::Now();
    std::atomic_ref<uint32_t>(record.periodMicros).store(c_audio_process::Micros(record.lastStart, partStart), std::memory_order_relaxed);
    record.lastStart = partStart;
    {
      c_audio_process::ZeroNonFinite(parts[p], frames_);
      c_audio_process::ZeroNonFinite(parts[kParts + p], frames_);
      // The effects also get drum channels 2 and 3 of this set. The drums write those channels
      // later in the period, so here they still hold what was written when this set was last used,
      // two periods earlier.
      float* in[4] = {parts[p], parts[kParts + p], drumBuffers_[set][2].data(), drumBuffers_[set][3].data()};
      if (effects_[p] != nullptr) {
        effects_[p]->Process(in, out);
      } else {
        // Without an effects engine, all four inputs pass to the outputs unchanged.
        for (int b = 0; b < 4; ++b) std::memcpy(out[b], in[b], bytes);
      }
      partLevel_[p] += (partTarget_[p].load(std::memory_order_relaxed) - partLevel_[p]) * c_audio_process::kPartSmoothing;
      // With pedal follow on, the smoothed pedal level scales the part's smoothed level.
      const float gain = pedalFollow_[p].load(std::memory_order_relaxed) ? partLevel_[p] * pedal : partLevel_[p];
      if (!partMute_[p].load(std::memory_order_relaxed)) {
        const float g = gain * master;
        // Only the first two effect outputs go into the stereo mix.
        for (int i = 0; i < frames_; ++i) {
          mixL[i] += g * out[0][i];
          mixR[i] += g * out[1][i];
        }
      }
    }
    std::atomic_ref<uint32_t>(record.busyMicros).store(c_audio_process::Micros(partStart, c_audio_process::Now()), std::memory_order_relaxed);
  }

  float* drumOut[4] = {drumBuffers_[set][0].data(), drumBuffers_[set][1].data(), drumBuffers_[set][2].data(),
                       drumBuffers_[set][3].data()};
  float* scratch[2] = {scratch_[0].data(), scratch_[1].data()};
  // The drums keep a loader's kit out of the period's way themselves, as the effects do.
  if (drums_ != nullptr) drums_->Process(scratch, drumOut);
  // The new drum level is used in this period's mix and stored only at the end of the period.
  const float drumLevel = drumLevel_ + (drumTarget_.load(std::memory_order_relaxed) - drumLevel_) * c_audio_process::kDrumSmoothing;
  if (drums_ != nullptr && !drumMute_.load(std::memory_order_relaxed)) {
    const float g = drumLevel * master;
    for (int i = 0; i < frames_; ++i) {
      mixL[i] += g * drumOut[0][i];
      mixR[i] += g * drumOut[1][i];
    }
  }

  cycleTick_.Call();

  const timespec end = c_audio_process::Now();
  const uint32_t fxMicros = c_audio_process::Micros(start, end);
  // The first period has no previous end, so it reports 0.
  cycleMicros_ = previousEnd_.tv_sec != 0 || previousEnd_.tv_nsec != 0 ? c_audio_process::Micros(previousEnd_, end) : 0;
  previousEnd_ = end;
  const uint32_t midi0 = midiMicros_[0].load(std::memory_order_relaxed);
  // A period counts as an overrun if more than 3300 µs passed since the previous period's end, or
  // if the MIDI figure exceeds 100 µs. Each one is counted, though its log line may be paced.
  if (cycleMicros_ > kOverrunMicros || midi0 > kMidiOverrunMicros) {
    c_audio_process::g_overruns.fetch_add(1, std::memory_order_relaxed);
    uint32_t skipped = 0;
    // The throttle decides whether to print now; `skipped` reports how many lines were held back
    // since the last printed one.
    if (overrunLines_.Note(static_cast<int64_t>(end.tv_sec) * 1'000'000'000LL + end.tv_nsec, &skipped)) {
      const int midi1 = static_cast<int>(midiMicros_[1].load(std::memory_order_relaxed));
      if (skipped == 0)
        platform::LogPrintf("Cycle_overrun: %dus, fx_time:%dus, Midi %dus %dus\n", static_cast<int>(cycleMicros_),
                            static_cast<int>(fxMicros), static_cast<int>(midi0), midi1);
      else
        platform::LogPrintf("Cycle_overrun: %dus, fx_time:%dus, Midi %dus %dus (%u more)\n",
                            static_cast<int>(cycleMicros_), static_cast<int>(fxMicros), static_cast<int>(midi0), midi1,
                            skipped);
    }
  }
  drumLevel_ = drumLevel;
  pedalLevel_ = pedal;
  // The release pairs with the acquire in Periods(), so a waiter that sees the new count also sees
  // this period's writes.
  periods_.fetch_add(1, std::memory_order_release);
}

void CAudioProcess::StreamStopped() {
  if (engine_ != nullptr) engine_->StreamStopped();
}

void CAudioProcess::OnClock(unsigned tick, float bpm) {
  Posted posted;
  posted.kind = Posted::kClock;
  posted.tick = tick;
  posted.bpm = bpm;
  // Clock steps take the same queued send as events, so they keep their order relative to notes.
  Send(posted);
}

void CAudioProcess::OnEngineSwap(void* context, int part, int value) {
  auto* p = static_cast<CAudioProcess*>(context);
  // Reports for a part out of range, or for a part without effects, are ignored.
  if (p == nullptr || part < 0 || part >= kParts || p->effects_[part] == nullptr) return;
  // The first step comes from the loader's TriggerSwap, the others from the audio thread; the
  // chain takes a flip only when no caller prepares a page, never waiting for one.
  p->effects_[part]->SwapPage(value);
}
