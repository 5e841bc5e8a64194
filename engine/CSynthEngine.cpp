#include "engine/CSynthEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "data/ParamRange.h"
#include "platform/ArmConvert.h"
#include "platform/Denormals.h"
#include "platform/EventDrops.h"
#include "platform/RealTimeMark.h"
#include "platform/ThreadSerial.h"
#include "platform/LogSink.h"
#include "platform/PiMutex.h"

namespace {
namespace c_synth_engine {

// Engine-wide controller numbers and the value each feeds.
// The range each arrives in: data byte / 128, the mod wheel's scaled by the part's mod
// amount (a byte), channel pressure squared from byte / 64.
struct ControllerRow {
  int32_t number;
  VoiceControllers::Index index;
  float max;
};
constexpr ControllerRow kControllerRows[] = {
    {CSynthEngine::kModWheel, VoiceControllers::kModWheel, 255.0f},
    {CSynthEngine::kCvA, VoiceControllers::kCvA, 1.0f},
    {CSynthEngine::kCvB, VoiceControllers::kCvB, 1.0f},
    {CSynthEngine::kCvC, VoiceControllers::kCvC, 1.0f},
    {CSynthEngine::kPressure, VoiceControllers::kPressure, 4.0f},
};
constexpr int32_t kResetControllers[] = {120, 123};

// The part's percent settings, held to the page's 0..100.
float Percent(float v) { return std::clamp(v, 0.0f, 100.0f); }

// Parameters the engine keeps for itself (the others go to the bank's voices).
enum EngineParam : int32_t {
  kVoiceMode = 4,
  kOctave = 5,
  kLevel = 6,
  kKeyboardMode = 7,
  kVelocityAmount = 8,
  kUnisonDetune = 10,
  kParameter11 = 11,
  kLfoSmooth = 1289,
};

constexpr uint32_t kEvenVoices = 0x5555u;
constexpr uint32_t kOddVoices = 0xAAAAu;
constexpr uint32_t ThreadVoices(int thread) { return thread == 0 ? kEvenVoices : kOddVoices; }

std::atomic<int64_t> g_slotReturnUs{0};
std::atomic<int64_t> g_slotCutoffUs{CSynthEngine::kDeadlineUs};
std::atomic<uint32_t> g_slotDisables{0};
std::atomic<CSynthEngine::ClockFn> g_defaultClock{&CSynthEngine::MonotonicNow};

}  // namespace c_synth_engine
}  // namespace

void CSynthEngine::SetSlotReturnUs(int64_t us) { c_synth_engine::g_slotReturnUs.store(us > 0 ? us : 0, std::memory_order_relaxed); }
void CSynthEngine::SetSlotCutoffUs(int64_t us) {
  c_synth_engine::g_slotCutoffUs.store(us > kDeadlineUs ? us : kDeadlineUs, std::memory_order_relaxed);
}
uint32_t CSynthEngine::SlotDisables() { return c_synth_engine::g_slotDisables.load(std::memory_order_relaxed); }

void CSynthEngine::SetDefaultClock(ClockFn clock) {
  c_synth_engine::g_defaultClock.store(clock ? clock : &MonotonicNow, std::memory_order_relaxed);
}

CSynthEngine::CSynthEngine() {
  SetClock(c_synth_engine::g_defaultClock.load(std::memory_order_relaxed));
  for (uint32_t i = 0; i < kPeriodNotes; ++i) periodNotes_[i].sequence.store(i, std::memory_order_relaxed);
}

namespace {
namespace c_synth_engine {

// Set while a turn's holder carries out the period's queued note calls: they keep the period's
// room in the voices' rings and never wait for it, whoever runs them.
constinit thread_local bool tRunsPeriodNote = false;

}  // namespace c_synth_engine
}  // namespace

bool CSynthEngine::AllocTurn::TryTakeForPeriod() {
  const uint32_t self = platform::ThreadSerial();
  if (mixer_.load(std::memory_order_relaxed) != self) mixer_.store(self, std::memory_order_relaxed);
  if (TryTake()) {
    periodWaits_.store(0, std::memory_order_relaxed);
    return true;
  }
  // Every period that finds it taken says so again: the routing threads tell a stream that
  // runs late from one that stopped by it.
  periodWaits_.store(platform::PiMutex::NowNanoseconds(), std::memory_order_release);
  return false;
}

bool CSynthEngine::AllocTurn::Mixes() const {
  return mixer_.load(std::memory_order_relaxed) == platform::ThreadSerial();
}

