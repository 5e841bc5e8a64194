// The drum grid over the drum track's edit clip: paging, touching cells, the row actions and
// what it leaves alone without a clip.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "midi/CClipCore.h"
#include "midi/CInstrumentSeq.h"
#include "midi/FakeRawMidiBackend.h"
#include "pages/drum/appVA_DrumGrid.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestPaths.h"
#include "tests/toolkit/support/ScreenImages.h"
#include "tests/toolkit/support/WidgetFixture.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxValueLabel.h"

namespace {

using QuietTrackServices = SilentTrackServices;

// Fixture for the drum grid tests. The grid holds a raw pointer to the core, so `grid_` is
// declared after `core_` and is destroyed before it.
class DrumGridTest : public toolkit_test::WidgetTest {
 protected:
  // The base setup runs first. The grid is then built over `core_`, so the core must exist before
  // it.
  void SetUp() override {
    WidgetTest::SetUp();
    core_ = std::make_unique<CClipCore>(services_, backend_);
    grid_ = std::make_unique<appVA_DrumGrid>(&host_, 0, "GRID", uxPOINT{0, 80}, 800, 400, 0x303030, core_.get());
  }
  // Casts the drum track's instrument to a sequence. `rows` is indexed by step and `triggers` by
  // grid row minus one, so cell (6, 5) is `rows[5].triggers[5]`.
  ClipData& Clip(int clip = 0) {
    return static_cast<CInstrumentSeq*>(core_->Master().Track(appVA_DrumGrid::kDrumTrack))->Clip(clip);
  }
  void Send(uint32_t type, int param = 0, int flag = 0, void* data = nullptr) {
    tagUX_Message m(static_cast<int>(type), param, flag);
    m.pData = data;
    grid_->OnMessage(&m);
  }
  // Touches a cell. The row goes in `param`, and the column's step table goes in `pData`.
  void Touch(int row, int column) { Send(UX_MSG_TABLE_ITEM_SEL, row, 0, grid_->StepTable(column)); }
  // Sets the label's value without a flag, then sends the encoder-changed message. The grid reads
  // the new value back from the label.
  void Turn(uxValueLabel* label, float v, int encoder, int flag = 0) {
    label->SetFloatValue(v, 0);
    Send(UX_MSG_ENCODER_VALUE_CHANGED, encoder, flag);
  }
  // A tick lets the grid take the drum track's edit clip. The assertion stops the test when the
  // grid did not take clip 0.
  void Take(int steps) {
    Clip().StepCount = steps;
    Send(UX_MSG_TICK_EVENT);
    ASSERT_EQ(grid_->Clip(), 0);
  }

