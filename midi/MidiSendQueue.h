#pragma once
// Short MIDI messages that threads which must never wait (the period playing the clip tracks
// and the clock, a pad controller's LEDs lit on the clock) give for an output line, written
// by a sender thread that may wait for the line's lock. Whoever else holds that lock drains
// the queue before writing its own message, so one thread's messages leave in the order it
// gave them whichever path they took.
//
// A note's end is never lost to a full queue: a note-off (or a note-on at velocity 0), an
// all-notes-off, an all-sound-off, or a sustain or sostenuto pedal let up (a lost one holds
// every note it caught) that finds it full is kept aside, a bit per line, channel and key or
// pedal, and written as soon as everything given before it is out. A start of a key that
// such an end would follow (the same line, channel and key, or any key of a channel with an
// all-notes-off or all-sound-off kept), or a pedal pressed behind its own kept release, would
// take effect before it and stay on: it is dropped and counted instead. Other starts go.
//
// A message longer than three bytes (a sysex) goes in consecutive pieces that nothing else
// comes between. Every message dropped is counted in the instrument's one drop count too, so
// the whole-program checks fail on a lost one.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/HandoffQueue.h"
#include "platform/PiMutex.h"
#include "platform/RtThread.h"

class MidiSendQueue {
 public:
  // Some eight seconds of a busy clip set's notes on the board.
  static constexpr uint32_t kMessages = 1024;
  // The lines whose ends can be kept aside unless the owner says how many it has (its port
  // indices); an owner gives no line past them. An end for a line past them that finds the
  // queue full is dropped and counted.
  static constexpr int kLines = 64;
  // The longest message GiveLong takes (a pad controller's mode sysex is 11 bytes).
  static constexpr int kLongest = 96;

  struct Message {
    uint16_t line = 0;  // the owner's: a port index, or which of its lines
    uint8_t length = 0;
    uint8_t bytes[3] = {};
    // A piece of a longer message: its next piece follows in the next message.
    bool more = false;
    // Given by GiveLong (the last piece too, and a long message short enough for one piece).
    bool piece = false;
  };
  // Writes one message out; runs with the owner's lock held.
  using WriteFn = void (*)(void* owner, const Message& message);

  // `lock` is the owner's line lock: the sender takes it to write, and every other writer
  // holds it while it drains.
  MidiSendQueue(WriteFn write, void* owner, platform::PiMutex& lock, int lines = kLines);
  // Stops the sender.
  ~MidiSendQueue();
  MidiSendQueue(const MidiSendQueue&) = delete;
  MidiSendQueue& operator=(const MidiSendQueue&) = delete;

  enum class Given { kQueued, kKept, kDropped };
  // Any thread; never waits, allocates or writes a line.
  Given Give(const Message& message);
  // Any thread; never waits, allocates or writes a line: `length` bytes for `line` (a sysex)
  // as pieces written in a row, all or none (kDropped: no room for them all).
  Given GiveLong(uint16_t line, const uint8_t* data, int length);
  // With the owner's lock held: writes what was given so far, each kept end once everything
  // given before it is out.
  void Drain();

  // Starts the sender unless it runs; false when it could not start.
  bool Start(const platform::ThreadConfig& config);
  // Stops and joins the sender (what is still queued stays for the next drain).
  void Stop();
  bool Running() const { return started_; }

  // Messages dropped: the queue was full, or a start came behind a kept end of its key.
  uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Ends that found the queue full and were kept aside.
  uint32_t EndsKept() const { return endsKept_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kChannels = 16;
  static constexpr int kKeyWords = 128 / 32;
  // Per line: the key words of each channel, then a channel mask per kind of channel end.
  enum ChannelEnd { kAllSoundOff, kAllNotesOff, kSustainUp, kSostenutoUp, kChannelEnds };
  static constexpr int kLineWords = kChannels * kKeyWords + kChannelEnds;

  static constexpr uint8_t kChannelEndControllers[kChannelEnds] = {120, 123, 64, 66};

  static void* SenderMain(void* self);
  void SendLoop();
  // The end a message is: -1 none, 0-127 a key's note-off, 128 + ChannelEnd a channel's.
  static int EndOf(const Message& m);
  // A start a kept end would leave on: a note-on, or a pedal pressed (its own kind of end).
  static bool IsStart(const Message& m);
  bool BehindKeptEnd(const Message& m) const;
  bool LineKept(int line) const;
  bool AnyKept() const;
  void CountDrop();
  void Keep(const Message& m, int end);
  // Lock held: writes the kept ends once everything given before the latest of them is out.
  void WriteKeptEnds();

  WriteFn write_;
  void* owner_;
  platform::PiMutex& lock_;
  platform::HandoffQueue<Message, kMessages> queue_;
  const int lines_;
  const int lineMaskWords_;
  std::unique_ptr<std::atomic<uint32_t>[]> kept_;       // lines_ * kLineWords
  std::unique_ptr<std::atomic<uint64_t>[]> linesKept_;  // a bit per line with something kept
  // The queue position every kept end waits for: all given before the latest keep.
  std::atomic<uint32_t> keptAfter_{0};
  std::atomic<uint32_t> dropped_{0};
  std::atomic<uint32_t> endsKept_{0};
  std::atomic<bool> stop_{false};
  pthread_t sender_{};
  bool started_ = false;
};
