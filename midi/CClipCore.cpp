#include "midi/CClipCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "data/XmlWriter.h"
#include "midi/CInstrumentSeq.h"
#include "midi/LaunchCtrlFactory.h"
#include "platform/ArmConvert.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"

namespace {
namespace c_clip_core {

// Raw-MIDI device names of the supported controllers, by driver type; matched exactly.
struct KnownController {
  const char* name;
  int type;
};
constexpr KnownController kControllers[] = {
    {"APC MINI", kLaunchCtrlApcMini},
    {"SmartPAD", kLaunchCtrlSmartPad},
    {"Launchpad Pro MK3", kLaunchCtrlLaunchpadProMk3},
    {"APC mini mk2", kLaunchCtrlApcMiniMk2},
};

constexpr int kChannelPressure = 0xD0;

constexpr const char* kClipsDir = "/var/lib/ruv/working/clips/";
constexpr const char* kNoClip = "---";

// The kind of a scene by the SubType of its CLIP; any other named clip is a trigger clip.
struct KindBySubType {
  const char* subType;
  int32_t kind;
};
constexpr KindBySubType kKinds[] = {
    {"MidiSeq", kClipMidiSeq},
    {"Arpeggiator", kClipArpeggiator},
};

uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

// A value the file holds that no float can: the field keeps `otherwise`. Taken, it would be
// stored as "inf", and the next load would refuse the whole set for it.
float Real(double v, float otherwise) {
  return std::isfinite(v) && std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : otherwise;
}

// The modes a clip plays (ON, HOLD, LATCH, ADD, LIVE_SEQ); any other number plays as none of
// them and no page has a name for it.
constexpr int kLastOpMode = 4;

}  // namespace c_clip_core
}  // namespace

CClipCore::CClipCore(TrackServices& services, RawMidiBackend& backend)
    : CAlsaMidi(backend), services_(services), master(std::make_unique<ClipMaster>(this)) {
  TakeThroughHandlers();
  master->CreateDefault();
}

CClipCore::~CClipCore() {
  // The tracks and the driver go before the ports they light. Nothing takes their notes
  // any more: the program ends.
  master->Drop();
  std::lock_guard<platform::PiMutex> keep(controllerMutex_);
  auto lock = master->Lock();
  ctrl_.reset();
}

void CClipCore::OnMidiInput(int port, int channel, int status, uint8_t data1, uint8_t data2) {
  if (status == c_clip_core::kChannelPressure) return;
  if (master->OnControllerInput(channel, status, data1, data2)) return;
  services_.DispatchMidiCC(port, 0, data1, data2);
}

int CClipCore::EditClip(int t) {
  if (t < 0 || t >= ClipMaster::kTracks) return -1;
  int clip = -1;
  if (editClipMode == 1) {
    clip = editClips[t];
  } else if (editClipMode == 2) {
    const CInstrument* instrument = master->Track(t);
    clip = instrument ? instrument->Current() : -1;
  }
  return clip >= 0 && clip < CInstrument::kScenes ? clip : -1;
}

void CClipCore::OnClockTick(int t, int arg) {
  std::lock_guard<platform::PiMutex> lock(master->mutex);
  StepLocked(t, arg);
}

void CClipCore::OnTransportTick(int t) {
  std::unique_lock<platform::PiMutex> lock(master->mutex, std::try_to_lock);
  uint64_t kept = keptTicks_.load(std::memory_order_acquire);
  if (!lock.owns_lock()) {
    // Ticks follow one another; one that does not (the transport started again) starts a
    // new run, since the old one no longer belongs to the clock.
    uint64_t next;
    do {
      const uint32_t first = static_cast<uint32_t>(kept >> 32), count = static_cast<uint32_t>(kept);
      next = count != 0 && first + count == static_cast<uint32_t>(t)
                 ? kept + 1
                 : (static_cast<uint64_t>(static_cast<uint32_t>(t)) << 32) | 1u;
    } while (!keptTicks_.compare_exchange_weak(kept, next, std::memory_order_acq_rel));
    return;
  }
  // Mostly none: a load, and the exchange only when a tick was kept.
  if (kept != 0) kept = keptTicks_.exchange(0, std::memory_order_acq_rel);
  const uint32_t first = static_cast<uint32_t>(kept >> 32), count = static_cast<uint32_t>(kept);
  if (count != 0 && first + count == static_cast<uint32_t>(t))
    for (uint32_t i = 0; i < count; ++i) StepLocked(static_cast<int>(first + i), 0);
  StepLocked(t, 0);
}

