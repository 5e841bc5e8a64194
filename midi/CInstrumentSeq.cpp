/*
 * Plays the clip of a track's current scene on each clock tick, after the base class has moved the
 * scene states: MIDI sequences from a play list sorted by pulse, trigger patterns one row every
 * six ticks, and arpeggiator patterns built from keys held or latched from the track's MIDI input.
 * Every note goes out through the owner's TrackServices and is marked in `sounding`, so a stop,
 * scene change or rewind ends exactly the notes still sounding or hands their keys to the caller.
 * The track's clips are also written as XML for a clip-set store.
 */
#include "midi/CInstrumentSeq.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "data/ExactText.h"
#include "data/XmlWriter.h"
#include "midi/CClipCore.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace c_instrument_seq {

// Remainder in 0..m-1 also for negative ticks (m > 0).
int64_t Mod(int64_t a, int64_t m) {
  // For example Mod(-5, 6) gives 1 where % alone gives -5.
  const int64_t r = a % m;
  return r < 0 ? r + m : r;
}

constexpr int kTriggerTicks = 6;  // one trigger row per sixteenth note

// A stopping scene plays on until its quantum.
bool Sounds(int32_t state) { return state == kScenePlaying || state == kSceneStopping; }

// Notes ending at the same pulse as others start go first, so a repeated key is not cut
// by its own previous note-off; otherwise the clip's event order holds.
bool PlaysBefore(const CInstrumentSeq::PlayEntry& a, const CInstrumentSeq::PlayEntry& b) {
  if (a.time != b.time) return a.time < b.time;
  const bool aOff = a.type == CInstrumentSeq::kPlayNoteOff;
  const bool bOff = b.type == CInstrumentSeq::kPlayNoteOff;
  if (aOff != bOff) return aOff;
  // std::sort is not stable, so `order` keeps the event order among ties.
  return a.order < b.order;
}

}  // namespace c_instrument_seq
}  // namespace

CInstrumentSeq::CInstrumentSeq(CClipCore* owner_, int track_) : CInstrument(owner_, track_) {
  held.Clear();
  latched.Clear();
}

void CInstrumentSeq::EventsChanged() {
  for (int s = 0; s < kScenes; ++s) BuildPlayList(s);
}

void CInstrumentSeq::BuildPlayList(int s) { playLists[s] = MakePlayList(clips[s].events); }

std::vector<CInstrumentSeq::PlayEntry> CInstrumentSeq::MakePlayList(const std::vector<SeqEvent>& events) {
  std::vector<PlayEntry> list;
  // Each note gives a note-on and a note-off entry, each controller event one entry.
  list.reserve(events.size() * 2);
  uint32_t order = 0;
  for (const SeqEvent& ev : events) {
    // Negative times play at pulse 0.
    const uint32_t start = static_cast<uint32_t>(std::max(ev.time, 0));
    if (ev.type == kSeqNote) {
      // A note that ends before (or where) it starts still gets its note-off after it.
      const uint32_t end = std::max(static_cast<uint32_t>(std::max(ev.end, 0)), start + 1);
      // A note from 10 to 10 thus gives entries at 10 and 11.
      list.push_back({start, kPlayNoteOn, ev.key, ev.velocity, 0, 0, order++});
      list.push_back({end, kPlayNoteOff, ev.key, 0, 0, 0, order++});
    } else {
      // A controller event keeps its controller number in `key` and its value in `velocity`.
      list.push_back({start, kPlayControl, 0, 0, ev.key, ev.velocity, order++});
    }
  }
  std::sort(list.begin(), list.end(), c_instrument_seq::PlaysBefore);
  return list;
}

void CInstrumentSeq::SwapEvents(int scene, std::vector<SeqEvent>& events, std::vector<PlayEntry>& list) {
  if (!ValidScene(scene)) return;
  // The caller's vectors get the clip's previous events and list back.
  clips[scene].events.swap(events);
  playLists[scene].swap(list);
}

