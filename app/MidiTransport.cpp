/*
 * Routes incoming MIDI to the parts, the drum part and the external track, and runs the transport
 * clock from the audio period. RouteMidi takes clock and transport bytes aside, then reads each
 * part's input settings from fixed settings rows and sends matching notes to the audio process or
 * to a clip track. The held_ records remember where every note-on went, so its pressure and
 * note-off follow it even after the settings or the clip tracks change. Clip tracks play back
 * through TrackNoteOn and TrackNoteOff, which remember the external output per key the same way.
 * The audio hooks call TransportTick every cycle, which steps the transport from the internal
 * tempo, while an external clock steps it once per clock byte instead.
 */
#include "app/MidiTransport.h"

#include <time.h>

#include <cmath>
#include <mutex>

#include "app/PedalPort.h"
#include "app/host/HostUIManager.h"
#include "audio/CAudioProcess.h"
#include "data/CDeviceConfig.h"
#include "data/CSettings.h"
#include "midi/CClipCore.h"
#include "midi/CMidiDev.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "toolkit/CCANDev.h"

namespace {
namespace midi_transport {

// Rows of the settings table never move, so each setting's row is known at compile time.
constexpr int Row(uint32_t ctrl, uint32_t part) {
  // A linear search, evaluated by the compiler; -1 means no such row, which the static_asserts
  // below turn into a build error for the shared rows.
  for (int i = 0; SettingsTable[i].ctrl != kSettingsEnd; ++i)
    if (SettingsTable[i].ctrl == ctrl && SettingsTable[i].part == part) return i;
  return -1;
}

// The per-input settings of parts A-D and of the external track ET1 (instance 10).
struct InputRows {
  int in, start, end, octave, bendUp, bendDown, curve;
};
constexpr int kEt1 = 10;
constexpr InputRows kPartRows[MidiTransport::kParts] = {
    {Row(0xC8, 0), Row(0xC9, 0), Row(0xCA, 0), Row(0xCB, 0), Row(0xCC, 0), Row(0xCD, 0), Row(0xCE, 0)},
    {Row(0xC8, 1), Row(0xC9, 1), Row(0xCA, 1), Row(0xCB, 1), Row(0xCC, 1), Row(0xCD, 1), Row(0xCE, 1)},
    {Row(0xC8, 2), Row(0xC9, 2), Row(0xCA, 2), Row(0xCB, 2), Row(0xCC, 2), Row(0xCD, 2), Row(0xCE, 2)},
    {Row(0xC8, 3), Row(0xC9, 3), Row(0xCA, 3), Row(0xCB, 3), Row(0xCC, 3), Row(0xCD, 3), Row(0xCE, 3)},
};
// ET1 has no bend rows; RouteToEt1 reads only its input, range and octave, so the -1 entries are
// never used.
constexpr InputRows kEt1Rows = {Row(0xC8, kEt1), Row(0xC9, kEt1), Row(0xCA, kEt1), Row(0xCB, kEt1), -1, -1,
                                Row(0xCE, kEt1)};
// The output of the external tracks ET1 and ET2 (tracks 5 and 6).
constexpr int kExternalOut[2] = {Row(0xCF, 10), Row(0xCF, 11)};
constexpr int kClockSource = Row(0xD0, 15);
constexpr int kClockSendOut = Row(0xD1, 15);
constexpr int kTransportIn = Row(0xD2, 15);
constexpr int kTransportOut = Row(0xD3, 15);
static_assert(kClockSource >= 0 && kClockSendOut >= 0 && kTransportIn >= 0 && kTransportOut >= 0);
static_assert(kEt1Rows.in >= 0 && kExternalOut[0] >= 0 && kExternalOut[1] >= 0);

constexpr int kDrumPart = 9;
constexpr int kDrumChannel = 9;
constexpr int kDrumTrack = 4;
constexpr int kEt1Track = 5;
constexpr int kNoPort = 255;
constexpr int kStopCode = 12;
constexpr int kTrackNoteFlag = 0x80;
constexpr int kLedCountdown = 15;
// Every this many periods TransportTick raises pendingTick_.
constexpr int kPendingTickPeriods = 34;
constexpr uint16_t kBeatPulseId = 32;
constexpr int kStepsPerBeat = 24;
constexpr float kPeriodSeconds = 0.0026666666f;
constexpr int kPortKindDevice = 0;  // the DIN/USB port
constexpr int kPortKindAlsa = 1;    // a raw-MIDI port

// A held key's record: bit 31 marks it, bit 27 that a clip track took the note-on, then the
// "Out" setting (8 bits), the key sent (7) and the source's port (8) and channel (4). Ports are
// 0-254: 255 is none.
constexpr uint32_t kHeldOnTrack = 1u << 27;
// Packs a held key's record. Example: port 2, channel 3, key 60, out 0x21 gives 0x80000000 |
// 0x21<<19 | 60<<12 | 2<<4 | 3 = 0x810BC023; the low 12 bits (0x023) name the source, and TakeHeld
// compares only these.
constexpr uint32_t Held(int port, int channel, int key, int out, bool onTrack = false) {
  return 0x80000000u | (onTrack ? kHeldOnTrack : 0u) | (static_cast<uint32_t>(out & 0xFF) << 19) |
         (static_cast<uint32_t>(key & 0x7F) << 12) | (static_cast<uint32_t>(port & 0xFF) << 4) |
         static_cast<uint32_t>(channel & 0x0F);
}
constexpr int HeldKey(uint32_t h) { return static_cast<int>((h >> 12) & 0x7F); }
constexpr int HeldOut(uint32_t h) { return static_cast<int>((h >> 19) & 0xFF); }

struct TransportLine {
  int status;
  const char* text;
};
// RouteMidi matches a status against this table to find its log line.
constexpr TransportLine kTransportLines[] = {
    {0xFA, "MIDI: Start\n"},
    {0xFB, "MIDI: Continue\n"},
    {0xFC, "MIDI: Stop\n"},
};

}  // namespace midi_transport
}  // namespace

