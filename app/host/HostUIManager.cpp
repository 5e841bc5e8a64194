/*
 * Connects the clip launcher to a host over a TCP link, in both directions. init stores the
 * services and the clip launcher and points each received message kind at one On* method. Each On*
 * method checks the track and clip, edits the clip under the master's lock, and then calls
 * ClipChanged outside that lock so the page is told through the services' message queue. The Send*
 * methods build little-endian-free raw records at fixed byte offsets while a lock is held, and
 * send them once the lock is released. OnState sends the whole clip grid each time a connection
 * comes up. init must run before any message arrives, because every handler uses services_ and
 * clips_.
 */
#include "app/host/HostUIManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/host/HostServices.h"
#include "app/host/TCPCommServer.h"
#include "data/Utf8Text.h"
#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "midi/ClipData.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"

namespace {
namespace host_ui_manager {

constexpr int kTracks = ClipMaster::kTracks;
constexpr int kClips = CInstrument::kScenes;
// The size of a clip-name field in every record. PutName fills at most 31 bytes of it and leaves
// at least one zero byte at the end.
constexpr uint32_t kNameSize = 32;

// Received commands.
constexpr int kKindDrum = 1;
// A drum note arrives as kind 1 with command 106. The note number travels in the scene argument,
// not in the index.
constexpr int kCmdDrumNote = 106;
constexpr int kKindScene = 5;
constexpr int kCmdStop = 9;
constexpr int kCmdLaunch = 3;
constexpr int kKindDrumValue = 1;
constexpr int kDrumPads = 16;
constexpr int kDrumVelocity = 100;
constexpr int kPropertyArp = 3;
constexpr int kPropertyMidi = 2;
constexpr int kCmdCreate = 200;
constexpr int kCmdRequest = 201;
constexpr int kCmdMark = 202;
constexpr int kCmdRename = 203;
// Only on this track does a clip request also send message 14 ahead of the trigger record.
constexpr int kDrumTrack = 4;
// The page's message for a drum-kit value: its flag says where the value came from.
constexpr int kDrumValueFlag = 4;

// The pad controls the host sets and their ranges, as the drum pages' labels step them (the
// key as the page's choice, 0 none to 55 key 81). A value outside is held to the end it
// passed: the pad plays, the kit keeps and the page shows the same value.
struct DrumControl {
  int ctrl;
  float lo, hi;
};
constexpr DrumControl kDrumControls[] = {
    {0xA02, -100, 100},  // pitch
    {0xA03, -100, 100},  // pan
    {0xA04, 0, 100},     // level
    {0xA05, 0, 100},     // velocity amount
    {0xA06, 0, 55},      // key choice
    {0xA08, 0, 100},     // start
    {0xA09, 0, 100},     // end
    {0xA0A, 0, 100},     // fade-out, ms
    {0xA0B, 0, 100},     // side-chain level
};

// A linear search of kDrumControls. It returns null for any control not in the table, and OnValue
// then drops the message.
const DrumControl* DrumControlOf(int ctrl) {
  for (const DrumControl& c : kDrumControls)
    if (c.ctrl == ctrl) return &c;
  return nullptr;
}

// The host's clip kinds and the ones the clips store.
struct HostKind {
  int host;
  int stored;
};
constexpr HostKind kHostKinds[] = {
    {2, kClipMidiSeq},
    {3, kClipArpeggiator},
    {4, kClipTrigger},
};

// Any host kind not in kHostKinds maps to kClipNone. Both create and request refuse a clip of that
// kind.
int StoredKind(int host) {
  for (const HostKind& k : kHostKinds)
    if (k.host == host) return k.stored;
  return kClipNone;
}

// A clip setting the host may set (message 6) and reads back (messages 12 and 13), in id
// order. Values outside the range are refused whole, before they are converted.
struct Setting {
  // In every row exactly one of the two member pointers is set. Apply and Read test `whole` to
  // decide which field they use.
  int32_t ClipData::*whole;
  float ClipData::*real;
  int32_t lo;
  int32_t hi;
};
// The table's index is the host's setting id. Read puts setting id at byte 44+4*id of message 12,
// so these seven fill bytes 44..71 and Numerator follows at byte 72.
constexpr Setting kArpSettings[] = {
    {&ClipData::RestartMode, nullptr, 0, 255},
    {&ClipData::KeySubstitute, nullptr, 0, 255},
    {nullptr, &ClipData::GateWidth, 0, 100},
    {&ClipData::OrderAlgo, nullptr, 0, 255},
    {&ClipData::OpMode, nullptr, 0, 4},  // ON, HOLD, LATCH, ADD, LIVE_SEQ: the modes the clip plays
    {&ClipData::StepCount, nullptr, 0, kClipSteps},
    {&ClipData::Factor, nullptr, 1, 65535},
};
// The four MIDI settings fill bytes 44..59 of message 13, so Numerator comes at byte 60.
constexpr Setting kMidiSettings[] = {
    {&ClipData::Loop_PP, nullptr, 0, 1 << 30},
    {&ClipData::Length_PP, nullptr, 0, 1 << 30},
    {&ClipData::Length_QN, nullptr, 0, 1 << 24},
    {&ClipData::Transpose, nullptr, -127, 127},
};

bool Apply(const Setting& s, ClipData& clip, float value) {
  // NaN fails both comparisons.
  if (!(value >= static_cast<float>(s.lo) && value <= static_cast<float>(s.hi))) return false;
  // The cast truncates toward zero, and the range check above keeps the value inside int32. For
  // example, GateWidth 42.7 is stored as 42.0, and Transpose -3.9 is stored as -3. A refused value
  // returns false and leaves the clip as it was.
  const int32_t v = static_cast<int32_t>(value);
  if (s.whole)
    clip.*s.whole = v;
  else
    clip.*s.real = static_cast<float>(v);
  return true;
}

int32_t Read(const Setting& s, const ClipData& clip) {
  // A real field is turned into an integer word by arm::ToInt32, so the host always reads a whole
  // number at that offset.
  return s.whole ? clip.*s.whole : arm::ToInt32(clip.*s.real);
}

bool ValidTrack(int track) { return track >= 0 && track < kTracks; }
bool ValidClip(int clip) { return clip >= 0 && clip < kClips; }

// Copies 4 bytes in host byte order from any offset. The record's words need no alignment this
// way.
int32_t Word(const uint8_t* p, std::size_t offset) {
  int32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

void Put(uint8_t* p, std::size_t offset, int32_t v) { std::memcpy(p + offset, &v, 4); }
void PutReal(uint8_t* p, std::size_t offset, float v) { std::memcpy(p + offset, &v, 4); }

// At most 31 characters and a zero, the rest of the field zero.
void PutName(uint8_t* p, std::size_t offset, const std::string& name) {
  // The field is zeroed first, so bytes past a short name go out as zero. utf8::CutLength gives
  // how many bytes of the name fit within 31.
  std::memset(p + offset, 0, kNameSize);
  std::memcpy(p + offset, name.data(), utf8::CutLength(name.data(), name.size(), kNameSize - 1));
}

// The track's clips, or null when the track has no clip-playing instrument. Hold the lock.
CInstrumentSeq* SeqTrack(ClipMaster& master, int track) {
  // dynamic_cast gives null both for a track of another instrument type and for an empty slot.
  return ValidTrack(track) ? dynamic_cast<CInstrumentSeq*>(master.Track(track)) : nullptr;
}

// The record header of messages 9, 10 and 11.
void PutRecordHeader(uint8_t* p, uint32_t type, CInstrumentSeq& seq, int track, int clip, uint32_t count) {
  // Header layout: type at 0, name at 4..35, track at 36, clip at 40 and count at 44. The On*Clip
  // handlers read the same offsets back.
  Put(p, 0, static_cast<int32_t>(type));
  // Only a sequence track writes a name. Otherwise the field keeps the zeros the caller filled the
  // buffer with.
  if (seq.IsSequence() == 1) PutName(p, 4, seq.Clip(clip).name);
  Put(p, 36, track);
  Put(p, 40, clip);
  Put(p, 44, static_cast<int32_t>(count));
}

// Trigger cells travel as 16 bytes: pitch, pan, then fire, hold, accent and note.
constexpr std::size_t kCellSize = 16;
// Bytes 0..3 of a cell hold the pitch as a float and bytes 4..7 hold the pan as a float. The
// offsets here are the single-byte flags that follow.
constexpr std::size_t kCellFire = 8;
constexpr std::size_t kCellHold = 9;
constexpr std::size_t kCellAccent = 10;
constexpr std::size_t kCellNote = 11;
// A trigger row is a 4-byte row-index word followed by kRowTriggers cells.
static_assert(4 + kRowTriggers * kCellSize == HostUIManager::kTrigRowSize);
static_assert(sizeof(ArpStep) == HostUIManager::kArpStepSize);
static_assert(sizeof(SeqEvent) == HostUIManager::kEventSize);
// The largest upload is the most a clip holds, which the clip-set file and an import keep to.
static_assert((TCPCommServer::kMaxPayload - HostUIManager::kRecordHeader) / HostUIManager::kEventSize ==
              static_cast<uint32_t>(kMaxClipEvents));
// The grid is a type word followed by, for each track and clip, a kind word and a 32-byte name.
static_assert(HostUIManager::kGridSize == 4 + kTracks * kClips * (4 + kNameSize));

}  // namespace host_ui_manager
}  // namespace

// Stops the link before the members go, so no handler can run against a destroyed object.
HostUIManager::~HostUIManager() { Stop(); }

void HostUIManager::init(HostServices* services, int port, int tries) {
  services_ = services;
  // Registers this object as the services' host link before the handlers exist. Any host message
  // arrives only after Start below.
  services_->SetHostLink(this);
  clips_ = services_->ClipLauncher();
  // Every handler captures `this`, so the object must outlive the server that calls them.
  handlers.transportCmd = [this](int32_t a, int32_t b, int32_t c, int32_t d) { OnTransportCmd(a, b, c, d); };
  handlers.value = [this](int32_t a, int32_t b, int32_t c, float v) { OnValue(a, b, c, v); };
  handlers.clipProperty = [this](int32_t a, int32_t b, int32_t c, int32_t d, float v) {
    OnClipProperty(a, b, c, d, v);
  };
  handlers.midiClip = [this](const uint8_t* p, uint32_t n) { OnMidiClip(p, n); };
  handlers.arpClip = [this](const uint8_t* p, uint32_t n) { OnArpClip(p, n); };
  handlers.trigClip = [this](const uint8_t* p, uint32_t n) { OnTrigClip(p, n); };
  handlers.clipCommand = [this](int32_t a, int32_t b, int32_t c, int32_t d, const char* t) {
    OnClipCommand(a, b, c, d, t);
  };
  handlers.command = [this](const uint8_t* p, uint32_t n) { OnCommand(p, n); };
  // A negative port leaves the link unstarted, and the handlers stay installed but idle.
  if (port >= 0) Start(port, tries);
}

void HostUIManager::OnState(int state) {
  // Each new connection gets the whole grid, so the host starts from the launcher's current clips.
  if (state == kConnected) SendClipGrid();
}

void HostUIManager::ClipChanged(int track) {
  // The page learns of the change through the services' queue and is not called directly. For this
  // reason every caller releases the master lock before calling here.
  tagUX_Message msg(static_cast<int>(APP_MSG_CLIP_CHANGED), track, -1);
  services_->SendMessage(msg);
}

void HostUIManager::OnTransportCmd(int kind, int cmd, int index, int scene) {
  if (kind == host_ui_manager::kKindDrum && cmd == host_ui_manager::kCmdDrumNote) {
    // Notes outside 0..127 are dropped silently.
    if (scene >= 0 && scene <= 127) services_->TriggerDrum(scene, host_ui_manager::kDrumVelocity);
    return;
  }
  if (kind != host_ui_manager::kKindScene || (cmd != host_ui_manager::kCmdStop && cmd != host_ui_manager::kCmdLaunch) || !clips_) return;
  // kAllTracks selects every track. Any other index must be a real track.
  if (!host_ui_manager::ValidTrack(index) && index != kAllTracks) return;
  // A stop ignores the scene argument, so only a launch needs a valid clip.
  if (cmd == host_ui_manager::kCmdLaunch && !host_ui_manager::ValidClip(scene)) return;
  ClipMaster& master = clips_->Master();
  auto lock = master.Lock();
  // For example, index kAllTracks runs t from 0 to kTracks-1, while index 2 runs only t=2. Empty
  // tracks are skipped.
  const int first = index == kAllTracks ? 0 : index;
  const int last = index == kAllTracks ? host_ui_manager::kTracks - 1 : index;
  for (int t = first; t <= last; ++t) {
    CInstrument* track = master.Track(t);
    if (!track) continue;
    if (cmd == host_ui_manager::kCmdStop)
      track->StopAllScenes();
    else
      track->LaunchScene(scene);
  }
  // A launch also sets the master running. A stop leaves running as it was.
  if (cmd == host_ui_manager::kCmdLaunch) master.running = 1;
}

void HostUIManager::OnValue(int kind, int part, int ctrl, float value) {
  // A non-finite value is refused here, before std::clamp could pass a NaN through.
  if (kind != host_ui_manager::kKindDrumValue || part < 0 || part >= host_ui_manager::kDrumPads || !std::isfinite(value)) return;
  // Only a pad control comes from the host: another field would move the value to another
  // kind, into the settings table or to a pad's sample or play mode.
  const host_ui_manager::DrumControl* control = host_ui_manager::DrumControlOf(ctrl);
  if (control == nullptr) return;
  // For example, a pan of 150 is clamped to 100, and a level of -5 is clamped to 0.
  value = std::clamp(value, control->lo, control->hi);
  // For example, ctrl 0xA03 on pad 5 gives 0xA03 | 0x5000 | 0x40000 = 0x45A03. Pads 0..15 fill
  // bits 12..15, and the table's controls all stay below 0x1000, so the parts never overlap.
  const uint32_t uid = static_cast<uint32_t>(ctrl) | (static_cast<uint32_t>(part) << 12) | 0x40000u;
  tagUX_Message msg(static_cast<int>(EN_MSG_SET_VALUE), static_cast<int>(uid), host_ui_manager::kDrumValueFlag, &value);
  services_->SendMessage(msg);
}

void HostUIManager::OnClipProperty(int kind, int track, int clip, int id, float value) {
  if (!clips_ || !host_ui_manager::ValidTrack(track) || !host_ui_manager::ValidClip(clip)) return;
  const host_ui_manager::Setting* setting = nullptr;
  int storedKind = kClipNone;
  // The id must index the table, so a negative or too-large id leaves setting null and the message
  // is dropped.
  if (kind == host_ui_manager::kPropertyArp && id >= 0 && id < static_cast<int>(std::size(host_ui_manager::kArpSettings))) {
    setting = &host_ui_manager::kArpSettings[id];
    storedKind = kClipArpeggiator;
    platform::LogPrintf("kind: %d, track:%d, clip:%d, id:%d,val:%f\n", kind, track, clip, id, value);
  } else if (kind == host_ui_manager::kPropertyMidi && id >= 0 && id < static_cast<int>(std::size(host_ui_manager::kMidiSettings))) {
    setting = &host_ui_manager::kMidiSettings[id];
    storedKind = kClipMidiSeq;
  }
  if (!setting) return;
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    // The clip's stored kind must match the table. For example, a MIDI setting sent for an
    // arpeggiator clip is refused, and no change is reported.
    if (!seq || seq->Scene(clip).kind != storedKind || !host_ui_manager::Apply(*setting, seq->Clip(clip), value)) return;
  }
  ClipChanged(track);
}

