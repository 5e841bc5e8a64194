// The MIDI set-up pages alone on the page rig: part and external-track inputs, the clock
// settings, the device list with the raw-MIDI ports over the stand-in sound system, and the
// main page that holds them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/midi/appVA_MidiDevices.h"
#include "pages/midi/appVA_MidiMain.h"
#include "pages/midi/appVA_MidiPart.h"
#include "pages/midi/appVA_MidiSettingsClock.h"
#include "pages/midi/appVA_MidiSettingsTrack.h"
#include "pages/widgets/uxPianoCtrl.h"
#include "platform/Paths.h"
#include "tests/app/PageRig.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Waits.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {

// Tests the MIDI set-up pages, each built alone on a page rig whose services hold parameter
// values, port records and a fake raw-MIDI backend, and record each outgoing call as a text line.
// Each test builds a page, feeds it stored values, encoder turns, table choices or messages
// through the rig, then checks the page's texts, pictures and colours, or the calls it sent.
// Taking the recorded calls empties them, so builders take them once after Show and each check
// sees only what the test itself caused. The device tests fill the backend's card list before
// Build so that the built page lists those cards.
const uxPOINT kAt{0, 80};

template <class Rig>
std::vector<std::string> Calls(Rig& rig, const std::string& prefix) {
  // Taking consumes the recorded calls, so a second Calls sees only calls made after the first;
  // rfind(prefix, 0) == 0 is a starts-with test.
  std::vector<std::string> out;
  for (const std::string& c : rig.services.Take())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// Only the label given is checked on its encoder.
void CheckOnly(MidiInputPage& page, int setting) {
  // Labels are grouped by user data divided by eight: for user data 10 every label with user data
  // 8 to 15 is unchecked, and then only the given label is checked again, without notifying (the
  // false arguments).
  const int slot = page.LabelOf(setting)->GetUserData();
  for (int i = 0; i < page.LabelCount(); ++i)
    if (static_cast<int>(page.Label(i)->GetUserData()) / 8 == slot / 8) page.Label(i)->SetChecked(false, false);
  page.LabelOf(setting)->SetChecked(true, false);
}

// ---- main page ----

TEST(MidiMainPage, TabsAndKeyboards) {
  testing_support::TempDataRoot root;
  page_rig::PageRig<appVA_MidiMain> rig;
  appVA_MidiMain& page = rig.Build(0u, "PANEL_MIDIIN", uxPOINT(0, 40), 800, 440, 0x404040);
  // The devices tab's user data is -1 cast to unsigned, all bits set; the page rig for that page
  // is built with the same value.
  const std::vector<std::pair<unsigned, std::string>> expected = {
      {0, " IN-A "}, {1, " IN-B "},  {2, " IN-C "}, {3, " IN-D "},
      {10, "IO-ET1"}, {11, "IO-ET2"}, {15, "Clock"}, {static_cast<unsigned>(-1), "DEVICES"}};
  ASSERT_EQ(page.Tabs()->GetTabCount(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(page.Tabs()->GetTabItem(static_cast<int>(i))->GetUserData(), expected[i].first);
    EXPECT_EQ(page.Tabs()->GetTabItem(static_cast<int>(i))->getTabName(), expected[i].second);
  }
  EXPECT_EQ(page.Tabs()->getActiveTab(), 0);
  // The built main page registers itself as the rig's key monitor, so the test can call it as
  // incoming MIDI would.
  ASSERT_EQ(rig.services.keyMonitor, &page);

  // A note reaches the keyboard whose number is channel & 0x0F; the stop code clears it.
  rig.services.keyMonitor->ShowKey(0x80 | 11, 0x90, 40);
  // Keyboard 11 belongs to the tab with user data 11, the sixth tab, so its note shows on
  // InputPage(5); channel 2 lands on InputPage(2), and InputPage(0) must stay unmarked.
  rig.services.keyMonitor->ShowKey(2, 0x90, 41);
  EXPECT_NE(page.InputPage(5)->Keyboard()->KeyFlags(40) & uxPianoCtrl::kSecond, 0);
  EXPECT_NE(page.InputPage(2)->Keyboard()->KeyFlags(41) & uxPianoCtrl::kMarked, 0);
  EXPECT_EQ(page.InputPage(0)->Keyboard()->KeyFlags(41) & uxPianoCtrl::kMarked, 0);
  // Code 12 on keyboard 2 clears key 41's mark, even with note number 0.
  rig.services.keyMonitor->ShowKey(2, 12, 0);
  EXPECT_EQ(page.InputPage(2)->Keyboard()->KeyFlags(41) & uxPianoCtrl::kMarked, 0);
}

// ---- part page ----

class MidiPartPage : public ::testing::Test {
 protected:
  appVA_MidiPart& Build(int part) {
    appVA_MidiPart& page = rig.Build(part, "IN-A", kAt, 800, 400, 0x101010);
    rig.Show();
    // Building and showing record calls of their own; taking them here leaves later checks only
    // the test's calls.
    rig.services.Take();
    return page;
  }
  // For example part 2 with setting 0xC8 gives 0x100000 | 0x2000 | 0xC8 = 0x1020C8.
  uint32_t Uid(int part, int setting) { return 0x100000u | static_cast<uint32_t>(part) << 12 | setting; }

  testing_support::TempDataRoot root;
  page_rig::PageRig<appVA_MidiPart> rig;
};

TEST_F(MidiPartPage, LabelsCarryThePartsSettingUids) {
  appVA_MidiPart& page = Build(2);
  ASSERT_EQ(page.LabelCount(), 7);
  // Seven settings, 0xC8 to 0xCE, match the seven labels counted above.
  for (int setting = 0xC8; setting <= 0xCE; ++setting)
    EXPECT_EQ(static_cast<uint32_t>(page.LabelOf(setting)->GetID()), Uid(2, setting)) << setting;
}

TEST_F(MidiPartPage, LoadValuesShowsPortKeyRangeAndCurve) {
  struct Case {
    float port;
    const char* text;
    float start, end;
    int rangeEnd;
  };
  // The expected texts fit port = value / 16 and channel = value % 16 + 1: 47 gives P2:Chn16. Each
  // range end shows one past the stored end, 109 giving 110.
  const Case cases[] = {{0, "P0:Chn1", 0, 60, 61}, {17, "P1:Chn2", 12, 108, 109}, {47, "P2:Chn16", 96, 109, 110}};
  for (const Case& c : cases) {
    appVA_MidiPart& page = Build(1);
    rig.services.params[static_cast<int>(Uid(1, appVA_MidiPart::kPortChannel))] = c.port;
    rig.services.params[static_cast<int>(Uid(1, appVA_MidiPart::kStart))] = c.start;
    rig.services.params[static_cast<int>(Uid(1, appVA_MidiPart::kEnd))] = c.end;
    rig.services.params[static_cast<int>(Uid(1, appVA_MidiPart::kVelocityCurve))] = 40;
    // A reload for part 0 must not touch the part 1 page, so its input text stays empty.
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 0, 0));  // another part's reload
    EXPECT_STREQ(page.InputText(), "");
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 1, 0));
    EXPECT_STREQ(page.InputText(), c.text);
    EXPECT_EQ(page.Keyboard()->RangeStart(), static_cast<int>(c.start));
    EXPECT_EQ(page.Keyboard()->RangeEnd(), c.rangeEnd);
    // A stored curve of 40 shows as -40.
    EXPECT_EQ(page.CurveAmount(), -40.0f);
    EXPECT_EQ(page.LabelOf(appVA_MidiPart::kEnd)->GetFloatRawValue(), c.end);
    // A range end past the last key marks none and reads nothing outside.
    EXPECT_EQ(page.Keyboard()->KeyFlags(c.rangeEnd) & uxPianoCtrl::kRangeEnd, c.rangeEnd > 109 ? 0 : uxPianoCtrl::kRangeEnd);
    rig.Paint();
  }
}

