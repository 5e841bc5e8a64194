/*
 * Builds the instrument's master page, which holds two output scopes and, for each of the four
 * parts, a select, pedal and mute button and a level label. It also owns each part's synth, voice
 * and effects pages and each track's sequencer or MIDI page. Choosing a part swaps that part's
 * pages into the main menu's four tabs, and `shown_` records which page each tab holds. The track
 * tab follows the type the host sets or the kind of the edit clip. Notices reach every page
 * outside a tab through TellKeptPages. Levels, mute and pedal are reloaded from global settings on
 * a values change and written back through the services.
 */
#include "pages/master/appVA_Master.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/OutputCapture.h"
#include "data/ParamTable.h"
#include "midi/CClipCore.h"
#include "midi/ClipData.h"
#include "pages/master/MasterPages.h"
#include "pages/part/appVA_Part.h"
#include "pages/voice/appVA_VOICE.h"
#include "pages/widgets/uxScopeView.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxNotice.h"
#include "toolkit/uxTabCtrl.h"
#include "toolkit/uxTabItemCtrl.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace app_va_master {

// Each part's pages get ids this far apart: part C uses 0x20000, and its effects page uses 0x80000
// + 0x20000 = 0xA0000.
constexpr uint32_t kPartStep = 0x10000;
// The part, mute and pedal buttons take ids 8..11, 16..19 and 30..33, and OnMessage subtracts the
// base to get the part back.
constexpr int kPartButton = 8;
constexpr int kMuteButton = 16;
constexpr int kPedalButton = 30;
// These UIDs are for part A; each further part adds kInstanceStep, so part C's mute is 0x150B11 +
// 2 * 0x1000 = 0x152B11.
constexpr uint32_t kLevelUid = 0x150B10;
constexpr uint32_t kMuteUid = 0x150B11;
constexpr uint32_t kPedalUid = 0x150B12;
constexpr uint32_t kInstanceStep = 0x1000;
constexpr int kPanelGroup = 1;
// This is the tab id handed to setActiveTab after a part is chosen, the same id the SYNTH tab gets
// in kTabSpecs.
constexpr unsigned kShownSynthTab = 2;
// Caps the points written per scope, even if the view has more.
constexpr int kScopePoints = 379;

// Indexed by part, these colour the tab captions shown for that part.
constexpr uxCOLOR kPartColour[appVA_Master::kParts] = {0x0000FF, 0x00FF00, 0xFF0000, 0xC0C000};

struct TrackSpec {
  const char* arp;   // null: no arpeggiator page (the drum track)
  const char* midi;
  uxCOLOR colour;
};

// Indexed by track, these hold one entry per track. The fifth entry has no arpeggiator, so that
// track only ever shows its MIDI page.
constexpr TrackSpec kTrackSpecs[appVA_Master::kTracks] = {
    {" ARP A ", " SEQ A ", 0x0000FF}, {" ARP B ", " SEQ B ", 0x00FF00}, {" ARP C ", " SEQ C ", 0xFF0000},
    {" ARP D ", " SEQ D ", 0xC0C000}, {nullptr, " DRUM ", 0xC0C000},    {"ARP ET1", "SEQ ET1", 0xFFFFFF},
    {"ARP ET2", "SEQ ET2", 0xFFFFFF},
};

struct TabSpec {
  unsigned id;
  const char* caption;
  uxCOLOR background;
};

// The four main-menu tabs, in the order of the synth, voice, effects and track tab indices; each
// starts out holding part A's page.
constexpr TabSpec kTabSpecs[appVA_Master::kTabs] = {
    {2, "SYNTH A", 0x404040}, {3, "VOICE A", 0x202020}, {4, "FX A", 0x404040}, {5, " ARP A ", 0x303030}};