void CSynthEngine::AllocTurn::StandBackForPeriod() {
  // Until a period has had the turn, however late the periods come. Only a stream that
  // stopped (or a new audio thread that has not mixed yet) runs none to clear the request; a
  // stream's stop clears it itself.
  bool counted = false;
  for (;;) {
    const long long since = periodWaits_.load(std::memory_order_acquire);
    if (since == 0 || platform::PiMutex::NowNanoseconds() - since > kStoppedNs) return;
    if (!counted) standBacks_.fetch_add(1, std::memory_order_relaxed);
    counted = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void CSynthEngine::AllocTurn::Take() {
  // A real-time thread that has not mixed this engine (a new audio thread before its first
  // period, another engine's) has no period of its own to stand back for and must not sleep.
  if (!Mixes() && !platform::RealTimeMarked() && periodWaits_.load(std::memory_order_relaxed) != 0)
    StandBackForPeriod();
  if (TryTake()) return;
  // Held for microseconds at a time. Past the first turns the caller sleeps, so that a
  // lower-priority holder on the same core gets to finish. A thread watched for waits (the
  // audio thread, in a test) has this one reported like a lock's.
  const long long since = platform::PiMutex::WaitsReported() ? platform::PiMutex::NowNanoseconds() : 0;
  for (int tries = 0; !TryTake(); ++tries) {
    if (tries < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  if (since != 0) platform::PiMutex::ReportWait(since);
}

CSynthEngine::~CSynthEngine() { Destroy(); }

timespec CSynthEngine::MonotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

void CSynthEngine::Create(int32_t sampleRate, uint32_t frames) {
  Destroy();
  Init();
  frames_ = static_cast<int32_t>(frames & ~3u);
  rate_ = sampleRate;
  level_.store(1.0f);
  parameter11_.store(0.4f);
  velocityAmount_.store(1.0f);
  for (int32_t t = 0; t < kThreads; ++t) {
    fft_[t].InitForward(256);
    fft_[t].InitInverse(256);
    renderPeriod_[t].store(0);
    stalledAt_[t].store(-1);
    keptSince_[t] = timespec{-1, 0};
  }
  mixPeriod_ = 0;
  streamStopped_.store(false);
  outputs_ = std::make_unique<float[]>(static_cast<std::size_t>(2 * kSlots * 2) * static_cast<std::size_t>(frames_));
  for (int32_t n = 0; n < kSlots; ++n) {
    slots_[n] = std::make_unique<VoiceSlot>(n);
    disabled_[n].store(false);
    outputPart_[0][n].store(-1);
    outputPart_[1][n].store(-1);
  }
  for (int32_t p = 0; p < kParts; ++p) {
    for (int32_t b = 0; b < 2; ++b) {
      banks_[p][b] = std::make_unique<VoiceBank>(&controllers_, p, frames_, sampleRate);
      resetRequest_[p][b].store(0);
    }
    bankFlag_[p].store(0);
    stacks_[p].Clear();
    latest_[p].store(nullptr);
    swapState_[p].store(kIdle);
    silenceWait_[p] = 0;
    effectsCountdown_[p] = 0;
    keptOnCount_[p] = 0;
  }
  disableRequest_.store(0);
  returnRequest_.store(0);
  partResetRequest_.store(0);
  swapReturn_.store(0);
  waveCopies_ = std::make_unique<WaveCopy[]>(static_cast<std::size_t>(kThreads * kParts * 2 * kLfos));
}

void CSynthEngine::Destroy() {
  // Slots first: they point into the banks.
  for (auto& s : slots_) s.reset();
  for (auto& part : banks_)
    for (auto& b : part) b.reset();
  outputs_.reset();
  waveCopies_.reset();
  frames_ = 0;
}

VoiceBank& CSynthEngine::bank(int part, int rt) {
  const int live = LiveIndex(part);
  return *banks_[part][rt ? live : 1 - live];
}

float* CSynthEngine::Output(uint32_t parity, int slot, int channel) const {
  const std::size_t block = ((parity & 1u) * kSlots + static_cast<std::size_t>(slot)) * 2 + static_cast<std::size_t>(channel);
  return outputs_.get() + block * static_cast<std::size_t>(frames_);
}

int64_t CSynthEngine::ElapsedUs(const timespec& since) const {
  const timespec now = clock_.load(std::memory_order_relaxed)();
  const double ns = static_cast<double>(now.tv_sec - since.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec - since.tv_nsec);
  return static_cast<int64_t>(ns * 0.001);
}

void CSynthEngine::Notify(int part, int value) {
  if (progress_) progress_(part, value);
}

// ---------------------------------------------------------------------------------------
// Voice events and notes

bool CSynthEngine::PostsForPeriod() const { return turn_.Mixes() || c_synth_engine::tRunsPeriodNote; }

int32_t CSynthEngine::PostRoom() const {
  return PostsForPeriod() ? VoiceSlot::kRingCapacity : VoiceSlot::kRingCapacity - VoiceSlot::kPeriodRoom;
}

void CSynthEngine::VoiceEvent(int type, int slot, int part, float velocity, float detune, int, int note) {
  if (slot < 0 || slot >= kSlots || !ValidPart(part) || !slots_[slot]) return;
  VoiceSlot& s = *slots_[slot];
  const VoiceSlot::Event e{type, Live(part).slotView(), static_cast<uint8_t>(note), velocity, detune};
  const int32_t room = PostRoom();
  bool posted = s.PostEvent(e, room);
  // A real-time thread never waits for room, whichever engine it mixes: its start is dropped.
  if (!posted && !PostsForPeriod() && !platform::RealTimeMarked()) posted = WaitToPost(s, e, room, slot % kThreads);
  if (!posted) platform::CountDrop(platform::DropKind::kVoiceStart);
  latest_[part].store(&s.Status(), std::memory_order_release);
}

bool CSynthEngine::WaitToPost(VoiceSlot& s, const VoiceSlot::Event& e, int32_t room, int thread) {
  // The slot's render thread makes room within a period while it runs, but a loaded machine
  // may run none for tens of milliseconds: the wait ends on that thread's progress, never on
  // the clock while it runs. A thread found stopped is not waited for again until it moves.
  // A stream that stopped runs no period to wait for.
  if (streamStopped_.load(std::memory_order_acquire)) return false;
  std::atomic<uint32_t>& begun = renderPeriod_[thread];
  const uint32_t first = begun.load(std::memory_order_acquire);
  if (static_cast<int64_t>(first) == stalledAt_[thread].load(std::memory_order_relaxed)) return false;
  uint32_t seen = first;
  const NanosFn nowNs = waitNow_.load(std::memory_order_relaxed);
  long long since = nowNs();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (s.PostEvent(e, room)) return true;
    const uint32_t now = begun.load(std::memory_order_acquire);
    if (now - first >= kRoomPeriods) return false;
    if (streamStopped_.load(std::memory_order_acquire)) return false;
    if (now != seen) {
      seen = now;
      since = nowNs();
    } else if (nowNs() - since > kStoppedNs) {
      stalledAt_[thread].store(now, std::memory_order_relaxed);
      return false;
    }
  }
}

bool CSynthEngine::EnterTurn(const PeriodNote& call) {
  // A real-time thread never waits for the turn, whether it mixes this engine or not.
  if (!turn_.Mixes() && !platform::RealTimeMarked()) {
    turn_.Take();
    TakeRequests();
    return true;
  }
  if (!turn_.TryTake()) {
    QueuePeriodNote(call);
    return false;
  }
  TakeRequests();
  // What is left waits behind a cell another writer is still filling, and a call of this
  // thread may be among it: run now, this one would overtake it (a note-off ahead of its own
  // note-on leaves the key sounding). It goes in behind them.
  if (PeriodNotesWaiting()) {
    QueuePeriodNote(call);
    turn_.Give();
    return false;
  }
  return true;
}

bool CSynthEngine::PushPeriodNote(const PeriodNote& call) {
  uint32_t h = periodNoteHead_.load(std::memory_order_relaxed);
  for (;;) {
    PeriodCell& cell = periodNotes_[h % kPeriodNotes];
    const auto lead = static_cast<int32_t>(cell.sequence.load(std::memory_order_acquire) - h);
    if (lead < 0) return false;  // the cell still holds a call of the lap before: full
    if (lead > 0) {
      // Another writer claimed it first.
      h = periodNoteHead_.load(std::memory_order_relaxed);
    } else if (periodNoteHead_.compare_exchange_weak(h, h + 1, std::memory_order_relaxed)) {
      PeriodCellClaimed();
      cell.call = call;
      cell.sequence.store(h + 1, std::memory_order_release);
      return true;
    }
  }
}

void CSynthEngine::QueuePeriodNote(const PeriodNote& call) {
  // A start would run before the ends kept aside: one of its own key or a reset of its part
  // would end it as it starts, so it is dropped; any other goes in.
  const bool behindAnEnd =
      call.kind == PeriodNote::kOn && periodEndsKept_.load(std::memory_order_acquire) &&
      ((periodOffsKept_[call.part][call.note / 32].load(std::memory_order_acquire) & (1u << (call.note % 32))) != 0 ||
       (periodResetsKept_.load(std::memory_order_acquire) & (1u << call.part)) != 0);
  if (!behindAnEnd) {
    std::atomic<uint32_t>& ofPart = periodNotesOfPart_[call.part];
    ofPart.fetch_add(1, std::memory_order_acq_rel);
    if (PushPeriodNote(call)) return;
    ofPart.fetch_sub(1, std::memory_order_release);
  }
  // An end is never lost (a lost one is a note that sounds for good): it is kept aside as a
  // bit of its key or part, carried out after the queue. A start or a pressure is dropped.
  switch (call.kind) {
    case PeriodNote::kOff:
      periodOffsKept_[call.part][call.note / 32].fetch_or(1u << (call.note % 32), std::memory_order_release);
      break;
    case PeriodNote::kReset:
      periodResetsKept_.fetch_or(1u << call.part, std::memory_order_release);
      break;
    default:
      platform::CountDrop(platform::DropKind::kPeriodNote);
      return;
  }
  periodEndsKept_.store(true, std::memory_order_release);
}

void CSynthEngine::RunInTurn(const PeriodNote& call) {
  switch (call.kind) {
    case PeriodNote::kOn:
      // Kept during a swap as a direct call's would be (without the line: this is a turn).
      NoteOnInTurn(call.part, call.note, call.value);
      break;
    case PeriodNote::kOff:
      NoteOffInTurn(call.part, call.note);
      break;
    case PeriodNote::kReset:
      ResetPartInTurn(call.part);
      break;
    case PeriodNote::kTouch: {
      const int n = FindVoice(call.part, call.note);
      if (n >= 0) slots_[n]->SetPolyAftertouch(call.part, call.value);
      break;
    }
  }
}

void CSynthEngine::NoteOn(int part, int note, float velocity) {
  if (!ValidPart(part) || !Created()) return;
  if (!EnterTurn({PeriodNote::kOn, static_cast<uint8_t>(part), static_cast<uint8_t>(note), velocity})) return;
  const bool played = NoteOnInTurn(part, note, velocity);
  ExitTurn();
  if (!played) platform::LogWrite("NOTE_ON: kept while swapping\n");
}

void CSynthEngine::KeepOn(int part, int note, float velocity) {
  ForgetKeptOn(part, note);
  KeptOn* kept = keptOns_[part];
  int32_t& count = keptOnCount_[part];
  if (count == kKeptOns) {
    // More keys held than a part has voices: the oldest goes, as its voice would have gone
    // to the newest key had they come outside a swap.
    std::copy(kept + 1, kept + count, kept);
    --count;
  }
  kept[count++] = KeptOn{static_cast<uint8_t>(note), velocity};
}

void CSynthEngine::ForgetKeptOn(int part, int note) {
  KeptOn* kept = keptOns_[part];
  int32_t& count = keptOnCount_[part];
  for (int32_t i = 0; i < count; ++i) {
    if (kept[i].note != note) continue;
    std::copy(kept + i + 1, kept + count, kept + i);
    --count;
    return;
  }
}

bool CSynthEngine::NoteOnInTurn(int part, int note, float velocity) {
  if (swapState_[part].load(std::memory_order_relaxed) != kIdle) {
    KeepOn(part, note, velocity);
    return false;
  }
  VoiceBank& live = Live(part);
  const int32_t mode = live.mode.load(std::memory_order_relaxed);
  const float detune = live.unisonDetune.load(std::memory_order_relaxed);
  switch (mode) {
    case VoiceBank::kMono: {
      const int legato = live.keyboardMode.load(std::memory_order_relaxed) && !stacks_[part].Empty() ? 1 : 0;
      StartNote(part, 1, note, velocity, 0.0f, legato);
      stacks_[part].Push(static_cast<uint8_t>(note), velocity);
      break;
    }
    case VoiceBank::kPoly:
      StartNote(part, 0, note, velocity, 0.0f, 0);
      break;
    case VoiceBank::kUnison2:
      StartNote(part, mode, note, velocity, detune, 0);
      break;
    case VoiceBank::kUnison3:
      StartNote(part, mode, note, velocity, detune * 0.5f, 0);
      break;
    case VoiceBank::kUnison4:
      StartNote(part, mode, note, velocity, detune / 3.0f, 0);
      break;
    default:
      break;
  }
  return true;
}

void CSynthEngine::NoteOffInTurn(int part, int note) {
  ForgetKeptOn(part, note);
  PartNoteStack& stack = stacks_[part];
  if (Live(part).mode.load(std::memory_order_relaxed) == VoiceBank::kMono) {
    stack.Remove(static_cast<uint8_t>(note));
    if (!stack.Empty()) {
      // Back to the key still held: a legato move, the voice keeps sounding.
      StartNote(part, 1, stack.HeadNote(), stack.HeadVelocity(), 0.0f, 1);
      return;
    }
  }
  ReleaseNote(part, note);
}

void CSynthEngine::NoteOff(int part, int note) {
  if (!ValidPart(part) || !Created()) return;
  if (!EnterTurn({PeriodNote::kOff, static_cast<uint8_t>(part), static_cast<uint8_t>(note), 0.0f})) return;
  NoteOffInTurn(part, note);
  ExitTurn();
}

void CSynthEngine::PolyAftertouch(int part, int note, float value) {
  if (!ValidPart(part) || !Created()) return;
  if (!EnterTurn({PeriodNote::kTouch, static_cast<uint8_t>(part), static_cast<uint8_t>(note), value})) return;
  const int n = FindVoice(part, note);
  ExitTurn();
  if (n >= 0) slots_[n]->SetPolyAftertouch(part, value);
}

void CSynthEngine::PitchBend(int part, float octaves) {
  if (!ValidPart(part) || !Created()) return;
  // The bend is the part's, like its controllers: every voice of both its banks holds it, so
  // a note started while the wheel is away from centre starts bent, and so does a bank that
  // comes in by a swap.
  for (int rt = 0; rt < 2; ++rt) {
    VoiceBank& b = bank(part, rt);
    for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).SetBend(octaves);
  }
}

void CSynthEngine::ResetPart(int part) {
  if (!ValidPart(part) || !Created()) return;
  if (!EnterTurn({PeriodNote::kReset, static_cast<uint8_t>(part), 0, 0.0f})) return;
  ResetPartInTurn(part);
  ExitTurn();
}

void CSynthEngine::ResetPartInTurn(int part) {
  for (int32_t i = 0; i < kSlots; ++i) {
    const VoiceAllocEntry entry = Entry(i);
    // A note started in this period may still wait in its slot's ring, the slot not yet
    // bound to the part: its release goes in behind the start.
    const bool held = (entry.state == kPlaying || entry.state == kMono) && entry.part == part;
    if (held) slots_[i]->PostEvent(VoiceSlot::Event{VoiceSlot::kRelease, nullptr, 0, 0.0f, 0.0f}, PostRoom());
    else slots_[i]->ReleaseIfPart(part, PostRoom());
  }
  stacks_[part].Clear();
  keptOnCount_[part] = 0;
  ResetPartVoices(part);
}

void CSynthEngine::AllNotesOff(int part) {
  for (int n = 0; n <= 127; ++n) NoteOff(part, n);
}

void CSynthEngine::ControlChange(int part, int controller, float value) {
  if (!ValidPart(part)) return;
  for (const c_synth_engine::ControllerRow& r : c_synth_engine::kControllerRows) {
    if (r.number == controller) {
      // Every voice reads these as matrix sources: an undefined or runaway value would reach
      // them all.
      if (std::isfinite(value))
        controllers_.value[r.index].store(std::clamp(value, 0.0f, r.max), std::memory_order_relaxed);
      return;
    }
  }
  for (int32_t c : c_synth_engine::kResetControllers)
    if (c == controller) ResetPart(part);
}

void CSynthEngine::CurrentPartNoteOn(int, int note, unsigned velocity) {
  // The voices take velocities 0..1; a MIDI velocity passed on as it is would play a note
  // up to 127 times too loud.
  NoteOn(1, static_cast<uint8_t>(note + 24), static_cast<float>(std::min(velocity, 127u)) / 127.0f);
}

void CSynthEngine::CurrentPartNoteOff(int, int note) { NoteOff(1, static_cast<uint8_t>(note + 24)); }

// ---------------------------------------------------------------------------------------
// Parameters and banks

void CSynthEngine::SetParam(int rt, int part, int instance, float value, uint32_t uid) {
  if (!ValidPart(part) || !Created()) return;
  VoiceBank& b = bank(part, rt);
  const int32_t number = static_cast<int32_t>(uid & 0xFFFu);
  // Every source of values (preset files, the host, scripts, the panel, the pages) comes
  // through here: no module downstream sees a setting outside what the pages can set.
  if (!ParamRange::Hold(number, instance & 0xF, value)) return;
  bool toVoices = true;
  switch (number) {
    case c_synth_engine::kVoiceMode:
      b.mode.store(arm::ToInt32(value), std::memory_order_relaxed);
      // The part starts afresh in its new mode. Only its own voices: freeing the other
      // parts' entries would leave their held notes sounding with nothing to release them.
      // Asked of the next turn: a page or a load must not hold the table while the clip
      // tracks' notes wait on the audio thread.
      if (rt == 1) partResetRequest_.fetch_or(1u << part, std::memory_order_release);
      toVoices = false;
      break;
    case c_synth_engine::kOctave:
      toVoices = false;
      break;
    case c_synth_engine::kLevel:
      level_.store(c_synth_engine::Percent(value) / 100.0f, std::memory_order_relaxed);
      toVoices = false;
      break;
    case c_synth_engine::kKeyboardMode:
      if ((instance & 0xF) == 0) b.keyboardMode.store(value != 0.0f, std::memory_order_relaxed);
      break;
    case c_synth_engine::kVelocityAmount:
      velocityAmount_.store(c_synth_engine::Percent(value) / 100.0f, std::memory_order_relaxed);
      toVoices = false;
      break;
    case c_synth_engine::kUnisonDetune:
      b.unisonDetune.store(c_synth_engine::Percent(value) / 100.0f, std::memory_order_relaxed);
      toVoices = false;
      break;
    case c_synth_engine::kParameter11:
      parameter11_.store(1.0f - c_synth_engine::Percent(value) / 100.0f, std::memory_order_relaxed);
      toVoices = false;
      break;
    case c_synth_engine::kLfoSmooth:
      if (instance >= 0 && instance < kLfos) lfoSmooth_[instance].store(value * 0.01f, std::memory_order_relaxed);
      break;
    default:
      break;
  }
  if (!toVoices) return;
  for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).SetParam(rt == 1, instance, number, value);
}

void CSynthEngine::SetModRoute(int rt, int part, int slot, float amount, int source, int destination, int mode) {
  if (!ValidPart(part) || !Created()) return;
  VoiceBank& b = bank(part, rt);
  for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).SetRoute(slot, source, destination, amount, mode);
}

