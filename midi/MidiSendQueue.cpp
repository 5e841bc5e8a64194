/*
 * Non-waiting threads give short MIDI messages to a handoff queue, and the sender thread or any
 * other holder of the owner's lock drains it through the owner's WriteFn. When the queue is full,
 * an end is recorded as a bit in kept_ and its line is flagged in linesKept_. keptAfter_ holds the
 * queue position that every kept end waits for. Drain writes queued messages in order and writes
 * the kept ends once the queue has been taken up to that position. A start that a kept end would
 * follow is dropped, so it cannot outlast that end.
 */
#include "midi/MidiSendQueue.h"

#include <mutex>

#include "platform/EventDrops.h"

// lineMaskWords_ rounds up (64 lines need one mask word, 65 need two), and the trailing ()
// zero-fills both arrays, so nothing starts out kept.
MidiSendQueue::MidiSendQueue(WriteFn write, void* owner, platform::PiMutex& lock, int lines)
    : write_(write),
      owner_(owner),
      lock_(lock),
      lines_(lines),
      lineMaskWords_((lines + 63) / 64),
      kept_(new std::atomic<uint32_t>[static_cast<std::size_t>(lines) * kLineWords]()),
      linesKept_(new std::atomic<uint64_t>[static_cast<std::size_t>(lineMaskWords_)]()) {}

MidiSendQueue::~MidiSendQueue() { Stop(); }

// Examples: 0x93 0x3C 0x00 (a note-on at velocity 0) gives 60. 0xB0 0x40 0x10 (sustain at 16)
// gives 128 + kSustainUp, which is 130. 0xB0 0x40 0x50 is a pedal held down and gives -1.
int MidiSendQueue::EndOf(const Message& m) {
  if (m.length < 3 || m.bytes[1] > 127) return -1;
  const uint8_t kind = m.bytes[0] & 0xF0;
  if (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) return m.bytes[1];
  if (kind == 0xB0)
    for (int e = 0; e < kChannelEnds; ++e) {
      if (m.bytes[1] != kChannelEndControllers[e]) continue;
      // A pedal below half way is up.
      const bool pedal = e == kSustainUp || e == kSostenutoUp;
      return pedal && m.bytes[2] >= 64 ? -1 : 128 + e;
    }
  return -1;
}

bool MidiSendQueue::IsStart(const Message& m) {
  if (m.length != 3 || m.bytes[1] > 127) return false;
  const uint8_t kind = m.bytes[0] & 0xF0;
  if (kind == 0x90) return m.bytes[2] != 0;
  return kind == 0xB0 && (m.bytes[1] == 64 || m.bytes[1] == 66) && m.bytes[2] >= 64;
}

bool MidiSendQueue::LineKept(int line) const {
  return ((linesKept_[line / 64].load(std::memory_order_seq_cst) >> (line % 64)) & 1u) != 0;
}

bool MidiSendQueue::AnyKept() const {
  for (int w = 0; w < lineMaskWords_; ++w)
    if (linesKept_[w].load(std::memory_order_seq_cst) != 0) return true;
  return false;
}

void MidiSendQueue::CountDrop() {
  dropped_.fetch_add(1, std::memory_order_relaxed);
  platform::CountDrop(platform::DropKind::kMidiOut);
}

// Lines at or past lines_ never have bits set. A pedal message is checked only against its own
// kept release, and a note-on against its key's bit and its channel's all-off masks.
bool MidiSendQueue::BehindKeptEnd(const Message& m) const {
  if (m.line >= lines_ || !LineKept(m.line)) return false;
  const int channel = m.bytes[0] & 0x0F;
  const std::atomic<uint32_t>* line = &kept_[static_cast<std::size_t>(m.line) * kLineWords];
  auto keptFor = [&](int e) { return ((line[kChannels * kKeyWords + e].load(std::memory_order_seq_cst) >> channel) & 1u) != 0; };
  if ((m.bytes[0] & 0xF0) == 0xB0) return keptFor(m.bytes[1] == 64 ? kSustainUp : kSostenutoUp);
  const int key = m.bytes[1];
  if ((line[channel * kKeyWords + key / 32].load(std::memory_order_seq_cst) >> (key % 32)) & 1u) return true;
  // A pedal let up ends no note by itself: a note started behind it is still ended by its own
  // note-off.
  return keptFor(kAllSoundOff) || keptFor(kAllNotesOff);
}

