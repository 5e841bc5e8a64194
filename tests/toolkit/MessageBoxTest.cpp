// The message box: sized by show(), a log whose newest line sits at the bottom, a single
// text instead of the log, colours per flavour, and the start-up splash as a picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "tests/toolkit/support/ScreenImages.h"
#include "tests/toolkit/support/WidgetFixture.h"
#include "toolkit/Flavour.h"
#include "toolkit/uxMessageBox.h"
#include "toolkit/uxPopup.h"

namespace {

using toolkit_test::DrawRecorder;

class MessageBox : public toolkit_test::WidgetTest {};

TEST_F(MessageBox, ShowTitlesTheBoxAndSizesTheLogToItsFont) {
  for (int font : {7, 9, 12}) {
    SCOPED_TRACE(font);
    // The box is 400 by 300 and stays disabled until show() is called.
    uxMessageBox box(&host_, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF, font);
    EXPECT_FALSE(box.isEnabled());
    box.show(uxPOINT(200, 90), "Saving");
    EXPECT_TRUE(box.isEnabled());
    // show() renames the box to the given title.
    EXPECT_STREQ(box.getName(), "Saving");
    // The log holds (height - 40) / (font height + 3) lines. A font 10 high, for example, gives
    // 260 / 13 = 20 lines.
    EXPECT_EQ(box.MaxLines(), (300 - 40) / (dc_.getFontSize(font).height + 3));
  }
}

TEST_F(MessageBox, NewestLineAtTheBottomAndTheOldestDropped) {
  // At height 120 only a few lines fit. The assertion below needs at least two so that lines[1]
  // exists.
  uxMessageBox box(&host_, "MessageBox", 400, 120, 0x000000, 0xFFFFFF, 0xFFFFFF, 12);
  box.show(uxPOINT(200, 90), "Log");
  const int max = box.MaxLines();
  ASSERT_GE(max, 2);
  DrawRecorder rec(dc_);
  for (int i = 0; i <= max; ++i) box.AddLine("line %d", i);
  ASSERT_EQ(int(box.Lines().size()), max);
  EXPECT_EQ(box.Lines().front(), "line " + std::to_string(max));
  EXPECT_EQ(box.Lines().back(), "line 1");

  // Each AddLine painted at once; the last paint shows the newest line lowest.
  EXPECT_EQ(int(rec.Named("EndPaint").size()), max + 1);
  rec.calls.clear();
  box.AddLine("newest");
  // Log lines are drawn in font 9, not the box's font 12. Filtering PutString calls by font 9
  // keeps the title out of the list.
  const int ch = dc_.getFontSize(9).height;
  std::vector<std::pair<std::string, int>> lines;
  for (const uxDrawCall& c : rec.Named("PutString"))
    if (c.font == 9) lines.emplace_back(c.text, c.a[1]);
  ASSERT_FALSE(lines.empty());
  // The newest line sits one step of (ch + 3) above the bottom, and each older line one more step
  // up. With ch 10 that gives y 107, then 94.
  EXPECT_EQ(lines[0], std::make_pair(std::string("newest"), 120 - (ch + 3)));
  EXPECT_EQ(lines[1], std::make_pair("line " + std::to_string(max), 120 - 2 * (ch + 3)));
  // Lines stop once their offset passes the title bar.
  EXPECT_LE(int(lines.size()), (120 - 40) / (ch + 3) + 1);
  EXPECT_EQ(rec.Named("BeginPaint")[0].a[4], 1);  // exclusive
}

TEST_F(MessageBox, LinesAddedBeforeShowKeepOnlyTheNewestAndPaintNothing) {
  uxMessageBox box(&host_, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF);
  DrawRecorder rec(dc_);
  box.AddLine("one");
  box.AddLine("two");
  // Before show() the box is disabled, so AddLine keeps only the newest line and draws nothing.
  EXPECT_EQ(box.Lines(), (std::deque<std::string>{"two"}));
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MessageBox, TextReplacesTheLog) {
  uxMessageBox box(&host_, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF);
  box.show(uxPOINT(200, 90), "Info");
  box.AddLine("hidden line");
  box.setText("%s %d", "free blocks", 12);
  // Shown again after setText, the box draws the title and the text. The earlier log line is not
  // drawn.
  box.show(uxPOINT(200, 90), "Info");
  DrawRecorder rec(dc_);
  box.OnPaint();
  const auto texts = rec.Named("PutString");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, "free blocks 12");
  const int ch = dc_.getFontSize(12).height;
  EXPECT_EQ(texts[1].a[0], 5);
  // The text is drawn at x 5 and centred vertically. With ch 12 that gives (300 - 12) / 2 = 144.
  EXPECT_EQ(texts[1].a[1], (300 - ch) / 2);
  EXPECT_EQ(rec.Named("DrawFrame").size(), 2u);
}

