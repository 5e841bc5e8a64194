// The raw-MIDI port manager: the real sound system where this machine has something to
// say (no sound cards; the error of opening a missing device), the stand-in for cards,
// devices and ports otherwise.
#include "midi/CAlsaMidi.h"

#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "midi/FakeRawMidiBackend.h"
#include "platform/EventDrops.h"
#include "platform/LogSink.h"
#include "tests/midi/MidiRecorder.h"
#include "tests/midi/ThreadProbe.h"
#include "platform/RealTimeMark.h"
#include "tests/support/RealTimeCheck.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/LogCapture.h"

namespace {

using Card = FakeRawMidiBackend::Card;
using Device = FakeRawMidiBackend::Device;
using Subdevice = FakeRawMidiBackend::Subdevice;
using midi_test::MidiRecorder;
using midi_test::Received;
using midi_test::NoThreadNamed;
using midi_test::ThreadsNamed;
using midi_test::WaitUntil;
using std::chrono::milliseconds;

struct Listed {
  std::string hwName;
  std::string name;
  bool input;
  bool output;
  bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.hwName << " \"" << l.name << "\" " << (l.input ? 'I' : '-') << (l.output ? 'O' : '-');
}

std::vector<Listed> Ports(const CAlsaMidi& midi) {
  std::vector<Listed> out;
  for (int i = 0; i < midi.PortCount(); ++i) {
    const RawMidiPort& p = midi.Port(i);
    out.push_back({p.hwName, p.name, p.hasInput != 0, p.hasOutput != 0});
  }
  return out;
}

// Output: what the scan printed, to standard output and to standard error.
struct ScanOutput {
  int result;
  std::string out;
  std::string err;
};

ScanOutput Scan(CAlsaMidi& midi) {
  testing_support::LogCapture log;
  testing::internal::CaptureStderr();
  const int r = midi.ScanDevices();
  return {r, log.Text(), testing::internal::GetCapturedStderr()};
}

Subdevice Io(const char* name = "") { return {name, true, true}; }

const std::string kHeader = "\nDir Device    Name\n====================================\n";

TEST(CAlsaMidiScan, ListsCardsDevicesAndSubdevices) {
  FakeRawMidiBackend fake;
  std::vector<Subdevice> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Io(("Big " + std::to_string(i + 1)).c_str()));
  Subdevice brokenInput = Io("Broken 2");
  brokenInput.inputInfoError = -EIO;
  Subdevice failing = Io();
  failing.outputInfoError = -EIO;
  fake.cards = {
      Card{0,
           {Device{0, "Keys", {Io()}},
            Device{1, "Multi", {{"", false, true}, {"", false, true}, {"", false, true}, {"", false, true}}}}},
      Card{1, {}},  // a card without raw-MIDI devices
      Card{2,
           {Device{0, "Synth", {Io("Synth Port 1"), Io("Synth Port 2")}},
            Device{1, "Silent", {{"", false, false}}},
            Device{2, "Failing", {failing}},
            Device{3, "In", {{"", true, false}}},
            Device{4, "Broken", {Io("Broken 1"), brokenInput, Io("Broken 3")}},
            Device{5, "Big", ten}}},
  };
  CAlsaMidi midi(fake);
  const ScanOutput s = Scan(midi);
  EXPECT_EQ(s.result, 0);
  std::string listing = kHeader +
                        "IO  hw:0,0    Keys\n"
                        " O  hw:0,1    Multi (4 subdevices)\n"
                        "IO  hw:2,0,0  Synth Port 1\n"
                        "IO  hw:2,0,1  Synth Port 2\n"
                        "I   hw:2,3    In\n"
                        "IO  hw:2,4,0  Broken 1\n";
  for (int i = 0; i < 10; ++i)
    listing += "IO  hw:2,5," + std::to_string(i) + "  Big " + std::to_string(i + 1) + "\n";
  EXPECT_EQ(s.out, listing + "\n");
  EXPECT_EQ(s.err,
            "cannot get rawmidi information 2:2: Input/output error\n"
            "cannot get rawmidi information 2:4:1: Input/output error\n");
  std::vector<Listed> expected = {
      {"hw:0,0", "Keys", true, true},       {"hw:0,1", "Multi", false, true},
      {"hw:2,0,0", "Synth", true, true},    {"hw:2,0,1", "Synth (2)", true, true},
      {"hw:2,3", "In", true, false},        {"hw:2,4,0", "Broken", true, true},
  };
  for (int i = 0; i < 10; ++i)
    expected.push_back({"hw:2,5," + std::to_string(i), i ? "Big (" + std::to_string(i + 1) + ")" : "Big",
                        true, true});
  EXPECT_EQ(Ports(midi), expected);
}

