// The MIDI track page and its GRID and SETTINGS tabs over a clip launcher whose track 0
// holds a sequence instrument: what the labels show, what turning LOOP and TEMPO writes, the
// grid the roll gets and the controller list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "midi/FakeRawMidiBackend.h"
#include "pages/midi/appVA_MidiTrackFiles.h"
#include "pages/midi/appVA_MidiTrackGrid.h"
#include "pages/midi/appVA_MidiTrackSeq.h"
#include "pages/midi/appVA_MidiTrackSettings.h"
#include "pages/widgets/uxPianoRoll.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Waits.h"
#include "tests/toolkit/support/ScreenImages.h"
#include "tests/toolkit/support/WidgetFixture.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace midi_track_seq_test {

using QuietTrackServices = SilentTrackServices;

// An instrument whose IsSequence answers 0. A test installs it over track 0 to check that the page
// keeps its texts when the track holds no sequence.
class PlainInstrument : public CInstrument {
 public:
  using CInstrument::CInstrument;
  int IsSequence() override { return 0; }
  int OnNoteInput(int, int, int, int) override { return 0; }
};

// Every test's page and clips use this track.
constexpr int kTrack = 0;

// Each test gets a clip core over silent services and the fake backend, plus a focused page on
// track 0. The member order makes page_ go before the core it points to, and the core before the
// services and backend it was built over.
class MidiTrackSeqTest : public toolkit_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The midifiles folder is created under the temporary root before the core and page are built,
    // so it is there when they are.
    root_.MakeDir("/var/lib/ruv/working/midifiles");
    // The core takes the services and backend by reference, so both must outlive it; the member
    // order keeps that true.
    core_ = std::make_unique<CClipCore>(services_, backend_);
    page_ = std::make_unique<appVA_MidiTrackSeq>(&host_, core_.get(), kTrack, " SEQ A ", uxPOINT{0, 40}, 800, 440,
                                                 0x303030);
    // The page must have focus, because an unfocused page writes nothing when LOOP is turned.
    page_->SetFocus(true);
  }
  // The track's instrument is cast to a sequence without a check, so this must not be called after
  // a test installs another instrument kind on the track.
  ClipData& Clip(int clip = 0) { return static_cast<CInstrumentSeq*>(core_->Master().Track(kTrack))->Clip(clip); }
  // The message goes straight into the page's OnMessage, not through a queue, so its effect is
  // visible on return.
  void Send(uint32_t type, int param = 0, int flag = 0) {
    tagUX_Message m(static_cast<int>(type), param, flag);
    page_->OnMessage(&m);
  }
  // This works like Send but targets one element, such as the GRID, MIDI-FILE or SETTINGS tab.
  void SendTo(uxBaseElement* e, uint32_t type, int param = 0, int flag = 0) {
    tagUX_Message m(static_cast<int>(type), param, flag);
    e->OnMessage(&m);
  }
  // The label value is set first, then the page is told that encoder `encoder` changed, and the
  // page reads the value back from the label. The tests use encoder 2 for LOOP and 3 for TEMPO.
  void Turn(uxValueLabel* label, float v, int encoder) {
    label->SetFloatValue(v, 0);
    Send(UX_MSG_ENCODER_VALUE_CHANGED, encoder);
  }
  // Returns the text in column 1 of a row of the settings table, which is where the controller
  // entry is shown.
  std::string Cell(int row) {
    return static_cast<uxButton*>(page_->Settings()->Table()->getRow(row)->getColumn(1))->GetText();
  }

  testing_support::TempDataRoot root_;
  QuietTrackServices services_;
  FakeRawMidiBackend backend_;
  std::unique_ptr<CClipCore> core_;
  std::unique_ptr<appVA_MidiTrackSeq> page_;
};

// Before any tick the labels are as built: LOOP names 0 "OFF" and 16 "16", and TEMPO is 120. The
// tick then picks clip 0 as the edit clip, and the metre reads numerator/denominator, giving
// "3/8".
TEST_F(MidiTrackSeqTest, TickShowsTheEditClipAndLabelsStartAsBuilt) {
  EXPECT_STREQ(page_->Loop()->getEnumText(0), "OFF");
  EXPECT_STREQ(page_->Loop()->getEnumText(16), "16");
  EXPECT_FLOAT_EQ(page_->Tempo()->GetFloatValue(), 120.0f);
  Clip(0).name = "Lead";
  Clip(0).Numerator = 3;
  Clip(0).Denominator = 8;
  Send(UX_MSG_TICK_EVENT);
  EXPECT_EQ(page_->CurrentClip(), 0);
  EXPECT_STREQ(page_->Metre()->getText(), "3/8");
  EXPECT_STREQ(page_->ClipName()->getText(), "Lead");

  // A track that is no sequence keeps the texts.
  core_->Master().Install(kTrack, std::make_unique<PlainInstrument>(core_.get(), kTrack));
  // After the plain instrument is installed, the tick has no sequence to read, so the name stays
  // "Lead".
  Send(UX_MSG_TICK_EVENT);
  EXPECT_STREQ(page_->ClipName()->getText(), "Lead");
}