void CSynthEngine::SetModAmount(int part, int slot, float amount) {
  if (!ValidPart(part) || !Created()) return;
  VoiceBank& b = bank(part, 1);
  for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).SetRouteAmount(slot, amount);
}

void CSynthEngine::SetLfoWave(int rt, int part, int lfo, const char* bytes, unsigned count) {
  if (!ValidPart(part) || !Created() || lfo < 0 || lfo >= kLfos) return;
  const int32_t b = rt ? LiveIndex(part) : 1 - LiveIndex(part);
  userWave_[part][b][lfo].Publish(reinterpret_cast<const uint8_t*>(bytes), static_cast<int32_t>(count & 0xFFu),
                                  lfoSmooth_[lfo].load(std::memory_order_relaxed));
}

void CSynthEngine::SetWavetable(int rt, int part, int oscillator, WaveTable* table) {
  if (!ValidPart(part) || !Created() || oscillator < 0 || oscillator >= SynthVoice::kOscillators) return;
  VoiceBank& b = bank(part, rt);
  for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).AttachWavetable(oscillator, table);
}

void CSynthEngine::SetSample(int rt, int part, MultiWaveReader* set) {
  if (!ValidPart(part) || !Created()) return;
  VoiceBank& b = bank(part, rt);
  for (int32_t v = 0; v < VoiceBank::kVoices; ++v) b.voice(v).AttachSample(set);
}

