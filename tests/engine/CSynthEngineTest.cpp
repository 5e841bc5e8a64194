#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/FilterSlot.h"
#include "tests/engine/EngineRig.h"
#include "tests/engine/VoiceParamNumbers.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/ThreadUse.h"
#include "tests/support/Waits.h"
#include "platform/EventDrops.h"
#include "platform/RealTimeMark.h"
#include "tests/support/RealTimeCheck.h"

namespace {
namespace c_synth_engine_test {

using engine_test::EngineRig;
using engine_test::kFrames;
using Ev = engine_test::RecordingEngine::Event;

// The algorithmic oscillator prints a line at every note start it restarts.
std::string WithoutNoteStarts(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 10, "OscDetune:") != 0) kept += text.substr(at, end - at);
    at = end;
  }
  return kept;
}

class PartEngine : public ::testing::Test, public EngineRig {
 protected:
  void Mode(int part, int mode) { engine.SetParam(1, part, 0, static_cast<float>(mode), 4); }
  std::vector<Ev> Events() const { return {engine.events.begin(), engine.events.begin() + engine.count}; }
  const VoiceAllocEntry& Entry(int slot) const { return engine.AllocationTable()[slot]; }
};

// ---------------------------------------------------------------------------------------
// Notes

TEST_F(PartEngine, MonoGoesBackToTheKeyStillHeld) {
  Mode(0, VoiceBank::kMono);
  for (int n : {60, 64, 67}) engine.NoteOn(0, n, 0.8f);
  engine.ClearEvents();
  engine.NoteOff(0, 67);
  engine.NoteOff(0, 64);
  engine.NoteOff(0, 60);
  // Two legato moves (start, velocity 0: no new attack) on the one mono slot, then the release.
  const std::vector<std::pair<int, int>> expected = {{1, 64}, {1, 60}, {2, 60}};
  const std::vector<Ev> ev = Events();
  ASSERT_EQ(ev.size(), expected.size());
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].type, expected[i].first) << i;
    EXPECT_EQ(ev[i].note, expected[i].second) << i;
    EXPECT_EQ(ev[i].slot, ev[0].slot) << i;
    EXPECT_EQ(ev[i].velocity, 0.0f) << i;
  }
  EXPECT_EQ(Entry(ev[0].slot).state, CVoiceAlloc::kMono);
}

// Floods of note pairs faster than the voices' rings drain (five events a slot a block), on
// one key (poly and mono) and on many keys, from the thread that mixes (which never waits)
// and from a routing thread beside the running periods (which may): every note ends, no
// release is lost, and a routing thread loses no start either.
struct Flood {
  const char* name;
  int mode;
  bool oneKey;
};
constexpr Flood kFloods[] = {
    {"one key, poly", VoiceBank::kPoly, true},
    {"one key, mono", VoiceBank::kMono, true},
    {"many keys, poly", VoiceBank::kPoly, false},
    {"many keys, mono", VoiceBank::kMono, false},
};
constexpr int kFloodPairs[] = {4, 8, 16, 64};

void PlayPairs(CSynthEngine& engine, const Flood& f, int pairs, int round) {
  for (int k = 0; k < pairs; ++k) {
    const int note = f.oneKey ? 60 : 30 + (round * pairs + k) % 64;
    engine.NoteOn(0, note, 0.8f);
    engine.NoteOff(0, note);
  }
}

::testing::AssertionResult Silent(EngineRig& rig) {
  for (int i = 0; i < CSynthEngine::kSlots; ++i)
    if (!rig.engine.slot(i).IsFinished()) return ::testing::AssertionFailure() << "slot " << i << " sounds";
  if (rig.PartPeak(0) != 0.0f) return ::testing::AssertionFailure() << "part peak " << rig.PartPeak(0);
  return ::testing::AssertionSuccess();
}

TEST(PartEngineFlood, NotePairsFasterThanTheRingsDrainAllEnd) {
  for (const Flood& f : kFloods)
    for (const int pairs : kFloodPairs) {
      EngineRig rig;
      rig.SinePatch(0, 1);
      rig.engine.SetParam(1, 0, 0, static_cast<float>(f.mode), 4);
      rig.Period();
      for (int round = 0; round < 10; ++round) {
        PlayPairs(rig.engine, f, pairs, round);
        rig.Period();
      }
      rig.Periods(400);
      EXPECT_TRUE(Silent(rig)) << f.name << ", " << pairs << " pairs a period";
    }
}

TEST(PartEngineFloodThreads, NotePairsFromARoutingThreadAllEndAndNoneIsDropped) {
  for (const Flood& f : kFloods)
    for (const int pairs : kFloodPairs) {
      EngineRig rig;
      rig.SinePatch(0, 1);
      rig.engine.SetParam(1, 0, 0, static_cast<float>(f.mode), 4);
      const uint32_t dropsBefore = platform::AllDrops();
      std::atomic<long> periods{0};
      std::atomic<bool> flooding{true};
      std::thread audio([&] {
        for (long quiet = 0; quiet < 400;) {
          rig.Period();
          periods.fetch_add(1, std::memory_order_release);
          if (!flooding.load(std::memory_order_acquire)) ++quiet;
          std::this_thread::yield();
        }
      });
      std::thread routing([&] {
        for (int round = 0; round < 10; ++round) {
          const long seen = periods.load(std::memory_order_acquire);
          PlayPairs(rig.engine, f, pairs, round);
          while (periods.load(std::memory_order_acquire) == seen) std::this_thread::yield();
        }
        flooding.store(false, std::memory_order_release);
      });
      routing.join();
      audio.join();
      EXPECT_TRUE(Silent(rig)) << f.name << ", " << pairs << " pairs a period";
      EXPECT_EQ(platform::AllDrops(), dropsBefore) << f.name << ", " << pairs << " pairs a period";
    }
}

// A loaded machine runs none of the engine's threads for tens of milliseconds now and then.
// Holds the periods back for at least `least` and until `thread` has gone to sleep `sleeps`
// times since (a thread waiting for room sleeps in short steps): the stall is one the waiter
// lived through, however late a loaded machine ran it. A thread that never starts or ends
// its wait at once ends this too, at `thread`'s end or the hang bound.
void StallWhileWaiting(const std::atomic<pid_t>& thread, std::chrono::milliseconds least, long sleeps) {
  const auto start = std::chrono::steady_clock::now();
  const auto bound = start + testing_support::kReportedStateBound;
  while (thread.load() == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long began = testing_support::UseOf(thread.load()).sleeps;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const testing_support::ThreadUse now = testing_support::UseOf(thread.load());
    const bool ended = now.state == '?';
    if (ended || std::chrono::steady_clock::now() > bound ||
        (now.sleeps - began >= sleeps && std::chrono::steady_clock::now() - start >= least))
      return;
  }
}

// A routing thread flooding one voice meanwhile waits for the periods however late they come:
// once they run again every note ends and no start is dropped.
TEST(PartEngineFloodThreads, StartsWaitForAStalledEngineAndNoneIsDropped) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.engine.SetParam(1, 0, 0, static_cast<float>(VoiceBank::kMono), 4);
  rig.Period();  // this thread mixes
  const uint32_t dropsBefore = platform::AllDrops();
  std::atomic<bool> routed{false};
  std::atomic<pid_t> router{0};
  std::thread routing([&] {
    router = testing_support::CurrentThreadId();
    PlayPairs(rig.engine, kFloods[1], 64, 0);
    routed.store(true, std::memory_order_release);
  });
  // The stall: far past the time a wait on the clock used to allow, while the routing thread
  // waits (a loaded machine may not have run it yet when the time is up).
  StallWhileWaiting(router, std::chrono::milliseconds(150), 100);
  while (!routed.load(std::memory_order_acquire)) rig.Period();
  routing.join();
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
  EXPECT_EQ(platform::AllDrops(), dropsBefore);
}

// An engine whose stream stopped: a flood into one voice gives up on a start only once no
// period has begun for a while, and on the later ones at once (each counted), so the caller
// is not held for that while note after note. Once the periods run again every note ends.
TEST(PartEngineFloodThreads, AFloodIntoAStoppedEngineGivesUpOnceAndCountsItsStarts) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.engine.SetParam(1, 0, 0, static_cast<float>(VoiceBank::kMono), 4);
  rig.Period();
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kVoiceStart);
  std::atomic<bool> routed{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread routing([&] {
    PlayPairs(rig.engine, kFloods[1], 64, 0);
    routed.store(true, std::memory_order_release);
  });
  const auto giveUp = start + testing_support::HangBound(std::chrono::seconds(30));
  while (!routed.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool inTime = routed.load(std::memory_order_acquire);
  while (!routed.load(std::memory_order_acquire)) rig.Period();
  routing.join();
  EXPECT_TRUE(inTime) << "a flood into a stopped engine waited for each start";
  // The ring's routing room holds twelve pairs; every later start found it full.
  EXPECT_EQ(platform::Drops(platform::DropKind::kVoiceStart) - dropsBefore, 52u);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
}

// A stream stopped while its last period's renders were still running: they count that period
// after the stop. A flood into one voice then gives up on its starts at once, without timing
// the renders for a stop it was told of (the clock, scripted, is never read); once a stream
// mixes again the routing thread waits for ring room as before.
std::atomic<int> gWaitClockReads{0};
long long CountedWaitClock() { return 1'000'000'000LL * gWaitClockReads.fetch_add(1); }

TEST(PartEngineFloodThreads, AStopSeenBeforeTheLastRendersCountedNeedsNoTimingOut) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.engine.SetParam(1, 0, 0, static_cast<float>(VoiceBank::kMono), 4);
  rig.Period();
  rig.engine.StreamStopped();
  rig.engine.RenderVoices(nullptr, 0);
  rig.engine.RenderVoices(nullptr, 1);
  gWaitClockReads.store(0);
  rig.engine.SetWaitClock(&CountedWaitClock);
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kVoiceStart);
  std::thread([&] { PlayPairs(rig.engine, kFloods[1], 64, 0); }).join();
  EXPECT_EQ(gWaitClockReads.load(), 0);
  EXPECT_EQ(platform::Drops(platform::DropKind::kVoiceStart) - dropsBefore, 52u);
  rig.engine.SetWaitClock(nullptr);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
  // Running again: a start into a full ring waits for the renders, and none is dropped.
  std::atomic<bool> routed{false};
  std::thread routing([&] {
    PlayPairs(rig.engine, kFloods[1], 64, 0);
    routed.store(true);
  });
  while (!routed.load()) rig.Period();
  routing.join();
  EXPECT_EQ(platform::Drops(platform::DropKind::kVoiceStart) - dropsBefore, 52u);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
}