// A load or a clip notice that leaves the track no edit clip (a song without the clip) names
// none in the header, as the sequencer page does: the old name stood for a clip not there.
TEST_F(MidiTrackSeqTest, ANoticeThatLeavesNoEditClipNamesNone) {
  // Both notices are tried. CLIP_CHANGED carries the track as its parameter, while VALUES_CHANGED
  // carries -1.
  for (uint32_t notice : {UX_MSG_VALUES_CHANGED, APP_MSG_CLIP_CHANGED}) {
    SCOPED_TRACE(notice);
    // Clip 0 is restored as the edit clip on each pass, so the tick shows "Lead" again before the
    // notice clears it with -1.
    core_->editClips[kTrack] = 0;
    Clip(0).name = "Lead";
    Send(UX_MSG_TICK_EVENT);
    ASSERT_STREQ(page_->ClipName()->getText(), "Lead");
    core_->editClips[kTrack] = -1;
    Send(notice, notice == APP_MSG_CLIP_CHANGED ? kTrack : -1, -1);
    EXPECT_STREQ(page_->ClipName()->getText(), "<empty>");
  }
}

// 1536 ticks at numerator 4 is 1536 / (4 * 96) = 4 bars. Turning LOOP to 2 writes 2 * 4 * 96 =
// 768, and the grid becomes 2 bars * 4 beats * 4 = 32 columns.
TEST_F(MidiTrackSeqTest, TurningLoopAndTempoWritesClipAndLauncher) {
  Clip(0).Loop_PP = 1536;
  Clip(0).Numerator = 4;
  Send(UX_MSG_TICK_EVENT);
  Turn(page_->Loop(), 2.0f, 2);
  EXPECT_EQ(Clip(0).Loop_PP, 768);
  EXPECT_EQ(page_->Grid()->Columns(), 32);
  // The launcher keeps whole beats: the nearest, the one the label prints.
  Turn(page_->Tempo(), 133.7f, 3);
  EXPECT_EQ(core_->Master().bpm.load(), 134);
  EXPECT_STREQ(page_->Tempo()->getText(), "134");

  // Without focus nothing is written.
  page_->SetFocus(false);
  Turn(page_->Loop(), 5.0f, 2);
  EXPECT_EQ(Clip(0).Loop_PP, 768);
}

// Raw encoder events are sent to the labels themselves. Each change reported for the LOOP id or
// the tempo uid must carry only FLAG_REPAINT.
TEST_F(MidiTrackSeqTest, LoopAndTempoReportNoPartParameter) {
  Clip(0).Loop_PP = 1536;
  Clip(0).Numerator = 4;
  Send(UX_MSG_TICK_EVENT);
  // The list is cleared after the setup tick, so only changes from the notice and the two turns
  // are counted.
  host_.changes.clear();
  Send(APP_MSG_CLIP_CHANGED, kTrack);
  for (uxValueLabel* label : {page_->Loop(), page_->Tempo()}) {
    tagUX_Message turn(UX_MSG_ENCODER_EVENT, static_cast<int>(label->GetUserData() / 8), 130);
    label->OnMessage(&turn);
  }
  int told = 0;
  for (const auto& c : host_.changes) {
    if (c.uid != static_cast<uint32_t>(page_->Loop()->GetID()) && c.uid != appVA_MidiTrackSeq::kTempoUid) continue;
    ++told;
    EXPECT_EQ(c.flags, FLAG_REPAINT) << "uid " << c.uid << ": shown, never stored as a parameter";
  }
  EXPECT_GE(told, 3) << "the clip change and both turns";
}