void CClipCore::StepLocked(int t, int arg) {
  tick.store(t, std::memory_order_relaxed);
  const int quarters = master->GetBarQuarters();
  if (quarters == 2) {
    beat.store((t / 24) % 2, std::memory_order_relaxed);
    bar.store(0, std::memory_order_relaxed);
  } else {
    beat.store((t / 24) % 4, std::memory_order_relaxed);
    // The bar within the quantum; quanta shorter than a bar have only bar 0.
    const int mask = quarters / 4 - 1;
    bar.store(mask > 0 ? (t / 96) & mask : 0, std::memory_order_relaxed);
  }
  master->OnClockStep(t, arg);
  if (LaunchCtrl* c = Ctrl()) c->OnClockTick(t);
}

int CClipCore::TrackNoteInput(int track, int channel, int status, int key, int velocity) {
  if (track < 0 || track >= ClipMaster::kTracks) return 0;
  // A key let go while the clips stand still leaves the track's held keys all the same: an
  // arpeggio started later would play it for ever.
  const int kind = status & 0xF0;
  const bool off = kind == 0x80 || (kind == 0x90 && velocity == 0);
  const bool running = master->running != 0;
  if (!running && !off) return 0;
  std::lock_guard<platform::PiMutex> lock(master->mutex);
  CInstrument* t = master->Track(track);
  const int took = t ? t->OnNoteInput(channel, status, key, velocity) : 0;
  return running ? took : 0;
}

int CClipCore::DetectController() {
  ScanDevices();
  for (int i = 0; i < PortCount(); ++i) {
    for (const c_clip_core::KnownController& k : c_clip_core::kControllers) {
      if (Port(i).name != k.name) continue;
      if (OpenPort(i, kControllerPort, true) != 0) return -2;
      std::lock_guard<platform::PiMutex> keep(controllerMutex_);
      {
        auto both = master->Lock();
        LaunchCtrlFactory(ctrl_, k.type, this, i);
      }
      // The reset pauses between rows: neither the clock nor the clips' editors wait for it.
      if (ctrl_) ctrl_->ResetLeds();
      return 0;
    }
  }
  return -1;
}

struct CClipCore::LoadState {
  struct Descriptor {
    std::string name;
    std::string subType;
    int nr;
    std::unique_ptr<ClipData> content;  // null: the clip brought no pattern
  };
  struct IndexedTrigger {
    int index;
    Trigger trigger;
  };
  // Patterns finished since the last CLIP: they belong to the CLIP that encloses them.
  std::vector<std::unique_ptr<ClipData>> contents;
  std::vector<Descriptor> clips;
  std::vector<TriggerRow> rows;
  std::vector<IndexedTrigger> triggers;
  std::vector<ArpStep> steps;
  std::vector<SeqEvent> events;
  bool eventsCut = false;  // the SEQ being read had more events than a clip holds
  std::vector<std::unique_ptr<CInstrumentSeq>> instruments;
  // What the MASTER held, put in place once the whole set was read.
  std::vector<std::unique_ptr<CInstrumentSeq>> master;
  int bpm = 0;
  int qn2c = 0;
  int instrumentsSeen = 0;
  int mastersSeen = 0;
};

bool CClipCore::Within(std::size_t count, std::size_t limit, const char* what) {
  if (count < limit) return true;
  // More than a stored clip set holds is no clip set of this program: every element past
  // the limit would cost a clip's memory, so the file is refused here.
  platform::LogPrintf("XMLLoad ClipLauncher: more than %zu %s, file refused\n", limit, what);
  Refuse();
  return false;
}

bool CClipCore::ClipSetPath(const char* name) {
  if (name && *name) {
    // The name is a file in the clips folder, never a way out of it.
    if (std::strchr(name, '/')) return false;
    clipSetPath = platform::DataPath(c_clip_core::kClipsDir) + name + ".launch";
  }
  return !clipSetPath.empty();
}

int CClipCore::XMLStoreClipLauncher(const char* name) {
  if (!ClipSetPath(name)) return 0;
  // A song is stored whole or not at all; a data tree without the launcher's folder would
  // otherwise refuse every song.
  ::mkdir(platform::DataPath(c_clip_core::kClipsDir).c_str(), 0755);
  XmlWriter w(clipSetPath, *fileOps_);
  if (!w.IsOpen()) return 0;
  WriteHeld(w, clipSetPath);
  return w.Close() ? 1 : 0;
}

