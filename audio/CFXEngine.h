#pragma once
// A part's insert-effects chain: ten slots run in series on the part's buffers once a
// period, kept twice (the sounding page and the page a sound load prepares). Switching an
// effect on or off cross-fades between its input and its output over 39 periods (an effect
// that fades itself is handed the levels instead). An effect that stops sounding while it
// still rings (its page set aside by a flip, its slot given another type or emptied) fades
// out the same way before it goes quiet. A page set aside rings out its tails alone: its
// input fades to silence over a few periods, and each of its effects stops once it is silent
// in and out for longer than it can hold sound. An effect the new page holds in the same slot
// with the same type and settings is the same effect: it sounds on through the change as it
// was, instead of fading out beside a copy of itself. An effect that puts out a non-finite
// sample has its running state cleared.
//
// Threads: Process and SwapPage run on the audio thread; SetParam, OnClock and the rest on
// any other. The audio thread never waits for a caller: a type choice resets an instance no
// period runs (a delay clears its lines there), outside everything the audio thread takes,
// and the flip that hands a prepared page to the audio thread is taken only when no caller is
// preparing one (otherwise a period later). Whatever changes what a period runs (a parameter,
// bypass, clock or note for an effect it may run, an effect put into or taken out of a slot
// of the sounding page) goes through a queue the audio thread applies at the start of its
// pass, in the order sent. A caller that must see the queue applied (a full queue, an
// instance to take back from its fade) waits for the periods on its own side.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "audio/CEffectBase.h"
#include "audio/EffectRegistry.h"
#include "audio/IAudioProcess.h"
#include "platform/PiMutex.h"

class CFXEngine : public IAudioProcess {
 public:
  static constexpr int kPages = 2;
  static constexpr int kSlots = 10;
  static constexpr int kBuffers = 4;  // part left, part right, side-chain left, side-chain right
  static constexpr uint32_t kTypeParam = 0xF0;    // matched on the low byte of the id
  static constexpr uint32_t kBypassParam = 0x00F;  // matched on the low 12 bits
  static constexpr float kFadeStep = 0.026f;      // per period
  // A page set aside takes in the part's input fading to silence over this many periods
  // (a flip amid sound changes the part without a click), then rings out on silence.
  static constexpr int kFeedPeriods = 4;
  // Below this (about -100 dBFS) a period of a page set aside counts as silent.
  static constexpr float kSilent = 1e-5f;
  // Each page has its own instance of every type. When a load prepares the page a flip has
  // just set aside and chooses a type whose instance there still fades out, the slot takes
  // another instance (one no slot holds, or one made then, on the loader's thread) and the
  // fading one rings out untouched; an instance made so goes at the first type choice after
  // its fade. Beyond this many instances of a type (loads quicker than the fade) the page's
  // own is cut short and taken, as a type chosen again on the sounding page always is.
  static constexpr int kMostPerType = 6;

  // Makes both pages' instances of every type the table can create; all slots empty. The
  // default is the effects' own table; another (rows in type order) brings other effects.
  CFXEngine();
  explicit CFXEngine(const effect_registry::Table& types);
  ~CFXEngine() override;

  // Notes and clock steps dropped because a real-time thread found the event ring full.
  uint32_t DroppedEvents() const { return droppedEvents_.load(std::memory_order_relaxed); }
  CFXEngine(const CFXEngine&) = delete;
  CFXEngine& operator=(const CFXEngine&) = delete;

  void init(tagPluginAttr attr, EngineLogFn log) override;
  // Copies the four inputs to the four outputs, then runs the current page's slots in order
  // on the outputs. An effect's part pair is out = x + level (fx(x) - x), x its input. While
  // the page a flip set aside fades out, it runs on a copy of the input and what it adds to
  // that input is added to the output.
  void Process(float** in, float** out) override;
  void OnMidi(const PartMidiMessage* message) override;
  void OnClock(unsigned tick, float bpm) override;
  // rt 1 acts on the sounding page, rt 0 on the other. `id` 0xF0 (low byte) chooses the
  // slot's type, 0x00F (low 12 bits) its bypass; other ids go to the slot's effect. Slots
  // above 9 are ignored.
  void SetParam(int rt, int slot, uint32_t id, float value) override;
  // 1 (a part swap begins) marks a flip as pending; 0 flips the pages (the page set aside
  // fades out beside the new one), at once or, while a caller prepares a page, at the start
  // of the first period after it is done; 2 bypasses the current page's effects (they fade),
  // but for those the prepared page holds switched on as they are; others nothing.
  void SwapPage(int value) override;
  // 1 from a swap's start until its flip has been taken.
  int IsSwapPending(int part) override;
  // The parameter record of the current page's effect in `slot`, or null. For one reader (the
  // pages, on the GUI thread): the record it was handed last stays until it asks again, even
  // when a type choice lets its instance go meanwhile.
  void* GetParamBlock(int slot) override;