TEST_F(MidiPartPage, TurnsStopThePartOnlyForInputRangeAndTransposition) {
  struct Case {
    int setting;
    uint16_t encoder;
    bool stops;
  };
  // Only the first four settings are expected to send a stop when turned; the bend and curve
  // settings send none.
  const Case cases[] = {
      {appVA_MidiPart::kPortChannel, 144, true}, {appVA_MidiPart::kStart, 145, true},
      {appVA_MidiPart::kEnd, 146, true},         {appVA_MidiPart::kTranspose, 147, true},
      {appVA_MidiPart::kBendUp, 144, false},     {appVA_MidiPart::kBendDown, 144, false},
      {appVA_MidiPart::kVelocityCurve, 145, false},
  };
  for (const Case& c : cases) {
    appVA_MidiPart& page = Build(3);
    CheckOnly(page, c.setting);
    rig.Encoder(c.encoder, 130);
    // On a miss the hex stream flag prints the setting number in hex.
    EXPECT_EQ(Calls(rig, "SendPartStop"), c.stops ? std::vector<std::string>{"SendPartStop 3"} : std::vector<std::string>{})
        << std::hex << c.setting;
  }
  appVA_MidiPart& page = Build(0);
  CheckOnly(page, appVA_MidiPart::kPortChannel);
  // ApplyValue's first argument is an index, not a setting number: 0 sets the port text, 16 the
  // range end (60 shows as 61) and 9 the curve.
  page.ApplyValue(0, 17);
  EXPECT_STREQ(page.InputText(), "P1:Chn2");
  page.ApplyValue(16, 60);
  EXPECT_EQ(page.Keyboard()->RangeEnd(), 61);
  page.ApplyValue(9, 25);
  EXPECT_EQ(page.CurveAmount(), -25.0f);
}

