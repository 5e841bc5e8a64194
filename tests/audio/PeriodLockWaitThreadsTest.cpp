// The whole audio process on its paced audio thread (real-time where the machine grants it)
// with 16 voices and nine effects a part, while a loader thread changes the parts' sounds as
// the instrument's loader does: it empties the page that does not sound, gives it nine effect
// types with their settings, asks for the swap and waits for it, and plays four notes on the
// new sound. Every wait of the audio thread for a lock another thread held is timed: the
// loader must never hold a period up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/CAudioProcess.h"
#include "audio/CFXEngine.h"
#include "audio/CKLTSynthEngine.h"
#include "audio/CSamplePlayer.h"
#include "audio/EffectRegistry.h"
#include "data/SampleFile.h"
#include "numeric/MathTables.h"
#include "platform/LogSink.h"
#include "platform/PiMutex.h"
#include "tests/audio/AudioProcessFakes.h"
#include "tests/engine/VoiceRig.h"
#include "tests/support/Emulation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MarkedRun.h"
#include "tests/support/Waits.h"

namespace {

uint32_t LoadUid(int target, int instance, uint32_t number) {
  return (static_cast<uint32_t>(target) << 16) | (static_cast<uint32_t>(instance) << 12) | number;
}

struct Waits {
  std::atomic<long> count{0};
  std::atomic<long> over{0};  // above 0.1 ms
  std::atomic<long long> longest{0};
};

void NoteWait(void* context, long long nanoseconds) {
  auto* w = static_cast<Waits*>(context);
  w->count.fetch_add(1, std::memory_order_relaxed);
  if (nanoseconds > 100000) w->over.fetch_add(1, std::memory_order_relaxed);
  long long seen = w->longest.load(std::memory_order_relaxed);
  while (nanoseconds > seen && !w->longest.compare_exchange_weak(seen, nanoseconds)) {
  }
}

struct Watched {
  CAudioProcess* process = nullptr;
  Waits waits;
  std::atomic<long> periods{0};
};

void WatchedPeriod(void* context) {
  auto* w = static_cast<Watched*>(context);
  platform::PiMutex::ReportWaits(NoteWait, &w->waits);
  w->process->ProcessCycle(0, 0.5f);
  w->periods.fetch_add(1, std::memory_order_relaxed);
}

// A sound as the loader sends it: every slot of the page that does not sound emptied, then
// nine effects (each type once, the delays' lines in use) switched on.
void LoadSound(CAudioProcess& process, int part, int variant) {
  const int fx = 8 + part;
  for (int slot = 0; slot < CFXEngine::kSlots; ++slot) process.SetParam(0, LoadUid(fx, slot, 0xF0), 0.0f);
  for (int slot = 0; slot < 9; ++slot) {
    const int type = 1 + (slot + variant) % 9;
    process.SetParam(0, LoadUid(fx, slot, 0xF0), static_cast<float>(type));
    process.SetParam(0, LoadUid(fx, slot, 0x001), 0.05f * static_cast<float>(1 + variant % 4));
    process.SetParam(0, LoadUid(fx, slot, 0x002), 60.0f);
    process.SetParam(0, LoadUid(fx, slot, 0x006), 40.0f);
    process.SetParam(0, LoadUid(fx, slot, 0x007), 9000.0f);
    process.SetParam(0, LoadUid(fx, slot, 0x00F), 0.0f);
  }
  // Browsing the types of the sound being edited: the delays and the reverb (the instances
  // with the longest lines to clear) chosen again and again.
  for (int round = 0; round < 6; ++round)
    for (const int type : {3, 6, 1}) {
      const int slot = ((type - 1 - variant) % 9 + 9) % 9;
      process.SetParam(0, LoadUid(fx, slot, 0xF0), 0.0f);
      process.SetParam(0, LoadUid(fx, slot, 0xF0), static_cast<float>(type));
      process.SetParam(0, LoadUid(fx, slot, 0x00F), 0.0f);
    }
  process.SetParam(0, LoadUid(part, 0, 0x010), 0.25f * static_cast<float>(variant % 4));
}

// Sets the part's shadow page sounding and waits (up to a hang bound) for the period to end
// the swap; true when it ended.
bool SwapAndWait(CAudioProcess& process, int part) {
  process.TriggerSwap(part);
  const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
  while (process.IsSwapPending(part) != 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return process.IsSwapPending(part) == 0;
}

// The process with a sound on every part, its engine's clock stopped: a slow sanitizer run
// must not push voices past their deadline.
::testing::AssertionResult InitWithSounds(CAudioProcess& process) {
  if (InitAudioProcess(&process, nullptr) != 0) return ::testing::AssertionFailure() << "the process did not start";
  static_cast<CKLTSynthEngine*>(process.Engine())->engine()->SetClock([] { return timespec{100, 0}; });
  for (int part = 0; part < CAudioProcess::kParts; ++part) LoadSound(process, part, part);
  return ::testing::AssertionSuccess();
}

TEST(PeriodLockWaitThreads, ALoaderChangingSoundsNeverHoldsAPeriodUp) {
  SKIP_WHEN_EMULATED("ALSA's configuration files are the host's, not the target's");
  initMathTables();
  testing_support::LogCapture log;
  CAudioProcess process;
  ASSERT_TRUE(InitWithSounds(process));
  Watched watched;
  watched.process = &process;
  process.SetPeriodHook(WatchedPeriod, &watched);
  AudioDriver driver;
  driver.SetDevice("null");
  ASSERT_EQ(OpenAudioDriver(&driver, &process), 0) << log.Text();

  PartMidiSettings settings;
  auto playFour = [&](int part) {
    for (int k = 0; k < 4; ++k) process.SendMidi(part, 0x90, 48 + 7 * k, 100, &settings);
  };
  constexpr int kLoads = 40;
  int swapped = 0;
  std::thread loader([&] {
    for (int part = 0; part < CAudioProcess::kParts; ++part) {
      SwapAndWait(process, part);
      playFour(part);
    }
    for (int load = 0; load < kLoads; ++load) {
      const int part = load % CAudioProcess::kParts;
      process.ClearShadowBank(part);
      LoadSound(process, part, load + 1);
      if (SwapAndWait(process, part)) ++swapped;
      playFour(part);
    }
  });
  loader.join();
  const long periods = watched.periods.load();
  driver.Stop();
  process.Stop();

  EXPECT_EQ(swapped, kLoads) << "a swap never ended";
  EXPECT_GT(periods, 11L * kLoads);
  // The loader is the only other thread taking the process's locks: none may hold a period up,
  // not even briefly, and none by more than 0.1 ms.
  EXPECT_EQ(watched.waits.over.load(), 0);
  EXPECT_EQ(watched.waits.count.load(), 0) << "the longest " << watched.waits.longest.load() / 1000 << " us";
}

// The synth engine as the audio process makes it, reporting each engine thread's waits for a
// lock from its first period on.
Waits* g_renderWaits = nullptr;  // [thread]

class WatchedSynthEngine : public CKLTSynthEngine {
 public:
  void RenderWorker(float** scratch, int thread) override {
    if (!watching_[thread]) {
      platform::PiMutex::ReportWaits(NoteWait, &g_renderWaits[thread]);
      watching_[thread] = true;
    }
    CKLTSynthEngine::RenderWorker(scratch, thread);
  }

 private:
  bool watching_[2] = {};  // each its own thread's
};

IAudioProcess* MakeWatchedEngine(EngineSwapFn onSwap, EngineReleasesFn releasesWaiting, void* context) {
  auto* engine = new WatchedSynthEngine;
  engine->SetSwapCallback([onSwap, context](int part, int value) { onSwap(context, part, value); });
  engine->SetReleasesWaiting(releasesWaiting, context);
  return engine;
}

// The clip tracks at the end of each period: a drum hit, and a note on one part while the
// note two periods before it ends.
struct ClipNotes {
  CAudioProcess* process = nullptr;
  long step = 0;  // audio thread only
};

// A drum track's hit, posted from the period as the clip tracks post theirs.
void PostDrumHit(CAudioProcess& process, int pad) {
  EngineEvent hit{};
  hit.type = kEventNoteOn;
  hit.part = 9;
  hit.first.note = static_cast<uint8_t>(pad);
  hit.second = 0.5f;
  process.PostEvent(&hit);
}

void PlayClipNotes(void* context) {
  auto* c = static_cast<ClipNotes*>(context);
  PostDrumHit(*c->process, 2);
  const int part = static_cast<int>(c->step % CAudioProcess::kParts);
  c->process->SendMidi(part, 0x90, 36 + static_cast<int>(c->step % 24), 90, nullptr);
  if (c->step >= 2) c->process->SendMidi(part ^ 2, 0x80, 36 + static_cast<int>((c->step - 2) % 24), 0, nullptr);
  ++c->step;
}

// Beside clip tracks and a MIDI port playing every part, a loader changes sounds as the
// instrument does and a page edits the sounding ones: voice modes (each restarts its part),
// live settings, matrix routes, LFO waves, effect types, the mixer. Neither the audio thread
// nor either engine thread may wait for any of it.
TEST(PeriodLockWaitThreads, ALoaderAndLiveEditsBesidePlayingNotesNeverHoldARenderUp) {
  SKIP_WHEN_EMULATED("ALSA's configuration files are the host's, not the target's");
  initMathTables();
  testing_support::LogCapture log;
  Waits renderWaits[2];
  g_renderWaits = renderWaits;
  SoundObjectFactory factory = DefaultSoundObjects();
  factory.makeEngine = MakeWatchedEngine;
  long periods = 0;
  int swapped = 0;
  long clipSteps = 0;
  Waits audioWaits;
  constexpr int kLoads = 40;
  {
    CAudioProcess process(factory);
    ASSERT_TRUE(InitWithSounds(process));
    Watched watched;
    watched.process = &process;
    process.SetPeriodHook(WatchedPeriod, &watched);
    ClipNotes clip;
    clip.process = &process;
    process.SetCycleTick(PlayClipNotes, &clip);
    AudioDriver driver;
    driver.SetDevice("null");
    ASSERT_EQ(OpenAudioDriver(&driver, &process), 0) << log.Text();

    std::atomic<bool> loading{true};
    std::thread port([&] {
      PartMidiSettings settings;
      for (int n = 0; loading.load(std::memory_order_acquire); ++n) {
        const int part = n % CAudioProcess::kParts;
        process.SendMidi(part, 0x90, 60 + n % 12, 100, &settings);
        process.SendMidi(part, 0xE0, 0, 64 + n % 32, &settings);
        process.SendMidi(part, 0xB0, 1, n % 128, &settings);
        process.SendMidi(part, 0x80, 60 + n % 12, 0, &settings);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    // A page on the sounding sounds, turning one thing after another as fast as it can.
    std::thread page([&] {
      const char wave[8] = {0, 40, 80, 127, 80, 40, 0, 20};
      for (int n = 0; loading.load(std::memory_order_acquire); ++n) {
        const int part = n % CAudioProcess::kParts;
        if (n % 16 == 0) process.SetParam(1, LoadUid(part, 0, 0x004), static_cast<float>(n / 16 % 5));
        process.SetParam(1, LoadUid(part, 0, 0x010), 0.1f * static_cast<float>(n % 8));
        const uint32_t route = static_cast<uint32_t>(n % 24);
        process.SetModRoute(1, LoadUid(part, 0, route), 1 + n % 8, 2 + n % 8, 0, 0.5f);
        process.SetModAmount(LoadUid(part, 0, route), 0.25f);
        process.SetLfoWave(1, LoadUid(part, n % 3, 0), wave, 8);
        if (n % 64 == 0) process.SetParam(1, LoadUid(8 + part, 8, 0xF0), static_cast<float>(1 + n / 64 % 9));
        process.SetParam(1, LoadUid(5, part, 0xB10), static_cast<float>(50 + n % 50));
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
    std::thread loader([&] {
      for (int load = 0; load < kLoads; ++load) {
        const int part = load % CAudioProcess::kParts;
        process.ClearShadowBank(part);
        LoadSound(process, part, load + 1);
        if (SwapAndWait(process, part)) ++swapped;
      }
    });
    loader.join();
    loading.store(false, std::memory_order_release);
    port.join();
    page.join();
    periods = watched.periods.load();
    driver.Stop();
    process.SetCycleTick(nullptr, nullptr);
    process.Stop();
    clipSteps = clip.step;
    audioWaits.count.store(watched.waits.count.load());
    audioWaits.over.store(watched.waits.over.load());
    audioWaits.longest.store(watched.waits.longest.load());
  }
  g_renderWaits = nullptr;

  EXPECT_EQ(swapped, kLoads) << "a swap never ended";
  EXPECT_GT(periods, 11L * kLoads);
  EXPECT_GT(clipSteps, 11L * kLoads);
  const std::pair<const char*, const Waits*> threads[] = {
      {"audio thread", &audioWaits}, {"engine thread A", &renderWaits[0]}, {"engine thread B", &renderWaits[1]}};
  for (const auto& [name, w] : threads) {
    EXPECT_EQ(w->over.load(), 0) << name << ": the longest " << w->longest.load() / 1000 << " us";
    EXPECT_EQ(w->count.load(), 0) << name << ": the longest " << w->longest.load() / 1000 << " us";
  }
}

// The engine's allocation turn is no mutex: a wait for it is reported as a lock's is, so a
// check that counts no wait above counts these too. The thread that mixes another engine of
// the process (a sim holding two instruments) is a routing thread to this one, and waits too.
TEST(PeriodLockWaitThreads, AWaitForTheEnginesTurnIsReportedLikeALocks) {
  testing_support::LogCapture log;
  for (const bool mixesAnother : {false, true}) {
    SCOPED_TRACE(mixesAnother ? "beside an engine this thread mixes" : "alone");
    CSynthEngine mixed;
    if (mixesAnother) {
      mixed.Create(48000, 128);
      std::array<std::array<float, 128>, 2 * CSynthEngine::kParts> buffers{};
      float* out[2 * CSynthEngine::kParts];
      for (int i = 0; i < 2 * CSynthEngine::kParts; ++i) out[i] = buffers[static_cast<std::size_t>(i)].data();
      mixed.MixParts(out, 0, 0.0f);
    }
    CSynthEngine engine;
    engine.Create(48000, 128);
    Waits waits;
    std::atomic<bool> done{false};
    std::thread other([&] {
      while (!done.load(std::memory_order_acquire)) {
        engine.NoteOn(0, 60, 1.0f);
        engine.NoteOff(0, 60);
      }
    });
    platform::PiMutex::ReportWaits(NoteWait, &waits);
    const auto giveUp = std::chrono::steady_clock::now() + testing_support::HangBound(std::chrono::seconds(20));
    while (waits.count.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
      engine.NoteOn(1, 62, 1.0f);
      engine.NoteOff(1, 62);
    }
    platform::PiMutex::ReportWaits(nullptr, nullptr);
    done.store(true, std::memory_order_release);
    other.join();
    EXPECT_GT(waits.count.load(), 0);
  }
}

// An effect that counts what reaches it and notes any store that arrives out of its order.
class CountingFx : public CEffectBase {
 public:
  CountingFx() : CEffectBase(this) {}
  void Process(float**, float**, int, float) override {}
  void SetParam(int, float value) override {
    if (value != last + 1.0f) ++outOfOrder;
    last = value;
  }
  void OnMidi(const PartMidiMessage*) override { ++notes; }
  void OnClock(unsigned, float) override { ++ticks; }
  float last = 0.0f;
  int outOfOrder = 0;
  int notes = 0;
  int ticks = 0;
};

CEffectBase* CreateCounting() { return new CountingFx; }
void ResetNothing(CEffectBase*, int) {}

// The chain of CountingFx effects, run period after period by an audio thread of its own that
// notes every wait for a lock; `writer` gets a function that waits for n more periods.
template <class Writer>
void RunBesidePeriods(CFXEngine& fx, Waits& waits, Writer writer) {
  constexpr int kFrames = 128;
  std::array<std::array<float, kFrames>, CFXEngine::kBuffers> buffers{};
  std::array<float*, CFXEngine::kBuffers> io{};
  for (int b = 0; b < CFXEngine::kBuffers; ++b) io[b] = buffers[b].data();
  std::atomic<long> periods{0};
  std::atomic<bool> done{false};
  std::thread audio([&] {
    platform::PiMutex::ReportWaits(NoteWait, &waits);
    while (!done.load(std::memory_order_acquire)) {
      fx.Process(io.data(), io.data());
      periods.fetch_add(1, std::memory_order_release);
    }
    platform::PiMutex::ReportWaits(nullptr, nullptr);
  });
  writer([&](long n) {
    const long target = periods.load(std::memory_order_acquire) + n;
    while (periods.load(std::memory_order_acquire) < target) std::this_thread::yield();
  });
  done.store(true, std::memory_order_release);
  audio.join();
  fx.Process(io.data(), io.data());
}

// A knob turned on the sounding page, the MIDI clock and notes, each from a thread of its own,
// while the audio thread runs the chain period after period: the audio thread never waits for
// them, and every store lands, whole and in the order sent.
TEST(PeriodLockWaitThreads, LiveEditsTicksAndNotesNeverHoldAPeriodUp) {
  testing_support::LogCapture log;
  effect_registry::Table types = effect_registry::kTypes;
  for (effect_registry::TypeRow& row : types) {
    row.create = CreateCounting;
    row.reset = ResetNothing;
    row.fade = nullptr;
  }
  constexpr int kFrames = 128;
  CFXEngine fx(types);
  fx.init({3, kFrames, 48000}, nullptr);
  for (int slot = 0; slot < 3; ++slot) {
    fx.SetParam(1, slot, 0xF0, static_cast<float>(slot + 1));
    fx.SetParam(1, slot, 0x00F, 0.0f);
  }
  constexpr int kStores = 20000;
  constexpr int kTicks = 5000;
  Waits waits;
  RunBesidePeriods(fx, waits, [&](auto waitPeriods) {
    // A burst at a time, then two periods, as a panel or a clock sends them.
    auto paced = [&](int count, auto send) {
      for (int n = 1; n <= count; ++n) {
        send(n);
        if (n % 32 == 0) waitPeriods(2);
      }
    };
    std::thread knob([&] { paced(kStores, [&](int n) { fx.SetParam(1, 1, 0x001, static_cast<float>(n)); }); });
    std::thread clock([&] { paced(kTicks, [&](int n) { fx.OnClock(static_cast<unsigned>(n), 120.0f); }); });
    std::thread notes([&] {
      const PartMidiMessage on{0, 0x90, 60, 100};
      paced(kTicks, [&](int) { fx.OnMidi(&on); });
    });
    knob.join();
    clock.join();
    notes.join();
  });

  EXPECT_EQ(waits.count.load(), 0) << "the longest " << waits.longest.load() / 1000 << " us";
  auto* turned = static_cast<CountingFx*>(fx.GetParamBlock(1));
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->last, static_cast<float>(kStores));
  EXPECT_EQ(turned->outOfOrder, 0);
  for (int slot = 0; slot < 3; ++slot) {
    auto* e = static_cast<CountingFx*>(fx.GetParamBlock(slot));
    EXPECT_EQ(e->ticks, kTicks) << slot;
    EXPECT_EQ(e->notes, kTicks) << slot;
  }
}

effect_registry::Table CountingTypes() {
  effect_registry::Table types = effect_registry::kTypes;
  for (effect_registry::TypeRow& row : types) {
    row.create = CreateCounting;
    row.reset = ResetNothing;
    row.fade = nullptr;
  }
  return types;
}

// What a page does to the sounding chain while the audio thread runs it: effects put into a
// sounding slot (the one there fades out), a type chosen again while its own instance still
// fades out, and more stores at once than the queue holds. None of it may hold a period up,
// and every store lands, in order.
TEST(PeriodLockWaitThreads, ChangingTheSoundingChainNeverHoldsAPeriodUp) {
  testing_support::LogCapture log;
  using Wait = std::function<void(long)>;
  struct Case {
    const char* name;
    std::function<void(CFXEngine&, const Wait&)> write;
    int ticks = 0;  // clock ticks sent
  };
  const Case cases[] = {
      {"a new type in a sounding slot",
       [](CFXEngine& fx, const Wait& periods) {
         // Each type comes back after its fade out ended: no instance is taken back early.
         for (int n = 0; n < 900; ++n) {
           fx.SetParam(1, 1, 0xF0, static_cast<float>(1 + n % 9));
           fx.SetParam(1, 1, 0x00F, 0.0f);
           periods(5);
         }
       }},
      {"a type chosen again during its own fade",
       [](CFXEngine& fx, const Wait& periods) {
         for (int n = 0; n < 600; ++n) {
           fx.SetParam(1, 1, 0xF0, 4.0f);
           fx.SetParam(1, 1, 0x00F, 0.0f);
           periods(2);
           fx.SetParam(1, 1, 0xF0, 5.0f);
           fx.SetParam(1, 1, 0xF0, 4.0f);
           periods(1);
         }
       }},
      {"more stores than the queue holds",
       [](CFXEngine& fx, const Wait& periods) {
         fx.SetParam(1, 2, 0xF0, 7.0f);
         for (int burst = 0; burst < 150; ++burst) {
           periods(1);
           for (int n = 1; n <= 1000; ++n) fx.SetParam(1, 2, 0x001, static_cast<float>(burst * 1000 + n));
         }
       }},
      {"more clock ticks than their queue holds",
       [](CFXEngine& fx, const Wait& periods) {
         for (int burst = 0; burst < 150; ++burst) {
           periods(1);
           for (int n = 0; n < 1000; ++n) fx.OnClock(static_cast<unsigned>(n), 120.0f);
         }
       },
       150000},
  };
  const effect_registry::Table types = CountingTypes();
  for (const Case& c : cases) {
    CFXEngine fx(types);
    fx.init({3, 128, 48000}, nullptr);
    fx.SetParam(1, 0, 0xF0, 9.0f);
    fx.SetParam(1, 0, 0x00F, 0.0f);
    Waits waits;
    RunBesidePeriods(fx, waits, [&](const Wait& periods) { c.write(fx, periods); });
    EXPECT_EQ(waits.count.load(), 0) << c.name << ": the longest " << waits.longest.load() / 1000 << " us";
    if (auto* stored = static_cast<CountingFx*>(fx.GetParamBlock(2))) {
      EXPECT_EQ(stored->last, 150000.0f) << c.name;
      EXPECT_EQ(stored->outOfOrder, 0) << c.name;
    }
    EXPECT_EQ(static_cast<CountingFx*>(fx.GetParamBlock(0))->ticks, c.ticks) << c.name;
  }
}

// Two MIDI ports play one voice's slot while its engine thread takes the events block after
// block: the engine thread never waits for a port, and the last note posted is the one the
// voice plays.
TEST(PeriodLockWaitThreads, NotesPostedToAVoiceNeverHoldItsRenderUp) {
  voice_test::VoiceRig rig;
  Waits waits;
  std::atomic<long> blocks{0};
  std::atomic<bool> done{false};
  std::thread render([&] {
    platform::PiMutex::ReportWaits(NoteWait, &waits);
    while (!done.load(std::memory_order_acquire)) {
      rig.slot.ProcessEvents(rig.fft);
      blocks.fetch_add(1, std::memory_order_release);
    }
    platform::PiMutex::ReportWaits(nullptr, nullptr);
  });
  // A full ring drops the event; a port that must not lose it tries again at once, so the
  // ports are at the ring's writing end nearly all the time.
  auto post = [&](const VoiceSlot::Event& e) {
    while (!rig.slot.PostEvent(e)) {
    }
  };
  constexpr int kNotes = 5000;
  std::thread starts([&] {
    for (int n = 1; n <= kNotes; ++n) post({VoiceSlot::kStart, &rig.bank, static_cast<uint8_t>(n % 100), 0.8f, 0.0f});
  });
  std::thread releases([&] {
    for (int n = 1; n <= kNotes; ++n) post({VoiceSlot::kRelease, nullptr, 0, 0.0f, 0.0f});
  });
  starts.join();
  releases.join();
  done.store(true, std::memory_order_release);
  render.join();
  while (rig.slot.QueuedEvents() > 0) rig.slot.ProcessEvents(rig.fft);

  EXPECT_EQ(waits.count.load(), 0) << "the longest " << waits.longest.load() / 1000 << " us";
  EXPECT_EQ(rig.voice->note(), kNotes % 100);
}

// The clip tracks play from the end of each period on the audio thread (a drum hit, a part's
// note, a clock step) while a MIDI port delivers its own notes: the audio thread never waits
// for the port, and every note of both arrives once. The periods come about four times as
// often as on the board; the port sends as fast as it can.
struct ClipTicks {
  CAudioProcess* process = nullptr;
  long sent = 0;  // audio thread only
};

void PlayClipStep(void* context) {
  auto* t = static_cast<ClipTicks*>(context);
  PostDrumHit(*t->process, 3);
  t->process->SendMidi(1, 0x90, 60, 100, nullptr);
  t->process->OnClock(static_cast<unsigned>(t->sent), 120.0f);
  ++t->sent;
}

TEST(PeriodLockWaitThreads, ClipTracksPlayingFromThePeriodNeverWaitForAPort) {
  testing_support::LogCapture log;
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  long sent = 0;
  Waits waits;
  constexpr long kPeriods = 1000;
  long portNotes = 0;
  {
    CAudioProcess process(audio_fakes::Fakes());
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    ClipTicks ticks;
    ticks.process = &process;
    process.SetCycleTick(PlayClipStep, &ticks);
    std::atomic<long> periods{0};
    std::thread audio([&] {
      platform::PiMutex::ReportWaits(NoteWait, &waits);
      for (long n = 0; n < kPeriods; ++n) {
        process.ProcessCycle(0, 0.0f);
        periods.store(n + 1, std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::microseconds(600));
      }
      platform::PiMutex::ReportWaits(nullptr, nullptr);
    });
    while (periods.load(std::memory_order_acquire) < kPeriods) {
      process.SendMidi(0, 0x90, 40, 100, nullptr);
      ++portNotes;
    }
    audio.join();
    process.SetCycleTick(nullptr, nullptr);
    process.Stop();
    sent = ticks.sent;
  }
  audio_fakes::g_journal = nullptr;

  EXPECT_EQ(waits.count.load(), 0) << "the longest " << waits.longest.load() / 1000 << " us";
  long portDelivered = 0, clipNotes = 0, hits = 0, steps = 0;
  for (const std::string& line : journal.Take()) {
    portDelivered += line == "engine midi 0 90 40 100";
    clipNotes += line == "engine midi 1 90 60 100";
    hits += line.rfind("drums event", 0) == 0;
    steps += line.rfind("engine clock", 0) == 0;
  }
  EXPECT_EQ(sent, kPeriods);
  EXPECT_EQ(portDelivered, portNotes);
  EXPECT_EQ(clipNotes, sent);
  EXPECT_EQ(hits, sent);
  EXPECT_EQ(steps, sent);
}

// A kit loads while every pad plays: each pad's sample is replaced by a long one (its start and
// end points searched over the whole of it) and the one it held is freed as soon as the load
// returns, and the pads' start, end, level and fade are turned meanwhile. The audio thread
// never waits for the loader, and a hit after the load plays the new sample.
TEST(PeriodLockWaitThreads, AKitLoadingBesidePlayingPadsNeverHoldsAPeriodUp) {
  testing_support::LogCapture log;
  SoundObjectFactory factory = audio_fakes::Fakes();
  factory.makeDrums = [] { return static_cast<IAudioProcess*>(new CSamplePlayer); };
  CAudioProcess process(factory);
  ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
  auto* drums = static_cast<CSamplePlayer*>(process.Drums());
  auto pad = [](int p, uint32_t number) { return (4u << 16) | (static_cast<uint32_t>(p) << 12) | number; };
  // No sign change: both searches run to the sample's end.
  auto make = [](float value) {
    auto s = std::make_unique<SampleFile>();
    s->Samples().assign(1, std::vector<float>(1 << 20, value));
    s->SetSampleRate(48000);
    return s;
  };
  std::array<std::unique_ptr<SampleFile>, CSamplePlayer::kPads> held;
  for (int p = 0; p < CSamplePlayer::kPads; ++p) {
    held[p] = make(0.25f);
    process.SetPadSample(p, pad(p, 0), held[p].get());
  }
  process.SetParam(1, pad(0, CSamplePlayer::kParamLevel), 100.0f);
  process.SetParam(1, pad(0, CSamplePlayer::kParamPan), 0.0f);
  process.SetParam(1, pad(0, CSamplePlayer::kParamVelocityAmount), 0.0f);

  Waits waits;
  std::atomic<bool> loading{true};
  std::thread audio([&] {
    platform::PiMutex::ReportWaits(NoteWait, &waits);
    while (loading.load(std::memory_order_acquire)) {
      for (int p = 0; p < CSamplePlayer::kPads; ++p) drums->Trigger(p, 1.0f);
      process.ProcessCycle(0, 0.0f);
    }
    platform::PiMutex::ReportWaits(nullptr, nullptr);
  });
  constexpr int kKits = 6;
  for (int kit = 0; kit < kKits; ++kit)
    for (int p = 0; p < CSamplePlayer::kPads; ++p) {
      std::unique_ptr<SampleFile> next = make(kit == kKits - 1 ? 0.5f : 0.25f);
      process.SetPadSample(p, pad(p, 0), next.get());
      held[p] = std::move(next);  // the one the pad let go of is freed here
      for (const uint32_t number : {CSamplePlayer::kParamStart, CSamplePlayer::kParamEnd})
        process.SetParam(0, pad(p, number), static_cast<float>(10 * kit));
      process.SetParam(0, pad(p, CSamplePlayer::kParamFadeOut), 20.0f);
      process.SetParam(0, pad(p, CSamplePlayer::kParamLevel), 100.0f);
    }
  loading.store(false, std::memory_order_release);
  audio.join();
  EXPECT_EQ(waits.count.load(), 0) << "the longest " << waits.longest.load() / 1000 << " us";

  // A fresh hit of pad 0, alone, plays the last sample loaded at full level.
  for (int p = 1; p < CSamplePlayer::kPads; ++p) process.SetPadSample(p, pad(p, 0), nullptr);
  float* out[4] = {};
  std::array<std::array<float, 128>, 4> buffers{};
  for (int b = 0; b < 4; ++b) out[b] = buffers[b].data();
  drums->Trigger(0, 1.0f);
  drums->Process(nullptr, out);
  EXPECT_FLOAT_EQ(buffers[1][64], 0.5f);
  process.Stop();
}

}  // namespace

namespace {

struct FloodTicks {
  CAudioProcess* process = nullptr;
  int hits = 0;
};

void FloodDrumHits(void* context) {
  auto* f = static_cast<FloodTicks*>(context);
  for (int n = 0; n < f->hits; ++n) PostDrumHit(*f->process, 1);
}

}  // namespace

// A port's delivery holds the sound objects' turn (here stood still by the journal's lock)
// while the period sends more than its queue holds: the period never waits for the turn, the
// sends beyond the queue are dropped and counted, and the queued ones arrive once it is free.
TEST(PeriodLockWaitThreads, APeriodSendingIntoAFullQueueDropsAndCountsInsteadOfWaiting) {
  testing_support::LogCapture log;
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  constexpr int kOver = 30;
  constexpr int kQueue = static_cast<int>(CAudioProcess::kPeriodSends);
  long hits = 0;
  uint32_t dropped = 0;
  {
    CAudioProcess process(audio_fakes::Fakes());
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    journal.Take();
    FloodTicks flood;
    flood.process = &process;
    flood.hits = kQueue + kOver;
    std::unique_lock<std::mutex> still(journal.mutex);
    std::thread port([&] { process.SendMidi(0, 0x90, 40, 100, nullptr); });
    // The port's delivery has the turn once it stands at the journal.
    while (audio_fakes::FakeEngine::last->eventCalls.load() == 0) std::this_thread::yield();
    process.SetCycleTick(FloodDrumHits, &flood);
    {
      testing_support::MarkedRun period([&] { process.ProcessCycle(0, 0.0f); });
      still.unlock();
      port.join();
      // The hits queued meanwhile went to the drums before the port let the turn go.
      EXPECT_TRUE(period.EndedWithoutBlocking());
    }
    process.SetCycleTick(nullptr, nullptr);
    process.Stop();
    dropped = process.DroppedSends();
  }
  audio_fakes::g_journal = nullptr;
  for (const std::string& line : journal.Take()) hits += line.rfind("drums event", 0) == 0;
  EXPECT_EQ(dropped, static_cast<uint32_t>(kOver));
  EXPECT_EQ(hits, kQueue);
}

// Threads that carry the real-time mark without being the process's audio thread (another
// stream's, a pass runner's) send while a port's delivery holds the turn: none of them waits
// for it, several queue at once, and every send arrives once the turn is free, each writer's
// in the order it sent them.
TEST(PeriodLockWaitThreads, MarkedThreadsBesideTheAudioThreadQueueTheirSendsAndNeverWait) {
  testing_support::LogCapture log;
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  constexpr int kWriters = 3;
  constexpr int kSends = 600;
  uint32_t dropped = 0;
  bool waited = false;
  {
    CAudioProcess process(audio_fakes::Fakes());
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    journal.Take();
    std::unique_lock<std::mutex> still(journal.mutex);
    std::thread port([&] { process.SendMidi(0, 0x90, 40, 100, nullptr); });
    while (audio_fakes::FakeEngine::last->eventCalls.load() == 0) std::this_thread::yield();

    const long before = testing_support::RealTimeBlockingCalls();
    std::atomic<int> ended{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        const platform::RealTimeScope marked;
        for (int n = 0; n < kSends; ++n) PostDrumHit(process, w * 64 + n % 64);
        ended.fetch_add(1, std::memory_order_release);
      });
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (ended.load(std::memory_order_acquire) < kWriters && testing_support::RealTimeBlockingCalls() == before &&
           std::chrono::steady_clock::now() < bound)
      std::this_thread::yield();
    waited = testing_support::RealTimeBlockingCalls() != before;
    still.unlock();
    port.join();
    for (std::thread& t : writers) t.join();
    process.Stop();
    dropped = process.DroppedSends();
  }
  audio_fakes::g_journal = nullptr;
  EXPECT_FALSE(waited) << testing_support::RealTimeBlockingReport();
  EXPECT_EQ(dropped, 0u);
  int next[kWriters] = {};
  int hits = 0;
  for (const std::string& line : journal.Take()) {
    int type = 0, note = 0;
    if (std::sscanf(line.c_str(), "drums event %d note %d", &type, &note) != 2) continue;
    ++hits;
    const int w = note / 64;
    ASSERT_LT(w, kWriters) << line;
    EXPECT_EQ(note % 64, next[w] % 64) << "writer " << w << ", send " << next[w];
    ++next[w];
  }
  EXPECT_EQ(hits, kWriters * kSends);
}

// Marked writers, the period and a port all at once, the turn passing between them all the
// while: the queue's reader meets cells still being filled and writers hand it over. Every
// send arrives exactly once, each writer's in the order it sent them.
TEST(PeriodLockWaitThreads, SendsFromSeveralMarkedWritersBesideThePeriodAndAPortArriveOnceInOrder) {
  testing_support::LogCapture log;
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  constexpr int kWriters = 3;
  constexpr int kSends = 1000;  // all of them fit the queue: nothing may be dropped
  constexpr int kPads = 32;
  uint32_t dropped = 0;
  {
    CAudioProcess process(audio_fakes::Fakes());
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    journal.Take();
    std::atomic<int> ended{0};
    std::thread period([&] {
      const platform::RealTimeScope marked;
      while (ended.load(std::memory_order_acquire) < kWriters) process.ProcessCycle(0, 0.0f);
    });
    std::thread port([&] {
      while (ended.load(std::memory_order_acquire) < kWriters) process.SendMidi(0, 0x90, 40, 100, nullptr);
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        const platform::RealTimeScope marked;
        for (int n = 0; n < kSends; ++n) {
          PostDrumHit(process, w * kPads + n % kPads);
          if (n % 7 == 0) std::this_thread::yield();
        }
        ended.fetch_add(1, std::memory_order_release);
      });
    for (std::thread& t : writers) t.join();
    period.join();
    port.join();
    process.Stop();
    dropped = process.DroppedSends();
  }
  audio_fakes::g_journal = nullptr;
  EXPECT_EQ(dropped, 0u);
  int next[kWriters] = {};
  for (const std::string& line : journal.Take()) {
    int type = 0, note = 0;
    if (std::sscanf(line.c_str(), "drums event %d note %d", &type, &note) != 2 || note >= kWriters * kPads) continue;
    const int w = note / kPads;
    ASSERT_EQ(note % kPads, next[w] % kPads) << "writer " << w << ", send " << next[w];
    ++next[w];
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kSends) << "writer " << w;
}

// A marked thread's note-off past a full queue (a port's delivery holding the turn for
// thousands of its sends): the starts beyond the queue may go, the end may not, or the key
// the queue started sounds for good.
TEST(PeriodLockWaitThreads, AnEndPastAFullSendQueueStillArrivesAfterItsStart) {
  testing_support::LogCapture log;
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  constexpr int kQueue = static_cast<int>(CAudioProcess::kPeriodSends);
  constexpr int kPad = 5;
  {
    CAudioProcess process(audio_fakes::Fakes());
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    journal.Take();
    std::unique_lock<std::mutex> still(journal.mutex);
    std::thread port([&] { process.SendMidi(0, 0x90, 40, 100, nullptr); });
    while (audio_fakes::FakeEngine::last->eventCalls.load() == 0) std::this_thread::yield();
    std::thread writer([&] {
      const platform::RealTimeScope marked;
      for (int n = 0; n < kQueue + 8; ++n) PostDrumHit(process, kPad);
      EngineEvent end{};
      end.type = kEventNoteOff;
      end.part = 9;
      end.first.note = kPad;
      process.PostEvent(&end);
    });
    writer.join();
    still.unlock();
    port.join();
    process.Stop();
  }
  audio_fakes::g_journal = nullptr;
  int last = -1;
  for (const std::string& line : journal.Take()) {
    int type = 0, note = 0;
    if (std::sscanf(line.c_str(), "drums event %d note %d", &type, &note) == 2 && note == kPad) last = type;
  }
  EXPECT_EQ(last, static_cast<int>(kEventNoteOff));
}

// Every way a marked thread ends a key sent past a full queue (a port's delivery holding the
// turn for thousands of its sends): a note-off posted or sent as a MIDI message (a clip's, a
// port's, a note-on at velocity 0), a part's stop, all-notes-off or all-sound-off. The start
// queued before them arrives, and what ends it arrives after it; a start sent behind them while
// the queue is still full is dropped.
TEST(PeriodLockWaitThreads, EveryKindOfEndPastAFullSendQueueArrivesAfterItsStart) {
  struct EndCase {
    const char* name;
    int part;
    std::function<void(CAudioProcess&, int part, int key)> end;
    int endType;  // the event that ends the key, as the engine sees it
  };
  const EndCase cases[] = {
      {"note-off posted", 0,
       [](CAudioProcess& p, int part, int key) {
         EngineEvent end{};
         end.type = kEventNoteOff;
         end.part = static_cast<uint8_t>(part);
         end.first.note = static_cast<uint8_t>(key);
         p.PostEvent(&end);
       },
       kEventNoteOff},
      {"note-off message", 1, [](CAudioProcess& p, int part, int key) { p.SendMidi(part, 0x80, key, 0, nullptr); }, kEventNoteOff},
      {"note-on at velocity 0", 2, [](CAudioProcess& p, int part, int key) { p.SendMidi(part, 0x90, key, 0, nullptr); },
       kEventNoteOff},
      {"all notes off", 3, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xB0, 123, 0, nullptr); }, kEventControlChange},
      {"all sound off", 0, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xB0, 120, 0, nullptr); }, kEventControlChange},
      {"stop", 1, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xFC, 0, 0, nullptr); }, kEventStop},
  };
  constexpr int kQueue = static_cast<int>(CAudioProcess::kPeriodSends);
  constexpr int kKey = 61;
  for (const EndCase& c : cases) {
    testing_support::LogCapture log;
    audio_fakes::Journal journal;
    audio_fakes::g_journal = &journal;
    {
      CAudioProcess process(audio_fakes::Fakes());
      ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
      journal.Take();
      std::unique_lock<std::mutex> still(journal.mutex);
      std::thread port([&] { process.SendMidi(3, 0x90, 40, 100, nullptr); });
      while (audio_fakes::FakeEngine::last->eventCalls.load() == 0) std::this_thread::yield();
      std::thread writer([&] {
        const platform::RealTimeScope marked;
        process.SendMidi(c.part, 0x90, kKey, 100, nullptr);
        for (int n = 0; n < kQueue + 8; ++n) PostDrumHit(process, 5);
        c.end(process, c.part, kKey);
        process.SendMidi(c.part, 0x90, kKey + 1, 100, nullptr);  // no room: dropped
      });
      writer.join();
      still.unlock();
      port.join();
      process.Stop();
    }
    audio_fakes::g_journal = nullptr;
    int started = -1, ended = -1, line = 0, secondKey = 0;
    for (const std::string& text : journal.Take()) {
      int type = 0, part = 0, note = 0;
      ++line;
      if (std::sscanf(text.c_str(), "event %d part %d note %d", &type, &part, &note) != 3 || part != c.part) continue;
      if (type == kEventNoteOn && note == kKey) started = line;
      if (type == kEventNoteOn && note == kKey + 1) ++secondKey;
      const bool keyless = c.endType != kEventNoteOff;
      if (type == c.endType && (keyless || note == kKey)) ended = line;
    }
    EXPECT_GT(started, 0) << c.name;
    EXPECT_GT(ended, started) << c.name;
    EXPECT_EQ(secondKey, 0) << c.name;
  }
}

