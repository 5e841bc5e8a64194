// The routing operations of the audio process: parameters by UID into the engine, the drum
// player, the mixer and the effects engines, and MIDI messages into engine events, each under
// the locks that keep it out of a running render.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "audio/CAudioProcess.h"
#include "data/ParamUid.h"
#include "numeric/MathTables.h"
#include "platform/ArmConvert.h"
#include "platform/EventDrops.h"
#include "platform/LogSink.h"

namespace {
namespace audio_routing {

// The mixer's level curve: index 0..100 -> 0..1.
constexpr float kLevels[101] = {
    0,          0.00100091, 0.00203892, 0.00311541, 0.0042318,  0.00538958, 0.00659028, 0.0078355,  0.00912687,
    0.0104661,  0.011855,   0.0132954,  0.0147892,  0.0163383,  0.0179449,  0.019611,   0.0213389,  0.0231309,
    0.0249892,  0.0269165,  0.0289152,  0.030988,   0.0331377,  0.035367,   0.037679,   0.0400767,  0.0425633,
    0.045142,   0.0478164,  0.0505899,  0.0534662,  0.0564491,  0.0595426,  0.0627508,  0.0660779,  0.0695284,
    0.0731067,  0.0768177,  0.0806663,  0.0846576,  0.0887968,  0.0930894,  0.0975412,  0.102158,   0.106946,
    0.111911,   0.117061,   0.122401,   0.12794,    0.133684,   0.13964,    0.145818,   0.152224,   0.158868,
    0.165758,   0.172904,   0.180314,   0.188,      0.19597,    0.204236,   0.212808,   0.221697,   0.230917,
    0.240478,   0.250393,   0.260677,   0.271341,   0.282401,   0.29387,    0.305765,   0.318101,   0.330894,
    0.344161,   0.357921,   0.37219,    0.386988,   0.402335,   0.41825,    0.434756,   0.451874,   0.469626,
    0.488036,   0.507129,   0.526929,   0.547464,   0.568759,   0.590845,   0.613748,   0.637501,   0.662135,
    0.687681,   0.714175,   0.741651,   0.770145,   0.799696,   0.830342,   0.862124,   0.895085,   0.929267,
    0.964716,   1,
};

// UID fields: the target is the UID's kind, the number its control.
constexpr int Target(uint32_t uid) { return param_uid::Kind(uid); }
using param_uid::Instance;
constexpr uint32_t Number(uint32_t uid) { return param_uid::Ctrl(uid); }
constexpr bool IsPart(int target) { return target >= 0 && target <= 3; }
constexpr bool IsEffects(int target) { return target >= 8 && target <= 11; }

constexpr int kDrumTarget = 4;
constexpr int kMixerTarget = 5;
constexpr uint8_t kDrumPart = 9;
// The MIDI channel-mode controllers that end every note of a part.
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

// Mixer parameter numbers.
enum : uint32_t {
  kPartLevel = 0xB10,
  kPartMute = 0xB11,
  kPartPedal = 0xB12,
  kDrumLevel = 0xB13,
  kDrumMute = 0xB14,
  kMasterLevel = 0xB16,
};
constexpr int kDrumBus = 4;

// Values of a MIDI conversion without a settings record (stop events from the pages, drum
// notes): the defaults a fresh part has.
const PartMidiSettings kNoSettings{};

uint32_t MicrosSince(const timespec& a) {
  timespec b{};
  clock_gettime(CLOCK_MONOTONIC, &b);
  const int64_t ns = (static_cast<int64_t>(b.tv_sec) - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
  return ns > 0 ? static_cast<uint32_t>(ns / 1000) : 0;
}

}  // namespace audio_routing
}  // namespace

float CAudioProcess::LevelOf(float value) {
  // Callers send 0..100; anything else (NaN included) is held to the table.
  const int index = std::clamp(arm::ToInt32(value), 0, 100);
  return audio_routing::kLevels[index];
}

float CAudioProcess::VelocityCurve(float v, float curve) {
  // Beyond +-20 the exponentials overflow and the curve turns into inf / inf.
  const float k = std::clamp(-curve * 0.01f, -20.0f, 20.0f);
  if (!(k == k)) return v;
  if (k < 0.0f) return (1.0f - lookupExp(k * v)) / (1.0f - lookupExp(k));
  return (lookupExp(k * v) - 1.0f + v) / lookupExp(k);
}

void CAudioProcess::SetParam(int rt, uint32_t uid, float value) {
  const int target = audio_routing::Target(uid);
  if (audio_routing::IsPart(target)) {
    if (engine_ == nullptr) return;
    // The voices take a setting between blocks and the engine hands what touches its
    // allocation to its next turn: no setting holds an engine thread or the audio thread up.
    engine_->SetParam(rt == 1 ? 1 : 0, target, uid, value);
  } else if (target == audio_routing::kDrumTarget) {
    if (drums_ == nullptr) return;
    drums_->SetParam(rt, audio_routing::kDrumTarget, uid, value);
  } else if (target == audio_routing::kMixerTarget) {
    SetMixer(uid, value);
  } else if (audio_routing::IsEffects(target)) {
    const int part = target - 8;
    IAudioProcess* fx = effects_[part];
    if (fx == nullptr) return;
    // The chain keeps a change out of its period's way itself: a type choice prepares its
    // instance where no period runs, so a load never holds the audio thread up.
    fx->SetParam(rt, audio_routing::Instance(uid), audio_routing::Number(uid), value);
  }
}

void CAudioProcess::SetMixer(uint32_t uid, float value) {
  const int instance = audio_routing::Instance(uid);
  const bool on = value != 0.0f;
  switch (audio_routing::Number(uid)) {
    case audio_routing::kPartLevel:
      if (instance < kParts) partTarget_[instance].store(LevelOf(value), std::memory_order_relaxed);
      break;
    case audio_routing::kPartMute:
      if (instance < kParts) partMute_[instance].store(on, std::memory_order_relaxed);
      break;
    case audio_routing::kPartPedal:
      if (instance < kParts) pedalFollow_[instance].store(on, std::memory_order_relaxed);
      break;
    case audio_routing::kMasterLevel:
      if (instance < kParts && std::isfinite(value))
        masterGoal_.store(std::clamp(value, 0.0f, 100.0f) * 0.01f, std::memory_order_relaxed);
      break;
    case audio_routing::kDrumLevel:
      if (instance == audio_routing::kDrumBus) drumTarget_.store(LevelOf(value), std::memory_order_relaxed);
      break;
    case audio_routing::kDrumMute:
      if (instance == audio_routing::kDrumBus) drumMute_.store(on, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

void CAudioProcess::SetModRoute(int rt, uint32_t uid, int source, int destination, int polarity, float amount) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsPart(target) || engine_ == nullptr) return;
  const int route = static_cast<int>(audio_routing::Number(uid));
  engine_->SetModRoute(rt, target, route, amount, source, destination, polarity, 0.0f);
}

void CAudioProcess::SetModAmount(uint32_t uid, float amount) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsPart(target) || engine_ == nullptr) return;
  engine_->SetModAmount(target, static_cast<int>(audio_routing::Number(uid)), amount);
}