void CInstrumentSeq::OnClock(int tick, int arg) {
  // The base class runs first, so a start, stop or rewind at this tick is in place before the clip
  // steps.
  CInstrument::OnClock(tick, arg);
  if (arg != 0 || current < 0 || !armed) return;
  ClipData& clip = clips[current];
  switch (scenes[current].kind) {
    case kClipArpeggiator:
      StepArpeggiator(tick, clip);
      break;
    case kClipMidiSeq:
      StepSequence(tick, clip);
      break;
    case kClipTrigger:
      StepTrigger(tick, clip);
      break;
    default:
      break;
  }
}

void CInstrumentSeq::NoteOn(int key, const ArpStep& step) {
  // The mask keeps transposed keys in 0-127; `sounding` lets a later release find the note.
  const int k = key & 0x7F;
  owner->Services().TrackNoteOn(track, k, step.Velocity, step.CVA, step.CVB, step.CVC);
  sounding[k] = 1;
}

void CInstrumentSeq::NoteOff(int key) {
  const int k = key & 0x7F;
  owner->Services().TrackNoteOff(track, k);
  sounding[k] = 0;
}

void CInstrumentSeq::StepSequence(int64_t tick, ClipData& clip) {
  if (clip.Loop_PP <= 0) return;
  // Four pulses per tick: with Loop_PP 384, tick 100 is pulse 400 mod 384 = 16.
  const int64_t position = c_instrument_seq::Mod(tick * 4, clip.Loop_PP);
  const std::vector<PlayEntry>& list = playLists[current];
  // A loop length that is no multiple of the 4 pulses of a tick never lands on 0: the
  // wrap is the loop start then.
  if (seekStart) {
    seekStart = false;
    if (position > 0 && position >= lastPosition) SkipTo(static_cast<uint32_t>(position));
  }
  // A wrap starts the list over and ends notes whose note-off lies at or past Loop_PP, which the
  // play loop never reaches. With Loop_PP 390, pulse 388 is followed by 2.
  if (position == 0 || position < lastPosition) {
    playIndex = 0;
    std::fill(std::begin(skippedOffs), std::end(skippedOffs), uint16_t{0});
    for (const PlayEntry& e : list)
      if (e.type == kPlayNoteOff && e.time >= static_cast<uint32_t>(clip.Loop_PP)) EndPlayed(e.key, clip);
  }
  lastPosition = static_cast<int32_t>(position);
  clip.position = static_cast<int32_t>(position);
  TrackServices& out = owner->Services();
  // Plays every entry up to and including this pulse, from where the last tick left off.
  for (; playIndex < list.size(); ++playIndex) {
    const PlayEntry& e = list[playIndex];
    if (e.time > position) break;
    switch (e.type) {
      case kPlayNoteOn: {
        // playedAs keeps the sounded key plus one (0 for none), so the note-off ends that key even
        // if Transpose changes meanwhile.
        const int k = (e.key + clip.Transpose) & 0x7F;
        out.TrackNoteOn(track, k, e.velocity, 0, 0, 0);
        sounding[k] = 1;
        playedAs[e.key & 0x7F] = static_cast<uint8_t>(k + 1);
        break;
      }
      case kPlayNoteOff: {
        // A note-off whose note-on SkipTo passed over is swallowed, so it cannot end a later note
        // of the same key.
        uint16_t& skipped = skippedOffs[e.key & 0x7F];
        if (skipped > 0)
          --skipped;
        else
          EndPlayed(e.key, clip);
        break;
      }
      default:
        out.TrackControlChange(track, e.control, e.value);
        break;
    }
  }
}

void CInstrumentSeq::EndPlayed(int key, const ClipData& clip) {
  uint8_t& played = playedAs[key & 0x7F];
  // Without a record the clip's current Transpose is applied.
  NoteOff(played != 0 ? played - 1 : key + clip.Transpose);
  played = 0;
}