// A key takes a byte wherever it comes from (a clip, the host): a note-off of a key above 127
// past a full send queue is kept aside like any other, and arrives after its start.
TEST(PeriodLockWaitThreads, AHighKeysEndPastAFullSendQueueArrivesAfterItsStart) {
  constexpr int kQueue = static_cast<int>(CAudioProcess::kPeriodSends);
  constexpr int kPart = 2;
  for (const int key : {140, 255}) {
    for (const bool message : {false, true}) {
      testing_support::LogCapture log;
      audio_fakes::Journal journal;
      audio_fakes::g_journal = &journal;
      {
        CAudioProcess process(audio_fakes::Fakes());
        ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
        journal.Take();
        std::unique_lock<std::mutex> still(journal.mutex);
        std::thread port([&] { process.SendMidi(3, 0x90, 40, 100, nullptr); });
        while (audio_fakes::FakeEngine::last->eventCalls.load() == 0) std::this_thread::yield();
        std::thread writer([&] {
          const platform::RealTimeScope marked;
          EngineEvent e{};
          e.part = kPart;
          e.first.note = static_cast<uint8_t>(key);
          e.type = kEventNoteOn;
          e.second = 0.8f;
          process.PostEvent(&e);
          for (int n = 0; n < kQueue + 8; ++n) PostDrumHit(process, 5);
          if (message) {
            process.SendMidi(kPart, 0x80, key, 0, nullptr);
          } else {
            e.type = kEventNoteOff;
            process.PostEvent(&e);
          }
        });
        writer.join();
        still.unlock();
        port.join();
        process.Stop();
      }
      audio_fakes::g_journal = nullptr;
      int started = -1, ended = -1, line = 0;
      for (const std::string& text : journal.Take()) {
        int type = 0, part = 0, note = 0;
        ++line;
        if (std::sscanf(text.c_str(), "event %d part %d note %d", &type, &part, &note) != 3 || part != kPart) continue;
        if (note != key) continue;
        if (type == kEventNoteOn) started = line;
        if (type == kEventNoteOff) ended = line;
      }
      EXPECT_GT(started, 0) << "key " << key << " message " << message;
      EXPECT_GT(ended, started) << "key " << key << " message " << message;
    }
  }
}