// The log prints Loop_PP / 96, for example 1536 / 96 = 16 and 337920 / 96 = 3520. The LOOP value
// is the bar count capped at 16, so 880 bars shows 16.
TEST_F(MidiTrackSeqTest, ClipChangedSetsLoopBarsAndLogs) {
  struct Case {
    int loopPP, numerator;
    float bars;
    const char* line;
  } cases[] = {
      {1536, 4, 4.0f, "CLIPLAUNCHER set Bar: 16\n"},
      {1536, 0, 4.0f, "CLIPLAUNCHER set Bar: 16\n"},  // no numerator counts four quarters
      {880 * 4 * 96, 4, 16.0f, "CLIPLAUNCHER set Bar: 3520\n"},  // longer than LOOP offers: the clamp
  };
  Send(UX_MSG_TICK_EVENT);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    Clip(0).Loop_PP = k.loopPP;
    Clip(0).Numerator = k.numerator;
    log_.Clear();
    Send(APP_MSG_CLIP_CHANGED);
    EXPECT_FLOAT_EQ(page_->Loop()->GetFloatValue(), k.bars);
    EXPECT_EQ(log_.Text(), k.line);
    // The clip change only refreshes LOOP and never writes the length back into the clip.
    EXPECT_EQ(Clip(0).Loop_PP, k.loopPP) << "shown only";
  }
}

// Each of the three refresh routes must print the full bar count, such as 61, while the label
// value is capped, so 61 gives 16.
TEST_F(MidiTrackSeqTest, EveryRefreshShowsTheClipsOwnLoopLength) {
  struct Refresh {
    const char* name;
    uxBaseElement* to;
    uint32_t type;
    int param;
  } refreshes[] = {
      {"clip changed", page_.get(), APP_MSG_CLIP_CHANGED, 0},
      {"GRID shown", page_->Grid(), UX_MSG_FOCUS, 1},
      {"MIDI-FILE shown", page_->Files(), UX_MSG_FOCUS, 1},
  };
  Send(UX_MSG_TICK_EVENT);
  Clip(0).Numerator = 4;
  for (const Refresh& r : refreshes) {
    SCOPED_TRACE(r.name);
    // 61 and 17 test the cap, and 3 tests a length below it.
    for (int bars : {61, 3, 17, 16}) {
      Clip(0).Loop_PP = bars * 4 * 96;
      SendTo(r.to, r.type, r.param);
      EXPECT_STREQ(page_->Loop()->getText(), std::to_string(bars).c_str());
      EXPECT_FLOAT_EQ(page_->Loop()->GetFloatValue(), static_cast<float>(std::min(bars, 16))) << bars;
    }
  }
}

// Columns follow bars * numerator * 4: 1536 at 3/4 gives 5 whole bars, so 5 * 3 * 4 = 60 columns.
// The vertical offset follows the lowest note: 48 * 20 - 2080 = -1120, so the first note shown is
// 104 - 56 = 48. Without notes, including when the clip holds only controls, the offset stays
// 3040.
TEST_F(MidiTrackSeqTest, GridColumnsAccentAndVerticalOffset) {
  struct Case {
    int loopPP, numerator;
    std::vector<SeqEvent> events;
    int columns, accent, offsetY;
  } cases[] = {
      {1536, 4, {{kSeqNote, 0, 96, 0, 60, 100}, {kSeqNote, 96, 192, 0, 48, 90}}, 64, 4, 48 * 20 - 2080},
      {1536, 4, {{kSeqControl, 0, 0, 0, 7, 100}}, 64, 4, 3040},
      {1536, 0, {}, 16, 4, 3040},
      {1536, 3, {}, 5 * 3 * 4, 3, 3040},
      {0, 4, {}, 0, 4, 3040},
      {INT_MAX, 1, {}, 256 * 256 * 4, 256, 3040},  // bars capped, no overflow
      {96 * 100, 100, {}, 16, 4, 3040},            // a numerator past 64 accents every 4th
  };
  appVA_MidiTrackGrid* grid = page_->Grid();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.columns);
    Clip(0).Loop_PP = k.loopPP;
    Clip(0).Numerator = k.numerator;
    Clip(0).events = k.events;
    // ShowClip is called directly, with no focus message, so each case exercises only the copy and
    // layout.
    grid->ShowClip(kTrack, 0);
    EXPECT_EQ(grid->Columns(), k.columns);
    EXPECT_EQ(grid->Accent(), k.accent);
    EXPECT_EQ(grid->ContentWidth(), static_cast<int>(k.columns * grid->Roll()->ColumnWidth()));
    EXPECT_EQ(grid->Roll()->OffsetY(), k.offsetY);
    if (k.offsetY != 3040) {
      EXPECT_EQ(grid->Roll()->FirstNote(), 104 + k.offsetY / 20);
    }
    // The roll receives every event, controls included.
    EXPECT_EQ(grid->Roll()->Events().size(), k.events.size());
  }
}