MidiTransport::MidiTransport(const AppLinks& links, CSettings& settings, CDeviceConfig& deviceConfig,
                             MsgFifo<MidiFifoEntry, kMidiFifoSlots>& fifo, MidiOverflow& overflow,
                             std::atomic<bool>& pendingTick, ProgramChangeFn programChange)
    : links_(links),
      settings_(settings),
      deviceConfig_(deviceConfig),
      midiFifo_(fifo),
      midiOverflow_(overflow),
      pendingTick_(pendingTick),
      programChange_(std::move(programChange)) {}

// Nanoseconds on the monotonic clock, so wall-clock changes do not disturb period timing.
int64_t MidiTransport::MonotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// ---- where incoming MIDI goes --------------------------------------------------------------

// A settings file may hold any float; the board's conversion gives every one an integer.
int MidiTransport::Setting(int row) const { return arm::ToInt32(settings_.GetValue(row)); }

// The input setting packs port+1 in the high bits and the channel in the low nibble, so values
// 0-15 mean no input. Example: cfg 0x23 matches port 1, channel 3.
bool MidiTransport::InputMatches(int cfg, int port, int channel) {
  return port != midi_transport::kNoPort && cfg > 15 && (cfg & 0x0F) == channel && (cfg >> 4) == port + 1;
}

