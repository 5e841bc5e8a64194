/*
 * Adapts one CSynthEngine to the IAudioProcess interface. MakeSynthEngine builds the wrapper and
 * stores the swap and release callbacks, then init creates the engine and wires both in, so those
 * callbacks must be set before init. OnEvent sends each event type through a table of handlers.
 * The parameter, modulation and sample setters forward to the engine, converting a few units or
 * addresses on the way. Most forwarders dereference the engine unchecked, so init must come first.
 */
#include "audio/CKLTSynthEngine.h"

#include <cstdio>

#include "platform/LogSink.h"

namespace {
namespace cklt_synth_engine {

using Handler = void (*)(CSynthEngine& e, const EngineEvent& ev);

// Channel pressure 0..127 becomes controller 255 on a square law: 64 gives 1.0.
float PressureValue(float v) {
  // Scales by 1/64 before squaring, so 32 gives 0.25 and 127 gives about 3.94.
  const float x = v * 0.015625f;
  return x * x;
}

struct EventRow {
  int32_t type;
  Handler handler;  // null: ignored
};
// OnEvent scans these rows in order and stops at the first whose type matches; a type with no row
// is logged as unknown.
constexpr EventRow kEventRows[] = {
    {kEventNoteOn, [](CSynthEngine& e, const EngineEvent& ev) { e.NoteOn(ev.part, ev.first.note, ev.second); }},
    {kEventNoteOff, [](CSynthEngine& e, const EngineEvent& ev) { e.NoteOff(ev.part, ev.first.note); }},
    {kEventControlChange,
     [](CSynthEngine& e, const EngineEvent& ev) { e.ControlChange(ev.part, ev.first.note, ev.second); }},
    {kEventPitchBend, [](CSynthEngine& e, const EngineEvent& ev) { e.PitchBend(ev.part, ev.first.value); }},
    {kEventPolyPressure,
     [](CSynthEngine& e, const EngineEvent& ev) { e.PolyAftertouch(ev.part, ev.first.note, ev.second); }},
    {kEventChannelPressure,
     [](CSynthEngine& e, const EngineEvent& ev) {
       e.ControlChange(ev.part, CSynthEngine::kPressure, PressureValue(ev.first.value));
     }},
    {kEventClock, nullptr},
    {kEventStart, nullptr},
    {kEventContinue, nullptr},
    {kEventStop, [](CSynthEngine& e, const EngineEvent& ev) { e.ResetPart(ev.part); }},
};

}  // namespace cklt_synth_engine
}  // namespace

// Destroy runs on the engine before the unique_ptr deletes it; a wrapper that was never
// initialised skips both.
CKLTSynthEngine::~CKLTSynthEngine() {
  if (engine_) engine_->Destroy();
  engine_.reset();
}

void CKLTSynthEngine::init(tagPluginAttr attr, EngineLogFn log) {
  attr_ = attr;
  log_ = log;
  engine_ = std::make_unique<CSynthEngine>();
  engine_->Create(attr.rate, static_cast<uint32_t>(attr.frames));
  // The relay reads swap_ each time the engine reports, so it uses whatever callback is installed
  // at that moment; an empty one drops the progress.
  engine_->SetProgressCallback([this](int part, int value) {
    if (swap_) swap_(part, value);
  });
  // The release query is copied into the engine here, so a SetReleasesWaiting after init does not
  // reach it.
  engine_->SetReleasesWaiting(releasesWaiting_, releasesContext_);
}

void CKLTSynthEngine::Render(float** partOutputs, int pedalSwitch, float pedalLevel) {
  engine_->MixParts(partOutputs, pedalSwitch, pedalLevel);
}

void CKLTSynthEngine::RenderWorker(float** scratch, int thread) { engine_->RenderVoices(scratch, thread); }

void CKLTSynthEngine::OnEvent(const EngineEvent* event) {
  // Before init, or for a null event, the event is dropped.
  if (!engine_ || !event) return;
  for (const cklt_synth_engine::EventRow& row : cklt_synth_engine::kEventRows) {
    if (row.type != event->type) continue;
    // A row with a null handler swallows the event without logging, as clock, start and continue
    // do.
    if (row.handler) row.handler(*engine_, *event);
    return;
  }
  // Program changes come here too, from any sender, real-time ones among them: a real-time
  // thread writes no file, its line waits in the log's ring.
  char line[40];
  // The prefix, the text and any int32 type take at most 27 characters, so the 40-byte buffer
  // never truncates.
  std::snprintf(line, sizeof line, "%s ??? Type %d\n", "[KLT]", event->type);
  platform::LogError(line);
}

void CKLTSynthEngine::OnClock(unsigned tick, float bpm) { engine_->OnClock(tick, bpm); }

void CKLTSynthEngine::SetParam(int rt, int part, uint32_t uid, float value) {
  // Bits 12 to 15 of the uid go as a separate field ahead of the full uid: uid 0x3A05 gives 3.
  engine_->SetParam(rt, part, static_cast<int>((uid >> 12) & 0xFu), value, uid);
}

void CKLTSynthEngine::SetModRoute(int rt, int part, int route, float amount, int source, int destination, int mode,
                                  float) {
  // Amounts arrive in percent and reach the engine as fractions, so 50 becomes 0.5; the last
  // argument is ignored.
  engine_->SetModRoute(rt, part, route, amount * 0.01f, source, destination, mode);
}

void CKLTSynthEngine::SetModAmount(int part, int route, float amount) {
  engine_->SetModAmount(part, route, amount * 0.01f);
}

void CKLTSynthEngine::SetSample(int rt, int part, uint32_t, MultiWaveReader* set) { engine_->SetSample(rt, part, set); }

void CKLTSynthEngine::SetLfoWave(int rt, int part, int lfo, const char* bytes, int count) {
  engine_->SetLfoWave(rt, part, lfo, bytes, static_cast<unsigned>(count));
}

void CKLTSynthEngine::SetWavetable(int rt, int part, int oscillator, WaveTable* table) {
  engine_->SetWavetable(rt, part, oscillator, table);
}

void* CKLTSynthEngine::GetPartVoiceState(int part) { return engine_->LatestVoice(part); }

void* CKLTSynthEngine::GetVoiceAllocState(int) {
  // The engine's table is const, and the interface hands it out as a mutable void pointer.
  return const_cast<VoiceAllocEntry*>(engine_->AllocationTable());
}

void CKLTSynthEngine::TriggerSwap(int part) { engine_->TriggerSwap(part); }

int CKLTSynthEngine::IsSwapPending(int part) { return engine_->IsSwapPending(part); }

void CKLTSynthEngine::ClearShadowBank(int part, int arg) { engine_->ClearShadowBank(part, arg); }

void CKLTSynthEngine::StreamStopped() {
  // Unlike most forwarders, this one tolerates a wrapper that was never initialised.
  if (engine_) engine_->StreamStopped();
}

void* CKLTSynthEngine::GetVoice(int n) { return engine_->GetVoice(n); }

IAudioProcess* MakeSynthEngine(EngineSwapFn onSwap, EngineReleasesFn releasesWaiting, void* context) {
  // The caller owns the returned object and must call init on it before rendering.
  auto* engine = new CKLTSynthEngine();
  // The C callback gets the shared context as its first argument; with no onSwap, swap_ stays
  // empty and progress is dropped.
  if (onSwap) engine->SetSwapCallback([onSwap, context](int part, int value) { onSwap(context, part, value); });
  engine->SetReleasesWaiting(releasesWaiting, context);
  return engine;
}
