#include "midi/ClipMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/XmlWriter.h"
#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "midi/TrackServices.h"

namespace {
namespace clip_master {

// Colours of the launch buttons.
constexpr int kLedOff = 0;
constexpr int kLedOn = 1;
constexpr int kLedPending = 2;
constexpr int kShiftLed = 7;  // the last launch button shows shift

}  // namespace clip_master
}  // namespace

ClipMaster::ClipMaster(CClipCore* core_) : core(core_) {}

void ClipMaster::Clear() {
  std::unique_ptr<CInstrument> old[kTracks];
  TakeTracks(old, nullptr, true);
  // Destroyed outside the lock: freeing eight clips is no work for the clock to wait on.
}

void ClipMaster::Drop() {
  std::unique_ptr<CInstrument> old[kTracks];
  TakeTracks(old, nullptr, false);
}

void ClipMaster::EndSounding() {
  uint8_t keys[kTracks][128];
  int counts[kTracks] = {};
  {
    auto lock = Lock();
    for (int t = 0; t < kTracks; ++t)
      if (tracks[t]) counts[t] = tracks[t]->TakeSounding(keys[t]);
  }
  TrackServices& out = core->Services();
  for (int t = 0; t < kTracks; ++t)
    for (int i = 0; i < counts[t]; ++i) out.TrackNoteOff(t, keys[t][i]);
}

void ClipMaster::TakeTracks(std::unique_ptr<CInstrument> (&old)[kTracks], std::unique_ptr<CInstrument> (*made)[kTracks],
                            bool release) {
  // A track deleted with notes sounding would leave them sounding for good: nothing else
  // knows to end them. Its keys are taken under the lock and their note-offs sent after it,
  // as a stop does, so that no note call holds the clock up.
  uint8_t keys[kTracks][128];
  int counts[kTracks] = {};
  {
    auto lock = Lock();
    for (int t = 0; t < kTracks; ++t) {
      if (tracks[t]) counts[t] = tracks[t]->TakeSounding(keys[t]);
      old[t] = std::move(tracks[t]);
      if (made == nullptr) continue;
      tracks[t] = std::move((*made)[t]);
      // The tracks launch on the master's quantum, as they do once the set is stored and
      // loaded again.
      if (tracks[t]) tracks[t]->SetBarLength(barTicks);
    }
  }
  if (!release) return;
  TrackServices& out = core->Services();
  for (int t = 0; t < kTracks; ++t)
    for (int i = 0; i < counts[t]; ++i) out.TrackNoteOff(old[t]->Track(), keys[t][i]);
}

void ClipMaster::XMLStoreMaster(XmlWriter& writer) {
  writer.AddAttribute("qn2c", std::to_string(GetBarQuarters()));
  writer.AddAttribute("bpm", std::to_string(bpm.load(std::memory_order_relaxed)));
  writer.WriteComment("Clip Master");
  writer.BeginElement("MASTER");
}

void ClipMaster::Install(int t, std::unique_ptr<CInstrument> instrument) {
  if (t < 0 || t >= kTracks) return;
  // The caller holds the lock, as the clock does when a clip stops and ends its notes.
  if (tracks[t]) tracks[t]->Stop();
  tracks[t] = std::move(instrument);
}

void ClipMaster::SetBarLength(int quarters) {
  // A quantum of 0 would stop every tick at a division by zero; one from a file is ignored.
  if (quarters <= 0 || quarters > kMaxBarQuarters) return;
  std::lock_guard<platform::PiMutex> lock(mutex);
  SetBarLengthLocked(quarters);
}

void ClipMaster::SetBarLengthLocked(int quarters) {
  barTicks = quarters * kTicksPerQuarter;
  for (auto& t : tracks)
    if (t) t->SetBarLength(barTicks);
}

void ClipMaster::OnClockStep(int tick, int arg) {
  if (pendingButtonLed != -1 && barTicks > 0 && core->Tick() % barTicks == 0) {
    if (LaunchCtrl* c = core->Ctrl()) c->SetTrackLed(pendingButtonLed, clip_master::kLedOff);
    pendingButtonLed = -1;
  }
  for (auto& t : tracks)
    if (t) t->OnClock(tick, arg);
}

int ClipMaster::OnControllerInput(int channel, int status, int data1, int data2) {
  LaunchCtrl* c = core->Ctrl();
  if (!c) return 0;
  const uint8_t d1 = static_cast<uint8_t>(data1), d2 = static_cast<uint8_t>(data2);
  // The driver's own hook may re-send its whole LED picture with waits between messages:
  // it runs before the lock so the clock does not wait for it.
  if (c->OnMidiInput(channel, status, d1, d2)) return 1;
  if (!c->IsNotControlChange(channel, status)) return 0;

  std::lock_guard<platform::PiMutex> lock(mutex);
  c = core->Ctrl();
  if (!c) return 0;
  if (shift && c->IsFunctionButton(channel, status, d1, d2)) {
    for (auto& t : tracks) {
      if (!t) continue;
      t->StopAllScenes();
      c->SetTrackLed(clip_master::kShiftLed, clip_master::kLedOff);
    }
    return 1;
  }
  // The driver writes the pressed state only when it decodes one (some write it always).
  int pressed = shift;
  const int isShift = c->DecodeShift(channel, status, d1, d2, pressed);
  shift = static_cast<uint8_t>(pressed);
  if (isShift) {
    c->SetTrackLed(clip_master::kShiftLed, shift ? clip_master::kLedOn : clip_master::kLedOff);
    return 1;
  }
  int button = 0;
  if (c->DecodeTrackButton(channel, status, d1, d2, button)) {
    shift = 0;
    c->SetTrackLed(button, clip_master::kLedPending);
    pendingButtonLed = button;
    for (auto& t : tracks)
      if (t) t->LaunchScene(button);
    running = 1;
    return 1;
  }
  for (auto& t : tracks)
    if (t) t->OnPadInput(channel, status, data1, data2);
  return 1;
}

void ClipMaster::CreateDefault() {
  std::unique_ptr<CInstrument> made[kTracks];
  for (int t = 0; t < kTracks; ++t) {
    auto seq = std::make_unique<CInstrumentSeq>(core, t);
    if (t < 4) {
      for (int clip = 0; clip < 2; ++clip) {
        char name[8];
        std::snprintf(name, sizeof name, "%d %c", clip + 1, 'A' + t);
        seq->Clip(clip).name = name;
        seq->CreateClip(clip, kClipArpeggiator);
      }
    } else if (t == 4) {
      seq->Clip(0).name = "D1";
      seq->CreateClip(0, kClipTrigger);
    }
    made[t] = std::move(seq);
  }
  std::unique_ptr<CInstrument> old[kTracks];
  TakeTracks(old, &made, true);
}

void ClipMaster::SetTempo(double value) {
  if (!(value == value)) return;
  const double held = std::clamp(std::round(value), static_cast<double>(kMinBpm), static_cast<double>(kMaxBpm));
  bpm.store(static_cast<int32_t>(held), std::memory_order_relaxed);
}