// Position 480 must put the cursor at OffsetX + 4 * (ColumnWidth / 96 * 480 * Zoom).
TEST_F(MidiTrackSeqTest, GridCursorFollowsThePlayPosition) {
  appVA_MidiTrackGrid* grid = page_->Grid();
  Clip(0).position = 480;
  grid->OnPaint();
  const uxPianoRoll* roll = grid->Roll();
  EXPECT_EQ(roll->Cursor(),
            roll->OffsetX() + static_cast<int>(4.0f * ((roll->ColumnWidth() / 96.0f) * 480.0f * roll->Zoom())));
}

// Building the settings tab resets both the chosen row and the chosen controller to -1.
TEST_F(MidiTrackSeqTest, SettingsListsControllersAndChoosesTheLane) {
  core_->chosenControllerRow = 3;
  core_->chosenController = 9;
  appVA_MidiTrackSettings settings(&host_, kTrack, "SEQ-SETTINGS", {0, 80}, 800, 320, 0x303030, core_.get(), {});
  EXPECT_EQ(core_->chosenController, -1) << "construction resets the choice";
  EXPECT_EQ(core_->chosenControllerRow, -1);

  // The list shows each controller number once, in ascending order (7 before 74, although 74 comes
  // first), skips the note, and fills the table to 8 rows with " - ".
  Clip(0).events = {{kSeqControl, 0, 0, 0, 74, 1}, {kSeqNote, 0, 9, 0, 60, 1}, {kSeqControl, 5, 5, 0, 7, 2},
                    {kSeqControl, 9, 9, 0, 74, 3}};
  Clip(0).Loop_PP = 1536;
  Clip(0).Numerator = 4;
  SendTo(page_->Settings(), UX_MSG_FOCUS, 1);
  ASSERT_EQ(page_->Settings()->Table()->getRowCount(), 8);
  const char* rows[] = {"7 (control)", "74 (control)", " - ", " - ", " - ", " - ", " - ", " - "};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Cell(i), rows[i]) << i;

  // Row 1 holds 74, so choosing it stores row and controller, and the next grid refresh gives the
  // roll that lane.
  SendTo(page_->Settings(), UX_MSG_TABLE_ITEM_SEL, 1);
  EXPECT_EQ(core_->chosenControllerRow, 1);
  EXPECT_EQ(core_->chosenController, 74);
  SendTo(page_->Grid(), UX_MSG_FOCUS, 1);
  EXPECT_EQ(page_->Grid()->Roll()->Controller(), 74);

  // Row 5 is a " - " filler, so choosing it clears both choices.
  SendTo(page_->Settings(), UX_MSG_TABLE_ITEM_SEL, 5);
  EXPECT_EQ(core_->chosenControllerRow, -1);
  EXPECT_EQ(core_->chosenController, -1);
  SendTo(page_->Grid(), UX_MSG_FOCUS, 1);
  EXPECT_EQ(page_->Grid()->Roll()->Controller(), -1) << "the lane is dropped at the next refresh";
}

// A grid focus alone refreshes TEMPO from the launcher's 97 bpm, and LOOP from 12 * 96 / (3 * 96)
// = 4 bars.
TEST_F(MidiTrackSeqTest, GridFocusRefreshesTempoAndLoop) {
  core_->Master().bpm = 97;
  Clip(0).Loop_PP = 12 * 96;
  Clip(0).Numerator = 3;
  SendTo(page_->Grid(), UX_MSG_FOCUS, 1);
  EXPECT_FLOAT_EQ(page_->Tempo()->GetFloatValue(), 97.0f);
  EXPECT_FLOAT_EQ(page_->Loop()->GetFloatValue(), 4.0f);
}

// One tick with the launcher at its start, then a paint, is enough for the position label to show
// its first-beat text.
TEST_F(MidiTrackSeqTest, PositionLabelShowsTheLauncherPosition) {
  Send(UX_MSG_TICK_EVENT);
  page_->OnPaint();
  EXPECT_STREQ(page_->Position()->getText(), "1-1,01");
}