bool CClipCore::WriteHeld(XmlWriter& w, const std::string& /*path*/) {
  w.AddAttribute("Version", "1");
  w.AddAttribute("SynthType", "PX415");
  w.WriteComment("Clip Launch ");
  w.BeginElement("LAUNCHER");
  // The clips are copied under the edit mutex and written after it is let go: a set of
  // megabytes is a copy's time for the editors (a host send, a page) to wait, not a
  // document's. Only the scene states and the master's few values are the clock's; they are
  // taken under its mutex.
  struct TrackCopy {
    bool stored = false;
    int track = 0;
    SceneSlot scenes[CInstrument::kScenes];
    ClipData clips[CInstrument::kScenes];
  };
  std::vector<TrackCopy> tracks(ClipMaster::kTracks);
  {
    auto edit = master->EditLock();
    {
      std::lock_guard<platform::PiMutex> lock(master->mutex);
      for (int t = 0; t < ClipMaster::kTracks; ++t)
        if (CInstrument* i = master->Track(t))
          for (int s = 0; s < CInstrument::kScenes; ++s) tracks[t].scenes[s] = i->Scene(s);
      master->XMLStoreMaster(w);
    }
    for (int t = 0; t < ClipMaster::kTracks; ++t)
      if (CInstrument* i = master->Track(t)) {
        tracks[t].stored = i->CopyClips(tracks[t].clips);
        tracks[t].track = i->Track();
      }
  }
  for (int t = 0; t < ClipMaster::kTracks; ++t)
    if (tracks[t].stored) CInstrumentSeq::XMLStoreTrack(w, tracks[t].track, tracks[t].scenes, tracks[t].clips);
  w.EndAll();
  return true;
}

void CClipCore::OnDocument() { ResetControllerLeds(); }

void CClipCore::ResetControllerLeds() {
  // The reset pauses between rows: the driver is kept by its own mutex, so neither the clock
  // nor the clips' editors (a host send, a store) wait for it.
  std::lock_guard<platform::PiMutex> keep(controllerMutex_);
  if (LaunchCtrl* c = Ctrl()) c->ResetLeds();
}

int CClipCore::XMLLoadClipLauncher(const char* name) {
  if (name && std::strchr(name, '/')) return 0;
  const std::string previousPath = clipSetPath;
  ClipSetPath(name);
  parsedCount = 0;
  load = std::make_unique<LoadState>();
  ForgetOpen();
  // The tracks go in place only once the whole set was read: a file not taken whole leaves
  // the clips that play, and the path a store writes them to, as they were.
  const int result = ParseFile(clipSetPath.c_str());
  damaged_ = LastFileDamaged();
  if (result == kOk) {
    try {
      InstallTracks();
    } catch (const std::bad_alloc&) {
      platform::LogPrintf("XMLLoad ClipLauncher: out of memory putting the clips in place\n");
    }
  }
  load.reset();
  if (result == kOk) {
    platform::LogPrintf("XMLLoad ClipLauncher: OK parsed:%d\r\n", parsedCount);
  } else if (!LastFileMissing()) {
    if (damaged_)
      platform::LogPrintf("XMLLoad ClipLauncher: <%s> damaged, not loaded, the clips stay as they were\r\n",
                          clipSetPath.c_str());
    platform::LogPrintf("XMLLoad ClipLauncher: ERROR: %d\r\n", result);
    clipSetPath = previousPath;
  } else {
    // A tree without a clip set (a fresh one) plays the default set.
    ResetControllerLeds();
    master->Clear();
    try {
      master->CreateDefault();
    } catch (const std::bad_alloc&) {
      // Nothing a file did may end the program: the tracks stay empty.
      platform::LogPrintf("XMLLoad ClipLauncher: out of memory for the default clip set\n");
    }
  }
  // A set refused part-way (Refuse) counted what it read before: that is not a load.
  return result == kOk ? parsedCount : 0;
}

void CClipCore::OnLauncher(const char* synth, const char* version) {
  ++parsedCount;
  platform::LogPrintf("Launch Tag synth:%s, version:%s\n", synth, version);
}