// The thread that mixed may end (a stream stopped) and a later thread take its place in the
// system's tables, under the same id: that one is a routing thread all the same. Its flood
// waits for the periods, which then run on this thread; no start is dropped and every note ends.
TEST(PartEngineFloodThreads, ARoutingThreadIsNoMixerForTakingAnEndedMixersPlace) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.engine.SetParam(1, 0, 0, static_cast<float>(VoiceBank::kMono), 4);
  std::thread([&] { rig.Period(); }).join();  // the stream that stopped
  const uint32_t dropsBefore = platform::AllDrops();
  std::atomic<bool> routed{false};
  std::atomic<pid_t> router{0};
  std::thread routing([&] {
    router = testing_support::CurrentThreadId();
    PlayPairs(rig.engine, kFloods[1], 64, 0);
    routed.store(true, std::memory_order_release);
  });
  StallWhileWaiting(router, std::chrono::milliseconds(20), 20);
  while (!routed.load(std::memory_order_acquire)) rig.Period();
  routing.join();
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
  EXPECT_EQ(platform::AllDrops(), dropsBefore);
}

// A period that finds the allocation turn held by a routing thread (its start of key 40 on
// part 0, held in the turn until the period has passed), so the routing threads are asked to
// stand back.
void PeriodFindingTheTurnTaken(EngineRig& rig) {
  std::atomic<int> stage{0};
  rig.engine.beforeEvent = [&] {
    if (stage.load() != 0) return;
    stage.store(1);
    while (stage.load() != 2) std::this_thread::yield();
  };
  std::thread holder([&] { rig.engine.NoteOn(0, 40, 0.8f); });
  while (stage.load() != 1) std::this_thread::yield();
  rig.Period();
  stage.store(2);
  holder.join();
  rig.engine.beforeEvent = nullptr;
}

// A real-time thread that has not mixed this engine (a restarted stream's new audio thread, or
// the one that mixes another engine of the process) never waits, with the engine stopped: not
// for ring room (a start that finds the ring full is dropped and counted at once), nor for a
// period to take the turn after the last one found it taken.
TEST(PartEngineFloodThreads, AMarkedThreadThatDoesNotMixNeverWaits) {
  for (const bool turnWasTaken : {false, true}) {
    SCOPED_TRACE(turnWasTaken ? "the last period found the turn taken" : "the ring is full");
    EngineRig rig;
    rig.SinePatch(0, 1);
    rig.engine.SetParam(1, 0, 0, static_cast<float>(VoiceBank::kMono), 4);
    rig.Period();  // this thread mixes; the marked one below does not
    if (turnWasTaken) {
      PeriodFindingTheTurnTaken(rig);
    }
    const uint32_t dropsBefore = platform::Drops(platform::DropKind::kVoiceStart);
    long blocking = 0;
    std::thread marked([&] {
      testing_support::ResetRealTimeBlockingCalls();
      {
        const platform::RealTimeScope mark;
        PlayPairs(rig.engine, kFloods[1], turnWasTaken ? 1 : 16, 0);
      }
      blocking = testing_support::RealTimeBlockingCalls();
    });
    marked.join();
    EXPECT_EQ(blocking, 0) << testing_support::RealTimeBlockingReport();
    if (!turnWasTaken) {
      EXPECT_GT(platform::Drops(platform::DropKind::kVoiceStart) - dropsBefore, 0u);
    }
    rig.engine.NoteOff(0, 40);
    rig.Periods(400);
    EXPECT_TRUE(Silent(rig));
  }
}

// The same thread, with a routing thread holding the allocation turn, does not wait for it
// either: its note calls wait in the period's queue, written at the same time by the thread
// that mixes. Once the turn is given back every one of them is carried out: the started key
// sounds, and every note ends.
TEST(PartEngineFloodThreads, AMarkedThreadThatDoesNotMixNeverWaitsForAHeldTurn) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.SinePatch(1, 1);
  rig.Period();  // this thread mixes
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  rig.engine.beforeEvent = [&] {
    if (holding.exchange(true)) return;
    // Held until the marked thread is through; without a queue of its own it would wait here
    // for ever, so the hold ends at a hang bound and the test then fails on the waits.
    const auto bound = std::chrono::steady_clock::now() + testing_support::HangBound(std::chrono::seconds(10));
    while (!done.load() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  };
  std::thread holder([&] { rig.engine.NoteOn(0, 40, 0.8f); });
  while (!holding.load()) std::this_thread::yield();
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kPeriodNote);
  constexpr int kPairs = 30;  // both writers' calls fit the queue
  long blocking = 0;
  std::thread marked([&] {
    testing_support::ResetRealTimeBlockingCalls();
    {
      const platform::RealTimeScope mark;
      for (int k = 0; k < kPairs; ++k) {
        rig.engine.NoteOn(1, 60 + k % 8, 0.8f);
        rig.engine.NoteOff(1, 60 + k % 8);
      }
      rig.engine.NoteOn(1, 72, 0.8f);
    }
    blocking = testing_support::RealTimeBlockingCalls();
  });
  for (int k = 0; k < kPairs; ++k) {
    rig.engine.NoteOn(0, 80 + k % 8, 0.8f);
    rig.engine.NoteOff(0, 80 + k % 8);
  }
  marked.join();
  done.store(true);
  holder.join();
  rig.engine.beforeEvent = nullptr;
  EXPECT_EQ(blocking, 0) << testing_support::RealTimeBlockingReport();
  rig.Periods(4);
  int held = 0;
  for (int i = 0; i < CSynthEngine::kSlots; ++i) {
    const VoiceAllocEntry& e = rig.engine.AllocationTable()[i];
    if (e.state == CVoiceAlloc::kPlaying && e.part == 1 && e.note == 72) ++held;
  }
  EXPECT_EQ(held, 1) << "the marked thread's last start was not carried out";
  rig.engine.NoteOff(0, 40);
  rig.engine.NoteOff(1, 72);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
  EXPECT_EQ(platform::Drops(platform::DropKind::kPeriodNote), dropsBefore);
}

thread_local bool tHoldsTheTurn = false;
thread_local bool tHeldMidCell = false;

// A real-time thread's note call queued because a routing thread held the turn, and held
// between claiming its cell of the period's queue and filling it. The routing thread gives the
// turn back when asked.
class WriterHeldMidCell {
 public:
  WriterHeldMidCell(EngineRig& rig, std::function<void()> call) : rig_(rig) {
    rig.engine.beforeEvent = [this] {
      if (!tHoldsTheTurn) return;
      holding_.store(true);
      while (!giveBack_.load()) std::this_thread::yield();
    };
    rig.engine.midCell = [this] {
      if (!tHeldMidCell) return;
      filling_.store(true);
      while (!fill_.load()) std::this_thread::yield();
    };
    router_ = std::thread([this] {
      tHoldsTheTurn = true;
      rig_.engine.NoteOn(3, 40, 0.8f);
      tHoldsTheTurn = false;
    });
    while (!holding_.load()) std::this_thread::yield();
    writer_ = std::thread([call] {
      const platform::RealTimeScope mark;
      tHeldMidCell = true;
      call();
      tHeldMidCell = false;
    });
    while (!filling_.load()) std::this_thread::yield();
  }
  ~WriterHeldMidCell() {
    GiveTurnBack();
    Fill();
    rig_.engine.beforeEvent = nullptr;
    rig_.engine.midCell = nullptr;
    rig_.engine.NoteOff(3, 40);
  }
  void GiveTurnBack() {
    giveBack_.store(true);
    if (router_.joinable()) router_.join();
  }
  void Fill() {
    fill_.store(true);
    if (writer_.joinable()) writer_.join();
  }

 private:
  EngineRig& rig_;
  std::atomic<bool> holding_{false}, giveBack_{false}, filling_{false}, fill_{false};
  std::thread router_, writer_;
};

// A real-time thread's start queued behind a cell another writer is still filling, then its
// release with the turn free: the release goes in behind the start (run at once it would end
// nothing, and the start, carried out later, would sound for good). Whether the thread mixes
// or not.
TEST(PartEngineFloodThreads, AMarkedThreadsReleaseNeverOvertakesItsQueuedStart) {
  for (const bool mixes : {true, false}) {
    EngineRig rig;
    rig.SinePatch(1, 1);
    rig.SinePatch(3, 1);
    rig.Period();  // this thread mixes
    {
      WriterHeldMidCell held(rig, [&] { rig.engine.NoteOn(1, 50, 0.8f); });
      auto player = [&] {
        const platform::RealTimeScope mark;
        rig.engine.NoteOn(1, 60, 0.8f);  // the turn is held: queued behind the cell being filled
        held.GiveTurnBack();
        rig.engine.NoteOff(1, 60);  // the turn is free, the cell still being filled
      };
      if (mixes) player();
      else std::thread(player).join();
    }
    rig.Periods(4);
    for (int i = 0; i < CSynthEngine::kSlots; ++i) {
      const VoiceAllocEntry& e = rig.engine.AllocationTable()[i];
      EXPECT_FALSE(e.state == CVoiceAlloc::kPlaying && e.part == 1 && e.note == 60) << "mixes " << mixes;
    }
    rig.engine.NoteOff(1, 50);
    rig.Periods(400);
    EXPECT_TRUE(Silent(rig)) << "mixes " << mixes;
  }
}

// A part's swap with a key kept waits for that part's queued calls (one may let the key go),
// not for another part's: a real-time writer of another part held mid-cell does not hold it.
TEST(PartEngineFloodThreads, ASwapWaitsOnlyForItsOwnPartsQueuedCalls) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.SinePatch(0, 0);
  rig.SinePatch(1, 1);
  rig.SinePatch(3, 1);
  rig.Period();
  rig.engine.TriggerSwap(0);
  rig.Period();
  rig.engine.NoteOn(0, 60, 0.8f);  // kept until the swap is over
  {
    WriterHeldMidCell held(rig, [&] { rig.engine.NoteOn(1, 50, 0.8f); });
    held.GiveTurnBack();
    for (int k = 0; k < 300 && rig.engine.IsSwapPending(0) != 0; ++k) rig.Period();
    EXPECT_EQ(rig.engine.IsSwapPending(0), 0);
  }
  rig.Periods(4);
  EXPECT_GT(rig.PartPeak(0), 0.05f);
  rig.engine.NoteOff(0, 60);
  rig.engine.NoteOff(1, 50);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
}