// Makes a 180-pixel-wide button with white text whose caption is `format` with the part's letter,
// so "PART %c" with part 2 gives "PART C". The caption is cut to 15 characters.
uxButton* Button(PageServices* s, int id, int x, int y, int16_t h, uxCOLOR bg, uxCOLOR frame, const char* format,
                 int part) {
  auto* b = new uxButton(s, static_cast<unsigned>(id), uxPOINT(x, y), 180, h, bg, frame, 0xFFFFFF);
  char text[16];
  std::snprintf(text, sizeof text, format, 'A' + part);
  b->SetText(text);
  return b;
}

}  // namespace app_va_master
}  // namespace

appVA_Master::appVA_Master(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w,
                           int16_t h, uxCOLOR colour, uxTabCtrl* mainMenu)
    : uxPanelCtrl(services, id, name, pos, w, h, colour), services_(services), mainMenu_(mainMenu) {
  // Makes the left and right channel scopes disabled; a focus message of 1 turns them on.
  for (int c = 0; c < 2; ++c) {
    uxPOINT at(c == 0 ? 10 : 410, 60);
    scopes_[c] = new uxScopeView(services, 0, &at, 380, 140, 0x101010, 0x808080, this, false, 0, 0, false);
    scopes_[c]->setName(c == 0 ? "Main [L]" : "Main [R]");
    scopes_[c]->SetEnabled(false);
    AddElement(scopes_[c]);
  }
  // Parts sit in columns 200 pixels apart at x = 10 + 200p, so part D starts at 610.
  for (int p = 0; p < kParts; ++p) {
    const int x = 10 + 200 * p;
    partButtons_[p] = app_va_master::Button(services, app_va_master::kPartButton + p, x, 215, 35, 0x802020, 0xC00000, "PART %c", p);
    partButtons_[p]->setMode(BtnModeSelectable);
    pedalButtons_[p] = app_va_master::Button(services, app_va_master::kPedalButton + p, x, 260, 70, 0x202020, 0x0000C0, "EXPedal-%c", p);
    muteButtons_[p] = app_va_master::Button(services, app_va_master::kMuteButton + p, x, 340, 70, 0x202020, 0x0000C0, "MUTE %c", p);
    pedalButtons_[p]->setMode(BtnModeToggle);
    muteButtons_[p]->setMode(BtnModeToggle);
    AddElement(partButtons_[p]);
    AddElement(pedalButtons_[p]);
    AddElement(muteButtons_[p]);
  }
  for (int p = 0; p < kParts; ++p) {
    // A level label's UID is also the global setting ReloadValues reads and the id PanelValue
    // matches.
    const uint32_t uid = app_va_master::kLevelUid + static_cast<uint32_t>(p) * app_va_master::kInstanceStep;
    auto* level = new uxValueLabel(services, static_cast<int>(uid), static_cast<uint32_t>(8 * p),
                                   uxPOINT(10 + 200 * p, 420), 180, 70, 0x202020, 0xC00000, 0xC0C0C0, 0xFFFFFF,
                                   0xA4A4A4, true);
    char text[8];
    std::snprintf(text, sizeof text, " [%c] ", 'A' + p);
    level->SetLabelText(text, "%");
    level->SetEncoderMode(1);
    level->SetFloatValue(0.0f, 0);
    level->SetChecked(true, false);
    levels_[p] = level;
    AddElement(level);
  }

  for (int p = 0; p < kParts; ++p) {
    const uint32_t pid = app_va_master::kPartStep * static_cast<uint32_t>(p);
    static constexpr const char* kPartNames[kParts] = {"PART A", "PART B", "PART C", "PART D"};
    static constexpr const char* kVoiceNames[kParts] = {"VOICE 1", "VOICE 2", "VOICE 3", "VOICE 4"};
    static constexpr const char* kFxNames[kParts] = {"FX 1", "FX 2", "FX 3", "FX 4"};
    partPages_[p] = new appVA_Part(services, pid, kPartNames[p], pos, w, h, 0x404040);
    voicePages_[p] = new appVA_VOICE(services, pid, kVoiceNames[p], pos, w, h);
    fxPages_[p] = master_pages::MakeEffectsPage(services, 0x80000 + pid, {kFxNames[p], pos, w, h, 0x404040});
  }
  for (int t = 0; t < kTracks; ++t) {
    const app_va_master::TrackSpec& s = app_va_master::kTrackSpecs[t];
    if (s.arp != nullptr) seqPages_[t] = master_pages::MakeSequencerPage(services, t, {s.arp, pos, w, h, 0x303030});
    midiPages_[t] = master_pages::MakeMidiTrackPage(services, t, {s.midi, pos, w, h, 0x303030});
    // The track tab shows the sequencer page when one exists; otherwise it shows the MIDI page, as
    // on the drum track.
    trackPages_[t] = seqPages_[t] != nullptr ? seqPages_[t] : midiPages_[t];
  }

  // Tabs are made only when there is a main menu.
  if (mainMenu_ != nullptr) {
    uxPanelCtrl* first[kTabs] = {partPages_[0], voicePages_[0], fxPages_[0], trackPages_[0]};
    for (int t = 0; t < kTabs; ++t) {
      tabs_[t] = new uxTabItemCtrl(services, app_va_master::kTabSpecs[t].id, app_va_master::kTabSpecs[t].caption, app_va_master::kTabSpecs[t].background,
                                   app_va_master::kPartColour[0], nullptr);
      tabs_[t]->AddPanel(first[t]);
      shown_[t] = first[t];
      mainMenu_->AddTabItem(tabs_[t]);
    }
  }
  // Part A's pages were put in the tabs above, so choosing it here only checks its button.
  partButtons_[0]->SetChecked(true, false);
  selected_ = 0;
  SetFocus(true);

  // The destructor removes both listeners before it deletes any page.
  services_->AddControllerListener(this);
  services_->SetTrackTypeListener(this);
}