  int CurrentPage() const { return currentPage_.load(std::memory_order_relaxed); }
  // Instances of `type` (1..9) that exist now.
  int InstanceCount(int type) const;

 private:
  // An effect instance with its type's row. `leaving` is set while the instance is on the
  // fade-out list: the audio thread runs it then though no slot of the sounding page holds it.
  struct Unit {
    std::unique_ptr<CEffectBase> effect;
    const effect_registry::TypeRow* row = nullptr;
    std::atomic<bool> leaving{false};
    // Changes queued for it that no period has applied yet: it is nobody's to take meanwhile.
    std::atomic<int> pending{0};
    // A digest of the stores it took since its type's reset: two instances of a type with the
    // same digest hold the same settings. Written by whoever applies a store to it.
    uint64_t settings = 0;
  };

  // A change for the periods to apply. A store or bypass names its instance; a clock or note
  // goes to the switched-on effects of whatever page sounds when it is applied. A placing
  // puts `placed` into `slot` of `page`, and the instance it held (`unit`) rings out; a
  // forgetting takes `unit` off the fade-out list. `unit` counts as pending till it is applied.
  struct Change {
    enum Kind : uint8_t { kStore, kBypass, kClock, kMidi, kPlace, kForget };
    Kind kind = kStore;
    Unit* unit = nullptr;
    Unit* placed = nullptr;
    int page = 0;
    int slot = 0;
    int id = 0;
    float value = 0.0f;
    unsigned tick = 0;
    PartMidiMessage message{};
  };
  // Single producer (whoever holds the ring's writer lock), single consumer (whoever holds
  // passes_: the audio thread for its pass).
  // Any number of writers, one reader. A writer takes its place by moving head on, then
  // fills it and publishes it in `filled` (its position + 1); the reader stops at a place
  // taken and not yet filled, and the next pass goes on from there. No writer waits for
  // another.
  struct Ring {
    static constexpr uint32_t kSize = 256;  // a power of two: positions wrap with the counter
    std::array<Change, kSize> items{};
    std::array<std::atomic<uint32_t>, kSize> filled{};
    std::atomic<uint32_t> head{0};
    std::atomic<uint32_t> tail{0};
    bool Push(const Change& change);
    bool Pop(Change& change);
    bool HasRoom() const { return head.load(std::memory_order_relaxed) - tail.load(std::memory_order_acquire) < kSize; }
  };

  Unit* Slot(int page, int slot) const { return slots_[page][slot].load(std::memory_order_relaxed); }
  bool TypeStandsInPage(int page, int type) const;
  bool InAnySlot(const Unit* unit) const;
  void ChooseType(int page, int slot, float value);
  // The instance of `type` a slot of `page` takes: one no slot holds and no period runs.
  // Null when the table cannot make the type.
  Unit* TakeUnit(int page, int type);
  // No slot holds it, no period runs it and no queued change names it.
  bool Free(const Unit* unit) const;
  // Takes a fading instance off the fade-out list: no period runs it any more, and every
  // change queued for it has landed (caller holds writers_).
  void Cut(Unit* unit);
  Unit* MakeUnit(int type);
  // Instances of `type` made for a quick load go once nothing holds them.
  void DropExtras(int type);
  // Applies a parameter or bypass to the effect in `slot` of `page`.
  void SetEffectParam(int page, int slot, uint32_t id, float value);
  // Queues a change for the periods (caller holds writers_); a full queue waits for room.
  void QueueChange(const Change& change);
  void QueueEvent(const Change& change);
  void Apply(const Change& change);
  // Applies every queued change (caller holds passes_).
  void ApplyQueued();
  // A caller (holding a writer lock) waits until `done()`, which the periods bring about.
  // When no period can come (none ever ran, the caller is the thread that runs them, or they
  // stopped for kStallNanos) it takes passes_ and applies the queue itself.
  template <class Done>
  void WaitForPeriods(Done done);
  // The flip itself (caller holds passes_); false (nothing done) while a caller prepares a
  // page.
  bool TryFlip();
  // Bypasses the sounding page's effects (caller holds passes_).
  void BypassSounding();
  // A page that was set aside mid-fade must not resume that fade when it sounds again.
  void SettlePage(int page);
  // The same effect on both pages: one type, the same settings, nothing queued for either.
  static bool SameEffect(const Unit* a, const Unit* b);
  // At a flip, the sounding effect in `slot` stays, in the new page's slot, when the new page
  // holds the same effect switched on there; the instance the load prepared takes its place on
  // the page set aside, in the slots and in what the periods run. Caller holds writers_ and
  // passes_.
  void KeepSameEffect(int page, int slot);
  // Moves the effect's fade one period on and runs it; a leaving effect fades out whatever
  // its bypass says.
  void Advance(Unit* unit, bool leaving, float** out);
  // An effect that no longer stands in the sounding page but still rings keeps running, in
  // its old slot's place, until its fade out ends.
  void Leave(int page, int slot, Unit* unit);
  void Forget(Unit* unit);
  void RunLeavers(int page, int slot, float** out);
  // The chain the flip numbered `aside` set aside, on the buffers `old` its input was fed into:
  // each of its effects that has been silent in and out for as long as it can hold sound
  // stops, unless an effect before it (`held`: in an earlier slot) still runs. True when an
  // effect up to this slot runs on.
  bool RingOut(int aside, int slot, float** old, bool held);
  // The share of the part's input the page set aside takes in at `sample` of the flip.
  float FeedGain(int sample) const;
  void DropQuietLeavers();
  // Runs an effect whose fade moves from `from` to its level this period.
  void RunEffect(Unit* unit, float from, float** out);
  // An effect whose state went non-finite would send NaN for good: its state is cleared
  // (its parameters kept) and the period's non-finite samples become silence.
  void Recover(Unit* unit, float** out);