TEST(CAlsaMidiScan, EnumerationErrors) {
  struct Case {
    const char* what;
    std::vector<Card> cards;
    int nextCardError;
    std::size_t nextCardErrorAfter;
    ScanOutput expected;
  };
  const Card keys{0, {Device{0, "Keys", {Io()}}}};
  Card noControl = keys;
  noControl.controlError = -EACCES;
  Card noDevices = keys;
  noDevices.nextDeviceError = -EIO;
  const Case cases[] = {
      {"no cards", {}, 0, 0, {-2, "", "no sound cards found\n"}},
      {"first card unknown", {keys}, -EIO, 0, {-1, "", "cannot determine card number: Input/output error\n"}},
      {"next card unknown", {keys}, -EIO, 1,
       {0, kHeader + "IO  hw:0,0    Keys\n\n", "cannot determine card number: Input/output error\n"}},
      {"control refused", {noControl}, 0, 0,
       {-1, kHeader, "cannot open control for card 0: Permission denied\n"}},
      {"devices unknown", {noDevices}, 0, 0,
       {0, kHeader + "\n", "cannot determine device number: Input/output error\n"}},
  };
  for (const Case& c : cases) {
    FakeRawMidiBackend fake;
    fake.cards = c.cards;
    fake.nextCardError = c.nextCardError;
    fake.nextCardErrorAfter = c.nextCardErrorAfter;
    CAlsaMidi midi(fake);
    const ScanOutput s = Scan(midi);
    EXPECT_EQ(s.result, c.expected.result) << c.what;
    EXPECT_EQ(s.out, c.expected.out) << c.what;
    EXPECT_EQ(s.err, c.expected.err) << c.what;
  }
}

TEST(CAlsaMidiScan, NoCardsIsSaidOnceUntilACardIsFound) {
  FakeRawMidiBackend fake;
  CAlsaMidi atStart(fake);
  CAlsaMidi devicesPage(fake);
  const char* const said = "no sound cards found\n";
  EXPECT_EQ(Scan(atStart).err, said);
  EXPECT_EQ(Scan(devicesPage).err, "");
  EXPECT_EQ(Scan(atStart).err, "");
  fake.cards = {Card{0, {Device{0, "Keys", {Io()}}}}};
  EXPECT_EQ(Scan(devicesPage).result, 0);
  fake.cards.clear();
  EXPECT_EQ(Scan(atStart).err, said);
}

TEST(CAlsaMidiScan, RealSoundSystemWithoutCards) {
  struct stat st;
  if (stat("/dev/snd/controlC0", &st) == 0) GTEST_SKIP() << "this machine has a sound card";
  CAlsaMidi midi;
  const ScanOutput s = Scan(midi);
  EXPECT_EQ(s.result, -2);
  EXPECT_EQ(s.err, "no sound cards found\n");
  EXPECT_EQ(midi.PortCount(), 0);
}

// The stand-in lists the ports; opening goes to the real sound system.
class RealOpenBackend final : public RawMidiBackend {
 public:
  FakeRawMidiBackend fake;
  int NextCard(int& card) override { return fake.NextCard(card); }
  int OpenControl(int card, RawMidiControl*& ctl) override { return fake.OpenControl(card, ctl); }
  void CloseControl(RawMidiControl* ctl) override { fake.CloseControl(ctl); }
  int NextDevice(RawMidiControl* ctl, int& device) override { return fake.NextDevice(ctl, device); }
  int Info(RawMidiControl* ctl, int device, int sub, RawMidiStream stream, RawMidiInfo& info) override {
    return fake.Info(ctl, device, sub, stream, info);
  }
  int Open(RawMidiHandle** in, RawMidiHandle** out, const char* hw, bool nonblock) override {
    return AlsaRawMidi().Open(in, out, hw, nonblock);
  }
  int Close(RawMidiHandle* h) override { return AlsaRawMidi().Close(h); }
  int SetNonblock(RawMidiHandle* h, bool nb) override { return AlsaRawMidi().SetNonblock(h, nb); }
  ssize_t Read(RawMidiHandle* h, void* b, size_t n) override { return AlsaRawMidi().Read(h, b, n); }
  ssize_t Write(RawMidiHandle* h, const void* b, size_t n) override {
    return AlsaRawMidi().Write(h, b, n);
  }
  const char* StrError(int e) override { return AlsaRawMidi().StrError(e); }
};