void HostUIManager::OnMidiClip(const uint8_t* p, uint32_t size) {
  const int track = host_ui_manager::Word(p, 36), clip = host_ui_manager::Word(p, 40);
  const uint32_t count = static_cast<uint32_t>(host_ui_manager::Word(p, 44));
  if (!clips_ || !host_ui_manager::ValidTrack(track) || !host_ui_manager::ValidClip(clip)) return;
  // The sum is worked out in 64 bits, so a count near 2^32 cannot wrap around and pass the size
  // check.
  if (uint64_t{kRecordHeader} + uint64_t{count} * kEventSize > size) return;
  if (count > static_cast<uint32_t>(kMaxClipEvents)) return;
  // The events and their sorted play list are built here and swapped in under the lock,
  // so the clock waits for the swap only; the old ones are freed after the lock.
  std::vector<SeqEvent> events(count);
  if (count) std::memcpy(events.data(), p + kRecordHeader, std::size_t{count} * kEventSize);
  std::vector<CInstrumentSeq::PlayEntry> list = CInstrumentSeq::MakePlayList(events);
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    // A track that is not a clip sequencer drops the upload. The vectors built above are then
    // freed here.
    if (!seq) return;
    seq->SwapEvents(clip, events, list);
  }
  ClipChanged(track);
}