void CClipCore::OnMaster(int bpm, int qn2c) {
  ++parsedCount;
  if (!Within(load->mastersSeen++, 1, "MASTER elements")) return;
  // The set is taken by its MASTER, which holds the tracks read before it: a set without
  // one gives nothing to put in place.
  Taking();
  load->master = std::move(load->instruments);
  load->instruments.clear();
  load->bpm = bpm;
  load->qn2c = qn2c;
}

void CClipCore::InstallTracks() {
  const int bpm = load->bpm;
  int qn2c = load->qn2c;
  if (qn2c > ClipMaster::kMaxBarQuarters) {
    platform::LogPrintf("XMLLoad ClipLauncher: qn2c %d out of range, kept %d\n", qn2c,
                        master->GetBarQuarters());
    qn2c = 0;
  }
  for (auto& i : load->master) i->EventsChanged();
  master->Clear();
  std::unique_ptr<CInstrument> replaced[ClipMaster::kTracks];
  {
    auto lock = master->Lock();
    for (auto& i : load->master) {
      const int t = i->Track();
      // Tracks beyond the seven are dropped; a track given twice keeps the later one.
      if (t < 0 || t >= ClipMaster::kTracks) continue;
      replaced[t] = std::move(master->tracks[t]);
      master->tracks[t] = std::move(i);
    }
    // A quantum or tempo of 0 or less from a file keeps the current one; a tempo past the
    // range is held to its end.
    master->SetBarLengthLocked(qn2c > 0 ? qn2c : master->GetBarQuarters());
    if (bpm > 0) master->SetTempo(bpm);
  }
  load->master.clear();
}

void CClipCore::OnInstrument(const char*, int track) {
  ++parsedCount;
  if (!Within(load->instrumentsSeen++, ClipMaster::kTracks, "INSTRUMENT elements")) return;
  auto instrument = std::make_unique<CInstrumentSeq>(this, track);
  for (std::size_t k = 0; k < load->clips.size(); ++k) {
    LoadState::Descriptor& d = load->clips[k];
    platform::LogPrintf("track: %d, clip: %d, name %s\n", track, d.nr, d.name.c_str());
    // The slot is the clip's place in its track, for its kind and its content alike: a
    // written file numbers them so, and an Nr that disagrees must not move the kind alone.
    const int slot = static_cast<int>(k);
    const bool named = d.name != c_clip_core::kNoClip;
    int kind = kClipTrigger;
    for (const c_clip_core::KindBySubType& m : c_clip_core::kKinds)
      if (d.subType == m.subType) kind = m.kind;
    instrument->SetKind(slot, named ? kind : kClipNone);
    if (!named) continue;
    ClipData& clip = instrument->Clip(slot);
    // A named clip without its pattern element gets a fresh one of its kind.
    if (d.content) clip = std::move(*d.content);
    clip.name = d.name;
    instrument->CreateClip(slot, instrument->Scene(slot).kind);
  }
  load->clips.clear();
  load->contents.clear();
  load->instruments.push_back(std::move(instrument));
}

void CClipCore::OnClip(const char* name, const char* subType, int nr, int) {
  ++parsedCount;
  if (!Within(load->clips.size(), CInstrument::kScenes, "CLIP elements in an INSTRUMENT")) return;
  LoadState::Descriptor d{name, subType, nr, nullptr};
  if (!load->contents.empty()) d.content = std::move(load->contents.front());
  load->contents.clear();
  load->clips.push_back(std::move(d));
}

void CClipCore::OnTrgSequence(const char*, int stepCount) {
  ++parsedCount;
  if (!Within(load->contents.size(), 1, "patterns in a CLIP")) return;
  auto c = std::make_unique<ClipData>();
  const std::size_t n = std::min<std::size_t>(load->rows.size(), kClipSteps);
  std::copy_n(load->rows.begin(), n, c->rows);
  c->StepCount = std::clamp(stepCount, 0, kClipSteps);
  load->contents.push_back(std::move(c));
  load->rows.clear();
}

void CClipCore::OnTStep(int pos) {
  ++parsedCount;
  if (!Within(load->rows.size(), kClipSteps, "TSTEP elements in a TRG-SEQUENCE")) return;
  if (pos >= 0 && pos < kClipSteps) {
    TriggerRow row{};
    row.row = pos;
    for (const LoadState::IndexedTrigger& t : load->triggers)
      if (t.index >= 0 && t.index < kRowTriggers) row.triggers[t.index] = t.trigger;
    load->rows.push_back(row);
  }
  load->triggers.clear();
}