void CAudioProcess::TriggerSwap(int part) {
  if (engine_ == nullptr) return;
  engine_->TriggerSwap(part);
}

void CAudioProcess::ClearShadowBank(int part) {
  if (engine_ != nullptr) engine_->ClearShadowBank(part, 0);
}

// A swap is done once the part's effects have flipped too: the next load of the part prepares
// the page that is then set aside.
int CAudioProcess::IsSwapPending(int part) {
  if (engine_ != nullptr && engine_->IsSwapPending(part) != 0) return 1;
  if (part >= 0 && part < kParts && effects_[part] != nullptr) return effects_[part]->IsSwapPending(part);
  return 0;
}

void CAudioProcess::SetLfoWave(int rt, uint32_t uid, const char* bytes, int count) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsPart(target) || engine_ == nullptr) return;
  engine_->SetLfoWave(rt, target, audio_routing::Instance(uid), bytes, count & 0xFF);
}

void CAudioProcess::SetWavetable(int rt, uint32_t uid, WaveTable* table) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsPart(target) || engine_ == nullptr) return;
  engine_->SetWavetable(rt, target, audio_routing::Instance(uid), table);
}

void CAudioProcess::SetSample(int rt, uint32_t uid, MultiWaveReader* set) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsPart(target) || engine_ == nullptr) return;
  engine_->SetSample(rt, target, uid, set);
}

