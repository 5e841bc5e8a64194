// MIDI routing, the transport clock and the audio-period hooks of the application core, with
// a recording audio process, fake pedal and bus, the stand-in raw-MIDI side, a pseudo-terminal
// as the DIN port and a fake monotonic clock.
#include <fcntl.h>
#include <linux/can.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/GUIManager.h"
#include "audio/CAudioProcess.h"
#include "midi/CClipCore.h"
#include "midi/CInstrument.h"
#include "midi/CInstrumentSeq.h"
#include "midi/CMidiDev.h"
#include "midi/FakeRawMidiBackend.h"
#include "pages/StandardPages.h"
#include "pages/diag/appVA_Diag.h"
#include "platform/CanSocketOps.h"
#include "platform/MemoryFrameBuffer.h"
#include "platform/RealTimeMark.h"
#include "tests/audio/AudioProcessFakes.h"
#include "tests/support/Pty.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Emulation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MarkedRun.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Waits.h"
#include "toolkit/CCANDev.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxTextBox.h"

namespace {

constexpr const char* kNoTermios2 = "user-mode emulation does not pass the termios2 line settings";

struct Sent {
  int part, status, data1, data2;
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.part << " " << std::hex << s.status << std::dec << " " << s.data1 << " " << s.data2 << "}";
}

// Records the MIDI input of the audio process without allocating; the rest is the real one
// over fake sound objects.
class RecordingAudio : public CAudioProcess {
 public:
  RecordingAudio() : CAudioProcess(audio_fakes::Fakes()) {}
  // The MIDI threads and the audio thread (track notes) may both send.
  void SendMidi(int part, int status, int data1, int data2, PartMidiSettings* settings) override {
    const int slot = count.fetch_add(1);
    if (slot < kMax) sent[slot] = {part, status, data1, data2};
    if (settings != nullptr) last = *settings;
  }
  std::vector<Sent> Take() {
    std::vector<Sent> out(sent, sent + std::min(count.load(), kMax));
    count = 0;
    return out;
  }
  static constexpr int kMax = 256;
  Sent sent[kMax];
  std::atomic<int> count{0};
  PartMidiSettings last;
};

struct FakePedal : PedalPort {
  float ReadPedal() override { return level; }
  int ReadSwitch() override { return pedalSwitch; }
  void SetLed(int led, int on) override {
    ledIndex = led;
    ledOn = on;
  }
  float level = 0.0f;
  int pedalSwitch = 0;
  // The MIDI threads switch the LED on, the audio thread off.
  std::atomic<int> ledIndex{-1};
  std::atomic<int> ledOn{-1};
};

// The bus: keeps the ids and lengths of the frames written. Its one socket reads nothing
// until it is shut down.
struct RecordingBus : platform::CanSocketOps {
  int Socket() override { return 1000; }
  int SetSockOpt(int, int, int, const void*, socklen_t) override { return 0; }
  int InterfaceIndex(int, const char*) override { return 1; }
  int Bind(int, int) override { return 0; }
  ssize_t Read(int, void*, size_t) override {
    while (!shut.load()) usleep(1000);
    return 0;
  }
  int Shutdown(int) override {
    shut = true;
    return 0;
  }
  ssize_t Write(int, const void* buffer, size_t size) override {
    if (platform::RealTimeMarked()) ++markedWrites;
    const auto* frame = static_cast<const can_frame*>(buffer);
    if (count < 4096) frames[count++] = {static_cast<int>(frame->can_id), frame->can_dlc};
    return static_cast<ssize_t>(size);
  }
  int Close(int) override { return 0; }
  int Beats() const {
    int n = 0;
    for (int i = 0; i < count; ++i) n += frames[i].first == 32 && frames[i].second == 0;
    return n;
  }
  std::atomic<bool> shut{false};
  std::atomic<int> markedWrites{0};  // made by a thread marked real-time (the period)
  std::pair<int, int> frames[4096];
  int count = 0;  // read once the device's queue is idle
};

// A track that takes (or declines) every key and counts its stops.
class KeyTrack : public CInstrument {
 public:
  KeyTrack(CClipCore* core, int track, int take) : CInstrument(core, track), take_(take) {}
  int IsSequence() override { return 0; }
  int OnNoteInput(int, int status, int key, int velocity) override {
    keys.push_back(key);
    const bool off = status == 0x80 || (status == 0x90 && velocity == 0);
    if (status == 0x90 || status == 0x80) held += off ? -1 : 1;
    return take_;
  }
  void Stop() override { ++stops; }
  std::vector<int> keys;
  int held = 0;  // keys pressed less keys let go
  int stops = 0;

 private:
  int take_;
};

struct KeyRecorder : KeyMonitor {
  void ShowKey(int channel, int status, int key) override { shown.emplace_back(channel, status, key); }
  std::vector<std::tuple<int, int, int>> shown;
};

using testing_support::Pty;  // the test's end of the DIN port

int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

class MidiRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dc.Init(), 0);
    // One output-only raw-MIDI port, as "hw:0,0".
    midi.cards = {FakeRawMidiBackend::Card{0, {FakeRawMidiBackend::Device{0, "Out", {{"", false, true}}}}}};
    gui = std::make_unique<GUIManager>(&dc, midi, &StandardPages());
    gui->SetAudioProcess(&audio);
    gui->SetPedalPort(&pedal);
    gui->SetMonotonicClock(&FakeNow);
    g_now = 1'000'000'000;
  }
  // The page of the DIAG tab, once the pages are built.
  appVA_Diag* DiagPage() const {
    uxTabCtrl* menu = gui->MainMenu();
    return menu != nullptr ? dynamic_cast<appVA_Diag*>(menu->GetTabItem(9)->ActivePanel()) : nullptr;
  }
  void Set(uint32_t ctrl, uint32_t part, float value) {
    CSettings& s = gui->Settings();
    const int row = s.Find(static_cast<int32_t>(ctrl), static_cast<int32_t>(part));
    ASSERT_GE(row, 0);
    s.SetValue(row, value);
  }
  void Route(int port, int channel, int status, int data1, int data2) {
    gui->RouteMidi(0, port, channel, status, data1, data2);
  }
  std::vector<MidiFifoEntry> Fifo() {
    std::vector<MidiFifoEntry> out;
    MidiFifoEntry e;
    while (gui->MidiFifo().Pop(e, true)) out.push_back(e);
    return out;
  }
  // The DIN port on a pseudo-terminal, as ports of kind 0 send.
  bool OpenDin() {
    if (pty.slave().empty() || din.Open(pty.slave().c_str(), "SERIAL", true) != 0) return false;
    gui->SetMidiDevice(&din);
    return true;
  }
  // What the DIN line got, up to active sensing given to it now: the marker comes behind
  // whatever the line was given before it (a message at once, clock and transport through the
  // line's sender), so what precedes it is all the line got.
  std::vector<uint8_t> DinThroughMarker() {
    din.SendRealtime(14);
    return pty.ReceiveThrough(kMarker);
  }
  static std::vector<uint8_t> Marked(std::vector<uint8_t> bytes) {
    bytes.push_back(kMarker);
    return bytes;
  }
  static constexpr uint8_t kMarker = 0xFE;
  KeyTrack* InstallTrack(int track, int take) {
    ClipMaster& master = gui->ClipLauncher()->Master();
    auto lock = master.Lock();
    auto owned = std::make_unique<KeyTrack>(gui->ClipLauncher(), track, take);
    KeyTrack* t = owned.get();
    master.Install(track, std::move(owned));
    master.running.store(1);
    return t;
  }

  testing_support::TempDataRoot root;
  platform::MemoryFrameBuffer fb;
  uxDC dc{&fb};
  FakeRawMidiBackend midi;
  RecordingAudio audio;
  FakePedal pedal;
  Pty pty;
  CMidiDev din;
  std::unique_ptr<GUIManager> gui;
};

