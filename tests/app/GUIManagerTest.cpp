/*
 * These tests drive GUIManager from outside: its state after construction, the tabs and controller
 * map that BuildPages creates, and the tick. The tick paints the wavetable popup every time, while
 * popups, countdowns and queued messages advance on every fourth ("heavy") tick. Input arrives
 * along two paths. Queued messages and MIDI entries wait in fixed rings with an overflow that
 * keeps the latest value. Direct sends and touches reach the active page at once. The fixture
 * builds a TestGUIManager over a memory frame buffer and a fake MIDI backend, with a no-op sleep.
 * Page tests call BuildPages first, then AddRecordingTab to observe what reaches the active page.
 * The thread tests check that the rings and direct senders neither tear nor silently lose entries.
 */
#include "app/GUIManager.h"
#include "app/GuiThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "midi/FakeRawMidiBackend.h"
#include "pages/StandardPages.h"
#include "pages/voice/appVA_VOICE.h"
#include "platform/MemoryFrameBuffer.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestPaths.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxMessageBox.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxPopupMsg.h"
#include "toolkit/uxPopupPB.h"
#include "toolkit/uxPopupValue.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "pages/widgets/uxPopupWT.h"

namespace {

// A copy of the message fields a test checks, taken at delivery, since the message itself may not
// outlive the call.
struct Seen {
  uint32_t type, param, flag;
  int32_t x, y, evt;
};

// A page that remembers every message the tab control hands it.
class RecordingPanel : public uxPanelCtrl {
 public:
  // Sized and placed like the main pages (y 40, 800x440), so touches and tab layout treat it as
  // one.
  explicit RecordingPanel(uxHost* host) : uxPanelCtrl(host, 0, "REC", uxPOINT(0, 40), 800, 440, 0x101010) {}
  // It records and then forwards, so the panel's normal handling still runs after each message.
  int OnMessage(tagUX_Message* msg) override {
    seen.push_back({msg->type, msg->param, msg->flag, msg->m_x, msg->m_y, msg->m_evt_type});
    return uxPanelCtrl::OnMessage(msg);
  }
  int Count(uint32_t type) const {
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; }));
  }
  std::vector<Seen> seen;
};

struct LoadCall {
  int part;
  std::string name;
  int notify, load;
  bool operator==(const LoadCall&) const = default;
};
struct CCCall {
  int channel, part, controller, value;
  bool operator==(const CCCall&) const = default;
};

// Sees what the tick asks of the loader and the controller fan-out, and every distinct
// message that enters the page tree.
class TestGUIManager : public GUIManager {
 public:
  using GUIManager::GUIManager;
  // Each load is recorded instead of performed, and reported as successful.
  int LoadPreset(int part, const char* name, int notify, int load) override {
    loads.push_back({part, name, notify, load});
    return 1;
  }
  int DispatchMidiCC(int channel, int part, int controller, int value) override {
    ccs.push_back({channel, part, controller, value});
    return 1;
  }
  // Records each distinct message (by address) once, although a message may pass the hook more
  // than once on its way through the page tree. A later message that reuses an address is not
  // recorded again.
  int HookSendMessage(tagUX_Message* msg) override {
    if (msg->type == UX_MSG_VALUES_CHANGED && valuesChanged.insert(msg).second)
      valuesChangedArgs.push_back({msg->type, msg->param, msg->flag, 0, 0, 0});
    return GUIManager::HookSendMessage(msg);
  }
  std::vector<LoadCall> loads;
  std::vector<CCCall> ccs;
  std::set<const void*> valuesChanged;
  std::vector<Seen> valuesChangedArgs;
};

// Records where exclusive (popup) paints begin.
class PaintLog : public uxDrawObserver {
 public:
  // BeginPaint's first two arguments are the paint origin, which is each popup's top-left corner
  // here.
  void OnDraw(const uxDrawCall& call) override {
    if (std::strcmp(call.op, "BeginPaint") == 0) begins.push_back({call.a[0], call.a[1]});
  }
  bool Painted(int x, int y) const {
    return std::find(begins.begin(), begins.end(), std::pair{x, y}) != begins.end();
  }
  std::vector<std::pair<int, int>> begins;
};

class GUIManagerTest : public testing::Test {
 protected:
  // The no-op sleep lets Tick return at once, so tests can run hundreds of ticks.
  void SetUp() override {
    ASSERT_EQ(dc_.Init(), 0);
    gm_ = std::make_unique<TestGUIManager>(&dc_, midi_, &StandardPages());
    gm_->SetSleep([](uint32_t) {});
  }

  // A tab at the end of the strip holding a recording page, made active.
  RecordingPanel* AddRecordingTab() {
    uxTabCtrl* menu = gm_->MainMenu();
    auto* item = new uxTabItemCtrl(gm_.get(), 10, "REC", 0x404040, 0xFFFFFF, nullptr);
    auto* panel = new RecordingPanel(gm_.get());
    item->AddPanel(panel);
    menu->setActiveTab(menu->AddTabItem(item));
    // Messages caused by the activation itself are discarded, so counts start from the test's own
    // actions.
    panel->seen.clear();
    return panel;
  }

  void Ticks(int n) {
    for (int i = 0; i < n; ++i) gm_->Tick();
  }

  // Reads pixels row by row; two regions compare equal only if every pixel matches.
  std::vector<uint32_t> Region(int x, int y, int w, int h) const {
    std::vector<uint32_t> px;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) px.push_back(fb_.Pixel(i, j));
    return px;
  }

  // Paths under /var/lib/ruv and /dev/input are made through this root, so tests write no real
  // system paths.
  testing_support::TempDataRoot root_;
  platform::MemoryFrameBuffer fb_;
  // Declared after fb_, which it draws into; gm_ is declared last and so destroyed first, while
  // the DC and buffer still exist.
  uxDC dc_{&fb_};
  FakeRawMidiBackend midi_;
  std::unique_ptr<TestGUIManager> gm_;
};

}  // namespace