void CInstrumentSeq::SkipTo(uint32_t position) {
  const std::vector<PlayEntry>& list = playLists[current];
  int16_t latest[128];
  std::fill(std::begin(latest), std::end(latest), int16_t{-1});
  // Entries strictly before `position` are passed: a note-on raises its key's count of note-offs
  // to swallow, a note-off lowers it, and of each controller only the last value is kept, sent
  // afterwards in controller-number order.
  for (; playIndex < list.size() && list[playIndex].time < position; ++playIndex) {
    const PlayEntry& e = list[playIndex];
    uint16_t& skipped = skippedOffs[e.key & 0x7F];
    if (e.type == kPlayNoteOn)
      ++skipped;
    else if (e.type == kPlayNoteOff)
      skipped = skipped > 0 ? skipped - 1 : 0;
    else
      latest[e.control & 0x7F] = static_cast<int16_t>(e.value);
  }
  for (int c = 0; c < 128; ++c)
    if (latest[c] >= 0) owner->Services().TrackControlChange(track, c, latest[c]);
}

void CInstrumentSeq::StepTrigger(int64_t tick, ClipData& clip) {
  // Rows play only on every sixth tick; a scene not sounding keeps its shown position at row 0.
  if (c_instrument_seq::Mod(tick, c_instrument_seq::kTriggerTicks) != 0) return;
  if (!c_instrument_seq::Sounds(scenes[current].state)) {
    clip.position = 0;
    return;
  }
  const int count = clip.StepCount;
  // Without a usable length the pattern still stays within its 64 rows.
  const int step = (count <= 0 || count > kClipSteps)
                       ? static_cast<int>(c_instrument_seq::Mod(tick / c_instrument_seq::kTriggerTicks, kClipSteps))
                       : static_cast<int>(c_instrument_seq::Mod(tick, int64_t{count} * c_instrument_seq::kTriggerTicks) / c_instrument_seq::kTriggerTicks);
  // For example StepCount 16 at tick 102: 102 mod 96 = 6, so row 1.
  clip.position = step;
  TrackServices& out = owner->Services();
  // Only firing triggers without `hold` sound.
  for (const Trigger& t : clip.rows[step].triggers)
    if (t.Fire && !t.hold) out.TriggerDrumNote(step, t.Note, t.Accent);
}

int CInstrumentSeq::PickKey(const ClipData& clip, int index) const {
  const int n = latched.Count();
  if (n == 0) return -1;
  // Within the latched count, OrderAlgo 1 counts down the sorted keys, 2 and 3 walk the slots up
  // or down, and other values count up the sorted keys; -1 when nothing fits.
  if (index < n) {
    switch (clip.OrderAlgo) {
      case 1:
        return latched.SlotAt(latched.SortedSlot(n - 1 - index)).key;
      case 2:
      case 3: {
        // Slots in the order keys took them; a released key leaves a gap that is skipped.
        const bool down = clip.OrderAlgo == 3;
        int seen = 0;
        for (int i = 0; i < HeldNoteList::kSlots; ++i) {
          const int slot = down ? HeldNoteList::kSlots - 1 - i : i;
          if (latched.SlotAt(slot).key == HeldNoteList::kFreeKey) continue;
          if (seen++ == index) return latched.SlotAt(slot).key;
        }
        return -1;
      }
      default:
        return latched.SlotAt(latched.SortedSlot(index)).key;
    }
  }
  // An index past the latched keys uses KeySubstitute: the head key or the oldest-slot key, as is,
  // an octave up, or an octave down when above 12; other values give -1.
  const int newest = latched.SlotAt(latched.Head()).key;
  const int oldest = latched.SlotAt(latched.OldestSlot()).key;
  switch (clip.KeySubstitute) {
    case 1: return newest;
    case 2: return newest + 12;
    case 3: return newest > 12 ? newest - 12 : newest;
    case 4: return oldest;
    case 5: return oldest + 12;
    case 6: return oldest > 12 ? oldest - 12 : oldest;
    default: return -1;
  }
}

