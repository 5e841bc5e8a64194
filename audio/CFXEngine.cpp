#include "audio/CFXEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "platform/Simd4.h"

namespace {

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

}  // namespace

CFXEngine::CFXEngine() : CFXEngine(effect_registry::kTypes) {}

CFXEngine::CFXEngine(const effect_registry::Table& types) : types_(types) {
  for (int page = 0; page < kPages; ++page)
    for (int i = 0; i < effect_registry::kTypeCount; ++i)
      if (types_[i].create != nullptr) instances_[page][i].reset(types_[i].create());
  for (int i = 0; i < effect_registry::kTypeCount; ++i)
    if (types_[i].create != nullptr) spares_[i].reset(types_[i].create());
}

CFXEngine::~CFXEngine() = default;

void CFXEngine::init(tagPluginAttr attr, EngineLogFn log) {
  log_ = log;
  frames_ = std::max(attr.frames, 0);
  rate_ = attr.rate;
  for (std::vector<float>& d : dry_) d.assign(static_cast<std::size_t>(frames_), 0.0f);
  for (std::vector<float>& d : setAside_) d.assign(static_cast<std::size_t>(frames_), 0.0f);
  processedPage_ = CurrentPage();
  leaverCount_ = 0;
  for (int page = 0; page < kPages; ++page) {
    for (int i = 0; i < effect_registry::kTypeCount; ++i)
      effect_registry::Apply(types_[i], types_[i].atInit, instances_[page][i].get(), rate_);
    for (auto& slot : slots_[page]) slot.store(nullptr, std::memory_order_relaxed);
  }
  for (int i = 0; i < effect_registry::kTypeCount; ++i)
    effect_registry::Apply(types_[i], types_[i].atInit, spares_[i].get(), rate_);
}

void CFXEngine::Process(float** in, float** out) {
  const std::size_t bytes = static_cast<std::size_t>(frames_) * sizeof(float);
  for (int b = 0; b < kBuffers; ++b)
    if (in[b] != out[b]) std::memcpy(out[b], in[b], bytes);

  const int page = CurrentPage();
  if (page != processedPage_) SettlePage(page);
  // The page set aside runs as a chain of its own beside the new one, on the same input, and
  // what it adds to that input is added to the new chain's output: the part hears the old
  // chain at the flip and the new one once the old has faded out, and the new effects never
  // take in the old sound's tail.
  bool setAside = false;
  for (int i = 0; i < leaverCount_ && !setAside; ++i) setAside = leavers_[i].page != page;
  if (setAside) {
    float* old[kBuffers] = {setAside_[0].data(), setAside_[1].data(), out[2], out[3]};
    for (int c = 0; c < 2; ++c) std::memcpy(old[c], out[c], bytes);
    for (int s = 0; s < kSlots; ++s) RunLeavers(1 - page, s, old);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames_; ++i) old[c][i] -= out[c][i];
  }
  // An effect that left a slot of this page rings out in the slot's place.
  for (int s = 0; s < kSlots; ++s) {
    if (leaverCount_ > 0) RunLeavers(page, s, out);
    CEffectBase* effect = Slot(page, s);
    if (effect != nullptr) Advance(page, effect, false, out);
  }
  if (setAside)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames_; ++i) out[c][i] += setAside_[c][i];
  if (leaverCount_ > 0) DropQuietLeavers();
}

void CFXEngine::Advance(int page, CEffectBase* effect, bool leaving, float** out) {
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
      RunEffect(page, effect, from, out);
      Recover(page, effect, out);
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
      RunEffect(page, effect, from, out);
      Recover(page, effect, out);
      break;
    default:
      break;
  }
}

void CFXEngine::Leave(int page, int slot, CEffectBase* effect) {
  if (effect == nullptr || effect->GetState() == CEffectBase::kIdle) return;
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].effect == effect) return;
  if (leaverCount_ < static_cast<int>(leavers_.size())) leavers_[leaverCount_++] = Leaver{effect, page, slot};
}

void CFXEngine::Forget(const CEffectBase* effect) {
  int kept = 0;
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].effect != effect) leavers_[kept++] = leavers_[i];
  leaverCount_ = kept;
}

bool CFXEngine::Leaving(const CEffectBase* effect) const {
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].effect == effect) return true;
  return false;
}

void CFXEngine::RunLeavers(int page, int slot, float** out) {
  for (int i = 0; i < leaverCount_; ++i) {
    const Leaver& l = leavers_[i];
    if (l.page == page && l.slot == slot) Advance(page, l.effect, true, out);
  }
}

void CFXEngine::DropQuietLeavers() {
  int kept = 0;
  for (int i = 0; i < leaverCount_; ++i)
    if (leavers_[i].effect->GetState() != CEffectBase::kIdle) leavers_[kept++] = leavers_[i];
  leaverCount_ = kept;
}