// ---- external-track pages ----

TEST(MidiTrackPage, PortTextsAndStops) {
  testing_support::TempDataRoot root;
  page_rig::PageRig<appVA_MidiSettingsTrack> rig;
  appVA_MidiSettingsTrack& page = rig.Build(10, "IO-ET1", kAt, 800, 400, 0x101010);
  rig.Show();
  // 0x10A000 is the uid prefix of part 10 (10 << 12 = 0xA000); 26 reads as P1:Chn11 and 33 as
  // P2:Chn2 by the same port and channel split as the part page.
  rig.services.params[0x10A000 | appVA_MidiSettingsTrack::kInPortChannel] = 26;
  rig.services.params[0x10A000 | appVA_MidiSettingsTrack::kOutPortChannel] = 33;
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 10, 0));
  EXPECT_STREQ(page.InputText(), "I P1:Chn11");
  EXPECT_STREQ(page.OutputText(), "O P2:Chn2");
  rig.services.Take();

  // On the track page only the input port's turn stops the track; turning the output port sends
  // nothing.
  CheckOnly(page, appVA_MidiSettingsTrack::kOutPortChannel);
  rig.Encoder(144, 130);
  EXPECT_TRUE(Calls(rig, "SendPartStop").empty());
  CheckOnly(page, appVA_MidiSettingsTrack::kInPortChannel);
  rig.Encoder(144, 130);
  EXPECT_EQ(Calls(rig, "SendPartStop"), std::vector<std::string>{"SendPartStop 10"});

  appVA_MidiSettingsTrack& second = rig.Build(11, "IO-ET2", kAt, 800, 400, 0x101010);
  rig.Show();
  rig.services.Take();
  // On the second track page encoders 145 to 147 each stop track 11.
  for (uint16_t encoder : {145, 146, 147}) {
    rig.Encoder(encoder, 130);
    EXPECT_EQ(Calls(rig, "SendPartStop"), std::vector<std::string>{"SendPartStop 11"}) << encoder;
  }
  // 0x10B0CA is part 11's uid for setting 0xCA.
  EXPECT_EQ(static_cast<uint32_t>(second.LabelOf(appVA_MidiSettingsTrack::kEnd)->GetID()), 0x10B0CAu);
}

// ---- clock page ----

