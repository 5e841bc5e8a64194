#pragma once
// The polyphonic engine of the four synth parts: sixteen render slots shared by the parts,
// a live and a shadow voice bank per part, mono note stacks, the click-free part swap that
// brings a newly loaded sound in, and the render deadline of the two engine threads.
//
// Threads. RenderVoices(t) runs on engine thread t (t = 0 the even slots, 1 the odd ones);
// voice n of every bank is only ever rendered, reset or given a table by thread n % 2.
// MixParts runs on the audio thread after both render calls of the same period, while the
// engine threads may already render the next period: every slot writes one of two output
// sets by period parity, and the mixer reads the set of its own period. Note, controller,
// parameter and swap calls come from the routing threads (and from the audio thread, when it
// delivers the clip tracks' notes itself); the note calls come one at a time, as the audio
// process's event turn hands them on. Allocation table and note stacks change in one thread's
// turn at a time (AllocTurn). The audio thread never waits for the turn: the swap step and the
// display's copy try for it and wait for the next period when it is taken, and a note call of
// its own that finds it taken waits in the period's note queue, which the next turn carries
// out, whoever takes it. Any other real-time thread (one that mixes another engine, or a
// restarted stream's before its first period) leaves its notes there as well. A voice's ring keeps room for the audio thread's starts; a routing
// thread that finds the rest full waits for it while the voice's render thread runs periods
// (a release never waits: the ring keeps it whatever its room). The engine threads never take
// the turn: a slot disabled for a missed deadline, or given back, is a request that the next
// turn carries out, and a part reset asked for by a setting is one too. A swap is triggered by a store; the period moves it on
// by compare-and-swap, so a trigger that comes meanwhile is never overwritten. Things the
// audio thread or the loader do to voices that an engine thread renders (shutdown, bank
// reset, user LFO waves) are requests that the voice's own thread carries out between blocks.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/CVoiceAlloc.h"
#include "engine/PartNoteStack.h"
#include "engine/SynthVoice.h"
#include "engine/TableShare.h"
#include "platform/PiMutex.h"
#include "engine/UserLfoWave.h"
#include "engine/VoiceBank.h"
#include "engine/VoiceSlot.h"
#include "numeric/FftProcessor.h"

class MultiWaveReader;
class WaveTable;

class CSynthEngine : public CVoiceAlloc {
 public:
  static constexpr int32_t kParts = 4;
  static constexpr int32_t kSlots = CVoiceAlloc::kVoices;
  static constexpr int32_t kLfos = SynthVoice::kLfos;
  static constexpr int32_t kThreads = 2;
  static constexpr int64_t kDeadlineUs = 2200;
  static constexpr int32_t kStuckPeriods = 100;
  static constexpr int32_t kEffectsWait = 10;

  enum SwapState : int32_t { kIdle = 0, kTriggered = 1, kWaitSilence = 2, kWaitEffects = 3 };
  // Engine-wide controllers the voices read.
  enum Controller : int32_t { kModWheel = 1, kCvA = 117, kCvB = 118, kCvC = 119, kPressure = 255 };

  using ProgressFn = std::function<void(int part, int value)>;
  using ClockFn = timespec (*)();

  CSynthEngine();
  ~CSynthEngine() override;
  CSynthEngine(const CSynthEngine&) = delete;
  CSynthEngine& operator=(const CSynthEngine&) = delete;

  // Builds every slot, bank, voice and buffer; nothing is allocated afterwards.
  void Create(int32_t sampleRate, uint32_t frames);
  void Destroy();
  bool Created() const { return frames_ > 0; }

