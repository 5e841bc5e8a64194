/*
 * Builds the MIDI page as a tab strip. It holds four part pages and two track settings pages taken
 * from kInputTabs, then the clock page and the devices page. Each tab id equals its page's number.
 * The constructor makes this page the services' key monitor and the destructor clears it, so the
 * two must stay paired. ShowKey sends note events to the keyboard of the input page whose number
 * matches the event's channel.
 */
#include "pages/midi/appVA_MidiMain.h"

#include "app/PageServices.h"
#include "pages/midi/appVA_MidiDevices.h"
#include "pages/midi/appVA_MidiPart.h"
#include "pages/midi/appVA_MidiSettingsClock.h"
#include "pages/midi/appVA_MidiSettingsTrack.h"
#include "pages/widgets/uxPianoCtrl.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"

namespace {
namespace app_va_midi_main {

const uxPOINT kPageAt{0, 80};
constexpr int16_t kPageWidth = 800;
constexpr int16_t kPageHeight = 400;
constexpr uxCOLOR kInputColour = 0x101010;
constexpr int kStopCode = 12;

struct InputTab {
  const char* caption;
  int number;
  const char* page;
};
// Numbers below 4 make a part page and the rest make a track settings page. Each number is also
// the tab id and the value ShowKey compares with the channel's low nibble, so 10 and 11 must still
// fit in four bits.
constexpr InputTab kInputTabs[appVA_MidiMain::kInputPages] = {
    {" IN-A ", 0, "IN-A"}, {" IN-B ", 1, "IN-B"}, {" IN-C ", 2, "IN-C"},
    {" IN-D ", 3, "IN-D"}, {"IO-ET1", 10, "IO-ET1"}, {"IO-ET2", 11, "IO-ET2"},
};

}  // namespace app_va_midi_main
}  // namespace

appVA_MidiMain::appVA_MidiMain(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w,
                               int16_t h, uxCOLOR colour)
    : uxPanelCtrl(services, id, name, pos, w, h, colour), services_(services) {
  tabs_ = new uxTabCtrl(services, 0, "MIDI-MAIN", uxPOINT(0, 40), 800, 40, 0x404040, 0xC0C0C0, 0, 10);
  AddElement(tabs_);
  auto addTab = [&](unsigned tabId, const char* caption, uxPanelCtrl* page) {
    auto* item = new uxTabItemCtrl(services, tabId, caption, app_va_midi_main::kInputColour, 0xFFFFFF, nullptr);
    item->AddPanel(page);
    tabs_->AddTabItem(item);
  };
  for (int i = 0; i < kInputPages; ++i) {
    const app_va_midi_main::InputTab& t = app_va_midi_main::kInputTabs[i];
    MidiInputPage* page =
        t.number < 4 ? static_cast<MidiInputPage*>(new appVA_MidiPart(services, t.number, t.page, app_va_midi_main::kPageAt, app_va_midi_main::kPageWidth,
                                                                      app_va_midi_main::kPageHeight, app_va_midi_main::kInputColour))
                     : new appVA_MidiSettingsTrack(services, t.number, t.page, app_va_midi_main::kPageAt, app_va_midi_main::kPageWidth, app_va_midi_main::kPageHeight,
                                                   app_va_midi_main::kInputColour);
    inputs_[i] = page;
    addTab(static_cast<unsigned>(t.number), t.caption, page);
  }
  clock_ = new appVA_MidiSettingsClock(services, 15, "Clock", app_va_midi_main::kPageAt, app_va_midi_main::kPageWidth, app_va_midi_main::kPageHeight, "MidiClockSetting.png");
  addTab(15, "Clock", clock_);
  // Cast from -1, the devices page id and tab id become the largest unsigned value, outside the
  // numbers the input and clock pages use.
  devices_ = new appVA_MidiDevices(services, static_cast<uint32_t>(-1), "MIDI-DEV", app_va_midi_main::kPageAt, app_va_midi_main::kPageWidth, app_va_midi_main::kPageHeight, 0);
  addTab(static_cast<unsigned>(-1), "DEVICES", devices_);
  tabs_->setActiveTab(0);
  tabs_->SetFocus(true);
  services_->SetKeyMonitor(this);
  repaint_ = true;
}

appVA_MidiMain::~appVA_MidiMain() { services_->SetKeyMonitor(nullptr); }

int appVA_MidiMain::OnPaint() {
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int appVA_MidiMain::OnMessage(tagUX_Message* msg) { return uxPanelCtrl::OnMessage(msg); }

void appVA_MidiMain::ShowKey(int channel, int status, int key) {
  // The low nibble picks the page and bit 0x80 picks which key set is marked. For example, channel
  // 0x8A lights the second set on the IO-ET1 keyboard, and 0x02 lights the first set on IN-C.
  const int number = channel & 0x0F;
  const bool second = (channel & 0x80) != 0;
  for (MidiInputPage* page : inputs_) {
    if (page == nullptr || page->Number() != number) continue;
    uxPianoCtrl* keyboard = page->Keyboard();
    // 0x90 and 0x80 are the MIDI note-on and note-off statuses; any other status except kStopCode
    // is ignored.
    if (status == 0x90) {
      keyboard->SetKey(key, second);
    } else if (status == 0x80) {
      keyboard->ClearKey(key, second);
    } else if (status == app_va_midi_main::kStopCode) {
      // kStopCode clears every note from 0 through kLastNote inclusive, in both key sets.
      for (int k = 0; k <= uxPianoCtrl::kLastNote; ++k) {
        keyboard->ClearKey(k, false);
        keyboard->ClearKey(k, true);
      }
    }
  }
}