// The drop check comes before the queue is tried, so even a start that would fit is refused once a
// matching end waits aside. An end is kept only when the queue is full.
MidiSendQueue::Given MidiSendQueue::Give(const Message& m) {
  if (IsStart(m) && BehindKeptEnd(m)) {
    CountDrop();
    return Given::kDropped;
  }
  if (queue_.Give(m)) return Given::kQueued;
  const int end = EndOf(m);
  if (end >= 0 && m.line < lines_) {
    Keep(m, end);
    return Given::kKept;
  }
  CountDrop();
  return Given::kDropped;
}

// An 11-byte sysex becomes pieces of 3, 3, 3 and 2 bytes, and GiveAll takes all four or none. A
// length of zero gives nothing and still reports kQueued.
MidiSendQueue::Given MidiSendQueue::GiveLong(uint16_t line, const uint8_t* data, int length) {
  constexpr int kPieces = (kLongest + 2) / 3;
  if (length <= 0) return Given::kQueued;
  if (length > kLongest) {
    CountDrop();
    return Given::kDropped;
  }
  Message pieces[kPieces];
  int count = 0;
  for (int at = 0; at < length; at += 3, ++count) {
    Message& piece = pieces[count];
    piece.line = line;
    piece.length = static_cast<uint8_t>(length - at < 3 ? length - at : 3);
    for (int b = 0; b < piece.length; ++b) piece.bytes[b] = data[at + b];
    // Only the last piece has more cleared, which ends Drain's no-interleave stretch.
    piece.more = at + 3 < length;
    piece.piece = true;
  }
  if (queue_.GiveAll(pieces, static_cast<uint32_t>(count))) return Given::kQueued;
  CountDrop();
  return Given::kDropped;
}

void MidiSendQueue::Keep(const Message& m, int end) {
  // Whatever was given before the end (its own note's start among it) goes out first: the
  // position is raised before the bit is set, so a drain that finds the bit finds it too.
  const uint32_t claimed = queue_.Claimed();
  uint32_t after = keptAfter_.load(std::memory_order_seq_cst);
  // The position is only ever raised. The signed difference keeps this correct across wraparound:
  // with after at 0xFFFFFFFE and claimed at 5, the difference is 7, so after is raised to 5.
  while (static_cast<int32_t>(claimed - after) > 0 &&
         !keptAfter_.compare_exchange_weak(after, claimed, std::memory_order_seq_cst)) {
  }
  const int channel = m.bytes[0] & 0x0F;
  std::atomic<uint32_t>* line = &kept_[static_cast<std::size_t>(m.line) * kLineWords];
  // For example, key 60 on channel 3 sets bit 28 of word 3 * 4 + 1 = 13. A channel end instead
  // sets the channel's bit in that end's mask.
  if (end < 128)
    line[channel * kKeyWords + end / 32].fetch_or(1u << (end % 32), std::memory_order_seq_cst);
  else
    line[kChannels * kKeyWords + (end - 128)].fetch_or(1u << channel, std::memory_order_seq_cst);
  linesKept_[m.line / 64].fetch_or(uint64_t{1} << (m.line % 64), std::memory_order_seq_cst);
  endsKept_.fetch_add(1, std::memory_order_relaxed);
  // Wakes the sender, so a kept end goes out without waiting for another give.
  queue_.Wake();
}