TEST_F(MidiRouting, MessagesReachThePartsByPortChannelAndKeyRange) {
  struct Setting {
    uint32_t ctrl, part;
    float value;
  };
  struct Case {
    const char* what;
    std::vector<Setting> settings;
    int port, channel, status, data1, data2;
    std::vector<Sent> sent;
  };
  // Defaults: "In A".."In D" 16..19 (port 0, channels 0-3), octave 3, keys 0..109.
  const Case cases[] = {
      {"In A 16 is port 0 channel 0", {}, 0, 0, 0x90, 60, 100, {{0, 0x90, 96, 100}}},
      {"In B 17 is channel 1", {}, 0, 1, 0x90, 60, 100, {{1, 0x90, 96, 100}}},
      {"note-off transposed too", {}, 0, 0, 0x80, 60, 0, {{0, 0x80, 96, 0}}},
      {"aftertouch transposed", {}, 0, 0, 0xA0, 60, 30, {{0, 0xA0, 96, 30}}},
      {"pitch bend as it came", {}, 0, 0, 0xE0, 5, 64, {{0, 0xE0, 5, 64}}},
      {"another port", {}, 1, 0, 0x90, 60, 100, {}},
      {"port 255 matches nothing", {}, 255, 0, 0x90, 60, 100, {}},
      {"In 0 is off", {{0xC8, 0, 0}}, 0, 0, 0x90, 60, 100, {}},
      {"In 0x21 is port 1", {{0xC8, 0, 0x21}}, 1, 1, 0x90, 60, 100, {{0, 0x90, 96, 100}}},
      {"below Start", {{0xC9, 0, 50}}, 0, 0, 0x90, 49, 100, {}},
      {"at Start", {{0xC9, 0, 50}}, 0, 0, 0x90, 50, 100, {{0, 0x90, 86, 100}}},
      {"above End", {{0xCA, 0, 70}}, 0, 0, 0x90, 71, 100, {}},
      {"octave 0", {{0xCB, 0, 0}}, 0, 0, 0x90, 60, 100, {{0, 0x90, 60, 100}}},
      {"transposed to 127", {{0xCB, 0, 6}}, 0, 0, 0x90, 55, 100, {{0, 0x90, 127, 100}}},
      {"transposed past 127 is dropped", {{0xCB, 0, 6}}, 0, 0, 0x90, 60, 100, {}},
      {"two parts on one channel", {{0xC8, 1, 16}}, 0, 0, 0x90, 60, 100, {{0, 0x90, 96, 100}, {1, 0x90, 96, 100}}},
      {"channel 9 notes to the drum player only", {{0xC8, 0, 25}}, 0, 9, 0x90, 36, 100, {{9, 0x90, 36, 100}}},
      {"channel 9 note-off too", {{0xC8, 0, 25}}, 0, 9, 0x80, 36, 0, {{9, 0x80, 36, 0}}},
      {"channel 9 other messages reach nothing", {{0xC8, 0, 25}}, 0, 9, 0xE0, 0, 64, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const Setting& s : c.settings) Set(s.ctrl, s.part, s.value);
    Route(c.port, c.channel, c.status, c.data1, c.data2);
    EXPECT_EQ(audio.Take(), c.sent) << c.what;
    Fifo();
  }
}

// A part's octave or key range changed while a key is held (defaults: octave 3, keys 0..109):
// the key's release still ends the note it started, and only once.
TEST_F(MidiRouting, AKeysReleaseEndsItsNoteThoughThePartsInputChangedMeanwhile) {
  struct Case {
    const char* what;
    uint32_t ctrl;
    float value;
    int status, data2;  // the release
  };
  const Case cases[] = {
      {"octave turned", 0xCB, 1, 0x80, 0},
      {"octave turned, note-on at velocity 0", 0xCB, 5, 0x90, 0},
      {"start moved past the key", 0xC9, 70, 0x80, 0},
      {"end moved below the key", 0xCA, 50, 0x80, 64},
  };
  for (const Case& c : cases) {
    SetUp();
    Route(0, 0, 0x90, 60, 100);
    EXPECT_EQ(audio.Take(), (std::vector<Sent>{{0, 0x90, 96, 100}})) << c.what;
    Set(c.ctrl, 0, c.value);
    Route(0, 0, c.status, 60, c.data2);
    EXPECT_EQ(audio.Take(), (std::vector<Sent>{{0, c.status, 96, c.data2}})) << c.what;
    Route(0, 0, c.status, 60, c.data2);  // a second release, or one without a start: as set now
    for (const Sent& sent : audio.Take()) EXPECT_NE(sent.data1, 96) << c.what;
    Fifo();
  }
}

TEST_F(MidiRouting, PartSettingsTravelWithTheMessage) {
  Set(0xCC, 2, 7);
  Set(0xCD, 2, 5);
  Set(0xCE, 2, -40);
  Route(0, 2, 0x90, 60, 100);
  ASSERT_EQ(audio.Take(), (std::vector<Sent>{{2, 0x90, 96, 100}}));
  EXPECT_EQ(audio.last.bendUp, 7);
  EXPECT_EQ(audio.last.bendDown, 5);
  EXPECT_EQ(audio.last.velocityCurve, -40.0f);
}

TEST_F(MidiRouting, ControllerIsQueuedOncePerPartWithThatPartsChannel) {
  for (int channel : {0, 5}) {
    Route(0, channel, 0xB0, 7, 99);
    const std::vector<MidiFifoEntry> queued = Fifo();
    ASSERT_EQ(queued.size(), 4u) << channel;
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(queued[p].kind, 0xB0);
      EXPECT_EQ(queued[p].length, 4);
      EXPECT_EQ(queued[p].part, p);
      EXPECT_EQ(queued[p].data[0], p) << "the part's own channel";
      EXPECT_EQ(queued[p].data[1], 7);
      EXPECT_EQ(queued[p].data[2], 99);
    }
    // Only the matching part's engine sees it at once.
    const std::vector<Sent> immediate = channel == 0 ? std::vector<Sent>{{0, 0xB0, 7, 99}} : std::vector<Sent>{};
    EXPECT_EQ(audio.Take(), immediate) << channel;
  }
}

