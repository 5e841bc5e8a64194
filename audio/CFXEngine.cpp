#include "audio/CFXEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/ArmConvert.h"
#include "platform/EventDrops.h"
#include "platform/LogSink.h"
#include "platform/RealTimeMark.h"
#include "platform/Simd4.h"
#include "platform/ThreadSerial.h"

namespace {
namespace cfx_engine {

// x * 0 is 0 for every finite x and NaN for NaN and infinity, so one sum of those products
// tells a whole buffer apart without a branch per sample.
bool AllFinite(const float* p, int n) {
  using namespace v4;
  const f4 zero = Set1(0.0f);
  f4 acc = zero;
  int i = 0;
  for (; i + 4 <= n; i += 4) acc = MulAdd(acc, Load(p + i), zero);
  float lanes[4];
  Store(lanes, acc);
  float sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; i < n; ++i) sum += p[i] * 0.0f;
  return sum == 0.0f;
}

void ZeroNonFinite(float* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) p[i] = 0.0f;
}

long long Nanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool Silent(float** buffers, int n) {
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i)
      if (!(std::fabs(buffers[c][i]) < CFXEngine::kSilent)) return false;
  return true;
}

// FNV-1a over the store's id and the value's bits.
constexpr uint64_t kSettingsSeed = 14695981039346656037ull;
uint64_t WithStore(uint64_t digest, int id, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (const uint32_t word : {static_cast<uint32_t>(id), bits})
    for (int b = 0; b < 4; ++b) {
      digest ^= (word >> (8 * b)) & 0xFFu;
      digest *= 1099511628211ull;
    }
  return digest;
}

uint64_t AfterStep(uint64_t digest, const effect_registry::Step& step) {
  if (step.reset) digest = kSettingsSeed;
  if (step.setParam0) digest = WithStore(digest, 0, step.param0Value);
  return digest;
}

}  // namespace cfx_engine
}  // namespace

CFXEngine::CFXEngine() : CFXEngine(effect_registry::kTypes) {}

CFXEngine::CFXEngine(const effect_registry::Table& types) : types_(types) {
  for (int i = 0; i < effect_registry::kTypeCount; ++i)
    for (int page = 0; page < kPages; ++page) own_[page][i] = MakeUnit(i + 1);
}

CFXEngine::~CFXEngine() = default;

CFXEngine::Unit* CFXEngine::MakeUnit(int type) {
  const effect_registry::TypeRow& row = types_[type - 1];
  if (row.create == nullptr) return nullptr;
  auto unit = std::make_unique<Unit>();
  unit->effect.reset(row.create());
  unit->row = &row;
  effect_registry::Apply(row, row.atInit, unit->effect.get(), rate_);
  unit->settings = cfx_engine::AfterStep(unit->settings, row.atInit);
  units_[type - 1].push_back(std::move(unit));
  return units_[type - 1].back().get();
}

int CFXEngine::InstanceCount(int type) const {
  if (type < 1 || type > effect_registry::kTypeCount) return 0;
  return static_cast<int>(units_[type - 1].size());
}

void CFXEngine::init(tagPluginAttr attr, EngineLogFn log) {
  log_ = log;
  frames_ = std::max(attr.frames, 0);
  rate_ = attr.rate;
  for (std::vector<float>& d : dry_) d.assign(static_cast<std::size_t>(frames_), 0.0f);
  for (std::vector<float>& d : setAside_) d.assign(static_cast<std::size_t>(frames_), 0.0f);
  for (std::vector<float>& d : ringing_) d.assign(static_cast<std::size_t>(frames_), 0.0f);
  leaverCount_ = 0;
  flipDue_.store(false, std::memory_order_relaxed);
  bypassDue_.store(false, std::memory_order_relaxed);
  handed_.store(nullptr, std::memory_order_relaxed);
  for (int i = 0; i < effect_registry::kTypeCount; ++i) {
    const int ms = types_[i].silentMs;
    silentPeriods_[i] = ms < 0 || frames_ == 0 ? 0 : (ms * rate_ / 1000 + frames_ - 1) / frames_ + 1;
  }
  for (Ring* ring : {&changes_, &events_}) {
    ring->head.store(0, std::memory_order_relaxed);
    ring->tail.store(0, std::memory_order_relaxed);
    for (auto& f : ring->filled) f.store(0, std::memory_order_relaxed);
  }
  swapPending_.store(false, std::memory_order_relaxed);
  for (auto& page : slots_)
    for (auto& slot : page) slot.store(nullptr, std::memory_order_relaxed);
  for (auto& page : run_) page.fill(nullptr);
  for (int i = 0; i < effect_registry::kTypeCount; ++i) {
    DropExtras(i + 1);
    for (const std::unique_ptr<Unit>& unit : units_[i]) {
      effect_registry::Apply(types_[i], types_[i].atInit, unit->effect.get(), rate_);
      unit->settings = cfx_engine::AfterStep(unit->settings, types_[i].atInit);
      unit->leaving.store(false, std::memory_order_relaxed);
      unit->pending.store(0, std::memory_order_relaxed);
    }
  }
}