void CInstrumentSeq::EndArpNotes() {
  for (int i = 0; i < arpCount; ++i) NoteOff(arpNotes[i]);
  arpCount = 0;
}

void CInstrumentSeq::StepArpeggiator(int64_t tick, ClipData& clip) {
  if (!c_instrument_seq::Sounds(scenes[current].state)) return;
  // OpMode 0 follows the held keys; OpMode 1 follows them only while some are down, so the last
  // chord stays after release; other modes latch in OnNoteInput.
  if (clip.OpMode == 0 || (clip.OpMode == 1 && held.Count() > 0)) latched = held;

  const int count = std::min(clip.StepCount, kClipSteps);
  const int factor = clip.Factor;
  if (count <= 0 || factor <= 0) return;
  // Factor is ticks per step: with Factor 6 and StepCount 8, tick 50 is 50 mod 48 = 2, so step 0,
  // tick 2 within it.
  const int64_t inPattern = c_instrument_seq::Mod(tick, int64_t{factor} * count);
  const int step = static_cast<int>(inPattern / factor);
  const int64_t inStep = inPattern % factor;
  clip.position = step;
  const ArpStep& st = clip.steps[step];
  // A step Mode outside 1-3 is a rest: nothing starts and its gate does nothing.
  if (st.Mode < 1 || st.Mode > 3) return;

  // Between step starts only the gate tick acts; it ends the notes unless the next step (wrapping
  // to 0) ties or slides.
  if (inStep != 0) {
    if (inStep != arpGate) return;
    // The next step ties or slides on: the notes keep sounding into it.
    if (clip.steps[(step + 1) % count].Mode > 1) return;
    EndArpNotes();
    return;
  }

  // A width outside 0-100 % would put the note-off out of reach of the step.
  float width = clip.GateWidth;
  if (!(width >= 0.0f)) width = 0.0f;
  if (width > 100.0f) width = 100.0f;
  // The gate lies in 1..Factor-1: with Factor 6, width 0 gives 1 and width 100 gives 5. With
  // Factor 1 it is 0 and never comes, so Mode 1 below ends the notes.
  int gate = arm::ToInt32(width / 100.0f * static_cast<float>(factor - 1));
  if (gate < factor - 1) ++gate;
  arpGate = gate;
  // Mode 2 ties: only the gate is renewed and the sounding notes carry on.
  if (st.Mode == 2) return;
  // Normally the gate has ended the last step's notes; when it could not (a one-tick
  // step), they end here rather than hang.
  if (st.Mode == 1) EndArpNotes();

  int keys[HeldNoteList::kMaxKeys];
  int n = 0;
  // Key 0 plays every latched key at once, in sorted order; Key 1-5 plays one through PickKey, Key
  // 5 as index 0 and Key 1 as index 4.
  if (st.Key == 0) {
    for (int i = 0; i < latched.Count(); ++i) keys[n++] = latched.SlotAt(latched.SortedSlot(i)).key;
  } else if (st.Key >= 1 && st.Key <= 5) {
    const int k = PickKey(clip, 5 - st.Key);
    if (k >= 0) keys[n++] = k;
  }
  if (n == 0) return;

  int before[kMaxArpNotes];
  const int beforeCount = arpCount;
  std::copy(arpNotes, arpNotes + arpCount, before);
  arpCount = 0;
  for (int i = 0; i < n; ++i) {
    // Key 60 with Semitone 2 and Octave 1 gives 50.
    const int note = (keys[i] + st.Semitone - 12 * st.Octave) & 0x7F;
    NoteOn(note, st);
    arpNotes[arpCount++] = note;
  }
  if (st.Mode == 3) {
    // Legato: the old notes end just after the new ones start, except a key struck again,
    // whose note-off would cut the new note.
    for (int i = 0; i < beforeCount; ++i)
      if (std::find(arpNotes, arpNotes + arpCount, before[i]) == arpNotes + arpCount)
        NoteOff(before[i]);
  }
}