TEST_F(GUIManagerTest, ConstructionStateAndPopupGeometry) {
  EXPECT_EQ(gm_->CurrentPanel(), -1);
  EXPECT_TRUE(gm_->TransportRunning());
  EXPECT_EQ(gm_->getPanelMode(), 1);
  EXPECT_EQ(gm_->MainMenu(), nullptr);
  EXPECT_NE(gm_->ClipLauncher(), nullptr);
  // The OR is zero only when both indices are zero: both rings start empty.
  EXPECT_EQ(gm_->MessageQueue().ReadIndex() | gm_->MessageQueue().WriteIndex(), 0);
  EXPECT_EQ(gm_->MidiFifo().ReadIndex() | gm_->MidiFifo().WriteIndex() | gm_->MidiFifo().Peeked(), 0);

  struct Row {
    uxPopup* popup;
    const char* name;
    int x, y, w, h;
    uxCOLOR frame;
    uxCOLOR body;  // what the popup's own painting fills its body with; 0: nothing of its own
  };
  const Row rows[] = {
      {gm_->PopupValue(), "PopupValue", 300, 200, 200, 80, 0xFFFFFF, 0},
      {gm_->PopupMessage(), "PopupMessage", 200, 150, 300, 110, 0xFFFFFF, 0x202020},
      {gm_->PopupDelete(), "PopupDelete", 200, 210, 300, 110, 0xFFFFFF, 0x202020},
      {gm_->PopupProgress(), "PopupProgress", 50, 200, 300, 100, 0xFFFFFF, 0x404040},
      {gm_->PopupWT(), "PopupWT", 175, 150, 450, 210, 0x808080, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(r.popup, nullptr);
    EXPECT_STREQ(r.popup->getName(), r.name);
    const uxRECT* rc = r.popup->getClientRect();
    EXPECT_EQ(rc->left, r.x);
    EXPECT_EQ(rc->top, r.y);
    EXPECT_EQ(rc->width, r.w);
    EXPECT_EQ(rc->height, r.h);
    EXPECT_FALSE(r.popup->isVisible());
    r.popup->show();
    r.popup->OnPaint();
    // Opposite corners both carry the frame colour, so the frame spans exactly the client
    // rectangle.
    EXPECT_EQ(fb_.Pixel(r.x, r.y), r.frame);
    EXPECT_EQ(fb_.Pixel(r.x + r.w - 1, r.y + r.h - 1), r.frame);
    if (r.body) {
      // A point 3 pixels in from the bottom-left corner lies inside the frame; a 0 body skips the
      // check.
      EXPECT_EQ(fb_.Pixel(r.x + 3, r.y + r.h - 3), r.body);
    }
    r.popup->hide();
  }
}

TEST_F(GUIManagerTest, BuildPagesMakesTheMainTabsAndAsksEveryPageForItsValues) {
  // Seeded corner pixels show that BuildPages clears the whole 800x480 screen.
  fb_.SetPixel(5, 5, 0x123456);
  fb_.SetPixel(799, 479, 0x654321);
  uxMessageBox splashBox(gm_.get(), "splash", 100, 100, 0, 0, 0);
  // The splash sink is cleared once the pages exist, so a splash writer stops using its box.
  std::atomic<uxMessageBox*> sink{&splashBox};
  gm_->SetSplashSink(&sink);

  gm_->BuildPages();

  EXPECT_EQ(sink.load(), nullptr);
  EXPECT_EQ(fb_.Pixel(5, 5), 0u);
  EXPECT_EQ(fb_.Pixel(799, 479), 0u);

  uxTabCtrl* menu = gm_->MainMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu->getName(), "MainMenu");
  // Tab 1 (MASTER) is the one active after building.
  EXPECT_EQ(menu->getActiveTab(), 1);
  struct Tab {
    unsigned id;
    const char* caption;
    uxCOLOR background, text;
    const char* page;
    uint32_t pageId;
  };
  const Tab tabs[] = {
      {0, "ARRANGER", 0x404040, 0xFFFFFF, "PANEL_SONG", 0},
      {1, "MASTER", 0x404040, 0xFFFFFF, "MASTER", 0},
      {2, "SYNTH A", 0x404040, 0x0000FF, "PART A", 0},
      {3, "VOICE A", 0x202020, 0x0000FF, "VOICE 1", 0},
      {4, "FX A", 0x404040, 0x0000FF, "FX 1", 0x80000},
      {5, " ARP A ", 0x303030, 0x0000FF, " ARP A ", 0},
      {6, "DRUM", 0x606060, 0xFFFFFF, "PANEL_DRUM", 0},
      {7, "CLIP", 0x404040, 0xFFFFFF, "PANEL_CLIP", 0},
      {8, "MIDI", 0x404040, 0xFFFFFF, "PANEL_MIDIIN", 0},
      {9, "DIAG", 0x404040, 0xFFFFFF, "PANEL_DIAG", 0},
  };
  ASSERT_EQ(menu->GetTabCount(), 10);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(tabs[i].caption);
    uxTabItemCtrl* item = menu->GetTabItem(i);
    EXPECT_EQ(item->GetUserData(), tabs[i].id);
    EXPECT_STREQ(item->getTabName(), tabs[i].caption);
    EXPECT_EQ(item->getColorBgn(), tabs[i].background);
    EXPECT_EQ(item->getColorFrg(), tabs[i].text);
    ASSERT_NE(item->ActivePanel(), nullptr);
    EXPECT_STREQ(item->ActivePanel()->getName(), tabs[i].page);
    EXPECT_EQ(item->ActivePanel()->GetUserData(), tabs[i].pageId);
    const uxRECT* rc = item->ActivePanel()->getClientRect();
    EXPECT_EQ(rc->top, 40);
    EXPECT_EQ(rc->height, 440);
  }
  EXPECT_EQ(gm_->PageState(0), 1);
  EXPECT_EQ(gm_->PageState(1), 0);

  // Exactly one values-changed broadcast follows the build, with param and flag both -1 (read as
  // signed), asking every page for its values.
  ASSERT_EQ(gm_->valuesChangedArgs.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(gm_->valuesChangedArgs[0].param), -1);
  EXPECT_EQ(static_cast<int32_t>(gm_->valuesChangedArgs[0].flag), -1);
}

// A fresh data root has no controller map, so BuildPages writes one. Python's XML parser then
// checks that it parses, has root CCMAP and holds 128 MAP entries.
TEST_F(GUIManagerTest, BuildPagesWritesADefaultControllerMapThatParses) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/");
  gm_->BuildPages();
  const auto out = testing_support::RunCommand(
      testing_support::Python() + " -c \"import xml.etree.ElementTree as E,sys; r=E.parse(sys.argv[1]).getroot(); "
      "print(r.tag, len(r.findall('MAP')))\" " + testing_support::Quote(dir + "MidiCCMap.cc"));
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "CCMAP 128\n");
}

// A map stored by CMidiCCSets beforehand (CC 7 on uid 0x1A3) must be loaded, not replaced: the
// lookup finds it and the file's bytes stay unchanged.
TEST_F(GUIManagerTest, BuildPagesKeepsAnExistingControllerMap) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/");
  {
    CMidiCCSets map;
    map.SetCC(7, 0x1A3);
    ASSERT_EQ(map.XMLStoreMidiCCMap("MidiCCMap"), 1);
  }
  std::ifstream before(dir + "MidiCCMap.cc");
  const std::string text((std::istreambuf_iterator<char>(before)), {});
  gm_->BuildPages();
  EXPECT_EQ(gm_->CCMap().FindCC(0x1A3), 7);
  std::ifstream after(dir + "MidiCCMap.cc");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), text);
}