void CFXEngine::Process(float** in, float** out) {
  const std::size_t bytes = static_cast<std::size_t>(frames_) * sizeof(float);
  for (int b = 0; b < kBuffers; ++b)
    if (in[b] != out[b]) std::memcpy(out[b], in[b], bytes);

  passThread_.store(platform::ThreadSerial(), std::memory_order_relaxed);
  std::unique_lock<platform::PiMutex> pass(passes_, std::try_to_lock);
  // Held only by a caller that found the periods stopped: it applies the queue itself, and
  // the pass still tells it that the periods run again.
  if (!pass.owns_lock()) {
    passCount_.fetch_add(1, std::memory_order_release);
    return;
  }
  ApplyQueued();
  if (flipDue_.load(std::memory_order_relaxed)) TryFlip();
  if (bypassDue_.exchange(false, std::memory_order_relaxed)) BypassSounding();
  const int page = CurrentPage();
  // The page set aside runs as a chain of its own beside the new one, and what it adds to its
  // input is added to the new chain's output: the part hears the old chain at the flip and the
  // new one once the old has faded out, and the new effects never take in the old sound's
  // tail. The old chain takes in the part's input only while that fades out over the first
  // periods, so the new sound is never heard through the old effects, and what rings on in
  // them stops once it has died away.
  // A part flipped again before the page it set aside has rung out has more than one such
  // chain: each rings out on its own, and none of them ever runs in the sounding chain again.
  bool setAside = false;
  for (int i = 0; i < leaverCount_; ++i) {
    const int aside = leavers_[i].aside;
    if (aside == 0) continue;
    bool earlier = false;
    for (int j = 0; j < i && !earlier; ++j) earlier = leavers_[j].aside == aside;
    if (earlier) continue;
    const int since = leavers_[i].since;
    std::array<std::vector<float>, 2>& into = setAside ? ringing_ : setAside_;
    float* old[kBuffers] = {into[0].data(), into[1].data(), out[2], out[3]};
    const bool feeding = since < kFeedPeriods;
    const int first = since * frames_;
    for (int c = 0; c < 2; ++c) {
      if (feeding)
        for (int k = 0; k < frames_; ++k) old[c][k] = FeedGain(first + k) * out[c][k];
      else
        std::memset(old[c], 0, bytes);
    }
    bool held = false;
    for (int s = 0; s < kSlots; ++s) held = RingOut(aside, s, old, held);
    for (int c = 0; c < 2; ++c) {
      if (feeding)
        for (int k = 0; k < frames_; ++k) old[c][k] -= FeedGain(first + k) * out[c][k];
      if (setAside)
        for (int k = 0; k < frames_; ++k) setAside_[c][k] += old[c][k];
    }
    for (int j = i; j < leaverCount_; ++j)
      if (leavers_[j].aside == aside) ++leavers_[j].since;
    setAside = true;
  }
  // An effect that left a slot of this page rings out in the slot's place.
  for (int s = 0; s < kSlots; ++s) {
    if (leaverCount_ > 0) RunLeavers(page, s, out);
    Unit* unit = run_[page][s];
    if (unit != nullptr) Advance(unit, false, out);
  }
  if (setAside)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames_; ++i) out[c][i] += setAside_[c][i];
  if (leaverCount_ > 0) DropQuietLeavers();
  passCount_.fetch_add(1, std::memory_order_release);
}