  // Swap progress (part, 1..3 and 0); set before the engine runs.
  void SetProgressCallback(ProgressFn fn) { progress_ = std::move(fn); }
  // Whether whoever hands the engine its notes still holds a release of the part (a queue of
  // its own): a swap starts the keys struck during it only once that is carried out too, or a
  // key let go would sound a period. Set before the engine runs; null: nothing is held.
  using ReleasesFn = bool (*)(void* context, int part);
  void SetReleasesWaiting(ReleasesFn fn, void* context) {
    releasesWaiting_ = fn;
    releasesContext_ = context;
  }
  // The monotonic clock of the deadline; tests freeze or script it.
  // May be swapped while the render threads run (tests freeze it on a running instrument).
  void SetClock(ClockFn clock) { clock_.store(clock ? clock : &MonotonicNow, std::memory_order_relaxed); }
  static timespec MonotonicNow();
  // The clock every engine made from now on starts with (MonotonicNow unless a sim stands in
  // for a machine that stalls its renders). Process-wide.
  static void SetDefaultClock(ClockFn clock);

  // Allocator hook: queues the event into the slot's ring. A start that finds no room (after
  // a routing thread's wait, through kRoomPeriods of the slot's render thread or a stream
  // found stopped; a real-time thread never waits) is dropped and counted; a release is never
  // dropped.
  void VoiceEvent(int type, int slot, int part, float velocity, float detune, int rank, int note) override;

  // Routing threads. Parts outside 0..3 are ignored.
  void ClearShadowBank(int part, int ignored);
  void NoteOn(int part, int note, float velocity);
  void NoteOff(int part, int note);
  void PolyAftertouch(int part, int note, float value);
  void PitchBend(int part, float octaves);
  void ResetPart(int part);
  void AllNotesOff(int part);
  void ControlChange(int part, int controller, float value);
  // Part B's keyboard two octaves up, with a MIDI velocity 0..127.
  void CurrentPartNoteOn(int ignored, int note, unsigned velocity);
  void CurrentPartNoteOff(int ignored, int note);

  // rt 1: the live bank; rt 0: the shadow bank.
  void SetParam(int rt, int part, int instance, float value, uint32_t uid);
  void SetModRoute(int rt, int part, int slot, float amount, int source, int destination, int mode);
  void SetModAmount(int part, int slot, float amount);
  void SetLfoWave(int rt, int part, int lfo, const char* bytes, unsigned count);
  void SetWavetable(int rt, int part, int oscillator, WaveTable* table);
  void SetSample(int rt, int part, MultiWaveReader* set);
  void TriggerSwap(int part);
  int IsSwapPending(int part) const;
  void OnClock(unsigned tick, float bpm);

  // Engine thread t, once per period.
  void RenderVoices(float** scratch, int thread);
  // Audio thread, once per period after both render calls: out[p] and out[4 + p] are the
  // left and right buffers of part p.
  void MixParts(float** out, int pedalSwitch, float pedalLevel);

  // The stream that ran the periods stopped (its audio thread has ended): no period will
  // take the turn, so a routing thread no longer stands back for one, and a start into a full
  // ring gives up at once rather than waiting for render threads that run no more.
  void StreamStopped();
  // The clock a routing thread waiting for ring room tells a stream that stopped by; tests
  // script it. nullptr: the monotonic clock.
  using NanosFn = long long (*)();
  void SetWaitClock(NanosFn now) { waitNow_.store(now ? now : &platform::PiMutex::NowNanoseconds, std::memory_order_relaxed); }
  // Note calls of routing threads that stood back for a period before taking the turn.
  uint32_t StandBacks() const { return turn_.StandBacks(); }

  // Display and state.
  VoiceStatus* GetVoice(int n);
  VoiceStatus* LatestVoice(int part) const;
  const VoiceAllocEntry* AllocationTable() const { return Entries(); }
  uint32_t frames() const { return static_cast<uint32_t>(frames_); }
  float level() const { return level_.load(std::memory_order_relaxed); }
  float parameter11() const { return parameter11_.load(std::memory_order_relaxed); }
  float velocityAmount() const { return velocityAmount_.load(std::memory_order_relaxed); }
  float lfoSmooth(int lfo) const { return lfoSmooth_[lfo].load(std::memory_order_relaxed); }
  float controller(VoiceControllers::Index i) const { return controllers_.value[i].load(std::memory_order_relaxed); }
  const PartNoteStack& noteStack(int part) const { return stacks_[part]; }
  VoiceBank& bank(int part, int rt);
  VoiceSlot& slot(int n) { return *slots_[n]; }
  // With the render threads stopped: the slots (a bit each) whose voice's gate is open with
  // no key held for it in the allocation table and nothing queued that could end it, a note
  // that would sound for good.
  uint32_t VoicesSoundingWithNoKey() const;
  // The audio thread's note calls that may wait for the allocation turn.
  static constexpr uint32_t kPeriodNotes = 256;
  bool SlotDisabled(int n) const { return disabled_[n].load(std::memory_order_acquire); }