TEST_F(MessageBox, OverLongTextsAreCut) {
  uxMessageBox box(&host_, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF);
  box.show(uxPOINT(0, 0), "Info");
  const std::string longText(400, 'x');
  // A 400-character line is cut to 255 when added to the log, while setText keeps only 63.
  box.AddLine("%s", longText.c_str());
  EXPECT_EQ(box.Lines().front(), std::string(255, 'x'));
  box.setText("%s", longText.c_str());
  DrawRecorder rec(dc_);
  box.setRepaint();
  box.OnPaint();
  EXPECT_EQ(rec.Named("PutString").back().text, std::string(63, 'x'));
}

TEST_F(MessageBox, HideClearsTheExclusiveRegionAndAsksFocusedElementsToRepaint) {
  uxMessageBox box(&host_, "MessageBox", 400, 300, 0x000000, 0xFFFFFF, 0xFFFFFF);
  // Hiding a box that is not shown sends nothing.
  box.hide();  // hidden already: nothing
  EXPECT_TRUE(host_.sent.empty());
  box.show(uxPOINT(100, 100), "Info");
  box.OnPaint();
  // Painting the shown box claims an exclusive region as wide as the box.
  EXPECT_EQ(dc_.ExclusiveRegion().width, 400);
  box.hide();
  EXPECT_FALSE(box.isEnabled());
  EXPECT_EQ(dc_.ExclusiveRegion().width, 0);
  // hide() clears that region and sends exactly one focus message with param 0.
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].type, UX_MSG_FOCUS);
  EXPECT_EQ(host_.sent[0].param, 0u);
  DrawRecorder rec(dc_);
  box.setRepaint();
  box.OnPaint();
  // A hidden box draws nothing, even after setRepaint.
  EXPECT_TRUE(rec.calls.empty());
}