void CClipCore::OnTrigger(int index, int fire, int note, int accent, double pitch, double pan) {
  ++parsedCount;
  if (!Within(load->triggers.size(), kRowTriggers, "TRIGGER elements in a TSTEP")) return;
  load->triggers.push_back({index, Trigger{c_clip_core::Byte(fire != 0), 0, c_clip_core::Byte(accent), c_clip_core::Byte(note),
                                           c_clip_core::Real(pitch, 0.0f), c_clip_core::Real(pan, 0.0f)}});
}

void CClipCore::OnArp(int, int restartMode, int keySubstitute, double gateWidth, int orderAlgo,
                      int opMode, int stepCount, int factor) {
  ++parsedCount;
  if (!Within(load->contents.size(), 1, "patterns in a CLIP")) return;
  auto c = std::make_unique<ClipData>();
  for (const ArpStep& s : load->steps) c->steps[s.Pos] = s;
  c->RestartMode = restartMode;
  c->KeySubstitute = keySubstitute;
  // The player holds the width to 0..100 % of a step: the clip holds it there too, so the
  // GATE label shows what plays and its next detent starts inside the range.
  c->GateWidth = std::clamp(c_clip_core::Real(gateWidth, c->GateWidth), 0.0f, 100.0f);
  c->OrderAlgo = orderAlgo;
  // A mode no clip plays keeps the new clip's own, as the host's setting refuses it.
  if (opMode >= 0 && opMode <= c_clip_core::kLastOpMode) c->OpMode = opMode;
  c->StepCount = std::clamp(stepCount, 0, kClipSteps);
  c->Factor = std::max(factor, 6);
  load->contents.push_back(std::move(c));
  load->steps.clear();
}

void CClipCore::OnArpStep(int pos, int key, int mode, int octave, int semitone, int velocity,
                          double cva, double cvb, double cvc) {
  ++parsedCount;
  if (!Within(load->steps.size(), kClipSteps, "ASTEP elements in an ARP")) return;
  if (pos < 0 || pos >= kClipSteps) return;
  load->steps.push_back(ArpStep{c_clip_core::Byte(pos), c_clip_core::Byte(mode), c_clip_core::Byte(key), c_clip_core::Byte(velocity), c_clip_core::Byte(semitone),
                                static_cast<int8_t>(octave), c_clip_core::Byte(arm::ToInt32(cva)),
                                c_clip_core::Byte(arm::ToInt32(cvb)), c_clip_core::Byte(arm::ToInt32(cvc))});
}

void CClipCore::OnSeq(const char* imported, int, int loopPP, int lengthPP, int lengthQN,
                      int transpose, int numerator, int denominator) {
  ++parsedCount;
  if (!Within(load->contents.size(), 1, "patterns in a CLIP")) return;
  if (transpose < -kMaxTranspose || transpose > kMaxTranspose) {
    platform::LogPrintf("XMLLoad ClipLauncher: Transpose %d out of range, kept 0\n", transpose);
    transpose = 0;
  }
  auto c = std::make_unique<ClipData>();
  c->Imported = imported;
  c->events = std::move(load->events);
  c->Loop_PP = loopPP;
  c->Length_PP = lengthPP;
  c->Length_QN = lengthQN;
  c->Transpose = transpose;
  c->Numerator = numerator;
  c->Denominator = denominator;
  load->contents.push_back(std::move(c));
  load->events.clear();
  load->eventsCut = false;
}

bool CClipCore::RoomForEvent() {
  if (load->events.size() < static_cast<std::size_t>(kMaxClipEvents)) return true;
  // One clip longer than a clip may be (an import or an upload of an older program) loses
  // its later events; the set's other clips are kept.
  if (!load->eventsCut)
    platform::LogPrintf("XMLLoad ClipLauncher: more than %d events in a SEQ, the rest left out\n", kMaxClipEvents);
  load->eventsCut = true;
  return false;
}

void CClipCore::OnNote(int key, int start, int end, int velocity) {
  ++parsedCount;
  if (!RoomForEvent()) return;
  load->events.push_back({kSeqNote, start, end, 0, c_clip_core::Byte(key), c_clip_core::Byte(velocity)});
}

void CClipCore::OnControl(int control, int value, int tick_) {
  ++parsedCount;
  if (!RoomForEvent()) return;
  load->events.push_back({kSeqControl, tick_, tick_, 0, c_clip_core::Byte(control), c_clip_core::Byte(value)});
}