  // A slot disabled for a missed deadline waits for the next part swap. With a time set, it
  // also returns once its render thread has kept the deadline for that long: a shared PC
  // stalls now and then, the board does not. Process-wide; 0 (the default): only the swap.
  static void SetSlotReturnUs(int64_t us);
  // How late in its thread's period a slot's render may start before the slot is switched
  // off: the deadline (the default, the board's). A PC's scheduler runs the render threads
  // late now and then, by tens of milliseconds on a loaded machine: the sim allows a margin
  // past the deadline, and kNoCutoff switches no slot off at all. Process-wide.
  static constexpr int64_t kNoCutoff = INT64_MAX;
  static void SetSlotCutoffUs(int64_t us);
  // Slots disabled for a missed deadline since the process started, by every engine.
  static uint32_t SlotDisables();

 protected:
  // A real-time thread has claimed a cell of the period's queue and not yet filled it. Lets a
  // test hold a writer there; the engine itself does nothing.
  virtual void PeriodCellClaimed() {}

 private:
  // How long an engine may run no period at all before a routing thread waiting for it takes
  // its stream for stopped. A loaded machine runs none for tens of milliseconds now and then.
  static constexpr long long kStoppedNs = 2'000'000'000;
  // Periods of a slot's render thread that may begin without room for a routing thread's start
  // before the start is dropped: the thread takes five events a slot a block.
  static constexpr uint32_t kRoomPeriods = 4;