// Clock bytes return before the LED, the monitors and the parts; transport bytes are shown on the
// line monitor and logged, but reach no part.
void MidiTransport::RouteMidi(int /*source*/, int port, int channel, int status, int data1, int data2) {
  if (status == 0xF8) {
    OnMidiClock();
    return;
  }
  for (const midi_transport::TransportLine& line : midi_transport::kTransportLines) {
    if (line.status != status) continue;
    OnMidiTransport(status);
    MonitorMidi(port, channel, status, data1, data2, true);
    platform::LogWrite(line.text);
    return;
  }
  // The LED stays lit until AudioCycleTick has counted this value down.
  if (links_.pedal != nullptr) links_.pedal->SetLed(0, 1);
  ledCountdown_.store(midi_transport::kLedCountdown, std::memory_order_relaxed);
  MonitorMidi(port, channel, status, data1, data2, true);

  // Only notes reach the drum part: status & 0xEF keeps 0x80 and 0x90 (0x90 & 0xEF = 0x80) and
  // rejects pressure, CC and the rest. The parts never see this channel.
  if (channel == midi_transport::kDrumChannel) {
    if ((status & 0xEF) == 0x80 && links_.audio != nullptr)
      links_.audio->SendMidi(midi_transport::kDrumPart, status, data1, data2, nullptr);
  } else {
    for (int i = 0; i < kParts; ++i) RouteToPart(i, port, channel, status, data1, data2);
  }
  // The external track listens on its own input whatever the parts do with the channel.
  RouteToEt1(port, channel, status, data1, data2);
}

// Every controller goes to the pages for each part before the input check, tagged with the part's
// configured channel rather than the incoming one.
void MidiTransport::RouteToPart(int part, int port, int channel, int status, int data1, int data2) {
  const midi_transport::InputRows& rows = midi_transport::kPartRows[part];
  const int cfg = Setting(rows.in);
  if (status == 0xB0) PostMidiCC(part, cfg & 0x0F, data1, data2);
  // Taken before the input check, so a key pressed under the old input setting still ends its note
  // after the setting changed.
  const uint32_t heldRecord = TakeHeld(part, port, channel, status, data1, data2);
  const bool held = heldRecord != 0;
  // A pedal that holds notes (damper, sostenuto) is let go where it was pressed, as a key is.
  const bool pedal = status == 0xB0 && (data1 == 64 || data1 == 66);
  std::atomic<uint32_t>* pedalDown = pedal ? &pedals_[part][data1 == 66 ? 1 : 0] : nullptr;
  uint32_t pressedHere = midi_transport::Held(port, channel, 0, 0);
  // The pedal is released only by the port and channel that pressed it: the compare-exchange
  // clears the slot just when it holds that source's record, and such a release passes even if the
  // input no longer matches.
  const bool pedalUp = pedal && data2 < 64 && pedalDown->compare_exchange_strong(pressedHere, 0, std::memory_order_relaxed);
  if (!held && !pedalUp && !InputMatches(cfg, port, channel)) return;
  // Recorded only after the input check, so a pedal from a source that does not feed this part is
  // never remembered here.
  if (pedal && data2 >= 64) pedalDown->store(midi_transport::Held(port, channel, 0, 0), std::memory_order_relaxed);

  PartEventSettings record;
  // The settings are read anew for each message, so a change on the panel applies to the next
  // event.
  record.octave = static_cast<uint8_t>(Setting(rows.octave));
  record.start = static_cast<uint8_t>(Setting(rows.start));
  record.end = static_cast<uint8_t>(Setting(rows.end));
  record.midi.bendUp = static_cast<uint8_t>(Setting(rows.bendUp));
  record.midi.bendDown = static_cast<uint8_t>(Setting(rows.bendDown));
  record.midi.velocityCurve = settings_.GetValue(rows.curve);
  MonitorMidi(port, part, status, data1, data2, false);

  switch (status) {
    case 0x80:
    case 0x90:
    case 0xA0: {
      // A held key skips the range check: its note-on already passed it, and the range may have
      // changed since.
      if (!held && (data1 < record.start || data1 > record.end)) return;
      // The octave setting is read as a signed byte: 0xFE is -2, so key 60 becomes 60 - 24 = 36. A
      // held key reuses the key its note-on sent.
      const int key = held ? midi_transport::HeldKey(heldRecord) : data1 + 12 * static_cast<int8_t>(record.octave);
      // A transposed key past the MIDI range would wrap to an unrelated note.
      if (key < 0 || key > 127) return;
      // The slot is indexed by the incoming key, not the transposed one, so the note-off with the
      // same key finds it. A clip track that takes the note keeps it from the audio process.
      if (status == 0x90 && data2 > 0) {
        const bool onTrack = clipCore_ != nullptr && clipCore_->TrackNoteInput(part, channel, status, key, data2);
        held_[part][data1].store(midi_transport::Held(port, channel, key, 0, onTrack), std::memory_order_relaxed);
        if (!onTrack && links_.audio != nullptr) links_.audio->SendMidi(part, status, key, data2, &record.midi);
        return;
      }
      // A held key's note-off and pressure go where its note-on went, though a clip started or
      // stopped on the part's track meanwhile: the part, or the track that took it.
      const bool onTrack = held ? (heldRecord & midi_transport::kHeldOnTrack) != 0
                                : clipCore_ != nullptr && clipCore_->TrackNoteInput(part, channel, status, key, data2);
      // The track gets the note-off or pressure, and the audio process gets nothing.
      if (held && onTrack) {
        if (clipCore_ != nullptr) clipCore_->TrackNoteInput(part, channel, status, key, data2);
        return;
      }
      if (!onTrack && links_.audio != nullptr) links_.audio->SendMidi(part, status, key, data2, &record.midi);
      return;
    }
    case 0xC0:
      if (programChange_) programChange_(part, data1);
      return;
    // Controllers, bend and channel pressure go to the part with its bend range and velocity curve
    // in record.midi.
    default:
      if (links_.audio != nullptr) links_.audio->SendMidi(part, status, data1, data2, &record.midi);
  }
}