// A release kept aside past a full queue, and room again while it still waits (the turn carried
// out the queue up to a cell another writer is still filling): a start of the release's own key
// would run before it and is dropped; one of another key or part goes in and plays.
TEST(PartEngineFloodThreads, AStartBehindAKeptReleaseOfAnotherKeyOrPartStillPlays) {
  EngineRig rig;
  for (const int part : {0, 1, 2, 3}) rig.SinePatch(part, 1);
  rig.Period();  // this thread mixes
  std::atomic<bool> holding{false}, giveBack{false}, filling{false}, fill{false};
  rig.engine.beforeEvent = [&] {
    if (!tHoldsTheTurn) return;
    holding.store(true);
    while (!giveBack.load()) std::this_thread::yield();
  };
  rig.engine.midCell = [&] {
    if (!tHeldMidCell) return;
    filling.store(true);
    while (!fill.load()) std::this_thread::yield();
  };
  std::thread router([&] {
    tHoldsTheTurn = true;
    rig.engine.NoteOn(1, 30, 0.8f);
    tHoldsTheTurn = false;
  });
  while (!holding.load()) std::this_thread::yield();
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kPeriodNote);
  constexpr int kStarts = 8;
  for (int k = 0; k < kStarts; ++k) rig.engine.NoteOn(0, 40 + k, 0.8f);
  std::thread writer([&] {
    const platform::RealTimeScope mark;
    tHeldMidCell = true;
    rig.engine.NoteOn(2, 50, 0.8f);
    tHeldMidCell = false;
  });
  while (!filling.load()) std::this_thread::yield();
  for (int n = kStarts + 1; n < static_cast<int>(CSynthEngine::kPeriodNotes); ++n) rig.engine.PolyAftertouch(0, 40, 0.5f);
  rig.engine.NoteOff(0, 40);  // no room: kept aside
  giveBack.store(true);
  router.join();
  rig.engine.NoteOff(1, 30);  // the turn carries out the queue up to the cell being filled
  rig.engine.NoteOn(0, 40, 0.8f);  // behind its own key's kept release: dropped
  rig.engine.NoteOn(0, 52, 0.8f);
  rig.engine.NoteOn(3, 60, 0.8f);
  const uint32_t dropped = platform::Drops(platform::DropKind::kPeriodNote) - dropsBefore;
  fill.store(true);
  writer.join();
  rig.engine.beforeEvent = nullptr;
  rig.engine.midCell = nullptr;
  rig.Periods(4);
  auto playing = [&](int part, int note) {
    for (int i = 0; i < CSynthEngine::kSlots; ++i) {
      const VoiceAllocEntry& e = rig.engine.AllocationTable()[i];
      if (e.state == CVoiceAlloc::kPlaying && e.part == part && e.note == note) return true;
    }
    return false;
  };
  EXPECT_EQ(dropped, 1u);
  EXPECT_FALSE(playing(0, 40));
  const std::pair<int, int> played[] = {{0, 41}, {0, 52}, {3, 60}, {2, 50}};
  for (const auto& [part, note] : played) EXPECT_TRUE(playing(part, note)) << "part " << part << " key " << note;
  for (int k = 1; k < kStarts; ++k) rig.engine.NoteOff(0, 40 + k);
  for (const auto& [part, note] : played) rig.engine.NoteOff(part, note);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
}

// A stream that stops while its last period found the turn taken leaves no stand-back request
// behind: a routing thread's next note takes the turn without standing back for a period that
// will not come.
TEST(PartEngineFloodThreads, AStoppedStreamLeavesNoStandBackRequest) {
  EngineRig rig;
  rig.SinePatch(0, 1);
  rig.Period();
  PeriodFindingTheTurnTaken(rig);
  rig.engine.StreamStopped();
  const uint32_t standBacks = rig.engine.StandBacks();
  std::thread([&] {
    rig.engine.NoteOff(0, 40);
    rig.engine.NoteOn(0, 41, 0.8f);
    rig.engine.NoteOff(0, 41);
  }).join();
  EXPECT_EQ(rig.engine.StandBacks(), standBacks);
  rig.Periods(400);
  EXPECT_TRUE(Silent(rig));
}

// The period's note calls that find the allocation turn taken wait for the next turn, and a
// routing thread may hold it a long while (it waits for room in a full ring). Behind a turn
// held until the period's queue is full, a release or a part reset still ends every note the
// period started, in every voice mode; a start with no room is dropped and counted, and so is
// a start that comes after a release that found no room (it would run before that release).

struct HeldEnd {
  const char* name;
  int mode;
  bool reset;  // ends with a part reset, not note-offs
};
constexpr HeldEnd kHeldEnds[] = {
    {"poly, offs", VoiceBank::kPoly, false},   {"mono, offs", VoiceBank::kMono, false},
    {"unison, offs", VoiceBank::kUnison4, false}, {"poly, reset", VoiceBank::kPoly, true},
    {"mono, reset", VoiceBank::kMono, true},
};

TEST(PartEngineFloodThreads, ThePeriodsNotesBehindAHeldTurnAllEnd) {
  for (const HeldEnd& c : kHeldEnds) {
    EngineRig rig;
    rig.SinePatch(0, 1);
    rig.engine.SetParam(1, 0, 0, static_cast<float>(c.mode), 4);
    rig.Period();  // this thread mixes from now on
    std::atomic<bool> holding{false};
    std::atomic<bool> go{false};
    rig.engine.beforeEvent = [&] {
      if (!tHoldsTheTurn) return;
      holding.store(true, std::memory_order_release);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    };
    std::thread router([&] {
      tHoldsTheTurn = true;
      rig.engine.NoteOn(0, 127, 0.8f);
      tHoldsTheTurn = false;
      rig.engine.NoteOff(0, 127);
    });
    while (!holding.load(std::memory_order_acquire)) std::this_thread::yield();
    const uint32_t dropsBefore = platform::Drops(platform::DropKind::kPeriodNote);
    // Notes that end fill the queue but for two starts; what ends those finds it full.
    const int fill = static_cast<int>(CSynthEngine::kPeriodNotes) / 2 - 1;
    for (int k = 0; k < fill; ++k) {
      rig.engine.NoteOn(0, k, 0.8f);
      rig.engine.NoteOff(0, k);
    }
    rig.engine.NoteOn(0, 60, 0.8f);
    rig.engine.NoteOn(0, 64, 0.8f);
    rig.engine.NoteOn(0, 67, 0.8f);  // no room: dropped
    if (c.reset) {
      rig.engine.ResetPart(0);
    } else {
      rig.engine.NoteOff(0, 60);
      rig.engine.NoteOn(0, 72, 0.8f);  // behind a release kept aside: dropped
      rig.engine.NoteOff(0, 64);
      rig.engine.NoteOff(0, 67);
      rig.engine.NoteOff(0, 72);
    }
    const uint32_t dropped = platform::Drops(platform::DropKind::kPeriodNote) - dropsBefore;
    std::atomic<bool> routed{false};
    go.store(true, std::memory_order_release);
    std::thread joiner([&] {
      router.join();
      routed.store(true, std::memory_order_release);
    });
    while (!routed.load(std::memory_order_acquire)) rig.Period();
    joiner.join();
    rig.Periods(400);
    EXPECT_TRUE(Silent(rig)) << c.name;
    EXPECT_EQ(dropped, c.reset ? 1u : 2u) << c.name;
  }
}

// A key number takes a byte: a release of a key above 127 that finds the period's queue full
// is kept aside like any other, and ends its own key, not another part's.
TEST(PartEngineFloodThreads, AHighKeysReleaseKeptAsideEndsItsOwnKey) {
  for (const int key : {140, 200, 254}) {
    EngineRig rig;
    rig.SinePatch(0, 1);
    rig.SinePatch(1, 1);
    rig.Period();  // this thread mixes from now on
    std::atomic<bool> holding{false};
    std::atomic<bool> go{false};
    rig.engine.beforeEvent = [&] {
      if (!tHoldsTheTurn) return;
      holding.store(true, std::memory_order_release);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    };
    std::thread router([&] {
      tHoldsTheTurn = true;
      rig.engine.NoteOn(1, 30, 0.8f);
      tHoldsTheTurn = false;
      rig.engine.NoteOff(1, 30);
    });
    while (!holding.load(std::memory_order_acquire)) std::this_thread::yield();
    rig.engine.NoteOn(0, key, 0.8f);
    for (int k = 1; k < static_cast<int>(CSynthEngine::kPeriodNotes); ++k) rig.engine.PolyAftertouch(0, key, 0.5f);
    rig.engine.NoteOff(0, key);  // no room: kept aside
    std::atomic<bool> routed{false};
    go.store(true, std::memory_order_release);
    std::thread joiner([&] {
      router.join();
      routed.store(true, std::memory_order_release);
    });
    while (!routed.load(std::memory_order_acquire)) rig.Period();
    joiner.join();
    rig.engine.beforeEvent = nullptr;
    rig.Periods(400);
    EXPECT_TRUE(Silent(rig)) << "key " << key;
  }
}

TEST_F(PartEngine, SeventeenthMonoKeyDropsTheOldest) {
  Mode(0, VoiceBank::kMono);
  for (int n = 40; n <= 56; ++n) engine.NoteOn(0, n, 0.8f);
  EXPECT_EQ(engine.noteStack(0).Count(), 16);
  for (int n = 56; n >= 42; --n) engine.NoteOff(0, n);
  engine.ClearEvents();
  engine.NoteOff(0, 41);
  // Key 40 left the stack: releasing 41 ends the note instead of going back to 40.
  ASSERT_EQ(engine.count, 1);
  EXPECT_EQ(engine.events[0].type, CVoiceAlloc::kRelease);
  EXPECT_EQ(engine.events[0].note, 41);
}

// The stack keeps the velocity, so a mono key restarted on a fresh slot (its slot missed the
// deadline) sounds at its own velocity rather than at 0.
TEST_F(PartEngine, MonoRestartAfterAMissedDeadlineKeepsTheVelocity) {
  Mode(0, VoiceBank::kMono);
  engine.NoteOn(0, 60, 0.6f);
  engine.NoteOn(0, 64, 0.9f);
  const int slot = engine.events[0].slot;
  ASSERT_EQ(slot % 2, 0);
  static int late;
  late = slot;
  static int call;
  call = 0;
  // Thread 0 reads the clock for its stamp, then once per even slot.
  engine.SetClock([]() -> timespec {
    const int c = call++;
    return timespec{100, c >= 1 && c - 1 == late / 2 ? 3'000'000 : 0};
  });
  engine.ClearEvents();
  Period();
  ASSERT_TRUE(engine.SlotDisabled(slot));
  ASSERT_GE(engine.count, 1);
  const Ev& restart = engine.events[0];
  EXPECT_EQ(restart.type, CVoiceAlloc::kStart);
  EXPECT_EQ(restart.note, 60);
  EXPECT_NE(restart.slot, slot);
  EXPECT_NEAR(restart.velocity, 0.6f, 0.005f);
}

TEST_F(PartEngine, AllNotesOffReleasesEveryKeyOfThePartAlone) {
  for (int n : {0, 60, 126, 127}) engine.NoteOn(0, n, 1.0f);
  engine.NoteOn(1, 127, 1.0f);
  engine.AllNotesOff(0);
  int playing = 0;
  for (int s = 0; s < 16; ++s) {
    if (Entry(s).state != CVoiceAlloc::kPlaying) continue;
    ++playing;
    EXPECT_EQ(Entry(s).part, 1);
    EXPECT_EQ(Entry(s).note, 127);
  }
  EXPECT_EQ(playing, 1);
}