// Both popups are asked to repaint before every tick, so only the tick's cadence decides which
// paints. On a fresh manager, ticks 0, 4 and 8 are heavy.
TEST_F(GUIManagerTest, WavetablePopupPaintsEveryTickTheOthersEveryFourth) {
  PaintLog log;
  dc_.SetDrawObserver(&log);
  gm_->PopupWT()->show();
  gm_->PopupValue()->show();
  std::vector<int> wt, value;
  for (int t = 0; t < 9; ++t) {
    log.begins.clear();
    gm_->PopupWT()->setRepaint();
    gm_->PopupValue()->setRepaint();
    gm_->Tick();
    if (log.Painted(175, 150)) wt.push_back(t);
    if (log.Painted(300, 200)) value.push_back(t);
  }
  dc_.SetDrawObserver(nullptr);
  EXPECT_EQ(wt, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(value, (std::vector<int>{0, 4, 8}));
}

TEST_F(GUIManagerTest, PopupCountdownHidesAfterNFourthTicksAndRestoresTheScreen) {
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    // Aligns to just after a heavy tick, so the popup below is painted on the next heavy tick,
    // which the single Tick reaches.
    gm_->Tick();  // a heavy tick; the next heavy one is four ticks on
    while (gm_->TickCount() % 4 != 0) gm_->Tick();
    dc_.BeginPaint(0, 0, 800, 480);
    // Stripes of distinct colours make a restoration that is only approximate fail the pixel-exact
    // comparison.
    for (int16_t y = 0; y < 480; y += 8) dc_.FillFrame(0, y, 799, static_cast<int16_t>(y + 3), 0x00A0B0C0 + y);
    dc_.EndPaint();
    // 190,140 with 320x130 covers PopupMessage's 200,150 with 300x110, plus a 10-pixel margin on
    // each side.
    const auto under = Region(190, 140, 320, 130);

    gm_->PopupMessage()->Message("TITLE", "text", "");
    gm_->PopupMessage()->show();
    gm_->Tick();
    ASSERT_NE(Region(190, 140, 320, 130), under);
    // The timer counts heavy ticks. For n = 2, the popup is still visible after the first four
    // ticks and hidden after the next four.
    gm_->PopupTimer(popupMsg) = n;
    for (int heavy = 1; heavy <= n; ++heavy) {
      Ticks(4);
      EXPECT_EQ(gm_->PopupMessage()->isVisible(), heavy < n) << "after heavy tick " << heavy;
    }
    EXPECT_EQ(gm_->PopupTimer(popupMsg).load(), 0);
    // Hiding repaints what was under the popup, including the margin.
    EXPECT_EQ(Region(190, 140, 320, 130), under);
  }
}

TEST_F(GUIManagerTest, PendingTickFlagGivesOneTickMessageOnAHeavyTick) {
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  gm_->Tick();
  while (gm_->TickCount() % 4 != 1) gm_->Tick();
  gm_->SetPendingTick();
  Ticks(3);
  EXPECT_EQ(page->Count(UX_MSG_TICK_EVENT), 0);
  Ticks(9);
  // Exactly one tick message, although two heavy ticks followed: the pending flag is used up by
  // its first delivery.
  EXPECT_EQ(page->Count(UX_MSG_TICK_EVENT), 1);
}

// A mapped program's entry comes from the program loader after its load and swap: the tick
// only tells the pages, and loads or swaps nothing itself.
TEST_F(GUIManagerTest, MidiFifoIsDrainedEveryTickIntoPageNoticesAndControllerFanOut) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/arrangments/");
  // The arrangement maps program 9 to preset "Bass"; only part 2's program change below uses it.
  std::ofstream(dir + "map.arr") << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                    "<ARRANGMENT NAME=\"map\" SynthType=\"PX415\" Version=\"1\">\n"
                                    "<PGM-MAP><PROGRAM Nr=\"9\" Preset=\"Bass\"></PROGRAM></PGM-MAP>\n"
                                    "</ARRANGMENT>\n";
  ASSERT_EQ(gm_->Arranger().Load("map"), 1);
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  gm_->Tick();  // past the heavy tick
  page->seen.clear();

  // Builds a fifo entry. Program changes (0xC0) are 2 bytes long and the others 4. For CCs, data
  // holds the channel, controller and value, as the expected calls below show.
  auto entry = [](uint16_t kind, uint8_t part, uint8_t d0, uint8_t d1 = 0, uint8_t d2 = 0) {
    MidiFifoEntry e;
    e.kind = kind;
    e.length = kind == 0xC0 ? 2 : 4;
    e.part = part;
    e.data[0] = d0;
    e.data[1] = d1;
    e.data[2] = d2;
    return e;
  };
  auto& fifo = gm_->MidiFifo();
  fifo.Push(entry(0xB0, 1, 5, 7, 100));
  fifo.Push(entry(0xC0, 2, 9));  // mapped
  fifo.Push(entry(0xC0, 3, 4));  // not mapped
  fifo.Push(entry(0x90, 0, 60, 100));
  // Part 6 does not exist, and 0x90 is not a controller: neither yields a controller call.
  fifo.Push(entry(0xB0, 6, 0, 1, 2));  // no such part
  fifo.Push(entry(0xB0, 3, 15, 74, 0));
  gm_->Tick();

  // Controllers go out as (channel, part, controller, value) in fifo order.
  EXPECT_EQ(gm_->ccs, (std::vector<CCCall>{{5, 1, 7, 100}, {15, 3, 74, 0}}));
  EXPECT_TRUE(gm_->loads.empty());
  std::vector<std::pair<uint32_t, uint32_t>> notices;
  for (const Seen& seen : page->seen)
    if (seen.type == UX_MSG_VALUES_CHANGED) notices.emplace_back(seen.param, seen.flag);
  // Only the mapped program change produces a notice: param 2 is its part and flag is 0.
  EXPECT_EQ(notices, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}}));
  // One tick drains the whole fifo, whatever the entry kinds.
  EXPECT_EQ(fifo.ReadIndex(), fifo.WriteIndex());
}

// A controller sweep far past the inbox's room while the GUI thread takes nothing (it runs at
// idle priority): every controller's last value reaches the pages, after any older one, and
// a value sent after the tick still comes after what was kept.
TEST_F(GUIManagerTest, ControllerSweepsPastTheInboxEndAtTheirLastValues) {
  // 3 rounds x 3 controllers x 128 values = 1152 posts before any tick, far past the inbox. Round
  // 1 sweeps down and rounds 0 and 2 sweep up.
  const int controllers[] = {7, 74, 1};
  for (int round = 0; round < 3; ++round)
    for (int c : controllers)
      for (int v = 0; v < 128; ++v) gm_->RouteMidi(0, 0, 0, 0xB0, c, round % 2 == 0 ? v : 127 - v);
  // One tick must deliver what the fifo held and what overflow kept. The post after it checks
  // order against that kept state.
  gm_->Tick();
  gm_->RouteMidi(0, 0, 0, 0xB0, 74, 33);
  gm_->Tick();
  // The sweeps end at 127 (rounds 0 and 2 go up); 74 was turned once more, to 33.
  for (int part = 0; part < 4; ++part) {
    for (int c : controllers) {
      int last = -1;
      for (const CCCall& call : gm_->ccs)
        if (call.part == part && call.controller == c) last = call.value;
      EXPECT_EQ(last, c == 74 ? 33 : 127) << "part " << part << " controller " << c;
    }
  }
  EXPECT_EQ(gm_->MidiFifo().ReadIndex(), gm_->MidiFifo().WriteIndex());
}