// Slot kParts of held_ belongs to ET1. Its record carries the output, so a note-off goes to the
// port the note-on went to even after the output setting changed.
void MidiTransport::RouteToEt1(int port, int channel, int status, int data1, int data2) {
  if (status != 0x80 && status != 0x90) return;
  const uint32_t h = TakeHeld(kParts, port, channel, status, data1, data2);
  if (h != 0) {
    // Where the note-on went: the track that took it, or the port.
    if ((h & midi_transport::kHeldOnTrack) != 0) {
      if (clipCore_ != nullptr) clipCore_->TrackNoteInput(midi_transport::kEt1Track, channel, status, midi_transport::HeldKey(h), data2);
    } else {
      SendExternalTo(midi_transport::HeldOut(h), status, midi_transport::HeldKey(h), data2);
    }
    return;
  }
  if (!InputMatches(Setting(midi_transport::kEt1Rows.in), port, channel)) return;
  if (data1 < Setting(midi_transport::kEt1Rows.start) || data1 > Setting(midi_transport::kEt1Rows.end)) return;
  const int key = data1 + 12 * static_cast<int8_t>(Setting(midi_transport::kEt1Rows.octave));
  if (key < 0 || key > 127) return;
  const int out = Setting(midi_transport::kExternalOut[0]);
  // Asked for note-offs too, so a track that took a note-on without a record still gets its
  // note-off.
  const bool onTrack = clipCore_ != nullptr && clipCore_->TrackNoteInput(midi_transport::kEt1Track, channel, status, key, data2);
  if (status == 0x90 && data2 > 0)
    held_[kParts][data1].store(midi_transport::Held(port, channel, key, out, onTrack), std::memory_order_relaxed);
  if (!onTrack) SendExternalTo(out, status, key, data2);
}