appVA_Master::~appVA_Master() {
  services_->RemoveTrackTypeListener(this);
  services_->RemoveControllerListener(this);
  // A tab deletes the page it holds; this page deletes the others.
  auto release = [this](uxPanelCtrl* page) {
    // Pages found in `shown_` are left for their tab to delete, so `shown_` must match each tab's
    // panel, and Show keeps it so.
    if (page != nullptr && std::find(shown_.begin(), shown_.end(), page) == shown_.end()) delete page;
  };
  for (int p = 0; p < kParts; ++p) {
    release(partPages_[p]);
    release(voicePages_[p]);
    release(fxPages_[p]);
  }
  for (int t = 0; t < kTracks; ++t) {
    release(seqPages_[t]);
    release(midiPages_[t]);
  }
}

void appVA_Master::Show(int tab, uxPanelCtrl* page, const char* caption, uxCOLOR colour) {
  if (tabs_[tab] == nullptr) return;
  // Replaces the tab's only panel. `shown_` is updated so that the destructor and TellKeptPages
  // skip this page and not the one it replaced.
  tabs_[tab]->SetPanel(0, page);
  tabs_[tab]->setTabName(caption, colour);
  tabs_[tab]->setRepaint();
  shown_[tab] = page;
}

void appVA_Master::SelectPart(int p) {
  for (int i = 0; i < kParts; ++i) partButtons_[i]->SetChecked(i == p, true);
  const char letter = static_cast<char>('A' + p);
  char caption[16];
  std::snprintf(caption, sizeof caption, "SYNTH %c", letter);
  Show(kSynthTab, partPages_[p], caption, app_va_master::kPartColour[p]);
  std::snprintf(caption, sizeof caption, "VOICE %c", letter);
  Show(kVoiceTab, voicePages_[p], caption, app_va_master::kPartColour[p]);
  std::snprintf(caption, sizeof caption, "FX %c", letter);
  Show(kFxTab, fxPages_[p], caption, app_va_master::kPartColour[p]);
  // The track tab shows the track with the part's index, so tracks 4..6 are never reached through
  // a part button; its caption is the page's own name.
  Show(kTrackTab, trackPages_[p], trackPages_[p]->getName(), app_va_master::kPartColour[p]);
  partPages_[p]->RefreshList();
  if (mainMenu_ != nullptr) mainMenu_->setActiveTab(app_va_master::kShownSynthTab);
  selected_ = p;
  services_->sendPanelPart(p);
}