TEST_F(GUIManagerTest, OneQueuedMessagePerTickAndNoneLostWithoutAPage) {
  tagUX_Message rescan(APP_MSG_RESCAN_FILES);
  gm_->SendMessage(&rescan, true);
  // With no page, the message is still removed from the queue, so it cannot block later posts.
  gm_->Tick();  // no page yet: consumed and dropped
  EXPECT_EQ(gm_->MessageQueue().ReadIndex(), gm_->MessageQueue().WriteIndex());

  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  for (int i = 0; i < 3; ++i) {
    tagUX_Message sel(UX_MSG_TABLE_ITEM_SEL, i, 0);
    gm_->SendMessage(&sel, true);
  }
  std::vector<uint32_t> params;
  // One message per tick, in order: after tick t, min(t + 1, 3) choices have arrived.
  for (int t = 0; t < 4; ++t) {
    gm_->Tick();
    params.clear();
    for (const Seen& s : page->seen)
      if (s.type == UX_MSG_TABLE_ITEM_SEL) params.push_back(s.param);
    EXPECT_EQ(params.size(), static_cast<std::size_t>(std::min(t + 1, 3)));
  }
  EXPECT_EQ(params, (std::vector<uint32_t>{0, 1, 2}));
}

// A burst past the inbox (a wheel spun between two ticks, then a push on the list): the
// player's choice comes after what the inbox held, the latest of those kept; any other post
// past it is counted where the sim reports its drops.
TEST_F(GUIManagerTest, AChoicePastAFullInboxComesLastAndOtherPostsPastItAreCounted) {
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  const uint32_t dropsBefore = platform::Drops(platform::DropKind::kGuiMessage);
  constexpr int kWheelStep = 2;
  // The wheel steps fill every slot; the key and both choices are posted past a full inbox.
  for (int i = 0; i < GUIMessageQueue::kSlots; ++i) {
    tagUX_Message step(UX_MSG_TABLE_ITEM_SEL, i, kWheelStep);
    gm_->SendMessage(&step, true);
  }
  tagUX_Message key(UX_MSG_KEY, UX_PARAM_ENTER, 0);
  gm_->SendMessage(&key, true);
  for (int row : {40, 41}) {
    tagUX_Message choice(UX_MSG_TABLE_ITEM_SEL, row, 0);
    gm_->SendMessage(&choice, true);
  }
  // kSlots + 3 ticks are enough to drain the full inbox and then the kept choice.
  for (int t = 0; t < GUIMessageQueue::kSlots + 3; ++t) gm_->Tick();
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (const Seen& s : page->seen)
    if (s.type == UX_MSG_TABLE_ITEM_SEL || s.type == UX_MSG_KEY) seen.emplace_back(s.param, s.flag);
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  // What is expected: every step in order, then only row 41. The later choice replaced 40, and the
  // ENTER key is lost.
  for (uint32_t i = 0; i < GUIMessageQueue::kSlots; ++i) expected.emplace_back(i, kWheelStep);
  expected.emplace_back(41, 0);
  EXPECT_EQ(seen, expected);
  // The lost key is counted as exactly one drop of kind kGuiMessage.
  EXPECT_EQ(platform::Drops(platform::DropKind::kGuiMessage), dropsBefore + 1);
}

// A choice kept past a full inbox, then the tick frees room and more comes. Nothing posted
// after the kept choice may reach the page before it, and the last choice the player made is
// the one the page ends on.
TEST_F(GUIManagerTest, NothingOvertakesAKeptChoiceAndTheLatestChoiceWins) {
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  constexpr int kWheelStep = 2;
  struct Case {
    const char* name;
    // Each case shows a different kind of post arriving after the kept choice.
    std::vector<tagUX_Message> after;  // posted once the tick has made room
  };
  const std::vector<Case> cases = {
      {"second choice", {tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 41, 0)}},
      {"touch", {tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0)}},
      {"touch then choice", {tagUX_Message(UX_MSG_KEY, UX_PARAM_ENTER, 0), tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 42, 0)}},
  };
  for (const Case& c : cases) {
    page->seen.clear();
    for (int i = 0; i < GUIMessageQueue::kSlots; ++i) {
      tagUX_Message step(UX_MSG_TABLE_ITEM_SEL, i, kWheelStep);
      gm_->SendMessage(&step, true);
    }
    tagUX_Message kept(UX_MSG_TABLE_ITEM_SEL, 40, 0);
    gm_->SendMessage(&kept, true);
    gm_->Tick();  // two takes free a slot whatever the indices
    gm_->Tick();
    // Messages are posted through a copy, since the vector is const.
    for (tagUX_Message m : c.after) gm_->SendMessage(&m, true);
    for (int t = 0; t < GUIMessageQueue::kSlots + 4; ++t) gm_->Tick();
    int keptAt = -1;
    int lastChoice = -1;
    std::vector<int> laterAt;
    for (int i = 0; i < static_cast<int>(page->seen.size()); ++i) {
      const Seen& s = page->seen[i];
      const bool choice = s.type == UX_MSG_TABLE_ITEM_SEL && s.flag == 0;
      if (choice && s.param == 40) keptAt = i;
      if (choice) lastChoice = static_cast<int>(s.param);
      // Every key, and every choice except the kept one, counts as later; each must arrive after
      // the kept choice.
      if (s.type == UX_MSG_KEY || (choice && s.param != 40)) laterAt.push_back(i);
    }
    // The expected last choice is the final post when that post is a choice. Otherwise it is the
    // kept 40.
    const int latest = c.after.back().type == UX_MSG_TABLE_ITEM_SEL ? static_cast<int>(c.after.back().param) : 40;
    EXPECT_EQ(lastChoice, latest) << c.name;
    for (int at : laterAt) EXPECT_GT(at, keptAt) << c.name << ": a later post came before the kept choice";
    // The inbox ends empty in every case, so cases do not leak into each other.
    EXPECT_EQ(gm_->MessageQueue().ReadIndex(), gm_->MessageQueue().WriteIndex()) << c.name;
  }
}