  // One thread's turn at the allocation table and the note stacks. Whoever takes it first
  // carries out what the engine threads and the settings asked for meanwhile.
  class AllocTurn {
   public:
    // Routing threads: waits for the audio thread's short turn or another caller's. While the
    // periods find the turn taken, first lets a period have it.
    void Take();
    // Audio thread: never waits. A failed try asks the routing threads to stand back.
    bool TryTakeForPeriod();
    void Give() { taken_.store(false, std::memory_order_release); }
    // The audio thread's note calls: never waits.
    bool TryTake() {
      bool free = false;
      return taken_.compare_exchange_strong(free, true, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // The calling thread is the one that mixes this engine (the latest to): it delivers the
    // clip tracks' notes too. Another engine's mixer is a routing thread here.
    bool Mixes() const;
    // No period runs to take the turn any more: nothing to stand back for.
    void ClearStandBack() { periodWaits_.store(0, std::memory_order_release); }
    uint32_t StandBacks() const { return standBacks_.load(std::memory_order_relaxed); }

   private:
    // Notes sent back to back would otherwise hold the turn nearly all the time, and the
    // swap steps, one try a period, would wait for a gap for hundreds of periods.
    void StandBackForPeriod();

    std::atomic<bool> taken_{false};
    // When the latest period found the turn taken; 0: it had the turn.
    std::atomic<long long> periodWaits_{0};
    // The mixing thread's platform::ThreadSerial; 0: none yet.
    std::atomic<uint32_t> mixer_{0};
    std::atomic<uint32_t> standBacks_{0};
  };

  // A note call of a real-time thread that found the turn taken, for the next turn.
  struct PeriodNote {
    enum Kind : uint8_t { kOn, kOff, kReset, kTouch };
    Kind kind = kOn;
    uint8_t part = 0;
    uint8_t note = 0;
    float value = 0.0f;
  };
  // Takes the turn for a note call and carries out the requests; false when the caller is a
  // real-time thread and found it taken, or found calls still waiting once the turn carried
  // out what it could: the call is queued (or, the queue full, dropped and counted, an end
  // kept aside) for the next turn.
  bool EnterTurn(const PeriodNote& call);
  void ExitTurn() { turn_.Give(); }
  void RunInTurn(const PeriodNote& call);
  // A real-time thread: a call for the next turn. A note-off or reset with no room is kept aside.
  void QueuePeriodNote(const PeriodNote& call);
  // False when the queue is full. Never waits, whichever writers come at once.
  bool PushPeriodNote(const PeriodNote& call);
  // False when the part swaps its sound: the key is kept and played once the swap is over.
  bool NoteOnInTurn(int part, int note, float velocity);
  void KeepOn(int part, int note, float velocity);
  void ForgetKeptOn(int part, int note);
  // The cells of a voice ring the calling thread may fill.
  int32_t PostRoom() const;
  // The audio thread, or its queued calls carried out in another thread's turn.
  bool PostsForPeriod() const;
  // A routing thread's start that found the slot's ring full: waits while the slot's render
  // thread makes progress; false when it gave up.
  bool WaitToPost(VoiceSlot& s, const VoiceSlot::Event& e, int32_t room, int thread);

  static bool ValidPart(int part) { return part >= 0 && part < kParts; }
  int LiveIndex(int part) const { return bankFlag_[part].load(std::memory_order_acquire); }
  VoiceBank& Live(int part) { return *banks_[part][LiveIndex(part)]; }
  float* Output(uint32_t parity, int slot, int channel) const;
  int64_t ElapsedUs(const timespec& since) const;

  // In the turn.
  void TakeRequests();
  // Real-time threads' calls not yet carried out: queued, still being written, or kept aside.
  bool PeriodNotesWaiting() const;
  // The same, of one part's.
  bool PeriodNotesWaiting(int part) const;
  void NoteOffInTurn(int part, int note);
  void ResetPartInTurn(int part);
  // Returns the stage to report, or -1.
  int StepSwap(int part);
  // Engine thread t: bank resets and user waves requested for its voices.
  void TakeBankRequests(int thread);
  void RenderSlot(int thread, int slot, uint32_t parity);
  void DisableSlot(int slot, uint32_t parity, int64_t elapsedUs);
  // End of thread t's period: counts how long it has kept the cutoff and brings its
  // disabled slots back after `returnUs` of it.
  void ReturnSlots(int thread, bool missed, int64_t returnUs, int64_t cutoffUs);
  // Engine thread of slot i: renders it again once the turn has taken its disable, and asks
  // the turn for its allocation entry back. False while the disable still waits.
  bool ReturnSlot(int i);
  // Engine thread t: its slots a swap gave back.
  void TakeSwapReturns(int thread);
  // Audio thread, end of the mix: each slot's allocation entry into its display record.
  void PublishAllocation();
  void Notify(int part, int value);

  ProgressFn progress_;
  ReleasesFn releasesWaiting_ = nullptr;
  void* releasesContext_ = nullptr;
  std::atomic<ClockFn> clock_{&MonotonicNow};
  std::atomic<NanosFn> waitNow_{&platform::PiMutex::NowNanoseconds};
  // Set by the stream's stop, cleared by its next mix: no render period begins meanwhile,
  // though the last one's renders may still count theirs after the stop.
  std::atomic<bool> streamStopped_{false};
  int32_t frames_ = 0;
  int32_t rate_ = 0;

  std::atomic<float> level_{1.0f};
  std::atomic<float> parameter11_{0.4f};
  std::atomic<float> velocityAmount_{1.0f};
  std::atomic<float> lfoSmooth_[kLfos] = {};
  VoiceControllers controllers_;

  std::unique_ptr<VoiceBank> banks_[kParts][2];
  std::atomic<int32_t> bankFlag_[kParts] = {};
  PartNoteStack stacks_[kParts];
  std::atomic<VoiceStatus*> latest_[kParts] = {};

  std::unique_ptr<VoiceSlot> slots_[kSlots];
  // [parity][slot][left, right][frames]
  std::unique_ptr<float[]> outputs_;
  // The part whose voice filled a slot's output of that parity, or -1.
  std::atomic<int8_t> outputPart_[2][kSlots] = {};
  // Periods each render thread began; routing threads waiting for ring room read them.
  std::atomic<uint32_t> renderPeriod_[kThreads] = {};
  // A render thread's count when a routing thread last found it stopped; -1: never.
  std::atomic<int64_t> stalledAt_[kThreads] = {-1, -1};
  uint32_t mixPeriod_ = 0;
  std::atomic<bool> disabled_[kSlots] = {};

  FftProcessor fft_[kThreads];
  TableShare tableShare_[kThreads];
  timespec threadStart_[kThreads] = {};
  // Since when each render thread has kept the deadline; tv_sec -1: it missed it last period.
  timespec keptSince_[kThreads] = {{-1, 0}, {-1, 0}};

  std::atomic<int32_t> swapState_[kParts] = {};
  int32_t silenceWait_[kParts] = {};
  // Per part: two parts swapping at once each wait their full ten periods.
  int32_t effectsCountdown_[kParts] = {};
  // Keys struck while the part swaps its sound and not let go since, oldest first: they play
  // the new sound once the swap is over. In the turn.
  struct KeptOn {
    uint8_t note;
    float velocity;
  };
  static constexpr int32_t kKeptOns = VoiceBank::kVoices;
  KeptOn keptOns_[kParts][kKeptOns] = {};
  int32_t keptOnCount_[kParts] = {};

  // Voices of a bank whose reset was requested (bit = voice), taken by their threads.
  std::atomic<uint32_t> resetRequest_[kParts][2] = {};
  UserLfoWave userWave_[kParts][2][kLfos];
  // Each engine thread's copy of every user wave, which only its own voices read.
  struct WaveCopy {
    uint32_t seen = 0;
    int32_t length = 0;
    float points[UserLfoWave::kMaxPoints] = {};
  };
  std::unique_ptr<WaveCopy[]> waveCopies_;

  AllocTurn turn_;
  // Real-time threads' note calls waiting for a turn; the turn's holder reads them. A writer
  // claims a cell by the head, fills it, then marks it filled by its sequence number (the
  // cell's index when free, one past it when filled, a lap on once read): a reader stops at a
  // cell still being filled, and the next turn takes it.
  struct PeriodCell {
    std::atomic<uint32_t> sequence{0};
    PeriodNote call;
  };
  PeriodCell periodNotes_[kPeriodNotes];
  std::atomic<uint32_t> periodNoteHead_{0};
  std::atomic<uint32_t> periodNoteTail_{0};
  // The period's ends that found that queue full, a bit a key or part: set whenever any is.
  // Every key a note call can carry (a byte), not only the keyboard's 128: a key kept outside
  // its part's words would end another part's key and sound for good.
  static constexpr int32_t kKeptKeyWords = 256 / 32;
  std::atomic<uint32_t> periodOffsKept_[kParts][kKeptKeyWords] = {};
  std::atomic<uint32_t> periodResetsKept_{0};
  std::atomic<bool> periodEndsKept_{false};
  // Each part's calls in the queue, counted before a cell is claimed: a cell still being
  // written shows which part it will be.
  std::atomic<uint32_t> periodNotesOfPart_[kParts] = {};
  // Requests for the turn, a bit a slot or part. Disables and returns come from the engine
  // threads, resets from the settings.
  std::atomic<uint32_t> disableRequest_{0};
  std::atomic<uint32_t> returnRequest_{0};
  std::atomic<uint32_t> partResetRequest_{0};
  // Slots a swap gives back, for their engine threads.
  std::atomic<uint32_t> swapReturn_{0};
};