void appVA_Master::SetTrackType(int track, int type) {
  // Type 1 chooses the sequencer page and type 2 the MIDI page; any other type, or a track out of
  // range, changes nothing.
  if (!ValidTrack(track) || (type != 1 && type != 2)) return;
  uxPanelCtrl* page = type == 1 ? seqPages_[track] : midiPages_[track];
  if (page == nullptr) return;  // the drum track has no arpeggiator
  trackPages_[track] = page;
  Show(kTrackTab, page, type == 1 ? app_va_master::kTrackSpecs[track].arp : app_va_master::kTrackSpecs[track].midi, app_va_master::kTrackSpecs[track].colour);
}

void appVA_Master::FollowClipKinds() {
  CClipCore* core = services_->ClipLauncher();
  if (core == nullptr) return;
  for (int t = 0; t < kTracks; ++t) {
    int kind = kClipNone;
    {
      // The lock is held only while the kind is read, and it is released before any page is shown.
      auto lock = core->Master().Lock();
      const int clip = core->EditClip(t);
      const CInstrument* track = core->Master().Track(t);
      // A clip index outside 0..kScenes-1 leaves the kind as none, so the track keeps its page.
      if (track != nullptr && clip >= 0 && clip < CInstrument::kScenes) kind = track->Scene(clip).kind;
    }
    uxPanelCtrl* page = kind == kClipArpeggiator ? seqPages_[t] : kind == kClipMidiSeq ? midiPages_[t] : nullptr;
    if (page == nullptr || page == trackPages_[t]) continue;
    uxPanelCtrl* const was = trackPages_[t];
    trackPages_[t] = page;
    // The tab is switched only if it showed this track's old page. Otherwise only `trackPages_`
    // changes, and it takes effect at the next SelectPart.
    if (shown_[kTrackTab] == was) Show(kTrackTab, page, page->getName(), app_va_master::kTrackSpecs[t].colour);
  }
}

void appVA_Master::SetLevelRaw(int slot, float value) {
  // The slot must be a multiple of 8 below 8 * kParts: slot 16 sets part C's level, and slot 12 is
  // ignored.
  if (slot < 0 || slot % 8 != 0 || slot / 8 >= kParts) return;
  levels_[slot / 8]->SetFloatRawValue(value);
}

void appVA_Master::EnableControls(bool enabled) {
  for (uxScopeView* s : scopes_) s->SetEnabled(enabled);
  for (int p = 0; p < kParts; ++p) {
    partButtons_[p]->SetEnabled(enabled);
    muteButtons_[p]->SetEnabled(enabled);
    pedalButtons_[p]->SetEnabled(enabled);
  }
  for (uxValueLabel* l : levels_) l->SetEnabled(enabled, false);
  SetEnabled(enabled);
  setRepaint();
}

void appVA_Master::TellKeptPages(tagUX_Message* msg) {
  // The pages in the tabs hear a notice through them; every other page this one holds (the
  // other parts' pages and every track page, sequencer or MIDI) must hear it here, or it would
  // show the previous load, value or clip once its part is chosen.
  auto tell = [&](uxPanelCtrl* page) {
    if (page != nullptr && std::find(shown_.begin(), shown_.end(), page) == shown_.end()) page->OnMessage(msg);
  };
  for (int p = 0; p < kParts; ++p) {
    tell(partPages_[p]);
    tell(voicePages_[p]);
    tell(fxPages_[p]);
  }
  for (int t = 0; t < kTracks; ++t) {
    tell(seqPages_[t]);
    tell(midiPages_[t]);
  }
}