// inside is true while the last message written announced a further piece, so no kept end is
// written between the pieces of a sysex.
void MidiSendQueue::Drain() {
  // Nothing goes between the pieces of a long message (they are all given before the first
  // can be taken).
  bool inside = false;
  for (;;) {
    if (!inside && AnyKept()) WriteKeptEnds();
    Message m;
    if (!queue_.Take(m)) break;
    write_(owner_, m);
    inside = m.more;
  }
}

void MidiSendQueue::WriteKeptEnds() {
  auto through = [this] {
    return static_cast<int32_t>(queue_.Taken() - keptAfter_.load(std::memory_order_seq_cst)) >= 0;
  };
  for (int maskWord = 0; maskWord < lineMaskWords_; ++maskWord) {
    if (!through()) return;
    // exchange claims the whole mask word, so a bit set after this point stays for a later pass.
    uint64_t lines = linesKept_[maskWord].exchange(0, std::memory_order_seq_cst);
    while (lines != 0) {
      const int index = maskWord * 64 + __builtin_ctzll(lines);
      std::atomic<uint32_t>* line = &kept_[static_cast<std::size_t>(index) * kLineWords];
      uint32_t words[kLineWords];
      for (int w = 0; w < kLineWords; ++w) words[w] = line[w].exchange(0, std::memory_order_seq_cst);
      if (!through()) {
        // Another end was kept meanwhile behind messages still queued: the bits just taken may
        // be its, so they all wait for its position.
        for (int w = 0; w < kLineWords; ++w)
          if (words[w] != 0) line[w].fetch_or(words[w], std::memory_order_seq_cst);
        linesKept_[maskWord].fetch_or(lines, std::memory_order_seq_cst);
        return;
      }
      // Clears the lowest set bit, the line just handled.
      lines &= lines - 1;
      Message end;
      end.line = static_cast<uint16_t>(index);
      end.length = 3;
      // Channel ends go out before note-offs, each as its controller with value 0, which also lets
      // a pedal up.
      for (int e = 0; e < kChannelEnds; ++e)
        for (int channel = 0; channel < kChannels; ++channel) {
          if (((words[kChannels * kKeyWords + e] >> channel) & 1u) == 0) continue;
          end.bytes[0] = static_cast<uint8_t>(0xB0 | channel);
          end.bytes[1] = kChannelEndControllers[e];
          end.bytes[2] = 0;
          write_(owner_, end);
        }
      for (int channel = 0; channel < kChannels; ++channel)
        for (int w = 0; w < kKeyWords; ++w)
          for (uint32_t bits = words[channel * kKeyWords + w]; bits != 0; bits &= bits - 1) {
            end.bytes[0] = static_cast<uint8_t>(0x80 | channel);
            end.bytes[1] = static_cast<uint8_t>(w * 32 + __builtin_ctz(bits));
            end.bytes[2] = 0;
            write_(owner_, end);
          }
    }
  }
}

bool MidiSendQueue::Start(const platform::ThreadConfig& config) {
  if (started_) return true;
  stop_.store(false, std::memory_order_relaxed);
  started_ = platform::StartThread(sender_, config, &SenderMain, this).started;
  return started_;
}

// Wake lets a sleeping sender see stop_ and return, so pthread_join does not wait forever.
void MidiSendQueue::Stop() {
  if (!started_) return;
  stop_.store(true, std::memory_order_seq_cst);
  queue_.Wake();
  pthread_join(sender_, nullptr);
  started_ = false;
}

void* MidiSendQueue::SenderMain(void* self) {
  static_cast<MidiSendQueue*>(self)->SendLoop();
  return nullptr;
}

// The lock is held only while draining, not while sleeping, so other writers can take it between
// passes.
void MidiSendQueue::SendLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    const uint32_t seen = queue_.Given();
    {
      std::lock_guard<platform::PiMutex> lock(lock_);
      Drain();
    }
    queue_.Sleep(seen);
  }
}