void CFXEngine::Advance(Unit* unit, bool leaving, float** out) {
  CEffectBase* effect = unit->effect.get();
  const float from = effect->level;
  const bool off = leaving || effect->IsBypassed();
  switch (effect->GetState()) {
    case CEffectBase::kFadingOut:
      if (!off) {
        // Switched on again mid-fade: fade back in from where it stands.
        effect->SetState(CEffectBase::kActive);
        effect->level = std::min(effect->level + kFadeStep, 1.0f);
      } else {
        effect->level -= kFadeStep;
        if (effect->level < 0.0f) {
          effect->level = 0.0f;
          effect->SetState(CEffectBase::kIdle);
        }
      }
      RunEffect(unit, from, out);
      Recover(unit, out);
      break;
    case CEffectBase::kIdle:
      // Switched on: the fade in starts with the next period.
      if (!off) {
        effect->SetState(CEffectBase::kActive);
        effect->level = 0.0f;
      }
      break;
    case CEffectBase::kActive:
      if (off)
        effect->SetState(CEffectBase::kFadingOut);
      else if (effect->level < 1.0f)
        effect->level = std::min(effect->level + kFadeStep, 1.0f);
      RunEffect(unit, from, out);
      Recover(unit, out);
      break;
    default:
      break;
  }
}

void CFXEngine::Leave(int page, int slot, Unit* unit) {
  if (unit == nullptr || unit->effect->GetState() == CEffectBase::kIdle) return;
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].unit == unit) return;
  if (leaverCount_ < static_cast<int>(leavers_.size())) {
    leavers_[leaverCount_++] = Leaver{unit, page, slot, 0, 0, 0};
    unit->leaving.store(true, std::memory_order_relaxed);
  }
}

void CFXEngine::Forget(Unit* unit) {
  int kept = 0;
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].unit != unit) leavers_[kept++] = leavers_[i];
  leaverCount_ = kept;
  // Whoever takes the instance next must see everything the periods did to it.
  unit->leaving.store(false, std::memory_order_release);
}

void CFXEngine::RunLeavers(int page, int slot, float** out) {
  for (int i = 0; i < leaverCount_; ++i) {
    const Leaver& l = leavers_[i];
    if (l.aside == 0 && l.page == page && l.slot == slot) Advance(l.unit, true, out);
  }
}

float CFXEngine::FeedGain(int sample) const {
  const float gain = 1.0f - static_cast<float>(sample + 1) / static_cast<float>(kFeedPeriods * frames_);
  return std::max(gain, 0.0f);
}

bool CFXEngine::RingOut(int aside, int slot, float** old, bool held) {
  for (int i = 0; i < leaverCount_; ++i) {
    Leaver& l = leavers_[i];
    if (l.aside != aside || l.slot != slot) continue;
    // An effect before it that still runs may send sound again after a silent stretch (a
    // delay's next repeat): the input is silent for good only once nothing before it runs.
    const bool silentIn = !held && l.since >= kFeedPeriods && cfx_engine::Silent(old, frames_);
    Advance(l.unit, true, old);
    const int limit = silentPeriods_[l.unit->row->type - 1];
    if (!silentIn || limit == 0 || !cfx_engine::Silent(old, frames_)) {
      l.silent = 0;
    } else if (++l.silent >= limit) {
      // Whatever it still holds is below the silence mark: stopping here steps by less than
      // that, and DropQuietLeavers lets it go.
      l.unit->effect->SetState(CEffectBase::kIdle);
      l.unit->effect->level = 0.0f;
    }
    held = held || l.unit->effect->GetState() != CEffectBase::kIdle;
  }
  return held;
}

void CFXEngine::DropQuietLeavers() {
  int kept = 0;
  for (int i = 0; i < leaverCount_; ++i) {
    if (leavers_[i].unit->effect->GetState() != CEffectBase::kIdle)
      leavers_[kept++] = leavers_[i];
    else
      leavers_[i].unit->leaving.store(false, std::memory_order_release);
  }
  leaverCount_ = kept;
}