TEST(CAlsaMidiRealOpen, RealOpenFailureIsReportedAndLeavesThePortClosed) {
  struct stat st;
  if (stat("/dev/snd/midiC0D0", &st) == 0) GTEST_SKIP() << "this machine has a raw-MIDI device";
  RealOpenBackend backend;
  backend.fake.cards = {Card{0, {Device{0, "Keys", {Io()}}}}};
  CAlsaMidi midi(backend);
  Scan(midi);
  testing::internal::CaptureStderr();
  EXPECT_EQ(midi.OpenPort(0, 0, false), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Problem opening Alsa Midi port<hw:0,0> input: No such file or directory\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(midi.Port(0).open.load(), 0);
  EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[1]"));
}

// Three ports on one card: a keyboard, a pad controller, an output-only interface.
class AlsaMidiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.cards = {Card{1,
                       {Device{0, "Keys", {Io()}}, Device{1, "Pads", {Io()}},
                        Device{2, "Out", {{"", false, true}}}}}};
    Scan(midi);
    ASSERT_EQ(midi.PortCount(), 3);
    midi.SetCallback(&MidiRecorder::Callback);
  }

  MidiRecorder recorder;
  FakeRawMidiBackend fake;
  CAlsaMidi midi{fake};
};

using CAlsaMidiPorts = AlsaMidiFixture;
using CAlsaMidiThreads = AlsaMidiFixture;

TEST_F(CAlsaMidiThreads, ThreadedPortParsesUnderItsPortNumber) {
  testing_support::LogCapture log;
  ASSERT_EQ(midi.OpenPort(0, 3, false), 0);
  ASSERT_TRUE(WaitUntil([] { return ThreadsNamed("ALSA-MIDI[1]").size() == 1; }));
  const pid_t tid = ThreadsNamed("ALSA-MIDI[1]")[0];
  const int policy = sched_getscheduler(tid);
  sched_param param{};
  sched_getparam(tid, &param);
  EXPECT_NE(log.Text().find("[Alsa Midi Device] policy:: " + std::to_string(policy) +
                            " pri :: " + std::to_string(param.sched_priority) + "\n"),
            std::string::npos)
      << log.Text();
  if (policy == SCHED_FIFO) {
    EXPECT_EQ(param.sched_priority, 49);
  }

  ASSERT_TRUE(fake.Inject("hw:1,0", {0xB2, 0x07, 0x64, 0x0A, 0x40}));
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Messages(), (std::vector<Received>{{0, 3, 2, 0xB0, 0x07, 0x64},
                                                        {0, 3, 2, 0xB0, 0x0A, 0x40}}));
  // ClosePort joins the thread and closes both streams before it returns.
  midi.ClosePort(0);
  EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[1]"));
  EXPECT_FALSE(fake.IsOpen("hw:1,0", RawMidiStream::Input));
  EXPECT_FALSE(fake.IsOpen("hw:1,0", RawMidiStream::Output));
  EXPECT_EQ(midi.Port(0).open.load(), 0);
}

TEST_F(CAlsaMidiThreads, ReadErrorsAreFlaggedAndRetried) {
  fake.InjectReadError("hw:1,1", -EIO, 2);
  ASSERT_EQ(midi.OpenPortByName("Pads", 0), 0);
  int open = 0, readError = 0, run = 0;
  ASSERT_TRUE(WaitUntil([&] {
    midi.GetPortState("Pads", open, readError, run);
    return readError == 1;
  }));
  EXPECT_EQ(open, 1);
  EXPECT_EQ(run, 1);
  // The thread keeps reading after the errors.
  ASSERT_TRUE(fake.Inject("hw:1,1", {0x90, 0x3C, 0x64}));
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_GE(fake.ReadCalls("hw:1,1"), 3);
  EXPECT_EQ(midi.GetPortState("Keys", open, readError, run), 1);
  EXPECT_EQ(open + readError + run, 0);
  EXPECT_EQ(midi.GetPortState("Nothing", open, readError, run), 0);
}