TEST_F(PartEngine, ControllersAreEngineWideAndSomeResetThePart) {
  const std::pair<int, VoiceControllers::Index> wide[] = {
      {1, VoiceControllers::kModWheel}, {117, VoiceControllers::kCvA}, {118, VoiceControllers::kCvB},
      {119, VoiceControllers::kCvC},    {255, VoiceControllers::kPressure},
  };
  float value = 0.1f;
  for (auto [cc, index] : wide) {
    engine.ControlChange(2, cc, value);
    EXPECT_FLOAT_EQ(engine.controller(index), value) << cc;
    // Every voice reads them: an undefined value is refused.
    for (float stray : {std::nanf(""), INFINITY, -INFINITY}) engine.ControlChange(2, cc, stray);
    EXPECT_FLOAT_EQ(engine.controller(index), value) << cc;
    value += 0.1f;
  }
  // Only a mono part keeps its keys on the stack, so the stack is checked in mono mode.
  const std::pair<int, bool> resets[] = {{120, true}, {121, false}, {123, true}, {7, false}};
  for (int mode : {VoiceBank::kPoly, VoiceBank::kMono}) {
    Mode(1, mode);
    for (auto [cc, resets_] : resets) {
      engine.NoteOn(1, 60, 1.0f);
      engine.ControlChange(1, cc, 0.0f);
      if (mode == VoiceBank::kMono) {
        EXPECT_EQ(engine.noteStack(1).Empty(), resets_) << cc;
      }
      int held = 0;
      for (int s = 0; s < 16; ++s) held += Entry(s).state == CVoiceAlloc::kPlaying || Entry(s).state == CVoiceAlloc::kMono;
      EXPECT_EQ(held, resets_ ? 0 : 1) << cc << " mode " << mode;
      engine.ControlChange(1, 120, 0.0f);
    }
  }
}

// A note whose start and end reach its slot in the same period (a short gate, a reset
// controller straight after the note, a chord stealing unison stacks) ends: a while later the
// part is silent and every slot finished.
TEST_F(PartEngine, NotesEndingInThePeriodTheyStartedInFallSilent) {
  struct Case {
    const char* name;
    int mode;
    std::vector<int> notes;
    int endController;  // 0: note offs
    bool endInLaterPeriod;
  };
  const Case cases[] = {
      {"short note", VoiceBank::kPoly, {60}, 0, false},
      {"three short notes", VoiceBank::kPoly, {60, 64, 67}, 0, false},
      {"note then 120", VoiceBank::kPoly, {60}, 120, false},
      {"note then 123", VoiceBank::kPoly, {60, 72}, 123, false},
      {"short mono note", VoiceBank::kMono, {60}, 0, false},
      {"unison 2 chord", VoiceBank::kUnison2, {48, 52, 55, 59, 62, 65, 69, 72, 76}, 0, true},
      {"unison 3 chord", VoiceBank::kUnison3, {48, 52, 55, 59, 62, 65}, 0, true},
      {"unison 4 chord", VoiceBank::kUnison4, {48, 52, 55, 59, 62}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<EngineRig>();
    EngineRig& rig = *owned;
    rig.SinePatch(1, 1);
    rig.engine.SetParam(1, 1, 0, static_cast<float>(c.mode), 4);
    rig.Periods(120);  // the levels glide in over 0.3 s
    for (int n : c.notes) rig.engine.NoteOn(1, n, 1.0f);
    if (c.endInLaterPeriod) rig.Periods(4);
    if (c.endController != 0) {
      rig.engine.ControlChange(1, c.endController, 0.0f);
    } else {
      for (int n : c.notes) rig.engine.NoteOff(1, n);
    }
    rig.Periods(40);  // 0.1 s: ten times the release
    EXPECT_EQ(rig.PartPeak(1), 0.0f);
    for (int s = 0; s < 16; ++s) EXPECT_TRUE(rig.engine.slot(s).IsFinished()) << "slot " << s;
  }
}

// A struck resonator strikes the same way at every note: on whichever voice the allocator
// gives it, after whatever that voice played, and whatever its bank still rang with when the
// voice fell silent (the short release stops the voice while its modes ring).
TEST_F(PartEngine, AStruckResonatorSoundsTheSameAtEveryNote) {
  auto p = [&](uint32_t number, int instance, float value) { engine.SetParam(1, 1, instance, value, number); };
  SinePatch(1, 1);
  p(16, 0, SynthVoice::kResonator);
  p(544, 0, -24);
  p(552, 0, 50);   // brightness
  p(553, 0, 0.002f);
  p(554, 0, 0.3f);
  p(550, 0, 60);   // timbre
  p(556, 0, 50);   // damping: rings long after the voice's release
  p(1029, 0, 0.005f);
  Periods(120);
  constexpr int kNotePeriods = 60;
  std::vector<std::vector<float>> notes;
  for (int n = 0; n < 20; ++n) {
    engine.NoteOn(1, n % 2 == 0 ? 93 : 105, 1.0f);
    std::vector<float> heard;
    for (int i = 0; i < kNotePeriods; ++i) {
      Period();
      heard.insert(heard.end(), buffers[1].begin(), buffers[1].end());
      heard.insert(heard.end(), buffers[5].begin(), buffers[5].end());
      if (i == kNotePeriods / 2) engine.NoteOff(1, n % 2 == 0 ? 93 : 105);
    }
    notes.push_back(std::move(heard));
  }
  for (std::size_t n = 2; n < notes.size(); ++n) {
    const std::vector<float>& first = notes[n % 2];
    float peak = 0.0f, apart = 0.0f;
    for (std::size_t i = 0; i < first.size(); ++i) {
      peak = std::max(peak, std::abs(first[i]));
      apart = std::max(apart, std::abs(notes[n][i] - first[i]));
    }
    ASSERT_GT(peak, 0.01f);
    EXPECT_LT(apart, 1e-4f * peak) << "note " << n;
  }
}

// A voice fills in its display record only while a page watches it, once per look, and
// copies an oscillator's cycle (a table copy) only when the page asked for that too. No
// other voice writes any of it.
TEST_F(PartEngine, AVoiceFillsItsDisplayRecordOnlyWhenWatched) {
  SinePatch(1, 1);
  Periods(120);
  engine.NoteOn(1, 60, 1.0f);
  engine.NoteOn(1, 67, 1.0f);
  Periods(4);
  const VoiceStatus* shown = engine.LatestVoice(1);
  ASSERT_NE(shown, nullptr);
  float cycle[TableSnapshot::kCapacity];
  for (int n = 0; n < CSynthEngine::kSlots; ++n) {
    EXPECT_EQ(engine.GetVoice(n)->oscillator[0].frequency.load(), 0.0f) << "slot " << n << " written unwatched";
    EXPECT_EQ(engine.GetVoice(n)->envelope[0].level.load(), 0.0f) << "slot " << n << " written unwatched";
  }
  shown->oscillator[0].cycle.Request();
  Period();
  EXPECT_EQ(shown->oscillator[0].cycle.Read(cycle), 0) << "copied while nobody watched";

  shown->Watch();
  Period();
  EXPECT_GT(shown->oscillator[0].frequency.load(), 0.0f);
  EXPECT_GT(shown->envelope[0].level.load(), 0.0f);
  ASSERT_EQ(shown->oscillator[0].cycle.Read(cycle), TableSnapshot::kCapacity);
  std::vector<float> sine(cycle, cycle + TableSnapshot::kCapacity);
  EXPECT_EQ(shown->oscillator[1].cycle.Read(cycle), 0) << "the other oscillator was not asked for";
  for (int n = 0; n < CSynthEngine::kSlots; ++n) {
    if (engine.GetVoice(n) == shown) continue;
    EXPECT_EQ(engine.GetVoice(n)->oscillator[0].cycle.Read(cycle), 0) << "slot " << n;
  }

  // A new cycle reaches the display with the next request, not before.
  engine.SetParam(1, 1, 0, 0.0f, 536);  // the saw
  for (int p = 0; p < 4; ++p) {
    shown->Watch();
    Period();
  }
  ASSERT_EQ(shown->oscillator[0].cycle.Read(cycle), TableSnapshot::kCapacity);
  EXPECT_EQ(std::vector<float>(cycle, cycle + TableSnapshot::kCapacity), sine);
  shown->Watch();
  shown->oscillator[0].cycle.Request();
  Period();
  ASSERT_EQ(shown->oscillator[0].cycle.Read(cycle), TableSnapshot::kCapacity);
  EXPECT_NE(std::vector<float>(cycle, cycle + TableSnapshot::kCapacity), sine);
}

// The bend wheel is the part's: a note started while it is away from centre starts bent, as a
// note already sounding is, and other parts stay where they are.
TEST_F(PartEngine, NotesStartedUnderABendPlayBent) {
  // Frequency of a part's left output from its rising zero crossings, over periods 20..60.
  auto pitch = [](int bendPart, int playPart, int note) {
    auto owned = std::make_unique<EngineRig>();
    EngineRig& rig = *owned;
    rig.SinePatch(playPart, 1);
    rig.Periods(120);
    if (bendPart >= 0) rig.engine.PitchBend(bendPart, 0.5f);
    rig.engine.NoteOn(playPart, note, 1.0f);
    std::vector<float> x;
    for (int p = 0; p < 60; ++p) {
      rig.Period();
      if (p >= 20) x.insert(x.end(), rig.buffers[static_cast<std::size_t>(playPart)].begin(), rig.buffers[static_cast<std::size_t>(playPart)].end());
    }
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
      if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
        const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
        if (first < 0.0) first = t;
        else ++crossings;
        last = t;
      }
    }
    return crossings > 0 ? crossings * engine_test::kRate / (last - first) : 0.0;
  };
  struct Case {
    const char* name;
    int bendPart, playPart, note;
    int expectedNote;  // unbent, the note that sounds the same
  };
  const Case cases[] = {
      {"bent part", 1, 1, 60, 66},
      {"other part bent", 2, 1, 60, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = pitch(c.bendPart, c.playPart, c.note);
    const double want = pitch(-1, c.playPart, c.expectedNote);
    ASSERT_GT(want, 20.0);
    EXPECT_NEAR(1200.0 * std::log2(got / want), 0.0, 2.0) << got << " Hz, " << want << " Hz";
  }
}

// Controllers far outside the range MIDI gives them, routed to an oscillator's pan, leave the
// part bounded: the controllers are held to their range and the pan to its ends.
TEST_F(PartEngine, RunawayControllersRoutedToAPanKeepThePartBounded) {
  const std::pair<int, int> controllers[] = {
      {1, SynthVoice::kSrcModWheel}, {117, SynthVoice::kSrcCvA}, {255, SynthVoice::kSrcPressure}};
  for (auto [cc, source] : controllers) {
    for (float value : {1e30f, -1e30f}) {
      SCOPED_TRACE(testing::Message() << "controller " << cc << " at " << value);
      auto owned = std::make_unique<EngineRig>();
      EngineRig& rig = *owned;
      rig.SinePatch(1, 1);
      rig.engine.SetModRoute(1, 1, 1, 1.0f, source, SynthVoice::kDstOsc1Pan, ModulationMatrix::kUnipolar);
      rig.Periods(120);
      rig.engine.ControlChange(1, cc, value);
      rig.engine.NoteOn(1, 60, 1.0f);
      float peak = 0.0f;
      for (int p = 0; p < 40; ++p) {
        rig.Period();
        peak = std::max(peak, rig.PartPeak(1));
      }
      EXPECT_GT(peak, 0.1f);
      EXPECT_LT(peak, 2.0f);
    }
  }
}