  effect_registry::Table types_;
  // Callers that change either page, one at a time. The audio thread only tries it, for a
  // flip.
  platform::PiMutex writers_;
  // What the periods run (run_, the fade-out list, the effects of the sounding page, the read
  // side of the queues): the audio thread tries it for its pass and holds it throughout. A
  // caller takes it only when no period can come (WaitForPeriods), so the audio thread misses
  // it only on a pass after the periods had stopped: that pass leaves the part dry. Taken
  // after writers_.
  platform::PiMutex passes_;
  // The slots as callers see them (changed under writers_).
  std::array<std::array<std::atomic<Unit*>, kSlots>, kPages> slots_{};
  // The slots as the periods run them: the sounding page's take a caller's placing when the
  // queue is applied; a page that comes to sound takes the callers' slots at the flip.
  std::array<std::array<Unit*, kSlots>, kPages> run_{};
  Ring changes_;  // stores, bypasses, placings and forgettings; its writers hold writers_
  // Clock ticks and notes: their threads (the audio thread among them) must not wait behind
  // a load nor behind each other, so they have a ring of their own that takes them without a
  // lock; a full ring makes its writer wait for room, as for changes_.
  Ring events_;
  std::atomic<uint32_t> droppedEvents_{0};  // events a real-time thread found no room for
  // Every instance of each type and each page's own; changed under writers_ by callers and by
  // the flip (which swaps two pages' own when it keeps an effect), else never read by the
  // audio thread, which is handed units through the slots.
  std::array<std::vector<std::unique_ptr<Unit>>, effect_registry::kTypeCount> units_;
  std::array<std::array<Unit*, effect_registry::kTypeCount>, kPages> own_{};
  EngineLogFn log_ = nullptr;  // kept, never called
  int frames_ = 0;
  int rate_ = 48000;
  std::atomic<int> currentPage_{0};
  std::atomic<bool> swapPending_{false};
  std::atomic<bool> flipDue_{false};
  std::atomic<bool> bypassDue_{false};
  // Passes run so far and the thread that ran the last; a caller that waits for the periods
  // watches them.
  std::atomic<uint32_t> passCount_{0};
  std::atomic<uint32_t> passThread_{0};  // its platform::ThreadSerial; 0: none yet
  // The pass count when a caller last found the periods stopped: until it moves they still are.
  std::atomic<uint32_t> stalledAt_{UINT32_MAX};
  static constexpr long long kStallNanos = 200'000'000;
  // The instance whose parameter record the reader was handed last: it is not freed.
  std::atomic<Unit*> handed_{nullptr};
  std::array<std::vector<float>, 2> dry_;  // an effect's input while it cross-fades
  std::array<std::vector<float>, 2> setAside_;  // what the pages flips set aside add
  std::array<std::vector<float>, 2> ringing_;   // what one of them adds, when more ring out

  struct Leaver {
    Unit* unit;
    int page;
    int slot;
    int silent;  // periods in a row it rang out silent in and out, on a page set aside
    int aside;   // 0 while in its page's chain; else the number of the flip that set it aside
    int since;   // periods it rang out set aside
  };
  // Each instance leaves at most once; all instances together bound the list.
  std::array<Leaver, kMostPerType * effect_registry::kTypeCount> leavers_{};
  int leaverCount_ = 0;
  // Numbers the flips (1 .. kFlipsCounted, then 1 again) for the chains they set aside; flips
  // far quicker than a fade could not bring a number back while it still rings out.
  static constexpr int kFlipsCounted = 1 << 20;
  int flips_ = 0;
  // Per type: periods silent in and out after which an effect ringing out holds no sound; 0:
  // only its fade ends it.
  std::array<int, effect_registry::kTypeCount> silentPeriods_{};
};