void CSynthEngine::ClearShadowBank(int part, int) {
  if (!ValidPart(part) || !Created()) return;
  // The voices' own threads reset them before their next blocks.
  resetRequest_[part][1 - LiveIndex(part)].fetch_or(0xFFFFu, std::memory_order_acq_rel);
}

void CSynthEngine::OnClock(unsigned tick, float bpm) {
  if (!Created()) return;
  for (auto& s : slots_) s->OnClock(tick, bpm);
}

VoiceStatus* CSynthEngine::GetVoice(int n) {
  if (n < 0 || n >= kSlots || !slots_[n]) return nullptr;
  return &slots_[n]->Status();
}

VoiceStatus* CSynthEngine::LatestVoice(int part) const {
  return ValidPart(part) ? latest_[part].load(std::memory_order_acquire) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Swap

void CSynthEngine::TriggerSwap(int part) {
  if (!ValidPart(part) || !Created()) return;
  swapState_[part].store(kTriggered, std::memory_order_release);
  Notify(part, kTriggered);
  platform::LogPrintf("Part:%d -> trigger swap\n", part);
}

int CSynthEngine::IsSwapPending(int part) const {
  return ValidPart(part) ? swapState_[part].load(std::memory_order_acquire) : 0;
}

int CSynthEngine::StepSwap(int p) {
  // A trigger may come at any time: each step moves the state on only from the stage it
  // read, and a trigger that came meanwhile starts the swap again at the next period.
  auto advance = [this, p](int32_t from, int32_t to) {
    return swapState_[p].compare_exchange_strong(from, to, std::memory_order_acq_rel, std::memory_order_acquire);
  };
  switch (swapState_[p].load(std::memory_order_acquire)) {
    case kIdle:
      silenceWait_[p] = 0;
      return -1;
    case kTriggered: {
      VoiceBank& live = Live(p);
      for (int32_t n = 0; n < kSlots; ++n) {
        const VoiceSlot& s = *slots_[n];
        const BankVoices* bound = s.BoundBank();
        if (!bound || bound->part != p || disabled_[n].load(std::memory_order_relaxed) || s.IsFinished()) continue;
        live.voice(n).RequestShutdown();
        platform::LogPrintf("Part:%d voice:%d -> shutdown\n", p, n);
      }
      silenceWait_[p] = 0;
      if (!advance(kTriggered, kWaitSilence)) return -1;
      platform::LogPrintf("Part:%d shutdown\n", p);
      return kWaitSilence;
    }
    case kWaitSilence: {
      if (silenceWait_[p] >= 0) ++silenceWait_[p];
      int32_t sounding = -1;
      for (int32_t n = 0; n < kSlots && sounding < 0; ++n) {
        const VoiceSlot& s = *slots_[n];
        const BankVoices* bound = s.BoundBank();
        if (bound && bound->part == p && !disabled_[n].load(std::memory_order_relaxed) && !s.IsFinished())
          sounding = n;
      }
      if (sounding >= 0) {
        if (silenceWait_[p] > kStuckPeriods) {
          platform::LogPrintf("Voice %d stucks\n", sounding);
          silenceWait_[p] = -1;
        }
        return -1;
      }
      if (!advance(kWaitSilence, kWaitEffects)) return -1;
      bankFlag_[p].store(1 - LiveIndex(p), std::memory_order_release);
      stacks_[p].Clear();
      platform::LogWrite("Enabling All Voices\n");
      // The engine threads give their disabled slots back; the next turn enables them.
      uint32_t disabled = 0;
      for (int32_t n = 0; n < kSlots; ++n)
        if (disabled_[n].load(std::memory_order_acquire)) disabled |= 1u << n;
      swapReturn_.fetch_or(disabled, std::memory_order_release);
      effectsCountdown_[p] = kEffectsWait;
      platform::LogPrintf("Part:%d waitfx\n", p);
      return kWaitEffects;
    }
    case kWaitEffects:
      ResetPartVoices(p);
      if (--effectsCountdown_[p] < 1) {
        // A release sent before the swap ends may still wait for a turn (queued in this one,
        // a cell another writer is still filling, an end kept aside, or in the queue of whoever
        // hands the engine its notes): the kept keys start only once it has been carried out,
        // or a key let go would sound for a period.
        const bool releasesOutside = releasesWaiting_ != nullptr && releasesWaiting_(releasesContext_, p);
        if (keptOnCount_[p] > 0 && (PeriodNotesWaiting(p) || releasesOutside)) {
          effectsCountdown_[p] = 1;
          return -1;
        }
        if (!advance(kWaitEffects, kIdle)) return -1;
        platform::LogPrintf("Part:%d idle\n", p);
        // The keys struck during the swap and still held play the new sound, in their order.
        const int32_t kept = keptOnCount_[p];
        keptOnCount_[p] = 0;
        for (int32_t i = 0; i < kept; ++i) NoteOnInTurn(p, keptOns_[p][i].note, keptOns_[p][i].velocity);
        return kIdle;
      }
      platform::LogPrintf("Part:%d wait fx %d\n", p, effectsCountdown_[p]);
      return -1;
    default:
      return -1;
  }
}

bool CSynthEngine::PeriodNotesWaiting() const {
  return periodNoteTail_.load(std::memory_order_relaxed) != periodNoteHead_.load(std::memory_order_acquire) ||
         periodEndsKept_.load(std::memory_order_acquire);
}

bool CSynthEngine::PeriodNotesWaiting(int part) const {
  if (periodNotesOfPart_[part].load(std::memory_order_acquire) != 0) return true;
  if (periodResetsKept_.load(std::memory_order_acquire) & (1u << part)) return true;
  for (const std::atomic<uint32_t>& keys : periodOffsKept_[part])
    if (keys.load(std::memory_order_acquire) != 0) return true;
  return false;
}

void CSynthEngine::TakeRequests() {
  // Returns first: a slot given back and disabled again before this turn ends disabled. A
  // return never waits behind a disable of its own slot (its thread waits for that one).
  if (returnRequest_.load(std::memory_order_relaxed) != 0) {
    const uint32_t slots = returnRequest_.exchange(0, std::memory_order_acquire);
    for (int32_t i = 0; i < kSlots; ++i)
      if (slots & (1u << i)) EnableEntry(i);
  }
  if (disableRequest_.load(std::memory_order_relaxed) != 0) {
    // Cleared only once carried out: an engine thread gives a slot back after that.
    const uint32_t slots = disableRequest_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < kSlots; ++i) {
      if (!(slots & (1u << i))) continue;
      const VoiceAllocEntry entry = Entry(i);
      // Disabled first, so that a mono part going back to a held key finds a working slot.
      DisableEntry(i);
      if (entry.state != kFree && entry.state != kDisabled && ValidPart(entry.part))
        NoteOffInTurn(entry.part, entry.note);
    }
    disableRequest_.fetch_and(~slots, std::memory_order_release);
  }
  if (partResetRequest_.load(std::memory_order_relaxed) != 0) {
    const uint32_t parts = partResetRequest_.exchange(0, std::memory_order_acquire);
    for (int32_t p = 0; p < kParts; ++p)
      if (parts & (1u << p)) ResetPartInTurn(p);
  }
  // The real-time threads' notes that found the turn taken, each thread's in the order it
  // sent them. A call still being written ends the run: the next turn takes it.
  uint32_t t = periodNoteTail_.load(std::memory_order_relaxed);
  c_synth_engine::tRunsPeriodNote = true;
  for (;;) {
    PeriodCell& cell = periodNotes_[t % kPeriodNotes];
    if (cell.sequence.load(std::memory_order_acquire) != t + 1) break;
    const PeriodNote call = cell.call;
    cell.sequence.store(t + kPeriodNotes, std::memory_order_release);
    periodNoteTail_.store(++t, std::memory_order_relaxed);
    RunInTurn(call);
    periodNotesOfPart_[call.part].fetch_sub(1, std::memory_order_release);
  }
  // The ends that found the queue full came after all of it: taken only once it is all
  // carried out (a call still being written may be the start of a key kept to end). Cleared
  // before they are taken: one kept meanwhile sets it again for the next turn.
  const bool drained = t == periodNoteHead_.load(std::memory_order_acquire);
  if (drained && periodEndsKept_.exchange(false, std::memory_order_acq_rel)) {
    for (int32_t p = 0; p < kParts; ++p) {
      for (int32_t w = 0; w < kKeptKeyWords; ++w) {
        uint32_t keys = periodOffsKept_[p][w].exchange(0, std::memory_order_acq_rel);
        for (int32_t b = 0; keys != 0; ++b, keys >>= 1)
          if (keys & 1u) NoteOffInTurn(p, w * 32 + b);
      }
    }
    const uint32_t parts = periodResetsKept_.exchange(0, std::memory_order_acq_rel);
    for (int32_t p = 0; p < kParts; ++p)
      if (parts & (1u << p)) ResetPartInTurn(p);
  }
  c_synth_engine::tRunsPeriodNote = false;
}