// The reader may fail a read before the opener has finished its own work (it runs at a real-time
// priority): the opener's log line is held here until the reader has flagged the error.
TEST_F(CAlsaMidiThreads, AReadErrorFlaggedWhileThePortIsStillOpeningStaysFlagged) {
  struct HoldOpener {
    const CAlsaMidi* midi;
    static void Sink(const char* text, void* self) {
      const auto* hold = static_cast<HoldOpener*>(self);
      if (std::string(text).find("policy::") == std::string::npos) return;
      const auto bound = std::chrono::steady_clock::now() + testing_support::HangBound(std::chrono::seconds(20));
      while (hold->midi->Port(1).readError.load() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } hold{&midi};
  fake.InjectReadError("hw:1,1", -EIO, 1);
  platform::SetLogSink(&HoldOpener::Sink, &hold);
  const int opened = midi.OpenPortByName("Pads", 0);
  platform::SetLogSink(nullptr, nullptr);
  ASSERT_EQ(opened, 0);
  int open = 0, readError = 0, run = 0;
  ASSERT_EQ(midi.GetPortState("Pads", open, readError, run), 1);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(readError, 1);
  EXPECT_EQ(run, 1);
}

// A rescan and the manager's end both stop every input thread and close every stream.
TEST_F(CAlsaMidiThreads, RescanAndDestructionCloseEverything) {
  {
    CAlsaMidi other(fake);
    Scan(other);
    ASSERT_EQ(other.OpenPort(1, 0, false), 0);
    ASSERT_EQ(other.OpenPort(0, 0, false), 0);
    ASSERT_TRUE(WaitUntil([] { return ThreadsNamed("ALSA-MIDI[2]").size() == 1; }));
    Scan(other);
    EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[1]"));
    EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[2]"));
    EXPECT_FALSE(fake.IsOpen("hw:1,1", RawMidiStream::Input));
    ASSERT_EQ(other.OpenPort(0, 0, false), 0);
  }
  EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[1]"));
  EXPECT_FALSE(fake.IsOpen("hw:1,0", RawMidiStream::Input));
  EXPECT_FALSE(fake.IsOpen("hw:1,0", RawMidiStream::Output));
}

TEST_F(CAlsaMidiPorts, OpenRules) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(midi.OpenPort(-1, 0, true), 0);
  EXPECT_EQ(midi.OpenPort(3, 0, true), 0);
  EXPECT_EQ(midi.OpenPortByName("Keyboard", 0), -1);
  fake.SetOpenError("hw:1,1", -EBUSY);
  EXPECT_EQ(midi.OpenPort(1, 0, true), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Problem opening Alsa Midi port<hw:1,1> input: Device or resource busy\n");
  EXPECT_EQ(midi.Port(1).open.load(), 0);

  ASSERT_EQ(midi.OpenPort(0, 5, true), 0);
  // Opening again changes nothing, the port number included.
  EXPECT_EQ(midi.OpenPort(0, 6, false), 0);
  EXPECT_EQ(midi.Port(0).portNumber, 5);
  EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[1]"));
  // A device with one direction opens that direction.
  EXPECT_EQ(midi.OpenPort(2, 0, false), 0);
  EXPECT_EQ(midi.Port(2).open.load(), 1);
  EXPECT_TRUE(fake.IsOpen("hw:1,2", RawMidiStream::Output));
  EXPECT_TRUE(NoThreadNamed("ALSA-MIDI[3]"));
  midi.ClosePort(7);  // out of range: ignored
}

// A polled port reads at most 32 bytes per call, on the caller's thread, allocating nothing.
TEST_F(CAlsaMidiPorts, PollInputReadsUpTo32BytesPerPort) {
  ASSERT_EQ(midi.OpenPort(1, 9, true), 0);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 14; ++i) bytes.insert(bytes.end(), {0x91, static_cast<uint8_t>(i), 0x7F});
  ASSERT_TRUE(fake.Inject("hw:1,1", bytes));
  {
    testing_support::AllocGuard guard;
    midi.PollInput();
    EXPECT_EQ(recorder.Count(), 10u);  // 32 bytes: ten messages and two bytes of one more
    midi.PollInput();
    EXPECT_EQ(guard.Count(), 0u);
  }
  const std::vector<Received> got = recorder.Messages();
  ASSERT_EQ(got.size(), 14u);
  EXPECT_EQ(got[13], (Received{0, 9, 1, 0x90, 13, 0x7F}));
  midi.PollInput();  // nothing pending
  EXPECT_EQ(recorder.Messages().size(), 14u);
}

TEST_F(CAlsaMidiPorts, SendShortIsOneWrite) {
  ASSERT_EQ(midi.OpenPort(2, 0, true), 0);
  midi.SendShort(2, 1, 0x95, 36, 127);
  midi.SendShort(1, 0, 0x90, 1, 1);  // closed
  midi.SendShort(3, 0, 0x90, 1, 1);  // out of range
  EXPECT_EQ(fake.Writes("hw:1,2"), (std::vector<std::vector<uint8_t>>{{0x91, 0x24, 0x7F}}));
  EXPECT_TRUE(fake.Output("hw:1,1").empty());
}

TEST_F(CAlsaMidiPorts, SendSysExWritesOnceAndPrintsWhatItWrote) {
  ASSERT_EQ(midi.OpenPort(1, 0, true), 0);
  const std::vector<uint8_t> sysex = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x0E, 0x01, 0xF7};
  struct Case {
    int index;
    std::string printed;
  };
  const Case cases[] = {
      {1, "SYSEX: F0 00 20 29 02 0E 0E 01 F7 \n"},
      {0, "SYSEX: \n"},  // closed
      {-1, "SYSEX: \n"},
      {3, "SYSEX: \n"},
  };
  for (const Case& c : cases) {
    testing_support::LogCapture log;
    midi.SendSysEx(c.index, sysex.data(), static_cast<int>(sysex.size()));
    EXPECT_EQ(log.Text(), c.printed) << c.index;
  }
  EXPECT_EQ(fake.Writes("hw:1,1"), (std::vector<std::vector<uint8_t>>{sysex}));
  EXPECT_TRUE(fake.Output("hw:1,0").empty());

  // Long messages print whole.
  std::vector<uint8_t> longer(300, 0x55);
  testing_support::LogCapture log;
  midi.SendSysEx(1, longer.data(), static_cast<int>(longer.size()));
  std::string expected = "SYSEX: ";
  for (int i = 0; i < 300; ++i) expected += "55 ";
  EXPECT_EQ(log.Text(), expected + "\n");
}