// A box or popup that ends while shown gives the screen back: what the page painted under it
// shows, and later paints there reach the screen; a region another popup took since stays.
TEST_F(MessageBox, EndingWhileShownGivesBackTheRegionItHeld) {
  auto page = [this](uxCOLOR colour) {
    dc_.BeginPaint(0, 0, 800, 480);
    dc_.FillFrame(0, 0, 799, 479, colour);
    dc_.EndPaint();
  };
  using Make = std::unique_ptr<uxBaseElement> (*)(uxHost*);
  // Captureless lambdas convert to the function pointer type Make, so the box and the popup share
  // one table.
  const std::pair<const char*, Make> kinds[] = {
      {"message box",
       [](uxHost* host) -> std::unique_ptr<uxBaseElement> {
         auto box = std::make_unique<uxMessageBox>(host, "MessageBox", 400, 300, 0x0000FF, 0xFFFFFF, 0xFFFFFF);
         box->show(uxPOINT(100, 100), "Info");
         return box;
       }},
      {"popup",
       [](uxHost* host) -> std::unique_ptr<uxBaseElement> {
         auto popup = std::make_unique<uxPopup>(host, "Popup", uxPOINT(100, 100), 400, 300, 0x0000FF, 0xFFFFFF);
         popup->show();
         return popup;
       }},
  };
  for (const auto& [name, make] : kinds) {
    SCOPED_TRACE(name);
    // Each kind starts with no region left over from the previous one.
    dc_.resetExclusiveRegion();
    page(0x333333);
    std::unique_ptr<uxBaseElement> shown = make(&host_);
    shown->OnPaint();
    ASSERT_EQ(dc_.ExclusiveRegion().width, 400);
    // The pixel at (300, 250) lies inside the element's rectangle, x 100 to 500 and y 100 to 400,
    // so its paint covers the page there.
    ASSERT_NE(fb_.Pixel(300, 250), 0x333333u);
    shown.reset();
    EXPECT_EQ(dc_.ExclusiveRegion().width, 0);
    EXPECT_EQ(fb_.Pixel(300, 250), 0x333333u);
    page(0x00FF00);
    EXPECT_EQ(fb_.Pixel(300, 250), 0x00FF00u);

    // Hidden or never shown: nothing of the screen is its to give back.
    uxPopup other(&host_, "Other", uxPOINT(0, 0), 50, 50, 0, 0xFFFFFF);
    other.show();
    shown = make(&host_);
    shown->OnPaint();
    // other paints after shown and so holds the region when shown is destroyed. Only other's width
    // of 50 remains.
    other.OnPaint();
    shown.reset();
    EXPECT_EQ(dc_.ExclusiveRegion().width, 50);
    // Hidden so the next kind in the loop starts without it.
    other.hide();
  }
}

TEST_F(MessageBox, ColoursComeFromTheThemeOnlyInTheScriptFlavour) {
  // These colours are set before the box is built. Only the script flavour reads them.
  CTheme::SetNamedColor("BoxMsgBoxBg", 0x010101);       // element + widget: no cascade needed
  CTheme::SetNamedColor("Text", 0x020202);              // role only: not consulted without cascade
  CTheme::SetNamedColor("MsgBoxTitleBg", 0x030303);     // widget + role, cascaded
  CTheme::SetNamedColor("TitleText", 0x040404);
  uxMessageBox box(&host_, "Box", 400, 300, 0x0000AA, 0x00AA00, 0xAA0000);
  box.show(uxPOINT(0, 0), "Box");
  box.AddLine(const_cast<char*>("a"));
  DrawRecorder rec(dc_);
  box.setRepaint();
  box.OnPaint();
  const auto fills = rec.Named("FillFrame");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].colour, ux::kScriptFlavour ? 0x010101u : 0x0000AAu);
  // Outside the script flavour the title bar is filled with 0x505050.
  EXPECT_EQ(fills[1].colour, ux::kScriptFlavour ? 0x030303u : 0x505050u);
  EXPECT_EQ(rec.Named("DrawFrame")[0].colour, 0x00AA00u);
  const auto texts = rec.Named("PutString");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].fore, ux::kScriptFlavour ? 0x040404u : 0x000000u);
  // The title's background is 0xA40000 in both flavours.
  EXPECT_EQ(texts[0].back, 0xA40000u);
  // Log lines use the box's third colour as their foreground.
  EXPECT_EQ(texts[1].fore, 0xAA0000u);
}

TEST_F(MessageBox, StartUpSplash) {
  dc_.FillScreen(0x333333);
  uxMessageBox box(&host_, "Splash", 780, 300, 0x000000, 0xFFFFFF, 0xFFFFFF, 7);
  box.show(uxPOINT(10, 10), "INITIALIZE");
  box.AddLine("Init framebuffer");
  box.AddLine("Load settings");
  box.AddLine("Start audio: %d Hz, %d frames", 48000, 128);
  // Compares the top 800 by 320 pixels of the screen, which hold the box drawn at (10, 10) and 300
  // high, with the stored "splash" picture.
  EXPECT_TRUE(toolkit_test::MatchesGolden("splash", toolkit_test::Snapshot(dc_, toolkit_test::Source::Screen, 0, 0,
                                                                           800, 320)));
}

}  // namespace