void CAudioProcess::SetPadSample(int id, uint32_t uid, SampleFile* sample) {
  if (audio_routing::Target(uid) != audio_routing::kDrumTarget || drums_ == nullptr) return;
  drums_->SetPadSample(id, audio_routing::kDrumTarget, uid, sample);
}

void* CAudioProcess::GetPartVoiceState(uint32_t uid) {
  const int target = audio_routing::Target(uid);
  return audio_routing::IsPart(target) && engine_ != nullptr ? engine_->GetPartVoiceState(target) : nullptr;
}

void* CAudioProcess::GetFxParams(uint32_t uid, int slot) {
  const int target = audio_routing::Target(uid);
  if (!audio_routing::IsEffects(target) || effects_[target - 8] == nullptr) return nullptr;
  return effects_[target - 8]->GetParamBlock(slot);
}

void* CAudioProcess::GetEngineState(int) { return engine_ != nullptr ? engine_->GetVoiceAllocState(0) : nullptr; }

// A turn at the sound objects for a thread other than the audio thread: it may wait for
// the lock, and hands on what the audio thread queued meanwhile.
class CAudioProcess::EventTurn {
 public:
  explicit EventTurn(CAudioProcess& p) : p_(p) { p_.eventMutex_.lock(); }
  ~EventTurn() { p_.ReleaseEvents(); }
  EventTurn(const EventTurn&) = delete;
  EventTurn& operator=(const EventTurn&) = delete;

 private:
  CAudioProcess& p_;
};

void CAudioProcess::Deliver(const Posted& posted) {
  const EngineEvent& e = posted.event;
  switch (posted.kind) {
    case Posted::kPost:
      if (e.part <= 3) {
        if (engine_ != nullptr) engine_->OnEvent(&e);
      } else if (e.part == audio_routing::kDrumPart) {
        if (drums_ != nullptr) drums_->OnEvent(&e);
      }
      break;
    case Posted::kDeliver:
      if (e.part == audio_routing::kDrumPart) {
        if (drums_ != nullptr) drums_->OnMidi(&posted.message);
      } else {
        if (engine_ != nullptr) {
          engine_->OnEvent(&e);
          engine_->OnMidi(&posted.message);
        }
        if (e.type == kEventNoteOn && effects_[e.part] != nullptr) effects_[e.part]->OnMidi(&posted.message);
      }
      break;
    case Posted::kClock:
      if (engine_ != nullptr) engine_->OnClock(posted.tick, posted.bpm);
      // The external clock arrives on a MIDI thread while the audio thread runs the chains; a
      // chain keeps its effects out of its own period's way.
      for (IAudioProcess* fx : effects_)
        if (fx != nullptr) fx->OnClock(posted.tick, posted.bpm);
      break;
  }
}

void CAudioProcess::DeliverQueued() {
  uint32_t t = posted_.tail.load(std::memory_order_relaxed);
  for (;;) {
    PostedCell& cell = posted_.cells[t % PostedRing::kSize];
    if (cell.sequence.load(std::memory_order_acquire) != t + 1) break;
    Deliver(cell.posted);
    // Counted until carried out: a part's swap holds its kept keys back till then.
    if (const int part = PartEndOf(cell.posted); part >= 0) endsQueued_[part].fetch_sub(1, std::memory_order_release);
    cell.sequence.store(t + PostedRing::kSize, std::memory_order_release);
    posted_.tail.store(++t, std::memory_order_release);
  }
  if (t == posted_.head.load(std::memory_order_acquire)) DeliverKeptEnds();
}

