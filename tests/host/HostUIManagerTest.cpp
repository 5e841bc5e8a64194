// The host's messages applied to a real clip launcher (the default clip set: arpeggiators
// "1 A" ... "2 D" in clips 0 and 1 of tracks 0-3, the drum pattern "D1" in clip 0 of track
// 4), and what the link sends back, read by a loopback client.
#include "app/host/HostUIManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostTestKit.h"
#include "tests/midi/ClipRig.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/MarkedRun.h"

namespace {

using host_test::Bytes;
using host_test::Client;
using host_test::Command;
using host_test::Get16;
using host_test::Get32;
using host_test::GetText;
using host_test::Property;
using host_test::Record;
using host_test::Value;
using host_test::Words;

// Quiet NaN fed as a value and as a property, so the cases can check that a non-number changes
// nothing and reaches no call.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bundles one clip rig, a fake host built over the rig's core, and the HostUIManager under test,
// with the link initialised against that host.
struct Link {
  // `port` negative: no server.
  explicit Link(int port = -1) : rig(nullptr), host(rig.core.get()) {
    // Done before init, so the link starts over scenes already stopped; every expected state
    // string below starts from tracks 0-4 at 1 and the empty tracks 5-6 at 0.
    rig.Tick(0, 1);  // the default clips become stopped scenes
    // Port 0, as the thread tests use it, binds a port the tests then read back through BoundPort.
    link.init(&host, port);
  }
  CInstrumentSeq& Seq(int t) { return rig.Seq(t); }
  // Calls OnPacket directly on the test thread, with no socket between, so the received-message
  // cases run with no server and see each call as soon as Feed returns.
  void Feed(const Bytes& payload) { link.OnPacket(payload.data(), static_cast<uint32_t>(payload.size())); }

