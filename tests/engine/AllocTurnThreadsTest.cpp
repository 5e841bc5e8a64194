// The allocation turn under a flood of notes: the audio thread only ever tries for the turn,
// so a routing thread that takes it back to back must not keep the swap steps out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>
#include <thread>

#include "platform/EventDrops.h"
#include "platform/PiMutex.h"
#include "tests/engine/EngineRig.h"
#include "tests/support/Waits.h"

namespace {
namespace alloc_turn_threads_test {

using engine_test::EngineRig;

TEST(AllocTurnThreads, ASwapEndsInAFewPeriodsWhileAHostFloodsNotes) {
  EngineRig rig;
  CSynthEngine& engine = rig.engine;
  rig.SinePatch(0, 1);
  // Without the flood a swap of an empty part takes the trigger's step, the exchange and the
  // effects' wait: one period each.
  constexpr long kQuiet = 2 + CSynthEngine::kEffectsWait;
  std::atomic<bool> done{false};
  long longest = 0;
  // The loader's triggers come from the audio thread here, so that the count of periods has
  // no slack from a poll: each swap is asked for in the period after the last one ended.
  std::thread audio([&] {
    long period = 0;
    long start = -1;
    for (int swaps = 0; swaps < 20;) {
      rig.Period();
      ++period;
      if (engine.IsSwapPending(1) == 0 || period - start > 50 * kQuiet) {
        if (start >= 0) longest = std::max(longest, period - start);
        engine.TriggerSwap(1);
        start = period;
        ++swaps;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    done.store(true);
  });
  // A script sending notes as fast as it can: each call takes the turn, back to back.
  std::thread flood([&] {
    for (int n = 0; !done.load(std::memory_order_relaxed); n = (n + 1) % 24) {
      engine.NoteOn(0, 48 + n, 1.0f);
      engine.NoteOff(0, 48 + n);
    }
  });
  audio.join();
  flood.join();
  // A step may find the turn taken once and have it at the next period (twice the quiet
  // time). On a core shared with busy work a holder put off by the scheduler keeps it for
  // a slice, several periods of this test; a flood without the stand-back takes hundreds.
  EXPECT_LE(longest, 12 * kQuiet) << "periods for the slowest swap";
}

// On a loaded machine the periods come late, tens of milliseconds apart. A host holding the
// turn note after note (each note a while, as a holder the scheduler put off does) still
// stands back after a period found the turn taken, however late the next one comes.
TEST(AllocTurnThreads, ASwapEndsWhenThePeriodsComeLateBesideAHostFlood) {
  EngineRig rig;
  CSynthEngine& engine = rig.engine;
  rig.SinePatch(0, 1);
  constexpr long kQuiet = 2 + CSynthEngine::kEffectsWait;
  rig.Period();  // this thread mixes
  rig.engine.beforeEvent = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  std::atomic<bool> done{false};
  std::atomic<long> notes{0};
  std::thread flood([&] {
    for (int n = 0; !done.load(std::memory_order_relaxed); n = (n + 1) % 24) {
      engine.NoteOn(0, 48 + n, 1.0f);
      engine.NoteOff(0, 48 + n);
      notes.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (notes.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  engine.TriggerSwap(1);
  long periods = 0;
  for (; periods < 5 * kQuiet && engine.IsSwapPending(1) != 0; ++periods) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rig.Period();
  }
  done.store(true);
  flood.join();
  // Every other period may find the turn taken (the host goes on once one had it); a host
  // that stops standing back after a while keeps nearly every late period out.
  EXPECT_LE(periods, 3 * kQuiet) << "periods for the swap";
}

// The clip tracks' notes (and a stop) sent from the period while a host floods notes: the
// audio thread never waits for the turn (a note that finds it taken goes to the next turn),
// none of its notes is lost, and every note of both ends.
TEST(AllocTurnThreads, NotesFromThePeriodBesideAHostFloodNeverWait) {
  EngineRig rig;
  CSynthEngine& engine = rig.engine;
  rig.SinePatch(0, 1);
  rig.SinePatch(1, 1);
  std::atomic<long> waits{0};
  std::atomic<bool> done{false};
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kPeriodNote);
  std::thread audio([&] {
    platform::PiMutex::ReportWaits([](void* w, long long) { static_cast<std::atomic<long>*>(w)->fetch_add(1); }, &waits);
    for (int period = 0; period < 600; ++period) {
      rig.Period();
      if (period < 500) {
        engine.NoteOn(1, 60 + period % 12, 0.9f);
        if (period % 4 == 3) engine.NoteOff(1, 60 + (period - 3) % 12);
        engine.NoteOff(1, 60 + period % 12);
        if (period % 50 == 49) engine.ResetPart(1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    platform::PiMutex::ReportWaits(nullptr, nullptr);
    done.store(true);
  });
  std::thread flood([&] {
    for (int n = 0; !done.load(std::memory_order_relaxed); n = (n + 1) % 24) {
      engine.NoteOn(0, 48 + n, 1.0f);
      engine.NoteOff(0, 48 + n);
    }
  });
  audio.join();
  flood.join();
  rig.Periods(400);
  EXPECT_EQ(waits.load(), 0);
  EXPECT_EQ(platform::Drops(platform::DropKind::kPeriodNote), dropsBefore);
  for (int i = 0; i < CSynthEngine::kSlots; ++i) EXPECT_TRUE(engine.slot(i).IsFinished()) << i;
  EXPECT_EQ(rig.PartPeak(0) + rig.PartPeak(1), 0.0f);
}

// A player holding and releasing notes (and ending them all, and pressing on them) while a
// loader swaps the part's sound and switches its voice mode: once both stop and the release
// has run out, no voice of the part sounds and no entry or stack still holds a note.
TEST(AllocTurnThreads, NotesHeldAcrossLoadsAndModeChangesAllEnd) {
  EngineRig rig;
  CSynthEngine& engine = rig.engine;
  rig.SinePatch(0, 1);
  rig.SinePatch(0, 0);
  std::atomic<bool> done{false};
  std::atomic<bool> playing{true};
  std::thread audio([&] {
    while (!done.load(std::memory_order_relaxed)) {
      rig.Period();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread player([&] {
    for (int round = 0; round < 400; ++round) {
      const int n = 40 + round % 30;
      engine.NoteOn(0, n, 1.0f);
      engine.NoteOn(0, n + 4, 1.0f);
      engine.PolyAftertouch(0, n, 0.5f);
      std::this_thread::sleep_for(std::chrono::microseconds(150 + 37 * (round % 7)));
      engine.NoteOff(0, n);
      if (round % 50 == 49) engine.AllNotesOff(0);
      else engine.NoteOff(0, n + 4);
    }
    playing.store(false);
  });
  std::thread loader([&] {
    const float modes[] = {VoiceBank::kMono, VoiceBank::kPoly, VoiceBank::kUnison2};
    for (int load = 0; playing.load(); ++load) {
      engine.SetParam(load % 2, 0, 0, modes[load % 3], 4);
      engine.ClearShadowBank(0, 0);
      engine.TriggerSwap(0);
      if (load % 3 == 0) engine.TriggerSwap(0);  // a second load before the first is in
      std::this_thread::sleep_for(std::chrono::microseconds(400 + 90 * (load % 5)));
    }
    engine.SetParam(1, 0, 0, VoiceBank::kPoly, 4);
    engine.SetParam(0, 0, 0, VoiceBank::kPoly, 4);
  });
  player.join();
  loader.join();
  const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
  while (engine.IsSwapPending(0) != 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done.store(true);
  audio.join();
  ASSERT_EQ(engine.IsSwapPending(0), 0);
  rig.Periods(400);  // the release runs out
  EXPECT_EQ(engine.noteStack(0).Count(), 0);
  for (int n = 0; n < CSynthEngine::kSlots; ++n) {
    SCOPED_TRACE(n);
    const VoiceAllocEntry e = engine.AllocationTable()[n];
    EXPECT_FALSE(e.part == 0 && (e.state == CVoiceAlloc::kPlaying || e.state == CVoiceAlloc::kMono)) << "note " << e.note;
    const BankVoices* bound = engine.slot(n).BoundBank();
    EXPECT_FALSE(bound && bound->part == 0 && !engine.slot(n).IsFinished()) << "a voice still sounds";
  }
  float peak = 0.0f;
  for (int k = 0; k < engine_test::kFrames; ++k) peak = std::max(peak, std::fabs(rig.out[0][k]));
  EXPECT_LT(peak, 1e-4f);
}


// A random driver: two ports flooding notes in bursts over every part (with bends, pressure,
// controller sweeps and the parts' reset controllers), a loader changing voice modes and
// swapping sounds in, a stopper resetting parts, and the period playing and stopping clip
// notes of its own. Every key pressed is let go at the end; once the releases have run out
// no voice sounds, no entry holds a note, and no queue dropped or refused an event.
TEST(AllocTurnThreads, ARandomDriverOnEveryThreadEndsInSilence) {
  EngineRig rig;
  CSynthEngine& engine = rig.engine;
  for (int part = 0; part < CSynthEngine::kParts; ++part) {
    rig.SinePatch(part, 1);
    rig.SinePatch(part, 0);
  }
  const uint32_t dropsBefore = platform::AllDrops();
  std::atomic<bool> driving{true};
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::mt19937 random(7);
    std::vector<std::pair<int, int>> held;
    while (!done.load(std::memory_order_relaxed)) {
      rig.Period();
      if (driving.load(std::memory_order_relaxed)) {
        const int part = static_cast<int>(random() % 4), note = 36 + static_cast<int>(random() % 48);
        switch (random() % 8) {
          case 0:
          case 1:
          case 2:
            engine.NoteOn(part, note, 0.7f);
            held.emplace_back(part, note);
            break;
          case 3:
            engine.ResetPart(part);
            break;
          default:
            if (!held.empty()) {
              const std::size_t k = random() % held.size();
              engine.NoteOff(held[k].first, held[k].second);
              held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
      } else {
        for (const auto& [part, note] : held) engine.NoteOff(part, note);
        held.clear();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
  });
  auto port = [&](unsigned seed) {
    std::mt19937 random(seed);
    std::set<std::pair<int, int>> held;
    for (int round = 0; round < 300; ++round) {
      const int part = static_cast<int>(random() % 4);
      const int burst = 1 << (random() % 7);  // 1..64 pairs
      for (int k = 0; k < burst; ++k) {
        const int note = random() % 3 == 0 ? 60 : 24 + static_cast<int>(random() % 80);
        engine.NoteOn(part, note, 0.5f + 0.005f * static_cast<float>(random() % 100));
        if (random() % 4 == 0) held.insert({part, note});
        else engine.NoteOff(part, note);
      }
      switch (random() % 6) {
        case 0:
          engine.PitchBend(part, 0.001f * static_cast<float>(static_cast<int>(random() % 4000) - 2000));
          break;
        case 1:
          for (int v = 0; v < 128; v += 8) engine.ControlChange(part, CSynthEngine::kModWheel, static_cast<float>(v) / 128.0f);
          break;
        case 2:
          engine.ControlChange(part, random() % 2 ? 120 : 123, 0.0f);
          break;
        case 3:
          if (!held.empty()) engine.PolyAftertouch(held.begin()->first, held.begin()->second, 0.5f);
          break;
        default:
          break;
      }
      if (held.size() > 12) {
        for (const auto& [p, n] : held) engine.NoteOff(p, n);
        held.clear();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    }
    for (const auto& [p, n] : held) engine.NoteOff(p, n);
  };
  std::thread portA(port, 11u), portB(port, 12u);
  std::thread loader([&] {
    std::mt19937 random(13);
    const float modes[] = {VoiceBank::kMono, VoiceBank::kPoly, VoiceBank::kUnison2, VoiceBank::kUnison3, VoiceBank::kUnison4};
    while (driving.load(std::memory_order_relaxed)) {
      const int part = static_cast<int>(random() % 4);
      engine.SetParam(static_cast<int>(random() % 2), part, 0, modes[random() % 5], 4);
      if (random() % 2) {
        engine.ClearShadowBank(part, 0);
        rig.SinePatch(part, 0);
        engine.TriggerSwap(part);
      }
      if (random() % 5 == 0) engine.ResetPart(static_cast<int>(random() % 4));
      std::this_thread::sleep_for(std::chrono::microseconds(300 + random() % 900));
    }
  });
  portA.join();
  portB.join();
  driving.store(false);
  loader.join();
  for (int wait = 0; wait < 4000; ++wait) {
    bool pending = false;
    for (int part = 0; part < CSynthEngine::kParts; ++part) pending = pending || engine.IsSwapPending(part) != 0;
    if (!pending) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the period's own keys let go
  done.store(true);
  audio.join();
  rig.Periods(600);

  EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
  for (int n = 0; n < CSynthEngine::kSlots; ++n) {
    SCOPED_TRACE(n);
    const VoiceAllocEntry e = engine.AllocationTable()[n];
    // A mono entry stays its part's after the release, with velocity 0.
    EXPECT_FALSE(e.state == CVoiceAlloc::kPlaying || (e.state == CVoiceAlloc::kMono && e.velocity > 0.0f))
        << "part " << int{e.part} << " note " << int{e.note} << " state " << e.state;
    EXPECT_TRUE(engine.slot(n).IsFinished());
  }
  for (int part = 0; part < CSynthEngine::kParts; ++part) EXPECT_EQ(rig.PartPeak(part), 0.0f) << part;
  EXPECT_EQ(platform::AllDrops(), dropsBefore);
}

}  // namespace alloc_turn_threads_test
}  // namespace