void CAudioProcess::DeliverKeptEnds() {
  if (!endsWaiting_.load(std::memory_order_acquire)) return;
  // Taken out of the record before they reach the engine: a swap meanwhile still sees them.
  keptInHand_.store(true, std::memory_order_release);
  if (!endsWaiting_.exchange(false, std::memory_order_acq_rel)) {
    keptInHand_.store(false, std::memory_order_release);
    return;
  }
  for (int target = 0; target <= kParts; ++target) {
    for (int w = 0; w < kKeyWords; ++w) {
      uint32_t keys = endsKept_[target * kKeyWords + w].exchange(0, std::memory_order_acq_rel);
      for (int b = 0; keys != 0; ++b, keys >>= 1) {
        if (!(keys & 1u)) continue;
        Posted end;
        end.kind = Posted::kPost;
        end.event.type = kEventNoteOff;
        end.event.part = static_cast<uint8_t>(target == kParts ? audio_routing::kDrumPart : target);
        end.event.first.note = static_cast<uint8_t>(w * 32 + b);
        Deliver(end);
      }
    }
  }
  for (int kind = 0; kind < kPartEnds; ++kind) {
    uint32_t parts = partEndsKept_[static_cast<std::size_t>(kind)].exchange(0, std::memory_order_acq_rel);
    for (int part = 0; parts != 0; ++part, parts >>= 1) {
      if (!(parts & 1u)) continue;
      Posted end;
      end.event.part = static_cast<uint8_t>(part);
      if (kind == kStop) {
        end.kind = Posted::kPost;
        end.event.type = kEventStop;
      } else {
        const uint8_t controller = kind == kAllSoundOff ? audio_routing::kAllSoundOff : audio_routing::kAllNotesOff;
        end.kind = Posted::kDeliver;
        end.event.type = kEventControlChange;
        end.event.first.note = controller;
        end.message = PartMidiMessage{static_cast<uint8_t>(part), 0xB0, controller, 0};
      }
      Deliver(end);
    }
  }
  keptInHand_.store(false, std::memory_order_release);
}

int CAudioProcess::KeyTarget(int part) {
  if (part >= 0 && part < kParts) return part;
  return part == audio_routing::kDrumPart ? kParts : -1;
}

bool CAudioProcess::IsStart(const Posted& posted) {
  if (posted.kind == Posted::kClock) return false;
  // The drums play every note-on message, one at velocity 0 included (at the velocity
  // amount's floor): for them it starts a hit, whatever the event made of it.
  if (posted.kind == Posted::kDeliver && posted.event.part == audio_routing::kDrumPart)
    return (posted.message.status & 0xF0) == 0x90;
  return posted.event.type == kEventNoteOn;
}

int CAudioProcess::PartEndOf(const Posted& posted) {
  if (posted.kind == Posted::kClock || IsStart(posted)) return -1;
  const EngineEvent& e = posted.event;
  if (e.part >= kParts) return -1;
  if (e.type == kEventNoteOff || e.type == kEventStop) return e.part;
  if (e.type == kEventControlChange && (e.first.note == audio_routing::kAllSoundOff || e.first.note == audio_routing::kAllNotesOff))
    return e.part;
  return -1;
}

bool CAudioProcess::BehindKeptEnd(const Posted& posted) const {
  const EngineEvent& e = posted.event;
  const int target = KeyTarget(e.part);
  // A hit plays out whatever note-off follows it: a drum end kept aside ends none, and holding
  // a hit back behind one would only lose it.
  if (target < 0 || target == kParts) return false;
  const uint32_t keys = endsKept_[target * kKeyWords + e.first.note / 32].load(std::memory_order_acquire);
  if (keys & (1u << (e.first.note % 32))) return true;
  for (const std::atomic<uint32_t>& parts : partEndsKept_)
    if (parts.load(std::memory_order_acquire) & (1u << target)) return true;
  return false;
}

bool CAudioProcess::ReleasesWaiting(void* context, int part) {
  const auto* p = static_cast<const CAudioProcess*>(context);
  if (p == nullptr || part < 0 || part >= kParts) return false;
  if (p->endsQueued_[part].load(std::memory_order_acquire) != 0) return true;
  if (p->keptInHand_.load(std::memory_order_acquire)) return true;
  for (int w = 0; w < kKeyWords; ++w)
    if (p->endsKept_[part * kKeyWords + w].load(std::memory_order_acquire) != 0) return true;
  for (const std::atomic<uint32_t>& parts : p->partEndsKept_)
    if (parts.load(std::memory_order_acquire) & (1u << part)) return true;
  return false;
}