// The fake engine, stopping inside its delivery of a gate controller until the test lets it
// on: the port that delivers it holds the turn, and the queue stays where the test left it.
constexpr int kGateController = 3;
class GatedEngine : public audio_fakes::FakeEngine {
 public:
  static inline std::atomic<int> arrived{0};
  static inline std::atomic<int> released{0};
  void OnEvent(const EngineEvent* e) override {
    if (e->type == kEventControlChange && e->first.note == kGateController) {
      const int gate = arrived.fetch_add(1, std::memory_order_acq_rel);
      while (released.load(std::memory_order_acquire) <= gate) std::this_thread::yield();
    }
    FakeEngine::OnEvent(e);
  }
};
IAudioProcess* MakeGatedEngine(EngineSwapFn, EngineReleasesFn, void*) { return new GatedEngine; }

// Every kind of end x every key x every part x the queue's state (room; full, the end kept
// aside; full, then room again while the end is still kept) on a marked thread: a start that
// would come before a kept end of its own key or part is dropped and counted, every other goes
// out, a drum note-on at velocity 0 is a hit (played or counted), and no key is left sounding.
// A drum's note-off ends no hit: one kept aside holds no later hit of its key back.
TEST(PeriodLockWaitThreads, AStartIsDroppedBehindAKeptEndOfItsOwnKeyOrPartOnly) {
  enum class Queue { kRoom, kFull, kFullThenRoom };
  struct EndKind {
    const char* name;
    bool wholePart;  // ends every key of the part
    bool drums;      // applies to the drums too
    std::function<void(CAudioProcess&, int part, int key)> send;
  };
  const EndKind kinds[] = {
      {"note-off posted", false, true,
       [](CAudioProcess& p, int part, int key) {
         EngineEvent end{};
         end.type = kEventNoteOff;
         end.part = static_cast<uint8_t>(part);
         end.first.note = static_cast<uint8_t>(key);
         p.PostEvent(&end);
       }},
      {"note-off message", false, true, [](CAudioProcess& p, int part, int key) { p.SendMidi(part, 0x80, key, 0, nullptr); }},
      {"note-on at velocity 0", false, true,
       [](CAudioProcess& p, int part, int key) { p.SendMidi(part, 0x90, key, 0, nullptr); }},
      {"all notes off", true, false, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xB0, 123, 0, nullptr); }},
      {"all sound off", true, false, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xB0, 120, 0, nullptr); }},
      {"stop", true, false, [](CAudioProcess& p, int part, int) { p.SendMidi(part, 0xFC, 0, 0, nullptr); }},
  };
  const int targets[] = {0, 1, 2, 3, 9};
  constexpr int kKeys = 256;
  constexpr int kQueue = static_cast<int>(CAudioProcess::kPeriodSends);
  constexpr int kSecondGate = 3000;  // where the port stops again, the queue's head freed
  auto start = [](CAudioProcess& p, int target, int key, bool round2) {
    if (key % 2 == 0) {
      p.SendMidi(target, 0x90, key, round2 ? 50 : 100, nullptr);
      return;
    }
    EngineEvent on{};
    on.type = kEventNoteOn;
    on.part = static_cast<uint8_t>(target);
    on.first.note = static_cast<uint8_t>(key);
    on.second = round2 ? 0.4f : 0.8f;
    p.PostEvent(&on);
  };
  auto index = [](int target) { return target == 9 ? 4 : target; };
  SoundObjectFactory factory = audio_fakes::Fakes();
  factory.makeEngine = MakeGatedEngine;
  for (const EndKind& kind : kinds) {
    for (const int part : targets) {
      if (part == 9 && !kind.drums) continue;
      const bool drumHit = part == 9 && kind.name == kinds[2].name;  // the "end" is a hit
      for (const Queue queue : {Queue::kRoom, Queue::kFull, Queue::kFullThenRoom}) {
        const std::string name = std::string(kind.name) + " part " + std::to_string(part) + " queue " +
                                 std::to_string(static_cast<int>(queue));
        SCOPED_TRACE(name);
        testing_support::LogCapture log;
        audio_fakes::Journal journal;
        audio_fakes::g_journal = &journal;
        GatedEngine::arrived.store(0);
        GatedEngine::released.store(0);
        uint32_t dropped = 0;
        {
          CAudioProcess process(factory);
          ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
          journal.Take();
          const int filler = part == 9 ? 0 : (part + 1) % 4;
          std::thread port([&] { process.SendMidi(filler, 0xB0, kGateController, 0, nullptr); });
          while (GatedEngine::arrived.load() < 1) std::this_thread::yield();
          {
            const platform::RealTimeScope marked;
            int queued = 0;
            auto fillTo = [&](int cells) {
              for (; queued < cells; ++queued)
                process.SendMidi(filler, 0xB0, queued == kSecondGate ? kGateController : 7, 0, nullptr);
            };
            for (int k = 0; k < kKeys; ++k) start(process, part, k, false);
            queued += kKeys;
            // Odd keys end through the queue; even keys (or the whole part) past it when full.
            if (!kind.wholePart)
              for (int k = 1; k < kKeys; k += 2, ++queued) kind.send(process, part, k);
            if (queue != Queue::kRoom) fillTo(kQueue);
            if (kind.wholePart) kind.send(process, part, 0);
            else
              for (int k = 0; k < kKeys; k += 2) kind.send(process, part, k);
            if (queue == Queue::kFullThenRoom) {
              const platform::RealTimeUnmarked waiting;
              GatedEngine::released.store(1);
              while (GatedEngine::arrived.load() < 2) std::this_thread::yield();
            }
            for (const int t : targets)
              for (int k = 0; k < kKeys; ++k) {
                start(process, t, k, true);
                process.SendMidi(t, 0x80, k, 0, nullptr);
              }
          }
          GatedEngine::released.store(2);
          port.join();
          process.Stop();
          dropped = process.DroppedSends();
        }
        audio_fakes::g_journal = nullptr;

        // What each key's starts should have come to, and what is left sounding.
        int starts[5][kKeys] = {};
        bool sounding[4][kKeys] = {};
        for (const std::string& text : journal.Take()) {
          int type = 0, p = 0, note = 0, status = 0, velocity = 0;
          if (std::sscanf(text.c_str(), "event %d part %d note %d", &type, &p, &note) == 3 && p < 4) {
            if (type == kEventNoteOn) {
              ++starts[p][note];
              sounding[p][note] = true;
            } else if (type == kEventNoteOff) {
              sounding[p][note] = false;
            } else if (type == kEventStop || (type == kEventControlChange && (note == 120 || note == 123))) {
              for (bool& key : sounding[p]) key = false;
            }
          } else if (std::sscanf(text.c_str(), "drums event %d note %d", &type, &note) == 2) {
            if (type == kEventNoteOn) ++starts[4][note];
          } else if (std::sscanf(text.c_str(), "drums midi %d %x %d %d", &p, &status, &note, &velocity) == 4) {
            if (status == 0x90) ++starts[4][note];
          }
        }
        uint32_t expectedDrops = 0;
        int wrong = 0;
        for (const int t : targets) {
          for (int k = 0; k < kKeys; ++k) {
            const bool ofPart = t == part;
            const bool keptEnd = ofPart && t != 9 && queue != Queue::kRoom && (kind.wholePart || k % 2 == 0);
            bool second = true;
            if (queue == Queue::kFull) second = false;
            if (queue == Queue::kFullThenRoom && keptEnd) second = false;
            int expected = (ofPart ? 1 : 0) + (second ? 1 : 0);
            if (ofPart && drumHit && (k % 2 == 1 || queue == Queue::kRoom)) ++expected;
            if (!second) ++expectedDrops;
            if (ofPart && drumHit && k % 2 == 0 && queue != Queue::kRoom) ++expectedDrops;
            if (starts[index(t)][k] != expected && ++wrong <= 4)
              ADD_FAILURE() << "target " << t << " key " << k << ": " << starts[index(t)][k] << " starts, not "
                            << expected;
            if (t != 9 && sounding[t][k] && ++wrong <= 4) ADD_FAILURE() << "part " << t << " key " << k << " sounds";
          }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(dropped, expectedDrops);
      }
    }
  }
}