TEST_F(GUIManagerTest, DirectMessagesReachThePageAtOnce) {
  tagUX_Message early(EN_MSG_SET_VALUE);
  // A direct send before BuildPages returns 0 and does nothing.
  EXPECT_EQ(gm_->SendMessage(&early, false), 0);  // no page yet
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  tagUX_Message key(UX_MSG_KEY, UX_PARAM_ENTER, 0);
  // false means direct: the page gets the message during the call, with no Tick.
  gm_->SendMessage(&key, false);
  tagUX_Message fromHost(EN_MSG_SET_VALUE, 300, 1);
  // The host interface's SendMessage also delivers at once; seen holds both messages before any
  // tick.
  static_cast<HostServices&>(*gm_).SendMessage(fromHost);
  ASSERT_EQ(page->seen.size(), 2u);
  EXPECT_EQ(page->seen[0].type, UX_MSG_KEY);
  EXPECT_EQ(page->seen[1].param, 300u);
}

TEST_F(GUIManagerTest, DueSettingsAndDeviceConfigurationAreSavedByTheTick) {
  const std::string dir = root_.MakeDir("/var/lib/ruv/working/");
  const std::string settings = dir + "[default].settings", config = dir + "DeviceConfig.xml";
  gm_->Settings().XMLLoadSettings("[default]", true);
  ASSERT_EQ(gm_->DeviceConfig().XMLStoreDeviceConfig("DeviceConfig"), 1);
  // The load and store above created the files. Removing them lets file existence show what the
  // tick saved.
  std::filesystem::remove(settings);
  std::filesystem::remove(config);
  gm_->Settings().ArmSave(1);
  gm_->DeviceConfig().ArmSave(1);
  // ArmSave(1) alone does not make the save due to this tick.
  gm_->Tick();
  EXPECT_FALSE(std::filesystem::exists(settings));  // armed, not yet due
  EXPECT_FALSE(std::filesystem::exists(config));
  // After TickDirty, the armed saves are due, and the next Tick writes both files.
  gm_->Settings().TickDirty();
  gm_->DeviceConfig().TickDirty();
  gm_->Tick();
  EXPECT_TRUE(std::filesystem::exists(settings));
  EXPECT_TRUE(std::filesystem::exists(config));
}