// The clip is 2 bars of 4/4, with eight notes a quarter apart, each 80 ticks long, and 16 CC 74
// events every 48 ticks, their values rising by 8. Row 0 is the only controller, 74, so the grid
// draws its lane. The snapshot covers the page's own rectangle.
TEST_F(MidiTrackSeqTest, GoldenPictureOfTheGrid) {
  ClipData& c = Clip(0);
  c.name = "Melody";
  c.Numerator = 4;
  c.Denominator = 4;
  c.Loop_PP = 2 * 4 * 96;
  const int keys[] = {60, 62, 64, 65, 67, 65, 64, 62};
  c.events.clear();
  for (int i = 0; i < 8; ++i) c.events.push_back({kSeqNote, i * 96, i * 96 + 80, 0, static_cast<uint8_t>(keys[i]), 100});
  for (int i = 0; i < 16; ++i) c.events.push_back({kSeqControl, i * 48, i * 48, 0, 74, static_cast<uint8_t>(i * 8)});
  c.position = 200;
  Send(UX_MSG_TICK_EVENT);
  SendTo(page_->Settings(), UX_MSG_FOCUS, 1);
  SendTo(page_->Settings(), UX_MSG_TABLE_ITEM_SEL, 0);
  SendTo(page_->Grid(), UX_MSG_FOCUS, 1);
  page_->OnPaint();
  EXPECT_TRUE(toolkit_test::MatchesGolden(build_paths::PagesMidiGoldenDir(), "midi_track_grid",
                                          toolkit_test::Snapshot(dc_, toolkit_test::Source::Screen, 0, 40, 800, 440)));
}

// Track services whose first note-on, which the clock sends holding its mutex, waits there
// until the grid has shown a clip, or gives up at a hang bound.
class WaitingTrackServices : public SilentTrackServices {
 public:
  // Only the first call waits, because exchange makes later note-ons return at once. It polls
  // every millisecond until the grid has shown, or the bound passes, then records which of the two
  // happened.
  void TrackNoteOn(int, int, int, int, int, int) override {
    if (inside.exchange(true)) return;
    const auto bound = std::chrono::steady_clock::now() + testing_support::HangBound(std::chrono::seconds(3));
    while (!shown.load() && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shownWhileTicking = shown.load();
  }
  // inside is set by the first note-on, shown by the test thread once ShowClip returns, and
  // shownWhileTicking holds what the waiting call saw.
  std::atomic<bool> inside{false};
  std::atomic<bool> shown{false};
  std::atomic<bool> shownWhileTicking{false};
};

// The roll copies a clip of any size without the clock's mutex: a clock tick that holds it
// sees the grid show a large clip meanwhile.
class MidiTrackSeqThreads : public toolkit_test::WidgetTest {};

// The clip is filled under the launcher's lock, then played by a clock thread. ShowClip runs while
// that thread is held inside TrackNoteOn. If copying needed the mutex, the wait would run out
// before shown was set.
TEST_F(MidiTrackSeqThreads, TheGridCopiesAClipWhileTheClockHoldsItsMutex) {
  testing_support::TempDataRoot root;
  root.MakeDir("/var/lib/ruv/working/midifiles");
  WaitingTrackServices services;
  FakeRawMidiBackend backend;
  CClipCore core(services, backend);
  appVA_MidiTrackSeq page(&host_, &core, kTrack, " SEQ A ", uxPOINT{0, 40}, 800, 440, 0x303030);
  core.OnClockTick(0, 0);  // enables the default clips
  // 200000 notes at 24-tick spacing make a loop of 4800000 ticks.
  constexpr int kEvents = 200000;
  {
    auto lock = core.Master().Lock();
    auto* seq = static_cast<CInstrumentSeq*>(core.Master().Track(kTrack));
    seq->SetKind(0, kClipMidiSeq);
    seq->Clip(0).Loop_PP = kEvents * 24;
    std::vector<SeqEvent>& events = seq->Clip(0).events;
    for (int i = 0; i < kEvents; ++i) events.push_back({kSeqNote, i * 24, i * 24 + 12, 0, 60, 100});
    seq->EventsChanged();
    seq->LaunchScene(0);
  }
  std::atomic<bool> ended{false};
  std::thread clock([&] {
    // Ticks start at 1, since tick 0 was already sent. The loop stops at the first note-on or
    // after 10000 ticks.
    for (int t = 1; !services.inside.load() && t < 10000; ++t) core.OnClockTick(t, 0);
    ended = true;
  });
  while (!services.inside.load() && !ended.load()) std::this_thread::yield();
  // The thread is joined before FAIL, because FAIL returns, and destroying a joinable std::thread
  // calls std::terminate.
  if (!services.inside.load()) {
    clock.join();
    FAIL() << "the clip played no note";
  }
  page.Grid()->ShowClip(kTrack, 0);
  // shown is set only after ShowClip returns, so the waiting note-on sees it only if the copy
  // finished while the clock held its mutex.
  services.shown = true;
  clock.join();
  EXPECT_TRUE(services.shownWhileTicking.load()) << "the grid waited for the clock's mutex";
  // The roll must hold all 200000 events, which shows the whole clip was copied.
  EXPECT_EQ(page.Grid()->Roll()->Events().size(), std::size_t{kEvents});
}

}  // namespace midi_track_seq_test
}  // namespace