// A saw through filter A of `type` at 2000 Hz whose cutoff follows the key by `tracking` %,
// on ENV1 into VCA1 with a short release, in voice mode `mode`.
void TrackedSaw(EngineRig& rig, int type, float tracking, int mode) {
  rig.SinePatch(0, 1);
  auto p = [&](uint32_t number, float value) { rig.engine.SetParam(1, 0, 0, value, number); };
  p(536, 0);  // the plain saw
  p(773, static_cast<float>(type));
  p(768, 2000);
  p(770, 0);
  p(772, tracking);
  p(4, static_cast<float>(mode));
  rig.Periods(120);  // the levels' glide from the defaults
}

float PartPeakOver(EngineRig& rig, int periods) {
  float peak = 0.0f;
  for (int p = 0; p < periods; ++p) {
    rig.Period();
    peak = std::max(peak, rig.PartPeak(0));
  }
  return peak;
}

// With the cutoff following the key, a note far below the last one a voice played meets a
// filter still holding that note's state at a cutoff many octaves higher. Renders, every
// filter type: mono, key 90 held then key 40 (tracking 97 %); mono, key 108 released then
// key 36 (100 %); poly, key 36 after every voice played key 108 (100 %). The new note's first
// 100 ms stay within 1.5 times the louder of the high note and the low note rendered alone.
TEST(PartEngineKeyTracking, ANoteFarBelowTheLastStartsWithoutABurst) {
  struct Sequence {
    const char* name;
    int mode, high, low;
    float tracking;
    bool release;
    int highNotes;
  };
  const Sequence sequences[] = {
      {"mono, 90 held then 40", 0, 90, 40, 97.0f, false, 1},
      {"mono, 108 released then 36", 0, 108, 36, 100.0f, true, 1},
      {"poly, 36 after every voice played 108", 1, 108, 36, 100.0f, true, 16},
  };
  for (int type = 0; type < FilterSlot::kTypeCount; ++type) {
    for (const Sequence& q : sequences) {
      SCOPED_TRACE(testing::Message() << "filter type " << type << ", " << q.name);
      auto alone = std::make_unique<EngineRig>();
      TrackedSaw(*alone, type, q.tracking, q.mode);
      alone->engine.NoteOn(0, q.low, 1.0f);
      const float lowAlone = PartPeakOver(*alone, 38);

      auto rig = std::make_unique<EngineRig>();
      TrackedSaw(*rig, type, q.tracking, q.mode);
      float high = 0.0f;
      for (int n = 0; n < q.highNotes; ++n) {
        rig->engine.NoteOn(0, q.high, 1.0f);
        high = std::max(high, PartPeakOver(*rig, 20));
        if (q.release) rig->engine.NoteOff(0, q.high);
        PartPeakOver(*rig, 10);  // past the release
      }
      rig->engine.NoteOn(0, q.low, 1.0f);
      const float after = PartPeakOver(*rig, 38);
      ASSERT_GT(lowAlone, 0.1f);
      EXPECT_LT(after, 1.5f * std::max(high, lowAlone)) << "high " << high << ", low alone " << lowAlone;
    }
  }
}

// The value fuzz on the whole engine: a random parameter at a random extreme every period on
// all four parts, two in mono and two in poly, while each part plays notes that fall from the top
// keys to the bottom ones with both filters tracking the key and their type stepping
// through every one. Every period of every part stays finite and below 16 (+24 dBFS).
TEST(PartEngineKeyTracking, ExtremeValuesOnEveryPartWithFallingTrackedNotesStayBounded) {
  auto owned = std::make_unique<EngineRig>();
  EngineRig& rig = *owned;
  uint32_t seed = 4711u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto set = [&](int part, int instance, float value, uint32_t number) { rig.engine.SetParam(1, part, instance, value, number); };
  for (int part = 0; part < CSynthEngine::kParts; ++part) {
    rig.SinePatch(part, 1);
    set(part, 0, 0, 536);  // the plain saw
    set(part, 0, part < 2 ? 0.0f : 1.0f, 4);
  }
  rig.Periods(120);
  const auto& numbers = engine_test::kVoiceParamNumbers;
  const auto& extremes = engine_test::kExtremeValues;
  int held[CSynthEngine::kParts] = {-1, -1, -1, -1};
  int loud = 0;
  float worst = 0.0f;
  for (int p = 0; p < 4000; ++p) {
    const int32_t number = numbers[next() % std::size(numbers)];
    set(static_cast<int>(next() % 4), static_cast<int>(next() % 4), extremes[next() % std::size(extremes)],
        static_cast<uint32_t>(number));
    const int part = p % CSynthEngine::kParts;
    if (p % 24 < 4) {
      // Each part's notes, a few periods apart: a top key, then one far below it.
      const int step = p / 24;
      if (step % 2 == 0) {
        // The patch again, or the extremes would soon leave nothing that sounds.
        rig.SinePatch(part, 1);
        set(part, 0, 0, 536);
        for (int f = 0; f < 2; ++f) {
          set(part, f, static_cast<float>(step / 2 % FilterSlot::kTypeCount), 773);
          set(part, f, 100, 772);
          set(part, f, 2000, 768);
          set(part, f, 0, 770);
        }
      }
      const int key = step % 2 == 0 ? 96 + static_cast<int>(next() % 32) : static_cast<int>(next() % 40);
      if (held[part] >= 0 && next() % 2 == 0) rig.engine.NoteOff(part, held[part]);
      rig.engine.NoteOn(part, key, 1.0f);
      held[part] = key;
    }
    rig.Period();
    for (int q = 0; q < CSynthEngine::kParts; ++q) {
      float peak = 0.0f;
      for (int c : {q, 4 + q}) {
        for (float v : rig.buffers[static_cast<std::size_t>(c)]) peak = std::isfinite(v) ? std::max(peak, std::abs(v)) : INFINITY;
      }
      loud += peak >= 16.0f;
      worst = std::max(worst, peak);
    }
  }
  EXPECT_EQ(loud, 0) << "loudest " << worst;
}

// ---------------------------------------------------------------------------------------
// Parameters

TEST_F(PartEngine, ParametersReachTheSelectedBank) {
  engine.NoteOn(0, 60, 1.0f);
  engine.SetParam(0, 0, 0, 0.0f, 4);  // shadow: mono
  EXPECT_EQ(engine.bank(0, 0).mode.load(), VoiceBank::kMono);
  EXPECT_EQ(engine.bank(0, 1).mode.load(), VoiceBank::kPoly);
  EXPECT_EQ(Entry(engine.events[0].slot).state, CVoiceAlloc::kPlaying) << "rt 0 frees nothing";
  engine.NoteOn(1, 72, 1.0f);
  const int other = engine.events[1].slot;
  engine.SetParam(1, 0, 0, 2.0f, 4);  // live: unison 2, frees the held voice at the next turn
  EXPECT_EQ(engine.bank(0, 1).mode.load(), VoiceBank::kUnison2);
  EXPECT_EQ(Entry(engine.events[0].slot).state, CVoiceAlloc::kPlaying) << "the setting never holds the table";
  engine.MixParts(out, 0, 0.0f);
  EXPECT_EQ(Entry(engine.events[0].slot).state, CVoiceAlloc::kFree);
  // Another part's held note can still be released.
  EXPECT_EQ(Entry(other).state, CVoiceAlloc::kPlaying);
  engine.ClearEvents();
  engine.NoteOff(1, 72);
  ASSERT_EQ(engine.count, 1);
  EXPECT_EQ(engine.events[0].type, CVoiceAlloc::kRelease);

  engine.SetParam(0, 0, 0, 40.0f, 10);
  EXPECT_FLOAT_EQ(engine.bank(0, 0).unisonDetune.load(), 0.4f);
  EXPECT_FLOAT_EQ(engine.bank(0, 1).unisonDetune.load(), 0.0f);
  engine.SetParam(1, 0, 0, 0.0f, 7);
  EXPECT_FALSE(engine.bank(0, 1).keyboardMode.load());
  EXPECT_TRUE(engine.bank(0, 0).keyboardMode.load());

  engine.SetParam(1, 3, 0, 50.0f, 6);
  engine.SetParam(1, 3, 0, 30.0f, 8);
  engine.SetParam(1, 3, 0, 25.0f, 11);
  engine.SetParam(0, 3, 1, 50.0f, 1289);
  EXPECT_FLOAT_EQ(engine.level(), 0.5f);
  EXPECT_FLOAT_EQ(engine.velocityAmount(), 0.3f);
  EXPECT_FLOAT_EQ(engine.parameter11(), 0.75f);
  EXPECT_FLOAT_EQ(engine.lfoSmooth(1), 0.5f);

  // Voice parameters go to the 16 voices of the selected bank only. The engine's own numbers
  // stay with the engine.
  engine.SetParam(0, 1, 0, 0.5f, 1026);
  engine.SetParam(1, 1, 0, 1.0f, 6);
  for (int v = 0; v < 16; ++v) {
    EXPECT_TRUE(engine.bank(1, 0).voice(v).ParamsPending()) << v;
    EXPECT_FALSE(engine.bank(1, 1).voice(v).ParamsPending()) << v;
  }
}

TEST(UserLfoWave, BuildsHeldAndRampedSegments) {
  const uint8_t rise[] = {0, 255};
  float p[UserLfoWave::kMaxPoints];
  ASSERT_EQ(UserLfoWave::Build(rise, 2, 0.0f, p), 128);
  for (int i = 0; i <= 128; ++i) EXPECT_EQ(p[i], -1.0f) << i;  // smoothing 0: the last level is not heard

  ASSERT_EQ(UserLfoWave::Build(rise, 2, 1.0f, p), 128);
  for (int j = 0; j < 64; ++j) EXPECT_FLOAT_EQ(p[64 + j], -1.0f + j / 32.0f) << j;
  EXPECT_FLOAT_EQ(p[127], 0.96875f);
  EXPECT_EQ(p[128], p[0]);

  const uint8_t mid[] = {255, 0};
  ASSERT_EQ(UserLfoWave::Build(mid, 2, 0.5f, p), 128);  // 32 points held, 32 ramped
  for (int i = 64; i <= 96; ++i) EXPECT_FLOAT_EQ(p[i], 1.0f) << i;
  EXPECT_LT(p[97], 1.0f);

  // Counts arrive as bytes from 0..255; the cycle holds 16 levels at most.
  uint8_t many[256] = {};
  EXPECT_EQ(UserLfoWave::Build(many, 0, 1.0f, p), 0);
  EXPECT_EQ(UserLfoWave::Build(many, 40, 1.0f, p), 16 * 64);
  EXPECT_EQ(UserLfoWave::Build(many, 0x101, 1.0f, p), 64);
}