void HostUIManager::OnArpClip(const uint8_t* p, uint32_t size) {
  const int track = host_ui_manager::Word(p, 36), clip = host_ui_manager::Word(p, 40);
  const uint32_t count = static_cast<uint32_t>(host_ui_manager::Word(p, 44));
  if (!clips_ || !host_ui_manager::ValidTrack(track) || !host_ui_manager::ValidClip(clip)) return;
  if (uint64_t{kRecordHeader} + uint64_t{count} * kArpStepSize > size) return;
  // Steps beyond kClipSteps are ignored. A shorter upload overwrites only the first `count` steps
  // and leaves the rest as they were.
  const uint32_t used = std::min<uint32_t>(count, kClipSteps);
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq || seq->Scene(clip).kind != kClipArpeggiator) return;
    ClipData& data = seq->Clip(clip);
    // A raw byte copy, which the static_assert on sizeof(ArpStep) keeps matched to the wire size.
    for (uint32_t i = 0; i < used; ++i) std::memcpy(&data.steps[i], p + kRecordHeader + i * kArpStepSize, kArpStepSize);
  }
  ClipChanged(track);
}

void HostUIManager::OnTrigClip(const uint8_t* p, uint32_t size) {
  const int track = host_ui_manager::Word(p, 36), clip = host_ui_manager::Word(p, 40);
  const uint32_t count = static_cast<uint32_t>(host_ui_manager::Word(p, 44));
  if (!clips_ || !host_ui_manager::ValidTrack(track) || !host_ui_manager::ValidClip(clip)) return;
  if (uint64_t{kRecordHeader} + uint64_t{count} * kTrigRowSize > size) return;
  const uint32_t used = std::min<uint32_t>(count, kClipSteps);
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq || seq->Scene(clip).kind != kClipTrigger) return;
    ClipData& data = seq->Clip(clip);
    for (uint32_t r = 0; r < used; ++r) {
      // The +4 skips the row-index word. Rows are placed by their order in the record, not by that
      // index.
      const uint8_t* row = p + kRecordHeader + r * kTrigRowSize + 4;
      for (int c = 0; c < kRowTriggers; ++c) {
        Trigger& t = data.rows[r].triggers[c];
        // Only fire, accent and note are taken from each cell. The cell's pitch, pan and hold
        // bytes are not read here.
        t.Fire = row[c * host_ui_manager::kCellSize + host_ui_manager::kCellFire];
        t.Accent = row[c * host_ui_manager::kCellSize + host_ui_manager::kCellAccent];
        t.Note = row[c * host_ui_manager::kCellSize + host_ui_manager::kCellNote];
      }
    }
  }
  ClipChanged(track);
}