// ---------------------------------------------------------------------------------------
// Render threads and mix

void CSynthEngine::TakeBankRequests(int thread) {
  const uint32_t mine = c_synth_engine::ThreadVoices(thread);
  for (int32_t p = 0; p < kParts; ++p) {
    for (int32_t b = 0; b < 2; ++b) {
      VoiceBank& bank = *banks_[p][b];
      if (resetRequest_[p][b].load(std::memory_order_relaxed) & mine) {
        const uint32_t voices = resetRequest_[p][b].fetch_and(~mine, std::memory_order_acq_rel) & mine;
        for (int32_t v = 0; v < VoiceBank::kVoices; ++v) {
          if (!(voices & (1u << v))) continue;
          bank.voice(v).buffers().Clear();
          bank.voice(v).Reset(true);
        }
      }
      for (int32_t l = 0; l < kLfos; ++l) {
        WaveCopy& copy = waveCopies_[static_cast<std::size_t>(((thread * kParts + p) * 2 + b) * kLfos + l)];
        if (!userWave_[p][b][l].CopyIfChanged(&copy.seen, copy.points, &copy.length)) continue;
        for (int32_t v = thread; v < VoiceBank::kVoices; v += kThreads)
          bank.voice(v).lfo(l).SetUserTable(copy.length > 0 ? copy.points : nullptr, copy.length);
      }
    }
  }
}