TEST_F(MidiRouting, ProgramChangeIsQueuedAndWithoutAPresetLoadsNothing) {
  Route(0, 1, 0xC0, 5, 0);
  const std::vector<MidiFifoEntry> queued = Fifo();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].kind, 0xC0);
  EXPECT_EQ(queued[0].length, 2);
  EXPECT_EQ(queued[0].part, 1);
  EXPECT_EQ(queued[0].data[0], 5);
  EXPECT_EQ(gui->ProgramChange(1, 5), 0);
  EXPECT_TRUE(audio.Take().empty());
}

TEST_F(MidiRouting, LearnedControllerIsKeptAndStored) {
  root.MakeDir("/var/lib/ruv/working");
  const int uid = 0x10123;
  EXPECT_EQ(gui->GetCCAssignment(uid), -1);
  gui->SetCCAssignment(74, uid);
  EXPECT_EQ(gui->GetCCAssignment(uid), 74);
  // The stored map reads back the same in a fresh map.
  CMidiCCSets reread;
  EXPECT_GT(reread.XMLLoadMidiCCMap("MidiCCMap"), 0);
  EXPECT_EQ(reread.FindCC(uid), 74);
  gui->SetCCAssignment(74, -1);
  EXPECT_EQ(gui->GetCCAssignment(uid), -1);
}

TEST_F(MidiRouting, TheClipTrackIsOfferedTheKeyFirst) {
  KeyTrack* taking = InstallTrack(0, 1);
  KeyTrack* declining = InstallTrack(1, 0);
  Route(0, 0, 0x90, 60, 100);
  Route(0, 1, 0x90, 61, 100);
  EXPECT_EQ(taking->keys, std::vector<int>{96});
  EXPECT_EQ(declining->keys, std::vector<int>{97});
  EXPECT_EQ(audio.Take(), (std::vector<Sent>{{1, 0x90, 97, 100}}));
  // A key outside the range reaches neither.
  Set(0xCA, 0, 50);
  Route(0, 0, 0x90, 60, 100);
  EXPECT_EQ(taking->keys.size(), 1u);
  EXPECT_TRUE(audio.Take().empty());
}

TEST_F(MidiRouting, TheDevicesPageOpensThePortsTheExternalTrackSendsThrough) {
  // P1 on the raw-MIDI port "Out", configured before the pages are built.
  MidiPortConfig* p1 = gui->DeviceConfig().Port(0);
  p1->Device = "Out";
  p1->Enabled = 1;
  gui->BuildPages();
  ASSERT_EQ(gui->MidiPorts().PortCount(), 1);
  EXPECT_EQ(gui->MidiPorts().Port(0).open.load(), 1);
  EXPECT_EQ(p1->Type, 1);
  Set(0xCF, 10, 0x13);  // "Out ET1": P1, channel 4
  Route(0, 10, 0x90, 60, 100);
  EXPECT_EQ(midi.Output("hw:0,0"), (std::vector<uint8_t>{0x93, 60, 100}));
}

// The external track's output names a port of the devices page (P1-P4), and each of those a
// device by its name: a note goes to that device, whatever its place in the scan's list, from
// a routing thread or from the period.
TEST_F(MidiRouting, AnExternalTrackSendsToTheDeviceItsPortNames) {
  midi.cards = {FakeRawMidiBackend::Card{
      0, {FakeRawMidiBackend::Device{0, "A", {{"", false, true}}}, FakeRawMidiBackend::Device{1, "B", {{"", false, true}}}}}};
  const char* devices[] = {"B", "A", "B"};  // P1-P3; P4 none
  for (int p = 0; p < 3; ++p) {
    gui->DeviceConfig().Port(p)->Device = devices[p];
    gui->DeviceConfig().Port(p)->Enabled = 1;
  }
  gui->BuildPages();
  ASSERT_EQ(gui->MidiPorts().PortCount(), 2);
  struct Case {
    int out;  // "Out ET1": port << 4 | channel
    const char* hw;
  };
  const Case cases[] = {{0x13, "hw:0,1"}, {0x23, "hw:0,0"}, {0x33, "hw:0,1"}, {0x43, nullptr}};
  for (const Case& c : cases) {
    Set(0xCF, 10, static_cast<float>(c.out));
    Route(0, 10, 0x90, 60, 100);
    testing_support::MarkedRun period([&] { gui->TrackNoteOn(5, 62, 90, 0, 0, 0); });
    EXPECT_TRUE(period.EndedWithoutBlocking()) << testing_support::RealTimeBlockingReport();
    const std::vector<uint8_t> expected{0x93, 60, 100, 0x93, 62, 90};
    for (const char* hw : {"hw:0,0", "hw:0,1"}) {
      const bool named = c.hw != nullptr && std::string(hw) == c.hw;
      if (named) midi.WaitForOutput(hw, expected.size(), testing_support::HangBound(std::chrono::milliseconds(2000)));
      EXPECT_EQ(midi.Output(hw), named ? expected : std::vector<uint8_t>{}) << "out " << c.out << " on " << hw;
      midi.ClearOutput(hw);
    }
  }
}