// Returns the record only for a note-off (a note-on of velocity 0 counts as one) or pressure from
// the source that pressed the key; anything else returns 0.
uint32_t MidiTransport::TakeHeld(int input, int port, int channel, int status, int data1, int data2) {
  const bool off = status == 0x80 || (status == 0x90 && data2 == 0);
  if ((!off && status != 0xA0) || data1 < 0 || data1 > 127) return 0;
  std::atomic<uint32_t>& slot = held_[input][data1];
  const uint32_t h = slot.load(std::memory_order_relaxed);
  if (h == 0 || (h & 0xFFF) != (midi_transport::Held(port, channel, 0, 0) & 0xFFF)) return 0;
  // The key's pressure reaches the note it pressed; the record stays for its note-off.
  if (!off) return h;
  // Only the thread that takes the record ends the note: another source's key stays held.
  uint32_t expected = h;
  // Two threads can bring the same note-off; only the one whose compare-exchange clears the slot
  // gets the record and ends the note, the other returns 0.
  if (!slot.compare_exchange_strong(expected, 0, std::memory_order_relaxed)) return 0;
  return h;
}

// The output packs the port index plus one in the high bits and the channel in the low nibble, as
// the input settings do; an unknown port sends nothing.
void MidiTransport::SendExternalTo(int out, int status, int data1, int data2) {
  const int index = (out >> 4) - 1;
  const MidiPortConfig* config = deviceConfig_.Port(index);
  if (config == nullptr) return;
  const int channel = out & 0x0F;
  // Port type 0 goes out through the DIN/USB device, type 1 through the raw-MIDI ports; any other
  // type sends nothing.
  if (config->Type == midi_transport::kPortKindDevice) {
    if (links_.midi != nullptr)
      links_.midi->SendMessage(channel, status, static_cast<uint8_t>(data1), static_cast<uint8_t>(data2));
  } else if (config->Type == midi_transport::kPortKindAlsa) {
    // The device the devices page opened for this port by its name, wherever the scan put it.
    if (midiPorts_ != nullptr)
      midiPorts_->SendShortNamed(index, channel, status, static_cast<uint8_t>(data1), static_cast<uint8_t>(data2));
  }
}

// ---- what the clip tracks play ---------------------------------------------------------------

void MidiTransport::TrackNoteOn(int track, int key, int velocity, int cv1, int cv2, int cv3) {
  if (track < 0 || track >= ClipMaster::kTracks) return;
  // Tracks 5 and 6 play to external outputs. The output is kept per key so TrackNoteOff sends to
  // the same one.
  if (track >= midi_transport::kEt1Track) {
    const int external = track - midi_transport::kEt1Track;
    const int out = Setting(midi_transport::kExternalOut[external]);
    if (key >= 0 && key <= 127) trackOut_[external][key].store(static_cast<uint8_t>(out), std::memory_order_relaxed);
    SendExternalTo(out, 0x90, key, velocity);
  } else if (links_.audio != nullptr) {
    // The drum track plays the drum part; after the note-on, controllers 117-119 carry the three
    // CV values.
    const int part = track == midi_transport::kDrumTrack ? midi_transport::kDrumPart : track;
    links_.audio->SendMidi(part, 0x90, key, velocity, nullptr);
    links_.audio->SendMidi(part, 0xB0, 117, cv1, nullptr);
    links_.audio->SendMidi(part, 0xB0, 118, cv2, nullptr);
    links_.audio->SendMidi(part, 0xB0, 119, cv3, nullptr);
  }
  // The 0x80 flag in the channel marks a track note for the key monitor.
  const int shown = track == midi_transport::kDrumTrack ? midi_transport::kDrumPart : track;
  MonitorMidi(0, shown | midi_transport::kTrackNoteFlag, 0x90, key, velocity, false);
}

// Key offsets for the parts and ET1 follow their octave setting (1 gives +12); the drum track and
// ET2 get 0.
int MidiTransport::TrackKeyOffset(int track) const {
  if (track >= 0 && track < kParts) return 12 * static_cast<int8_t>(Setting(midi_transport::kPartRows[track].octave));
  if (track == midi_transport::kEt1Track) return 12 * static_cast<int8_t>(Setting(midi_transport::kEt1Rows.octave));
  return 0;
}

