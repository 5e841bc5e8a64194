// The radio group and the module selector: which child a press leaves checked, and how a
// selector opens its module panel, locks the page's selectors and lets go again.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/toolkit/support/WidgetFixture.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {

using toolkit_test::DrawRecorder;
using toolkit_test::FakeHost;
using toolkit_test::Touch;

// Logs every message it gets into host_->calls as "name type/param/flag/arg", with arg cast to
// int, then passes the message on to uxPanelCtrl. The expected journals below, such as "page
// 259/2/0/-1", are written in this format.
class Recorder : public uxPanelCtrl {
 public:
  Recorder(FakeHost* host, const char* name) : uxPanelCtrl(host, 0, name, uxPOINT(0, 40), 800, 440, uxCOLOR{0}), host_(host) {}
  int OnMessage(tagUX_Message* msg) override {
    host_->calls.push_back(std::string(getName()) + " " + std::to_string(msg->type) + "/" +
                           std::to_string(msg->param) + "/" + std::to_string(msg->flag) + "/" +
                           std::to_string(static_cast<int>(msg->arg)));
    // Passing the message on keeps the panel's own handling, so the recorder only watches and does
    // not change what the selector under test sees back.
    return uxPanelCtrl::OnMessage(msg);
  }
  // Returns 1 without calling the base paint, so a paint shows up only as the "paint name" journal
  // entry and draws nothing.
  int OnPaint() override {
    host_->calls.push_back(std::string("paint ") + getName());
    return 1;
  }

 private:
  FakeHost* host_;
};

class GroupSelect : public toolkit_test::WidgetTest {
 protected:
  // host_.calls with every "Hook" entry removed, so the expected sequences list only the calls
  // each test is about.
  std::vector<std::string> Journal() const {
    std::vector<std::string> out;
    for (const std::string& c : host_.calls)
      if (c != "Hook") out.push_back(c);
    return out;
  }
  // Takes the message by value so callers can pass temporaries such as Touch(...), while OnMessage
  // needs a pointer.
  int Send(uxBaseElement& e, tagUX_Message m) { return e.OnMessage(&m); }
};

TEST_F(GroupSelect, GroupKeepsOnlyThePressedUsableChildChecked) {
  uxGroup group(&host_, 1, "Waves", uxPOINT(0, 100), 400, 60, 0x101010);
  uxButton* b[3];
  for (int i = 0; i < 3; ++i) {
    // Ids 10, 11 and 12, each 90 wide at x 0, 100 and 200. So x 150 hits id 11, x 250 hits id 12,
    // x 50 hits id 10, and x 395 lies inside the 400-wide group but past the last button, which
    // ends at 290.
    b[i] = new uxButton(&host_, static_cast<unsigned>(10 + i), uxPOINT(i * 100, 100), 90, 60, 0, 0, 0);
    b[i]->setMode(BtnModeSelectable);
    // Every button starts checked, so the first case shows the group clearing the ones that were
    // not pressed.
    b[i]->SetChecked(true);
    group.AddElement(b[i]);
  }
  group.SetFocus(true);
  // The third button is greyed, so the press at x 250 selects nothing and leaves no button
  // checked.
  b[2]->SetGrayed(true);
  struct Case {
    const char* what;
    int x;
    int selected;
    bool checked[3];
  } cases[] = {
      {"on the second", 150, 11, {false, true, false}},
      {"on no child", 395, -1, {false, false, false}},
      {"on the greyed one", 250, -1, {false, false, false}},
      {"on the first", 50, 10, {false, false, false}},  // a selectable button does not check itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is a full press and release at y 120, inside the buttons' 100 to 160 band.
    Send(group, Touch(c.x, 120, TYPE_PRESS));
    Send(group, Touch(c.x, 120, TYPE_RELEASE));
    EXPECT_EQ(group.getSelectedID(), c.selected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i]->isChecked(), c.checked[i]) << i;
  }
  // A press outside the group changes nothing.
  b[0]->SetChecked(true);
  // x 600 lies past the group's 400 width. The selection stays 10 from the last case, and the
  // checked state set just above survives.
  Send(group, Touch(600, 300, TYPE_PRESS));
  EXPECT_TRUE(b[0]->isChecked());
  EXPECT_EQ(group.getSelectedID(), 10);
}