TEST(MidiClockPage, SwitchesFollowValuesAndTempoShowsTheExternalClock) {
  testing_support::TempDataRoot root;
  page_rig::PageRig<appVA_MidiSettingsClock> rig;
  appVA_MidiSettingsClock& page = rig.Build(15, "Clock", kAt, 800, 400, "MidiClockSetting.png");
  rig.Show();
  EXPECT_STREQ(page.SwitchPicture(0), "sw-l2r1-down.png");
  rig.Encoder(144, 130);  // two detents a choice: Clock Src to EXT
  rig.Encoder(144, 130);
  EXPECT_STREQ(page.Label(0)->getText(), "EXT");
  EXPECT_STREQ(page.SwitchPicture(0), "sw-l2r1-up.png");

  // 0x10F000 is the uid prefix of part 15, the clock page's part.
  rig.services.params[0x10F000 | appVA_MidiSettingsClock::kTransportOut] = 1;
  rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 15, 0));
  EXPECT_STREQ(page.SwitchPicture(0), "sw-l2r1-down.png");
  EXPECT_STREQ(page.SwitchPicture(3), "sw-l1r1-closed.png");
  EXPECT_STREQ(page.SwitchPicture(2), "sw-l1r1-open.png");

  rig.services.tempo = 133.7;
  rig.services.externalClock = true;
  rig.Tick();
  // 133.7 shows as 133: the text drops the fraction rather than rounding to 134.
  EXPECT_STREQ(page.TempoText(), "133");
  EXPECT_EQ(page.TempoColour(), appVA_MidiSettingsClock::kTempoExternal);
  EXPECT_FALSE(rig.services.externalClock);  // the read clears it
  rig.Tick();
  // With the flag cleared by the previous read, the next tick shows the internal colour.
  EXPECT_EQ(page.TempoColour(), appVA_MidiSettingsClock::kTempoInternal);
}

// ---- devices page ----

using Card = FakeRawMidiBackend::Card;

class MidiDevicesPage : public ::testing::Test {
 protected:
  void Cards(const std::vector<std::string>& names) {
    rig.services.midiBackend.cards.clear();
    int n = 1;
    // Cards are numbered from 1 in the order the names are given.
    for (const std::string& name : names) rig.services.midiBackend.cards.push_back(Card{n++, {{0, name, {{"", true, false}}}}, 0, 0});
  }
  appVA_MidiDevices& Build() {
    // The same all-bits user data as the devices tab on the main page.
    appVA_MidiDevices& page = rig.Build(static_cast<uint32_t>(-1), "MIDI-DEV", kAt, 800, 400, 0);
    rig.Show();
    return page;
  }
  void Select(appVA_MidiDevices& page, uxTableCtrl* table, int row) {
    // The message carries the table's pointer, as the table itself reports a choice; the page
    // argument goes unused.
    table->selectRow(row);
    rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, row, 0, table));
    (void)page;
  }
  // Dereferences the port pointer unchecked, so p must name a port the config holds.
  MidiPortConfig& Port(int p) { return *rig.services.deviceConfig.Port(p); }

  testing_support::TempDataRoot root;
  page_rig::PageRig<appVA_MidiDevices> rig;
};

TEST_F(MidiDevicesPage, DeviceListWithoutPortsAndWithPadControllers) {
  appVA_MidiDevices& page = Build();
  // With no cards row 0 is DIN-MIDI and the other nine rows show the empty name "  -  ".
  EXPECT_EQ(page.DeviceName(0), "DIN-MIDI");
  for (int i = 1; i < 10; ++i) EXPECT_EQ(page.DeviceName(i), "  -  ") << i;

  // Each pad name lists as the second card in the off colour, yet it is shown on the ports table's
  // control row in the on colour.
  for (const char* pad : {"APC MINI", "APC mini mk2", "SmartPAD", "Launchpad Pro MK3"}) {
    Cards({"Keys", pad});
    appVA_MidiDevices& again = Build();
    EXPECT_EQ(again.DeviceName(1), "Keys");
    EXPECT_EQ(again.DeviceRowColour(1), appVA_MidiDevices::kOn);
    EXPECT_EQ(again.DeviceName(2), pad);
    EXPECT_EQ(again.DeviceRowColour(2), appVA_MidiDevices::kOff);
    EXPECT_EQ(again.PortDevice(appVA_MidiDevices::kCtrlRow), pad);
    EXPECT_EQ(again.PortColour(appVA_MidiDevices::kCtrlRow), appVA_MidiDevices::kOn);
  }
}