void appVA_Master::ReloadValues() {
  for (uxValueLabel* l : levels_) {
    // Each level is read from the global setting under its own UID. The raw value positions the
    // label, and SetFloatValue passes it on with FLAG_UPDATE_ENGINE.
    const float v = services_->GetSetting(static_cast<unsigned>(l->GetID()));
    l->SetFloatRawValue(v);
    l->SetFloatValue(v, FLAG_UPDATE_ENGINE);
  }
  for (int p = 0; p < kParts; ++p) {
    const uint32_t step = static_cast<uint32_t>(p) * app_va_master::kInstanceStep;
    const float mute = services_->GetSetting(app_va_master::kMuteUid + step);
    muteButtons_[p]->SetChecked(mute != 0.0f, true);
    // Mute goes to the engine directly, not through SetParamById.
    services_->SetEngineParam(static_cast<int>(app_va_master::kMuteUid + step), mute);
    // Pedal follow goes back to the engine as a global setting, like mute; without the
    // setting bit the core would pass nothing on and a reload would lose it.
    const float pedal = services_->GetSetting(app_va_master::kPedalUid + step);
    pedalButtons_[p]->SetChecked(pedal != 0.0f, true);
    services_->SetEngineParam(static_cast<int>(app_va_master::kPedalUid + step), pedal);
  }
}

void appVA_Master::PanelValue(tagUX_Message* msg) {
  if (msg->pData == nullptr) return;
  const int canId = static_cast<int>(msg->param);
  const int ctrl = GetParamCtrlByCanId(canId, app_va_master::kPanelGroup);
  const int instance = GetParamInstanceByCanId(canId, app_va_master::kPanelGroup);
  float value;
  // The float is copied with memcpy, so `pData` needs no float alignment.
  std::memcpy(&value, msg->pData, sizeof value);
  for (uxValueLabel* l : levels_) {
    const auto uid = static_cast<uint32_t>(l->GetID());
    // A label matches when the UID's low 12 bits equal ctrl, bits 12..15 equal the instance, and
    // bits 16..19 equal `msg->flag`. Part B's level 0x151B10 gives ctrl 0xB10, instance 1 and 5.
    if (static_cast<int>(uid & 0xFFF) == ctrl && static_cast<int>((uid >> 12) & 15) == instance &&
        ((uid >> 16) & 15) == msg->flag) {
      l->SetFloatRawValue(value);
      l->SetFloatValue(value, FLAG_REPAINT | FLAG_UPDATE_DS | FLAG_UPDATE_ENGINE_IM);
    }
  }
}