void MidiTransport::TrackNoteOff(int track, int key) {
  if (track < 0 || track >= ClipMaster::kTracks) return;
  if (track >= midi_transport::kEt1Track) {
    const int external = track - midi_transport::kEt1Track;
    // Where the note-on went, whatever the output became since (the panel, a song load).
    const int went = key >= 0 && key <= 127 ? trackOut_[external][key].exchange(0, std::memory_order_relaxed) : 0;
    SendExternalTo(went != 0 ? went : Setting(midi_transport::kExternalOut[external]), 0x80, key, 0);
  } else if (links_.audio != nullptr) {
    links_.audio->SendMidi(track == midi_transport::kDrumTrack ? midi_transport::kDrumPart : track, 0x80, key, 0, nullptr);
  }
  const int shown = track == midi_transport::kDrumTrack ? midi_transport::kDrumPart : track;
  MonitorMidi(0, shown | midi_transport::kTrackNoteFlag, 0x80, key, 0, false);
}

void MidiTransport::TrackControlChange(int part, int controller, int value) {
  if (links_.audio != nullptr) links_.audio->SendMidi(part, 0xB0, controller, value, nullptr);
}

void MidiTransport::TriggerDrumNote(int /*step*/, int note, int velocity) { TriggerDrum(note, velocity); }

// Velocity is scaled by 0.01 (100 becomes 1.0) and posted as an engine event rather than sent as
// MIDI.
void MidiTransport::TriggerDrum(int note, int velocity) {
  if (links_.audio == nullptr) return;
  EngineEvent event{};
  event.type = kEventNoteOn;
  event.part = midi_transport::kDrumPart;
  event.first.note = static_cast<uint8_t>(note);
  event.second = static_cast<float>(velocity) * 0.01f;
  links_.audio->PostEvent(&event);
}

// ---- controllers -----------------------------------------------------------------------------

void MidiTransport::PostMidiCC(int part, int channel, int controller, int value) {
  MidiFifoEntry entry;
  entry.kind = 0xB0;
  entry.length = 4;
  entry.part = static_cast<uint8_t>(part);
  entry.data[0] = static_cast<uint8_t>(channel);
  entry.data[1] = static_cast<uint8_t>(controller);
  entry.data[2] = static_cast<uint8_t>(value);
  // While the overflow holds anything, every controller goes there too, so no older value reaches
  // the pages after a newer one; a full inbox starts it.
  if (midiOverflow_.Active() || !midiFifo_.Push(entry)) midiOverflow_.Keep(entry);
}

// ---- monitors --------------------------------------------------------------------------------

void MidiTransport::SetKeyMonitor(KeyMonitor* monitor) {
  std::lock_guard<platform::PiMutex> lock(keyMonitorMutex_);
  keyMonitor_ = monitor;
}

void MidiTransport::SetMidiLineMonitor(MidiLineMonitor* monitor) {
  std::lock_guard<platform::PiMutex> lock(lineMonitorMutex_);
  lineMonitor_ = monitor;
}

void MidiTransport::RemoveMidiLineMonitor(MidiLineMonitor* monitor) {
  std::lock_guard<platform::PiMutex> lock(lineMonitorMutex_);
  if (lineMonitor_ == monitor) lineMonitor_ = nullptr;
}

// Input lines wait for the line monitor's mutex; key displays only try theirs, as track notes come
// from the audio thread.
void MidiTransport::MonitorMidi(int port, int channel, int status, int data1, int data2, bool fromInput) {
  if (fromInput) {
    std::lock_guard<platform::PiMutex> lock(lineMonitorMutex_);
    if (lineMonitor_ != nullptr) lineMonitor_->AddMidiLine(port, channel, status, data1, data2);
    return;
  }
  // The audio thread (track notes) must not wait for a page: a missed key is only a
  // display glitch.
  std::unique_lock<platform::PiMutex> lock(keyMonitorMutex_, std::try_to_lock);
  if (lock.owns_lock() && keyMonitor_ != nullptr) keyMonitor_->ShowKey(channel, status, data1);
}