// A port whose writes stand still while the gate is shut, for every thread but a marked one:
// the sender stays inside a write with the line's lock held.
class GatedBackend : public FakeRawMidiBackend {
 public:
  ssize_t Write(RawMidiHandle* handle, const void* buffer, size_t size) override {
    const int first = size > 0 ? static_cast<const uint8_t*>(buffer)[0] : -1;
    if (shut.load(std::memory_order_acquire) && !platform::RealTimeMarked() && (only < 0 || first == only)) {
      stalled.fetch_add(1);
      while (shut.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    if (full.load(std::memory_order_acquire)) return -EAGAIN;
    if (const int error = fails.load(std::memory_order_acquire)) return error;
    const int part = takes.load(std::memory_order_acquire);
    if (part >= 0 && static_cast<size_t>(part) < size) return FakeRawMidiBackend::Write(handle, buffer, static_cast<size_t>(part));
    return FakeRawMidiBackend::Write(handle, buffer, size);
  }
  std::atomic<bool> shut{false};
  std::atomic<bool> full{false};  // the port takes nothing (a device that stopped reading)
  std::atomic<int> fails{0};      // an error every write returns (-ENODEV: the device was unplugged)
  std::atomic<int> takes{-1};     // the bytes a write takes at most (a buffer nearly full)
  std::atomic<int> stalled{0};  // writes that stood at the shut gate
  int only = -1;                // a status byte: only writes starting with it stand
};

// Whether a thread of this process sleeps (blocked on a lock, here).
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A port closed while the period's note-off for it still waits in the queue (the sender stood
// behind another writer of the lines): the note-off reaches the device before it closes; left
// queued, it was written nowhere and the note stayed on.
TEST(CAlsaMidiSendThreads, ClosingAPortWritesWhatWasQueuedForItFirst) {
  GatedBackend fake;
  fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}, Device{1, "B", {{"", false, true}}}}}};
  CAlsaMidi midi(fake);
  Scan(midi);
  ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
  ASSERT_EQ(midi.OpenPort(1, 0, true), 0);
  auto period = [&](uint8_t status, uint8_t velocity) {
    std::thread([&] {
      const platform::RealTimeScope marked;
      midi.SendShort(0, 2, status, 60, velocity);
    }).join();
  };
  period(0x90, 100);
  ASSERT_TRUE(fake.WaitForOutput("hw:1,0", 3, testing_support::HangBound(milliseconds(2000))));
  // Another writer of the lines stands in a write to B, holding their lock.
  fake.shut = true;
  std::thread other([&] { midi.SendShort(1, 0, 0xB0, 7, 100); });
  ASSERT_TRUE(WaitUntil([&] { return fake.stalled.load() == 1; }, testing_support::HangBound(milliseconds(2000))));
  // The closer waits for the lock first, above the sender (so it is served first).
  std::atomic<pid_t> closerTid{0};
  std::thread closer([&] {
    sched_param above{};
    above.sched_priority = 60;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &above);  // unprivileged: waits first all the same
    closerTid = static_cast<pid_t>(syscall(SYS_gettid));
    midi.ClosePort(0);
  });
  ASSERT_TRUE(WaitUntil([&] { return closerTid.load() != 0 && Sleeping(closerTid.load()); },
                        testing_support::HangBound(milliseconds(2000))));
  period(0x80, 0);
  fake.shut = false;
  other.join();
  closer.join();
  EXPECT_EQ(fake.Writes("hw:1,0"), (std::vector<std::vector<uint8_t>>{{0x92, 60, 100}, {0x82, 60, 0}}));
}