// The pad controller has its own port list in the clip launcher: whatever the devices page does
// to its ports (a rescan that hands the pad's old place to another device, a close of them all),
// the pad's LEDs go to the pad alone, from a routing thread and from the period alike, and the
// period never waits for them.
TEST_F(MidiRouting, ThePadsLedsGoToThePadWhateverTheDevicesPageDoes) {
  using Device = FakeRawMidiBackend::Device;
  gui.reset();
  midi.cards = {FakeRawMidiBackend::Card{0, {Device{0, "Out", {{"", false, true}}}}},
                FakeRawMidiBackend::Card{1, {Device{0, "APC MINI", {{"", true, true}}}}}};
  gui = std::make_unique<GUIManager>(&dc, midi, &StandardPages());
  CClipCore* core = gui->ClipLauncher();
  ASSERT_NE(core->Ctrl(), nullptr);
  CAlsaMidi& page = gui->MidiPorts();
  struct Case {
    const char* what;
    std::vector<Device> card0;  // what the page's rescan lists on the first card
    std::vector<const char*> open;  // what the page opens again (never the pad: it is the launcher's)
  };
  const Case cases[] = {
      // The pad's index in the clip launcher's list (1) becomes another device's in the page's.
      {"rescan that renumbers", {Device{0, "New", {{"", false, true}}}, Device{1, "Out", {{"", false, true}}}}, {"New", "Out"}},
      {"ports closed", {Device{0, "Out", {{"", false, true}}}}, {}},
  };
  const char* others[] = {"hw:0,0", "hw:0,1"};
  for (const Case& c : cases) {
    midi.cards[0].devices = c.card0;
    page.ScanDevices();
    for (std::size_t p = 0; p < c.open.size(); ++p)
      ASSERT_EQ(page.OpenPortByName(c.open[p], static_cast<int>(p), static_cast<int>(p)), 0) << c.what;
    for (const char* hw : others) midi.ClearOutput(hw);
    midi.ClearOutput("hw:1,0");
    std::thread routing([&] { core->Ctrl()->SetPadLed(0, 0, 1); });
    routing.join();
    testing_support::MarkedRun period([&] { core->Ctrl()->SetPadLed(1, 0, 1); });
    EXPECT_TRUE(period.EndedWithoutBlocking()) << c.what << testing_support::RealTimeBlockingReport();
    const std::vector<uint8_t> leds{0x90, 56, 1, 0x90, 57, 1};
    midi.WaitForOutput("hw:1,0", leds.size(), testing_support::HangBound(std::chrono::milliseconds(2000)));
    EXPECT_EQ(midi.Output("hw:1,0"), leds) << c.what;
    for (const char* hw : others) EXPECT_TRUE(midi.Output(hw).empty()) << c.what << " on " << hw;
  }
}

TEST_F(MidiRouting, ExternalTrackSendsByItsOutputPortKind) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  // The external tracks send through the ports P1-P4's raw-MIDI side.
  gui->MidiPorts().ScanDevices();
  ASSERT_EQ(gui->MidiPorts().OpenPortByName("Out", 0, 0), 0);  // for P1
  // Defaults: "In ET1" and "Out ET1" 26 (port 0, channel 10), octave 0.
  struct Case {
    const char* what;
    int out;
    int portKind;
    int channel, status;
    std::vector<uint8_t> din, alsa;
  };
  const Case cases[] = {
      // The note-off first: one after the note-on would follow it where it went.
      {"kind 0: the DIN/USB device", 26, 0, 10, 0x80, {0x8A, 60, 100}, {}},
      {"kind 1: the raw-MIDI port", 0x13, 1, 10, 0x90, {}, {0x93, 60, 100}},
      {"a kind neither", 26, 2, 10, 0x90, {}, {}},
      {"port index 5", 0x60 | 10, 0, 10, 0x90, {}, {}},
      {"no port", 10, 0, 10, 0x90, {}, {}},
      {"only notes", 26, 0, 10, 0xB0, {}, {}},
      {"on channel 9 too (the drums play it as well)", 26, 0, 9, 0x90, {0x9A, 60, 100}, {}},
  };
  for (const Case& c : cases) {
    Set(0xCF, 10, static_cast<float>(c.out));
    if (c.channel == 9) Set(0xC8, 10, 16 + 9);
    gui->DeviceConfig().Port(0)->Type = c.portKind;
    Route(0, c.channel, c.status, 60, 100);
    EXPECT_EQ(DinThroughMarker(), Marked(c.din)) << c.what;
    EXPECT_EQ(midi.Output("hw:0,0"), c.alsa) << c.what;
    midi.ClearOutput("hw:0,0");
  }
  // The channel-9 case reached the drum player as well.
  EXPECT_EQ(audio.Take().back(), (Sent{9, 0x90, 60, 100}));
  // Taken by its clip track, the key goes nowhere else.
  KeyTrack* et1 = InstallTrack(5, 1);
  Set(0xCB, 10, 1);
  Route(0, 9, 0x90, 60, 100);
  EXPECT_EQ(et1->keys, std::vector<int>{72});
  EXPECT_EQ(DinThroughMarker(), Marked({}));
}

// A song loaded while clips hold keys ends every one of them where it sounds: the song's
// settings may send the external track elsewhere, and a note-off sent there ends nothing.
TEST_F(MidiRouting, ASongLoadedWhileClipsHoldKeysEndsEveryOne) {
  for (const char* dir : {"presets", "arrangments", "sampler", "clips"}) root.MakeDir(std::string("/var/lib/ruv/working/") + dir);
  MidiPortConfig* p1 = gui->DeviceConfig().Port(0);
  p1->Device = "Out";
  p1->Enabled = 1;
  gui->BuildPages();
  Set(0xCF, 10, 0x13);  // "Out ET1": P1, channel 4
  ASSERT_NE(gui->StoreSong("Held", 0), 0);
  Set(0xCF, 10, 0x15);  // channel 6 while the clips play

  CClipCore* core = gui->ClipLauncher();
  const int keys[] = {40, 43, 47};
  for (int track : {1, 5}) {
    auto lock = core->Master().Lock();
    auto seq = std::make_unique<CInstrumentSeq>(core, track);
    seq->Clip(0).Loop_PP = 1536;
    for (int key : keys) seq->Clip(0).events.push_back({kSeqNote, 0, 1500, 0, static_cast<uint8_t>(key), 100});
    seq->CreateClip(0, kClipMidiSeq);
    seq->EventsChanged();
    core->Master().Install(track, std::move(seq));
  }
  core->OnClockTick(383, 0);
  for (int track : {1, 5}) {
    auto lock = core->Master().Lock();
    core->Master().Track(track)->LaunchScene(0);
  }
  for (int t = 384; t <= 390; ++t) core->OnClockTick(t, 0);
  ASSERT_NE(gui->LoadSong("Held", 0, 0), 0);

  // Every key a part or the external port was given is ended there.
  std::map<std::pair<int, int>, int> held;
  for (const Sent& s : audio.Take())
    if ((s.status & 0xF0) == 0x90 || (s.status & 0xF0) == 0x80) held[{s.part, s.data1}] += (s.status & 0xF0) == 0x90 ? 1 : -1;
  const std::vector<uint8_t> out = midi.Output("hw:0,0");
  for (std::size_t i = 0; i + 2 < out.size(); i += 3)
    held[{100 + (out[i] & 0x0F), out[i + 1]}] += (out[i] & 0xF0) == 0x90 ? 1 : -1;
  int played = 0;
  for (int key : keys) {
    played += static_cast<int>(held.count({1, key}) + held.count({105, key}));
    EXPECT_EQ((held[{1, key}]), 0) << "part B, key " << key;
    EXPECT_EQ((held[{105, key}]), 0) << "the external track on channel 6, key " << key;
    EXPECT_EQ((held[{103, key}]), 0) << "the external track on channel 4, key " << key;
  }
  EXPECT_EQ(played, 6) << "the clips played their keys before the load";
}