  QuietTrackServices services_;
  FakeRawMidiBackend backend_;
  std::unique_ptr<CClipCore> core_;
  std::unique_ptr<appVA_DrumGrid> grid_;
};

TEST_F(DrumGridTest, PagingKeepsInsideTheClip) {
  struct Case {
    int steps, startPage, flag, page;
  } cases[] = {
      {16, 0, 130, 0}, {16, 0, 131, 0}, {64, 2, 130, 3}, {64, 3, 130, 3}, {32, 0, 130, 1},
      {0, 0, 130, 0},  {8, 0, 130, 0},  {40, 2, 130, 2}, {40, 0, 130, 1},
  };
  // Each case starts over from 64 steps, after four sends with flag 131.
  for (const Case& k : cases) {
    // Packs steps, start page and flag into one trace number. For example, {40, 2, 130, 2} shows
    // as 4020.
    SCOPED_TRACE(k.steps * 100 + k.startPage * 10 + (k.flag - 130));
    Take(64);
    for (int i = 0; i < 4; ++i) Send(UX_MSG_ENCODER_EVENT, 148, 131);
    for (int i = 0; i < k.startPage; ++i) Send(UX_MSG_ENCODER_EVENT, 148, 130);
    // Shortens the clip after paging, so the next encoder event meets a page that may lie past the
    // clip's end.
    Clip().StepCount = k.steps;
    Send(UX_MSG_ENCODER_EVENT, 148, k.flag);
    EXPECT_EQ(grid_->Page(), k.page);
  }
}

TEST_F(DrumGridTest, ShorteningTheClipBringsThePageBack) {
  Take(64);
  for (int i = 0; i < 3; ++i) Send(UX_MSG_ENCODER_EVENT, 148, 130);
  ASSERT_EQ(grid_->Page(), 3);
  // Steps choice 1.0 gives 32 steps, which is two pages of 16. Page 3 falls back to page 1, the
  // last page.
  Turn(grid_->Steps(), 1.0f, 3);
  EXPECT_EQ(Clip().StepCount, 32);
  EXPECT_EQ(grid_->Page(), 1);
}

TEST_F(DrumGridTest, TouchingCellsSetsAndClearsHits) {
  Take(16);
  log_.Clear();
  // Touching an empty cell sets a hit with note 0 and accent 90, labels the cell "k", and logs the
  // cell as row:column.
  Touch(1, 2);
  const Trigger& kick = Clip().rows[2].triggers[0];
  EXPECT_EQ(kick.Fire, 1);
  EXPECT_EQ(kick.Note, 0);
  EXPECT_EQ(kick.Accent, 90);
  EXPECT_STREQ(grid_->Cell(1, 2)->GetText(), "k");
  EXPECT_EQ(log_.Text(), "[GRID] takeover (1:2) \n");

  Touch(6, 4);  // a PERC cell: SEL offers the row's four instruments
  EXPECT_STREQ(grid_->SelLabel()->getEnumText(3), "mi");
  // Sets SEL straight on the label, with no message. The next touch takes choice 3, which gives
  // note 13 for `rows[5].triggers[5]`.
  grid_->SelLabel()->SetFloatValue(3.0f, 0);
  Touch(6, 5);
  EXPECT_EQ(Clip().rows[5].triggers[5].Note, 13);
  EXPECT_STREQ(grid_->Cell(6, 5)->GetText(), "mi");

  // A touch on a hit clears both Fire and Accent. The touch after it restores accent 90.
  Touch(1, 2);
  EXPECT_EQ(kick.Fire, 0);
  EXPECT_EQ(kick.Accent, 0);
  Touch(1, 2);
  EXPECT_EQ(kick.Fire, 1);
  EXPECT_EQ(kick.Accent, 90);
  Turn(grid_->AccentLabel(), 40.0f, 2);
  EXPECT_EQ(kick.Accent, 40);
}

TEST_F(DrumGridTest, ASelChoiceTheRowDoesNotOfferLeavesTheInstrument) {
  Take(16);
  Touch(6, 0);  // PERC: SEL offers four
  grid_->SelLabel()->SetFloatValue(3.0f, 0);
  Trigger& snare = Clip().rows[1].triggers[1];
  snare.Note = 2;
  // SEL still holds choice 3 from the PERC row. The snare fires, but its Note stays 2.
  Touch(2, 1);  // SNARE offers two: choice 3 is none
  EXPECT_EQ(snare.Fire, 1);
  EXPECT_EQ(snare.Note, 2);
  // Turning SEL to a choice the row lacks leaves the Note unchanged. Choice 0 gives note 1.
  Turn(grid_->SelLabel(), 3.0f, 1);
  EXPECT_EQ(snare.Note, 2);
  Turn(grid_->SelLabel(), 0.0f, 1);
  EXPECT_EQ(snare.Note, 1);
}

TEST_F(DrumGridTest, ShortClipsKeepPageAndEditsInsideTheirSteps) {
  for (int steps : {0, 8, 40}) {
    SCOPED_TRACE(steps);
    Take(64);
    for (int i = 0; i < 3; ++i) Send(UX_MSG_ENCODER_EVENT, 148, 130);
    Clip().StepCount = steps;
    Send(APP_MSG_CLIP_CHANGED);
    // The last page holds the final step. For 40 steps, (40 + 15) / 16 - 1 = 2. For 8 or 0 steps
    // it is 0.
    const int last = steps > 0 ? (steps + 15) / 16 - 1 : 0;
    EXPECT_EQ(grid_->Page(), last);
    // Blanks every trigger, so any Fire seen below comes from the touches alone.
    for (TriggerRow& row : Clip().rows)
      for (Trigger& t : row.triggers) t = Trigger{};
    Send(UX_MSG_ENCODER_EVENT, 147, 132);  // copies blank steps, none past the clip
    for (int column = 0; column < 16; ++column) Touch(1, column);
    // For 40 steps, only steps 32 to 39 fire. The touches on columns 8 to 15 of page 2 lie past
    // the clip and change nothing. For 0 steps, nothing fires.
    for (int s = 0; s < 64; ++s) EXPECT_EQ(Clip().rows[s].triggers[0].Fire, s >= last * 16 && s < steps) << s;
  }
}

// A load that shortens the clip leaves the steps past its end as a grid built for that clip
// shows them, whatever those cells showed before (hits, muted or open colours).
TEST_F(DrumGridTest, StepsALoadCutOffLookAsOnAGridBuiltAnew) {
  Take(16);
  Clip().rows[13].triggers[0] = Trigger{1, 0, 90, 0, 0.0f, 0.0f};
  Clip().rows[14].triggers[1].hold = 1;
  // The grid first shows the hit on step 13 and the hold on step 14, before the clip is shortened
  // to 12 steps.
  Send(UX_MSG_VALUES_CHANGED);
  Clip().StepCount = 12;
  Send(UX_MSG_VALUES_CHANGED, 0, -1);
  // A grid built over the same, already shortened core gives the reference look for every cell
  // from row 1 on.
  appVA_DrumGrid fresh(&host_, 0, "GRID", uxPOINT{0, 80}, 800, 400, 0x303030, core_.get());
  tagUX_Message tick(UX_MSG_TICK_EVENT, 0, 0);
  fresh.OnMessage(&tick);
  for (int column = 0; column < appVA_DrumGrid::kColumns; ++column)
    for (int row = 1; row < appVA_DrumGrid::kRows; ++row) {
      SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
      EXPECT_EQ(grid_->Cell(row, column)->GetColor(ButtonBackgroundColor),
                fresh.Cell(row, column)->GetColor(ButtonBackgroundColor));
      EXPECT_EQ(grid_->Cell(row, column)->isChecked(), fresh.Cell(row, column)->isChecked());
      EXPECT_STREQ(grid_->Cell(row, column)->GetText(), fresh.Cell(row, column)->GetText());
    }
}

TEST_F(DrumGridTest, RowActionsClearAndMuteCheckedRows) {
  Take(64);
  for (int s = 0; s < 64; ++s)
    for (int r = 0; r < 6; ++r) Clip().rows[s].triggers[r].Fire = 1;
  // Checks the buttons of grid rows 2 and 4, which act on triggers 1 and 3.
  for (int r = 1; r < 7; ++r) grid_->RowButton(r)->SetChecked(r == 2 || r == 4, false);
  Turn(grid_->Action(), 0.0f, 0, 0);  // not the push
  EXPECT_EQ(Clip().rows[63].triggers[1].Fire, 1);
  // Only flag 132 applies the action. Choice 0 clears Fire on the checked rows over all 64 steps.
  Turn(grid_->Action(), 0.0f, 0, 132);
  for (int s = 0; s < 64; ++s) {
    EXPECT_EQ(Clip().rows[s].triggers[1].Fire, 0);
    EXPECT_EQ(Clip().rows[s].triggers[3].Fire, 0);
    EXPECT_EQ(Clip().rows[s].triggers[0].Fire, 1);
  }

  Clip().rows[0].triggers[3].hold = 0;
  // Choice 1 sets hold on the checked rows and paints their cells in the muted colour. A second
  // push clears the hold again and restores the open colour.
  Turn(grid_->Action(), 1.0f, 0, 132);
  EXPECT_EQ(Clip().rows[40].triggers[1].hold, 1);
  EXPECT_EQ(Clip().rows[40].triggers[3].hold, 1);
  EXPECT_EQ(Clip().rows[40].triggers[0].hold, 0);
  EXPECT_EQ(grid_->Cell(2, 0)->GetColor(ButtonBackgroundColor), appVA_DrumGrid::kMutedColour);
  Turn(grid_->Action(), 1.0f, 0, 132);
  EXPECT_EQ(Clip().rows[40].triggers[1].hold, 0);
  EXPECT_EQ(grid_->Cell(2, 0)->GetColor(ButtonBackgroundColor), appVA_DrumGrid::kOpenColour);

  // No row checked: nothing changes.
  for (int r = 1; r < 7; ++r) grid_->RowButton(r)->SetChecked(false, false);
  Turn(grid_->Action(), 0.0f, 0, 132);
  EXPECT_EQ(Clip().rows[5].triggers[0].Fire, 1);
}

TEST_F(DrumGridTest, CopyTakesThePreviousPage) {
  Take(32);
  Clip().rows[3].triggers[4] = Trigger{1, 0, 77, 8, 0.5f, 0.0f};
  // Moves to page 1 of 32 steps. The copy then fills it from page 0, so step 3 lands on step 19.
  Send(UX_MSG_ENCODER_EVENT, 148, 130);
  Send(UX_MSG_ENCODER_EVENT, 147, 132);
  EXPECT_EQ(Clip().rows[19].triggers[4].Accent, 77);
  EXPECT_EQ(Clip().rows[19].triggers[4].Note, 8);
}

TEST_F(DrumGridTest, WithoutADrumClipNoClipByteChanges) {
  core_->editClipMode = 0;
  Send(UX_MSG_TICK_EVENT);
  ASSERT_EQ(grid_->Clip(), -1);
  // Takes a byte snapshot of every trigger. After the touch, row action, Steps turn and copy, it
  // must compare equal.
  std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(Clip().rows),
                                    reinterpret_cast<unsigned char*>(Clip().rows) + sizeof Clip().rows);
  const int steps = Clip().StepCount;
  Touch(1, 0);
  Turn(grid_->Action(), 0.0f, 0, 132);
  Turn(grid_->Steps(), 0.0f, 3);
  Send(UX_MSG_ENCODER_EVENT, 147, 132);
  EXPECT_EQ(0, std::memcmp(before.data(), Clip().rows, sizeof Clip().rows));
  EXPECT_EQ(Clip().StepCount, steps);
}