  // Members are built in declaration order: rig first, because host is built from rig.core and
  // link is initialised with &host.
  clip_test::Rig rig;
  host_test::FakeHost host;
  HostUIManager link;
};

// Scene state of `scene` on tracks 0-6, "-" for a track Track returns null for, plus " running"
// while the master runs; after launching scene 0 on track 2 this reads "1 1 2 1 1 0 0 running".
std::string States(Link& l, int scene) {
  std::string s;
  for (int t = 0; t < 7; ++t) {
    CInstrument* track = l.rig.core->Master().Track(t);
    if (t) s += ' ';
    s += track ? std::to_string(track->Scene(scene).state) : std::string("-");
  }
  return s + (l.rig.core->Master().running ? " running" : "");
}

// Seven arpeggiator fields in a fixed order; GateWidth prints with six decimals, so the default
// reads "0 1 50.000000 0 1 16 12".
std::string ArpSettings(Link& l, int t, int c) {
  const ClipData& d = l.Seq(t).Clip(c);
  return std::to_string(d.RestartMode) + " " + std::to_string(d.KeySubstitute) + " " + std::to_string(d.GateWidth) +
         " " + std::to_string(d.OrderAlgo) + " " + std::to_string(d.OpMode) + " " + std::to_string(d.StepCount) + " " +
         std::to_string(d.Factor);
}

// Loop and length in PP, length in quarter notes, transpose; after properties 3 (-5) and 0 (384)
// on the new MIDI clip this reads "384 0 0 -5".
std::string MidiSettings(Link& l, int t, int c) {
  const ClipData& d = l.Seq(t).Clip(c);
  return std::to_string(d.Loop_PP) + " " + std::to_string(d.Length_PP) + " " + std::to_string(d.Length_QN) + " " +
         std::to_string(d.Transpose);
}

// Kind, present flag and name of a slot.
std::string Slot(Link& l, int t, int c) {
  const SceneSlot& s = l.Seq(t).Scene(c);
  // A slot with no clip prints as its kind and empty name only, e.g. "1 \"\"".
  return std::to_string(s.kind) + (s.hasClip ? " present" : "") + (s.deleteRequest ? " deleting" : "") + " \"" +
         l.Seq(t).Clip(c).name + "\"";
}

// Each event as type:time-end:key/velocity. The trailing count is the clip's play list size, not
// the event count: two events read back with "list 3".
std::string Events(Link& l, int t, int c) {
  std::string s;
  for (const SeqEvent& e : l.Seq(t).Clip(c).events)
    s += std::to_string(e.type) + ":" + std::to_string(e.time) + "-" + std::to_string(e.end) + ":" +
         std::to_string(e.key) + "/" + std::to_string(e.velocity) + " ";
  return s + "list " + std::to_string(l.Seq(t).PlayList(c).size());
}

// Builds 16-byte wire items: type at 0, time at 4, end at 8, key at byte 13, velocity at byte 14.
// The fourth SeqEvent member is not written, so bytes 12 and 15 stay zero.
Bytes EventItems(std::initializer_list<SeqEvent> events) {
  Bytes b;
  for (const SeqEvent& e : events) {
    Bytes item(16, 0);
    host_test::Put32(item, 0, static_cast<uint32_t>(e.type));
    host_test::Put32(item, 4, static_cast<uint32_t>(e.time));
    host_test::Put32(item, 8, static_cast<uint32_t>(e.end));
    item[13] = e.key;
    item[14] = e.velocity;
    b.insert(b.end(), item.begin(), item.end());
  }
  return b;
}

// `count` arpeggiator steps, step i all bytes 100 + i.
Bytes ArpItems(int count) {
  // Each step is 9 bytes, and every byte of step i is 100 + i. Whatever field a step's velocity is
  // read from, it shows which step landed there: step 63 of 70 reads 163.
  Bytes b;
  for (int i = 0; i < count; ++i) b.insert(b.end(), 9, static_cast<uint8_t>(100 + i));
  return b;
}

// Velocities of steps from..to inclusive, each followed by a space.
std::string ArpSteps(Link& l, int t, int c, int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(l.Seq(t).Clip(c).steps[i].Velocity) + " ";
  return s;
}

// Trigger rows with every cell {pitch, pan, fire 1, hold 1, accent 70 + row, note 36 + row}.
Bytes TrigItems(int rows) {
  // Each row is 516 bytes: its row index as 32 bits at 0, then 32 cells of 16 bytes from offset 4
  // (4 + 32 × 16 = 516).
  Bytes b;
  for (int r = 0; r < rows; ++r) {
    Bytes row(516, 0);
    host_test::Put32(row, 0, static_cast<uint32_t>(r));
    for (int c = 0; c < 32; ++c) {
      uint8_t* cell = row.data() + 4 + 16 * c;
      cell[0] = 0x7F;  // pitch and pan bytes are not taken
      cell[8] = 1;
      // Hold is set to 1 here, yet the expected triggers show hold 0, so only bytes 8, 10 and 11
      // are checked as taken.
      cell[9] = 1;
      cell[10] = static_cast<uint8_t>(70 + r);
      cell[11] = static_cast<uint8_t>(36 + r);
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// Only the first and last of a row's 32 triggers, each as Fire,hold,Accent,Note,Pitch. Row 2,
// which was never sent, shows the clip's own values.
std::string Triggers(Link& l, int t, int c, int row) {
  const Trigger& first = l.Seq(t).Clip(c).rows[row].triggers[0];
  const Trigger& last = l.Seq(t).Clip(c).rows[row].triggers[31];
  auto one = [](const Trigger& x) {
    return std::to_string(x.Fire) + "," + std::to_string(x.hold) + "," + std::to_string(x.Accent) + "," +
           std::to_string(x.Note) + "," + std::to_string(x.Pitch);
  };
  return one(first) + " " + one(last);
}

// Cuts a built packet to n bytes. Cutting a command with a 40-character name to 60 bytes leaves
// the name with no terminator inside the payload.
Bytes Truncated(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Creates clip 2 on track 5, empty in the default set, with host kind 2 and name "seq". The create
// case shows host kind 2 stays kind 2.
const Bytes kMakeMidiClip = Command(2, 200, 5, 2, "seq");

// The packets are fed in order; calls is what the fake host recorded, compared whole; state is
// probed only when set, against expected.
struct Case {
  const char* what;
  std::vector<Bytes> packets;
  std::vector<std::string> calls;
  std::function<std::string(Link&)> state;
  std::string expected;
};

TEST(HostUIManager, ReceivedMessagesOnARealClipLauncher) {
  const std::string untouchedArp = "0 1 50.000000 0 1 16 12";
  // In the Words packets, the third word picks the action (3 launch, 9 stop), the fourth the track
  // (256 is all tracks), the fifth the scene. For Command, the second argument is 200 create, 202
  // mark for deletion or 203 rename.
  const Case cases[] = {
      {"drum note at full velocity", {Words({4, 1, 106, 0, 36})}, {"drum 36 100"}, nullptr, ""},
      {"drum note above 127", {Words({4, 1, 106, 0, 128})}, {}, nullptr, ""},
      {"drum note negative", {Words({4, 1, 106, 0, 0xFFFFFFFFu})}, {}, nullptr, ""},
      {"launch one track", {Words({4, 5, 3, 2, 0})}, {}, [](Link& l) { return States(l, 0); }, "1 1 2 1 1 0 0 running"},
      {"launch on all tracks", {Words({4, 5, 3, 256, 1})}, {}, [](Link& l) { return States(l, 1); },
       "2 2 2 2 0 0 0 running"},
      {"stop all tracks", {Words({4, 5, 3, 256, 0}), Words({4, 5, 9, 256, 0})}, {},
       [](Link& l) { return States(l, 0); }, "5 5 5 5 5 0 0 running"},
      {"stop track 7 refused", {Words({4, 5, 3, 256, 0}), Words({4, 5, 9, 7, 0})}, {},
       [](Link& l) { return States(l, 0); }, "2 2 2 2 2 0 0 running"},
      {"launch scene 8 refused", {Words({4, 5, 3, 256, 8})}, {}, [](Link& l) { return States(l, 0); }, "1 1 1 1 1 0 0"},
      {"launch track -1 refused", {Words({4, 5, 3, 0xFFFFFFFFu, 0})}, {}, [](Link& l) { return States(l, 0); },
       "1 1 1 1 1 0 0"},
      {"drum-kit value to the page", {Value(5, 1, 2, 0xA04, 50.0f)}, {"273 0x42A04 4 50"}, nullptr, ""},
      {"a drum-kit value beyond its control's range is held to it", {Value(5, 1, 15, 0xA02, -3e7f)},
       {"273 0x4FA02 4 -100"}, nullptr, ""},
      {"a drum-kit value for no pad control never reaches a setting, a sample or a play mode",
       {Value(5, 1, 15, 0x7FFFFFFF, -3.0f), Value(5, 1, 0, 0x100010, 1.0f), Value(5, 1, 0, 0x100A04, 1.0f),
        Value(5, 1, 0, 0xA01, 1.0f), Value(5, 1, 0, 0xA0C, 1.0f)},
       {}, nullptr, ""},
      {"value of another kind", {Value(5, 2, 2, 0x1234, 0.5f)}, {}, nullptr, ""},
      {"value not a number", {Value(5, 1, 2, 0x1234, kNaN)}, {}, nullptr, ""},
      {"value of pad 16", {Value(5, 1, 16, 0x1234, 0.5f)}, {}, nullptr, ""},
      {"arpeggiator steps and gate", {Property(3, 0, 0, 5, 8.0f), Property(3, 0, 0, 2, 75.5f)}, {"281 0 -1", "281 0 -1"},
       [](Link& l) { return ArpSettings(l, 0, 0); }, "0 1 75.000000 0 1 8 12"},
      {"arpeggiator setting out of range, NaN, negative, huge, id 7, a mode the page has no entry for",
       {Property(3, 0, 0, 5, 65.0f), Property(3, 0, 0, 6, kNaN), Property(3, 0, 0, 0, -1.0f),
        Property(3, 0, 0, 6, 1e10f), Property(3, 0, 0, 7, 1.0f), Property(3, 0, 0, 4, 5.0f)},
       {}, [=](Link& l) { return ArpSettings(l, 0, 0); }, untouchedArp},
      {"setting on track 7 or clip -1", {Property(3, 7, 0, 5, 8.0f), Property(3, 0, -1, 5, 8.0f)}, {}, nullptr, ""},
      {"MIDI setting on an arpeggiator clip", {Property(2, 0, 0, 3, 5.0f)}, {},
       [=](Link& l) { return ArpSettings(l, 0, 0); }, untouchedArp},
      {"MIDI settings", {kMakeMidiClip, Property(2, 5, 2, 3, -5.0f), Property(2, 5, 2, 0, 384.0f)},
       {"281 5 -1", "281 5 -1", "281 5 -1"}, [](Link& l) { return MidiSettings(l, 5, 2); }, "384 0 0 -5"},
      {"MIDI events replace the list",
       {kMakeMidiClip, Record(9, 5, 2, 1, EventItems({{0, 0, 96, 0, 60, 100}})),
        Record(9, 5, 2, 2, EventItems({{0, 0, 48, 0, 64, 90}, {1, 24, 24, 0, 7, 99}}))},
       {"281 5 -1", "281 5 -1", "281 5 -1"}, [](Link& l) { return Events(l, 5, 2); },
       "0:0-48:64/90 1:24-24:7/99 list 3"},
      {"MIDI count beyond the payload, also when n x 16 wraps",
       {kMakeMidiClip, Record(9, 5, 2, 2, EventItems({{0, 0, 96, 0, 60, 100}})),
        Record(9, 5, 2, 0x10000001u, EventItems({{0, 0, 96, 0, 60, 100}}))},
       {"281 5 -1"}, [](Link& l) { return Events(l, 5, 2); }, "list 0"},
      {"MIDI events to track 7", {Record(9, 7, 0, 0, {})}, {}, nullptr, ""},
      {"at most 64 arpeggiator steps", {Record(10, 0, 0, 70, ArpItems(70))}, {"281 0 -1"},
       [](Link& l) { return ArpSteps(l, 0, 0, 0, 1) + ArpSteps(l, 0, 0, 63, 63); }, "100 101 163 "},
      {"arpeggiator steps for a trigger clip", {Record(10, 4, 0, 1, ArpItems(1))}, {},
       [](Link& l) { return ArpSteps(l, 4, 0, 0, 0); }, "95 "},
      {"trigger rows take bytes 8, 10 and 11 of each cell", {Record(11, 4, 0, 2, TrigItems(2))}, {"281 4 -1"},
       [](Link& l) { return Triggers(l, 4, 0, 0) + " " + Triggers(l, 4, 0, 1) + " " + Triggers(l, 4, 0, 2); },
       "1,0,70,36,0.000000 1,0,70,36,0.000000 1,0,71,37,0.000000 1,0,71,37,0.000000 0,0,90,0,0.000000 "
       "0,0,90,0,0.000000"},
      {"trigger rows for an arpeggiator clip", {Record(11, 0, 0, 1, TrigItems(1))}, {},
       [](Link& l) { return Triggers(l, 0, 0, 0); }, "0,0,90,0,0.000000 0,0,90,0,0.000000"},
      {"create host kinds 2, 3, 4 as 2, 1, 3",
       {Command(2, 200, 6, 0, "m"), Command(3, 200, 6, 1, "a"), Command(4, 200, 6, 2, "t"), Command(5, 200, 6, 3, "x")},
       {"281 6 -1", "281 6 -1", "281 6 -1"},
       [](Link& l) { return Slot(l, 6, 0) + " " + Slot(l, 6, 1) + " " + Slot(l, 6, 2) + " " + Slot(l, 6, 3); },
       "2 present \"m\" 1 present \"a\" 3 present \"t\" 1 \"\""},
      {"an unterminated name is cut at 31 characters", {Truncated(Command(2, 200, 6, 0, std::string(40, 'n')), 60)},
       {"281 6 -1"}, [](Link& l) { return Slot(l, 6, 0); }, "2 present \"" + std::string(31, 'n') + "\""},
      {"a name is cut before a UTF-8 character the 31st byte would split",
       {Command(2, 200, 6, 0, std::string(30, 'n') + "\xC3\xA9tude")}, {"281 6 -1"},
       [](Link& l) { return Slot(l, 6, 0); }, "2 present \"" + std::string(30, 'n') + "\""},
      {"mark and rename", {Command(3, 202, 1, 1, ""), Command(3, 203, 1, 0, "renamed")}, {"281 1 -1", "281 1 -1"},
       [](Link& l) { return Slot(l, 1, 1) + " " + Slot(l, 1, 0); }, "1 present deleting \"2 B\" 1 present \"renamed\""},
      {"commands for clip 8 or track 7", {Command(2, 200, 0, 8, "x"), Command(2, 203, 7, 0, "x")}, {}, nullptr, ""},
      {"payloads shorter than their layout",
       {Bytes{6, 0, 0}, Truncated(Property(3, 0, 0, 5, 8.0f), 20), Truncated(Command(2, 200, 6, 0, "x"), 19),
        Truncated(Record(10, 0, 0, 0, {}), 47), Bytes{}},
       {}, [=](Link& l) { return ArpSettings(l, 0, 0) + " " + Slot(l, 6, 0); }, untouchedArp + " 1 \"\""},
      {"command 17 and unknown types do nothing", {Words({17}), Words({3, 1, 2, 3, 4}), Words({99})}, {}, nullptr, ""},
  };
  // A fresh Link per case, so no case sees another's edits or leftover host calls.
  for (const Case& c : cases) {
    Link l;
    for (const Bytes& p : c.packets) l.Feed(p);
    // Take drains the calls, so a case with no expected calls checks that nothing at all reached
    // the host.
    EXPECT_EQ(l.host.Take(), c.calls) << c.what;
    if (c.state) {
      EXPECT_EQ(c.state(l), c.expected) << c.what;
    }
  }
}

// The default grid: 56 cells of {kind, name[32]}, track by track.
void ExpectDefaultGrid(const Bytes& grid, int track = -1, int clip = -1, uint32_t kind = 0, const char* name = "") {
  // 2020 bytes = a 4-byte header holding 16 + 56 cells × 36 bytes (a 4-byte kind and a 32-byte
  // name).
  ASSERT_EQ(grid.size(), 2020u);
  EXPECT_EQ(Get32(grid, 0), 16u);
  for (int t = 0; t < 7; ++t)
    for (int c = 0; c < 8; ++c) {
      // Track-major cells: track 4 clip 0 starts at 4 + 32 × 36 = 1156.
      const std::size_t cell = 4 + (t * 8 + c) * 36;
      uint32_t k = 0;
      std::string n;
      // Default names are the clip number plus the track letter, so track 2 clip 1 is "2 C".
      if (t < 4 && c < 2) {
        k = 1;
        n = std::to_string(c + 1) + " " + static_cast<char>('A' + t);
      } else if (t == 4 && c == 0) {
        k = 3;
        n = "D1";
      }
      // The one cell the caller expects changed overrides the default.
      if (t == track && c == clip) {
        k = kind;
        n = name;
      }
      EXPECT_EQ(Get32(grid, cell), k) << t << "/" << c;
      EXPECT_EQ(GetText(grid, cell + 4), n) << t << "/" << c;
    }
}

TEST(HostLinkThreads, AClientGetsTheGridAndAClipMadeByTheHostIsInTheNextOne) {
  // The inner scope closes the first client, since the link serves one client at a time; only then
  // is the second one greeted.
  Link l(0);
  {
    Client host(l.link.BoundPort());
    const auto grid = host.ReadPacket();
    ASSERT_TRUE(grid);
    ExpectDefaultGrid(*grid);
    ASSERT_TRUE(host.SendPacket(Command(2, 200, 0, 5, "X")));
    // Packets from the socket are applied on the link's own thread, so the call is waited for with
    // TakeAfter instead of taken at once.
    EXPECT_EQ(l.host.TakeAfter(1), std::vector<std::string>{"281 0 -1"});
  }
  Client again(l.link.BoundPort());
  const auto grid = again.ReadPacket();
  ASSERT_TRUE(grid);
  ExpectDefaultGrid(*grid, 0, 5, 2, "X");
}

// Each 201 request is answered by an info packet and then a contents packet, whose size follows
// the clip kind. Two MIDI events give 48 + 32 bytes, 64 arpeggiator steps 51 + 9 × 64, and 64
// trigger rows 48 + 516 × 64.
TEST(HostLinkThreads, RequestsAreAnsweredWithInfoThenContents) {
  Link l(0);
  Client host(l.link.BoundPort());
  ASSERT_TRUE(host.ReadPacket());
  ASSERT_TRUE(host.SendPacket(kMakeMidiClip));
  ASSERT_TRUE(host.SendPacket(Record(9, 5, 2, 2, EventItems({{0, 0, 96, 0, 60, 100}, {0, 96, 192, 0, 62, 80}}))));
  ASSERT_TRUE(host.SendPacket(Property(2, 5, 2, 0, 384.0f)));
  struct Expect {
    uint32_t type;
    std::size_t size;
  };
  struct Request {
    Bytes packet;
    std::vector<Expect> replies;
  };
  const Request requests[] = {
      {Command(2, 201, 5, 2, ""), {{13, 72}, {9, 48 + 16 * 2}}},
      {Command(3, 201, 0, 1, ""), {{12, 80}, {10, 51 + 9 * 64}}},
      {Command(4, 201, 4, 0, ""), {{14, 56}, {11, 48 + 516 * 64}}},
  };
  for (const Request& r : requests) {
    ASSERT_TRUE(host.SendPacket(r.packet));
    for (const Expect& e : r.replies) {
      const auto reply = host.ReadPacket();
      ASSERT_TRUE(reply) << "type " << e.type;
      ASSERT_EQ(Get32(*reply, 0), e.type);
      EXPECT_EQ(reply->size(), e.size) << "type " << e.type;
      // Track and clip sit at offsets 12 and 16 of the request, and every reply carries them back
      // at 36 and 40.
      const int track = static_cast<int>(Get32(r.packet, 12)), clip = static_cast<int>(Get32(r.packet, 16));
      EXPECT_EQ(Get32(*reply, 36), static_cast<uint32_t>(track));
      EXPECT_EQ(Get32(*reply, 40), static_cast<uint32_t>(clip));
      const ClipData& d = l.Seq(track).Clip(clip);
      switch (e.type) {
        case 13:
          EXPECT_EQ(GetText(*reply, 4), "seq");
          EXPECT_EQ(Get32(*reply, 44), 384u);  // property id 0
          EXPECT_EQ(Get32(*reply, 68), 2u);
          break;
        case 9:
          EXPECT_EQ(Get32(*reply, 44), 2u);
          // Contents start at 48; the second item's time (offset 4) and key (byte 13) match the
          // second event sent.
          EXPECT_EQ(Get32(*reply, 48 + 16 + 4), 96u);
          EXPECT_EQ((*reply)[48 + 16 + 13], 62);
          break;
        case 12:
          EXPECT_EQ(GetText(*reply, 4), "2 A");
          EXPECT_EQ(Get32(*reply, 44 + 4 * 5), static_cast<uint32_t>(d.StepCount));  // property id 5
          break;
        case 10:
          // A step's velocity is byte 3 of its 9 bytes, so step 3's sits at 48 + 27 + 3.
          EXPECT_EQ((*reply)[48 + 9 * 3 + 3], d.steps[3].Velocity);
          // The three bytes past the 64 steps stay zero.
          EXPECT_EQ(Bytes(reply->end() - 3, reply->end()), Bytes(3, 0));
          break;
        case 14:
          EXPECT_EQ(Get32(*reply, 52), static_cast<uint32_t>(d.StepCount));
          break;
        case 11:
          // Row 5 starts at 48 + 516 × 5 with its index; the accent of its cell 2 sits at byte 10
          // of that cell.
          EXPECT_EQ(Get32(*reply, 48 + 516 * 5), 5u);
          EXPECT_EQ((*reply)[48 + 516 * 5 + 4 + 16 * 2 + 10], d.rows[5].triggers[2].Accent);
          break;
      }
    }
  }
  // Each command is followed by 281 for its track.
  EXPECT_EQ(l.host.TakeAfter(6).size(), 6u);
  // A sent record comes back as it went.
  ASSERT_TRUE(host.SendPacket(Command(3, 201, 0, 1, "")));
  ASSERT_TRUE(host.ReadPacket());
  const auto steps = host.ReadPacket();
  ASSERT_TRUE(steps);
  // The steps record goes back unchanged as a packet, and step 7 still holds the 95 it read.
  l.Feed(*steps);
  EXPECT_EQ(l.Seq(0).Clip(1).steps[7].Velocity, 95);
  // A page's value goes out as the same bytes Value builds with type 5.
  l.link.SendValue(0x101, 1, 0x1A3, 0.25f);
  const auto value = host.ReadPacket();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, Value(5, 0x101, 1, 0x1A3, 0.25f));
}

// The audio thread's frame goes out behind whatever the link has queued (the grid, a reply):
// the test posts again until one arrives, then drops any duplicate.
std::optional<Bytes> ReadTransport(Link& l, Client& host, uint32_t step) {
  // Waits at most the reported-state bound, reading 100 ms at a time and posting the frame again
  // after each empty read. The 20 ms reads after a hit drain the duplicates that reposting may
  // have queued.
  const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
  while (std::chrono::steady_clock::now() < bound) {
    if (auto frame = host.ReadPacket(100)) {
      while (host.ReadPacket(20)) {
      }
      return frame;
    }
    l.link.SendTransport(step);
  }
  return std::nullopt;
}

TEST(HostLinkThreads, TransportFramesCarryStatesAndPositionsWithoutAllocating) {
  // A transport frame is 180 bytes: type 1 at 0 and the step at 4. Scene states are one byte each
  // at 9 + 8 × track + clip, and 16-bit positions at 66 + 16 × track + 2 × clip.
  Link l(0);
  Client host(l.link.BoundPort());
  ASSERT_TRUE(host.ReadPacket());
  l.Feed(Words({4, 5, 3, 1, 1}));  // clip 1 of track 1 starts at the next quantum
  {
    // The guard counts allocations made while SendTransport runs on this thread.
    testing_support::AllocGuard guard;
    l.link.SendTransport(7);
    EXPECT_EQ(guard.Count(), 0u);
  }
  auto frame = ReadTransport(l, host, 7);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->size(), 180u);
  EXPECT_EQ(Get32(*frame, 0), 1u);
  EXPECT_EQ(Get32(*frame, 4), 7u);
  // Track 1 clip 1 is launched and waiting (2), track 4's drum clip stays stopped (1), and empty
  // track 5 reads 0.
  EXPECT_EQ((*frame)[9 + 8 * 1 + 1], 2);
  EXPECT_EQ((*frame)[9 + 8 * 4 + 0], 1);
  EXPECT_EQ((*frame)[9 + 8 * 5 + 0], 0);
  // The first 384 ticks reach the launch point, and the 60 more move the clip's position off zero.
  l.rig.Ticks(1, 384 + 12 * 5);  // the default set launches on its 16-quarter quantum
  l.link.SendTransport(8);
  frame = ReadTransport(l, host, 8);
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)[9 + 8 * 1 + 1], 3);
  EXPECT_EQ(Get16(*frame, 66 + 16 * 1 + 2 * 1), static_cast<uint16_t>(l.Seq(1).Clip(1).position));
  EXPECT_NE(l.Seq(1).Clip(1).position, 0);
  // Every other byte stays zero.
  for (std::size_t i = 0; i < 180; ++i) {
    // Bytes 8, 65, 178 and 179 lie outside every field.
    const bool field = i < 8 || (i >= 9 && i < 9 + 56) || (i >= 66 && i < 66 + 112);
    if (!field) {
      EXPECT_EQ((*frame)[i], 0) << "offset " << i;
    }
  }
}

// The transport frame goes out from the period's step. A thread holding the clip launcher's
// edit and clock mutexes (a store, a load's LED reset, a stop's note-offs) must not make that
// step wait: the frame goes with the scene states the last frame read, the new step in it.
TEST(HostLinkThreads, TransportFramesNeverWaitForTheClipMutexes) {
  Link l(0);
  Client host(l.link.BoundPort());
  ASSERT_TRUE(host.ReadPacket());
  l.Feed(Words({4, 5, 3, 1, 1}));  // clip 1 of track 1 starts at the next quantum
  {
    testing_support::MarkedRun step([&] { l.link.SendTransport(7); });
    EXPECT_TRUE(step.EndedWithoutBlocking());
  }
  auto frame = ReadTransport(l, host, 7);
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)[9 + 8 * 1 + 1], 2);
  {
    // The lock is released before the check, so a step that did wait can still finish and the test
    // ends.
    auto both = l.rig.core->Master().Lock();
    testing_support::MarkedRun step([&] { l.link.SendTransport(8); });
    const bool ended = step.EndedWithoutBlocking();
    both = {};
    EXPECT_TRUE(ended) << testing_support::RealTimeBlockingReport();
  }
  {
    auto edit = l.rig.core->Master().EditLock();
    testing_support::MarkedRun step([&] { l.link.SendTransport(9); });
    const bool ended = step.EndedWithoutBlocking();
    edit = {};
    EXPECT_TRUE(ended) << testing_support::RealTimeBlockingReport();
  }
  // The frames sent while the mutexes were held carry the states last read.
  frame = ReadTransport(l, host, 9);
  ASSERT_TRUE(frame);
  // Either the frame of step 8 or that of step 9 may be the one read; both carry the state 2 read
  // before the mutexes were taken.
  EXPECT_GE(Get32(*frame, 4), 8u);
  EXPECT_EQ((*frame)[9 + 8 * 1 + 1], 2);
  testing_support::ResetRealTimeBlockingCalls();  // seen and reported above
}

}  // namespace