// The synth engine as the audio process makes it, stopping in its delivery of a gate
// controller until the test lets it on, as GatedEngine does.
class GatedSynthEngine : public CKLTSynthEngine {
 public:
  void OnEvent(const EngineEvent* e) override {
    if (e->type == kEventControlChange && e->first.note == kGateController) {
      const int gate = GatedEngine::arrived.fetch_add(1, std::memory_order_acq_rel);
      while (GatedEngine::released.load(std::memory_order_acquire) <= gate) std::this_thread::yield();
    }
    CKLTSynthEngine::OnEvent(e);
  }
};
IAudioProcess* MakeGatedSynthEngine(EngineSwapFn onSwap, EngineReleasesFn releasesWaiting, void* context) {
  auto* engine = new GatedSynthEngine;
  engine->SetSwapCallback([onSwap, context](int part, int value) { onSwap(context, part, value); });
  engine->SetReleasesWaiting(releasesWaiting, context);
  return engine;
}

// A key struck while its part swaps is kept and plays the new sound once the swap is over;
// its release sent by the period while a port's delivery holds the turn waits in the send
// queue (or, the queue full, is kept aside). The swap ends only after that release: the key
// never sounds.
TEST(PeriodLockWaitThreads, ASwapStartsNoKeptKeyWhoseReleaseWaitsInTheSendQueue) {
  initMathTables();
  constexpr int kPart = 0;
  constexpr int kKey = 64;
  SoundObjectFactory factory = DefaultSoundObjects();
  factory.makeEngine = MakeGatedSynthEngine;
  for (const bool keptAside : {false, true}) {
    SCOPED_TRACE(keptAside ? "kept aside past a full queue" : "queued");
    testing_support::LogCapture log;
    GatedEngine::arrived.store(0);
    GatedEngine::released.store(0);
    CAudioProcess process(factory);
    ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
    CSynthEngine& engine = *static_cast<CKLTSynthEngine*>(process.Engine())->engine();
    engine.SetClock([] { return timespec{100, 0}; });
    for (int n = 0; n < 4; ++n) process.ProcessCycle(0, 0.0f);  // this thread is the audio thread
    process.TriggerSwap(kPart);
    process.SendMidi(kPart, 0x90, kKey, 100, nullptr);  // kept for the new sound
    std::thread port([&] { process.SendMidi(1, 0xB0, kGateController, 0, nullptr); });
    while (GatedEngine::arrived.load() < 1) std::this_thread::yield();
    if (keptAside)
      for (uint32_t n = 0; n < CAudioProcess::kPeriodSends; ++n) PostDrumHit(process, 2);
    process.SendMidi(kPart, 0x80, kKey, 0, nullptr);
    int sounded = 0;
    for (int n = 0; n < 60; ++n) {
      process.ProcessCycle(0, 0.0f);
      if (engine.FindVoice(kPart, kKey) >= 0) ++sounded;
    }
    GatedEngine::released.store(1);
    port.join();
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (process.IsSwapPending(kPart) != 0 && std::chrono::steady_clock::now() < bound) {
      process.ProcessCycle(0, 0.0f);
      if (engine.FindVoice(kPart, kKey) >= 0) ++sounded;
    }
    EXPECT_EQ(process.IsSwapPending(kPart), 0) << "the swap never ended";
    for (int n = 0; n < 20; ++n) {
      process.ProcessCycle(0, 0.0f);
      if (engine.FindVoice(kPart, kKey) >= 0) ++sounded;
    }
    EXPECT_EQ(sounded, 0) << "periods the released key sounded";
    process.Stop();
  }
}