int CInstrumentSeq::OnNoteInput(int, int status, int key, int velocity) {
  // The channel is ignored; releases leave only `held`, and what a press does to `latched` depends
  // on the current clip's OpMode.
  const int kind = status & 0xF0;
  if (key >= 0 && key <= 127) {
    const uint8_t vel = static_cast<uint8_t>(velocity);
    if (kind == 0x80 || (kind == 0x90 && velocity == 0)) {
      held.Remove(key);
    } else if (kind == 0x90) {
      const bool wasEmpty = held.Count() == 0;
      held.Add(key, vel);
      const int opMode = current >= 0 ? clips[current].OpMode : -1;
      switch (opMode) {
        case 3:
          // One gesture: the latch collects every key pressed until all are released.
          if (wasEmpty) latched.Clear();
          latched.Add(key, vel);
          break;
        case 2:
          // Copies on presses only, so releasing keys leaves the pattern latched.
          latched = held;
          break;
        case 4:
          if (held.Count() != 1) {
            latched = held;
          } else if (latched.Count() == 0) {
            latched.Add(key, vel);
          } else {
            // A single key transposes the latched pattern, taking its oldest key as root.
            const int root = latched.SlotAt(latched.OldestSlot()).key;
            platform::LogPrintf("first: least_recent %d pressed note %d,\n", root, key);
            int order[HeldNoteList::kMaxKeys];
            int n = 0;
            // The chain is walked from the head through `next` until slot 0 and the keys are added
            // back in reverse of that walk, dropping any leaving 0-127. With 60, 64, 67 latched,
            // 60 oldest, key 62 gives 62, 66, 69.
            for (int s = latched.Head(); s != 0 && n < HeldNoteList::kMaxKeys;
                 s = latched.SlotAt(s).next)
              order[n++] = s;
            HeldNoteList moved;
            while (n-- > 0) {
              const HeldNoteList::Slot& slot = latched.SlotAt(order[n]);
              const int k = slot.key + key - root;
              if (k >= 0 && k <= 127) moved.Add(k, slot.velocity);
            }
            latched = moved;
          }
          break;
        default:
          break;
      }
    }
  }
  // Any message counts as taken while a scene is current, even one that changed nothing.
  return current < 0 ? 0 : 1;
}

void CInstrumentSeq::Rewind(int flag) {
  if (current < 0) return;
  ClipData& clip = clips[current];
  // Non-zero starts the clip over and lets the next sequence step skip to the clock's pulse; zero
  // only ends the key of every note-off in the list.
  if (flag) {
    ReleaseSounding();
    clip.position = 0;
    playIndex = 0;
    lastPosition = 0;
    seekStart = true;
    std::fill(std::begin(skippedOffs), std::end(skippedOffs), uint16_t{0});
  } else {
    for (const PlayEntry& e : playLists[current])
      if (e.type == kPlayNoteOff) EndPlayed(e.key, clip);
  }
}

void CInstrumentSeq::OnClipStop() {
  if (current < 0) return;
  ClipData& clip = clips[current];
  clip.position = 0;
  playIndex = 0;
  lastPosition = 0;
  // The part's reset reaches no synth part from the external tracks: note-offs first.
  ReleaseSounding();
  if (scenes[current].kind != kClipArpeggiator) owner->Services().SendPartStop(track);
}

void CInstrumentSeq::OnClipStart() {
  platform::LogPrintf("change[%d]\n", track);
  // CInstrument::OnClock calls this before `current` moves, so these notes and the part stop
  // belong to the scene being left; with nothing playing only the log line runs.
  if (current < 0) return;
  ReleaseSounding();
  if (scenes[current].kind == kClipMidiSeq) owner->Services().SendPartStop(track);
}

void CInstrumentSeq::Stop() { ReleaseSounding(); }