namespace {

// The server thread applies host edits while the clock plays them and sends transport
// frames, and a page sends values: every packet the host reads is whole.
TEST(HostLinkThreads, EditsClockAndSendersRunAtOnce) {
  Link l(0);
  l.rig.out.countOnly = true;
  Client host(l.link.BoundPort());
  ASSERT_TRUE(host.ReadPacket());
  ASSERT_TRUE(host.SendPacket(kMakeMidiClip));
  ASSERT_TRUE(host.SendPacket(Words({4, 5, 3, 5, 2})));
  // 180-byte type 1 frames and 20-byte type 5 values are counted, and any other type is bad. A
  // type 1 or 5 of another size is neither counted nor bad. The reader stops at 300 values or at a
  // failed read.
  std::atomic<int> values{0}, frames{0}, bad{0};
  std::thread reader([&] {
    while (values < 300) {
      const auto p = host.ReadPacket();
      if (!p) break;
      const uint32_t type = Get32(*p, 0);
      if (type == 1 && p->size() == 180)
        ++frames;
      else if (type == 5 && p->size() == 20)
        ++values;
      else if (type != 1 && type != 5)
        ++bad;
    }
  });
  std::thread clock([&] {
    // 3000 clock ticks, with a transport frame posted on every fourth one, while the host's
    // packets are applied.
    for (int t = 1; t <= 3000; ++t) {
      l.rig.core->OnClockTick(t, 0);
      if (t % 4 == 0) l.link.SendTransport(static_cast<uint32_t>(t));
    }
  });
  std::thread page([&] {
    for (int i = 0; i < 300; ++i) l.link.SendValue(0x100, 0, i, 0.5f);
  });
  for (int i = 0; i < 200; ++i) {
    // Keys run 40-79 and the second event's time steps by 96, so consecutive lists differ.
    const uint8_t key = static_cast<uint8_t>(40 + i % 40);
    ASSERT_TRUE(host.SendPacket(Record(9, 5, 2, 2,
                                       EventItems({{0, 0, 48, 0, key, 100}, {0, 96 * (i % 8), 96 * (i % 8) + 24, 0, key, 90}}))));
  }
  clock.join();
  page.join();
  // 201 = the create plus 200 event lists, each followed by one host call.
  EXPECT_EQ(l.host.TakeAfter(201).size(), 201u);  // the create and each event list
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(values.load(), 300);  // a page's sends wait for the socket, none is lost
  // Transport frames are dropped while the link is busy (on a slow machine every one of them
  // can be); with the link idle one goes through whole.
  if (frames.load() == 0) {
    const auto frame = ReadTransport(l, host, 3001);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Get32(*frame, 0), 1u);
    EXPECT_EQ(frame->size(), 180u);
  }
  // Each list replaces the last, so the clip ends with the two events of the final one.
  EXPECT_EQ(l.Seq(5).Clip(2).events.size(), 2u);
}

}  // namespace