// The effects scale their whole output by the level they are given, dry part included, so a
// fade through that level would dip the part toward silence. They run at full level here and
// the fade mixes their output with their input instead, unless the effect fades itself.
void CFXEngine::RunEffect(int page, CEffectBase* effect, float from, float** out) {
  const float level = effect->level;
  const effect_registry::TypeRow* row = RowOf(page, effect);
  if (row != nullptr && row->fade != nullptr) {
    if (level <= 0.0f && from <= 0.0f) return;
    row->fade(effect, from, level);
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

void CFXEngine::Recover(int page, CEffectBase* effect, float** out) {
  if (AllFinite(out[0], frames_) && AllFinite(out[1], frames_)) return;
  const effect_registry::TypeRow* row = RowOf(page, effect);
  if (row != nullptr && row->clearState != nullptr) row->clearState(effect);
  for (int c = 0; c < 2; ++c) ZeroNonFinite(out[c], frames_);
}

// A leaving effect may have been traded with the spare or belong to the other page's row.
const effect_registry::TypeRow* CFXEngine::RowOf(int page, const CEffectBase* effect) const {
  for (int i = 0; i < effect_registry::kTypeCount; ++i)
    if (instances_[page][i].get() == effect || instances_[1 - page][i].get() == effect || spares_[i].get() == effect)
      return &types_[i];
  return nullptr;
}

void CFXEngine::SettlePage(int page) {
  for (int s = 0; s < kSlots; ++s) {
    CEffectBase* effect = Slot(page, s);
    if (effect == nullptr) continue;
    // Flipped back before it faded out: it sounds from its slot again, not twice.
    Forget(effect);
    if (effect->GetState() == CEffectBase::kIdle) continue;
    effect->SetState(CEffectBase::kIdle);
    effect->level = 0.0f;
  }
  processedPage_ = page;
}

void CFXEngine::OnMidi(const PartMidiMessage* message) {
  const int page = CurrentPage();
  for (int s = 0; s < kSlots; ++s) {
    CEffectBase* effect = Slot(page, s);
    if (effect != nullptr && !effect->IsBypassed()) effect->OnMidi(message);
  }
}

void CFXEngine::OnClock(unsigned tick, float bpm) {
  const int page = CurrentPage();
  for (int s = 0; s < kSlots; ++s) {
    CEffectBase* effect = Slot(page, s);
    if (effect != nullptr && !effect->IsBypassed()) effect->OnClock(tick, bpm);
  }
}

void CFXEngine::SetParam(int rt, int slot, uint32_t id, float value) {
  const int page = rt != 0 ? CurrentPage() : 1 - CurrentPage();
  // No line per parameter: a preset load sets some 180 of them, which would push the load's
  // own lines out of the log ring.
  // The slot comes from four bits of the caller's id; only ten slots exist.
  if (slot < 0 || slot >= kSlots) return;

  if ((id & 0xFF) == kTypeParam) {
    ChooseType(page, slot, value);
    return;
  }
  CEffectBase* effect = Slot(page, slot);
  if (effect == nullptr) return;
  if ((id & 0xFFF) == kBypassParam)
    effect->SetBypass(value != 0.0f ? 1 : 0);
  else
    effect->SetParam(static_cast<int>(id & 0xFFF), value);
}

void CFXEngine::ChooseType(int page, int slot, float value) {
  // A negative or NaN value names no type (as a truncated cast it would empty the slot).
  const int type = value >= 0.0f ? arm::ToInt32(value) : std::min(arm::ToInt32(value), -1);
  const bool named = value > 0.0f && type >= 1 && type <= effect_registry::kTypeCount;
  if (named && StandsInPage(page, Instance(page, type))) {
    platform::LogPrintf("Effect %d: allready in use (skipped) \n", type);
    return;
  }
  platform::LogPrintf("FX: Set Type %d page %d\n", type, page);
  if (static_cast<unsigned>(type) > static_cast<unsigned>(effect_registry::kTypeCount)) return;
  CEffectBase* effect = type != 0 ? Instance(page, type) : nullptr;
  if (type != 0 && effect == nullptr) return;  // a table without an instance of this type
  // The effect the slot held goes on ringing out if the part hears it.
  if (page == CurrentPage()) Leave(page, slot, Slot(page, slot));
  if (type == 0) {
    slots_[page][slot].store(nullptr, std::memory_order_relaxed);
    return;
  }
  // The next load of a part soon after a flip prepares the page set aside, whose instance of
  // the type may still fade out: it fades on untouched and the slot takes the spare, unless
  // the spare fades out too. Otherwise an instance chosen again before it faded out is
  // started afresh by the reset below.
  std::unique_ptr<CEffectBase>& spare = spares_[type - 1];
  if (page != CurrentPage() && Leaving(effect) && spare != nullptr && !Leaving(spare.get())) {
    instances_[page][type - 1].swap(spare);
    effect = Instance(page, type);
  }
  Forget(effect);
  const effect_registry::TypeRow& row = types_[type - 1];
  effect_registry::Apply(row, row.whenChosen, effect, rate_);
  // An instance used before may still be mid-fade, active or switched on; a newly chosen
  // effect starts idle and bypassed, so switching it on fades it in and leaving it off never
  // touches the part (a bypass sent before the type found the slot empty).
  effect->SetBypass(1);
  effect->SetState(CEffectBase::kIdle);
  effect->level = 0.0f;
  slots_[page][slot].store(effect, std::memory_order_relaxed);
}

bool CFXEngine::StandsInPage(int page, const CEffectBase* effect) const {
  if (effect == nullptr) return false;
  for (int s = 0; s < kSlots; ++s)
    if (Slot(page, s) == effect) return true;
  return false;
}

void CFXEngine::SwapPage(int value) {
  if (value == 0) {
    const int page = CurrentPage();
    for (int s = 0; s < kSlots; ++s) Leave(page, s, Slot(page, s));
    currentPage_.store(1 - page, std::memory_order_relaxed);
  } else if (value == 2) {
    const int page = CurrentPage();
    for (int s = 0; s < kSlots; ++s)
      if (CEffectBase* effect = Slot(page, s)) effect->SetBypass(1);
  }
}

void* CFXEngine::GetParamBlock(int slot) {
  if (slot < 0 || slot >= kSlots) return nullptr;
  CEffectBase* effect = Slot(CurrentPage(), slot);
  return effect != nullptr ? effect->GetParamBlock() : nullptr;
}