// The effects scale their whole output by the level they are given, dry part included, so a
// fade through that level would dip the part toward silence. They run at full level here and
// the fade mixes their output with their input instead, unless the effect fades itself.
void CFXEngine::RunEffect(Unit* unit, float from, float** out) {
  CEffectBase* effect = unit->effect.get();
  const float level = effect->level;
  if (unit->row->fade != nullptr) {
    if (level <= 0.0f && from <= 0.0f) return;
    unit->row->fade(effect, from, level);
    effect->Process(out, out, frames_, 1.0f);
    return;
  }
  if (level >= 1.0f) {
    effect->Process(out, out, frames_, 1.0f);
    return;
  }
  if (level <= 0.0f) return;  // the output would be the input
  const std::size_t bytes = static_cast<std::size_t>(frames_) * sizeof(float);
  for (int c = 0; c < 2; ++c) std::memcpy(dry_[c].data(), out[c], bytes);
  effect->Process(out, out, frames_, 1.0f);
  for (int c = 0; c < 2; ++c) {
    const float* x = dry_[c].data();
    float* y = out[c];
    for (int i = 0; i < frames_; ++i) y[i] = x[i] + level * (y[i] - x[i]);
  }
}

void CFXEngine::Recover(Unit* unit, float** out) {
  if (cfx_engine::AllFinite(out[0], frames_) && cfx_engine::AllFinite(out[1], frames_)) return;
  if (unit->row->clearState != nullptr) unit->row->clearState(unit->effect.get());
  for (int c = 0; c < 2; ++c) cfx_engine::ZeroNonFinite(out[c], frames_);
}

void CFXEngine::SettlePage(int page) {
  for (int s = 0; s < kSlots; ++s) {
    Unit* unit = run_[page][s];
    if (unit == nullptr) continue;
    // Flipped back before it faded out: it sounds from its slot again, not twice.
    Forget(unit);
    CEffectBase* effect = unit->effect.get();
    if (effect->GetState() == CEffectBase::kIdle) continue;
    effect->SetState(CEffectBase::kIdle);
    effect->level = 0.0f;
  }
}

void CFXEngine::OnMidi(const PartMidiMessage* message) {
  if (message == nullptr) return;
  Change change;
  change.kind = Change::kMidi;
  change.message = *message;
  QueueEvent(change);
}

void CFXEngine::OnClock(unsigned tick, float bpm) {
  Change change;
  change.kind = Change::kClock;
  change.tick = tick;
  change.value = bpm;
  QueueEvent(change);
}