// A key held while its input's settings change (a song load, the panel) is ended where it
// was played: a note-off sent to another key, channel or port, or dropped by the new range or
// input, leaves the note sounding for good.
TEST_F(MidiRouting, AKeyHeldWhileItsSettingsChangeEndsWhereItWasPlayed) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  gui->MidiPorts().ScanDevices();
  ASSERT_EQ(gui->MidiPorts().OpenPortByName("Out", 0, 0), 0);  // for P1
  gui->DeviceConfig().Port(0)->Type = 1;
  struct Case {
    const char* what;
    uint32_t ctrl, part;
    float before, after;
    int channel;
    std::vector<Sent> parts;     // what part A got: the note-on and its note-off
    std::vector<uint8_t> alsa;  // what the external track's port got
  };
  // Part A: "In A" port 0 channel 0, octave 3; ET1: "In ET1" port 0 channel 10, octave 0.
  const Case cases[] = {
      {"part A's octave", 0xCB, 0, 3, 4, 0, {{0, 0x90, 96, 100}, {0, 0x80, 96, 0}}, {}},
      {"part A's key range", 0xCA, 0, 109, 50, 0, {{0, 0x90, 96, 100}, {0, 0x80, 96, 0}}, {}},
      {"part A's input", 0xC8, 0, 16, 17, 0, {{0, 0x90, 96, 100}, {0, 0x80, 96, 0}}, {}},
      {"ET1's output channel", 0xCF, 10, 0x13, 0x15, 10, {}, {0x93, 60, 100, 0x83, 60, 0}},
      {"ET1's octave", 0xCB, 10, 0, 1, 10, {}, {0x93, 60, 100, 0x83, 60, 0}},
      {"ET1's input", 0xC8, 10, 26, 27, 10, {}, {0x93, 60, 100, 0x83, 60, 0}},
  };
  for (const Case& c : cases) {
    Set(0xCF, 10, 0x13);
    Set(c.ctrl, c.part, c.before);
    audio.Take();
    midi.ClearOutput("hw:0,0");
    Route(0, c.channel, 0x90, 60, 100);
    Set(c.ctrl, c.part, c.after);
    Route(0, c.channel, 0x80, 60, 0);
    EXPECT_EQ(audio.Take(), c.parts) << c.what;
    EXPECT_EQ(midi.Output("hw:0,0"), c.alsa) << c.what;
    Set(c.ctrl, c.part, c.before);
    Fifo();
  }
  // A key played as a note-on of velocity 0 ends the same way.
  Route(0, 0, 0x90, 60, 100);
  Set(0xCB, 0, 4);
  Route(0, 0, 0x90, 60, 0);
  EXPECT_EQ(audio.Take(), (std::vector<Sent>{{0, 0x90, 96, 100}, {0, 0x90, 96, 0}}));
  // A pedal held down (damper, sostenuto) is let go where it was pressed.
  for (int pedal : {64, 66}) {
    Set(0xC8, 0, 16);
    Route(0, 0, 0xB0, pedal, 127);
    Set(0xC8, 0, 17);
    Route(0, 0, 0xB0, pedal, 0);
    EXPECT_EQ(audio.Take(), (std::vector<Sent>{{0, 0xB0, pedal, 127}, {0, 0xB0, pedal, 0}})) << "controller " << pedal;
    Fifo();
  }
}

// Whatever changes how a key maps to a note while it is held, on whichever port it came
// from, its pressure reaches the key that sounds and its release ends it there; a key a clip
// track took is let go in that track, and one it did not take never reaches it.
TEST_F(MidiRouting, AKeysPressureAndReleaseFollowItsNoteWhateverChangedMeanwhile) {
  enum Change { kOctave, kStart, kEnd, kInputChannel, kInputPort, kTrackStarts, kTrackStops, kTrackGone };
  struct Case {
    const char* what;
    Change change;
    bool velocityZero;  // the release as a note-on of velocity 0
  };
  const Case cases[] = {
      {"octave up", kOctave, false},          {"octave down, velocity 0", kOctave, true},
      {"range starts above", kStart, false},  {"range ends below", kEnd, true},
      {"input channel", kInputChannel, false}, {"input port", kInputPort, true},
      {"a clip starts on the track", kTrackStarts, false}, {"the track's clips stop", kTrackStops, true},
      {"the track is taken away", kTrackGone, false},
  };
  // The DIN line (which the panel's keys come in by too) and two raw-MIDI ports.
  for (const int port : {0, 1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", port " + std::to_string(port));
      SetUp();
      Set(0xC8, 0, static_cast<float>(16 * (port + 1) + 5));  // part A alone: this port, channel 5
      KeyTrack* track = nullptr;
      if (c.change == kTrackStops || c.change == kTrackGone) track = InstallTrack(0, 1);
      Route(port, 5, 0x90, 60, 100);
      switch (c.change) {
        case kOctave: Set(0xCB, 0, c.velocityZero ? 1 : 5); break;
        case kStart: Set(0xC9, 0, 61); break;
        case kEnd: Set(0xCA, 0, 59); break;
        case kInputChannel: Set(0xC8, 0, static_cast<float>(16 * (port + 1) + 6)); break;
        case kInputPort: Set(0xC8, 0, static_cast<float>(16 * (port + 2) + 5)); break;
        case kTrackStarts: track = InstallTrack(0, 1); break;
        case kTrackStops: gui->ClipLauncher()->Master().running.store(0); break;
        case kTrackGone: {
          ClipMaster& master = gui->ClipLauncher()->Master();
          auto lock = master.Lock();
          master.Install(0, nullptr);
          break;
        }
      }
      Route(port, 5, 0xA0, 60, 40);
      Route(port, 5, c.velocityZero ? 0x90 : 0x80, 60, 0);
      std::map<int, int> sounding;  // part A's keys: note-ons less note-offs
      int pressed = -1;
      for (const Sent& sent : audio.Take()) {
        EXPECT_EQ(sent.part, 0);
        if (sent.status == 0xA0) {
          pressed = sent.data1;
          EXPECT_EQ(sounding[sent.data1], 1) << "pressure on key " << sent.data1 << ", which does not sound";
        } else if (sent.status == 0x90 && sent.data2 > 0) {
          ++sounding[sent.data1];
        } else if (sent.status == 0x80 || sent.status == 0x90) {
          EXPECT_EQ(sounding[sent.data1]--, 1) << "a release of key " << sent.data1 << ", which does not sound";
        }
      }
      for (const auto& [key, n] : sounding) EXPECT_LE(n, 0) << "key " << key << " left sounding";
      const bool tookOn = c.change == kTrackStops || c.change == kTrackGone;
      if (!tookOn) {
        EXPECT_EQ(pressed, 96) << "the pressure reached no sounding key";
      }
      if (track != nullptr && c.change != kTrackGone) {
        EXPECT_EQ(track->held, 0) << "the track holds a key let go";
      }
      Fifo();
    }
  }
}