// ---- transport -------------------------------------------------------------------------------

void MidiTransport::StopTransport() {
  // Cleared first, so a clock step that comes in during the stop finds the transport stopped and
  // sends nothing.
  running_.store(0, std::memory_order_relaxed);
  if (Setting(midi_transport::kTransportOut) != 0 && links_.midi != nullptr) links_.midi->SendRealtime(midi_transport::kStopCode);
  if (clipCore_ == nullptr) return;
  ClipMaster& master = clipCore_->Master();
  // The note-offs go out after the clip mutexes are let go, so a note call that stands back
  // (its turn at the audio process) keeps no clock tick waiting.
  master.EndSounding();
  master.running.store(0, std::memory_order_relaxed);
}

// With transport input off, incoming start, continue and stop bytes are ignored. Start and
// continue only raise requests that the next TransportStep takes; stop acts at once.
void MidiTransport::OnMidiTransport(int status) {
  if (Setting(midi_transport::kTransportIn) == 0) return;
  if (status == 0xFA) {
    startRequest_.store(1, std::memory_order_relaxed);
  } else if (status == 0xFB) {
    continueRequest_.store(1, std::memory_order_relaxed);
  } else if (status == 0xFC) {
    StopTransport();
    platform::LogWrite("MIDI Trigger STOP\n");
  }
}

void MidiTransport::TogglePlay() {
  if (running_.load(std::memory_order_relaxed) == 0)
    startRequest_.store(1, std::memory_order_relaxed);
  else
    StopTransport();
}

// With an external clock source, each clock byte updates the tempo estimate (stored only when Add
// returns true) and advances one step, as MIDI clock sends 24 per quarter note, matching
// kStepsPerBeat.
void MidiTransport::OnMidiClock() {
  if (Setting(midi_transport::kClockSource) == 0) return;
  double tempo = tempo_.load(std::memory_order_relaxed);
  if (clockTempo_.Add(now_(), tempo)) tempo_.store(tempo, std::memory_order_relaxed);
  externalClock_.store(true, std::memory_order_relaxed);
  TransportStep();
}

// The internal clock adds a fraction of a step per period. Example: at 120 bpm a step lasts 60 /
// 120 / 24 = 0.0208 s, so each period adds about 0.128 and a step comes about every 7.8 periods.
// At most one step is taken per period.
void MidiTransport::TransportTick() {
  if (periodCounter_ % midi_transport::kPendingTickPeriods == 0) pendingTick_.store(true, std::memory_order_relaxed);
  settings_.TickDirty();
  deviceConfig_.TickDirty();
  if (Setting(midi_transport::kClockSource) == 0) {
    const float bpm = clipCore_ != nullptr ? static_cast<float>(clipCore_->Master().bpm.load(std::memory_order_relaxed)) : 120.0f;
    tempo_.store(bpm, std::memory_order_relaxed);
    // Float only: a tempo of 0 gives an infinite step time and no step, not a trap.
    stepAccumulator_ += midi_transport::kPeriodSeconds / (60.0f / bpm / midi_transport::kStepsPerBeat);
    if (stepAccumulator_ >= 1.0f) {
      stepAccumulator_ -= 1.0f;
      TransportStep();
    }
  }
  ++periodCounter_;
}

