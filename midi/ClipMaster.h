#pragma once
// The seven track instruments of the clip launcher and the launch timing they share: the
// launch quantum, the pending launch-button LED and the controller's shift state.
//
// Two mutexes guard the tracks. The clock's one is taken for each tick (possibly on the
// audio thread), so it is only ever held for bounded work: a state change, a swap. The
// edit one keeps the clips' contents (events, patterns, names) and the track slots as
// they are while it is held, without stopping the clock: whoever reads or builds much
// (storing a file, sending a clip to the host) holds only that one. Lock() takes both,
// edit first; everything that changes a track or a clip holds Lock(), so no instrument is
// deleted under either holder.
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "midi/CInstrument.h"
#include "platform/PiMutex.h"

class CClipCore;
class XmlWriter;

class ClipMaster {
 public:
  static constexpr int kTracks = 7;
  static constexpr int kTicksPerQuarter = 24;
  // The longest launch quantum whose length in ticks is still a 32-bit number.
  static constexpr int kMaxBarQuarters = INT32_MAX / kTicksPerQuarter;
  // The tempos the TEMPO labels walk, in whole beats per minute.
  static constexpr int kMinBpm = 30;
  static constexpr int kMaxBpm = 220;

  explicit ClipMaster(CClipCore* core);
  ClipMaster(const ClipMaster&) = delete;
  ClipMaster& operator=(const ClipMaster&) = delete;

  // Deletes every track instrument, ending the notes they had sounding (sent once the lock
  // is let go). Call without the lock.
  void Clear();
  // Ends every note the tracks have sounding, where it sounds, while they play on: taken under
  // the lock, the note-offs sent once it is let go. Call without the lock.
  void EndSounding();
  // Launch quantum in quarter notes, for the master and every present track; values
  // <= 0 or above kMaxBarQuarters are ignored. Takes the clock's mutex.
  void SetBarLength(int quarters);
  int GetBarQuarters() const { return barTicks / kTicksPerQuarter; }
  // The tempo a page, a controller or a file gives: the nearest whole beat (what the labels
  // print) within kMinBpm..kMaxBpm, so the clock plays what a page shows and the next detent
  // starts inside the range. A value that is not a number is ignored.
  void SetTempo(double value);
  // A pad-controller message; non-zero when the launcher used it. Call without the lock.
  int OnControllerInput(int channel, int status, int data1, int data2);
  // The tracks' part of a clock tick; CClipCore::OnClockTick holds the lock around it.
  void OnClockStep(int tick, int arg);
  // Arpeggiators "1 A" ... "2 D" on tracks 0-3, the drum pattern "D1" on track 4, tracks 5
  // and 6 empty; the clips are enabled at the next clock tick. The tracks replaced end their
  // sounding notes as Clear's do. Call without the lock.
  void CreateDefault();

  struct Guard {
    std::unique_lock<platform::PiMutex> edit;
    std::unique_lock<platform::PiMutex> clock;
  };
  Guard Lock() {
    std::unique_lock<platform::PiMutex> e(editMutex);
    return Guard{std::move(e), std::unique_lock<platform::PiMutex>(mutex)};
  }
  // The edit mutex alone: contents and slots stay, the clock goes on. Do not call Lock()
  // while holding it (the mutexes do not nest); the clock's mutex may follow it.
  std::unique_lock<platform::PiMutex> EditLock() { return std::unique_lock<platform::PiMutex>(editMutex); }
  // The clock's mutex alone, for a reader that must not wait and takes it by try_lock: the
  // scene states and a clip's position are the clock's, and no track is deleted under it.
  platform::PiMutex& ClockMutex() { return mutex; }
  // The edit mutex itself, for one that only tries it.
  platform::PiMutex& EditMutex() { return editMutex; }
  // The instrument on track `t`, null for none or out of range. Hold Lock() or EditLock().
  CInstrument* Track(int t) const { return t >= 0 && t < kTracks ? tracks[t].get() : nullptr; }
  // Queues the MASTER element's attributes and opens it. Hold Lock().
  void XMLStoreMaster(XmlWriter& writer);
  // Puts `instrument` on track `t` (0-6; otherwise it is deleted); the track it replaces ends
  // its sounding notes first. Hold Lock().
  void Install(int t, std::unique_ptr<CInstrument> instrument);

  int32_t barTicks = 384;
  int32_t pendingButtonLed = -1;
  uint8_t shift = 0;
  // A scene was launched; the application core clears it when the transport stops.
  std::atomic<uint8_t> running{0};
  // The tempo: the transport reads it on the audio thread, pages and the clip-set reader set it.
  std::atomic<int32_t> bpm{120};

 private:
  friend class CClipCore;
  std::unique_ptr<CInstrument> tracks[kTracks];
  // Sets the quantum with the clock's mutex held.
  void SetBarLengthLocked(int quarters);
  // Moves the tracks to `old` under Lock(), putting `made` (when given) in their place, and,
  // when `release`, sends the note-offs of what they had sounding once the lock is let go.
  void TakeTracks(std::unique_ptr<CInstrument> (&old)[kTracks], std::unique_ptr<CInstrument> (*made)[kTracks],
                  bool release);
  // Clear without the note-offs, for the launcher's end: nothing takes a note any more.
  void Drop();

  CClipCore* core;
  platform::PiMutex editMutex;
  platform::PiMutex mutex;
};