// The period floods a port with note pairs (an external clip track, a pad controller's LEDs)
// far past the send queue while the port's sender stands in a write: it never waits or writes
// the port itself, and once the port takes bytes again every note that went out is ended; only
// starts are dropped, and they are counted.
// Every port a scan lists counts, the last of a device with more subdevices than the list has
// room for among them (ends for an index of 64 or more were dropped past a full queue).
TEST(CAlsaMidiSendThreads, APeriodFloodingAStalledPortNeverWaitsAndEndsEveryNote) {
  struct Case {
    int keys, port;
  };
  for (const Case c : {Case{1, 0}, Case{16, 0}, Case{128, 0}, Case{16, 64}, Case{128, CAlsaMidi::kMaxPorts - 1}}) {
    SCOPED_TRACE(::testing::Message() << c.keys << " keys, port " << c.port);
    const int keys = c.keys;
    GatedBackend fake;
    fake.cards = {Card{1, {Device{0, "Out", std::vector<Subdevice>(CAlsaMidi::kMaxPorts + 8, {"Out", false, true})}}}};
    CAlsaMidi midi(fake);
    Scan(midi);
    ASSERT_EQ(midi.PortCount(), CAlsaMidi::kMaxPorts);
    ASSERT_EQ(midi.OpenPort(c.port, 0, true), 0);
    const std::string hw = "hw:1,0," + std::to_string(c.port);
    fake.shut = true;
    constexpr int kPairs = 3000;
    long blocking = -1;
    const uint32_t dropsBefore = platform::Drops(platform::DropKind::kMidiOut);
    std::thread period([&] {
      const platform::RealTimeScope marked;
      const long before = testing_support::RealTimeBlockingCalls();
      for (int n = 0; n < kPairs; ++n) {
        midi.SendShort(c.port, n % 3, 0x90, static_cast<uint8_t>(n % keys), 100);
        midi.SendShort(c.port, n % 3, 0x80, static_cast<uint8_t>(n % keys), 0);
      }
      blocking = testing_support::RealTimeBlockingCalls() - before;
    });
    period.join();
    fake.shut = false;
    midi.SendShort(c.port, 15, 0xB0, 1, 1);  // written once everything given before it is out
    EXPECT_EQ(blocking, 0) << testing_support::RealTimeBlockingReport();
    EXPECT_EQ(platform::Drops(platform::DropKind::kMidiOut) - dropsBefore, midi.DroppedMessages())
        << "every drop is in the instrument's drop count";
    std::map<int, int> sounding;
    int ons = 0;
    for (const std::vector<uint8_t>& w : fake.Writes(hw)) {
      ASSERT_EQ(w.size(), 3u);
      const int note = (w[0] & 0x0F) * 128 + w[1];
      if ((w[0] & 0xF0) == 0x90) {
        ++ons;
        sounding[note] = 1;
      } else if ((w[0] & 0xF0) == 0x80) {
        sounding.erase(note);
      }
    }
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes left sounding";
    EXPECT_GT(midi.DroppedMessages(), 0u) << "the queue was never full";
    EXPECT_EQ(ons + static_cast<int>(midi.DroppedMessages()), kPairs) << "only starts are dropped";
  }
}