// A page that leaves several labels of one encoder checked in a group: a turn moves the first
// alone, and a label of another encoder keeps its own.
TEST_F(GroupSelect, ATurnMovesOneCheckedLabelOfItsEncoder) {
  uxGroup group(&host_, 1, "ENCODER D", uxPOINT(600, 260), 180, 300, 0x101010);
  uxValueLabel* l[4];
  // The first three labels use slots 24, 25 and 26, and the fourth uses slot 8. Going by the
  // expectations, the turn sent with 3 moves only l[0] and the one sent with 1 moves only l[3].
  const uint32_t slots[] = {24, 25, 26, 8};
  for (int i = 0; i < 4; ++i) {
    // The labels are 70 high and stacked from y 260, at 260, 330, 400 and 470.
    l[i] = new uxValueLabel(&host_, 100 + i, slots[i], uxPOINT(600, static_cast<int16_t>(260 + 70 * i)), 180, 70,
                            0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF, 0xA4A4A4, false);
    l[i]->SetEncoderMode(1);
    // Every label starts at 50, so one step shows as 51 or 49 and an untouched label stays at 50.
    l[i]->SetFloatValue(50.0f, 0);
    l[i]->SetChecked(true, false);
    group.AddElement(l[i]);
  }
  group.SetFocus(true);
  Send(group, tagUX_Message(UX_MSG_ENCODER_EVENT, 3, 130));
  EXPECT_FLOAT_EQ(l[0]->GetFloatValue(), 51.0f);
  EXPECT_FLOAT_EQ(l[1]->GetFloatValue(), 50.0f);
  EXPECT_FLOAT_EQ(l[2]->GetFloatValue(), 50.0f);
  EXPECT_TRUE(l[3]->isChecked());
  Send(group, tagUX_Message(UX_MSG_ENCODER_EVENT, 1, 130));
  EXPECT_FLOAT_EQ(l[3]->GetFloatValue(), 51.0f);
  // A touch picks another: it alone moves from then on.
  Send(group, Touch(690, 360, TYPE_PRESS));
  // The touch at y 360 falls in l[1] (330 to 400). After it, this turn lowers l[1] to 49, and l[0]
  // keeps the 51 it had.
  Send(group, tagUX_Message(UX_MSG_ENCODER_EVENT, 3, 131));
  EXPECT_FLOAT_EQ(l[0]->GetFloatValue(), 51.0f);
  EXPECT_FLOAT_EQ(l[1]->GetFloatValue(), 49.0f);
}

TEST_F(GroupSelect, TransparentGroupPaintsOnlyItsChildren) {
  // This is the constructor form without a colour. The single FillFrame expected below is the
  // button's green, so the group fills no background of its own.
  uxGroup group(&host_, 1, "g", uxPOINT(0, 0), 100, 100);
  group.AddElement(new uxButton(&host_, 1u, uxPOINT(0, 0), 50, 50, 0x00FF00, 0, 0));
  DrawRecorder rec(dc_);
  group.OnPaint();
  const auto fills = rec.Named("FillFrame");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].colour, 0x00FF00u);
}

TEST_F(GroupSelect, PressOpensTheModuleAndLocksThePage) {
  Recorder page(&host_, "page");
  Recorder module(&host_, "module");
  uxSelectCtrl sel(&host_, 7, uxPOINT(10, 300), 100, 80, 0xFF0000, 0x808080, &page, &module);
  // The module starts disabled, and only opening the selector enables it.
  EXPECT_FALSE(module.isEnabled());
  // Cleared so the journal holds only what the press causes.
  host_.calls.clear();
  Send(sel, Touch(50, 340, TYPE_PRESS));
  EXPECT_TRUE(sel.isChecked());
  EXPECT_TRUE(module.isEnabled());
  // The press notifies the page first (param 2), then the module (param 1), then makes one host
  // Send. host_.sent records that Send as a focus message with param 4.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"page 259/2/0/-1", "module 259/1/0/-1", "Send"}));
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].type, UX_MSG_FOCUS);
  EXPECT_EQ(host_.sent[0].param, 4u);

  // The page passes the lock back to every selector: this one stops taking touches.
  Send(sel, tagUX_Message(UX_MSG_FOCUS, 4, 0));
  EXPECT_FALSE(sel.isEnabled());
  host_.calls.clear();
  // The disabled selector does not reopen anything, but the touch still reaches the module as
  // "module 256/0/0/0".
  Send(sel, Touch(50, 340, TYPE_PRESS));
  EXPECT_EQ(Journal(), std::vector<std::string>{"module 256/0/0/0"});  // the open module still hears it

  // Ticks and value changes go to the module alone, open or not.
  host_.calls.clear();
  // A tick reaches the module, logged as type 272, and nothing else.
  Send(sel, tagUX_Message(UX_MSG_TICK_EVENT));
  EXPECT_EQ(Journal(), std::vector<std::string>{"module 272/0/0/0"});

  // The module's close (focus 3) frees the selector and disables the module.
  Send(sel, tagUX_Message(UX_MSG_FOCUS, 3, 0));
  EXPECT_FALSE(sel.isChecked());
  EXPECT_TRUE(sel.isEnabled());
  EXPECT_FALSE(module.isEnabled());
  host_.calls.clear();
  host_.sent.clear();
  // x 500 lies outside the selector's span of x 10 to 110, so the freed selector sends nothing.
  Send(sel, Touch(500, 340, TYPE_PRESS));  // outside
  EXPECT_TRUE(host_.sent.empty());
}