// Each part, bank and LFO has its own user wave: loading part B's next sound or LFO 1's
// wave leaves part A's LFO 2 alone.
TEST_F(PartEngine, UserWavesArePerPartBankAndLfo) {
  for (int lfo = 0; lfo < 2; ++lfo) engine.SetParam(1, 0, lfo, 11.0f, 1280);  // user waves
  engine.SetParam(1, 1, 0, 11.0f, 1280);
  // Smoothing 0: each level is heard over the segment after it, so {255, 255} is half a
  // cycle at the bottom and half at the top, and {0} stays at the bottom.
  const char high[] = {static_cast<char>(255), static_cast<char>(255)};
  const char low[] = {0};
  engine.SetLfoWave(1, 0, 0, high, 2);
  engine.SetLfoWave(0, 0, 0, low, 1);
  engine.SetLfoWave(1, 1, 0, low, 1);
  engine.SetLfoWave(1, 0, 2, low, 1);
  Period();
  // One cycle a block at 375 Hz.
  auto peak = [](VoiceLfo& lfo) {
    float buf[kFrames];
    std::fill_n(buf, kFrames, 7.0f);
    lfo.Process(buf, 0.0f, 375.0f);
    return *std::max_element(buf, buf + kFrames);
  };
  for (int v : {0, 5}) {
    EXPECT_FLOAT_EQ(peak(engine.bank(0, 1).voice(v).lfo(0)), 1.0f) << v;
    EXPECT_EQ(peak(engine.bank(0, 1).voice(v).lfo(1)), 7.0f) << "LFO 2 has no wave";
    EXPECT_FLOAT_EQ(peak(engine.bank(1, 1).voice(v).lfo(0)), -1.0f) << v;
    VoiceLfo& shadow = engine.bank(0, 0).voice(v).lfo(0);
    shadow.SetType(11);
    EXPECT_FLOAT_EQ(peak(shadow), -1.0f) << v;
  }
  // A wave of count 0 detaches it.
  engine.SetLfoWave(1, 0, 0, high, 0);
  Period();
  EXPECT_EQ(peak(engine.bank(0, 1).voice(3).lfo(0)), 7.0f);
}

TEST_F(PartEngine, ModRoutesGoToTheSelectedBank) {
  engine.SetModRoute(0, 2, 3, 0.25f, SynthVoice::kSrcFix, SynthVoice::kDstVcfAMod, ModulationMatrix::kUnipolar);
  engine.SetModAmount(2, 3, 0.5f);  // live bank only
  for (int v : {0, 15}) {
    EXPECT_TRUE(engine.bank(2, 1).voice(v).ParamsPending());
    SynthVoice& shadow = engine.bank(2, 0).voice(v);
    shadow.ApplyParams();
    shadow.matrix().Process();
    EXPECT_FLOAT_EQ(shadow.matrix().GetRouteValue(3), 0.25f);
  }
}

// ---------------------------------------------------------------------------------------
// Mix and swap

TEST_F(PartEngine, MixSumsEachPartsSlots) {
  SinePatch(0, 1);
  SinePatch(2, 1);
  Periods(120);  // the levels glide in over 0.3 s
  engine.NoteOn(0, 69, 1.0f);
  Periods(8);
  EXPECT_GT(PartPeak(0), 0.1f);
  EXPECT_EQ(PartPeak(1), 0.0f);
  EXPECT_EQ(PartPeak(2), 0.0f);
  const float one = PartPeak(0);
  engine.NoteOn(2, 69, 1.0f);
  engine.NoteOn(2, 69 + 12, 1.0f);
  Periods(8);
  EXPECT_GT(PartPeak(2), one);
  // The pedal reaches every slot, bound or not.
  Period(1, 0.5f);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(engine.slot(s).PedalLevel(), 0.5f) << s;
    EXPECT_EQ(engine.slot(s).PedalSwitch(), 1) << s;
  }
  Period(0, 0.0f);
  for (int s = 0; s < 16; ++s) EXPECT_EQ(engine.slot(s).PedalSwitch(), 0) << s;
}

// The display reads each slot's entry from the slot's record, which the mix refreshes: after
// every period the records hold the table's state and part, held, mono, released and reset.
TEST_F(PartEngine, EachPeriodCopiesTheAllocationTableIntoTheSlotsRecords) {
  Mode(3, VoiceBank::kMono);
  auto recordsMatch = [&](const char* step) {
    SCOPED_TRACE(step);
    for (int n = 0; n < 16; ++n) {
      const VoiceStatus::Allocation shown = engine.GetVoice(n)->LoadAllocation();
      EXPECT_EQ(shown.state, Entry(n).state) << n;
      EXPECT_EQ(shown.part, Entry(n).part) << n;
    }
  };
  for (int n : {60, 64, 67}) engine.NoteOn(2, n, 0.8f);
  engine.NoteOn(3, 50, 0.8f);
  Period();
  recordsMatch("held");
  int mono = 0;
  for (int n = 0; n < 16; ++n) mono += engine.GetVoice(n)->LoadAllocation().state == CVoiceAlloc::kMono ? 1 : 0;
  EXPECT_EQ(mono, 1);
  engine.NoteOff(2, 64);
  Period();
  recordsMatch("one released");
  engine.ResetPart(2);
  Period();
  recordsMatch("part reset");
  engine.NoteOn(1, 72, 0.8f);
  Period();
  recordsMatch("another part");
}

// The engine threads render period k + 1 while the audio thread mixes period k: the mix must
// read what period k rendered.
TEST(PartEngineHandOver, MixReadsItsOwnPeriodWhileTheNextRenders) {
  auto lockstep = std::make_unique<EngineRig>();
  auto ahead = std::make_unique<EngineRig>();
  for (EngineRig* r : {lockstep.get(), ahead.get()}) {
    r->SinePatch(1, 1);
    r->engine.NoteOn(1, 57, 1.0f);
    r->engine.NoteOn(1, 64, 0.7f);
  }
  auto render = [](EngineRig& r) {
    r.engine.RenderVoices(nullptr, 0);
    r.engine.RenderVoices(nullptr, 1);
  };
  render(*ahead);
  for (int k = 0; k < 20; ++k) {
    lockstep->Period();
    render(*ahead);
    ahead->engine.MixParts(ahead->out, 0, 0.0f);
    for (int c = 0; c < 8; ++c)
      for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(ahead->buffers[c][i], lockstep->buffers[c][i]) << "period " << k << " channel " << c;
  }
  EXPECT_GT(lockstep->PartPeak(1), 0.1f);
}

TEST_F(PartEngine, SwapRunsItsFourStatesAndBringsInTheShadowBank) {
  std::vector<std::pair<int, int>> progress;
  engine.SetProgressCallback([&](int part, int value) { progress.emplace_back(part, value); });
  SinePatch(3, 1);
  engine.NoteOn(3, 60, 1.0f);
  const int slot = engine.events[0].slot;
  Periods(4);
  const BankVoices* oldLive = engine.bank(3, 1).slotView();
  engine.ClearShadowBank(3, 0);
  SinePatch(3, 0);
  log.Clear();

  EXPECT_EQ(engine.IsSwapPending(3), 0);
  engine.TriggerSwap(3);
  EXPECT_NE(engine.IsSwapPending(3), 0);
  engine.ClearEvents();
  engine.NoteOn(3, 62, 1.0f);
  EXPECT_EQ(engine.count, 0);
  std::string expected = "Part:3 -> trigger swap\nNOTE_ON: kept while swapping\n";
  Period();
  expected += "Part:3 voice:" + std::to_string(slot) + " -> shutdown\nPart:3 shutdown\n";
  int waited = 0;
  while (engine.IsSwapPending(3) == CSynthEngine::kWaitSilence && waited < 200) {
    Period();
    ++waited;
  }
  ASSERT_EQ(engine.IsSwapPending(3), CSynthEngine::kWaitEffects) << "the shut-down voice fell silent";
  EXPECT_GT(waited, 1);
  expected += "Enabling All Voices\nPart:3 waitfx\n";
  engine.NoteOn(3, 62, 1.0f);
  expected += "NOTE_ON: kept while swapping\n";
  for (int k = 9; k >= 1; --k) {
    Period();
    expected += "Part:3 wait fx " + std::to_string(k) + "\n";
  }
  EXPECT_NE(engine.IsSwapPending(3), 0);
  Period();
  expected += "Part:3 idle\n";
  EXPECT_EQ(engine.IsSwapPending(3), 0);
  EXPECT_EQ(log.Text(), expected);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {3, 3}, {3, 0}}));

  // Afterwards a note plays from the bank that was the shadow bank.
  engine.ClearEvents();
  engine.NoteOn(3, 64, 1.0f);
  ASSERT_EQ(engine.count, 1);
  Periods(6);
  const BankVoices* bound = engine.slot(engine.events[0].slot).BoundBank();
  EXPECT_EQ(bound, engine.bank(3, 1).slotView());
  EXPECT_NE(bound, oldLive);
  EXPECT_GT(PartPeak(3), 0.1f);
}

// What a key struck while its part swaps sound comes to once the swap is over: held, it
// plays the new sound; let go meanwhile, nothing starts and nothing is left sounding.
struct KeptKeysCase {
  const char* what;
  int mode;                 // 0 poly, 1 mono
  std::vector<int> struck;  // in this order, during the swap
  std::vector<int> letGo;   // during the swap
  std::vector<int> played;  // started once the swap is over, in this order
};

void PrintTo(const KeptKeysCase& c, std::ostream* out) { *out << c.what; }

class KeptKeys : public PartEngine, public ::testing::WithParamInterface<KeptKeysCase> {};

TEST_P(KeptKeys, KeysStruckDuringASwapPlayTheNewSoundUnlessLetGo) {
  const KeptKeysCase& c = GetParam();
  SinePatch(2, 1);
  SinePatch(2, 0);
  // Both banks: the swap brings in the other one.
  const int mode = c.mode == 1 ? VoiceBank::kMono : VoiceBank::kPoly;
  for (int rt : {0, 1}) engine.SetParam(rt, 2, 0, static_cast<float>(mode), 4);
  Periods(2);
  const uint32_t dropsBefore = platform::AllDrops();
  engine.TriggerSwap(2);
  Period();
  for (int key : c.struck) engine.NoteOn(2, key, 0.8f);
  for (int key : c.letGo) engine.NoteOff(2, key);
  engine.ClearEvents();
  for (int k = 0; k < 300 && engine.IsSwapPending(2) != 0; ++k) Period();
  ASSERT_EQ(engine.IsSwapPending(2), 0);
  std::vector<int> started;
  for (const Ev& e : Events()) {
    if (e.type == VoiceSlot::kStart) started.push_back(e.note);
  }
  if (c.mode == 1 && !c.played.empty()) {
    // Mono: the last key struck and still held sounds, as when the keys came one by one.
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back(), c.played.back());
  } else {
    EXPECT_EQ(started, c.played);
  }
  Periods(4);
  EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
  if (!c.played.empty()) {
    EXPECT_GT(PartPeak(2), 0.05f) << "the kept keys sound";
  }
  EXPECT_EQ(platform::AllDrops(), dropsBefore);

  // Every key let go: no voice is left sounding.
  for (int key : c.struck) engine.NoteOff(2, key);
  for (int k = 0; k < 400 && PartPeak(2) > 0.0f; ++k) Period();
  EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
  EXPECT_EQ(PartPeak(2), 0.0f);
}