// A sysex (a pad controller's mode) from an ordinary thread goes after the short messages the
// period gave before it, as a short message from that thread does, even while the sender
// stands in a write to another port.
TEST(CAlsaMidiSendThreads, ASysExGoesAfterWhatThePeriodGaveBefore) {
  GatedBackend fake;
  fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}, Device{1, "B", {{"", false, true}}}}}};
  CAlsaMidi midi(fake);
  Scan(midi);
  ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
  ASSERT_EQ(midi.OpenPort(1, 0, true), 0);
  fake.only = 0xB5;
  fake.shut = true;
  std::thread([&] {
    const platform::RealTimeScope marked;
    midi.SendShort(1, 5, 0xB0, 7, 100);  // the sender stands in this write
    midi.SendShort(0, 2, 0x90, 60, 100);
  }).join();
  ASSERT_TRUE(WaitUntil([&] { return fake.stalled.load() == 1; }, testing_support::HangBound(milliseconds(2000))));
  const std::vector<uint8_t> sysex = {0xF0, 0x00, 0x20, 0x29, 0xF7};
  std::atomic<pid_t> tid{0};
  std::thread sender([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    testing_support::LogCapture log;
    midi.SendSysEx(0, sysex.data(), static_cast<int>(sysex.size()));
  });
  ASSERT_TRUE(WaitUntil([&] { return (tid.load() != 0 && Sleeping(tid.load())) || !fake.Writes("hw:1,0").empty(); },
                        testing_support::HangBound(milliseconds(2000))));
  fake.shut = false;
  sender.join();
  EXPECT_EQ(fake.Writes("hw:1,0"), (std::vector<std::vector<uint8_t>>{{0x92, 60, 100}, sysex}));
}

// A sysex from a marked thread (a pad controller's mode message on the clock path) neither
// locks nor writes: the sender writes it, whole in one write, after what the thread gave
// before it and before what it gave after, though the sender stood in a write meanwhile.
TEST(CAlsaMidiSendThreads, ASysExFromAMarkedThreadNeitherLocksNorWritesAndKeepsItsPlace) {
  GatedBackend fake;
  fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}}}};
  CAlsaMidi midi(fake);
  Scan(midi);
  ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
  const std::vector<uint8_t> mode = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x0E, 0x01, 0xF7};
  const std::vector<uint8_t> reply = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x03, 0x00, 0x00, 0xF7};
  fake.only = 0xB5;
  fake.shut = true;
  testing_support::LogCapture log;
  long blocking = -1;
  std::thread([&] {
    const platform::RealTimeScope marked;
    const long before = testing_support::RealTimeBlockingCalls();
    midi.SendShort(0, 5, 0xB0, 7, 100);  // the sender stands in this write
    midi.SendSysEx(0, mode.data(), static_cast<int>(mode.size()));
    midi.SendShort(0, 2, 0x90, 60, 100);
    midi.SendSysEx(0, reply.data(), static_cast<int>(reply.size()));
    blocking = testing_support::RealTimeBlockingCalls() - before;
  }).join();
  EXPECT_EQ(blocking, 0) << testing_support::RealTimeBlockingReport();
  ASSERT_TRUE(WaitUntil([&] { return fake.stalled.load() == 1; }, testing_support::HangBound(milliseconds(2000))));
  fake.shut = false;
  midi.SendShort(0, 15, 0xB0, 1, 1);  // written once everything given before it is out
  EXPECT_EQ(fake.Writes("hw:1,0"), (std::vector<std::vector<uint8_t>>{
                                       {0xB5, 7, 100}, mode, {0x92, 60, 100}, reply, {0xBF, 1, 1}}));
  EXPECT_EQ(log.Text(), "SYSEX: F0 00 20 29 02 0E 0E 01 F7 \nSYSEX: F0 00 20 29 02 0E 00 03 00 00 F7 \n");
}

// A sysex of three bytes or fewer, from a marked thread or not, is written and printed as a
// sysex: it fits one piece of the send queue, and must not pass for a short message.
TEST(CAlsaMidiSendThreads, AShortSysExIsPrintedAsASysExFromEveryThread) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    FakeRawMidiBackend fake;
    fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}}}};
    CAlsaMidi midi(fake);
    Scan(midi);
    ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
    const uint8_t sysex[] = {0xF0, 0x7D, 0xF7};
    testing_support::LogCapture log;
    std::thread([&] {
      const platform::RealTimeScope mark;
      if (!marked) platform::SetRealTimeMark(false);
      midi.SendSysEx(0, sysex, sizeof sysex);
    }).join();
    midi.ClosePort(0);  // writes what was queued first
    EXPECT_EQ(fake.Writes("hw:1,0"), (std::vector<std::vector<uint8_t>>{{0xF0, 0x7D, 0xF7}}));
    EXPECT_EQ(log.Text(), "SYSEX: F0 7D F7 \n");
  }
}