bool CFXEngine::Ring::Push(const Change& change) {
  uint32_t h = head.load(std::memory_order_relaxed);
  do {
    // The reader is done with the place once tail has passed it.
    if (h - tail.load(std::memory_order_acquire) >= kSize) return false;
  } while (!head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  items[h % kSize] = change;
  filled[h % kSize].store(h + 1, std::memory_order_release);
  return true;
}

bool CFXEngine::Ring::Pop(Change& change) {
  const uint32_t t = tail.load(std::memory_order_relaxed);
  if (filled[t % kSize].load(std::memory_order_acquire) != t + 1) return false;
  change = items[t % kSize];
  tail.store(t + 1, std::memory_order_release);
  return true;
}

void CFXEngine::QueueEvent(const Change& change) {
  if (events_.Push(change)) return;
  // A full ring on a real-time thread: waiting would stop the sound, so the event is dropped
  // and counted.
  if (platform::RealTimeMarked()) {
    droppedEvents_.fetch_add(1, std::memory_order_relaxed);
    platform::CountDrop(platform::DropKind::kEffectEvent);
    return;
  }
  // Elsewhere the periods are far behind (or stopped, and then the wait is short).
  while (!events_.Push(change)) WaitForPeriods([this] { return events_.HasRoom(); });
}

void CFXEngine::QueueChange(const Change& change) {
  // Counted before the period can see it, so the instance is never free while queued.
  if (change.unit != nullptr) change.unit->pending.fetch_add(1, std::memory_order_relaxed);
  // A full queue: the periods are far behind. The change waits for room here, in its turn.
  while (!changes_.Push(change)) WaitForPeriods([this] { return changes_.HasRoom(); });
}

template <class Done>
void CFXEngine::WaitForPeriods(Done done) {
  if (done()) return;
  const uint32_t runner = passThread_.load(std::memory_order_relaxed);
  uint32_t seen = passCount_.load(std::memory_order_acquire);
  long long since = cfx_engine::Nanos();
  int turns = 0;
  while (!done()) {
    // Nobody else will apply the queue: no period ever ran, the caller runs them itself, or
    // they have not moved since a caller last found them stopped.
    const bool none = runner == 0 || runner == platform::ThreadSerial() ||
                      seen == stalledAt_.load(std::memory_order_relaxed);
    if (none || cfx_engine::Nanos() - since >= kStallNanos) {
      std::lock_guard<platform::PiMutex> pass(passes_);
      ApplyQueued();
      stalledAt_.store(passCount_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      continue;
    }
    // A period is due within some milliseconds: first a turn, then a short sleep.
    if (++turns < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const uint32_t now = passCount_.load(std::memory_order_acquire);
    if (now != seen) {
      seen = now;
      since = cfx_engine::Nanos();
    }
  }
}

void CFXEngine::Apply(const Change& change) {
  switch (change.kind) {
    case Change::kStore:
      change.unit->effect->SetParam(change.id, change.value);
      change.unit->settings = cfx_engine::WithStore(change.unit->settings, change.id, change.value);
      break;
    case Change::kBypass:
      change.unit->effect->SetBypass(change.value != 0.0f ? 1 : 0);
      break;
    case Change::kPlace:
      Leave(change.page, change.slot, run_[change.page][change.slot]);
      run_[change.page][change.slot] = change.placed;
      break;
    case Change::kForget:
      Forget(change.unit);
      break;
    case Change::kClock:
    case Change::kMidi: {
      const int page = CurrentPage();
      for (int s = 0; s < kSlots; ++s) {
        Unit* unit = run_[page][s];
        if (unit == nullptr || unit->effect->IsBypassed()) continue;
        if (change.kind == Change::kClock)
          unit->effect->OnClock(change.tick, change.value);
        else
          unit->effect->OnMidi(&change.message);
      }
      break;
    }
  }
}

void CFXEngine::ApplyQueued() {
  Change change;
  while (changes_.Pop(change)) {
    Apply(change);
    // The caller that sees the count fall must see the change made.
    if (change.unit != nullptr) change.unit->pending.fetch_sub(1, std::memory_order_release);
  }
  while (events_.Pop(change)) Apply(change);
}

void CFXEngine::SetParam(int rt, int slot, uint32_t id, float value) {
  // No line per parameter: a preset load sets some 180 of them, which would push the load's
  // own lines out of the log ring.
  // The slot comes from four bits of the caller's id; only ten slots exist.
  if (slot < 0 || slot >= kSlots) return;
  // The pages trade places only under this lock, so `page` names the same page throughout.
  std::lock_guard<platform::PiMutex> lock(writers_);
  const int page = rt != 0 ? CurrentPage() : 1 - CurrentPage();
  if ((id & 0xFF) == kTypeParam)
    ChooseType(page, slot, value);
  else
    SetEffectParam(page, slot, id, value);
}

void CFXEngine::SetEffectParam(int page, int slot, uint32_t id, float value) {
  Unit* unit = Slot(page, slot);
  if (unit == nullptr) return;
  Change change;
  change.kind = (id & 0xFFF) == kBypassParam ? Change::kBypass : Change::kStore;
  change.unit = unit;
  change.id = static_cast<int>(id & 0xFFF);
  change.value = value;
  // The page being prepared is the caller's alone, unless its effect still fades out or has
  // changes queued that must land first.
  if (page != CurrentPage() && unit->pending.load(std::memory_order_acquire) == 0 &&
      !unit->leaving.load(std::memory_order_acquire)) {
    Apply(change);
    return;
  }
  QueueChange(change);
}

void CFXEngine::ChooseType(int page, int slot, float value) {
  // A negative or NaN value names no type (as a truncated cast it would empty the slot).
  const int type = value >= 0.0f ? arm::ToInt32(value) : std::min(arm::ToInt32(value), -1);
  const bool named = value > 0.0f && type >= 1 && type <= effect_registry::kTypeCount;
  if (named && TypeStandsInPage(page, type)) {
    platform::LogPrintf("Effect %d: allready in use (skipped) \n", type);
    return;
  }
  platform::LogPrintf("FX: Set Type %d page %d\n", type, page);
  if (static_cast<unsigned>(type) > static_cast<unsigned>(effect_registry::kTypeCount)) return;
  Unit* unit = nullptr;
  if (type != 0) {
    unit = TakeUnit(page, type);
    if (unit == nullptr) return;  // a table without an instance of this type
    // No period runs this instance, so its reset (a delay clears its lines) holds up nothing.
    // A newly chosen effect starts idle and bypassed, so switching it on fades it in and
    // leaving it off never touches the part (a bypass sent before the type found the slot
    // empty).
    CEffectBase* effect = unit->effect.get();
    effect_registry::Apply(*unit->row, unit->row->whenChosen, effect, rate_);
    unit->settings = cfx_engine::AfterStep(unit->settings, unit->row->whenChosen);
    effect->SetBypass(1);
    effect->SetState(CEffectBase::kIdle);
    effect->level = 0.0f;
  }
  if (page == CurrentPage()) {
    // The periods take the new effect at their next pass; the one the slot held goes on
    // ringing out then if the part hears it, and is nobody's to take until then.
    Change change;
    change.kind = Change::kPlace;
    change.unit = Slot(page, slot);
    change.placed = unit;
    change.page = page;
    change.slot = slot;
    slots_[page][slot].store(unit, std::memory_order_seq_cst);
    QueueChange(change);
  } else {
    // The page set aside may still ring out through its old effect, which the fade-out list
    // holds on its own.
    slots_[page][slot].store(unit, std::memory_order_seq_cst);
  }
  for (int t = 1; t <= effect_registry::kTypeCount; ++t) DropExtras(t);
}

bool CFXEngine::Free(const Unit* unit) const {
  // The count first: the period that drops it has marked the instance leaving before.
  return !InAnySlot(unit) && unit->pending.load(std::memory_order_acquire) == 0 &&
         !unit->leaving.load(std::memory_order_acquire);
}

void CFXEngine::Cut(Unit* unit) {
  // The caller resets it next: everything queued for it lands first.
  Change change;
  change.kind = Change::kForget;
  change.unit = unit;
  QueueChange(change);
  WaitForPeriods([unit] { return unit->pending.load(std::memory_order_acquire) == 0; });
}

CFXEngine::Unit* CFXEngine::TakeUnit(int page, int type) {
  Unit*& own = own_[page][type - 1];
  if (own == nullptr) return nullptr;
  if (Free(own)) return own;
  // The page's own instance still fades out. On the sounding page, chosen again, it starts
  // afresh. On the page a flip set aside (the next load of a part scrolling through sounds) it
  // rings out untouched and the page takes another instance for its own.
  if (page != CurrentPage()) {
    Unit* other = nullptr;
    for (const std::unique_ptr<Unit>& unit : units_[type - 1])
      if (unit.get() != own_[1 - page][type - 1] && Free(unit.get())) other = unit.get();
    if (other == nullptr && static_cast<int>(units_[type - 1].size()) < kMostPerType) other = MakeUnit(type);
    if (other != nullptr) {
      own = other;
      return own;
    }
  }
  Cut(own);
  return own;
}

void CFXEngine::DropExtras(int type) {
  std::vector<std::unique_ptr<Unit>>& units = units_[type - 1];
  for (std::size_t i = units.size(); i-- > 0;) {
    const Unit* unit = units[i].get();
    // A free instance is in no slot, so a reader who has not been handed it yet never will be.
    if (unit == own_[0][type - 1] || unit == own_[1][type - 1] || !Free(unit)) continue;
    // Its slot let it go (a seq_cst store) before this looks at what the reader announced.
    if (handed_.load(std::memory_order_seq_cst) != unit) units.erase(units.begin() + i);
  }
}

bool CFXEngine::InAnySlot(const Unit* unit) const {
  for (int page = 0; page < kPages; ++page)
    for (int s = 0; s < kSlots; ++s)
      if (Slot(page, s) == unit) return true;
  return false;
}

bool CFXEngine::TypeStandsInPage(int page, int type) const {
  for (int s = 0; s < kSlots; ++s) {
    const Unit* unit = Slot(page, s);
    if (unit != nullptr && unit->row == &types_[type - 1]) return true;
  }
  return false;
}

bool CFXEngine::SameEffect(const Unit* a, const Unit* b) {
  return a != nullptr && b != nullptr && a->row == b->row && a->pending.load(std::memory_order_acquire) == 0 &&
         b->pending.load(std::memory_order_acquire) == 0 && a->settings == b->settings;
}

void CFXEngine::KeepSameEffect(int page, int slot) {
  Unit* sounding = run_[page][slot];
  Unit* prepared = Slot(1 - page, slot);
  if (sounding == nullptr || sounding->effect->GetState() == CEffectBase::kIdle) return;
  if (!SameEffect(sounding, prepared) || prepared->effect->IsBypassed()) return;
  // Switched off by the swap's start (a caller held the prepared page then), it fades back in
  // from where it stands.
  sounding->effect->SetBypass(0);
  slots_[1 - page][slot].store(sounding, std::memory_order_relaxed);
  slots_[page][slot].store(prepared, std::memory_order_relaxed);
  run_[1 - page][slot] = sounding;
  run_[page][slot] = prepared;
  const int t = sounding->row->type - 1;
  std::swap(own_[page][t], own_[1 - page][t]);
}

bool CFXEngine::TryFlip() {
  std::unique_lock<platform::PiMutex> writers(writers_, std::try_to_lock);
  if (!writers.owns_lock()) return false;
  // Placings queued for the page that sounds now land on it before it is set aside.
  ApplyQueued();
  const int page = CurrentPage();
  for (int s = 0; s < kSlots; ++s) run_[1 - page][s] = Slot(1 - page, s);
  // Before the keep: an effect kept from the sounding page goes on as it is.
  SettlePage(1 - page);
  for (int s = 0; s < kSlots; ++s) KeepSameEffect(page, s);
  for (int s = 0; s < kSlots; ++s) Leave(page, s, run_[page][s]);
  // Whatever rang out in the chain set aside now rings out with it, apart from the sounding one.
  flips_ = flips_ % kFlipsCounted + 1;
  for (int i = 0; i < leaverCount_; ++i) {
    Leaver& l = leavers_[i];
    if (l.page != page || l.aside != 0) continue;
    l.aside = flips_;
    l.since = 0;
  }
  currentPage_.store(1 - page, std::memory_order_relaxed);
  flipDue_.store(false, std::memory_order_relaxed);
  swapPending_.store(false, std::memory_order_release);
  return true;
}

void CFXEngine::BypassSounding() {
  // Switched on by a store still queued, an effect would miss this.
  ApplyQueued();
  // The prepared page is read only while no caller changes it; otherwise every effect fades
  // and the flip takes back those it keeps.
  std::unique_lock<platform::PiMutex> writers(writers_, std::try_to_lock);
  const int page = CurrentPage();
  for (int s = 0; s < kSlots; ++s) {
    Unit* unit = run_[page][s];
    if (unit == nullptr) continue;
    const Unit* prepared = writers.owns_lock() ? Slot(1 - page, s) : nullptr;
    const bool kept = !unit->effect->IsBypassed() && SameEffect(unit, prepared) && !prepared->effect->IsBypassed();
    if (!kept) unit->effect->SetBypass(1);
  }
}

void CFXEngine::SwapPage(int value) {
  if (value != 0 && value != 2) {
    if (value == 1) swapPending_.store(true, std::memory_order_release);
    return;
  }
  (value == 0 ? flipDue_ : bypassDue_).store(true, std::memory_order_relaxed);
  // Now, unless a caller that found the periods stopped holds them: then with the next pass.
  std::unique_lock<platform::PiMutex> pass(passes_, std::try_to_lock);
  if (!pass.owns_lock()) return;
  if (value == 0 && flipDue_.load(std::memory_order_relaxed)) TryFlip();
  if (value == 2 && bypassDue_.exchange(false, std::memory_order_relaxed)) BypassSounding();
}

int CFXEngine::IsSwapPending(int) { return swapPending_.load(std::memory_order_acquire) ? 1 : 0; }

void* CFXEngine::GetParamBlock(int slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  // Announced before it is looked at again: an instance still in its slot then is not free,
  // and once it is, DropExtras sees it announced and keeps it.
  Unit* unit = Slot(CurrentPage(), slot);
  for (;;) {
    handed_.store(unit, std::memory_order_seq_cst);
    Unit* again = slots_[CurrentPage()][slot].load(std::memory_order_seq_cst);
    if (again == unit) break;
    unit = again;
  }
  return unit != nullptr ? unit->effect->GetParamBlock() : nullptr;
}