void HostUIManager::OnClipCommand(int kind, int cmd, int track, int clip, const char* text) {
  if (!clips_ || !host_ui_manager::ValidTrack(track) || !host_ui_manager::ValidClip(clip)) return;
  // Create and request both need a known host kind. Mark and rename work on any kind.
  const int stored = host_ui_manager::StoredKind(kind);
  ClipMaster& master = clips_->Master();
  switch (cmd) {
    case host_ui_manager::kCmdCreate: {
      if (stored == kClipNone) return;
      auto lock = master.Lock();
      CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
      if (!seq) return;
      // The instrument keeps the kind it is told: it is told the stored one.
      seq->CreateClip(clip, stored);
      // Only a sequence track keeps clip names.
      if (seq->IsSequence() == 1) seq->Clip(clip).name = text;
      break;
    }
    case host_ui_manager::kCmdRequest: {
      // The kind is read under the lock, but the Send* calls below take the lock again themselves,
      // so it must be released first.
      int have = kClipNone;
      {
        auto lock = master.Lock();
        CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
        if (!seq) return;
        have = seq->Scene(clip).kind;
      }
      // For example, a request for kind 3 on a MIDI clip sends nothing at all.
      if (stored == kClipNone || have != stored) return;
      if (stored == kClipMidiSeq) {
        SendMidiClipInfo(track, clip);
        SendMidiClip(track, clip);
      } else if (stored == kClipArpeggiator) {
        SendArpClipInfo(track, clip);
        SendArpClip(track, clip);
      } else {
        if (track == host_ui_manager::kDrumTrack) SendMessage14(track, clip);
        SendTrigClip(track, clip);
      }
      break;
    }
    case host_ui_manager::kCmdMark: {
      auto lock = master.Lock();
      CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
      if (!seq) return;
      // The mark command removes the clip from the track.
      seq->DeleteClip(clip);
      break;
    }
    case host_ui_manager::kCmdRename: {
      auto lock = master.Lock();
      CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
      if (!seq) return;
      if (seq->IsSequence() == 1) seq->Clip(clip).name = text;
      break;
    }
    default:
      return;
  }
  // Reached after create, mark and rename, and also after a request that sent its records.
  ClipChanged(track);
}