bool CAudioProcess::KeepEnd(const Posted& posted) {
  if (posted.kind == Posted::kClock || IsStart(posted)) return false;
  const EngineEvent& e = posted.event;
  if (e.type == kEventNoteOff && (e.part < kParts || e.part == audio_routing::kDrumPart)) {
    const int target = e.part < kParts ? e.part : kParts;
    endsKept_[target * kKeyWords + e.first.note / 32].fetch_or(1u << (e.first.note % 32), std::memory_order_release);
    return true;
  }
  if (e.part >= kParts) return false;
  PartEnd kind = kPartEnds;
  if (e.type == kEventStop) kind = kStop;
  else if (e.type == kEventControlChange && e.first.note == audio_routing::kAllSoundOff) kind = kAllSoundOff;
  else if (e.type == kEventControlChange && e.first.note == audio_routing::kAllNotesOff) kind = kAllNotesOff;
  if (kind == kPartEnds) return false;
  partEndsKept_[kind].fetch_or(1u << e.part, std::memory_order_release);
  return true;
}

bool CAudioProcess::QueuedReady() const {
  const uint32_t t = posted_.tail.load(std::memory_order_relaxed);
  if (posted_.cells[t % PostedRing::kSize].sequence.load(std::memory_order_acquire) == t + 1) return true;
  return endsWaiting_.load(std::memory_order_acquire) && t == posted_.head.load(std::memory_order_acquire);
}

void CAudioProcess::ReleaseEvents() {
  for (;;) {
    DeliverQueued();
    eventMutex_.unlock();
    // Either a writer's hand-over comes after this one, and it finds the lock let go, or
    // before, and this sees the cell it filled. A cell still being filled is its writer's to
    // hand over: waiting for it here would hold up a real-time thread.
    handovers_.fetch_add(1, std::memory_order_acq_rel);
    if (!QueuedReady()) return;
    if (!eventMutex_.try_lock()) return;  // the holder now hands it on
  }
}

void CAudioProcess::Send(const Posted& posted) {
  if (!OnAudioThread() && !platform::RealTimeMarked()) {
    EventTurn turn(*this);
    Deliver(posted);
    return;
  }
  // A start would come before the ends kept aside: one of its own key or its part's would end
  // it as it starts, so it is dropped; any other goes out. Whether posted or sent as a MIDI
  // message.
  const bool start = IsStart(posted);
  if (start && endsWaiting_.load(std::memory_order_acquire) && BehindKeptEnd(posted)) {
    droppedSends_.fetch_add(1, std::memory_order_relaxed);
    platform::CountDrop(platform::DropKind::kPeriodSend);
    return;
  }
  // Counted before a cell is claimed: a cell still being filled is seen too.
  const int endsPart = PartEndOf(posted);
  if (endsPart >= 0) endsQueued_[endsPart].fetch_add(1, std::memory_order_acq_rel);
  uint32_t h = posted_.head.load(std::memory_order_relaxed);
  PostedCell* cell = nullptr;
  for (;;) {
    cell = &posted_.cells[h % PostedRing::kSize];
    const auto lead = static_cast<int32_t>(cell->sequence.load(std::memory_order_acquire) - h);
    if (lead == 0) {
      if (posted_.head.compare_exchange_weak(h, h + 1, std::memory_order_relaxed)) break;
    } else if (lead < 0) {
      // Whether posted or sent as a MIDI message (a port's, a clip's), a note-off or a
      // part's stop or all-notes-off.
      if (KeepEnd(posted)) {
        if (endsPart >= 0) endsQueued_[endsPart].fetch_sub(1, std::memory_order_release);
        endsWaiting_.store(true, std::memory_order_release);
        handovers_.fetch_add(1, std::memory_order_acq_rel);
        if (eventMutex_.try_lock()) ReleaseEvents();
        return;
      }
      // Thousands of sends behind a lock nobody lets go of: waiting for it would stop the
      // sound, so the send is dropped and counted (an end is kept aside instead).
      if (endsPart >= 0) endsQueued_[endsPart].fetch_sub(1, std::memory_order_release);
      droppedSends_.fetch_add(1, std::memory_order_relaxed);
      platform::CountDrop(platform::DropKind::kPeriodSend);
      return;
    } else {
      h = posted_.head.load(std::memory_order_relaxed);
    }
  }
  cell->posted = posted;
  cell->sequence.store(h + 1, std::memory_order_release);
  handovers_.fetch_add(1, std::memory_order_acq_rel);
  if (eventMutex_.try_lock()) ReleaseEvents();
}