void MidiTransport::TransportStep() {
  // While stopped, a step only looks for a request; start wins over continue, and the step that
  // starts the transport does not tick the clips.
  if (running_.load(std::memory_order_relaxed) == 0) {
    const bool start = startRequest_.load(std::memory_order_relaxed) != 0;
    const bool resume = !start && continueRequest_.load(std::memory_order_relaxed) != 0;
    if (!start && !resume) return;
    running_.store(1, std::memory_order_relaxed);
    // Start rewinds the step count and sets the clip master running; continue keeps both where
    // they were.
    if (start) stepCounter_ = 0;
    if (Setting(midi_transport::kTransportOut) != 0 && links_.midi != nullptr) links_.midi->SendRealtime(start ? 10 : 11);
    if (start && clipCore_ != nullptr) clipCore_->Master().running.store(1, std::memory_order_relaxed);
    platform::LogWrite(start ? "MIDI Trigger START\n" : "MIDI Trigger CONTINUE\n");
    (start ? startRequest_ : continueRequest_).store(0, std::memory_order_relaxed);
    return;
  }
  // Each running step ticks the clips and the audio clock, sends a beat pulse on the CAN bus every
  // 24 steps, a clock byte out if enabled, and the step to the host.
  const uint32_t step = stepCounter_;
  if (clipCore_ != nullptr) clipCore_->OnTransportTick(static_cast<int>(step));
  if (links_.audio != nullptr) links_.audio->OnClock(step, static_cast<float>(tempo_.load(std::memory_order_relaxed)));
  // A closed bus would fail every write and print each time.
  if (step % midi_transport::kStepsPerBeat == 0 && links_.can != nullptr && links_.can->m_can_sock.load(std::memory_order_relaxed) >= 0)
    links_.can->QueueRAW(midi_transport::kBeatPulseId, nullptr, 0);
  if (Setting(midi_transport::kClockSendOut) != 0 && links_.midi != nullptr) links_.midi->SendClock();
  if (links_.host != nullptr) links_.host->SendTransport(step);
  stepCounter_ = step + 1;
}

// ---- the audio period ------------------------------------------------------------------------

void MidiTransport::InstallAudioHooks() {
  // Static trampolines get this object back as their context pointer.
  if (links_.audio == nullptr) return;
  links_.audio->SetPeriodHook(&MidiTransport::PeriodHook, this);
  links_.audio->SetCycleTick(&MidiTransport::CycleTickHook, this);
}

void MidiTransport::PeriodHook(void* self) { static_cast<MidiTransport*>(self)->OnPeriod(); }
void MidiTransport::CycleTickHook(void* self) { static_cast<MidiTransport*>(self)->AudioCycleTick(); }

// From 15, the count drops once per cycle; when it reads 2 the LED goes off and the count is set
// to 0. A new message sets it back to 15 and keeps the LED lit.
void MidiTransport::AudioCycleTick() {
  const int32_t c = ledCountdown_.load(std::memory_order_relaxed);
  if (c > 0) {
    ledCountdown_.store(c - 1, std::memory_order_relaxed);
    if (c == 2) {
      if (links_.pedal != nullptr) links_.pedal->SetLed(0, 0);
      ledCountdown_.store(0, std::memory_order_relaxed);
    }
  }
  TransportTick();
}

// Measures the time between periods in microseconds, skipping the first one, when no earlier time
// exists. The pedal is read even without an audio process; the mix is captured only after the
// cycle that filled it.
void MidiTransport::OnPeriod() {
  const int64_t now = now_();
  if (lastPeriodNanos_ != 0)
    periodMicros_.store(static_cast<uint32_t>((now - lastPeriodNanos_) / 1000), std::memory_order_relaxed);
  lastPeriodNanos_ = now;
  const float level = links_.pedal != nullptr ? links_.pedal->ReadPedal() : 0.0f;
  const int pedalSwitch = links_.pedal != nullptr ? links_.pedal->ReadSwitch() : 0;
  if (links_.audio == nullptr) return;
  links_.audio->ProcessCycle(pedalSwitch, level);
  capture_.channel[0].Feed(links_.audio->MixLeft(), CAudioProcess::kFrames);
  capture_.channel[1].Feed(links_.audio->MixRight(), CAudioProcess::kFrames);
}