void CSynthEngine::RenderVoices(float** /*scratch: not read*/, int thread) {
  if (thread < 0 || thread >= kThreads || !Created()) return;
  platform::EnableFlushToZero();
  TakeBankRequests(thread);
  threadStart_[thread] = clock_.load(std::memory_order_relaxed)();
  const uint32_t period = renderPeriod_[thread].load(std::memory_order_relaxed);
  renderPeriod_[thread].store(period + 1, std::memory_order_release);
  const uint32_t parity = period & 1u;
  tableShare_[thread].Clear();
  if (swapReturn_.load(std::memory_order_relaxed) & c_synth_engine::ThreadVoices(thread)) TakeSwapReturns(thread);
  bool missed = false;
  const int64_t cutoffUs = c_synth_engine::g_slotCutoffUs.load(std::memory_order_relaxed);
  for (int32_t i = thread; i < kSlots; i += kThreads) {
    const int64_t elapsed = ElapsedUs(threadStart_[thread]);
    outputPart_[parity][i].store(-1, std::memory_order_relaxed);
    if (disabled_[i].load(std::memory_order_relaxed)) {
      // Starts queued before the turn took the disable: their entries are ended there.
      slots_[i]->ClearEvents();
      continue;
    }
    if (elapsed <= cutoffUs) {
      RenderSlot(thread, i, parity);
    } else {
      DisableSlot(i, parity, elapsed);
      missed = true;
    }
  }
  const int64_t returnUs = c_synth_engine::g_slotReturnUs.load(std::memory_order_relaxed);
  if (returnUs > 0) ReturnSlots(thread, missed, returnUs, cutoffUs);
}