// The external tracks' output changed while a clip holds a key (the panel, or a song load as
// the clock plays on): the note-off goes where the note-on went.
TEST_F(MidiRouting, AnExternalTrackNoteEndsWhereItWentWhateverItsOutputBecame) {
  gui->MidiPorts().ScanDevices();
  ASSERT_EQ(gui->MidiPorts().OpenPortByName("Out", 0, 0), 0);  // for P1
  gui->DeviceConfig().Port(0)->Type = 1;
  for (const auto& [track, row] : {std::pair{5, 10u}, std::pair{6, 11u}}) {
    midi.ClearOutput("hw:0,0");
    Set(0xCF, row, 0x13);
    gui->TrackNoteOn(track, 60, 100, 0, 0, 0);
    Set(0xCF, row, 0x15);
    gui->TrackNoteOff(track, 60);
    // Once ended, the next note goes to the output as it is now.
    gui->TrackNoteOn(track, 62, 100, 0, 0, 0);
    gui->TrackNoteOff(track, 62);
    EXPECT_EQ(midi.Output("hw:0,0"), (std::vector<uint8_t>{0x93, 60, 100, 0x83, 60, 0, 0x95, 62, 100, 0x85, 62, 0}))
        << "track " << track;
  }
}

TEST_F(MidiRouting, TrackNotesGoToTheirPartsAndAreMonitoredAsTrackNotes) {
  KeyRecorder keys;
  gui->SetKeyMonitor(&keys);
  gui->TrackNoteOn(2, 60, 90, 1, 2, 3);
  gui->TrackNoteOn(4, 36, 80, 0, 0, 0);
  gui->TrackNoteOff(4, 36);
  gui->TrackNoteOn(7, 60, 90, 0, 0, 0);  // no such track
  gui->TrackControlChange(1, 74, 20);
  EXPECT_EQ(audio.Take(), (std::vector<Sent>{{2, 0x90, 60, 90},
                                             {2, 0xB0, 117, 1},
                                             {2, 0xB0, 118, 2},
                                             {2, 0xB0, 119, 3},
                                             {9, 0x90, 36, 80},
                                             {9, 0xB0, 117, 0},
                                             {9, 0xB0, 118, 0},
                                             {9, 0xB0, 119, 0},
                                             {9, 0x80, 36, 0},
                                             {1, 0xB0, 74, 20}}));
  using Key = std::tuple<int, int, int>;
  EXPECT_EQ(keys.shown, (std::vector<Key>{{0x82, 0x90, 60}, {0x89, 0x90, 36}, {0x89, 0x80, 36}}));
  // A played part note shows on the part's keyboard with the part as channel.
  Route(0, 3, 0x90, 50, 100);
  EXPECT_EQ(keys.shown.back(), (Key{3, 0x90, 50}));
  gui->SetKeyMonitor(nullptr);
}

TEST_F(MidiRouting, InputIsMonitoredOnTheDiagnosticsPage) {
  gui->SetSleep([](uint32_t) {});
  gui->BuildPages();
  ASSERT_NE(DiagPage(), nullptr);
  Route(2, 4, 0x90, 60, 100);
  Route(0, 0, 0xFA, 0, 0);
  const std::vector<std::string>& lines = DiagPage()->MidiBox()->GetLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "START +");
  EXPECT_EQ(lines[1], "[3:5] NOTE-ON:  key=60, vel= 100");
}

TEST_F(MidiRouting, ActivityLedGoesOutWhenTheCountdownFallsFromTwo) {
  Route(0, 5, 0xB0, 1, 1);
  EXPECT_EQ(pedal.ledIndex, 0);
  EXPECT_EQ(pedal.ledOn, 1);
  EXPECT_EQ(gui->LedCountdown(), 15);
  for (int period = 1; period <= 13; ++period) gui->AudioCycleTick();
  EXPECT_EQ(gui->LedCountdown(), 2);
  EXPECT_EQ(pedal.ledOn, 1);
  gui->AudioCycleTick();
  EXPECT_EQ(pedal.ledOn, 0);
  EXPECT_EQ(gui->LedCountdown(), 0);
  // Realtime messages leave the LED alone.
  pedal.ledOn = -1;
  Route(0, 0, 0xF8, 0, 0);
  Route(0, 0, 0xFC, 0, 0);
  EXPECT_EQ(pedal.ledOn, -1);
}

TEST_F(MidiRouting, DrumTriggerIsANoteOnEventWithPercentVelocity) {
  audio_fakes::Journal journal;
  audio_fakes::g_journal = &journal;
  ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
  journal.Take();
  gui->TriggerDrumNote(3, 38, 50);
  gui->TriggerDrum(36, 100);
  EXPECT_EQ(journal.Take(), (std::vector<std::string>{"drums event 2 note 38", "drums event 2 note 36"}));
  audio.Stop();
  audio_fakes::g_journal = nullptr;
}

// ---- transport ---------------------------------------------------------------------------

class Transport : public MidiRouting {
 protected:
  void SetUp() override {
    MidiRouting::SetUp();
    can = std::make_unique<CCANDev>(bus);
    ASSERT_EQ(can->Open("can0"), 0);
    gui->SetCanDevice(can.get());
  }
  void TearDown() override {
    gui->SetCanDevice(nullptr);
    can.reset();
  }
  // The periods, then the beat pulses they queued written out.
  void Periods(int n) {
    for (int i = 0; i < n; ++i) gui->AudioCycleTick();
    const auto until = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (!can->QueueIdle() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(can->QueueIdle());
  }
  RecordingBus bus;
  std::unique_ptr<CCANDev> can;
};

TEST_F(Transport, InternalClockStepsEveryDozenthOfABeatWithBeatPulses) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  ASSERT_TRUE(gui->TransportRunning());
  Periods(1000);
  // 0.128 steps a period at 120 beats a minute.
  EXPECT_NEAR(static_cast<int>(gui->StepCounter()), 128, 1);
  EXPECT_EQ(gui->Tempo(), 120.0);
  const int steps = static_cast<int>(gui->StepCounter());
  EXPECT_EQ(bus.Beats(), (steps + 23) / 24);
  EXPECT_EQ(bus.count, bus.Beats()) << "nothing but beat pulses on the bus";
  EXPECT_EQ(DinThroughMarker(), Marked({})) << "no MIDI clock without \"Clock send out\"";

  Set(0xD1, 15, 1);
  const uint32_t before = gui->StepCounter();
  Periods(100);
  EXPECT_EQ(DinThroughMarker(), Marked(std::vector<uint8_t>(gui->StepCounter() - before, 0xF8)));
}

TEST_F(Transport, TempoZeroOrNegativeNeverSteps) {
  for (int bpm : {0, -120}) {
    gui->ClipLauncher()->Master().bpm = bpm;
    const uint32_t before = gui->StepCounter();
    Periods(1000);
    EXPECT_EQ(gui->StepCounter(), before) << bpm;
  }
}