TEST_F(MidiDevicesPage, ChoosingADeviceAssignsOpensAndArmsTheSave) {
  Cards({"Keys"});
  appVA_MidiDevices& page = Build();
  // A port row must be chosen first; the device choice then writes to that port's record.
  Select(page, page.PortsTable(), 1);
  ASSERT_EQ(page.SelectedPort(), 1);
  Select(page, page.DevicesTable(), 1);
  EXPECT_EQ(Port(1).Device, "Keys");
  EXPECT_EQ(Port(1).Enabled, 1);
  EXPECT_EQ(Port(1).Filter, 3);
  EXPECT_EQ(Port(1).Type, 1);
  EXPECT_TRUE(page.PortOpen(1));
  EXPECT_EQ(page.PortNumber(1), 1);
  EXPECT_EQ(page.PortColour(1), appVA_MidiDevices::kOn);
  EXPECT_STREQ(page.FilterPicture(1), "Filter_CC-Note.png");
  EXPECT_EQ(page.Action()->GetFloatValue(), 1.0f);
  EXPECT_EQ(page.Filter()->GetFloatValue(), 3.0f);
  // Choosing a device arms the delayed save with a countdown of 1720 ticks.
  EXPECT_EQ(rig.services.deviceConfig.SaveCountdown(), 1720);
  // The open flag is read from raw port index 0 while the record changed is port 1.
  EXPECT_EQ(rig.services.midiPorts->Port(0).open.load(), 1);

  // "  -  " disables with no filter.
  Select(page, page.DevicesTable(), 5);
  EXPECT_EQ(Port(1).Device, "-");
  EXPECT_EQ(Port(1).Enabled, 0);
  EXPECT_EQ(Port(1).Filter, 0);
  EXPECT_EQ(page.PortColour(1), appVA_MidiDevices::kOff);
  EXPECT_EQ(rig.services.midiPorts->Port(0).open.load(), 0);
}

TEST_F(MidiDevicesPage, PadControllerOnlyEnablesAndCtrlRowSelectsNothing) {
  Cards({"Launchpad Pro MK3"});
  appVA_MidiDevices& page = Build();
  Port(0).Device = "Keys";
  Select(page, page.PortsTable(), 0);
  // A pad controller keeps port 0's device name, only enabling it with filter 3, and arms no save.
  Select(page, page.DevicesTable(), 1);
  EXPECT_EQ(Port(0).Device, "Keys");
  EXPECT_EQ(Port(0).Enabled, 1);
  EXPECT_EQ(Port(0).Filter, 3);
  EXPECT_EQ(rig.services.deviceConfig.SaveCountdown(), 0);

  // Without a port row nothing reaches a port record; Action still reopens.
  Select(page, page.PortsTable(), appVA_MidiDevices::kCtrlRow);
  // The control row leaves no port selected: -1 here and no selected row in the table.
  EXPECT_EQ(page.SelectedPort(), -1);
  EXPECT_EQ(page.PortsTable()->getSelectedRow(), nullptr);
  const MidiPortConfig before = Port(0);
  Select(page, page.DevicesTable(), 0);
  // Values for indices 0 and 8 are applied with no port selected; the checks below show the record
  // unchanged.
  page.ApplyValue(0, 0.0f);
  page.ApplyValue(8, 1.0f);
  EXPECT_EQ(Port(0).Device, before.Device);
  EXPECT_EQ(Port(0).Enabled, before.Enabled);
  EXPECT_EQ(Port(0).Filter, before.Filter);
}

// Action and Filter are the selected port's values: without a port they show a dash, also
// after a device is chosen, which then changes no port.
TEST_F(MidiDevicesPage, WithoutASelectedPortTheLabelsShowNoValues) {
  Cards({"Keys"});
  appVA_MidiDevices& page = Build();
  // True when either label shows a value.
  auto shown = [&] { return page.Action()->isActive() || page.Filter()->isActive(); };
  EXPECT_FALSE(shown());
  Select(page, page.DevicesTable(), 1);
  EXPECT_FALSE(shown());
  Select(page, page.PortsTable(), 1);
  EXPECT_TRUE(page.Action()->isActive());
  EXPECT_TRUE(page.Filter()->isActive());
  Select(page, page.PortsTable(), appVA_MidiDevices::kCtrlRow);
  EXPECT_FALSE(shown());
}