std::vector<int> Keys(int first, int count) {
  std::vector<int> keys;
  for (int k = 0; k < count; ++k) keys.push_back(first + k);
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    PartEngine, KeptKeys,
    ::testing::Values(KeptKeysCase{"one key held", 0, {60}, {}, {60}},
                      KeptKeysCase{"a chord, one key let go", 0, {60, 64, 67}, {64}, {60, 67}},
                      KeptKeysCase{"struck and let go", 0, {60}, {60}, {}},
                      KeptKeysCase{"a key struck again goes last", 0, {60, 62, 60}, {}, {62, 60}},
                      KeptKeysCase{"mono, the key still held", 1, {60, 64}, {60}, {64}},
                      KeptKeysCase{"mono, both let go", 1, {60, 64}, {64, 60}, {}},
                      KeptKeysCase{"more keys than a part has voices: the newest", 0, Keys(40, 17), {}, Keys(41, 16)}));

// Two parts end their swaps in the same period. A key kept on part C is let go by a real-time
// call that finds the turn taken as the swaps end (here the mixing thread's own, made when
// part A's kept key starts): the release waits in the period's queue, and the key must not
// start meanwhile, not even for a period.
TEST_F(PartEngine, AKeptKeyLetGoWhileItsReleaseWaitsForTheTurnNeverStarts) {
  for (int part : {0, 2}) {
    SinePatch(part, 1);
    SinePatch(part, 0);
  }
  Periods(2);
  engine.TriggerSwap(0);
  engine.TriggerSwap(2);
  Period();
  engine.NoteOn(0, 60, 0.8f);
  engine.NoteOn(2, 64, 0.8f);
  engine.ClearEvents();
  bool released = false;
  engine.beforeEvent = [&] {
    if (released) return;
    released = true;
    engine.NoteOff(2, 64);
  };
  for (int k = 0; k < 300 && (engine.IsSwapPending(0) != 0 || engine.IsSwapPending(2) != 0); ++k) Period();
  engine.beforeEvent = nullptr;
  ASSERT_TRUE(released);
  Periods(2);
  for (const Ev& e : Events()) EXPECT_FALSE(e.type == VoiceSlot::kStart && e.part == 2) << "key " << e.note;
  EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
  engine.NoteOff(0, 60);
}

// A mono part whose keys were held before a swap: letting one go during the swap must not
// start the other again in the bank being shut down, and every key let go ends in silence.
TEST_F(PartEngine, MonoKeysHeldIntoASwapEndSilentOnceLetGo) {
  for (const bool letGoDuringSwap : {true, false}) {
    SCOPED_TRACE(letGoDuringSwap ? "one let go during the swap" : "both let go after it");
    SinePatch(2, 1);
    SinePatch(2, 0);
    for (int rt : {0, 1}) engine.SetParam(rt, 2, 0, static_cast<float>(VoiceBank::kMono), 4);
    engine.NoteOn(2, 60, 0.8f);
    engine.NoteOn(2, 64, 0.8f);
    Periods(4);
    engine.TriggerSwap(2);
    Period();
    if (letGoDuringSwap) engine.NoteOff(2, 64);
    for (int k = 0; k < 300 && engine.IsSwapPending(2) != 0; ++k) Period();
    ASSERT_EQ(engine.IsSwapPending(2), 0);
    engine.NoteOff(2, 64);
    engine.NoteOff(2, 60);
    for (int k = 0; k < 400 && PartPeak(2) > 0.0f; ++k) Period();
    EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
    EXPECT_EQ(PartPeak(2), 0.0f);
    engine.ResetPart(2);
    Periods(20);
  }
}

// Every key a part can keep through a swap, in each mode that starts several voices a key:
// once the swap is over they start together, nothing is dropped, and once let go all is silent.
TEST_F(PartEngine, AFullSetOfKeptKeysStartsWithoutDropsInEveryMode) {
  for (const int mode : {int(VoiceBank::kMono), int(VoiceBank::kPoly), int(VoiceBank::kUnison2), int(VoiceBank::kUnison4)}) {
    SCOPED_TRACE(mode);
    SinePatch(2, 1);
    SinePatch(2, 0);
    for (int rt : {0, 1}) engine.SetParam(rt, 2, 0, static_cast<float>(mode), 4);
    Periods(2);
    const uint32_t dropsBefore = platform::AllDrops();
    engine.TriggerSwap(2);
    Period();
    for (int key = 40; key < 40 + VoiceBank::kVoices; ++key) engine.NoteOn(2, key, 0.8f);
    for (int k = 0; k < 300 && engine.IsSwapPending(2) != 0; ++k) Period();
    ASSERT_EQ(engine.IsSwapPending(2), 0);
    Periods(4);
    EXPECT_GT(PartPeak(2), 0.05f);
    EXPECT_EQ(platform::AllDrops(), dropsBefore);
    for (int key = 40; key < 40 + VoiceBank::kVoices; ++key) engine.NoteOff(2, key);
    for (int k = 0; k < 400 && PartPeak(2) > 0.0f; ++k) Period();
    EXPECT_EQ(engine.VoicesSoundingWithNoKey(), 0u);
    EXPECT_EQ(PartPeak(2), 0.0f);
  }
}

TEST_F(PartEngine, StuckVoiceIsReportedOnceAndHoldsTheSwap) {
  SinePatch(0, 1);
  engine.NoteOn(0, 60, 1.0f);
  const int slot = engine.events[0].slot;
  Periods(2);
  engine.NoteOff(0, 60);
  for (int k = 0; k < 50 && !engine.slot(slot).IsFinished(); ++k) Period();
  engine.TriggerSwap(0);
  Period();  // the voice rests, so nothing is shut down
  log.Clear();
  // A voice that keeps being started after the shutdown never falls silent.
  for (int k = 0; k < 130; ++k) {
    engine.slot(slot).PostEvent({VoiceSlot::kStart, engine.bank(0, 1).slotView(), 60, 1.0f, 0.0f});
    Period();
  }
  EXPECT_EQ(engine.IsSwapPending(0), CSynthEngine::kWaitSilence);
  EXPECT_EQ(WithoutNoteStarts(log.Text()), "Voice " + std::to_string(slot) + " stucks\n");
  engine.slot(slot).PostEvent({VoiceSlot::kRelease, nullptr, 0, 0.0f, 0.0f});
  for (int k = 0; k < 200 && engine.IsSwapPending(0) == CSynthEngine::kWaitSilence; ++k) Period();
  EXPECT_EQ(engine.IsSwapPending(0), CSynthEngine::kWaitEffects);
}

// ---------------------------------------------------------------------------------------
// Deadline

struct DeadlineCase {
  int64_t slot2Us;
  bool disabled;
  int64_t cutoffUs = CSynthEngine::kDeadlineUs;  // the board's, and the default
};

class Deadline : public PartEngine, public ::testing::WithParamInterface<DeadlineCase> {};