namespace {

// Writes EV_ABS input_event records into the fake touch device. Every write must be whole, or the
// reader would see a torn record.
void WriteEvents(int fd, std::initializer_list<std::pair<uint16_t, int32_t>> events) {
  for (auto [code, value] : events) {
    input_event ev{};
    ev.type = EV_ABS;
    ev.code = code;
    ev.value = value;
    ASSERT_EQ(::write(fd, &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
  }
}

}  // namespace

TEST_F(GUIManagerTest, TouchRecordsReachTheActivePageAsPressThenRelease) {
  const std::string touch = root_.MakeDir("/dev/input/") + "event0";
  // A FIFO stands in as the touch device at the path the manager opens.
  ASSERT_EQ(::mkfifo(touch.c_str(), 0600), 0);
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  // For a FIFO, a write-only non-blocking open fails without a reader, so success shows the
  // manager holds the device open.
  const int fd = ::open(touch.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // One contact: a tracking id starts the press, then position, then -1 ends it.
  WriteEvents(fd, {{ABS_MT_TRACKING_ID, 1}, {ABS_MT_POSITION_X, 500}, {ABS_MT_POSITION_Y, 1000},
                   {ABS_MT_TRACKING_ID, -1}});
  Ticks(4);
  ::close(fd);
  std::vector<Seen> touches;
  for (const Seen& s : page->seen)
    if (s.type == UX_MSG_TOUCH_EVENT) touches.push_back(s);
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].evt, TYPE_PRESS);
  EXPECT_EQ(touches[1].evt, TYPE_RELEASE);
  for (const Seen& s : touches) {
    // The raw values are scaled to the screen. For example, x 500 / 2.5 - 10 = 190 and y 1000 /
    // 4.16 - 5 ≈ 235.4, truncated to 235. Press and release carry the same point.
    EXPECT_EQ(s.x, 190);
    EXPECT_EQ(s.y, 235);
  }
}

TEST_F(GUIManagerTest, ATouchOnTheDiagTabMakesItActive) {
  const std::string touch = root_.MakeDir("/dev/input/") + "event0";
  ASSERT_EQ(::mkfifo(touch.c_str(), 0600), 0);
  gm_->BuildPages();
  Ticks(4);  // lays the strip out
  const uxRECT* tab = gm_->MainMenu()->GetTabItem(9)->getClientRect();
  // The tab's centre in screen pixels; the test maps it back to raw values below.
  const int x = (tab->left + tab->right) / 2, y = (tab->top + tab->bottom) / 2;
  const int fd = ::open(touch.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  WriteEvents(fd, {{ABS_MT_TRACKING_ID, 1},
                   {ABS_MT_POSITION_X, static_cast<int32_t>((x + 10) * 2.5 + 1)},
                   {ABS_MT_POSITION_Y, static_cast<int32_t>((y + 5) * 4.16 + 1)},
                   {ABS_MT_TRACKING_ID, -1}});
  Ticks(4);
  ::close(fd);
  // The tap landed on DIAG, the last tab, which is now active.
  EXPECT_EQ(gm_->MainMenu()->getActiveTab(), 9);
}

TEST_F(GUIManagerTest, APopupOnScreenTakesEveryTouchInsideIt) {
  gm_->BuildPages();
  RecordingPanel* page = AddRecordingTab();
  struct Case {
    const char* popup;
    uxPopup* shown;
  };
  // Each popup is shown on its own over the recording page; it is hidden again at the end of its
  // case.
  for (const Case& c : {Case{"message", gm_->PopupMessage()}, Case{"delete", gm_->PopupDelete()},
                        Case{"value", gm_->PopupValue()}, Case{"progress", gm_->PopupProgress()},
                        Case{"wavetable", gm_->PopupWT()}}) {
    SCOPED_TRACE(c.popup);
    c.shown->show();
    const uxRECT* r = c.shown->getClientRect();
    const int x = (r->left + r->right) / 2, y = (r->top + r->bottom) / 2;
    page->seen.clear();
    gm_->OnTouchEvent(x, y, TYPE_PRESS);
    gm_->OnTouchEvent(x + 1, y, TYPE_MOVE);
    gm_->OnTouchEvent(x + 1, y, TYPE_RELEASE);
    // Press, move and release all inside the popup: the page gets none of them.
    EXPECT_EQ(page->Count(UX_MSG_TOUCH_EVENT), 0) << "a tap inside";
    // A drag that began on the page stays the page's, over the popup too.
    gm_->OnTouchEvent(r->left - 5, y, TYPE_PRESS);
    gm_->OnTouchEvent(x, y, TYPE_MOVE);
    gm_->OnTouchEvent(x, y, TYPE_RELEASE);
    EXPECT_EQ(page->Count(UX_MSG_TOUCH_EVENT), 3) << "a drag from outside";
    c.shown->hide();
    page->seen.clear();
    gm_->OnTouchEvent(x, y, TYPE_PRESS);
    gm_->OnTouchEvent(x, y, TYPE_RELEASE);
    // With the popup hidden, the same taps reach the page.
    EXPECT_EQ(page->Count(UX_MSG_TOUCH_EVENT), 2) << "once hidden";
  }
}

TEST_F(GUIManagerTest, ATapOnATabLeavesAnEditorOpenedFromTheVoicePage) {
  gm_->BuildPages();
  // Four ticks reach a heavy tick, which lays out the strip so tab rectangles are valid.
  Ticks(4);  // lays the strip out
  uxTabCtrl* menu = gm_->MainMenu();
  constexpr int kVoiceTab = 3, kSynthTab = 2, kFxTab = 4;
  auto tapTab = [&](int tab) {
    const uxRECT* r = menu->GetTabItem(tab)->getClientRect();
    gm_->OnTouchEvent((r->left + r->right) / 2, (r->top + r->bottom) / 2, TYPE_PRESS);
    gm_->OnTouchEvent((r->left + r->right) / 2, (r->top + r->bottom) / 2, TYPE_RELEASE);
    // Each tap is followed by four ticks, so the tab change and repaint happen before the next
    // check.
    Ticks(4);
  };
  auto tap = [&](int x, int y) {
    gm_->OnTouchEvent(x, y, TYPE_PRESS);
    gm_->OnTouchEvent(x, y, TYPE_RELEASE);
    Ticks(4);
  };
  tapTab(kVoiceTab);
  auto* voice = dynamic_cast<appVA_VOICE*>(menu->GetTabItem(kVoiceTab)->ActivePanel());
  ASSERT_NE(voice, nullptr);
  // The voice page as painted before any editor opens. After every way out, the page must look the
  // same again.
  const auto page = Region(0, 40, 800, 440);
  struct Area {
    const char* editor;
    int x, y, index;
  };
  for (const Area& a : {Area{"filter", 400, 100, appVA_VOICE::kFilterA}, Area{"envelope", 700, 310, appVA_VOICE::kEnv1},
                        Area{"LFO", 200, 340, appVA_VOICE::kLfo1}}) {
    // Three ways to leave: tapping the voice tab itself, or going to FX or SYNTH and back.
    for (const std::vector<int>& way : {std::vector<int>{kVoiceTab}, std::vector<int>{kFxTab, kVoiceTab},
                                        std::vector<int>{kSynthTab, kVoiceTab}}) {
      SCOPED_TRACE(std::string(a.editor) + " left by " + std::to_string(way.size()) + " tap(s)");
      tap(a.x, a.y);
      ASSERT_TRUE(voice->EditorPanel(a.index)->isEnabled());
      for (int tab : way) {
        tapTab(tab);
        EXPECT_EQ(menu->getActiveTab(), tab);
      }
      // The editor opened by the area tap is closed by the tab taps, and does not come back when
      // the voice tab returns.
      EXPECT_FALSE(voice->EditorPanel(a.index)->isEnabled());
      EXPECT_EQ(Region(0, 40, 800, 440), page);
    }
  }
}

TEST(GUIMessageQueue, IndexSevenStandsForSlotZeroAndALappingProducerStaysInBounds) {
  GUIMessageQueue q;
  q.Clear();
  // Seven posts: indices run 0..7, where 7 stands for slot 0. After seven posts the write index is
  // 7, and the next post moves it to 1.
  for (int i = 0; i < 7; ++i) q.Post(tagUX_Message(UX_MSG_KEY, i, 0));
  EXPECT_EQ(q.WriteIndex(), 7);
  tagUX_Message m;
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(q.Take(m));
    EXPECT_EQ(m.param, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(q.ReadIndex(), 7);
  EXPECT_FALSE(q.Take(m));
  // This post goes into slot 0 (index 7) and moves the write index to 1.
  q.Post(tagUX_Message(UX_MSG_KEY, 70, 0));
  EXPECT_EQ(q.WriteIndex(), 1);
  ASSERT_TRUE(q.Take(m));
  EXPECT_EQ(m.param, 70u);
  EXPECT_EQ(q.ReadIndex(), 1);

  // Twenty posts with nobody reading: entries are lost, indices never leave 0..7.
  for (int i = 0; i < 20; ++i) {
    q.Post(tagUX_Message(UX_MSG_KEY, 100 + i, 0));
    EXPECT_LE(q.WriteIndex(), 7);
  }
  int taken = 0;
  // The taken < 100 bound ends a loop that would otherwise never stop; fewer than 7 entries can
  // remain.
  while (q.Take(m) && taken < 100) {
    ++taken;
    EXPECT_LE(q.ReadIndex(), 7);
  }
  EXPECT_LT(taken, 7);
}

// The inbox and its overflow as the MIDI threads and the GUI thread use them: a producer that
// finds the inbox full keeps a value while the reader takes the kept ones, after its older
// value went to the inbox. The pages must end at the newer one.
TEST(MidiOverflow, AValueKeptWhileTheReaderTakesNeverOvertakesAnOlderOneInTheInbox) {
  auto fifo = std::make_unique<MsgFifo<MidiFifoEntry, kMidiFifoSlots>>();
  fifo->Clear();
  auto overflow = std::make_unique<MidiOverflow>();
  // Once overflow is active, every post goes to overflow even when the fifo has room, so nothing
  // newer can pass a kept value through the fifo.
  auto post = [&](int part, int controller, int value) {
    MidiFifoEntry e;
    e.kind = 0xB0;
    e.length = 4;
    e.part = static_cast<uint8_t>(part);
    e.data[1] = static_cast<uint8_t>(controller);
    e.data[2] = static_cast<uint8_t>(value);
    if (overflow->Active() || !fifo->Push(e)) overflow->Keep(e);
  };
  int last[2][128];
  std::fill(&last[0][0], &last[0][0] + 2 * 128, -1);
  bool producerRan = false;
  // The first delivery of part 0, controller 7 posts three more values while overflow's Take is in
  // progress: one value for 74, a fifo's worth of controller 10 on part 1, then a newer 74.
  std::function<void(const MidiFifoEntry&)> deliver = [&](const MidiFifoEntry& e) {
    last[e.part][e.data[1]] = e.data[2];
    if (producerRan || e.part != 0 || e.data[1] != 7) return;
    // The producer runs while the reader is between two kept values.
    producerRan = true;
    post(0, 74, 8);
    for (int v = 0; v < kMidiFifoSlots; ++v) post(1, 10, v % 128);
    post(0, 74, 9);
  };
  auto tick = [&] {
    MidiFifoEntry e;
    while (fifo->Pop(e, true)) deliver(e);
    overflow->Take(deliver, [&] { return fifo->Empty(); });
  };
  // kMidiFifoSlots posts fill the fifo; the 7 and 74 after them must be kept by overflow.
  for (int v = 0; v < kMidiFifoSlots; ++v) post(1, 10, v % 128);
  post(0, 7, 5);
  post(0, 74, 7);
  ASSERT_TRUE(overflow->Active());
  for (int t = 0; t < 4; ++t) tick();
  ASSERT_TRUE(producerRan);
  EXPECT_EQ(last[0][7], 5);
  // 74 must end at 9, the newest value, although 7 and 8 went in before it.
  EXPECT_EQ(last[0][74], 9);
  EXPECT_EQ(last[1][10], (kMidiFifoSlots - 1) % 128);
}

TEST(MsgFifo, WriteIndex255StoresIntoSlotZeroAndPeekKeepsTheEntry) {
  auto fifo = std::make_unique<MsgFifo<MidiFifoEntry, kMidiFifoSlots>>();
  fifo->Clear();
  MidiFifoEntry e, out;
  e.kind = 0xB0;
  // 255 pushes advance the write index to 255, which stands for slot 0: the next push writes there
  // and moves the index to 1.
  for (int i = 0; i < 255; ++i) {
    e.data[2] = static_cast<uint8_t>(i);
    fifo->Push(e);
  }
  EXPECT_EQ(fifo->WriteIndex(), 255);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(fifo->Pop(out, true), 1);
  EXPECT_EQ(fifo->Pop(out, true), 0);
  e.data[2] = 77;
  fifo->Push(e);
  EXPECT_EQ(fifo->WriteIndex(), 1);

  // false peeks. The entry comes back and Peeked is set, but the read index does not move, and the
  // next pop with true returns the same entry.
  ASSERT_EQ(fifo->Pop(out, false), 1);
  EXPECT_EQ(out.data[2], 77);
  EXPECT_EQ(fifo->Peeked(), 1);
  EXPECT_EQ(fifo->ReadIndex(), 0);
  ASSERT_EQ(fifo->Pop(out, true), 1);
  EXPECT_EQ(out.data[2], 77);
  EXPECT_EQ(fifo->Pop(out, true), 0);

  // A producer 300 entries ahead loses entries but the reader ends and stays in bounds.
  for (int i = 0; i < 300; ++i) {
    fifo->Push(e);
    EXPECT_LE(fifo->WriteIndex(), 255);
  }
  int popped = 0;
  // The popped < 1000 bound ends a loop that would otherwise never stop.
  while (fifo->Pop(out, true) && popped < 1000) {
    ++popped;
    EXPECT_LE(fifo->ReadIndex(), 255);
  }
  EXPECT_LT(popped, 255);
}

// Serial MIDI, the ALSA ports and "CAN-RX" push into the same rings while the GUI thread
// drains them: every entry is either taken whole, in its producer's order, or reported as
// dropped by the push that found the ring full.
template <typename Ring, typename Entry, typename Make, typename Read>
void SeveralProducersLoseNothingUnreported(Ring& ring, Make make, Read read) {
  // Three producers, 20000 entries each, against one consumer on this thread.
  constexpr int kProducers = 3;
  constexpr int kEach = 20000;
  ring.Clear();
  std::atomic<int> dropped{0};
  std::atomic<int> running{kProducers};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int seq = 0; seq < kEach; ++seq)
        if (!ring.Push(make(p, seq))) dropped.fetch_add(1, std::memory_order_relaxed);
      running.fetch_sub(1);
    });
  int taken = 0;
  int torn = 0;
  int lastSeq[kProducers] = {-1, -1, -1};
  int outOfOrder = 0;
  Entry out;
  for (;;) {
    // done is read before draining, so after the last producer stops one more full drain runs
    // before the loop breaks.
    const bool done = running.load() == 0;
    bool any = false;
    while (ring.Pop(out)) {
      any = true;
      int p = -1, seq = -1;
      // read rejects an entry whose fields disagree, which is how a copy mixing two pushes shows
      // up.
      if (!read(out, p, seq) || p < 0 || p >= kProducers) {
        ++torn;
        continue;
      }
      // Each producer's sequence must rise strictly in what is taken; drops may leave gaps.
      if (seq <= lastSeq[p]) ++outOfOrder;
      lastSeq[p] = seq;
      ++taken;
    }
    if (done && !any) break;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(outOfOrder, 0);
  // Every push is either taken or reported as failed: none vanishes.
  EXPECT_EQ(taken + dropped.load(), kProducers * kEach) << taken << " taken, " << dropped.load() << " dropped";
  EXPECT_GT(taken, 0);
}

// Gives the MIDI fifo the Clear/Push/Pop shape the shared check uses. Pop consumes, so it never
// peeks.
template <typename Fifo>
struct FifoPops {
  Fifo& f;
  void Clear() { f.Clear(); }
  template <typename E>
  bool Push(const E& e) { return f.Push(e); }
  template <typename E>
  bool Pop(E& e) { return f.Pop(e, true) != 0; }
};

// The same shape over GUIMessageQueue's Post and Take.
struct QueuePops {
  GUIMessageQueue& q;
  void Clear() { q.Clear(); }
  bool Push(const tagUX_Message& m) { return q.Post(m); }
  bool Pop(tagUX_Message& m) { return q.Take(m); }
};

TEST(RingsThreads, SeveralProducersLoseNothingUnreported) {
  auto fifo = std::make_unique<MsgFifo<MidiFifoEntry, kMidiFifoSlots>>();
  FifoPops<MsgFifo<MidiFifoEntry, kMidiFifoSlots>> midi{*fifo};
  // The entry repeats its producer and sequence, so a torn copy shows as a mismatch.
  SeveralProducersLoseNothingUnreported<decltype(midi), MidiFifoEntry>(
      midi,
      [](int p, int seq) {
        MidiFifoEntry e;
        e.kind = 0xB0;
        e.part = static_cast<uint8_t>(p);
        // The sequence fills data bytes 0-3, and ~seq ^ p fills bytes 4-7. For example, seq 0 of
        // producer 1 stores check -2.
        std::memcpy(e.data, &seq, sizeof seq);
        const int check = ~seq ^ p;
        std::memcpy(e.data + 4, &check, sizeof check);
        return e;
      },
      [](const MidiFifoEntry& e, int& p, int& seq) {
        int check;
        std::memcpy(&seq, e.data, sizeof seq);
        std::memcpy(&check, e.data + 4, sizeof check);
        p = e.part;
        return e.kind == 0xB0 && check == (~seq ^ p);
      });

  GUIMessageQueue queue;
  QueuePops gui{queue};
  SeveralProducersLoseNothingUnreported<QueuePops, tagUX_Message>(
      gui,
      [](int p, int seq) {
        tagUX_Message m(UX_MSG_KEY, seq, p);
        // arg and m_x repeat the sequence in two other forms, so a message mixed from two posts
        // fails the check.
        m.arg = static_cast<uint32_t>(seq) ^ 0x5A5A5A5Au;
        m.m_x = seq;
        return m;
      },
      [](const tagUX_Message& m, int& p, int& seq) {
        seq = static_cast<int>(m.param);
        p = static_cast<int>(m.flag);
        return m.type == UX_MSG_KEY && m.arg == (m.param ^ 0x5A5A5A5Au) && m.m_x == seq;
      });
}

// Two posters choosing rows past a full inbox at once, the GUI thread taking: every choice
// taken carries the data posted with its own row (a row paired with another poster's data
// loads the wrong thing), and once both stop the latest kept choice still comes.
TEST(GUIMessageQueueThreads, TwoPostersPastAFullInboxNeverPairOneRowWithAnothersData) {
  constexpr uint32_t kPosts = 1000000;
  // Each row's data is a distinct fake pointer, for example row 3 gives 56. The pointer is only
  // compared, never dereferenced.
  auto dataOf = [](uint32_t row) { return reinterpret_cast<void*>(static_cast<uintptr_t>(row) * 16u + 8u); };
  for (int round = 0; round < 4; ++round) {
    GUIMessageQueue q;
    q.Clear();
    std::atomic<int> running{2};
    auto poster = [&](uint32_t first) {
      for (uint32_t i = 0; i < kPosts; ++i)
        q.Post(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, static_cast<int>(first + i), 0, dataOf(first + i)));
      running.fetch_sub(1);
    };
    // The second poster's rows start at 10000000, so the two posters' rows never overlap.
    std::thread a(poster, 0u), b(poster, 10000000u);
    long torn = 0, taken = 0;
    tagUX_Message m;
    auto check = [&] {
      ++taken;
      if (m.pData != dataOf(m.param)) ++torn;
    };
    // A tick now and then, as the GUI thread's: the inbox stays full, and most choices are kept.
    while (running.load() > 0) {
      if (q.Take(m)) check();
      std::this_thread::yield();
    }
    a.join();
    b.join();
    while (q.Take(m)) check();
    ASSERT_EQ(torn, 0) << "of " << taken << " taken, round " << round;
    // After both stop, the last choice taken is one of the two final rows.
    EXPECT_TRUE(m.param == kPosts - 1 || m.param == 10000000u + kPosts - 1) << m.param;
  }
}