TEST_F(MidiDevicesPage, FilterOutsideTheTableAndUnknownDevices) {
  appVA_MidiDevices& page = Build();
  Select(page, page.PortsTable(), 2);
  page.SetPortFilter(2);
  EXPECT_STREQ(page.FilterPicture(2), "Filter_CC.png");
  // Filter 7 is stored on the record, yet the picture keeps the last one drawn.
  page.SetPortFilter(7);
  EXPECT_EQ(Port(2).Filter, 7);
  EXPECT_STREQ(page.FilterPicture(2), "Filter_CC.png");

  // A name no port carries opens nothing and stays grey.
  page.SetPortEnabled(true);
  page.AssignDevice("Gone");
  page.OpenPorts();
  EXPECT_FALSE(page.PortOpen(2));
  EXPECT_EQ(page.PortColour(2), appVA_MidiDevices::kOff);
}

TEST_F(MidiDevicesPage, ReadErrorAtTheTwentiethTick) {
  Cards({"Keys"});
  Port(0).Device = "Keys";
  Port(0).Enabled = 1;
  appVA_MidiDevices& page = Build();
  rig.Tick();  // tick 0 checks: all well
  EXPECT_EQ(page.PortColour(0), appVA_MidiDevices::kOn);
  // The error is injected on the first card's device name.
  rig.services.midiBackend.InjectReadError("hw:1,0", -EIO, 1000000);
  // The reader thread takes the error on its own time: a loaded machine may not run it for a while.
  const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
  while (rig.services.midiPorts->Port(0).readError.load() == 0 && std::chrono::steady_clock::now() < bound) usleep(1000);
  ASSERT_NE(rig.services.midiPorts->Port(0).readError.load(), 0) << "the reader never took the error";
  // Ticks 1 to 19 do not change the colour: the port is checked at tick 0 and next at tick 20.
  for (int i = 1; i < 20; ++i) rig.Tick();
  EXPECT_EQ(page.PortColour(0), appVA_MidiDevices::kOn);
  rig.Tick();  // tick 20
  EXPECT_EQ(page.PortColour(0), appVA_MidiDevices::kFailed);

  rig.Give(tagUX_Message(UX_MSG_ON_BUTTON, appVA_MidiDevices::kReopenButton, 0));
  rig.Give(tagUX_Message(UX_MSG_ON_BUTTON, appVA_MidiDevices::kUpdateButton, 0));
  // Both buttons stay checked for 14 ticks and are released on the fifteenth.
  for (int i = 0; i < 14; ++i) rig.Tick();
  EXPECT_TRUE(page.ReopenButton()->isChecked());
  EXPECT_TRUE(page.UpdateButton()->isChecked());
  rig.Tick();
  EXPECT_FALSE(page.ReopenButton()->isChecked());
  EXPECT_FALSE(page.UpdateButton()->isChecked());
}

TEST_F(MidiDevicesPage, AnotherPanelClosesThePage) {
  struct Case {
    int param, flag;
    bool closes, focusFrame;
  };
  // A parameter of -1 leaves the page open; 3 closes it, and only with flag 0 does closing also
  // send one focus call.
  const Case cases[] = {{-1, 0, false, false}, {3, 1, true, false}, {3, 0, true, true}};
  for (const Case& c : cases) {
    appVA_MidiDevices& page = Build();
    rig.services.Take();
    rig.Give(tagUX_Message(UX_MSG_CLOSE_PANEL, c.param, c.flag));
    EXPECT_EQ(page.isFocus(), !c.closes) << c.param << " " << c.flag;
    EXPECT_EQ(Calls(rig, "sendCANFocus 255").size(), c.focusFrame ? 1u : 0u) << c.param << " " << c.flag;
  }
}