void CSynthEngine::TakeSwapReturns(int thread) {
  const uint32_t slots = swapReturn_.load(std::memory_order_acquire) & c_synth_engine::ThreadVoices(thread);
  for (int32_t i = thread; i < kSlots; i += kThreads)
    if ((slots & (1u << i)) && ReturnSlot(i)) swapReturn_.fetch_and(~(1u << i), std::memory_order_relaxed);
}

bool CSynthEngine::ReturnSlot(int i) {
  if (!disabled_[i].load(std::memory_order_relaxed)) return true;
  if (disableRequest_.load(std::memory_order_acquire) & (1u << i)) return false;
  // Whatever the turn queued before it disabled the entry is ended; nothing comes after it
  // until the entry is enabled again.
  slots_[i]->ClearEvents();
  disabled_[i].store(false, std::memory_order_release);
  returnRequest_.fetch_or(1u << i, std::memory_order_release);
  return true;
}

void CSynthEngine::ReturnSlots(int thread, bool missed, int64_t returnUs, int64_t cutoffUs) {
  timespec& since = keptSince_[thread];
  if (missed || ElapsedUs(threadStart_[thread]) > cutoffUs) {
    since.tv_sec = -1;
    return;
  }
  if (since.tv_sec < 0) since = threadStart_[thread];
  if (ElapsedUs(since) < returnUs) return;
  // Counting starts again, so a slot that returned and misses again waits its full time.
  since = threadStart_[thread];
  for (int32_t i = thread; i < kSlots; i += kThreads) {
    if (!disabled_[i].load(std::memory_order_relaxed) || !ReturnSlot(i)) continue;
    platform::LogPrintf("Enable Voice %i (deadline kept for %i ms)\n", i, static_cast<int>(returnUs / 1000));
  }
}