TEST_F(DrumGridTest, EditsSurviveAClipSetStoreAndLoad) {
  testing_support::TempDataRoot root;
  // The store writes into this folder under the temporary data root.
  root.MakeDir("/var/lib/ruv/working/clips/");
  Take(64);
  Turn(grid_->Steps(), 1.0f, 3);  // 32 steps
  Touch(1, 0);
  Turn(grid_->AccentLabel(), 55.0f, 2);
  Touch(6, 1);
  grid_->SelLabel()->SetFloatValue(2.0f, 0);
  // Choice 2 on the PERC row gives note 12 at `rows[3].triggers[5]`, as checked after the load.
  Touch(6, 3);
  // A trigger's mute is not part of the clip-set file, so it is not compared.
  const ClipData edited = Clip();
  ASSERT_EQ(core_->XMLStoreClipLauncher("grid"), 1);

  Clip().StepCount = 16;
  // Wipes the clip, so everything compared below comes from the stored file.
  for (TriggerRow& row : Clip().rows)
    for (Trigger& t : row.triggers) t = Trigger{};
  ASSERT_GT(core_->XMLLoadClipLauncher("grid"), 0);
  const ClipData& loaded = Clip();
  EXPECT_EQ(loaded.StepCount, 32);
  for (int s = 0; s < 32; ++s)
    for (int r = 0; r < 6; ++r) {
      SCOPED_TRACE(s * 10 + r);
      const Trigger& a = edited.rows[s].triggers[r];
      const Trigger& b = loaded.rows[s].triggers[r];
      EXPECT_EQ(b.Fire, a.Fire);
      EXPECT_EQ(b.Note, a.Note);
      // Accent is compared only for hits.
      if (a.Fire) {
        EXPECT_EQ(b.Accent, a.Accent);
      }
    }
  EXPECT_EQ(loaded.rows[0].triggers[0].Accent, 55);
  EXPECT_EQ(loaded.rows[3].triggers[5].Note, 12);
}