TEST_F(Transport, MidiStartAndStopObeyOnlyWithTransportIn) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  KeyTrack* track = InstallTrack(3, 0);
  Periods(100);
  testing_support::LogCapture log;
  Route(0, 0, 0xFC, 0, 0);
  EXPECT_TRUE(gui->TransportRunning());
  EXPECT_EQ(log.Text(), "MIDI: Stop\n");

  Set(0xD2, 15, 1);
  log.Clear();
  Route(0, 0, 0xFC, 0, 0);
  EXPECT_FALSE(gui->TransportRunning());
  EXPECT_EQ(track->stops, 1);
  EXPECT_EQ(gui->ClipLauncher()->Master().running.load(), 0);
  EXPECT_EQ(log.Text(), "MIDI Trigger STOP\nMIDI: Stop\n");
  EXPECT_EQ(DinThroughMarker(), Marked({})) << "nothing out without \"Transport Out\"";

  // Stopped, the clock runs on but steps nothing.
  const uint32_t stoppedAt = gui->StepCounter();
  const int beats = bus.Beats();
  Periods(50);
  EXPECT_EQ(gui->StepCounter(), stoppedAt);
  EXPECT_EQ(bus.Beats(), beats);

  Set(0xD3, 15, 1);
  log.Clear();
  Route(0, 0, 0xFB, 0, 0);
  Periods(30);
  EXPECT_TRUE(gui->TransportRunning());
  EXPECT_GT(gui->StepCounter(), stoppedAt) << "continue keeps counting";
  EXPECT_EQ(log.Text(), "MIDI: Continue\nMIDI Trigger CONTINUE\n");
  EXPECT_EQ(DinThroughMarker(), Marked({0xFB}));

  Route(0, 0, 0xFC, 0, 0);
  Route(0, 0, 0xFA, 0, 0);
  Periods(10);
  EXPECT_TRUE(gui->TransportRunning());
  EXPECT_EQ(gui->ClipLauncher()->Master().running.load(), 1);
  EXPECT_LE(gui->StepCounter(), 2u) << "start counts from 0";
  EXPECT_EQ(DinThroughMarker(), Marked({0xFC, 0xFA}));
}

TEST_F(Transport, TogglePlayStopsQuietlyAndStartsAtTheNextStep) {
  testing_support::LogCapture log;
  gui->TogglePlay();
  EXPECT_FALSE(gui->TransportRunning());
  EXPECT_EQ(log.Text(), "");
  gui->TogglePlay();
  EXPECT_FALSE(gui->TransportRunning()) << "the start waits for the next step";
  Periods(10);
  EXPECT_TRUE(gui->TransportRunning());
  EXPECT_EQ(log.Text(), "MIDI Trigger START\n");
}

TEST_F(Transport, ExternalClockSetsTheTempoOnceTwelveClocksSpanIt) {
  Set(0xD0, 15, 1);
  const int64_t interval = 20'833'333;
  for (int i = 0; i < 12; ++i) {
    g_now += interval;
    Route(0, 0, 0xF8, 0, 0);
    EXPECT_EQ(gui->Tempo(), 120.0) << "an incomplete ring keeps the tempo";
  }
  // A different tempo: 100 beats a minute is 25 ms a clock.
  for (int i = 0; i < 13; ++i) {
    g_now += 25'000'000;
    Route(0, 0, 0xF8, 0, 0);
  }
  EXPECT_NEAR(gui->Tempo(), 100.0, 1e-6);
  EXPECT_TRUE(gui->ExternalClock());
  EXPECT_TRUE(gui->TakeExternalClock());
  EXPECT_FALSE(gui->TakeExternalClock()) << "the clock page's read clears the flag";
  EXPECT_EQ(gui->StepCounter(), 25u) << "one step a clock";
  // The periods no longer step.
  Periods(100);
  EXPECT_EQ(gui->StepCounter(), 25u);
  // Clocks are ignored with the internal source.
  Set(0xD0, 15, 0);
  Route(0, 0, 0xF8, 0, 0);
  EXPECT_EQ(gui->StepCounter(), 25u);
}

// A settings file can hold any float: the audio thread reads "Clock Source" every period and
// must get a defined integer for it, as the board's conversion gives (saturated, NaN as 0).
// The settings hold the row to 0..1 first, so a negative source is the internal clock.
TEST_F(Transport, ASettingBeyondTheIntegerRangeReadsSaturated) {
  const struct {
    float value;
    bool external;
  } cases[] = {{1e10f, true}, {-1e10f, false}, {0.5f, false}, {-0.5f, false}};
  for (const auto& c : cases) {
    Set(0xD0, 15, c.value);
    const uint32_t before = gui->StepCounter();
    Periods(100);
    EXPECT_EQ(gui->StepCounter() == before, c.external) << c.value;
  }
}

// ---- the audio period --------------------------------------------------------------------

TEST_F(Transport, PeriodHookPassesThePedalAndFeedsTheScope) {
  ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
  gui->InstallAudioHooks();
  audio_fakes::FakeEngine* engine = audio_fakes::FakeEngine::last;
  ASSERT_NE(engine, nullptr);
  pedal.pedalSwitch = 1;
  pedal.level = 0.5f;
  engine->partLeft[0] = -1000.0f;
  engine->partRight[0] = -1000.0f;
  audio.RunPeriodHook();
  EXPECT_EQ(engine->lastPedalSwitch, 1);
  EXPECT_GT(engine->lastPedal, 0.0f);
  EXPECT_EQ(gui->Capture().channel[0].GetState(), ScopeChannel::kArmed);
  engine->partLeft[0] = 1000.0f;
  for (int i = 0; i < 4 && gui->Capture().channel[0].GetState() != ScopeChannel::kFull; ++i) audio.RunPeriodHook();
  EXPECT_EQ(gui->Capture().channel[0].GetState(), ScopeChannel::kFull);
  EXPECT_GT(gui->Capture().channel[0].Samples()[0], 0.0f);
  EXPECT_EQ(gui->Capture().channel[1].GetState(), ScopeChannel::kArmed) << "each channel on its own";
  g_now += 2'666'667;
  audio.RunPeriodHook();
  EXPECT_EQ(gui->PeriodMicros(), 2666u);
  // The cycle tick (transport) runs once a period.
  for (int i = 0; i < 10; ++i) audio.RunPeriodHook();
  EXPECT_GT(gui->StepCounter(), 0u);
  audio.Stop();
}