void CSynthEngine::RenderSlot(int thread, int i, uint32_t parity) {
  VoiceSlot& s = *slots_[i];
  // A slot still bound to a bank that stopped being live (a swap exchanged it, or a start
  // event queued before the exchange) lets go of it: that bank is the loader's now.
  auto stale = [this](const BankVoices* b) { return b && b != Live(b->part).slotView(); };
  if (stale(s.BoundBank())) s.Unbind();
  s.SetOutputs(Output(parity, i, 0), Output(parity, i, 1));
  s.ProcessEvents(fft_[thread], &tableShare_[thread]);
  const BankVoices* bound = s.BoundBank();
  if (stale(bound)) {
    s.Unbind();
    bound = nullptr;
  }
  if (bound) {
    s.Render();
    outputPart_[parity][i].store(static_cast<int8_t>(bound->part), std::memory_order_relaxed);
  }
  for (int32_t p = 0; p < kParts; ++p) Live(p).voice(i).SmoothControls();
}

void CSynthEngine::DisableSlot(int i, uint32_t parity, int64_t elapsedUs) {
  // The next turn disables the entry and ends its note; until then the allocator may still
  // queue starts here, which this thread drops while the slot is disabled.
  disabled_[i].store(true, std::memory_order_release);
  disableRequest_.fetch_or(1u << i, std::memory_order_release);
  slots_[i]->ClearEvents();
  std::fill_n(Output(parity, i, 0), frames_, 0.0f);
  std::fill_n(Output(parity, i, 1), frames_, 0.0f);
  slots_[i]->Kill();
  c_synth_engine::g_slotDisables.fetch_add(1, std::memory_order_relaxed);
  platform::LogPrintf("Disable Voice %i (%i us after deadline)\n", i, static_cast<int>(elapsedUs - kDeadlineUs));
}

void CSynthEngine::MixParts(float** out, int pedalSwitch, float pedalLevel) {
  if (!out || !Created()) return;
  const uint32_t parity = mixPeriod_++ & 1u;
  if (streamStopped_.load(std::memory_order_relaxed)) streamStopped_.store(false, std::memory_order_release);
  for (auto& s : slots_) s->SetPedal(pedalLevel, static_cast<uint8_t>(pedalSwitch));
  const std::size_t n = static_cast<std::size_t>(frames_);
  for (int32_t p = 0; p < kParts; ++p) {
    float* left = out[p];
    float* right = out[kParts + p];
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    for (int32_t i = 0; i < kSlots; ++i) {
      // A slot its render thread skipped or disabled in this period marked itself -1.
      if (outputPart_[parity][i].load(std::memory_order_relaxed) != p) continue;
      const float* l = Output(parity, i, 0);
      const float* r = Output(parity, i, 1);
      for (std::size_t k = 0; k < n; ++k) {
        left[k] += l[k];
        right[k] += r[k];
      }
    }
  }
  // A routing thread holding the turn puts the swap steps and the display's copy off to the
  // next period: each step waits in its state, and the copy is only shown.
  if (!turn_.TryTakeForPeriod()) return;
  TakeRequests();
  int notify[kParts];
  for (int32_t p = 0; p < kParts; ++p) notify[p] = StepSwap(p);
  PublishAllocation();
  turn_.Give();
  // Outside the turn: the receiver may call back into the engine.
  for (int32_t p = 0; p < kParts; ++p)
    if (notify[p] >= 0) Notify(p, notify[p]);
}

void CSynthEngine::StreamStopped() {
  streamStopped_.store(true, std::memory_order_release);
  turn_.ClearStandBack();
  // The render threads run with the stream's periods only.
  for (int32_t t = 0; t < kThreads; ++t)
    stalledAt_[t].store(renderPeriod_[t].load(std::memory_order_acquire), std::memory_order_relaxed);
}

uint32_t CSynthEngine::VoicesSoundingWithNoKey() const {
  uint32_t hung = 0;
  for (int32_t n = 0; n < kSlots; ++n) {
    if (!slots_[n]) continue;
    const VoiceSlot& s = *slots_[n];
    const BankVoices* bank = s.BoundBank();
    SynthVoice* v = s.BoundVoice();
    if (!bank || !v || v->IsFinished() || s.EventsPending() || disabled_[n].load(std::memory_order_acquire)) continue;
    bool gate = false;
    for (int32_t e = 0; e < SynthVoice::kEnvelopes; ++e) gate = gate || v->envelope(e).gate();
    const VoiceAllocEntry& entry = Entry(n);
    // A mono entry stays the part's after its release, with velocity 0.
    const bool held = (entry.state == kPlaying || (entry.state == kMono && entry.velocity > 0.0f)) && entry.part == bank->part;
    if (gate && !held) hung |= 1u << n;
  }
  return hung;
}

void CSynthEngine::PublishAllocation() {
  for (int32_t n = 0; n < kSlots; ++n) {
    const VoiceAllocEntry& e = Entry(n);
    slots_[n]->Status().StoreAllocation(e.state, e.part);
  }
}