int gClockCall = 0;
int64_t gSlot2Us = 0;
// Thread 0: the stamp, then slots 0, 2, 4 ...; slot 2 starts gSlot2Us after the stamp.
timespec ScriptedNow() {
  const int c = gClockCall++;
  const int64_t us = c == 2 ? gSlot2Us : 0;
  return timespec{static_cast<time_t>(100 + us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

TEST_P(Deadline, LateSlotIsDisabledUntilASwapExchangesBanks) {
  SinePatch(0, 1);
  for (int n : {60, 64, 67}) engine.NoteOn(0, n, 1.0f);  // slots 0, 1, 2
  ASSERT_EQ(Entry(2).note, 67);
  for (int k = 0; k < 3; ++k) {
    engine.GetVoice(2)->Watch();
    Period();
  }
  ASSERT_GT(engine.GetVoice(2)->envelope[0].level.load(), 0.0f);
  log.Clear();
  gClockCall = 0;
  gSlot2Us = GetParam().slot2Us;
  engine.SetClock(&ScriptedNow);
  CSynthEngine::SetSlotCutoffUs(GetParam().cutoffUs);
  engine.RenderVoices(nullptr, 0);
  CSynthEngine::SetSlotCutoffUs(CSynthEngine::kDeadlineUs);
  engine.SetClock(&engine_test::FrozenNow);
  engine.RenderVoices(nullptr, 1);
  engine.MixParts(out, 0, 0.0f);
  EXPECT_EQ(engine.SlotDisabled(2), GetParam().disabled);
  if (!GetParam().disabled) {
    EXPECT_EQ(log.Text(), "");
    return;
  }
  EXPECT_EQ(log.Text(), "Disable Voice 2 (" + std::to_string(GetParam().slot2Us - 2200) + " us after deadline)\n");
  EXPECT_EQ(Entry(2).state, CVoiceAlloc::kDisabled);
  EXPECT_EQ(engine.GetVoice(2)->LoadAllocation().state, CVoiceAlloc::kDisabled) << "the voice page's X";
  EXPECT_EQ(engine.GetVoice(2)->envelope[0].level.load(), 0.0f) << "the X, not the level the voice last had";
  // The release of its note, queued as the turn took the disable, is dropped by its thread.
  engine.RenderVoices(nullptr, 0);
  EXPECT_EQ(engine.slot(2).QueuedEvents(), 0);

  // No note takes the slot, and it stays out of the mix, until a swap reaches its exchange.
  engine.ClearEvents();
  for (int n = 70; n < 84; ++n) engine.NoteOn(0, n, 1.0f);
  for (int i = 0; i < engine.count; ++i) EXPECT_NE(engine.events[i].slot, 2);
  Periods(3);
  EXPECT_TRUE(engine.SlotDisabled(2));
  engine.TriggerSwap(1);  // any part
  for (int k = 0; k < 5 && engine.IsSwapPending(1) != CSynthEngine::kWaitEffects; ++k) Period();
  // Its thread gives it back in the next period, and that period's turn frees its entry.
  Period();
  EXPECT_FALSE(engine.SlotDisabled(2));
  EXPECT_EQ(Entry(2).state, CVoiceAlloc::kFree);
  engine.ClearEvents();
  for (int n = 40; n < 56; ++n) engine.NoteOn(2, n, 1.0f);
  bool taken = false;
  for (int i = 0; i < engine.count; ++i) taken = taken || engine.events[i].slot == 2;
  EXPECT_TRUE(taken) << "the slot plays again";
}

// A page draws a slot from what its last watched block left. A swap lets the voices of the
// old sound go between two looks of the page (a page looks every few periods): the slot
// renders nothing more, and its record must not keep the level of a voice that has gone.
TEST_F(PartEngine, ASlotWhoseVoiceASwapLetGoShowsNoLevel) {
  for (int rt : {0, 1}) SinePatch(0, rt);
  engine.NoteOn(0, 60, 1.0f);
  const int slot = 0;
  ASSERT_EQ(Entry(slot).state, CVoiceAlloc::kPlaying);
  for (int k = 0; k < 3; ++k) {
    engine.GetVoice(slot)->Watch();
    Period();
  }
  ASSERT_GT(engine.GetVoice(slot)->envelope[0].level.load(), 0.0f);
  engine.TriggerSwap(0);
  for (int k = 0; k < 100 && engine.IsSwapPending(0) != CSynthEngine::kIdle; ++k) Period();
  ASSERT_EQ(engine.IsSwapPending(0), CSynthEngine::kIdle);
  engine.GetVoice(slot)->Watch();
  Period();
  EXPECT_EQ(engine.slot(slot).BoundVoice(), nullptr);
  EXPECT_EQ(engine.GetVoice(slot)->envelope[0].level.load(), 0.0f);
  EXPECT_EQ(engine.GetVoice(slot)->envelope[0].state.load(), 0);
}

// A slot that lets its voice go keeps none of that voice's live values for a page to draw:
// the part's editor pages show the modulation of the part's latest voice, and a level or a
// route value left by a voice that no longer runs would stand on them for good.
TEST_F(PartEngine, ASlotThatLetsItsVoiceGoKeepsNoneOfItsLiveValues) {
  struct Case {
    const char* how;
    std::function<void(PartEngine&, int)> letGo;
  };
  const Case cases[] = {
      {"swap",
       [](PartEngine& t, int) {
         t.engine.TriggerSwap(0);
         for (int k = 0; k < 100 && t.engine.IsSwapPending(0) != CSynthEngine::kIdle; ++k) t.Period();
         ASSERT_EQ(t.engine.IsSwapPending(0), CSynthEngine::kIdle);
       }},
      {"disable", [](PartEngine& t, int slot) { t.engine.slot(slot).Kill(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    for (int rt : {0, 1}) {
      SinePatch(0, rt);
      engine.SetModRoute(rt, 0, 1, 0.25f, SynthVoice::kSrcFix, SynthVoice::kDstVcfAMod, ModulationMatrix::kUnipolar);
    }
    engine.NoteOn(0, 60, 1.0f);
    int slot = -1;
    for (int n = 0; n < CSynthEngine::kSlots; ++n)
      if (Entry(n).state == CVoiceAlloc::kPlaying && Entry(n).note == 60) slot = n;
    ASSERT_GE(slot, 0);
    VoiceStatus& record = *engine.GetVoice(slot);
    ASSERT_EQ(engine.LatestVoice(0), &record);
    for (int k = 0; k < 3; ++k) {
      record.Watch();
      Period();
    }
    ASSERT_GT(record.envelope[0].level.load(), 0.0f);
    ASSERT_FLOAT_EQ(record.route[1].load(), 0.25f);
    c.letGo(*this, slot);
    if (HasFatalFailure()) return;
    EXPECT_EQ(record.envelope[0].level.load(), 0.0f);
    for (int r = 0; r < ModulationMatrix::kRoutes; ++r) EXPECT_EQ(record.route[r].load(), 0.0f) << r;
    for (int l = 0; l < SynthVoice::kLfos; ++l) EXPECT_EQ(record.lfo[l].output.load(), 0.0f) << l;
    engine.NoteOff(0, 60);
    Periods(50);
  }
}

INSTANTIATE_TEST_SUITE_P(PartEngine, Deadline,
                         ::testing::Values(DeadlineCase{2200, false}, DeadlineCase{2201, true},
                                           DeadlineCase{5000, true},
                                           // A PC's margin past the deadline (the sim's).
                                           DeadlineCase{5000, false, 52'200}, DeadlineCase{52'201, true, 52'200},
                                           // No cutoff: no stall switches a slot off.
                                           DeadlineCase{600'000'000, false, CSynthEngine::kNoCutoff},
                                           // Below the deadline is the deadline.
                                           DeadlineCase{2201, true, 0}));

// With a return time set, a disabled slot comes back once its render thread has kept the
// deadline that long without a break. Each thread reads the clock for its stamp, once per
// slot (8), at the end of its period and for its kept time; `lateEnd` makes the end reading
// of one thread late, a miss that disables nothing.
int64_t gNowUs = 0;
int gCall = 0;
int gLateCall = -1;
timespec SteppedNow() {
  const int c = gCall++;
  const int64_t us = gNowUs + (c == gLateCall ? 3000 : 0);
  return timespec{static_cast<time_t>(100 + us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

TEST_F(PartEngine, ADisabledSlotReturnsAfterItsThreadKeptTheDeadlineLongEnough) {
  constexpr int64_t kPeriodUs = 2667;
  struct Stretch {
    int64_t keptUs;  // periods kept for this long, then
    int lateEnd;     // one period whose thread ends late (-1: none)
  };
  struct Case {
    const char* name;
    int64_t returnUs;
    std::vector<Stretch> stretches;
    bool back;
  } const cases[] = {
      // The second counts from the start of the first kept period to the end of the last.
      {"kept a second", 1'000'000, {{1'000'000 + kPeriodUs, -1}}, true},
      {"kept just under a second", 1'000'000, {{1'000'000, -1}}, false},
      {"a late period starts the second again", 1'000'000, {{600'000, 0}, {600'000, -1}}, false},
      {"the other thread's late period does not", 1'000'000, {{600'000, 1}, {600'000, -1}}, true},
      {"without a return time only a swap", 0, {{3'000'000, -1}}, false},
  };
  auto period = [&](int lateEnd) {
    gNowUs += kPeriodUs;
    for (int t = 0; t < 2; ++t) {
      gCall = 0;
      gLateCall = lateEnd == t ? 9 : -1;
      engine.RenderVoices(nullptr, t);
    }
    engine.MixParts(out, 0, 0.0f);
  };
  // Slot 2 late in thread 0's first period.
  auto start = [&](int64_t returnUs) {
    engine.Create(48000, kFrames);
    CSynthEngine::SetSlotReturnUs(returnUs);
    engine.SetClock(&SteppedNow);
    SinePatch(0, 1);
    for (int n : {60, 64, 67}) engine.NoteOn(0, n, 1.0f);  // slots 0, 1, 2
    ASSERT_EQ(Entry(2).note, 67);
    gNowUs = 0;
    gCall = 0;
    gLateCall = 2;  // thread 0's reading for slot 2
    engine.RenderVoices(nullptr, 0);
    gCall = 0;
    gLateCall = -1;
    engine.RenderVoices(nullptr, 1);
    engine.MixParts(out, 0, 0.0f);
    ASSERT_TRUE(engine.SlotDisabled(2));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t disables = CSynthEngine::SlotDisables();
    start(c.returnUs);
    EXPECT_EQ(CSynthEngine::SlotDisables(), disables + 1);
    log.Clear();
    for (const Stretch& s : c.stretches) {
      for (int64_t kept = 0; kept < s.keptUs; kept += kPeriodUs) period(-1);
      if (s.lateEnd >= 0) period(s.lateEnd);
    }
    EXPECT_EQ(engine.SlotDisabled(2), !c.back);
    EXPECT_EQ(Entry(2).state == CVoiceAlloc::kDisabled, !c.back);
    EXPECT_EQ(WithoutNoteStarts(log.Text()), c.back ? "Enable Voice 2 (deadline kept for 1000 ms)\n" : "");
    EXPECT_EQ(CSynthEngine::SlotDisables(), disables + 1);
    if (c.back) {
      // The slot takes notes again.
      engine.ClearEvents();
      for (int n = 70; n < 84; ++n) engine.NoteOn(0, n, 1.0f);
      EXPECT_TRUE(std::any_of(engine.events.begin(), engine.events.begin() + engine.count,
                              [](const Ev& e) { return e.slot == 2; }));
    }
  }

  // Given back, and late again before a turn took the return: the slot stays out, its entry
  // with it (both requests wait for the same turn).
  start(1'000'000);
  for (int64_t kept = kPeriodUs; kept < 1'000'000 + kPeriodUs; kept += kPeriodUs) period(-1);
  log.Clear();
  gNowUs += kPeriodUs;
  gCall = 0;
  gLateCall = -1;
  engine.RenderVoices(nullptr, 0);
  EXPECT_EQ(WithoutNoteStarts(log.Text()), "Enable Voice 2 (deadline kept for 1000 ms)\n");
  gNowUs += kPeriodUs;
  gCall = 0;
  gLateCall = 2;
  engine.RenderVoices(nullptr, 0);
  gCall = 0;
  gLateCall = -1;
  engine.RenderVoices(nullptr, 1);
  engine.MixParts(out, 0, 0.0f);
  EXPECT_TRUE(engine.SlotDisabled(2));
  EXPECT_EQ(Entry(2).state, CVoiceAlloc::kDisabled);
  engine.ClearEvents();
  for (int n = 70; n < 84; ++n) engine.NoteOn(0, n, 1.0f);
  EXPECT_TRUE(std::none_of(engine.events.begin(), engine.events.begin() + engine.count,
                           [](const Ev& e) { return e.slot == 2; }));
  CSynthEngine::SetSlotReturnUs(0);
}

// ---------------------------------------------------------------------------------------
// Real-time

TEST_F(PartEngine, NothingAllocatesAfterCreate) {
  SinePatch(0, 1);
  SinePatch(1, 1);
  Period();
  const char wave[] = {0, 100, static_cast<char>(200), 50};
  testing_support::AllocGuard guard;
  for (int k = 0; k < 1000; ++k) {
    const int part = k % 2;
    if (k % 7 == 0) engine.NoteOn(part, 48 + k % 24, 0.8f);
    if (k % 7 == 3) engine.NoteOff(part, 48 + (k - 3) % 24);
    if (k % 5 == 0) engine.SetParam(1, part, 0, static_cast<float>(k % 100), 768);
    if (k % 11 == 0) engine.SetParam(0, 2, 1, 0.3f, 1026);
    if (k % 13 == 0) engine.SetModAmount(part, 0, 0.5f + 0.001f * static_cast<float>(k % 100));
    if (k % 17 == 0) engine.PitchBend(part, 0.01f * static_cast<float>(k % 10));
    if (k == 100) {
      engine.ClearShadowBank(1, 0);
      engine.SetLfoWave(0, 1, 0, wave, 4);
      engine.TriggerSwap(1);
    }
    if (k == 500) engine.ControlChange(0, 123, 0.0f);
    Period();
  }
  EXPECT_EQ(guard.Count(), 0u);
  EXPECT_EQ(engine.IsSwapPending(1), 0);
}

}  // namespace c_synth_engine_test
}  // namespace