TEST_F(MidiDevicesPage, DelayedSaveWritesAFileElementTreeReads) {
  std::filesystem::create_directories(platform::DataPath("/var/lib/ruv/working/"));
  // Storing once first leaves a config file in the working directory before the delayed save
  // writes it again.
  ASSERT_EQ(rig.services.deviceConfig.XMLStoreDeviceConfig("DeviceConfig"), 1);
  Cards({"Keys"});
  appVA_MidiDevices& page = Build();
  Select(page, page.PortsTable(), 3);
  Select(page, page.DevicesTable(), 1);
  // 1720 ticks run out the countdown armed by the device choice, so SaveIfDirty then writes.
  for (int i = 0; i < 1720; ++i) rig.services.deviceConfig.TickDirty();
  rig.services.deviceConfig.SaveIfDirty();
  const std::string path = platform::DataPath("/var/lib/ruv/working/DeviceConfig.xml");
  const std::string command =
      testing_support::Python() + " -c \"import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
      "print(';'.join(sorted(str(sorted(e.attrib.items())) for e in r.iter() if e.attrib)))\" " + testing_support::Quote(path);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char out[4096] = {};
  // At most 4095 bytes are read, leaving the zeroed last byte.
  const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
  EXPECT_EQ(pclose(pipe), 0);
  const std::string parsed(out, n);
  EXPECT_NE(parsed.find("Keys"), std::string::npos) << parsed;
}

TEST_F(MidiDevicesPage, GoldenPicture) {
  Cards({"Keys", "APC MINI"});
  Port(0).Device = "Keys";
  Port(0).Enabled = 1;
  Port(0).Filter = 3;
  appVA_MidiDevices& page = Build();
  Select(page, page.PortsTable(), 0);
  // Clearing the screen first keeps pixels from earlier paints out of the golden comparison.
  rig.dc.FillScreen(0);
  rig.Paint();
  EXPECT_TRUE(toolkit_test::MatchesGolden("midi_devices_page", rig.Screen()));
}

TEST(MidiPagesGolden, PartTrackAndClock) {
  testing_support::TempDataRoot root;
  {
    page_rig::PageRig<appVA_MidiPart> rig;
    rig.Build(0, "IN-A", kAt, 800, 400, 0x101010);
    // Part 0's uids for settings 0xC8, 0xC9, 0xCA and 0xCE.
    rig.services.params[0x1000C8] = 17;
    rig.services.params[0x1000C9] = 24;
    rig.services.params[0x1000CA] = 84;
    rig.services.params[0x1000CE] = 30;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 0, 0));
    rig.services.keyMonitor = nullptr;
    rig.page().Keyboard()->SetKey(48, false);
    rig.dc.FillScreen(0);
    rig.Paint();
    EXPECT_TRUE(toolkit_test::MatchesGolden("midi_part_page", rig.Screen()));
  }
  {
    page_rig::PageRig<appVA_MidiSettingsTrack> rig;
    rig.Build(10, "IO-ET1", kAt, 800, 400, 0x101010);
    // Both the input port (0xC8) and 0xCF get 26, and the range end gets 109.
    rig.services.params[0x10A0C8] = 26;
    rig.services.params[0x10A0CF] = 26;
    rig.services.params[0x10A0CA] = 109;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 10, 0));
    rig.dc.FillScreen(0);
    rig.Paint();
    EXPECT_TRUE(toolkit_test::MatchesGolden("midi_track_page", rig.Screen()));
  }
  {
    page_rig::PageRig<appVA_MidiSettingsClock> rig;
    rig.Build(15, "Clock", kAt, 800, 400, "MidiClockSetting.png");
    rig.services.params[0x10F0D0] = 1;
    rig.Show();
    rig.Give(tagUX_Message(UX_MSG_VALUES_CHANGED, 15, 0));
    rig.services.externalClock = true;
    rig.services.tempo = 98.6;
    // The tick's paint is the page's first: a later full repaint would draw the panel over
    // labels that do not repaint with it.
    rig.Tick();
    EXPECT_TRUE(toolkit_test::MatchesGolden("midi_clock_page", rig.Screen()));
  }
}

}  // namespace