TEST_F(DrumGridTest, GoldenPictureOfAPattern) {
  Take(32);
  ClipData& c = Clip();
  c.name = "Beat";
  for (int s = 0; s < 16; s += 4) c.rows[s].triggers[0] = Trigger{1, 0, 100, 0, 0.0f, 0.0f};
  for (int s = 4; s < 16; s += 8) c.rows[s].triggers[1] = Trigger{1, 0, 90, 2, 0.0f, 0.0f};
  for (int s = 2; s < 16; s += 2) c.rows[s].triggers[2] = Trigger{1, 0, 70, 3, 0.0f, 0.0f};
  c.rows[14].triggers[2].Note = 4;
  for (int s = 0; s < 16; ++s) c.rows[s].triggers[5].hold = 1;
  c.rows[7].triggers[5] = Trigger{1, 1, 80, 13, 0.0f, 0.0f};
  // Sets the clip's play position before the clip-changed message, so the repaint takes it into
  // account.
  c.position = 6;
  Send(APP_MSG_CLIP_CHANGED);
  grid_->OnPaint();
  // The snapshot covers exactly the grid's origin (0, 80) and its 800 by 400 size.
  EXPECT_TRUE(toolkit_test::MatchesGolden(build_paths::PagesDrumGoldenDir(), "drum_grid",
                                          toolkit_test::Snapshot(dc_, toolkit_test::Source::Screen, 0, 80, 800, 400)));
}

}  // namespace