// Any message sent to the general command handler is accepted and ignored.
void HostUIManager::OnCommand(const uint8_t*, uint32_t) {}

void HostUIManager::SendTransport(uint32_t step) {
  if (Connection() != kConnected || !clips_) return;
  // The frame persists between calls. If the clock lock is busy, only the step word is renewed and
  // the states and positions from the last frame go out again.
  uint8_t* frame = transportFrame_;
  host_ui_manager::Put(frame, 0, 1);
  // Frame layout: type 1 at 0, step at 4, each scene state as one byte at 9+8t+c, and each clip
  // position as 16 bits at 66+16t+2c.
  host_ui_manager::Put(frame, 4, static_cast<int32_t>(step));
  {
    // The scene states and clip positions are the clock's, and a track goes away only under
    // both mutexes: the clock's one alone keeps them. Held by another thread, the states the
    // last frame read go out again with the new step rather than the period waiting.
    ClipMaster& master = clips_->Master();
    std::unique_lock<platform::PiMutex> lock(master.ClockMutex(), std::try_to_lock);
    // The owns_lock test sits in the loop condition, so a failed try skips the whole table.
    for (int t = 0; lock.owns_lock() && t < host_ui_manager::kTracks; ++t) {
      CInstrument* track = master.Track(t);
      auto* seq = dynamic_cast<CInstrumentSeq*>(track);
      for (int c = 0; c < host_ui_manager::kClips; ++c) {
        frame[9 + 8 * t + c] = track ? static_cast<uint8_t>(track->Scene(c).state) : 0;
        // The position is truncated to 16 bits. A track that is not a sequencer reports 0.
        const uint16_t position = seq ? static_cast<uint16_t>(seq->Clip(c).position) : 0;
        std::memcpy(frame + 66 + 16 * t + 2 * c, &position, 2);
      }
    }
  }
  Post(frame, kTransportSize);
}