TEST_F(Transport, PeriodsAllocateNothingAndPrintNothingWhileClipsRun) {
  ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
  gui->InstallAudioHooks();
  gui->ClipLauncher()->Master().running.store(1);
  KeyRecorder keys;
  gui->SetKeyMonitor(&keys);
  keys.shown.reserve(100000);
  gui->SetMonotonicClock(&GUIManager::MonotonicNow);
  testing_support::LogCapture log;
  size_t allocations = 0;
  {
    testing_support::AllocGuard guard;
    for (int i = 0; i < 10000; ++i) audio.RunPeriodHook();
    allocations = guard.Count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(gui->StepCounter(), 1200u);
  EXPECT_EQ(log.Text().find("MIDI"), std::string::npos) << log.Text();
  gui->SetKeyMonitor(nullptr);
  audio.Stop();
}

// ---- threads -------------------------------------------------------------------------------

using TransportThreads = Transport;

// A MIDI input thread routes notes, controllers and transport messages while the audio
// thread runs its period ticks.
TEST_F(TransportThreads, MidiInputWhilePeriodsRun) {
  Set(0xD2, 15, 1);
  std::atomic<bool> done{false};
  std::thread midiThread([&] {
    for (int i = 0; i < 2000; ++i) {
      Route(0, 1, 0xB0, 7, i & 0x7F);
      Route(0, 1, i % 2 ? 0x90 : 0x80, 60, 100);
      if (i % 200 == 0) Route(0, 0, 0xFC, 0, 0);
      if (i % 200 == 100) Route(0, 0, 0xFA, 0, 0);
      if (i % 500 == 250) gui->TogglePlay();
    }
    done = true;
  });
  int periods = 0;
  while (!done.load() || periods < 1000) {
    gui->AudioCycleTick();
    ++periods;
  }
  midiThread.join();
  EXPECT_FALSE(Fifo().empty());
}

// With clock and transport out on, the period hands their bytes to the DIN port's sender, and
// the beat pulses to the panel bus's: it takes no lock another thread holds to write a port,
// and writes nothing itself. The line still gets every byte, in order: the stop given by this
// thread, the period's start, a clock each step; the bus a pulse every beat.
TEST_F(TransportThreads, ClockAndTransportOutFromThePeriodNeitherLockNorWrite) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
  gui->InstallAudioHooks();
  Set(0xD1, 15, 1);  // clock send out
  Set(0xD3, 15, 1);  // transport out
  ASSERT_TRUE(gui->TransportRunning());
  gui->TogglePlay();
  gui->TogglePlay();  // the start waits for the next step
  bool ended = false;
  {
    testing_support::MarkedRun periods([&] {
      for (int i = 0; i < 300; ++i) audio.RunPeriodHook();
    });
    ended = periods.EndedWithoutBlocking();
  }
  EXPECT_TRUE(ended) << testing_support::RealTimeBlockingReport();
  audio.Stop();
  const uint32_t steps = gui->StepCounter();
  ASSERT_GT(steps, 20u);
  std::vector<uint8_t> expected{0xFC, 0xFA};
  expected.insert(expected.end(), steps, 0xF8);
  EXPECT_EQ(DinThroughMarker(), Marked(expected));
  Periods(0);
  EXPECT_EQ(bus.Beats(), static_cast<int>(steps + 23) / 24);
  EXPECT_EQ(bus.count, bus.Beats());
  EXPECT_EQ(bus.markedWrites.load(), 0);
}

// The external tracks' clip notes played from the period, one track on the DIN line, the
// other on a raw-MIDI port: the period hands them to the ports' senders, taking no lock a
// writer holds and writing no port itself, and each line gets every note, in order.
TEST_F(TransportThreads, ExternalTrackNotesFromThePeriodNeitherLockNorWrite) {
  SKIP_WHEN_EMULATED(kNoTermios2);
  ASSERT_TRUE(OpenDin());
  gui->MidiPorts().ScanDevices();
  ASSERT_EQ(gui->MidiPorts().OpenPortByName("Out", 0, 0), 0);  // for P1
  gui->DeviceConfig().Port(0)->Type = 1;  // P1: the raw-MIDI port
  gui->DeviceConfig().Port(1)->Type = 0;  // P2: the DIN line
  Set(0xCF, 10, 0x13);                    // ET1 to P1, channel 4
  Set(0xCF, 11, 0x25);                    // ET2 to P2, channel 6
  constexpr int kNotes = 40;
  bool ended = false;
  {
    testing_support::MarkedRun period([&] {
      for (int n = 0; n < kNotes; ++n)
        for (const int track : {5, 6}) {
          gui->TrackNoteOn(track, 40 + n, 100, 0, 0, 0);
          gui->TrackNoteOff(track, 40 + n);
        }
    });
    ended = period.EndedWithoutBlocking();
  }
  EXPECT_TRUE(ended) << testing_support::RealTimeBlockingReport();
  std::vector<uint8_t> din, alsa;
  for (int n = 0; n < kNotes; ++n) {
    const uint8_t key = static_cast<uint8_t>(40 + n);
    alsa.insert(alsa.end(), {0x93, key, 100, 0x83, key, 0});
    din.insert(din.end(), {0x95, key, 100, 0x85, key, 0});
  }
  EXPECT_EQ(DinThroughMarker(), Marked(din));
  midi.WaitForOutput("hw:0,0", alsa.size(), testing_support::HangBound(std::chrono::milliseconds(2000)));
  EXPECT_EQ(midi.Output("hw:0,0"), alsa);
}

// Another thread holds the clip launcher's edit and clock mutexes (a store building its
// document, a load resetting the controller's LEDs, a stop sending note-offs): the periods
// step the clips on without waiting, and the ticks they could not play then are played, in
// order, by the first period that finds the mutexes free.
TEST_F(TransportThreads, PeriodsNeverWaitForAThreadHoldingTheClipMutexes) {
  ASSERT_EQ(InitAudioProcess(&audio, nullptr), 0);
  gui->InstallAudioHooks();
  gui->ClipLauncher()->Master().running.store(1);
  for (int i = 0; i < 50; ++i) audio.RunPeriodHook();
  const uint32_t before = gui->StepCounter();
  ASSERT_GT(before, 0u) << "the transport runs";
  bool ended = false;
  {
    auto both = gui->ClipLauncher()->Master().Lock();
    testing_support::MarkedRun periods([&] {
      for (int i = 0; i < 400; ++i) audio.RunPeriodHook();
    });
    ended = periods.EndedWithoutBlocking();
    both = {};
  }
  EXPECT_TRUE(ended) << testing_support::RealTimeBlockingReport();
  EXPECT_GT(gui->StepCounter(), before + 20) << "the clips stepped on while the mutexes were held";
  audio.RunPeriodHook();
  for (int i = 0; i < 50 && gui->ClipLauncher()->Tick() + 1 != static_cast<int>(gui->StepCounter()); ++i)
    audio.RunPeriodHook();
  EXPECT_EQ(gui->ClipLauncher()->Tick() + 1, static_cast<int>(gui->StepCounter())) << "the kept ticks were played";
  audio.Stop();
}

}  // namespace
