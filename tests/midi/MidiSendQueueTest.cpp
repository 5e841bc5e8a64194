// The queue the marked threads send MIDI out through: they never wait while the line's lock
// is held, and no note they start is left sounding by a full queue.
#include "midi/MidiSendQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventDrops.h"
#include "platform/RealTimeMark.h"
#include "tests/support/RealTimeCheck.h"

namespace {

using Message = MidiSendQueue::Message;

// The line: what the queue wrote, in order, as (line, status, key, value).
struct Line {
  static void Write(void* self, const Message& m) {
    static_cast<Line*>(self)->got.push_back({m.line, m.bytes[0], m.bytes[1], m.bytes[2]});
  }
  struct Got {
    int line, status, key, value;
  };
  std::vector<Got> got;
};

Message Short(int line, int status, int key, int value) {
  Message m;
  m.line = static_cast<uint16_t>(line);
  m.length = 3;
  m.bytes[0] = static_cast<uint8_t>(status);
  m.bytes[1] = static_cast<uint8_t>(key);
  m.bytes[2] = static_cast<uint8_t>(value);
  return m;
}

bool IsPedal(const Line::Got& g) { return (g.status & 0xF0) == 0xB0 && (g.key == 64 || g.key == 66); }
// A note started, or a pedal pressed.
bool IsOn(const Line::Got& g) {
  return ((g.status & 0xF0) == 0x90 && g.value != 0) || (IsPedal(g) && g.value >= 64);
}

// The notes and pedals still held after what the line got: by line, channel and key or
// pedal. A channel's all-notes-off or all-sound-off ends every key of it (not its pedals).
std::map<std::string, int> Sounding(const std::vector<Line::Got>& got) {
  std::map<std::string, int> on;
  for (const Line::Got& g : got) {
    const std::string channel = std::to_string(g.line) + "/" + std::to_string(g.status & 0x0F) + "/";
    if (IsPedal(g)) {
      if (IsOn(g)) on[channel + "pedal " + std::to_string(g.key)] = 1;
      else on.erase(channel + "pedal " + std::to_string(g.key));
    } else if (IsOn(g)) {
      on[channel + std::to_string(g.key)] = 1;
    } else if ((g.status & 0xF0) == 0x80 || (g.status & 0xF0) == 0x90) {
      on.erase(channel + std::to_string(g.key));
    } else if ((g.status & 0xF0) == 0xB0 && (g.key == 120 || g.key == 123)) {
      for (auto it = on.begin(); it != on.end();)
        it = it->first.rfind(channel, 0) == 0 && it->first.find("pedal") == std::string::npos ? on.erase(it) : std::next(it);
    }
  }
  return on;
}

// A marked thread floods note pairs far past the queue while the line's lock is held (the
// sender stands still): it never waits, and once the line is free every start that went out
// is ended, whatever the end was (note-off, note-on at velocity 0, all-notes-off, all-sound-off),
// and every pedal pressed is let up (a lost release holds every note it caught).
// Starts are dropped only by count, never an end.
TEST(MidiSendQueueThreads, AFloodPastAFullQueueNeverWaitsAndLeavesNoNoteSounding) {
  struct Case {
    const char* what;
    int keys, channels, lines;
    int endStatus, endKey;  // endKey -1: the started key
    int startStatus = 0x90, startKey = -1, endValue = 0;
  };
  const Case cases[] = {
      {"one key, note-off", 1, 1, 1, 0x80, -1},
      {"one key, velocity 0", 1, 1, 1, 0x90, -1},
      {"every key, note-off", 128, 1, 1, 0x80, -1},
      {"keys x channels x lines", 40, 16, 3, 0x80, -1},
      {"all notes off", 20, 4, 2, 0xB0, 123},
      {"all sound off", 20, 4, 2, 0xB0, 120},
      {"sustain pedal", 1, 16, 3, 0xB0, 64, 0xB0, 64, 0},
      {"sostenuto pedal, let up half way", 1, 4, 2, 0xB0, 66, 0xB0, 66, 63},
  };
  constexpr int kPairs = 3 * static_cast<int>(MidiSendQueue::kMessages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    line.got.reserve(4 * kPairs);
    platform::PiMutex lock;
    MidiSendQueue queue(&Line::Write, &line, lock);
    int ons = 0;
    long blocking = 0;
    const uint32_t dropsBefore = platform::Drops(platform::DropKind::kMidiOut);
    {
      std::unique_lock<platform::PiMutex> held(lock);
      ASSERT_TRUE(queue.Start({"test-sender", SCHED_OTHER, 0, -1}));
      std::thread flood([&] {
        const platform::RealTimeScope marked;
        const long before = testing_support::RealTimeBlockingCalls();
        for (int n = 0; n < kPairs; ++n) {
          const int key = (30 + n % c.keys) % 128;
          const int channel = (n / c.keys) % c.channels;
          const int l = (n / (c.keys * c.channels)) % c.lines;
          queue.Give(Short(l, c.startStatus | channel, c.startKey < 0 ? key : c.startKey, 100));
          ++ons;
          queue.Give(Short(l, c.endStatus | channel, c.endKey < 0 ? key : c.endKey, c.endValue));
        }
        blocking = testing_support::RealTimeBlockingCalls() - before;
      });
      flood.join();
    }
    queue.Stop();
    {
      std::lock_guard<platform::PiMutex> held(lock);
      queue.Drain();
    }
    EXPECT_EQ(blocking, 0) << testing_support::RealTimeBlockingReport();
    EXPECT_TRUE(Sounding(line.got).empty()) << Sounding(line.got).size() << " notes left sounding";
    int onsWritten = 0;
    for (const Line::Got& g : line.got) onsWritten += IsOn(g);
    EXPECT_GT(queue.EndsKept(), 0u) << "the queue was never full";
    EXPECT_EQ(onsWritten + static_cast<int>(queue.Dropped()), ons) << "only starts are dropped";
    EXPECT_EQ(platform::Drops(platform::DropKind::kMidiOut) - dropsBefore, queue.Dropped())
        << "every drop is in the instrument's drop count";
  }
}

// With an end kept aside (the queue full), a start that would come before it is dropped and
// counted, even once there is room: its own key on its own line and channel, any key of a
// channel whose all-notes-off or all-sound-off is kept, or a pedal pressed behind its own kept
// release. Every other start goes, after the end;
// and once the end is out, the key plays again.
TEST(MidiSendQueueThreads, AStartIsDroppedBehindAKeptEndOfItsOwnKeyOnly) {
  struct Case {
    const char* what;
    Message end;
    Message start;
    bool dropped;
  };
  const Case cases[] = {
      {"same key", Short(2, 0x83, 60, 0), Short(2, 0x93, 60, 100), true},
      {"same key, velocity-0 end", Short(2, 0x93, 60, 0), Short(2, 0x93, 60, 100), true},
      {"another key", Short(2, 0x83, 60, 0), Short(2, 0x93, 61, 100), false},
      {"another channel", Short(2, 0x83, 60, 0), Short(2, 0x94, 60, 100), false},
      {"another line", Short(2, 0x83, 60, 0), Short(3, 0x93, 60, 100), false},
      {"all notes off, any key", Short(2, 0xB3, 123, 0), Short(2, 0x93, 10, 100), true},
      {"all sound off, any key", Short(2, 0xB3, 120, 0), Short(2, 0x93, 99, 100), true},
      {"all notes off, another channel", Short(2, 0xB3, 123, 0), Short(2, 0x92, 10, 100), false},
      {"sustain let up, pressed again", Short(2, 0xB3, 64, 0), Short(2, 0xB3, 64, 127), true},
      {"sostenuto let up, pressed again", Short(2, 0xB3, 66, 20), Short(2, 0xB3, 66, 64), true},
      {"sustain let up, a note", Short(2, 0xB3, 64, 0), Short(2, 0x93, 60, 100), false},
      {"sustain let up, sostenuto pressed", Short(2, 0xB3, 64, 0), Short(2, 0xB3, 66, 127), false},
      {"sustain let up, on another channel", Short(2, 0xB3, 64, 0), Short(2, 0xB4, 64, 127), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line gives the start while it writes the first queued message: the queue has room
    // for one, the end still waits behind the rest.
    struct StartingLine : Line {
      MidiSendQueue* queue = nullptr;
      Message start;
      MidiSendQueue::Given given = MidiSendQueue::Given::kQueued;
      static void Write(void* self, const Message& m) {
        auto* l = static_cast<StartingLine*>(self);
        if (l->got.empty()) l->given = l->queue->Give(l->start);
        Line::Write(self, m);
      }
    } line;
    platform::PiMutex lock;
    MidiSendQueue queue(&StartingLine::Write, &line, lock);
    line.queue = &queue;
    line.start = c.start;
    for (uint32_t n = 0; n < MidiSendQueue::kMessages; ++n)
      ASSERT_EQ(queue.Give(Short(0, 0xB0, 1, 1)), MidiSendQueue::Given::kQueued);
    const uint32_t dropsBefore = platform::Drops(platform::DropKind::kMidiOut);
    ASSERT_EQ(queue.Give(c.end), MidiSendQueue::Given::kKept);
    {
      std::lock_guard<platform::PiMutex> held(lock);
      queue.Drain();
    }
    EXPECT_EQ(line.given, c.dropped ? MidiSendQueue::Given::kDropped : MidiSendQueue::Given::kQueued);
    EXPECT_EQ(queue.Dropped(), c.dropped ? 1u : 0u);
    EXPECT_EQ(platform::Drops(platform::DropKind::kMidiOut) - dropsBefore, c.dropped ? 1u : 0u);
    ASSERT_EQ(line.got.size(), MidiSendQueue::kMessages + (c.dropped ? 1u : 2u));
    const Line::Got& end = line.got[MidiSendQueue::kMessages];
    EXPECT_EQ((std::vector<int>{end.line, end.status & 0x0F, end.key}), (std::vector<int>{c.end.line, c.end.bytes[0] & 0x0F, c.end.bytes[1]}));
    if (!c.dropped) {
      EXPECT_EQ(line.got.back().key, c.start.bytes[1]) << "the start goes after the end";
    }
    // The end is out: the key plays again.
    EXPECT_EQ(queue.Give(c.start), MidiSendQueue::Given::kQueued);
  }
}

}  // namespace