void HostUIManager::SendValue(int kind, int instance, int ctrl, float value) {
  // Layout: type 5, then kind, instance and control as words at 4, 8 and 12, and the float value
  // at 16.
  uint8_t msg[kValueSize] = {};
  host_ui_manager::Put(msg, 0, 5);
  host_ui_manager::Put(msg, 4, kind);
  host_ui_manager::Put(msg, 8, instance);
  host_ui_manager::Put(msg, 12, ctrl);
  host_ui_manager::PutReal(msg, 16, value);
  Send(msg, kValueSize);
}

void HostUIManager::SendMidiClip(int track, int clip) {
  if (Connection() != kConnected || !clips_ || !host_ui_manager::ValidClip(clip)) return;
  std::vector<uint8_t> msg;
  {
    // Name and events change only under both mutexes: the edit one keeps them while up to
    // 8 MiB are copied, and the clock goes on.
    ClipMaster& master = clips_->Master();
    // The edit lock is taken rather than the clock one, because the copy can be long.
    auto lock = master.EditLock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    const std::vector<SeqEvent>& events = seq->Clip(clip).events;
    // The message size grows with the event count: header plus count times kEventSize, all zeroed
    // first.
    msg.assign(kRecordHeader + events.size() * kEventSize, 0);
    host_ui_manager::PutRecordHeader(msg.data(), 9, *seq, track, clip, static_cast<uint32_t>(events.size()));
    uint8_t* out = msg.data() + kRecordHeader;
    // Field by field: the padding byte of an event goes out as zero.
    for (const SeqEvent& e : events) {
      host_ui_manager::Put(out, 0, e.type);
      host_ui_manager::Put(out, 4, e.time);
      host_ui_manager::Put(out, 8, e.end);
      out[12] = e.reserved;
      out[13] = e.key;
      out[14] = e.velocity;
      out += kEventSize;
    }
  }
  Send(msg.data(), static_cast<uint32_t>(msg.size()));
}