// The core knows no page: without a page factory each main tab gets a bare panel with its
// page's name (and the Master page's own tabs are missing).
TEST(GUIManagerPages, WithoutAFactoryTheTabsHoldBarePanels) {
  testing_support::TempDataRoot root;
  platform::MemoryFrameBuffer fb;
  uxDC dc(&fb);
  ASSERT_EQ(dc.Init(), 0);
  FakeRawMidiBackend midi;
  GUIManager gm(&dc, midi);
  gm.SetSleep([](uint32_t) {});
  gm.BuildPages();
  const std::pair<const char*, const char*> tabs[] = {{"ARRANGER", "PANEL_SONG"}, {"MASTER", "MASTER"},
                                                      {"DRUM", "PANEL_DRUM"},     {"CLIP", "PANEL_CLIP"},
                                                      {"MIDI", "PANEL_MIDIIN"},   {"DIAG", "PANEL_DIAG"}};
  // Six tabs: without a factory, the per-part SYNTH, VOICE, FX and ARP tabs are absent.
  ASSERT_EQ(gm.MainMenu()->GetTabCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(gm.MainMenu()->GetTabItem(i)->getTabName(), tabs[i].first);
    EXPECT_STREQ(gm.MainMenu()->GetTabItem(i)->ActivePanel()->getName(), tabs[i].second);
  }
  EXPECT_EQ(gm.MainMenu()->getActiveTab(), 1);
  // The wavetable popup still exists without a factory.
  EXPECT_NE(dynamic_cast<uxPopup*>(gm.PopupWT()), nullptr);
}