// The GUI thread and the audio thread (drum notes of the clip tracks) post events while the
// MIDI threads deliver theirs: one allocator, one turn at a time.
void CAudioProcess::PostEvent(const EngineEvent* event) {
  if (event == nullptr) return;
  if (event->part <= 3) {
    if (engine_ == nullptr) return;
  } else if (event->part == audio_routing::kDrumPart) {
    if (drums_ == nullptr) return;
  } else {
    return;
  }
  Posted posted;
  posted.kind = Posted::kPost;
  posted.event = *event;
  Send(posted);
}

void CAudioProcess::SendMidi(int part, int status, int data1, int data2, PartMidiSettings* settings) {
  const PartMidiMessage message{static_cast<uint8_t>(part), static_cast<uint8_t>(status), static_cast<uint8_t>(data1),
                                static_cast<uint8_t>(data2)};
  MidiToEngine(&message, settings);
}

void CAudioProcess::SetEngineParamDirect(uint32_t uid, unsigned value) {
  if (engine_ != nullptr) engine_->SetParam(1, 1, uid, static_cast<float>(value));
}

void CAudioProcess::MidiToEngine(const PartMidiMessage* message, PartMidiSettings* settings) {
  if (message == nullptr) return;
  // Without a record the conversion reads a fresh part's values and writes nothing back.
  const PartMidiSettings& s = settings != nullptr ? *settings : audio_routing::kNoSettings;
  EngineEvent e{};
  e.type = kEventNone;
  e.part = message->part;
  const uint8_t status = message->status;
  const float v2 = static_cast<float>(message->data2) / 128.0f;
  auto noteFloats = [settings] {
    if (settings != nullptr) {
      settings->noteOnFloat = 0.0f;
      settings->noteOffFloat = 100.0f;
    }
  };
  switch (status & 0xF0) {
    case 0xB0:
      e.type = kEventControlChange;
      e.first.note = message->data1;
      e.second = message->data1 == 1 ? v2 * static_cast<float>(s.modAmount) : v2;
      break;
    case 0x90:
      e.first.note = message->data1;
      if (message->data2 > 0) {
        e.type = kEventNoteOn;
        noteFloats();
        e.second = VelocityCurve(v2, s.velocityCurve);
      } else {
        e.type = kEventNoteOff;
        e.second = 0.0f;
      }
      break;
    case 0x80:
      e.type = kEventNoteOff;
      e.first.note = message->data1;
      noteFloats();
      e.second = VelocityCurve(v2, s.velocityCurve);
      break;
    case 0xA0:
      e.type = kEventPolyPressure;
      e.first.note = message->data1;
      e.second = v2;
      break;
    case 0xD0:
      e.type = kEventChannelPressure;
      e.first.value = static_cast<float>(message->data1);
      break;
    case 0xE0: {
      const int16_t b = static_cast<int16_t>((message->data1 & 0x7F) + message->data2 * 128);
      const float x = static_cast<float>(b) / 8192.0f - 1.0f;
      const float range = x > 0.0f ? s.bendUp : s.bendDown;
      e.type = kEventPitchBend;
      e.first.value = range / 12.0f * x;
      platform::LogPrintf("bend:%d, pitch_offset:%f B1:%02X B2:%02X\n", b, static_cast<double>(e.first.value),
                          message->data1, message->data2);
      break;
    }
    case 0xC0:
      e.type = kEventProgramChange;
      e.first.program = static_cast<int16_t>(message->data1);
      break;
    default:
      switch (status & 0x0F) {
        case 8: e.type = kEventClock; break;
        case 10: e.type = kEventStart; break;
        case 11: e.type = kEventContinue; break;
        case 12:
        case 15: e.type = kEventStop; break;
        default: break;
      }
      break;
  }
  DeliverEvent(e, *message);
}

void CAudioProcess::DeliverEvent(const EngineEvent& e, const PartMidiMessage& message) {
  if (e.part > 3 && e.part != audio_routing::kDrumPart) return;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  Posted posted;
  posted.kind = Posted::kDeliver;
  posted.event = e;
  posted.message = message;
  Send(posted);
  midiMicros_[1].store(audio_routing::MicrosSince(start), std::memory_order_relaxed);
}