// Messages the engine has no use for or logs (a program change, a status it does not know, a
// bend) sent from the period: the period writes nothing itself; each line keeps its text and
// its stream, written by the log's drain.
TEST(PeriodLockWaitThreads, APeriodsMessagesWriteNoLineThemselves) {
  initMathTables();
  struct Case {
    int status, data1, data2;
    const char* errorLine;  // on standard error
    const char* logLine;    // through the log's sink
  };
  const Case cases[] = {
      {0xC0, 5, 0, "[KLT] ??? Type 7\n", ""},
      {0xF9, 0, 0, "[KLT] ??? Type 0\n", ""},
      {0xE0, 0x00, 0x40, "", "bend:8192, pitch_offset:0.000000 B1:00 B2:40\n"},
  };
  testing_support::LogCapture log;
  CAudioProcess process;
  ASSERT_EQ(InitAudioProcess(&process, nullptr), 0);
  platform::FlushLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    log.Clear();
    testing::internal::CaptureStderr();
    bool clean = false;
    {
      testing_support::MarkedRun period([&] { process.SendMidi(0, c.status, c.data1, c.data2, nullptr); });
      clean = period.EndedWithoutBlocking();
    }
    platform::FlushLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errorLine);
    EXPECT_TRUE(clean) << testing_support::RealTimeBlockingReport();
    EXPECT_EQ(log.Text(), c.logLine);
  }
  process.Stop();
}