int CInstrumentSeq::TakeSounding(uint8_t* keys) {
  int n = 0;
  // Keys come out in ascending order and are forgotten without note-offs; `keys` needs room for
  // 128.
  for (int k = 0; k < 128; ++k) {
    if (!sounding[k]) continue;
    keys[n++] = static_cast<uint8_t>(k);
    sounding[k] = 0;
  }
  std::fill(std::begin(playedAs), std::end(playedAs), uint8_t{0});
  arpCount = 0;
  return n;
}

void CInstrumentSeq::ReleaseSounding() {
  TrackServices& out = owner->Services();
  for (int k = 0; k < 128; ++k) {
    if (!sounding[k]) continue;
    out.TrackNoteOff(track, k);
    sounding[k] = 0;
  }
  std::fill(std::begin(playedAs), std::end(playedAs), uint8_t{0});
  arpCount = 0;
}

void CInstrumentSeq::ClearSounding() {
  // Forgets the notes without sending note-offs.
  std::fill(std::begin(sounding), std::end(sounding), uint8_t{0});
  std::fill(std::begin(playedAs), std::end(playedAs), uint8_t{0});
}

namespace {
namespace c_instrument_seq {

// The external MIDI tracks; the others play the synth parts and the drums.
constexpr int kFirstExternalTrack = 5;

struct SubTypeName {
  int32_t kind;
  const char* name;
};
// Kinds missing here are stored without a SubType attribute.
constexpr SubTypeName kSubTypes[] = {
    {kClipArpeggiator, "Arpeggiator"},
    {kClipMidiSeq, "MidiSeq"},
    {kClipTrigger, "TrgSeq"},
};

std::string Real(float v) {
  char text[48];
  // The three-decimal text and the value both go to exact_text::ExactOr, whose result is written.
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
  return exact_text::ExactOr(v, text);
}

// Attributes are queued in reverse: the writer puts the last queued first.
void Queue(XmlWriter& w, std::initializer_list<std::pair<const char*, std::string>> attributes) {
  // So attributes come out in the listed order.
  for (auto it = std::rbegin(attributes); it != std::rend(attributes); ++it)
    w.AddAttribute(it->first, it->second);
}

std::string Int(int v) { return std::to_string(v); }

void StoreArp(XmlWriter& w, const ClipData& c) {
  Queue(w, {{"RestartMode", Int(c.RestartMode)}, {"KeySubstitute", Int(c.KeySubstitute)},
            {"OrderAlgo", Int(c.OrderAlgo)}, {"OpMode", Int(c.OpMode)},
            {"StepCount", Int(c.StepCount)}, {"Factor", Int(c.Factor)},
            {"GateWidth", Real(c.GateWidth)}});
  w.BeginElement("ARP");
  w.WriteComment("Arpeggiator Pattern");
  // The StepCount attribute is written as stored, but only 0..kClipSteps steps follow.
  const int count = std::clamp(c.StepCount, 0, kClipSteps);
  for (int i = 0; i < count; ++i) {
    const ArpStep& s = c.steps[i];
    Queue(w, {{"Pos", Int(i)}, {"Key", Int(s.Key)}, {"Mode", Int(s.Mode)}, {"Octave", Int(s.Octave)},
              {"Semitone", Int(s.Semitone)}, {"Velocity", Int(s.Velocity)}, {"CVA", Int(s.CVA)},
              {"CVB", Int(s.CVB)}, {"CVC", Int(s.CVC)}});
    w.BeginElement("ASTEP");
    w.EndElement();
  }
  w.EndElement();
}

void StoreSeq(XmlWriter& w, const ClipData& c) {
  // PP is always the constant, not a value of the clip.
  Queue(w, {{"Imported", c.Imported}, {"PP", Int(kSeqPulsesPerQuarter)},
            {"Numerator", Int(c.Numerator)}, {"Denominator", Int(c.Denominator)},
            {"Loop_PP", Int(c.Loop_PP)}, {"Length_QN", Int(c.Length_QN)},
            {"Length_PP", Int(c.Length_PP)}, {"Transpose", Int(c.Transpose)}});
  w.BeginElement("SEQ");
  for (const SeqEvent& e : c.events) {
    if (e.type == kSeqNote) {
      Queue(w, {{"Key", Int(e.key)}, {"Velocity", Int(e.velocity)}, {"Start", Int(e.time)},
                {"End", Int(e.end)}});
      w.BeginElement("NOTE");
    } else {
      Queue(w, {{"Control", Int(e.key)}, {"Value", Int(e.velocity)}, {"Tick", Int(e.time)}});
      w.BeginElement("CC");
    }
    w.EndElement();
  }
  w.EndElement();
}

void StoreTriggers(XmlWriter& w, const ClipData& c) {
  // The kit is written as "?"; each row is stored under its own row number and only firing
  // triggers are written.
  Queue(w, {{"Kit", "?"}, {"StepCount", Int(c.StepCount)}});
  w.BeginElement("TRG-SEQUENCE");
  w.WriteComment("Trigger Pattern");
  const int count = std::clamp(c.StepCount, 0, kClipSteps);
  for (int r = 0; r < count; ++r) {
    const TriggerRow& row = c.rows[r];
    Queue(w, {{"Pos", Int(row.row)}});
    w.BeginElement("TSTEP");
    for (int i = 0; i < kRowTriggers; ++i) {
      const Trigger& t = row.triggers[i];
      if (!t.Fire) continue;
      Queue(w, {{"Index", Int(i)}, {"Fire", Int(t.Fire)}, {"Note", Int(t.Note)},
                {"Accent", Int(t.Accent)}, {"Pitch", Real(t.Pitch)}, {"Pan", Real(t.Pan)}});
      w.BeginElement("TRIGGER");
      w.EndElement();
    }
    w.EndElement();
  }
  w.EndElement();
}

}  // namespace c_instrument_seq
}  // namespace