int appVA_Master::OnMessage(tagUX_Message* msg) {
  const int result = uxPanelCtrl::OnMessage(msg);
  // The base handles the message first; notices then go to every page outside a tab before this
  // page's own handling.
  if (ux_notice::IsNotice(msg->type)) TellKeptPages(msg);
  switch (msg->type) {
    case UX_MSG_ON_BUTTON: {
      const int id = static_cast<int>(msg->param);
      if (id >= app_va_master::kPartButton && id < app_va_master::kPartButton + kParts) {
        SelectPart(id - app_va_master::kPartButton);
      } else if (id >= app_va_master::kMuteButton && id < app_va_master::kMuteButton + kParts) {
        const int p = id - app_va_master::kMuteButton;
        services_->SetParamById(static_cast<int>(app_va_master::kMuteUid + static_cast<uint32_t>(p) * app_va_master::kInstanceStep),
                                muteButtons_[p]->isChecked() ? 1.0f : 0.0f);
      } else if (id >= app_va_master::kPedalButton && id < app_va_master::kPedalButton + kParts) {
        const int p = id - app_va_master::kPedalButton;
        services_->SetParamById(static_cast<int>(app_va_master::kPedalUid + static_cast<uint32_t>(p) * app_va_master::kInstanceStep),
                                pedalButtons_[p]->isChecked() ? 1.0f : 0.0f);
      }
      break;
    }
    case UX_MSG_FOCUS:
      // The tab strip shows and hides the page with focus 1 and 2; the scopes draw only while
      // it is shown.
      if (msg->param == 1 || msg->param == 2) {
        // Focus 1 shows the page and 2 hides it, which only turns the scopes on or off. Focus 3
        // and 4 enable or disable every control.
        for (uxScopeView* s : scopes_) s->SetEnabled(msg->param == 1);
        if (msg->param == 1) setRepaint();
      } else if (msg->param == 3) {
        SetFocus(true);
        EnableControls(true);
      } else if (msg->param == 4) {
        EnableControls(false);
      }
      break;
    case UX_MSG_VALUES_CHANGED:
      // Clip kinds are followed before the values reload, so the track pages match the loaded
      // clips.
      FollowClipKinds();
      ReloadValues();
      break;
    case APP_MSG_CLIP_CHANGED:
      FollowClipKinds();  // the host may have made the edit clip one of the other kind
      break;
    case EN_MSG_SET_VALUE:
      PanelValue(msg);
      break;
    default:
      break;
  }
  return result;
}

int appVA_Master::OnMidiCC(int port, int channel, int controller, int value) {
  for (uxValueLabel* l : levels_) {
    // Each level label is offered the controller on channel 0. A label that takes it, returning
    // nonzero, is repositioned and its value written through SetParamById.
    if (l->OnMidiCC(port, 0, controller, value) == 0) continue;
    const float v = l->GetFloatValue();
    l->SetFloatRawValue(v);
    services_->SetParamById(l->GetID(), v);
  }
  for (int p = 0; p < kParts; ++p) {
    // Every part's pages get the controller, with 1 as the first argument when the message's
    // channel is the chosen part.
    const int selected = channel == selected_ ? 1 : 0;
    voicePages_[p]->OnMidiCC(selected, channel, controller, value);
    partPages_[p]->OnMidiCC(selected, channel, controller, value);
    fxPages_[p]->OnMidiCC(selected, channel, controller, value);
  }
  return 1;
}

void appVA_Master::DrawScopes() {
  OutputCapture* capture = services_->OutputScope();
  if (capture == nullptr) return;
  for (int c = 0; c < 2; ++c) {
    ScopeChannel& ch = capture->channel[c];
    if (ch.GetState() != ScopeChannel::kFull) continue;
    const int n = ch.Length();
    const float* samples = ch.Samples();
    // m is the largest sample + 1, never below 0, and k = 2 - m/2. A peak of 0.6 gives m = 1.6 and
    // k = 1.2; an empty capture gives k = 2.
    float m = 0.0f;
    for (int i = 0; i < n; ++i) m = std::max(m, samples[i] + 1.0f);
    const float k = n == 0 ? 2.0f : 2.0f - m / 2.0f;
    uxScopeView::Point* points = scopes_[c]->Points();
    const int count = std::min(app_va_master::kScopePoints, scopes_[c]->PointCount());
    for (int i = 0; i < count; ++i) {
      // The capture, first to last sample, spread over the whole width.
      const int index = count > 1 ? i * (n - 1) / (count - 1) : 0;
      points[i] = uxScopeView::Point{};
      points[i].a = 0.4f + k * samples[index];
      points[i].b = 0.0f;
    }
    // Only channels whose capture is full are drawn, and each is reset after drawing so it can
    // fill again.
    ch.Reset();
    scopes_[c]->setRepaint();
  }
}

int appVA_Master::OnPaint() {
  uxPanelCtrl::OnPaint();
  // While the page has focus, the scopes redraw on every second paint: the 2nd, the 4th, and so
  // on.
  if (focus_ && (++paints_ & 1) == 0) DrawScopes();
  repaint_ = false;
  return 1;
}