void HostUIManager::SendArpClip(int track, int clip) {
  if (Connection() != kConnected || !clips_ || !host_ui_manager::ValidClip(clip)) return;
  // The record has a fixed size. The kArpRecordTail bytes after the steps stay zero.
  std::vector<uint8_t> msg(kRecordHeader + kClipSteps * kArpStepSize + kArpRecordTail, 0);
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    // The count field always holds kClipSteps, whatever StepCount the clip uses.
    host_ui_manager::PutRecordHeader(msg.data(), 10, *seq, track, clip, kClipSteps);
    std::memcpy(msg.data() + kRecordHeader, seq->Clip(clip).steps, kClipSteps * kArpStepSize);
  }
  Send(msg.data(), static_cast<uint32_t>(msg.size()));
}

void HostUIManager::SendTrigClip(int track, int clip) {
  if (Connection() != kConnected || !clips_ || !host_ui_manager::ValidClip(clip)) return;
  std::vector<uint8_t> msg(kRecordHeader + kClipSteps * kTrigRowSize, 0);
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    host_ui_manager::PutRecordHeader(msg.data(), 11, *seq, track, clip, kClipSteps);
    const ClipData& data = seq->Clip(clip);
    for (int r = 0; r < kClipSteps; ++r) {
      uint8_t* row = msg.data() + kRecordHeader + r * kTrigRowSize;
      // Every row carries its index as its first word, which OnTrigClip skips when reading.
      host_ui_manager::Put(row, 0, r);
      for (int c = 0; c < kRowTriggers; ++c) {
        const Trigger& t = data.rows[r].triggers[c];
        uint8_t* cell = row + 4 + c * host_ui_manager::kCellSize;
        host_ui_manager::PutReal(cell, 0, t.Pitch);
        host_ui_manager::PutReal(cell, 4, t.Pan);
        cell[host_ui_manager::kCellFire] = t.Fire;
        cell[host_ui_manager::kCellHold] = t.hold;
        cell[host_ui_manager::kCellAccent] = t.Accent;
        cell[host_ui_manager::kCellNote] = t.Note;
      }
    }
  }
  Send(msg.data(), static_cast<uint32_t>(msg.size()));
}