// Sysexes and short messages given at once by two marked threads while the sender writes:
// each sysex reaches the port whole, nothing between its bytes; one that found no room is
// counted, never written in part.
TEST(CAlsaMidiSendThreads, SysExesBesideAFloodReachThePortWhole) {
  FakeRawMidiBackend fake;
  fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}}}};
  CAlsaMidi midi(fake);
  Scan(midi);
  ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
  std::vector<uint8_t> sysex = {0xF0};
  for (int i = 0; i < 30; ++i) sysex.push_back(static_cast<uint8_t>(i));
  sysex.push_back(0xF7);
  constexpr int kEach = 3000;
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kMidiOut);
  {
    testing_support::LogCapture log;
    std::thread shorts([&] {
      const platform::RealTimeScope marked;
      for (int n = 0; n < kEach; ++n) midi.SendShort(0, 1, 0xB0, 7, static_cast<uint8_t>(n % 128));
    });
    std::thread sysexes([&] {
      const platform::RealTimeScope marked;
      for (int n = 0; n < kEach; ++n) midi.SendSysEx(0, sysex.data(), static_cast<int>(sysex.size()));
    });
    shorts.join();
    sysexes.join();
    midi.SendShort(0, 15, 0xB0, 1, 1);  // written once everything given before it is out
  }
  int whole = 0, shortsWritten = 0;
  for (const std::vector<uint8_t>& w : fake.Writes("hw:1,0")) {
    if (w == sysex) ++whole;
    else if (w.size() == 3 && w[0] == 0xB1) ++shortsWritten;
    else if (w != std::vector<uint8_t>{0xBF, 1, 1}) ADD_FAILURE() << "a write that is neither: " << w.size() << " bytes";
  }
  EXPECT_GT(whole, 0);
  EXPECT_EQ(static_cast<uint32_t>(2 * kEach - whole - shortsWritten), platform::Drops(platform::DropKind::kMidiOut) - dropsBefore)
      << "a message neither written nor counted";
}

// Whatever path a message takes to a port that does not take it (a device that stopped
// reading), or takes only its head, it is counted once in the instrument's one drop count,
// which the sim's checks fail on. A device that is gone (unplugged: every write fails for
// good) loses nothing that could sound: its LEDs' and notes' messages are not counted.
TEST(CAlsaMidiSendThreads, AMessageAPortDoesNotTakeIsCounted) {
  struct Path {
    const char* what;
    bool marked, sysex;
  };
  const Path paths[] = {
      {"short, written at once", false, false},
      {"short, given to the sender", true, false},
      {"sysex, written at once", false, true},
      {"sysex, given to the sender", true, true},
  };
  struct Port {
    const char* what;
    bool full;
    int fails, takes;
    uint32_t counted;
  };
  const Port ports[] = {
      {"takes nothing", true, 0, -1, 1},
      {"takes two bytes", false, 0, 2, 1},
      {"unplugged", false, -ENODEV, -1, 0},
  };
  for (const Port& port : ports)
    for (const Path& c : paths) {
      SCOPED_TRACE(::testing::Message() << c.what << ", a port that " << port.what);
      GatedBackend fake;
      fake.cards = {Card{1, {Device{0, "A", {{"", false, true}}}}}};
      CAlsaMidi midi(fake);
      Scan(midi);
      ASSERT_EQ(midi.OpenPort(0, 0, true), 0);
      fake.full = port.full;
      fake.fails = port.fails;
      fake.takes = port.takes;
      const uint8_t sysex[] = {0xF0, 0x7D, 0x01, 0xF7};
      const uint32_t before = platform::Drops(platform::DropKind::kMidiOut);
      testing_support::LogCapture log;
      std::thread([&] {
        const platform::RealTimeScope marked;
        if (!c.marked) platform::SetRealTimeMark(false);
        if (c.sysex) midi.SendSysEx(0, sysex, sizeof sysex);
        else midi.SendShort(0, 0, 0x90, 60, 100);
      }).join();
      midi.ClosePort(0);  // writes what was queued first
      EXPECT_EQ(platform::Drops(platform::DropKind::kMidiOut) - before, port.counted);
    }
}

}  // namespace