// Controller messages reach the registered pages in registration order, and a page that
// left hears nothing more.
TEST(GUIManagerPages, ControllerFanOutReachesTheRegisteredPages) {
  struct Listener : uxPanelCtrl {
    Listener(uxHost* host, std::vector<std::string>* heard, const char* name)
        : uxPanelCtrl(host, 0, name, uxPOINT(0, 40), 800, 440, uxCOLOR{0}), heard_(heard) {}
    int OnMidiCC(int channel, int part, int controller, int value) override {
      heard_->push_back(std::string(getName()) + " " + std::to_string(channel) + " " + std::to_string(part) + " " +
                        std::to_string(controller) + " " + std::to_string(value));
      return 1;
    }
    std::vector<std::string>* heard_;
  };
  platform::MemoryFrameBuffer fb;
  uxDC dc(&fb);
  FakeRawMidiBackend midi;
  GUIManager gm(&dc, midi);
  std::vector<std::string> heard;
  Listener a(&gm, &heard, "A"), b(&gm, &heard, "B");
  gm.AddControllerListener(&a);
  gm.AddControllerListener(&b);
  gm.DispatchMidiCC(2, 1, 74, 100);
  // After removal, A hears nothing: the second dispatch reaches B only.
  gm.RemoveControllerListener(&a);
  gm.DispatchMidiCC(0, 3, 7, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"A 2 1 74 100", "B 2 1 74 100", "B 0 3 7 1"}));
}

// The tick runs against direct deliveries from a "CAN-RX" and a host thread; ThreadSanitizer
// checks that the page tree is only ever entered under the UI mutex.
TEST(GUIManagerThreads, TickRunsAgainstDirectSenders) {
  testing_support::TempDataRoot root;
  platform::MemoryFrameBuffer fb;
  uxDC dc(&fb);
  ASSERT_EQ(dc.Init(), 0);
  FakeRawMidiBackend midi;
  GUIManager gm(&dc, midi, &StandardPages());
  gm.SetSleep([](uint32_t) {});
  gm.BuildPages();
  auto* item = new uxTabItemCtrl(&gm, 10, "REC", 0x404040, 0xFFFFFF, nullptr);
  auto* page = new RecordingPanel(&gm);
  item->AddPanel(page);
  gm.MainMenu()->setActiveTab(gm.MainMenu()->AddTabItem(item));

  constexpr int kEach = 300;
  // GuiThreadMain runs ticks until StopGuiThread; the two threads below send directly while it
  // runs.
  std::thread gui(GuiThreadMain, &gm);
  std::thread can([&] {
    for (int i = 0; i < kEach; ++i) {
      tagUX_Message m(UX_MSG_ENCODER_EVENT, 144, 130);
      gm.SendMessage(&m, false);
    }
  });
  std::thread host([&] {
    for (int i = 0; i < kEach; ++i) {
      tagUX_Message m(EN_MSG_SET_VALUE, 300, 0);
      static_cast<HostServices&>(gm).SendMessage(m);
      // The pending tick flag is set from the host thread too, concurrently with the tick clearing
      // it.
      gm.SetPendingTick();
    }
  });
  can.join();
  host.join();
  // The senders may finish before the GUI thread first runs.
  while (gm.TickCount() == 0) std::this_thread::yield();
  gm.StopGuiThread();
  gui.join();
  EXPECT_GT(gm.TickCount(), 0u);
  // Direct sends are not queued: all 300 of each kind reach the page, with none dropped.
  EXPECT_EQ(page->Count(UX_MSG_ENCODER_EVENT), kEach);
  EXPECT_EQ(page->Count(EN_MSG_SET_VALUE), kEach);
}