TEST_F(GroupSelect, ActivateModuleMessagesOpenTheirOwnAndCloseTheOthers) {
  Recorder page(&host_, "page");
  Recorder module(&host_, "module");
  // This is the constructor form without the second colour. The message below names id 7, this
  // selector's own id.
  uxSelectCtrl sel(&host_, 7, uxPOINT(10, 300), 100, 80, 0xFF0000, &page, &module);
  tagUX_Message open(UX_MSG_ACTIVATE_MODUL, 7, 1);
  open.arg = 5;
  host_.calls.clear();
  sel.OnMessage(&open);
  EXPECT_TRUE(sel.isChecked());
  EXPECT_TRUE(module.isEnabled());
  // The journal shows arg 5 carried to both page and module, and flag 1 only to the module. The
  // host Send then carries both flag 1 and arg 5.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"page 259/2/0/5", "module 259/1/1/5", "Send"}));
  EXPECT_EQ(host_.sent.back().flag, 1u);
  EXPECT_EQ(host_.sent.back().arg, 5u);

  // An activate message for id 8, another selector, closes this one: it ends unchecked and its
  // module disabled.
  Send(sel, tagUX_Message(UX_MSG_ACTIVATE_MODUL, 8, 0));
  EXPECT_FALSE(sel.isChecked());
  EXPECT_FALSE(module.isEnabled());
}

TEST_F(GroupSelect, SelectorsWithoutPanelsAreSafe) {
  Recorder module(&host_, "module");
  uxSelectCtrl noFocus(&host_, 1, uxPOINT(0, 0), 50, 50, 0xFF0000, nullptr, &module);
  host_.calls.clear();
  Send(noFocus, Touch(10, 10, TYPE_PRESS));
  EXPECT_TRUE(noFocus.isChecked());
  // With no page panel the press still checks the selector. It skips the page notification and
  // goes straight to the module and the host Send.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"module 259/1/0/-1", "Send"}));

  // With neither panel nor module, none of the calls below may leave anything sent. By the end the
  // selector is unchecked.
  uxSelectCtrl noModule(&host_, 2, uxPOINT(0, 0), 50, 50, 0xFF0000, nullptr, nullptr);
  host_.sent.clear();
  Send(noModule, Touch(10, 10, TYPE_PRESS));
  noModule.SetActive();
  Send(noModule, tagUX_Message(UX_MSG_ACTIVATE_MODUL, 2, 0));
  Send(noModule, tagUX_Message(UX_MSG_FOCUS, 3, 0));
  Send(noModule, tagUX_Message(UX_MSG_TICK_EVENT));
  noModule.OnPaint();
  EXPECT_FALSE(noModule.isChecked());
  EXPECT_TRUE(host_.sent.empty());
}

TEST_F(GroupSelect, OpenSelectorPaintsItsModuleFirst) {
  Recorder module(&host_, "module");
  uxSelectCtrl sel(&host_, 7, uxPOINT(10, 300), 100, 80, 0xFF0000, nullptr, &module);
  host_.calls.clear();
  sel.OnPaint();
  // While closed, a paint does not reach the module.
  EXPECT_TRUE(Journal().empty());
  sel.SetActive();
  host_.calls.clear();
  sel.OnPaint();
  // Once SetActive opens it, the selector's paint calls the module's OnPaint.
  EXPECT_EQ(Journal(), std::vector<std::string>{"paint module"});
}

TEST_F(GroupSelect, AnOpenModuleTakesEveryTouchInsideItFromThePageUnderIt) {
  // The module (a keyboard, say) covers the lower half of the page, over a key of the page.
  std::vector<std::string> journal;
  Recorder module(&host_, "module");
  // Moving the module's top to 250 puts the probe's band (y 300 to 350) under it and leaves y 100
  // above it.
  module.getClientRect()->top = 250;
  uxPanelCtrl page(&host_, 0, "page", uxPOINT(0, 40), 800, 440, uxCOLOR{0});
  auto* under = new toolkit_test::Probe(&host_, "under", &journal);
  *under->getClientRect() = uxRECT(100, 300, 200, 350, 100, 50);
  page.AddElement(under);
  auto* sel = new uxSelectCtrl(&host_, 7, uxPOINT(10, 60), 100, 80, 0xFF0000, nullptr, &module);
  page.AddElement(sel);

  struct Case {
    bool open;
    int x, y, type;
    bool pageHearsIt, moduleHearsIt;
  };
  const Case cases[] = {
      {false, 150, 320, TYPE_PRESS, true, false},    // closed: the page's own key
      {true, 150, 320, TYPE_PRESS, false, true},     // open: the module's, not the key under it
      {true, 150, 320, TYPE_RELEASE, false, true},   // and its release too
      {true, 150, 100, TYPE_PRESS, true, true},      // above the module: still the page's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << " " << c.x << "," << c.y << " " << c.type);
    // The selector opens at the first open case and stays open for the later ones, since nothing
    // here closes it.
    if (c.open && !sel->isChecked()) sel->SetActive();
    journal.clear();
    host_.calls.clear();
    tagUX_Message touch = Touch(c.x, c.y, c.type);
    page.OnMessage(&touch);
    // The page counts as hearing the touch when the probe's journal is not empty. The module
    // counts as hearing it when the Recorder logged the touch entry.
    EXPECT_EQ(!journal.empty(), c.pageHearsIt);
    const auto heard = Journal();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "module 256/0/0/0") > 0, c.moduleHearsIt);
  }
}

}  // namespace