bool CInstrumentSeq::CopyClips(ClipData (&out)[kScenes]) const {
  // All eight clips are copied, those of empty scenes too.
  for (int s = 0; s < kScenes; ++s) out[s] = clips[s];
  return true;
}

void CInstrumentSeq::XMLStoreTrack(XmlWriter& w, int track, const SceneSlot (&slots)[kScenes],
                                   const ClipData (&clips)[kScenes]) {
  // Tracks below 5 are marked internal, the rest external.
  c_instrument_seq::Queue(w, {{"Type", track < c_instrument_seq::kFirstExternalTrack ? "internal" : "external"}, {"Track", c_instrument_seq::Int(track)}});
  w.BeginElement("INSTRUMENT");
  for (int s = 0; s < kScenes; ++s) {
    const SceneSlot& scene = slots[s];
    const ClipData& c = clips[s];
    if (!scene.hasClip) {
      // A scene without a clip is stored as a bare CLIP with its number and the name "---".
      c_instrument_seq::Queue(w, {{"Nr", c_instrument_seq::Int(s)}, {"Name", "---"}});
      w.BeginElement("CLIP");
      w.EndElement();
      continue;
    }
    const char* subType = nullptr;
    for (const c_instrument_seq::SubTypeName& t : c_instrument_seq::kSubTypes)
      if (t.kind == scene.kind) subType = t.name;
    // Added directly in reverse, so the element reads Nr, SubType, Name, QN; QN holds StepCount.
    w.AddAttribute("QN", c_instrument_seq::Int(c.StepCount));
    w.AddAttribute("Name", c.name);
    if (subType) w.AddAttribute("SubType", subType);
    w.AddAttribute("Nr", c_instrument_seq::Int(s));
    w.BeginElement("CLIP");
    switch (scene.kind) {
      case kClipArpeggiator: c_instrument_seq::StoreArp(w, c); break;
      case kClipMidiSeq: c_instrument_seq::StoreSeq(w, c); break;
      case kClipTrigger: c_instrument_seq::StoreTriggers(w, c); break;
      default: break;
    }
    w.EndElement();
  }
  w.EndElement();
}