void HostUIManager::SendArpClipInfo(int track, int clip) {
  // Unlike the record senders, this method does not check the connection first.
  if (!clips_ || !host_ui_manager::ValidClip(clip)) return;
  uint8_t msg[kArpInfoSize] = {};
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    const ClipData& data = seq->Clip(clip);
    host_ui_manager::Put(msg, 0, 12);
    if (seq->IsSequence() == 1) host_ui_manager::PutName(msg, 4, data.name);
    host_ui_manager::Put(msg, 36, track);
    host_ui_manager::Put(msg, 40, clip);
    // The settings are written in table order, matching the ids that OnClipProperty accepts.
    for (std::size_t id = 0; id < std::size(host_ui_manager::kArpSettings); ++id) host_ui_manager::Put(msg, 44 + 4 * id, host_ui_manager::Read(host_ui_manager::kArpSettings[id], data));
    host_ui_manager::Put(msg, 72, data.Numerator);
    host_ui_manager::Put(msg, 76, data.Denominator);
  }
  Send(msg, kArpInfoSize);
}

void HostUIManager::SendMidiClipInfo(int track, int clip) {
  if (!clips_ || !host_ui_manager::ValidClip(clip)) return;
  uint8_t msg[kMidiInfoSize] = {};
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    const ClipData& data = seq->Clip(clip);
    host_ui_manager::Put(msg, 0, 13);
    if (seq->IsSequence() == 1) host_ui_manager::PutName(msg, 4, data.name);
    host_ui_manager::Put(msg, 36, track);
    host_ui_manager::Put(msg, 40, clip);
    for (std::size_t id = 0; id < std::size(host_ui_manager::kMidiSettings); ++id) host_ui_manager::Put(msg, 44 + 4 * id, host_ui_manager::Read(host_ui_manager::kMidiSettings[id], data));
    host_ui_manager::Put(msg, 60, data.Numerator);
    host_ui_manager::Put(msg, 64, data.Denominator);
    // The event count comes last at byte 68, so the host learns the size of the record that
    // follows.
    host_ui_manager::Put(msg, 68, static_cast<int32_t>(data.events.size()));
  }
  Send(msg, kMidiInfoSize);
}

void HostUIManager::SendMessage14(int track, int clip) {
  if (!clips_ || !host_ui_manager::ValidClip(clip)) return;
  uint8_t msg[kTrigInfoSize] = {};
  {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    CInstrumentSeq* seq = host_ui_manager::SeqTrack(master, track);
    if (!seq) return;
    // Only the type, track, clip and StepCount at byte 52 are set. The name and other words stay
    // zero.
    host_ui_manager::Put(msg, 0, 14);
    host_ui_manager::Put(msg, 36, track);
    host_ui_manager::Put(msg, 40, clip);
    host_ui_manager::Put(msg, 52, seq->Clip(clip).StepCount);
  }
  Send(msg, kTrigInfoSize);
}

void HostUIManager::SendClipGrid() {
  // The buffer is left unfilled here because ClipGrid zeroes all of it first.
  uint8_t msg[kGridSize];
  ClipGrid(msg);
  Send(msg, kGridSize);
}

void HostUIManager::ClipGrid(uint8_t (&msg)[kGridSize]) {
  std::memset(msg, 0, kGridSize);
  host_ui_manager::Put(msg, 0, 16);
  // Without a clip launcher, the grid is just the type word followed by zeros.
  if (clips_) {
    ClipMaster& master = clips_->Master();
    auto lock = master.Lock();
    for (int t = 0; t < host_ui_manager::kTracks; ++t) {
      CInstrument* track = master.Track(t);
      if (!track) continue;
      auto* seq = dynamic_cast<CInstrumentSeq*>(track);
      const bool named = track->IsSequence() == 1;
      for (int c = 0; c < host_ui_manager::kClips; ++c) {
        // Scenes without a clip keep a zero kind and an empty name.
        if (!track->Scene(c).hasClip) continue;
        // For example, track 1 clip 2 starts at byte 4 + (kClips + 2) * 36.
        const std::size_t cell = 4 + (t * host_ui_manager::kClips + c) * (4 + host_ui_manager::kNameSize);
        host_ui_manager::Put(msg, cell, track->Scene(c).kind);
        if (named && seq) host_ui_manager::PutName(msg, cell + 4, seq->Clip(c).name);
      }
    }
  }
}
